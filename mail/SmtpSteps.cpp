// Composite requests: opening a session and a mail transaction, each a chain
// of single requests with one completion.
#include "mail/SmtpProt.h"

namespace {

// The fixed order in which the steps of any composite run.
constexpr TSmtpStep StepOrder[]
    = {smtpStepConnect, smtpStepHelo, smtpStepEhlo, smtpStepAuth, smtpStepMailFrom, smtpStepRcptTo, smtpStepData};

} // namespace

void TCustomSmtpClient::StartOpenSession()
{
    // AUTH belongs to the extended protocol, so a login needs EHLO as its greeting; without one
    // HELO is enough.
    if (AuthType == smtpAuthNone)
        StartSteps(smtpRqOpenSession, StepBit(smtpStepConnect) | StepBit(smtpStepHelo));
    else
        StartSteps(smtpRqOpenSession, StepBit(smtpStepConnect) | StepBit(smtpStepEhlo) | StepBit(smtpStepAuth));
}

void TCustomSmtpClient::StartMailTransaction()
{
    StartSteps(smtpRqMailTransaction, StepBit(smtpStepMailFrom) | StepBit(smtpStepRcptTo) | StepBit(smtpStepData));
}

void TCustomSmtpClient::StartSteps(TSmtpRequest Request, TSmtpStepSet Steps)
{
    if (FConnected && (Steps & StepBit(smtpStepConnect)))
        throw SmtpException("SMTP component already connected");
    EnsureReady();
    const TSmtpRequest previousRequest = CurrentRequest;
    const std::int32_t previousError = RequestError;
    std::string previousResponse = FLastResponse;
    std::string previousErrorMessage = FErrorMessage;
    CurrentRequest = Request;
    // RunNextStep takes a non-zero value for the failure of the step before, so an old error would
    // end the composite at once.
    RequestError = 0;
    PendingSteps = Steps;
    CurrentStep = smtpStepNone;
    StepsResult = 0;
    StepsActive = true;
    FLastResponse.clear();
    FErrorMessage.clear();
    try {
        RunNextStep();
    } catch (...) {
        // The first step could not start: the composite leaves no trace.
        PendingSteps = 0;
        ContinueSteps = false;
        StepsActive = false;
        CurrentRequest = previousRequest;
        RequestError = previousError;
        FLastResponse = std::move(previousResponse);
        FErrorMessage = std::move(previousErrorMessage);
        throw;
    }
}

// Called by StartSteps for the first step and by FinishRequest after each completed one. It starts
// one step and returns, or ends the composite when none is left.
void TCustomSmtpClient::RunNextStep()
{
    if (FState == smtpAbort) {
        StepsResult = 426;
        FErrorMessage = "426 Operation aborted.";
    } else {
        ContinueSteps = true;
        if (RequestError != 0) {
            // Replaces the whole set, which drops AUTH too. HELO stands before EHLO in StepOrder
            // but is still found, as the search starts from the front each time. If HELO is
            // refused as well, the other branch ends the composite.
            if (CurrentStep == smtpStepEhlo && FConnected) {
                PendingSteps = StepBit(smtpStepHelo); // greet with HELO instead, without AUTH
            } else {
                StepsResult = RequestError;
                // With no step left the loop below starts nothing, and control falls through to
                // the completion.
                PendingSteps = 0;
            }
        }
        for (TSmtpStep step : StepOrder) {
            if (!(PendingSteps & StepBit(step)))
                continue;
            // Cleared before the start, because a step can complete inside its own call and enter
            // this method again.
            PendingSteps = static_cast<TSmtpStepSet>(PendingSteps & ~StepBit(step));
            CurrentStep = step;
            switch (step) {
            case smtpStepConnect:
                StartConnect();
                break;
            case smtpStepHelo:
                StartHelo();
                break;
            case smtpStepEhlo:
                StartEhlo();
                break;
            case smtpStepAuth:
                StartAuth();
                break;
            case smtpStepMailFrom:
                StartMailFrom();
                break;
            case smtpStepRcptTo:
                StartRcptTo();
                break;
            case smtpStepData:
                StartData();
                break;
            default:
                throw SmtpException("Program error: unknown step");
            }
            return;
        }
    }
    PendingSteps = 0;
    // Makes FinishRequest post the completion instead of coming back here.
    ContinueSteps = false;
    // The last step's completion has set this flag, and FinishRequest would return at once if it
    // stayed set.
    RequestDoneSignalled = false;
    // Carries 0, the code of the step that failed, or 426 after an abort.
    FinishRequest(static_cast<std::uint16_t>(StepsResult));
}

// A step that cannot start from inside an event ends its composite with 500.
void TCustomSmtpClient::EndStepsOnException(const std::exception& E)
{
    FailLocally("500 " + ExceptionClassName(E) + ": " + E.what(), 500);
    StepsResult = 500;
    PendingSteps = 0;
    // Cleared before FinishRequest for the same reason as in RunNextStep: the composite must end,
    // not try a further step.
    ContinueSteps = false;
    RequestDoneSignalled = false;
    FinishRequest(500);
}
