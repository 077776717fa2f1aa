// The form action "/cgi-bin/cgifrm.exe": collect the body, store the
// record and its mail copy, then confirm to the visitor.
#include "app/AppBaseForm.h"
#include "app/LogEcho.h"
#include "platform/net/AsciiText.h"

#include "feedback/MyHttpConnection.h"
#include "feedback/SubmissionRecord.h"
#include "platform/sys/FileReplace.h"

#include <algorithm>
#include <cstring>

namespace {

// Both servers are made with this class of connection.
TMyHttpConnection* FormConnection(THttpConnection* Client)
{
    return static_cast<TMyHttpConnection*>(Client);
}

// The form is read by its announced length alone: a body framed any other
// way, or a length that cannot be told, is answered at once. Empty when
// the framing is one the form reads.
std::string UnreadableFraming(const THttpRequest& Request)
{
    bool lengthSeen = false;
    int length = 0;
    for (const std::string& line : Request.HeaderLines) {
        if (StartsText(line, "Transfer-Encoding:"))
            return "411 Length Required";
        if (!StartsText(line, "content-length:"))
            continue;
        std::size_t start = line.find_first_not_of(' ', std::strlen("content-length:"));
        int value = 0;
        if (!TextToInt(start == std::string::npos ? "" : std::string_view(line).substr(start), value) ||
            (lengthSeen && value != length))
            return "400 Bad Request";
        lengthSeen = true;
        length = value;
    }
    return "";
}

// A bounded part of the body: the log grows with what the visitor sent,
// not with the square of it.
std::string PostedDataLine(const char* Data, int Length)
{
    constexpr int Shown = 1024;
    std::string line = "Data: '" + VisitorText(std::string(Data, static_cast<std::size_t>(std::min(Length, Shown)))) + "'";
    if (Length > Shown)
        line += " ... (" + std::to_string(Length) + " bytes)";
    return line;
}

} // namespace

void TAppBaseForm::HttpServer1PostDocument(TObject*, THttpConnection* Client, THttpGetFlag& Flags)
{
    TMyHttpConnection* connection = FormConnection(Client);
    ++RequestCount;
    AppendLogLine(std::to_string(RequestCount) + ": POST " + VisitorText(connection->Request().Path));
    LogRequestHeader(Client);
    if (!SameText(connection->Request().Path, "/cgi-bin/cgifrm.exe")) {
        Flags = gfNotFound;
        return;
    }
    THttpRequestState& request = connection->Request();
    std::string refusal = UnreadableFraming(request);
    int length = request.HdrContentLength;
    if (refusal.empty() && length < 0)
        throw Exception("Negative content length");
    if (refusal.empty() && length > MaxPostedDataLength)
        refusal = "413 Request Entity Too Large"; // before any buffer is sized from it
    if (!refusal.empty()) {
        Flags = gfHandled;
        request.DocStream = std::make_unique<TMemoryStream>(StatusPageAnswer(request.Version, refusal));
        connection->SendDocStream();
        connection->CloseLater();
        return;
    }
    Flags = gfAcceptPostedData;
    connection->SetLineMode(false);
    connection->PostedDataBuffer = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
    connection->PostedDataLength = 0;
}

void TAppBaseForm::HttpServer1PostedData(TObject*, THttpConnection* Client, std::uint16_t)
{
    TMyHttpConnection* connection = FormConnection(Client);
    int remaining = connection->Request().HdrContentLength - connection->PostedDataLength;
    if (remaining <= 0) {
        char scratch[255];
        connection->Receive(scratch, sizeof scratch);
        return;
    }
    int count = connection->Receive(connection->PostedDataBuffer.get() + connection->PostedDataLength, remaining);
    if (count <= 0)
        return;
    connection->PostedDataLength += count;
    connection->PostedDataBuffer[static_cast<std::size_t>(connection->PostedDataLength)] = '\0';
    if (connection->PostedDataLength < connection->Request().HdrContentLength)
        return;
    AppendLogLine(PostedDataLine(connection->PostedDataBuffer.get(), connection->PostedDataLength));
    ProcessPostedForm(Client);
}

void TAppBaseForm::LogUnfinishedPost(THttpConnection* Client)
{
    TMyHttpConnection* connection = FormConnection(Client);
    if (connection->PostedDataBuffer && connection->PostedDataLength > 0 &&
        connection->PostedDataLength < connection->Request().HdrContentLength)
        AppendLogLine(PostedDataLine(connection->PostedDataBuffer.get(), connection->PostedDataLength));
}

void TAppBaseForm::ProcessPostedForm(THttpConnection* Client)
{
    TMyHttpConnection* connection = FormConnection(Client);
    std::array<std::string, 10> values;
    for (std::size_t i = 0; i < SubmissionFieldNames.size(); ++i)
        GetFormFieldValue(connection->PostedDataBuffer.get(), SubmissionFieldNames[i], values[i]);
    std::time_t submitted = Now();
    std::string record = BuildSubmissionRecord(submitted, connection->PeerAddr(), values);
    Memo1->Lines().Clear();
    Memo1->Lines().Add(record);
    THttpRequestState& request = connection->Request();
    // The visitor is told only once the record and its mail copy are on disk.
    std::string folder = RecordFolder();
    try {
        // The user's data folder may not be there yet; the program's is never made.
        if (folder != ProgramFolder)
            MakeDirectories(folder, 0700);
        AppendSubmissionRecord(folder + SubmissionFileName(submitted), record);
    } catch (const std::exception& E) {
        AppendLogLine(std::string("Submission not stored: ") + E.what());
        request.DocStream = std::make_unique<TMemoryStream>(StatusPageAnswer(request.Version, "503 Service Unavailable"));
        connection->SendDocStream();
        return;
    }
    MailSubmissionCopy(submitted, values[4], values[1]);
    request.DocStream = std::make_unique<TMemoryStream>(ConfirmationAnswer(request.Version));
    connection->SendDocStream();
}
