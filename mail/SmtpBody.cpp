// TSmtpCli's body source: the message lines, lines on demand, then each file
// of EmailFiles as a base64 part of a multipart message.
#include "mail/SmtpProt.h"
#include "mail/SmtpText.h"
#include "platform/net/Digest.h"

#include <algorithm>
#include <filesystem>

using namespace SmtpText;

namespace {

constexpr int MaxBodyLine = 1023;
// A multiple of 3, so a full line becomes exactly 60 base64 characters without padding; only the
// last line of a file can end in "=".
constexpr std::streamsize AttachmentBytesPerLine = 45;

std::string BoundaryTime()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m%d%y%H%M", &local);
    return text;
}

} // namespace

void TCustomSmtpClient::OpenAttachment(const std::string& FileName)
{
    AttachmentFile.close();
    // close() sets failbit when no file was open, so the state is cleared after it.
    AttachmentFile.clear();
    AttachmentFile.open(FileName, std::ios::binary);
    if (!AttachmentFile)
        throw SmtpException("Cannot open file '" + FileName + "'");
}

bool TCustomSmtpClient::EncodeAttachmentLine(std::string& Line)
{
    char bytes[AttachmentBytesPerLine];
    AttachmentFile.read(bytes, AttachmentBytesPerLine);
    // A short last read sets failbit together with eofbit and is normal; failbit alone is a real
    // error.
    if (AttachmentFile.bad() || (AttachmentFile.fail() && !AttachmentFile.eof()))
        throw SmtpException("Cannot read attachment file");
    Line = Base64Encode(std::string(bytes, static_cast<std::size_t>(AttachmentFile.gcount())));
    // Looking ahead tells the caller that this line was the last: 100 bytes give lines of 45, 45
    // and 10, and the third returns false. An empty file gives one empty line and false.
    return AttachmentFile.peek() != std::char_traits<char>::eof();
}

void TCustomSmtpClient::CloseAttachment()
{
    AttachmentFile.close();
}

TSmtpCli::TSmtpCli(TComponent* AOwner) : TCustomSmtpClient(AOwner)
{
}

void TSmtpCli::SetEmailFiles(const std::vector<std::string>& Files)
{
    FEmailFiles.clear();
    for (const std::string& line : Files) {
        std::string name = Trim(line);
        if (name.empty())
            continue;
        std::error_code error;
        // With the error code, a path that cannot be examined counts as not found. Files are
        // opened only when their part is sent, so OpenAttachment can still fail later.
        if (!std::filesystem::is_regular_file(name, error))
            throw SmtpException("File not found '" + name + "'");
        FEmailFiles.push_back(name);
    }
}

void TSmtpCli::StartData()
{
    // Comes first because NotifyHeaderLine needs Boundary, and NotifyGetData the queued lines,
    // once the transfer runs.
    PrepareBody();
    TCustomSmtpClient::StartData();
}

void TSmtpCli::PrepareBody()
{
    UserDataPending = true;
    AttachmentIndex = 0;
    UserLineNumber = 0;
    if (AttachmentOpen)
        CloseAttachment(); // left open by a transfer that was cut off
    AttachmentOpen = false;
    BodyLines.clear();
    if (!FEmailFiles.empty()) {
        Boundary = "= Multipart Boundary " + BoundaryTime();
        // The message text becomes the first part and carries the text content type here, since
        // NotifyHeaderLine replaces the one in the main header.
        BodyLines = {"This is a multipart MIME message.", "", "--" + Boundary,
            "Content-Type: " + ContentTypeName() + "; charset=\"" + CharSet + "\"", "Content-Transfer-Encoding: 7bit",
            ""};
    } else {
        // An empty Boundary marks a message without attachments, whose Content-Type header stays
        // as it is.
        Boundary.clear();
    }
    BodyLines.insert(BodyLines.end(), MailMessage.begin(), MailMessage.end());
}

void TSmtpCli::NotifyHeaderLine(std::string& Msg, int Size)
{
    // Changed before the base method is called, so that it is given the multipart line. The line
    // break and tab fold one header over two lines.
    if (!Boundary.empty() && StartsText(Msg, "CONTENT-TYPE:"))
        Msg = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + Boundary + "\"";
    TCustomSmtpClient::NotifyHeaderLine(Msg, Size);
}

void TSmtpCli::NotifyGetData(int, std::string& MsgLine, int MaxLen, bool& More)
{
    // A negative MaxLen becomes 0 here instead of a huge unsigned limit.
    std::size_t limit = static_cast<std::size_t>(std::clamp(MaxLen, 0, MaxBodyLine));
    // Each call yields one line. Queued lines go first, because the later stages refill the queue
    // with part headers and the closing boundary; then come the lines on demand, then the
    // attachments.
    if (!BodyLines.empty()) {
        MsgLine = BodyLines.front().substr(0, limit);
        BodyLines.pop_front();
        More = true;
        return;
    }
    if (UserDataPending) {
        // Lines on demand have their own count from 1; the caller's number also covers the lines
        // queued before them.
        ++UserLineNumber;
        More = true;
        TCustomSmtpClient::NotifyGetData(UserLineNumber, MsgLine, MaxLen, More);
        if (More) {
            if (MsgLine.size() > limit)
                MsgLine.resize(limit);
            return;
        }
        UserDataPending = false;
    }
    if (AttachmentOpen) {
        bool fileHasMore = EncodeAttachmentLine(MsgLine);
        if (!fileHasMore) {
            CloseAttachment();
            AttachmentOpen = false;
            ++AttachmentIndex;
            // Only the last file queues the closing boundary, after an empty line; between files
            // the next part's header does the separating.
            if (static_cast<std::size_t>(AttachmentIndex) >= FEmailFiles.size()) {
                BodyLines.emplace_back();
                BodyLines.push_back("--" + Boundary + "--");
            }
        }
        More = true;
        return;
    }
    if (static_cast<std::size_t>(AttachmentIndex) < FEmailFiles.size()) {
        // This call returns the empty line before the boundary; the header queued now goes out
        // with the following calls.
        MsgLine.clear();
        More = true;
        QueueAttachmentHeader();
        return;
    }
    More = false;
}

void TSmtpCli::QueueAttachmentHeader()
{
    const std::string& path = FEmailFiles[AttachmentIndex];
    OpenAttachment(path);
    // Only the last path component goes into the mail, not the local folder.
    std::string fileName = std::filesystem::path(path).filename().string();
    std::string name = fileName;
    std::string type = "application/octet-stream";
    // The handler gets name and type by reference and can replace both; the disposition's filename
    // keeps the file's own name.
    NotifyAttachContentType(AttachmentIndex, name, type);
    std::vector<std::string> part = {"--" + Boundary, "Content-Type: " + type + ";", "\tname=\"" + name + "\"",
        "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;", "\tfilename=\"" + fileName + "\""};
    NotifyAttachHeader(AttachmentIndex, name, part);
    BodyLines.insert(BodyLines.end(), part.begin(), part.end());
    // The empty line ends the part's headers; base64 lines follow once the queue has drained.
    BodyLines.emplace_back();
    AttachmentOpen = true;
}

void TSmtpCli::NotifyAttachContentType(int FileNumber, std::string& FileName, std::string& AContentType)
{
    Fire(OnAttachContentType, this, FileNumber, FileName, AContentType);
}

void TSmtpCli::NotifyAttachHeader(int FileNumber, const std::string& FileName, std::vector<std::string>& HdrLines)
{
    Fire(OnAttachHeader, this, FileNumber, FileName, HdrLines);
}
