// The settings window's tests, one per road, none holding the window: a
// test copy to the owner through the relay page's values, one update of
// the address service now, and the state of the certificate in use.
#include "app/AppBaseForm.h"

#include "acme/AcmeClient.h"
#include "acme/AcmeKey.h"
#include "acme/AcmeSchedule.h"
#include "app/Defaults.h"
#include "app/FittedText.h"
#include "app/SettingChecks.h"
#include "app/SettingsForm.h"
#include "outbox/MailAttempt.h"
#include "mail/SmtpProt.h"
#include "platform/net/AsciiText.h"
#include "platform/sys/FileReplace.h"
#include "platform/sys/Language.h"
#include "platform/loop/Timer.h"
#include "tracking/NicUpdate.h"

namespace {

// The settings keys that each button answers for: a problem on another page does not stop its
// test.
const char* const RelayKeys[] = {"smtphost", "smtpport", "smtptls", "smtpuser", "smtppass", "cafile"};
const char* const AddressKeys[] = {"ddnsurl", "ddnshost", "ddnsuser", "ddnspass", "ipcheckurl"};
const char* const HttpsKeys[] = {"tlsport", "tlscert", "tlskey", "acme", "acmeurl", "acmeemail", "acmehosts"};

// The problems of one page's keys.
template <std::size_t N>
std::map<std::string, std::string> ProblemsOf(const std::map<std::string, std::string>& All, const char* const (&Keys)[N])
{
    // Keeps the problems whose key is on the list; an empty map lets the page's test go on.
    std::map<std::string, std::string> some;
    for (const char* key : Keys)
        if (auto problem = All.find(key); problem != All.end())
            some.insert(*problem);
    return some;
}

void ShowOutcome(TLabel* Label, const std::string& Text)
{
    ShowFitted(Label, Text, 60);
}

} // namespace

// Sends one test copy with the values as typed, without applying them to the settings. The page's
// problems and then the owner mailbox are checked first. The attempt then reports through its
// handlers: the outcome goes to the log and the label, and the end starts the timer that clears
// the attempt away.
void TAppBaseForm::TestMailButtonClick(TObject*)
{
    // An attempt that exists is still running, or waits for the timer to remove it.
    if (FTestAttempt)
        return;
    TSettingTexts values = SettingsForm1->Values();
    auto problems = ProblemsOf(SettingProblems(values, PortEdit->Text()), RelayKeys);
    SettingsForm1->ShowProblems(problems);
    if (!problems.empty())
        return;
    std::string owner = Trim(Edit2->Text());
    if (owner.empty() || SameText(owner, DefaultOwnerMailbox) || !IsPlainAddress(owner)) {
        ShowOutcome(SettingsForm1->MailTestLabel,
                    Say("No owner mailbox: fill in Email on the first tab", "没有收信邮箱：请在第一页填写 Email"));
        return;
    }
    // User and password go as typed, since blanks may belong to them.
    TMailRoad road{owner, Edit1->Text(), Trim(values["smtphost"]), Trim(values["smtpport"]), values["smtptls"],
        values["smtpuser"], values["smtppass"], Trim(values["cafile"])};
    // An empty password field may stand for a sealed one that could not be opened; the flag keeps
    // that apart from having no password.
    road.RelayPasswordUnreadable = road.RelayPassword.empty() && SealedSettingUnopened("smtppass");
    TOutboxCopy copy;
    copy.Submission = "test";
    copy.VisitorEmail = owner;
    copy.Company = "Lantana test copy";
    copy.MessageId = NewMessageId(MailDomainOf(owner));
    copy.Body = {"This is a test copy from Lantana.", "The copies of your site's orders take the same road."};
    std::string roadText = road.RelayHost.empty() ? Say("direct to the mail exchanger", "直接发往邮件交换器")
                                               : road.RelayHost + ":" + road.RelayPort;
    FTestAttempt = std::make_unique<TMailAttempt>(copy, road, FTestExchanger);
    // The owner and roadText are copied in, as the locals are gone when a later outcome comes.
    // Both handlers are set before Start, so that even an early end is told.
    FTestAttempt->OnOutcome = [this, owner, roadText](const TMailOutcome& Outcome) {
        std::string what;
        switch (Outcome.Kind) {
        case TMailOutcomeKind::Sent:
            what = Say("sent", "已发出");
            break;
        case TMailOutcomeKind::Deferred:
            what = Say("not sent: {}", "未发出：{}", {Outcome.Reply});
            break;
        case TMailOutcomeKind::Failed:
            what = Say("refused: {}", "被拒绝：{}", {Outcome.Reply});
            break;
        case TMailOutcomeKind::Held:
            what = Say("refused for the relay's account or settings: {}", "发信服务器的账号或设置不对：{}", {Outcome.Reply});
            break;
        }
        AppendLogLine(Say("Test copy to {} ({}): {}", "测试邮件发往 {}（{}）：{}", {owner, roadText, what}));
        ShowOutcome(SettingsForm1->MailTestLabel, what);
    };
    // The attempt goes once it is off the stack.
    FTestAttempt->OnFinished = [this] { FTestMailTimer->SetEnabled(true); };
    SettingsForm1->TestMailButton->SetEnabled(false);
    ShowOutcome(SettingsForm1->MailTestLabel, Say("Sending…", "正在发送…"));
    FTestAttempt->Start();
}

