// From the request's path to a file of the site folder: default document,
// decoding, and every way out of the folder answered as not found.
#include "tests/server/HttpServerFixture.h"

#include <sys/stat.h>

using DocumentPath = THttpServerTest;

TEST_F(DocumentPath, PathNamesTheFileItDecodesTo)
{
    // The names hold the very characters a decoder might mistake. A '+' turned into a space, or a
    // lone '%' dropped, would look for a file that does not exist and give a 404.
    Site.Write("www/a b.htm", "space");
    Site.Write("www/a+b.txt", "plus");
    Site.Write("www/aPb", "pair");
    Site.Write("www/end%", "lone");
    Site.Write("www/end%4", "one after");
    Site.Write("www/file.JPG", "jpeg");
    Site.Write("www/readme", "binary");
    Site.Write("www/sub/page.html", "nested");
    // "%4G" finds "aPb" because a 'G' counted as 16 gives 4 * 16 + 16 = 80, the code of 'P'. A '%'
    // with fewer than two characters after it stays as it is. The type follows the extension in
    // either case, and a name without a known one is application/binary.
    const struct {
        const char* Path;
        const char* Type;
        const char* Body;
    } cases[] = {
        {"/", "text/html", "<p>home</p>"},
        {"/sub/", "text/html", "<p>sub</p>"},
        {"/sub/page.html", "text/html", "nested"},
        {"/a%20b.htm", "text/html", "space"},
        {"/a+b.txt", "text/plain", "plus"},
        {"/a%2bb.txt", "text/plain", "plus"},
        {"/a%4Gb", "application/binary", "pair"},
        {"/end%", "application/binary", "lone"},
        {"/end%4", "application/binary", "one after"},
        {"/file.JPG", "image/jpeg", "jpeg"},
        {"/readme", "application/binary", "binary"},
        {"x.txt", "text/plain", "text"}, // joined to the folder with '/'
        {"/sub/%2e/page.html", "text/html", "nested"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        for (const char* method : {"GET", "HEAD"}) {
            // HEAD must announce the length GET would send, so both methods share this head and
            // only GET adds the body.
            std::string head = FileHead("HTTP/1.0", c.Type, std::string(c.Body).size());
            std::string expected = std::string(method) == "GET" ? head + c.Body : head;
            EXPECT_EQ(Exchange(Port, std::string(method) + " " + c.Path + " HTTP/1.0\r\n\r\n"), expected) << method;
        }
    }
}

TEST_F(DocumentPath, WaysOutOfTheFolderAreNotFound)
{
    // Each would name secret.txt beside the folder, or a file inside it by
    // way of a ".." segment; '\' counts as a separator for that test.
    Site.Write("www/..\\secret.txt", "a name with a backslash");
    // The file just written exists, so "/..%5csecret.txt" must be refused for its form and not for
    // want of a file. "/sub/../x.txt" is refused although it would end inside the folder. "/sub"
    // names a folder without its final slash and gets no default document.
    const char* paths[] = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2e/secret.txt",
        "/.%2e/secret.txt",
        "/..%2fsecret.txt",
        "/%2e%2e%2fsecret.txt",
        "/..%5csecret.txt",
        "/sub/../x.txt",
        "/sub/%2e%2e/x.txt",
        "/sub%2f..%2fx.txt",
        "/sub%5c..%5cx.txt",
        "../secret.txt",
        "/..",
        "/../",
        "/sub/..",
        "/x.txt%00",
        "/x.txt%00.html",
        "/%00",
        "/sub",
        "/nope",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        for (const char* method : {"GET", "HEAD"}) {
            // The page shows the path as it was sent, still encoded, so the expected text is built
            // from the raw path.
            EXPECT_EQ(Exchange(Port, std::string(method) + " " + path + " HTTP/1.0\r\n\r\n"),
                      NotFoundAnswer("HTTP/1.0", path))
                << method;
        }
    }
}

// Opening a named pipe for reading waits for a writer: it must be refused,
// not opened, or the one thread waits with it.
TEST_F(DocumentPath, ANamedPipeIsNotFoundAndHoldsNothing)
{
    // Nothing here opens the pipe for writing, so a server that opened it would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((Site.Root() + "/www/pipe").c_str(), 0644), 0);
    for (const char* method : {"GET", "HEAD"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Exchange(Port, std::string(method) + " /pipe HTTP/1.0\r\n\r\n"), NotFoundAnswer("HTTP/1.0", "/pipe"));
    }
}

TEST_F(DocumentPath, NotFoundPageEscapesMarkupInThePath)
{
    // The four characters '<', '>', '"' and '&' become entities, while the apostrophe and bytes
    // above 127 pass unchanged. "%3C" stays encoded, since decoding it for display would bring the
    // markup back.
    const struct {
        const char* Path;
        const char* Shown;
    } cases[] = {
        {"/<script>alert(1)</script>", "/&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"/\"onmouseover=\"x&y", "/&quot;onmouseover=&quot;x&amp;y"},
        {"/%3Cscript%3E", "/%3Cscript%3E"},
        {"/\xb2\xe2'", "/\xb2\xe2'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        std::string answer = Exchange(Port, std::string("GET ") + c.Path + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(answer, NotFoundAnswer("HTTP/1.1", c.Shown));
        THttpAnswer parsed = ParseAnswer(answer);
        // The length must count the escaped body, which is longer than one holding the raw path:
        // each '<' takes four bytes. Index 1 is the line after Content-Type.
        EXPECT_EQ(parsed.HeaderLines.at(1), "Content-Length: " + std::to_string(parsed.Body.size()));
    }
}

TEST_F(DocumentPath, HandlerMayPointTheDocumentAtAnotherFile)
{
    Site.Write("www/other.htm", "other");
    // The flags are left alone, so the server goes on to send a file, now the one named here. Its
    // type comes from the new name: text/html, though the request asked for a .txt.
    Server->OnGetDocument = [](TObject*, TObject* Client, THttpGetFlag&) {
        auto* connection = static_cast<THttpConnection*>(Client);
        connection->Request().Document = connection->DocDir + "/other.htm";
    };
    EXPECT_EQ(Exchange(Port, "GET /x.txt HTTP/1.0\r\n\r\n"), FileHead("HTTP/1.0", "text/html", 5) + "other");
}
