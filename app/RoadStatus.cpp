// One labelled line in plain words for each road on the first tab: the
// mail copies, the address updates, HTTPS and the router. The colour of
// the mail button tells the same at a glance, never alone.
#include "app/AppBaseForm.h"

#include "acme/AcmeClient.h"
#include "acme/AcmeKey.h"
#include "acme/AcmeSchedule.h"
#include "app/FittedText.h"
#include "app/MailOutcomeDisplay.h"
#include "app/SettingsForm.h"
#include "app/StatusTimes.h"
#include "platform/net/AsciiText.h"
#include "platform/sys/Language.h"
#include "platform/sys/FileReplace.h"
#include "tracking/NicUpdate.h"
#include "tracking/PortMapper.h"

#include <ctime>

// Writes all four lines anew from the present state, so a caller need not know which road changed.
// The router's text also goes to the settings window, there without fitting.
void TAppBaseForm::ShowRoadStatus()
{
    constexpr std::size_t Units = 56;
    ShowFitted(MailStatusLabel, FMailOutcome->StatusText(Trim(Edit2->Text())), Units);
    ShowFitted(AddressStatusLabel, AddressStatusText(), Units);
    ShowFitted(HttpsStatusLabel, HttpsStatusText(), Units);
    ShowFitted(RouterStatusLabel, RouterStatusText(), Units);
    SettingsForm1->RouterStateLabel->SetCaption(RouterStatusText());
}

std::string TAppBaseForm::AddressStatusText() const
{
    if (Settings.DdnsUrl.empty())
        return Say("Address: no updates", "地址：不更新");
    std::string hosts = NormalizeHostList(Settings.DdnsHost);
    const std::string& address = NicUpdate1->Address();
    const std::string& result = NicUpdate1->LastResult();
    // A result of "good" becomes " (good, " with the clock time and a closing bracket; a time of 0
    // leaves " (good)", and no result leaves nothing.
    std::string outcome = result.empty() ? "" : " (" + result + (FAddressResultAt ? ", " + ClockText(FAddressResultAt) : "") + ")";
    if (address.empty())
        return Say("Address: {}{}", "地址：{}{}", {hosts, outcome});
    return Say("Address: {} → {}{}", "地址：{} → {}{}", {hosts, address, outcome});
}

std::string TAppBaseForm::HttpsStatusText() const
{
    if (Settings.HttpsPort() <= 0)
        return Say("HTTPS: off", "HTTPS：未开");
    // SocketServer may be null, so it is tested before its state is asked.
    const bool serving = HttpsServer1->SocketServer() && HttpsServer1->SocketServer()->State() == wsListening;
    std::string certificate = TlsCertFileNamed();
    TCertificateInfo info;
    std::string pem;
    // The order matters: a blank name never reaches the disk, and info is used only when the whole
    // chain succeeds. The date is that of the file on disk now, not of the context the port has
    // loaded.
    if (certificate.empty() || !ReadFileContent(certificate, pem) || !ReadCertificateInfo(pem, info)) {
        // With a managed certificate a file that cannot be read means it is still awaited, so the
        // ACME client's own status is told.
        if (Settings.ManagedCertificates())
            return Say("HTTPS: waits for its certificate: {}", "HTTPS：等待证书：{}", {Acme1->StatusText()});
        return Say("HTTPS: no certificate", "HTTPS：没有证书");
    }
    std::string state = info.NotAfter < Now() ? Say("certificate expired {}", "证书已于{}过期", {DayText(info.NotAfter)})
                                              : Say("certificate valid until {}", "证书有效期至{}", {DayText(info.NotAfter)});
    // The certificate's date is told even while the port is closed, so that an expired one can be
    // seen as such.
    if (!serving)
        return Say("HTTPS: not started, {}", "HTTPS：未启动，{}", {state});
    return Say("HTTPS: {}", "HTTPS：{}", {state});
}

std::string TAppBaseForm::RouterStatusText() const
{
    if (!Settings.PortMap)
        return Say("Router: not asked to forward ports", "路由器：不转发端口");
    switch (PortMapper1->State()) {
    case TPortMapper::TState::Mapped:
        return Say("Router: ports mapped", "路由器：端口已转发");
    case TPortMapper::TState::NotMapped:
        return Say("Router: not mapped: {}", "路由器：端口未转发：{}", {PortMapper1->Reason()});
    case TPortMapper::TState::Off:
        break;
    }
    // Off while forwarding is set reads the same as asking.
    return Say("Router: asking for the ports", "路由器：正在请求转发端口");
}
