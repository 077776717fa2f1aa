/*
 * Holds the table that carries settings between their text form and the running program. An
 * entry's Take parses a TKeyValue, with the helpers here where plain text will not do, and stores
 * it in Form.Settings; for the address updates and the certificates it also hands values to
 * NicUpdate1 or Acme1. Held goes the other way, from a TSettings to text, and also supplies the
 * default. The two secrets pass through OpenSealedSetting when taken, whereas Held returns them in
 * plain text. Apply, where there is one, names the form method that puts the stored values to
 * work.
 */
#include "app/SettingKeys.h"

#include "acme/AcmeClient.h"
#include "app/AppBaseForm.h"
#include "platform/net/AsciiText.h"
#include "tracking/NicUpdate.h"

// Tries the key's own text, then the default's, then settles for 0. With a default of "60", the
// text "abc" gives 60 and "0x10" gives 16.
int TKeyValue::Integer() const
{
    int value;
    // value starts out unset and is returned only after one of the two calls has succeeded.
    if (TextToInt(FText, value) || TextToInt(FDefault, value))
        return value;
    return 0;
}

namespace {

using F = TAppBaseForm;
using S = TSettings;
using V = TKeyValue;

// A mode not known here keeps TLS on rather than guess that it may be off.
std::string TlsMode(const V& Value)
{
    // " TLS " becomes "tls", while an unknown word such as "ssl" becomes "starttls".
    std::string mode = LowerCase(Trim(Value.Text()));
    return mode == "tls" || mode == "none" ? mode : "starttls";
}

// A negative number falls back to the default of TSettings. There is no upper limit here, unlike
// in the window's check: 100000 written by hand in the file is taken as it stands.
int ConnectionTimeout(const V& Value)
{
    int seconds = Value.Integer();
    return seconds < 0 ? TSettings{}.Timeout : seconds; // only 0 turns the limits off
}

// Only the word "on" counts; "1", "yes" and an empty text all read as off.
bool On(const V& Value)
{
    return SameText(Trim(Value.Text()), "on");
}

// Must give the words that On reads back, in lower case, because the settings window compares its
// texts with "on" exactly.
std::string OnOff(bool Value)
{
    return Value ? "on" : "off";
}

// One path serves three holders. Form.Settings is set first because both components are filled
// from it, and it keeps the text as written so that Held returns the same.
void TakeCaFile(F& Form, const V& Value)
{
    Form.Settings.CaFile = Value.Text();
    Form.NicUpdate1->CaFile = Form.Settings.CaFile;
    Form.Acme1->CaFile = Trim(Form.Settings.CaFile);
}

} // namespace

// clang-format off
const std::vector<TSettingKey> SettingKeys = {
    {"timeout", [](F& f, const V& v) { f.Settings.Timeout = ConnectionTimeout(v); },
     [](const S& s) { return std::to_string(s.Timeout); }, false, &F::ApplyConnectionTimeout},
    {"smtphost", [](F& f, const V& v) { f.Settings.SmtpHost = Trim(v.Text()); },
     [](const S& s) { return s.SmtpHost; }, false, nullptr},
    {"smtpport", [](F& f, const V& v) { f.Settings.SmtpPort = v.Text(); },
     [](const S& s) { return s.SmtpPort; }, false, nullptr},
    {"smtptls", [](F& f, const V& v) { f.Settings.SmtpTls = TlsMode(v); },
     [](const S& s) { return s.SmtpTls; }, false, nullptr},
    {"smtpuser", [](F& f, const V& v) { f.Settings.SmtpUser = v.Text(); },
     [](const S& s) { return s.SmtpUser; }, false, nullptr},
    {"smtppass", [](F& f, const V& v) { f.Settings.SmtpPass = f.OpenSealedSetting("smtppass", v.Text()); },
     [](const S& s) { return s.SmtpPass; }, true, nullptr},
    {"cafile", TakeCaFile,
     [](const S& s) { return s.CaFile; }, false, &F::RestartAddressUpdates},
    {"ddnsurl", [](F& f, const V& v) { f.NicUpdate1->Url = f.Settings.DdnsUrl = v.Text(); },
     [](const S& s) { return s.DdnsUrl; }, false, &F::RestartAddressUpdates},
    {"ddnshost", [](F& f, const V& v) { f.NicUpdate1->Hosts = f.Settings.DdnsHost = v.Text(); },
     [](const S& s) { return s.DdnsHost; }, false, &F::RestartAddressUpdates},
    {"ddnsuser", [](F& f, const V& v) { f.NicUpdate1->User = f.Settings.DdnsUser = v.Text(); },
     [](const S& s) { return s.DdnsUser; }, false, &F::RestartAddressUpdates},
    {"ddnspass", [](F& f, const V& v) { f.NicUpdate1->Password = f.Settings.DdnsPass = f.OpenSealedSetting("ddnspass", v.Text()); },
     [](const S& s) { return s.DdnsPass; }, true, &F::RestartAddressUpdates},
    {"ipcheckurl", [](F& f, const V& v) { f.NicUpdate1->IpCheckUrl = f.Settings.IpCheckUrl = v.Text(); },
     [](const S& s) { return s.IpCheckUrl; }, false, &F::RestartAddressUpdates},
    {"tlsport", [](F& f, const V& v) { f.Settings.TlsPort = v.Text(); },
     [](const S& s) { return s.TlsPort; }, false, &F::ApplyHttpsSettings},
    {"tlscert", [](F& f, const V& v) { f.Settings.TlsCert = v.Text(); },
     [](const S& s) { return s.TlsCert; }, false, &F::ApplyHttpsSettings},
    {"tlskey", [](F& f, const V& v) { f.Settings.TlsKey = v.Text(); },
     [](const S& s) { return s.TlsKey; }, false, &F::ApplyHttpsSettings},
    {"accesslog", [](F& f, const V& v) { f.Settings.AccessLog = v.Text(); },
     [](const S& s) { return s.AccessLog; }, false, &F::ApplyAccessLog},
    {"listing", [](F& f, const V& v) { f.Settings.Listing = On(v); },
     [](const S& s) { return OnOff(s.Listing); }, false, &F::ApplyListing},
    {"acme", [](F& f, const V& v) { f.Settings.Acme = On(v); },
     [](const S& s) { return OnOff(s.Acme); }, false, &F::ApplyCertificateSettings},
    {"acmeurl", [](F& f, const V& v) { f.Acme1->DirectoryUrl = f.Settings.AcmeUrl = Trim(v.Text()); },
     [](const S& s) { return s.AcmeUrl; }, false, &F::ApplyCertificateSettings},
    {"acmeemail", [](F& f, const V& v) { f.Acme1->Email = f.Settings.AcmeEmail = Trim(v.Text()); },
     [](const S& s) { return s.AcmeEmail; }, false, &F::ApplyCertificateSettings},
    {"acmehosts", [](F& f, const V& v) { f.Settings.AcmeHosts = v.Text(); f.TakeCertificateNames(); },
     [](const S& s) { return s.AcmeHosts; }, false, &F::ApplyCertificateSettings},
    {"portmap", [](F& f, const V& v) { f.Settings.PortMap = On(v); },
     [](const S& s) { return OnOff(s.PortMap); }, false, &F::ApplyPortMapping},
    {"keepalive", [](F& f, const V& v) { f.Settings.KeepAlive = v.Integer() == 1 ? 1 : 0; },
     [](const S& s) { return std::to_string(s.KeepAlive); }, false, &F::ApplyKeepAlive},
};
// clang-format on