// Runs from the loop after OnFinished. The timer is switched off first so that it fires once; with
// the attempt gone the next click passes the guard again.
void TAppBaseForm::TestMailTimerTimer(TObject*)
{
    FTestMailTimer->SetEnabled(false);
    FTestAttempt.reset();
    SettingsForm1->TestMailButton->SetEnabled(true);
}

// The page's values are applied first: an update is kept by the service
// and by the program, so it is made with the settings in force.
void TAppBaseForm::UpdateNowButtonClick(TObject*)
{
    TSettingTexts values = SettingsForm1->Values();
    auto problems = ProblemsOf(SettingProblems(values, PortEdit->Text()), AddressKeys);
    SettingsForm1->ShowProblems(problems);
    if (!problems.empty())
        return;
    TSettingTexts page;
    // Only this page's values are handed over; edits on the other pages stay unapplied.
    for (const char* key : AddressKeys)
        page[key] = values[key];
    TSettingsKeeper::Change(*this, page);
    // Looked at after the change, when Settings holds the page's address.
    if (Settings.DdnsUrl.empty()) {
        ShowOutcome(SettingsForm1->AddressTestLabel, Say("No update address is set", "没有填写更新地址"));
        return;
    }
    // Set before the call, so that a result which comes at once finds it.
    FUpdateAsked = true;
    ShowOutcome(SettingsForm1->AddressTestLabel, Say("Updating…", "正在更新…"));
    NicUpdate1->UpdateNow();
}

// Tells the state of the certificate that the page's values name, without applying them. The file
// is read from disk at each click, so the answer is about the file, not about what the open port
// has loaded.
void TAppBaseForm::CheckCertificateButtonClick(TObject*)
{
    TSettingTexts values = SettingsForm1->Values();
    // Just a problem under tlscert ends the check; the others are not shown here.
    auto problems = ProblemsOf(SettingProblems(values, PortEdit->Text()), HttpsKeys);
    // A pair that would be refused is the answer itself.
    if (auto pair = problems.find("tlscert"); pair != problems.end()) {
        ShowOutcome(SettingsForm1->CertificateTestLabel, pair->second);
        return;
    }
    // A named pair wins over ACME: with acme on and tlscert filled in, managed is false and that
    // file is read.
    const bool managed = values["acme"] == "on" && Trim(values["tlscert"]).empty() && Trim(values["tlskey"]).empty();
    std::string file = managed ? Acme1->CertificateFile() : Trim(values["tlscert"]);
    if (!managed && file.empty()) {
        ShowOutcome(SettingsForm1->CertificateTestLabel,
                    Say("No certificate: name a pair or turn on ACME", "没有证书：请填写证书和私钥，或打开自动证书"));
        return;
    }
    std::string pem;
    TCertificateInfo info;
    std::string state;
    // The fields of info count only after both reads succeed; a managed file that is not there yet
    // ends in the else branch.
    if (!file.empty() && ReadFileContent(file, pem) && ReadCertificateInfo(pem, info)) {
        std::string names;
        // Two names a and b become "a, b".
        for (const std::string& name : info.Names)
            names += (names.empty() ? "" : ", ") + name;
        state = (info.NotAfter < Now() ? Say("{}: expired {}", "{}：已于 {} 过期", {names, DateText(info.NotAfter)})
                                       : Say("{}: valid until {}", "{}：有效期至 {}", {names, DateText(info.NotAfter)}));
    } else {
        state = Say("no certificate yet", "还没有证书");
    }
    // A managed one tells its authority's last word too: the next renewal, or why the order failed.
    if (managed)
        state = Acme1->Status() == acOff ? state + Say("; press OK to order one", "；按“确定”申请")
                                         : Say("Certificate: {}", "证书：{}", {Acme1->StatusText()});
    AppendLogLine(Say("Certificate check: {}", "证书检查：{}", {state}));
    ShowOutcome(SettingsForm1->CertificateTestLabel, state);
}
