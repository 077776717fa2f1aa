// The DATA request: header lines built from the header properties, then the
// header and body lines pumped out one at a time as the socket drains.
#include "mail/SmtpProt.h"
#include "mail/SmtpHeaderWords.h"
#include "mail/SmtpText.h"

using namespace SmtpText;

namespace {

// The longest header line the pump sends, folds included.
constexpr std::size_t HeaderLineRoom = 1023;

} // namespace

void TCustomSmtpClient::StartData()
{
    EnsureReady();
    if (!FConnected)
        throw SmtpException("SMTP component not connected");
    DataLineNumber = 0;
    MoreData = true;
    ItemIndex = -1;
    HeaderLines.clear();
    if (!OwnHeaders)
        BuildHeaderLines();
    CurrentStep = smtpStepData;
    ExecCommand(smtpRqData, "DATA", {354}, TAfterReply::SendData);
}

void TCustomSmtpClient::BuildHeaderLines()
{
    auto given = [](const std::string& Value) { return !Trim(WithoutLineBreaks(Value)).empty(); };
    auto add = [this](const std::string& Name, const std::string& Value) {
        HeaderLines.push_back(Name + ": " + WithoutLineBreaks(Value));
    };
    // Encoded words carry their own folds, which the removal above would undo.
    auto addAddress = [&](const std::string& Name, const std::string& Value) {
        std::string value = WithoutLineBreaks(Value);
        if (MimeHeaders)
            value = SmtpHeaderWords::EncodedAddress(value, CharSet, HeaderLineRoom - Name.size() - 2);
        HeaderLines.push_back(Name + ": " + value);
    };
    auto addText = [&](const std::string& Name, const std::string& Value) {
        std::string value = WithoutLineBreaks(Value);
        if (MimeHeaders && !SmtpHeaderWords::IsAscii(value))
            value = SmtpHeaderWords::EncodedWords(value, CharSet, HeaderLineRoom - Name.size() - 2);
        HeaderLines.push_back(Name + ": " + value);
    };
    if (given(HdrReplyTo))
        addAddress("Reply-To", HdrReplyTo);
    if (given(HdrReturnPath))
        add("Return-Path", HdrReturnPath);
    addAddress("From", HdrFrom);
    addAddress("To", HdrTo);
    addText("Subject", HdrSubject);
    if (given(HdrSender))
        addAddress("Sender", HdrSender);
    else if (given(HdrFrom))
        addAddress("Sender", HdrFrom);
    add("Mime-Version", "1.0");
    add("Content-Type", FContentTypeName + "; charset=\"" + CharSet + "\"");
    add("Date", Rfc822DateTime(std::time(nullptr)));
    if (given(MessageId))
        add("Message-ID", MessageId);
    if (MimeHeaders && BodyHas8BitBytes())
        add("Content-Transfer-Encoding", "8bit");
    NotifyProcessHeader(HeaderLines);
    HeaderLines.emplace_back();
}

bool TCustomSmtpClient::BodyHas8BitBytes() const
{
    for (const std::string& line : MailMessage)
        if (!SmtpHeaderWords::IsAscii(line))
            return true;
    return false;
}

void TCustomSmtpClient::SendNextDataLine()
{
    if (ItemIndex < 0 && RequestError != 0) {
        FinishRequest(static_cast<std::uint16_t>(RequestError)); // DATA refused
        return;
    }
    if (!FConnected) {
        Socket->OnDataSent = nullptr; // the close completes the request
        return;
    }
    FState = smtpInternalReady;

    ++ItemIndex;
    if (static_cast<std::size_t>(ItemIndex) < HeaderLines.size()) {
        std::string line = HeaderLines[ItemIndex].substr(0, LineBufferSize - 1);
        NotifyHeaderLine(line, LineBufferSize);
        if (line.size() > LineBufferSize - 1)
            line.resize(LineBufferSize - 1);
        CutAtNul(line);
        NotifyDisplay("> " + line);
        Socket->OnDataSent = Bind(this, &TCustomSmtpClient::HandleDataSent);
        Socket->SendText(line + "\r\n");
        return;
    }

    std::string line;
    if (MoreData) {
        ++DataLineNumber;
        try {
            NotifyGetData(DataLineNumber, line, LineBufferSize - 1, MoreData);
        } catch (const std::exception&) {
            MoreData = false; // the body ends here; the message is still terminated
        }
    }
    if (MoreData) {
        if (line.size() > LineBufferSize - 1)
            line.resize(LineBufferSize - 1);
        CutAtNul(line);
        Socket->OnDataSent = Bind(this, &TCustomSmtpClient::HandleDataSent);
        SendDataLine(line);
        return;
    }
    Socket->OnDataSent = nullptr;
    ExecCommand(smtpRqData, ".", {250});
}

// Runs the pump only while a DATA transfer is under way.
void TCustomSmtpClient::HandleDataSent(TObject*, std::uint16_t)
{
    if (FState != smtpInternalReady || RequestDoneSignalled || ItemIndex < 0)
        return;
    SendNextDataLine();
}

// One body line; CR and LF inside it make several physical lines, each
// dot-stuffed, so that nothing in the body can end the data early.
void TCustomSmtpClient::SendDataLine(const std::string& Line)
{
    std::string wire;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = Line.find_first_of("\r\n", start);
        std::string piece = Line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty() && piece[0] == '.')
            piece.insert(piece.begin(), '.');
        NotifyDisplay("> " + piece);
        wire += piece + "\r\n";
        if (end == std::string::npos)
            break;
        start = end + 1;
        if (Line[end] == '\r' && start < Line.size() && Line[start] == '\n')
            ++start;
    }
    Socket->SendText(wire);
}
