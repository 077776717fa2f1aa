// AUTH with the PLAIN, LOGIN and CRAM-MD5 mechanisms.
#include "mail/SmtpProt.h"
#include "platform/net/Digest.h"

namespace {

// What OnCommand and OnDisplay see in place of a credential.
const std::string Masked = "********";

} // namespace

void TCustomSmtpClient::StartAuth()
{
    EnsureReady();
    if (!FConnected)
        throw SmtpException("SMTP component not connected");
    // Within a sequence of steps CurrentRequest keeps naming the whole request, not this part of
    // it.
    if (!StepsActive)
        CurrentRequest = smtpRqAuth;
    RequestDoneSignalled = false;
    // AUTH is an ESMTP extension; without an accepted ESMTP greeting the request ends here and
    // nothing is sent.
    if (!EsmtpAccepted) {
        FailLocally("500 ESMTP not supported.", 500);
        FinishRequest(500);
        return;
    }
    CurrentStep = smtpStepAuth;
    switch (AuthType) {
    case smtpAuthNone:
        FailLocally("500 No Authorization Type Selected.", 500);
        FinishRequest(500);
        return;
    case smtpAuthPlain: {
        const std::string& identity = FromName.empty() ? Username : FromName;
        // Adding '\0' as a char puts a real zero byte into the string; as a literal "\0" it would
        // add nothing.
        std::string credentials = Username + '\0' + identity + '\0' + Password;
        ExecCommand(smtpRqAuth, "AUTH PLAIN " + Base64Encode(credentials), {235}, TAfterReply::FinishRequest, "AUTH PLAIN " + Masked);
        return;
    }
    case smtpAuthLogin:
        // LOGIN takes three exchanges: the server answers 334 to this command and to the user
        // name, then 235 to the password.
        ExecCommand(smtpRqAuth, "AUTH LOGIN", {334}, TAfterReply::AuthLoginUserName);
        return;
    case smtpAuthCramMD5:
        ExecCommand(smtpRqAuth, "AUTH CRAM-MD5", {334}, TAfterReply::AuthCramMD5Answer);
        return;
    }
}

void TCustomSmtpClient::AuthLoginUserName()
{
    // A refused command ends the request with the server's own code, before any credential is
    // sent.
    if (RequestError != 0) {
        FinishRequest(static_cast<std::uint16_t>(RequestError));
        return;
    }
    FState = smtpInternalReady;
    ExecCommand(smtpRqAuth, Base64Encode(Username), {334}, TAfterReply::AuthLoginPassword, Masked);
}

void TCustomSmtpClient::AuthLoginPassword()
{
    if (RequestError != 0) {
        FinishRequest(static_cast<std::uint16_t>(RequestError));
        return;
    }
    FState = smtpInternalReady;
    ExecCommand(smtpRqAuth, Base64Encode(Password), {235}, TAfterReply::FinishRequest, Masked);
}

void TCustomSmtpClient::AuthCramMD5Answer()
{
    if (RequestError != 0) {
        FinishRequest(static_cast<std::uint16_t>(RequestError));
        return;
    }
    // The challenge follows the four characters "334 "; a reply no longer than that carries none.
    if (FLastResponse.size() <= 4) {
        FailLocally("500 Malformed MD5 Challege: " + FLastResponse, 500);
        FinishRequest(500);
        return;
    }
    std::string challenge = Base64Decode(FLastResponse.substr(4));
    FState = smtpInternalReady;
    // The password only keys the digest over the decoded challenge and is not itself sent. The
    // answer is the user name, a space and the hex digest, all in base64.
    ExecCommand(smtpRqAuth, Base64Encode(Username + " " + HmacMd5Hex(Password, challenge)), {235}, TAfterReply::FinishRequest, Masked);
}
