// Folders without their default document, with the listing on: their page
// of entries, and the way there from an address without the final '/'.
#include "tests/server/HttpServerFixture.h"

#include "server/FolderListing.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

void SetTime(const std::string& Path, std::time_t Time)
{
    // Sets both access and modification time. A failed ASSERT leaves only this function, and the
    // caller goes on.
    utimbuf times{Time, Time};
    ASSERT_EQ(::utime(Path.c_str(), &times), 0) << Path;
}

// Builds the head alone: Body gives only its length, counted in bytes, so an accented letter in
// UTF-8 counts as two. The result is thus the whole answer to HEAD, and a GET test appends the
// body itself.
std::string Answer(const std::string& Version, const std::string& Status, const std::string& Lines,
                   const std::string& Type, const std::string& Body)
{
    return Version + " " + Status + "\r\n" + Lines + "Content-Type: " + Type +
           "\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n" + DateNow + "Connection: close\r\n\r\n";
}

std::string Moved(const std::string& Location)
{
    // The address is escaped here for HTML, while the Location line carries it plain:
    // "/list/?x=1&y" has "&amp;" in the body only.
    return "<HTML><HEAD><TITLE>301 Moved Permanently</TITLE></HEAD><BODY><H1>301 Moved Permanently</H1>"
           "The document has moved <A HREF=\"" + HtmlEscape(Location) + "\">here</A>.</BODY></HTML>\r\n";
}

} // namespace

// Serves one folder, www/list, filled with entries that are hard to list: names that need escaping
// in HTML or in a link, an empty file, a dangling link, a pipe, and a file and a folder that
// Unlisted hides. Tests compare whole answers, so an entry added in SetUp also has to be added to
// the expected page.
class FolderListing : public THttpServerTest {
protected:
    void SetUp() override
    {
        // The base class comes first, since the lines below use its Site and Server.
        THttpServerTest::SetUp();
        Site.Write("www/list/b.txt", "bbb");
        Site.Write("www/list/a&<b>\".txt", "", 0);
        Site.Write("www/list/\xc3\xa9t\xc3\xa9.txt", "12345");
        Site.Write("www/list/%41 b:c.html", "x");
        Site.Write("www/list/zz dir/inner.txt", "inner");
        Site.Write("www/list/Aa/hidden.key", "secret");
        Site.Write("www/list/secret.txt", "secret");
        Site.MakeFolder("www/list/empty");
        ASSERT_EQ(::symlink("nowhere", Site.PathOf("www/list/dangling").c_str()), 0);
        ASSERT_EQ(::mkfifo(Site.PathOf("www/list/pipe").c_str(), 0600), 0);
        // Done after the files are written, because creating an entry in a folder renews the
        // folder's own time. 1700000000 is 2023-11-14 22:13:20 UTC, shown in the page to the
        // minute.
        for (const char* folder : {"www/list/zz dir", "www/list/Aa", "www/list/empty"})
            SetTime(Site.PathOf(folder), 1700000000);
        Server->ListFolders = true;
        // The callback gets paths in the file system, not addresses. rfind with position 0 tests
        // for a prefix, so the folder Aa is hidden together with what lies under it.
        Server->Unlisted = [this](const std::string& Path) {
            return Path == Site.PathOf("www/list/secret.txt") || Path.rfind(Site.PathOf("www/list/Aa"), 0) == 0;
        };
    }
};

