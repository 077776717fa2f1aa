// The system's table of media types as the server reads it.
#include "server/MediaTypes.h"
#include "tests/support/HttpTestSite.h"

#include <gtest/gtest.h>

// "ogg" stands on two lines and keeps the type of the first, while "ogv" on the second line still
// counts. Extensions are stored in lower case, a comment may follow them, and a type without a
// slash is skipped, so "csv" comes from the later line.
TEST(MediaTypes, EachExtensionTakesTheTypeOfItsFirstLine)
{
    THttpTestSite site;
    site.Write("mime.types", "# type\textensions\n"
                             "\n"
                             "audio/ogg\t\t\toga ogg OPUS\n"
                             "video/ogg\togv ogg\n"
                             "text/markdown md markdown # a note\n"
                             "application/x-none\n"
                             "notatype csv\n"
                             "   text/csv   csv\r\n");
    const auto types = ReadMediaTypes(site.PathOf("mime.types"));
    EXPECT_EQ(types, (std::unordered_map<std::string, std::string>{
                         {"oga", "audio/ogg"},
                         {"ogg", "audio/ogg"},
                         {"opus", "audio/ogg"},
                         {"ogv", "video/ogg"},
                         {"md", "text/markdown"},
                         {"markdown", "text/markdown"},
                         {"csv", "text/csv"},
                     }));
    // A file that is not there gives an empty table and no exception.
    EXPECT_TRUE(ReadMediaTypes(site.PathOf("none")).empty());
}
