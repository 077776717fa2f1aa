/*
 * Judges the settings window's texts before they are applied and collects at most one message for
 * each key. SettingProblems passes one map through five checks; they write to different keys, so
 * their order does not matter. The checks read their texts through Value, which hides the
 * difference between a missing key and a blank one. Files are looked up and certificates loaded on
 * trial, but nothing is kept except the messages, which are given to Say in English and Chinese.
 */
#include "app/SettingChecks.h"

#include "app/Settings.h"

#include "acme/AcmeSchedule.h"
#include "platform/net/AsciiText.h"
#include "platform/sys/Language.h"
#include "platform/net/TlsContext.h"

#include <arpa/inet.h>
#include <sys/stat.h>

namespace {

using TProblems = std::map<std::string, std::string>;

// A missing key reads as empty, not as its default, so a check that demands a value also reports a
// key left out of the map.
std::string Value(const TSettingTexts& Values, const char* Key)
{
    auto value = Values.find(Key);
    return value == Values.end() ? std::string() : Trim(value->second);
}

// Square brackets come off first, so "[::1]" is tested as "::1". The two families are tried in
// turn, and only a result of 1 from inet_pton means a valid address.
bool IsAddress(const std::string& Text)
{
    // Sixteen bytes hold an IPv6 address, the larger of the two; the parsed bytes themselves are
    // not used.
    unsigned char bytes[16];
    std::string bare = Text.size() > 2 && Text.front() == '[' && Text.back() == ']' ? Text.substr(1, Text.size() - 2)
                                                                                      : Text;
    return inet_pton(AF_INET, bare.c_str(), bytes) == 1 || inet_pton(AF_INET6, bare.c_str(), bytes) == 1;
}

bool IsHostName(const std::string& Text)
{
    return IsCertifiableName(LowerCase(Text)) || IsAddress(Text);
}

// https://, a host, and nothing a request line could not carry.
bool IsHttpsUrl(const std::string& Text)
{
    const std::string scheme = "https://";
    if (!StartsText(Text, scheme) || Text.size() == scheme.size() || Text[scheme.size()] == '/')
        return false;
    // Read as unsigned, so that a UTF-8 byte from 0x80 up cannot turn negative and count as a
    // control character.
    for (unsigned char c : Text)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

// Both bounds are allowed, and Number is written only on success. The comparison is made in 64
// bits before the cast: 4294967297 is refused as too high, where a narrowed int could have become
// 1.
bool InRange(const std::string& Text, int Low, int High, int& Number)
{
    std::int64_t value;
    if (!ReadDecimal(Text, value) || value < Low || value > High)
        return false;
    Number = static_cast<int>(value);
    return true;
}

// stat follows symbolic links, so a link to a regular file passes; a path that cannot be reached
// is simply not a file.
bool IsFile(const std::string& Path)
{
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& Path)
{
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Each name of a comma-separated list; the first that is not one, or "".
std::string BadName(const std::string& List)
{
    // An empty list returns "" as well, so callers that need at least one name test for that
    // themselves.
    for (const std::string& name : SplitHostList(List))
        if (!IsCertifiableName(name))
            return name;
    return {};
}

void CheckRelay(const TSettingTexts& Values, TProblems& Problems)
{
    std::string host = Value(Values, "smtphost");
    if (!host.empty() && !IsHostName(host))
        Problems["smtphost"] = Say("Not a host name or address", "不是主机名或地址");
    int port;
    // Checked even with no host set: "0" is reported although no relay would be used.
    if (!InRange(Value(Values, "smtpport"), 1, 65535, port))
        Problems["smtpport"] = Say("A port from 1 to 65535", "应为 1 到 65535 的端口号");
    std::string tls = Value(Values, "smtptls");
    // The match is exact. "TLS" is refused here, while TlsMode accepts it from the settings file.
    if (tls != "starttls" && tls != "tls" && tls != "none")
        Problems["smtptls"] = Say("starttls, tls or none", "应为 starttls、tls 或 none");
    std::string caFile = Value(Values, "cafile");
    if (caFile.empty())
        return;
    if (!IsFile(caFile)) {
        Problems["cafile"] = Say("No such file", "没有这个文件");
        return;
    }
    // Building a client context is the test of the file's contents. The result is dropped; only
    // the exception's message is used.
    try {
        NewTlsClientContext(caFile);
    } catch (const ETlsException& E) {
        Problems["cafile"] = Say("Not read: {}", "无法读取：{}", {E.Message});
    }
}

void CheckAddressUpdates(const TSettingTexts& Values, TProblems& Problems)
{
    std::string url = Value(Values, "ddnsurl");
    if (!url.empty() && !IsHttpsUrl(url))
        Problems["ddnsurl"] = Say("Must begin with https:// (the password goes with it)", "必须以 https:// 开头（口令随之发送）");
    std::string hosts = Value(Values, "ddnshost");
    // A bad name is reported with or without a URL, but an empty list is a problem only once a URL
    // is set.
    if (std::string bad = BadName(hosts); !bad.empty())
        Problems["ddnshost"] = Say("Not a host name: {}", "不是域名：{}", {bad});
    else if (!url.empty() && SplitHostList(hosts).empty())
        Problems["ddnshost"] = Say("Name the host the service keeps pointed here", "请填写要指向本机的域名");
    std::string check = Value(Values, "ipcheckurl");
    if (!check.empty() && !IsHttpsUrl(check))
        Problems["ipcheckurl"] = Say("Must begin with https://", "必须以 https:// 开头");
}

void CheckHttps(const TSettingTexts& Values, const std::string& PlainPort, TProblems& Problems)
{
    // The port that the program would open for the typed values.
    TSettings typed;
    typed.Acme = Value(Values, "acme") == "on";
    typed.TlsPort = Value(Values, "tlsport");
    const bool acme = typed.Acme;
    // Must follow both assignments above: an empty port text gives 443 with acme on and 0 with it
    // off.
    const int port = typed.HttpsPort();
    int number;
    // The range test comes first, because HttpsPort turns text that is no number into its default
    // and would hide the mistake. The clash test uses the resulting port, so an empty field with
    // acme on still collides with a plain port of 443.
    if (!typed.TlsPort.empty() && !InRange(typed.TlsPort, 0, 65535, number))
        Problems["tlsport"] = Say("A port from 0 to 65535 (0: no HTTPS)", "应为 0 到 65535 的端口号（0：不开 HTTPS）");
    else if (port != 0 && std::to_string(port) == Trim(PlainPort))
        Problems["tlsport"] = Say("The site's plain port is {}", "网站的普通端口已是 {}", {Trim(PlainPort)});
    else if (port == 0 && acme)
        Problems["tlsport"] = Say("Certificates need an HTTPS port", "自动证书需要 HTTPS 端口");

    std::string cert = Value(Values, "tlscert");
    std::string key = Value(Values, "tlskey");
    if (!cert.empty() || !key.empty()) {
        // Stays true only if both paths name existing files; the continue below skips the line
        // that clears it.
        bool files = true;
        for (auto [name, path] : {std::pair{"tlscert", cert}, std::pair{"tlskey", key}}) {
            if (path.empty())
                Problems[name] = Say("Needed with the other file of the pair", "证书和私钥要成对填写");
            else if (!IsFile(path))
                Problems[name] = Say("No such file", "没有这个文件");
            else
                continue;
            files = false;
        }
        if (files) {
            try {
                // Reached only with two existing files, so a failure here concerns their contents
                // or whether they match.
                TTlsServerContext::Load(cert, key);
            } catch (const ETlsException& E) {
                Problems["tlscert"] = Say("Not a pair: {}", "不能配对：{}", {E.Message});
            }
        }
    }

    // The remaining keys matter only while acme is on, so leftover texts in them cannot block
    // other changes.
    if (!acme)
        return;
    // Unlike the other two URLs, this one may not be empty.
    if (!IsHttpsUrl(Value(Values, "acmeurl")))
        Problems["acmeurl"] = Say("The authority's https:// directory", "应为证书机构的 https:// 目录地址");
    std::string email = Value(Values, "acmeemail");
    if (!email.empty() && (!IsPlainAddress(email) || email.find('@') == std::string::npos))
        Problems["acmeemail"] = Say("Not a mailbox", "不是邮箱地址");
    std::string hosts = Value(Values, "acmehosts");
    if (std::string bad = BadName(hosts); !bad.empty())
        Problems["acmehosts"] = Say("Not a name to certify: {}", "不能申请证书的域名：{}", {bad});
    else if (SplitHostList(hosts).empty() && SplitHostList(Value(Values, "ddnshost")).empty())
        Problems["acmehosts"] = Say("Name the site's host (or set the address updates' one)", "请填写网站的域名（或地址更新的域名）");
}

void CheckConnections(const TSettingTexts& Values, TProblems& Problems)
{
    int seconds;
    // The upper bound is 86400, so 86401 is refused.
    if (!InRange(Value(Values, "timeout"), 0, 24 * 3600, seconds))
        Problems["timeout"] = Say("Seconds, up to a day (0: no limit)", "应为秒数，最多一天（0：不限时）");
}

void CheckAccessLog(const TSettingTexts& Values, TProblems& Problems)
{
    std::string path = Value(Values, "accesslog");
    if (path.empty())
        return;
    // The path is not empty here, so back() and path[0] are valid. For "/var/log/site.log" the
    // folder tested is "/var/log/"; keeping the slash makes "/site.log" test "/" rather than an
    // empty path.
    if (path == "-")
        Problems["accesslog"] = Say("Name the file", "请填写文件名");
    else if (path.back() == '/' || IsFolder(path))
        Problems["accesslog"] = Say("A file, not a folder", "应为文件，不是文件夹");
    else if (path[0] == '/' && !IsFolder(path.substr(0, path.rfind('/') + 1)))
        Problems["accesslog"] = Say("Its folder does not exist", "所在的文件夹不存在");
}

} // namespace

std::map<std::string, std::string> SettingProblems(const TSettingTexts& Values, const std::string& PlainPort)
{
    TProblems problems;
    CheckRelay(Values, problems);
    CheckAddressUpdates(Values, problems);
    CheckHttps(Values, PlainPort, problems);
    CheckConnections(Values, problems);
    CheckAccessLog(Values, problems);
    return problems;
}