TEST_F(FolderListing, AFolderWithoutItsDefaultDocumentListsWhatCanBeReached)
{
    // Folders come before files, and the files here stand in byte order: '%', 'a', 'b', then the
    // UTF-8 name. The name "%41 b:c.html" must be linked as "%2541...", or the server would decode
    // it to "A b:c.html". The hidden entries, the dangling link and the pipe have no row.
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Index of /list/</title></head>\n"
        "<body><h1>Index of /list/</h1>\n<table>\n<tr><th>Name</th><th>Size</th><th>Modified (UTC)</th></tr>\n"
        "<tr><td><a href=\"../\">../</a></td><td></td><td></td></tr>\n"
        "<tr><td><a href=\"empty/\">empty/</a></td><td>-</td><td>2023-11-14 22:13</td></tr>\n"
        "<tr><td><a href=\"zz%20dir/\">zz dir/</a></td><td>-</td><td>2023-11-14 22:13</td></tr>\n"
        "<tr><td><a href=\"%2541%20b%3Ac.html\">%41 b:c.html</a></td><td>1</td><td>2002-03-05 14:07</td></tr>\n"
        "<tr><td><a href=\"a%26%3Cb%3E%22.txt\">a&amp;&lt;b&gt;&quot;.txt</a></td><td>0</td>"
        "<td>1970-01-01 00:00</td></tr>\n"
        "<tr><td><a href=\"b.txt\">b.txt</a></td><td>3</td><td>2002-03-05 14:07</td></tr>\n"
        "<tr><td><a href=\"%C3%A9t%C3%A9.txt\">\xc3\xa9t\xc3\xa9.txt</a></td><td>5</td><td>2002-03-05 14:07</td></tr>\n"
        "</table>\n</body></html>\n";
    const std::string head = Answer("HTTP/1.1", "200 OK", "", "text/html; charset=utf-8", page);
    EXPECT_EQ(Exchange(Port, "GET /list/ HTTP/1.1\r\nHost: x\r\n\r\n"), head + page);
    EXPECT_EQ(Exchange(Port, "HEAD /list/ HTTP/1.1\r\nHost: x\r\n\r\n"), head);
    // A link of the page above, as a browser sends it back.
    EXPECT_NE(Exchange(Port, "GET /list/zz%20dir/ HTTP/1.0\r\n\r\n").find("<a href=\"inner.txt\">inner.txt</a>"),
              std::string::npos);
    // A default document is served as ever; without it the site's top is listed, with no way up.
    EXPECT_EQ(Exchange(Port, "GET / HTTP/1.0\r\n\r\n"), FileHead("HTTP/1.0", "text/html", 11) + "<p>home</p>");
    // This removes the default document for the rest of the test, so the check that it is served
    // has to come before.
    ASSERT_EQ(::unlink(Site.PathOf("www/index.html").c_str()), 0);
    const std::string top = Exchange(Port, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(top.find("<h1>Index of /</h1>"), std::string::npos) << top;
    EXPECT_NE(top.find("<a href=\"list/\">list/</a>"), std::string::npos) << top;
    EXPECT_EQ(top.find("../"), std::string::npos) << top;
}

TEST_F(FolderListing, FoldersUnlistedOrOutsideTheSiteAreNotFound)
{
    // Files are the application's to refuse, as it does without the listing.
    for (const char* path : {"/list/Aa/", "/list/Aa", "/list/dangling/", "/list/dangling",
                             "/list/../list/", "/list/%2e%2e/list/", "/list/%00/"}) {
        SCOPED_TRACE(path);
        // The first 22 characters are exactly the status line. A hidden folder asked for without
        // its slash must get 404 too, since a 301 would tell that it exists.
        EXPECT_EQ(Exchange(Port, std::string("GET ") + path + " HTTP/1.0\r\n\r\n").substr(0, 22),
                  "HTTP/1.0 404 Not Found");
    }
}

TEST_F(FolderListing, AFolderNamedWithoutItsSlashIsMovedThere)
{
    Site.MakeFolder("www/a b");
    Site.MakeFolder("www/\\x");
    // A query stays behind the added slash, and an address without a leading slash gains one. The
    // C++ literal "/\\x" is a slash, one backslash and x, and the backslash leaves as %5C.
    const struct {
        const char* Request;
        const char* Location;
    } cases[] = {
        {"/sub", "/sub/"}, // its default document is there
        {"/list?x=1&y", "/list/?x=1&y"},
        {"/a%20b", "/a%20b/"},
        {"list", "/list/"},
        {"//list", "/%2Flist/"}, // not the host "list"
        {"/\\x", "/%5Cx/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Request);
        const std::string body = Moved(c.Location);
        const std::string head = Answer("HTTP/1.0", "301 Moved Permanently",
                                        std::string("Location: ") + c.Location + "\r\n", "text/html", body);
        EXPECT_EQ(Exchange(Port, std::string("GET ") + c.Request + " HTTP/1.0\r\n\r\n"), head + body);
        EXPECT_EQ(Exchange(Port, std::string("HEAD ") + c.Request + " HTTP/1.0\r\n\r\n"), head);
    }
}

TEST_F(FolderListing, WithTheListingOffFoldersAreNotFoundAsBefore)
{
    // SetUp has turned the listing on, and the running server takes the change for its next
    // request. "/sub" shows that the move to the slash goes off as well, although that folder has
    // a default document.
    Server->ListFolders = false;
    for (const char* path : {"/list/", "/list", "/sub"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Exchange(Port, std::string("GET ") + path + " HTTP/1.0\r\n\r\n"), NotFoundAnswer("HTTP/1.0", path));
    }
}

TEST(FolderLocation, BytesThatCouldLeaveTheLineOrTheSiteAreEscaped)
{
    // A bare CR LF would end the Location line and start a header of the sender's choosing. The
    // query is escaped for such bytes too, but keeps its '='.
    EXPECT_EQ(FolderLocation("/a\r\nSet-Cookie:x", ""), "/a%0D%0ASet-Cookie:x/");
    EXPECT_EQ(FolderLocation("/\xff\x7f\t", "q=\r"), "/%FF%7F%09/?q=%0D");
    EXPECT_EQ(FolderLocation("/\\\\evil", ""), "/%5C%5Cevil/");
    // PercentEncode is for a single name: it escapes '/' as well, where FolderLocation keeps the
    // leading one.
    EXPECT_EQ(PercentEncode("a-._~Z9 /?#%\xe4"), "a-._~Z9%20%2F%3F%23%25%E4");
}
