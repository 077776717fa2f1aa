#pragma once
// The controller started on loopback port 8080, its program folder a
// scratch folder and its clock the test's, reached through real sockets.

#include "app/AppBaseForm.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpTestClient.h"
#include "tests/support/HttpTestSite.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// UTF-8 text in GB2312, converted by the C library, not by the program.
inline std::string Gb2312(const std::string& Utf8)
{
    iconv_t converter = ::iconv_open("GB2312", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no GB2312 converter");
    std::string in = Utf8, out(Utf8.size() * 2 + 4, '\0');
    char* source = in.data();
    char* target = out.data();
    std::size_t sourceLeft = in.size(), targetLeft = out.size();
    std::size_t result = ::iconv(converter, &source, &sourceLeft, &target, &targetLeft);
    ::iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || sourceLeft != 0)
        throw std::runtime_error("not GB2312 text");
    out.resize(out.size() - targetLeft);
    return out;
}

class TFormSubmissionTest : public ::testing::Test {
protected:
    static constexpr int Port = 8080;
    // 2002-03-05 14:07:09 in the test's time zone (UTC).
    static constexpr std::time_t Clock0 = 1015337229;
    static constexpr const char* FileOfClock0 = "20020305140709.txt";
    static constexpr const char* StampOfClock0 = "20020305-140709-";
    static constexpr const char* FormPath = "/cgi-bin/cgifrm.exe";

    THttpTestSite Scratch;
    std::unique_ptr<TAppBaseForm> Form;
    std::time_t Clock = Clock0;

    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        for (const char* folder : {"program", "site", "config", "run", "state"})
            Scratch.MakeFolder(folder);
        ::setenv("XDG_STATE_HOME", Scratch.PathOf("state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", Scratch.PathOf("config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", Scratch.PathOf("run").c_str(), 1);
        Form = std::make_unique<TAppBaseForm>();
        Form->ProgramFolder = ProgramFolder();
        Form->Now = [this] { return Clock; };
        Form->DocDirEdit->SetText(SiteFolder());
        Form->PortEdit->SetText(std::to_string(Port));
        Form->StartButtonClick(Form.get());
        ASSERT_TRUE(PumpUntil([this] { return LogHas("Submissions are stored in " + ProgramFolder()); }));
    }

    void TearDown() override
    {
        EXPECT_TRUE(PumpUntil([this] { return Form->HttpServer1->ClientCount() == 0; }))
            << Form->HttpServer1->ClientCount() << " connection(s) left";
        Form.reset();
    }

    std::string ProgramFolder() const { return Scratch.PathOf("program") + "/"; }
    std::string SiteFolder() const { return Scratch.PathOf("site") + "/"; }
    std::string RecordFile(const std::string& Name) const { return ReadWholeFile(ProgramFolder() + Name); }
    std::vector<std::string> RecordFileNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Scratch.PathOf("program")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const std::vector<std::string>& Log() const { return Form->DisplayMemo->Lines().Lines(); }
    bool LogHas(const std::string& Line) const
    {
        return std::find(Log().begin(), Log().end(), Line) != Log().end();
    }
    std::vector<std::string> DataLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : Log())
            if (line.rfind("Data: '", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    static std::string PostHead(const std::string& Path, int ContentLength, const std::string& Version = "HTTP/1.0")
    {
        return "POST " + Path + " " + Version +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(ContentLength) + "\r\n\r\n";
    }
    static std::string Post(const std::string& Body, const std::string& Path = FormPath,
                            const std::string& Version = "HTTP/1.0")
    {
        return PostHead(Path, static_cast<int>(Body.size()), Version) + Body;
    }

    // The stamp line of a record from 127.0.0.1 at Stamp, then one line per value.
    static std::string RecordOf(const std::string& Stamp, const std::vector<std::string>& Values)
    {
        std::string record = Stamp + Gb2312("IP地址：") + "127.0.0.1\r\n";
        for (const std::string& value : Values)
            record += value + "\r\n";
        return record;
    }

    static std::string ConfirmationPageBytes()
    {
        return Gb2312("<HTML><HEAD><TITLE>信息提交成功</TITLE></HEAD>\r\n"
                      "<BODY><H2>恭喜您，订购信息递交成功，谢谢！</H2>\r\n</BODY></HTML>\r\n");
    }
    static std::string ConfirmationOf(const std::string& Version)
    {
        return Version + " 200 OK\r\nContent-Type: text/html\r\nContent-Length: 113\r\n" + DateNow + "Connection: close\r\n\r\n" +
               ConfirmationPageBytes();
    }
    static std::string NotFoundOf(const std::string& Version, const std::string& Path)
    {
        std::string body = "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>404 Not Found</H1>"
                           "The requested URL " +
                           Path + " was not found on this server.<P></BODY></HTML>\r\n";
        return Version + " 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + DateNow + "Connection: close\r\n\r\n" + body;
    }
    // The page of a refusal, in the shape of the 413 page.
    static std::string StatusPageOf(const std::string& Version, const std::string& Status)
    {
        std::string body = "<HTML><HEAD><TITLE>" + Status + "</TITLE></HEAD><BODY><H1>" + Status +
                           "</H1></BODY></HTML>\r\n";
        return Version + " " + Status + "\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + DateNow + "Connection: close\r\n\r\n" + body;
    }
};
