// What the owner is told once the server listens: where the site can be
// reached, where submissions go, and a site folder that cannot be served.
#include "app/AppBaseForm.h"
#include "platform/sys/Language.h"
#include "app/SiteAddresses.h"
#include "app/TerminalQrCode.h"

#include "platform/net/LocalAddresses.h"
#include "platform/sys/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

void TAppBaseForm::ReportStart()
{
    std::vector<std::string> urls = SiteUrls("http", HttpServer1->Port(), LocalAddresses(),
                                             BoundToIPv6(HttpServer1->SocketServer()->HSocket()));
    for (const std::string& url : urls)
        AppendLogLine(url);
    FSiteUrls = urls;
    ShowSiteAddresses(urls);
    if (Options.Qr)
        PrintQrCode(FirstReachableUrl(urls));
    AppendLogLine(Say("Submissions are stored in {}", "提交的订单保存在 {}", {RecordFolder()}));
    ReportSiteFolder();
}

void TAppBaseForm::ShowSiteAddresses(const std::vector<std::string>& Urls)
{
    for (std::size_t i = 0; i < std::size(AddressLinks); ++i) {
        TcwHyperLink* link = AddressLinks[i];
        std::string url = i < Urls.size() ? Urls[i] : "";
        link->SetCaption(url);
        link->SetHint(url);
        link->URL = url;
        link->SetVisible(!url.empty());
    }
    AddressQrCode->SetText(FirstReachableUrl(Urls));
    ShowCertificateState();
}

// Straight to the terminal: a picture is no line of the activity log.
void TAppBaseForm::PrintQrCode(const std::string& Url)
{
    if (Url.empty()) {
        AppendLogLine(Say("No address but loopback to show as a QR code", "除本机回环地址外没有可显示为二维码的地址"));
        return;
    }
    const std::string code = QrCodeText(Url);
    std::fwrite(code.data(), 1, code.size(), stdout);
    std::fflush(stdout);
}

void TAppBaseForm::ReportSiteFolder()
{
    const std::string& folder = HttpServer1->DocDir;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string problem;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        problem = errno == ENOENT ? Say("does not exist", "不存在") : Say("cannot be read ({})", "无法读取（{}）", {std::strerror(errno)});
    else if (!S_ISDIR(info.st_mode))
        problem = Say("is not a folder", "不是文件夹");
    else if (::access(path.c_str(), R_OK | X_OK) != 0)
        problem = Say("cannot be read ({})", "无法读取（{}）", {std::strerror(errno)});
    if (!problem.empty())
        AppendLogLine(Say("The site folder {} {}: every page is answered as not found", "网站目录 {} {}：所有网页都将回答未找到",
                          {folder, problem}));
}

std::string TAppBaseForm::RecordFolder() const
{
    // An installed copy cannot write beside its executable.
    if (::access(ProgramFolder.c_str(), W_OK) == 0 || (errno != EACCES && errno != EROFS && errno != EPERM))
        return ProgramFolder;
    return DataDirectory() + "/" + RecordsFolderName + "/";
}

std::string TAppBaseForm::DefaultSiteFolder() const
{
    // An installed copy serves the sample site installed with it.
    std::string installed = ProgramFolder + "../share/lantana/site";
    char real[PATH_MAX];
    struct stat info {};
    if (::stat(installed.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::realpath(installed.c_str(), real))
        return std::string(real) + "/";
    return ProgramFolder;
}
