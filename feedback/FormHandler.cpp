// The form action "/cgi-bin/cgifrm.exe": collect the body, store the
// record and its mail copy, then confirm to the visitor.
#include "app/AppBaseForm.h"
#include "platform/AsciiText.h"

#include "feedback/MyHttpConnection.h"
#include "feedback/NotStoredAnswer.h"
#include "feedback/SubmissionRecord.h"
#include "platform/FileReplace.h"

#include <cstring>

namespace {

// Both servers are made with this class of connection.
TMyHttpConnection* FormConnection(THttpConnection* Client)
{
    return static_cast<TMyHttpConnection*>(Client);
}

} // namespace

void TAppBaseForm::HttpServer1PostDocument(TObject*, THttpConnection* Client, THttpGetFlag& Flags)
{
    TMyHttpConnection* connection = FormConnection(Client);
    ++RequestCount;
    AppendLogLine(std::to_string(RequestCount) + ": POST " + connection->Request().Path);
    LogRequestHeader(Client);
    if (!SameText(connection->Request().Path, "/cgi-bin/cgifrm.exe")) {
        Flags = gfNotFound;
        return;
    }
    int length = connection->Request().HdrContentLength;
    if (length < 0)
        throw Exception("Negative content length");
    if (length > MaxPostedDataLength) {
        // Refused before any buffer is sized from it.
        Flags = gfHandled;
        THttpRequestState& request = connection->Request();
        request.DocStream = std::make_unique<TMemoryStream>(EntityTooLargeAnswer(request.Version));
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
    AppendLogLine("Data: '" + std::string(connection->PostedDataBuffer.get()) + "'");
    if (connection->PostedDataLength == connection->Request().HdrContentLength)
        ProcessPostedForm(Client);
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
        request.DocStream = std::make_unique<TMemoryStream>(NotStoredAnswer(request.Version));
        connection->SendDocStream();
        return;
    }
    MailSubmissionCopy(submitted, values[4], values[1]);
    request.DocStream = std::make_unique<TMemoryStream>(ConfirmationAnswer(request.Version));
    connection->SendDocStream();
}
