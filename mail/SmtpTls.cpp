// STARTTLS: the command, then the socket's TLS handshake in place of the
// plain session.
#include "mail/SmtpProt.h"

void TCustomSmtpClient::StartTls()
{
    CurrentStep = smtpStepStartTls;
    ExecCommand(smtpRqStartTls, "STARTTLS", {220}, TAfterReply::BeginTlsHandshake);
}

void TCustomSmtpClient::BeginTlsHandshake()
{
    if (RequestError != 0 || !FConnected) {
        FinishRequest(static_cast<std::uint16_t>(RequestError));
        return;
    }
    // Whatever came in plain behind the 220 is not the server's word.
    ReceiveLength = 0;
    ReceiveBuffer[0] = '\0';
    Socket->OnTlsDone = Bind(this, &TCustomSmtpClient::HandleTlsDone);
    Socket->StartTlsClient(Host, TlsCaFile);
}

void TCustomSmtpClient::HandleTlsDone(TObject*, std::uint16_t Error)
{
    if (Error != 0) {
        // Told before the session's close, so the reason is the failure kept.
        FailLocally("500 " + Socket->TlsErrorText(), 500);
        FinishRequest(500);
        return;
    }
    EsmtpAccepted = false; // what the server offers is asked again, now in private
    FinishRequest(0);
}
