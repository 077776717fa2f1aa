#pragma once
// The main window's controller built as the program builds it, in private
// folders: the config and runtime folders (settings file, start-up entry,
// instance lock, protection key) and the program folder (the default site,
// where submission files land) are temporary and go with the test.

#include "app/AppBaseForm.h"
#include "platform/ui/Application.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/SettingsFileName.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/HttpTestClient.h"
#include "tests/support/HttpTestSite.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class TControllerTest : public ::testing::Test {
protected:
    static constexpr int Port = 8080;
    static constexpr const char* StartLine = "Server is waiting for connections";

    // What a start on AtPort logs, where only loopback is up.
    std::vector<std::string> StartLines(int AtPort = Port) const
    {
        std::string where = AtPort == 80 ? "" : ":" + std::to_string(AtPort);
        return {StartLine, "http://127.0.0.1" + where + "/",
                "Submissions are stored in " + Program.Root() + "/"};
    }

    // The start's lines, then Then.
    std::vector<std::string> AfterStart(const std::vector<std::string>& Then) const
    {
        std::vector<std::string> lines = StartLines();
        lines.insert(lines.end(), Then.begin(), Then.end());
        return lines;
    }

    TScratchHome Home;
    THttpTestSite Program;
    std::unique_ptr<TAppBaseForm> Form;
    // Every line the log was given, as the headless run would echo it.
    std::vector<std::string> Echoed;

    void TearDown() override
    {
        Form.reset();
        PumpFor(20);
    }

    // The settings file of this executable in the scratch config folder.
    static std::string SettingsPath() { return ProfileFilePath(SettingsFileNameOf(Application->ExeName())); }

    // Writes the settings file: the program folder as site on Port, a
    // loopback DNS server, then Extra lines.
    void WriteSettings(const std::string& Extra = "")
    {
        WriteFileBytes(SettingsPath(), "[Data]\nDocDir=" + Program.Root() + "/\nPort=" + std::to_string(Port) +
                                           "\ndns=127.0.0.1\n" + Extra);
    }

    std::string Saved(const std::string& Key) const
    {
        return TIniFile(SettingsPath()).ReadString("Data", Key, "<absent>");
    }

    // Builds the window with the program folder as ProgramFolder.
    void Build()
    {
        Form = std::make_unique<TAppBaseForm>();
        Form->ProgramFolder = Program.Root() + "/";
        Form->LogEcho = [this](const std::string& Line) { Echoed.push_back(Line); };
    }

    // Builds the window and runs its creation sequence.
    void Create()
    {
        Build();
        Form->FormCreate(Form.get());
    }

    void CreateStarted()
    {
        Create();
        ASSERT_TRUE(WaitForLog(StartLines().back())) << Dump();
    }

    void Close()
    {
        TCloseAction action = caFree;
        Form->FormClose(Form.get(), action);
    }

    const std::vector<std::string>& Log() const { return Form->DisplayMemo->Lines().Lines(); }

    bool LogHas(const std::string& Line) const
    {
        for (const std::string& line : Log())
            if (line == Line)
                return true;
        return false;
    }

    bool WaitForLog(const std::string& Line, int TimeoutMs = 5000)
    {
        return PumpUntil([&] { return LogHas(Line); }, TimeoutMs);
    }

    std::string Dump() const
    {
        std::string text;
        for (const std::string& line : Log())
            text += line + "\n";
        return text;
    }

    std::string Get(const std::string& Request) { return Exchange(Port, Request); }
};
