// Visitors' records lie in the program's folder, which is also the default
// site: they are never served from there.
#include "tests/feedback/FormSubmissionFixture.h"

TEST_F(TFormSubmissionTest, RecordFilesOfTheProgramFolderAreNotServed)
{
    Form->ProgramFolder = SiteFolder();
    ASSERT_EQ(Exchange(Port, Post("name=Li+Lei&phone=010-1234")), ConfirmationOf("HTTP/1.0"));
    ASSERT_TRUE(std::filesystem::exists(SiteFolder() + FileOfClock0));
    Scratch.Write("site/index.html", "<p>home</p>");
    Scratch.Write("site/sub/20020305140709.txt", "not a record");
    Scratch.Write("site/2002030514070.txt", "thirteen digits");
    std::filesystem::create_directory_symlink(Scratch.PathOf("site"), Scratch.PathOf("site/again"));

    struct TGetCase {
        std::string Method, Path;
        bool Served;
    };
    const std::vector<TGetCase> cases = {
        {"GET", "/20020305140709.txt", false},
        {"HEAD", "/20020305140709.txt", false},
        {"GET", "/./20020305140709.txt", false},
        {"GET", "//20020305140709.txt", false},
        {"GET", "/%32%30020305140709.txt", false},
        {"GET", "/again/20020305140709.txt", false},
        {"GET", "/index.html", true},
        {"GET", "/sub/20020305140709.txt", true},
        {"GET", "/2002030514070.txt", true},
    };
    for (const TGetCase& c : cases) {
        SCOPED_TRACE(c.Method + " " + c.Path);
        std::string answer = Exchange(Port, c.Method + " " + c.Path + " HTTP/1.0\r\n\r\n");
        if (c.Served) {
            EXPECT_EQ(ParseAnswer(answer).StatusLine, "HTTP/1.0 200 OK");
        } else {
            EXPECT_EQ(answer, NotFoundOf("HTTP/1.0", c.Path));
            EXPECT_EQ(answer.find("Li Lei"), std::string::npos);
        }
    }
}
