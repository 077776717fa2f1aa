#include "app/SiteAddresses.h"

std::vector<std::string> SiteUrls(const std::string& Scheme, const std::string& Port,
                                  const std::vector<TLocalAddress>& Addresses, bool WithIPv6)
{
    bool ownPort = (Scheme == "http" && Port == "80") || (Scheme == "https" && Port == "443");
    // Port 8080 gives ":8080/" and http on 80 gives "/", but https on 80 keeps ":80/".
    std::string suffix = (ownPort ? "" : ":" + Port) + "/";
    std::vector<std::string> urls{Scheme + "://127.0.0.1" + suffix};
    for (const TLocalAddress& address : Addresses) {
        if (!address.IPv6)
            urls.push_back(Scheme + "://" + address.Text + suffix);
        else if (WithIPv6)
            urls.push_back(Scheme + "://[" + address.Text + "]" + suffix);
    }
    return urls;
}

std::string FirstReachableUrl(const std::vector<std::string>& Urls)
{
    for (const std::string& url : Urls)
        if (url.find("://127.0.0.1") == std::string::npos)
            return url;
    return {};
}
