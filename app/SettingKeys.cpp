#include "app/SettingKeys.h"

#include "acme/AcmeClient.h"
#include "app/AppBaseForm.h"
#include "app/Defaults.h"
#include "platform/net/AsciiText.h"
#include "platform/sys/IniFile.h"
#include "tracking/NicUpdate.h"

std::string TKeyValue::Text(const std::string& Default) const
{
    if (FIni)
        return FIni->ReadString(SettingsSection, FKey, Default);
    auto text = FTexts->find(FKey);
    return text == FTexts->end() ? Default : text->second;
}

int TKeyValue::Integer(int Default) const
{
    if (FIni)
        return FIni->ReadInteger(SettingsSection, FKey, Default);
    int value;
    return TextToInt(Text(""), value) ? value : Default;
}

namespace {

using F = TAppBaseForm;
using V = TKeyValue;

// A mode not known here keeps TLS on rather than guess that it may be off.
std::string TlsMode(const V& Value)
{
    std::string mode = LowerCase(Trim(Value.Text("starttls")));
    return mode == "tls" || mode == "none" ? mode : "starttls";
}

int ConnectionTimeout(const V& Value)
{
    int seconds = Value.Integer(DefaultConnectionTimeout);
    return seconds < 0 ? DefaultConnectionTimeout : seconds; // only 0 turns the limits off
}

bool On(const V& Value)
{
    return SameText(Trim(Value.Text("off")), "on");
}

void TakeCaFile(F& Form, const V& Value)
{
    // One file of extra trusted certificates for the relay, the address updates and the authority.
    Form.MailRelay.CaFile = Value.Text("");
    Form.NicUpdate1->CaFile = Form.MailRelay.CaFile;
    Form.Acme1->CaFile = Trim(Form.MailRelay.CaFile);
}

// Managed certificates need an HTTPS port: the standard one unless the
// file names one, so that turning acme on or off moves the default with it.
void ChooseTlsPort(F& Form)
{
    int port = 0;
    Form.TlsPort = TextToInt(Trim(Form.TlsPortSetting), port) ? port : Form.AcmeEnabled ? 443 : 0;
}

} // namespace

// clang-format off
const std::vector<TSettingKey> SettingKeys = {
    {"timeout", [](F& f, const V& v) { f.ConnectionTimeout = ConnectionTimeout(v); },
     [](const F& f) { return std::to_string(f.ConnectionTimeout); }, false, &F::ApplyConnectionTimeout},
    {"smtphost", [](F& f, const V& v) { f.MailRelay.Host = Trim(v.Text("")); },
     [](const F& f) { return f.MailRelay.Host; }, false, nullptr},
    {"smtpport", [](F& f, const V& v) { f.MailRelay.Port = v.Text(DefaultSmtpPort); },
     [](const F& f) { return f.MailRelay.Port; }, false, nullptr},
    {"smtptls", [](F& f, const V& v) { f.MailRelay.Tls = TlsMode(v); },
     [](const F& f) { return f.MailRelay.Tls; }, false, nullptr},
    {"smtpuser", [](F& f, const V& v) { f.MailRelay.User = v.Text(""); },
     [](const F& f) { return f.MailRelay.User; }, false, nullptr},
    {"smtppass", [](F& f, const V& v) { f.MailRelay.Password = f.OpenSealedSetting("smtppass", v.Text("")); },
     [](const F& f) { return f.MailRelay.Password; }, true, nullptr},
    {"cafile", TakeCaFile,
     [](const F& f) { return f.MailRelay.CaFile; }, false, &F::RestartAddressUpdates},
    {"ddnsurl", [](F& f, const V& v) { f.NicUpdate1->Url = v.Text(""); },
     [](const F& f) { return f.NicUpdate1->Url; }, false, &F::RestartAddressUpdates},
    {"ddnshost", [](F& f, const V& v) { f.NicUpdate1->Hosts = v.Text(""); },
     [](const F& f) { return f.NicUpdate1->Hosts; }, false, &F::RestartAddressUpdates},
    {"ddnsuser", [](F& f, const V& v) { f.NicUpdate1->User = v.Text(""); },
     [](const F& f) { return f.NicUpdate1->User; }, false, &F::RestartAddressUpdates},
    {"ddnspass", [](F& f, const V& v) { f.NicUpdate1->Password = f.OpenSealedSetting("ddnspass", v.Text("")); },
     [](const F& f) { return f.NicUpdate1->Password; }, true, &F::RestartAddressUpdates},
    {"ipcheckurl", [](F& f, const V& v) { f.NicUpdate1->IpCheckUrl = v.Text(""); },
     [](const F& f) { return f.NicUpdate1->IpCheckUrl; }, false, &F::RestartAddressUpdates},
    {"tlsport", [](F& f, const V& v) { f.TlsPortSetting = v.Text(""); ChooseTlsPort(f); },
     [](const F& f) { return f.TlsPortSetting; }, false, &F::ApplyHttpsSettings},
    {"tlscert", [](F& f, const V& v) { f.TlsCertFile = v.Text(""); },
     [](const F& f) { return f.TlsCertFile; }, false, &F::ApplyHttpsSettings},
    {"tlskey", [](F& f, const V& v) { f.TlsKeyFile = v.Text(""); },
     [](const F& f) { return f.TlsKeyFile; }, false, &F::ApplyHttpsSettings},
    {"accesslog", [](F& f, const V& v) { f.AccessLogSetting = v.Text(""); },
     [](const F& f) { return f.AccessLogSetting; }, false, &F::ApplyAccessLog},
    {"listing", [](F& f, const V& v) { f.FolderListing = On(v); },
     [](const F& f) { return std::string(f.FolderListing ? "on" : "off"); }, false, &F::ApplyListing},
    {"acme", [](F& f, const V& v) { f.AcmeEnabled = On(v); ChooseTlsPort(f); },
     [](const F& f) { return std::string(f.AcmeEnabled ? "on" : "off"); }, false, &F::ApplyCertificateSettings},
    {"acmeurl", [](F& f, const V& v) { f.Acme1->DirectoryUrl = Trim(v.Text(DefaultAcmeDirectory)); },
     [](const F& f) { return f.Acme1->DirectoryUrl; }, false, &F::ApplyCertificateSettings},
    {"acmeemail", [](F& f, const V& v) { f.Acme1->Email = Trim(v.Text("")); },
     [](const F& f) { return f.Acme1->Email; }, false, &F::ApplyCertificateSettings},
    {"acmehosts", [](F& f, const V& v) { f.AcmeHosts = v.Text(""); f.TakeCertificateNames(); },
     [](const F& f) { return f.AcmeHosts; }, false, &F::ApplyCertificateSettings},
    {"portmap", [](F& f, const V& v) { f.PortMapping = On(v); },
     [](const F& f) { return std::string(f.PortMapping ? "on" : "off"); }, false, &F::ApplyPortMapping},
    {"keepalive", [](F& f, const V& v) { f.KeepAlive = v.Integer(0) == 1 ? 1 : 0; },
     [](const F& f) { return std::to_string(f.KeepAlive); }, false, &F::ApplyKeepAlive},
};
// clang-format on
