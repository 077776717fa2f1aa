#include "app/TimePage.h"
#include "app/AppBaseForm.h"
#include "server/HttpText.h"

#include <memory>

std::string LocalDateTimeText(std::time_t Time)
{
    std::tm local {};
    localtime_r(&Time, &local);
    char text[128];
    // At 00:00:00 the date stands alone; at 00:00:01 the time is there too.
    const char* format = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0 ? "%x" : "%x %X";
    std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

std::string BuildTimePage(const std::string& Version, const std::string& DateTimeText)
{
    std::string body = "<HTML><HEAD><TITLE>Quillon</TITLE></HEAD>\r\n<BODY><H2>Time at server side:</H2>\r\n<P>" +
                       DateTimeText + "</P>" + "\r\n" + "</BODY>" + "</HTML>" + "\r\n";
    return Version + " 200 OK" + "\r\n" + "Content-Type: text/html" + "\r\n" + "Content-Length: " +
           std::to_string(body.size()) + "\r\n" + DateLine() + "Connection: close\r\n" + "\r\n" + body;
}

void TAppBaseForm::SendTimePage(TObject*, THttpConnection* Client, THttpGetFlag& Flags)
{
    Flags = gfHandled;
    Client->Request().DocStream =
        std::make_unique<TMemoryStream>(BuildTimePage(Client->Request().Version, LocalDateTimeText(Now())));
    Client->SendDocStream();
}
