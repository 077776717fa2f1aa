// The window's side of the server: start, stop, client count, requests.
#include "app/AppBaseForm.h"
#include "app/HttpsPair.h"
#include "app/LogEcho.h"
#include "app/PortAdvice.h"
#include "app/ProgramFile.h"
#include "platform/net/AsciiText.h"
#include "platform/sys/Language.h"
#include "tracking/PortMapper.h"

#include "platform/sys/Paths.h"

#include "feedback/SubmissionRecord.h"

#include <sys/stat.h>

#include <string_view>

namespace {

bool SameFile(const std::string& A, const std::string& B)
{
    struct stat a {}, b {};
    return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void TAppBaseForm::StartButtonClick(TObject*)
{
    CheckStateFolders();
    HttpServer1->DocDir = Trim(DocDirEdit->Text());
    HttpServer1->DefaultDoc = Trim(DefaultDocEdit->Text());
    HttpServer1->SetPort(Trim(PortEdit->Text()));
    HttpServer1->Timeout = Settings.Timeout;
    ApplyKeepAlive();
    ApplyListing();
    OpenAccessLog();
    try {
        HttpServer1->Start();
    } catch (const ESocketException& E) {
        throw ESocketException(E.what() + std::string("\r\n") + PortAdvice(HttpServer1->Port(), E.ErrorCode, ExeName),
                               E.ErrorCode);
    }
    StartHttpsServer();
}

bool TAppBaseForm::ServerListening() const
{
    // A server without a socket yet counts as not listening. Without a window, main ends the
    // program when this is false after FormCreate.
    return HttpServer1->SocketServer() && HttpServer1->SocketServer()->State() == wsListening;
}

// Visitors' requests go to disk only when the owner names a file ("-" was
// once the way to say none); a bare name lies in the program's state folder.
// A log that cannot be written is told; the site is served all the same.
void TAppBaseForm::OpenAccessLog()
{
    std::string setting = Trim(Settings.AccessLog);
    try {
        if (setting.empty() || setting == "-")
            HttpServer1->AccessLog().SetFileName({});
        else
            HttpServer1->AccessLog().SetFileName(setting[0] == '/' ? setting : StateDirectory() + "/" + setting);
    } catch (const std::exception& E) {
        AppendLogLine(Say("Access log not written: {}", "访问日志未写入：{}", {E.what()}));
    }
}

void TAppBaseForm::StopButtonClick(TObject*)
{
    HttpServer1->Stop();
    FHttpsPair->Stop();
}

void TAppBaseForm::ClearButtonClick(TObject*)
{
    DisplayMemo->Lines().Clear();
}

void TAppBaseForm::HttpServer1ServerStarted(TObject*)
{
    DocDirEdit->SetEnabled(false);
    DefaultDocEdit->SetEnabled(false);
    PortEdit->SetEnabled(false);
    StartButton->SetEnabled(false);
    Web1->SetEnabled(false);
    Web2->SetEnabled(true);
    StopButton->SetEnabled(true);
    AppendLogLine("Server is waiting for connections");
    ReportStart();
    StartPortMapping();
}

void TAppBaseForm::HttpServer1ServerStopped(TObject*)
{
    DocDirEdit->SetEnabled(true);
    DefaultDocEdit->SetEnabled(true);
    PortEdit->SetEnabled(true);
    StartButton->SetEnabled(true);
    StopButton->SetEnabled(false);
    Web2->SetEnabled(false);
    Web1->SetEnabled(true);
    FSiteUrls.clear();
    ShowSiteAddresses({});
    AppendLogLine("Server stopped");
    PortMapper1->Stop();
}

void TAppBaseForm::ShowClientCount(int Leaving)
{
    ClientCountLabel->SetCaption(std::to_string(HttpServer1->ClientCount() + HttpsServer1->ClientCount() - Leaving));
}

void TAppBaseForm::HttpServer1ClientConnect(TObject*, THttpConnection*, std::uint16_t)
{
    ShowClientCount(0);
}

// A connection that has sent nothing yet counts as one before its client comes.
void TAppBaseForm::HttpServer1ConnectionParked(TObject*)
{
    ShowClientCount(0);
}

void TAppBaseForm::HttpServer1ClientDisconnect(TObject*, THttpConnection* Client, std::uint16_t)
{
    LogUnfinishedPost(Client);
    // The leaving client is counted until this event has run.
    ShowClientCount(1);
}

void TAppBaseForm::HttpServer1GetDocument(TObject* Sender, THttpConnection* Client, THttpGetFlag& Flags)
{
    ++RequestCount;
    AppendLogLine(std::to_string(RequestCount) + ": GET " + VisitorText(Client->Request().Path));
    LogRequestHeader(Client);
    if (AnswerCertificateRequests(Sender, Client, Flags, true))
        return;
    if (SameText(Client->Request().Path, "/time.htm"))
        SendTimePage(Sender, Client, Flags);
    else
        HideSubmissionRecords(Client, Flags);
}

void TAppBaseForm::HttpServer1HeadDocument(TObject* Sender, THttpConnection* Client, THttpGetFlag& Flags)
{
    ++RequestCount;
    AppendLogLine(std::to_string(RequestCount) + ": HEAD " + VisitorText(Client->Request().Path));
    if (AnswerCertificateRequests(Sender, Client, Flags, false))
        return;
    HideSubmissionRecords(Client, Flags);
}

void TAppBaseForm::HttpServer1TimeLimitPassed(TObject*, THttpConnection* Client)
{
    AppendLogLine(Say("Time limit passed, connection aborted: {}", "超过时间限制，连接已中断：{}", {Client->PeerAddr()}));
}

// The site folder is the program's folder by default, where the visitors'
// submissions lie: those files are never served.
void TAppBaseForm::HideSubmissionRecords(THttpConnection* Client, THttpGetFlag& Flags) const
{
    if (Flags == gfSendFile && NotServed(Client->Request().Document))
        Flags = gfNotFound;
}

bool TAppBaseForm::NotServed(const std::string& Path) const
{
    // Only a record's name asks the system where the records are.
    if (IsSubmissionFileName(Path.substr(Path.find_last_of('/') + 1)) &&
        (IsSubmissionRecordPath(Path, ProgramFolder) || IsSubmissionRecordPath(Path, RecordFolder())))
        return true;
    // The records' folder of their own, when the site holds it; only its
    // name asks the system.
    std::string_view folder(Path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    if (folder.substr(folder.find_last_of('/') + 1) == RecordsFolderName) {
        const std::string records = RecordFolder();
        if (records != ProgramFolder && SameFile(std::string(folder), records))
            return true;
    }
    return IsProgramFile(Path, ExeName);
}
