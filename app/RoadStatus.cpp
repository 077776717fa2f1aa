// One labelled line in plain words for each road on the first tab: the
// mail copies, the address updates, HTTPS and the router. The colour of
// the mail button tells the same at a glance, never alone.
#include "app/AppBaseForm.h"

#include "acme/AcmeClient.h"
#include "acme/AcmeKey.h"
#include "acme/AcmeSchedule.h"
#include "app/Defaults.h"
#include "app/FittedText.h"
#include "app/SettingsForm.h"
#include "platform/net/AsciiText.h"
#include "platform/sys/Language.h"
#include "platform/sys/FileReplace.h"
#include "tracking/NicUpdate.h"
#include "tracking/PortMapper.h"

#include <ctime>

namespace {

std::tm LocalTime(std::time_t When)
{
    std::tm local{};
    localtime_r(&When, &local);
    return local;
}

std::string Clock(std::time_t When)
{
    std::tm t = LocalTime(When);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", t.tm_hour % 100, t.tm_min % 100);
    return text;
}

// "31 Mar" / "3月31日", whatever the process's locale.
std::string Day(std::time_t When)
{
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t = LocalTime(When);
    std::string day = std::to_string(t.tm_mday);
    std::string year = std::to_string(t.tm_year + 1900);
    std::tm now = LocalTime(std::time(nullptr));
    bool thisYear = t.tm_year == now.tm_year || (t.tm_year == now.tm_year + 1 && t.tm_mon < now.tm_mon);
    return thisYear ? Say("{} {}", "{}月{}日", {ChineseTexts() ? std::to_string(t.tm_mon + 1) : day,
                                                 ChineseTexts() ? day : Months[t.tm_mon]})
                    : Say("{} {} {}", "{}年{}月{}日", {ChineseTexts() ? year : day,
                                                     ChineseTexts() ? std::to_string(t.tm_mon + 1) : Months[t.tm_mon],
                                                     ChineseTexts() ? day : year});
}

void ShowLine(TLabel* Label, const std::string& Text, std::size_t Units)
{
    Label->SetCaption(FittedText(Text, Units));
    Label->SetHint(Text);
}

} // namespace

void TAppBaseForm::ShowRoadStatus()
{
    constexpr std::size_t Units = 56;
    ShowLine(MailStatusLabel, MailStatusText(), Units);
    ShowLine(AddressStatusLabel, AddressStatusText(), Units);
    ShowLine(HttpsStatusLabel, HttpsStatusText(), Units);
    ShowLine(RouterStatusLabel, RouterStatusText(), Units);
    SettingsForm1->LastOutcomeLabel->SetCaption(FittedText(FLastMailReport, 50));
    SettingsForm1->LastOutcomeLabel->SetHint(FLastMailReport);
    SettingsForm1->RouterStateLabel->SetCaption(RouterStatusText());
}

std::string TAppBaseForm::MailStatusText() const
{
    std::string owner = Trim(Edit2->Text());
    if (FLastMailReport.empty())
        return owner.empty() || SameText(owner, DefaultOwnerMailbox)
                   ? Say("Mail: no copies, no owner mailbox is set", "邮件：未填写邮箱，不发副本")
                   : Say("Mail: no copy sent yet", "邮件：还没有发过副本");
    // "Mail copy of <stamp>: <outcome>"
    std::size_t colon = FLastMailReport.find(": ");
    std::string outcome = colon == std::string::npos ? FLastMailReport : FLastMailReport.substr(colon + 2);
    const std::string held = "held until the relay settings change: ";
    if (outcome == "sent")
        return Say("Mail: last copy sent {}", "邮件：最近一份副本 {} 发出", {Clock(FLastMailReportAt)});
    if (StartsText(outcome, held))
        return Say("Mail: held: {}", "邮件：暂停发送：{}", {outcome.substr(held.size())});
    return Say("Mail: {}", "邮件：{}", {outcome});
}

std::string TAppBaseForm::AddressStatusText() const
{
    if (NicUpdate1->Url.empty())
        return Say("Address: no updates", "地址：不更新");
    std::string hosts = NormalizeHostList(NicUpdate1->Hosts);
    const std::string& address = NicUpdate1->Address();
    const std::string& result = NicUpdate1->LastResult();
    std::string outcome = result.empty() ? "" : " (" + result + (FAddressResultAt ? ", " + Clock(FAddressResultAt) : "") + ")";
    if (address.empty())
        return Say("Address: {}{}", "地址：{}{}", {hosts, outcome});
    return Say("Address: {} → {}{}", "地址：{} → {}{}", {hosts, address, outcome});
}

std::string TAppBaseForm::HttpsStatusText() const
{
    if (TlsPort <= 0)
        return Say("HTTPS: off", "HTTPS：未开");
    const bool serving = HttpsServer1->SocketServer() && HttpsServer1->SocketServer()->State() == wsListening;
    std::string certificate = ManagedTls() ? Acme1->CertificateFile() : TlsCertFile;
    TCertificateInfo info;
    std::string pem;
    if (certificate.empty() || !ReadFileContent(certificate, pem) || !ReadCertificateInfo(pem, info)) {
        if (ManagedTls())
            return Say("HTTPS: waits for its certificate: {}", "HTTPS：等待证书：{}", {Acme1->StatusText()});
        return Say("HTTPS: no certificate", "HTTPS：没有证书");
    }
    std::string state = info.NotAfter < Now() ? Say("certificate expired {}", "证书已于{}过期", {Day(info.NotAfter)})
                                              : Say("certificate valid until {}", "证书有效期至{}", {Day(info.NotAfter)});
    if (!serving)
        return Say("HTTPS: not started, {}", "HTTPS：未启动，{}", {state});
    return Say("HTTPS: {}", "HTTPS：{}", {state});
}

std::string TAppBaseForm::RouterStatusText() const
{
    if (!PortMapping)
        return Say("Router: not asked to forward ports", "路由器：不转发端口");
    const std::string& status = PortMapper1->Status();
    const std::string notMapped = "not mapped: ";
    if (status.empty())
        return Say("Router: asking for the ports", "路由器：正在请求转发端口");
    if (status == "ports mapped")
        return Say("Router: ports mapped", "路由器：端口已转发");
    if (StartsText(status, notMapped))
        return Say("Router: not mapped: {}", "路由器：端口未转发：{}", {status.substr(notMapped.size())});
    return Say("Router: {}", "路由器：{}", {status});
}
