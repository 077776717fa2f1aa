// Where a submission is stored, and what the visitor is told when it cannot be.
#include "tests/feedback/FormSubmissionFixture.h"
#include "platform/sys/Paths.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

std::string StampOf(std::time_t SecondsAfterClock0)
{
    return "20020305-1407" + std::to_string(9 + SecondsAfterClock0) + "-";
}

// True when this process was given a mount namespace of its own (as ctest
// starts it), so that a mount made here cannot reach the machine.
bool InPrivateMountNamespace()
{
    auto namespaceOf = [](const std::string& Process) {
        char link[64] = {};
        ssize_t n = ::readlink(("/proc/" + Process + "/ns/mnt").c_str(), link, sizeof link - 1);
        return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
    };
    std::string own = namespaceOf("self"), parent = namespaceOf(std::to_string(::getppid()));
    return !own.empty() && !parent.empty() && own != parent;
}

} // namespace

TEST_F(TFormSubmissionTest, SubmissionsOfOneSecondShareOneFileInArrivalOrder)
{
    // A starts first but completes last: the record is written when the body is whole.
    THttpTestClient first(Port), second(Port);
    first.Send(PostHead(FormPath, 11) + "name=");
    ASSERT_TRUE(PumpClients({&first}, [this] { return LogHas("1: POST /cgi-bin/cgifrm.exe"); }));
    PumpClients({&first}, [] { return false; }, 200);
    second.Send(Post("name=second"));
    ASSERT_TRUE(second.WaitClosed());
    first.Send("first1");
    ASSERT_TRUE(first.WaitClosed());
    EXPECT_EQ(first.Received(), ConfirmationOf("HTTP/1.0"));
    EXPECT_EQ(second.Received(), ConfirmationOf("HTTP/1.0"));

    Clock = Clock0 + 1;
    EXPECT_EQ(Exchange(Port, Post("name=third")), ConfirmationOf("HTTP/1.0"));

    std::vector<std::string> names = {FileOfClock0, "20020305140710.txt"};
    EXPECT_EQ(RecordFileNames(), names);
    EXPECT_EQ(RecordFile(FileOfClock0),
              RecordOf(StampOfClock0, {"", "", "", "", "", "second", "", "", "", ""}) +
                  RecordOf(StampOfClock0, {"", "", "", "", "", "first1", "", "", "", ""}));
    EXPECT_EQ(RecordFile("20020305140710.txt"), RecordOf(StampOf(1), {"", "", "", "", "", "third", "", "", "", ""}));
}

TEST_F(TFormSubmissionTest, RecordFileIsReadableByTheOwnerOnly)
{
    mode_t saved = ::umask(0);
    std::string answer = Exchange(Port, Post("email=li%40example.com"));
    ::umask(saved);
    EXPECT_EQ(answer, ConfirmationOf("HTTP/1.0"));
    struct stat info {};
    ASSERT_EQ(::stat((ProgramFolder() + FileOfClock0).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(TFormSubmissionTest, RecordThatCannotBeStoredIsRefusedAndLogged)
{
    struct TStorageCase {
        const char* What;
        std::function<void()> Prepare;
    };
    const std::vector<TStorageCase> cases = {
        {"program folder missing", [this] { Form->ProgramFolder = Scratch.PathOf("gone") + "/"; }},
        {"a folder where the dated file should be",
         [this] {
             Form->ProgramFolder = ProgramFolder();
             Scratch.MakeFolder(std::string("program/") + FileOfClock0);
         }},
    };
    for (const TStorageCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Prepare();
        THttpTestClient client(Port);
        client.Send(Post("name=Li+Lei&email=li%40example.com"));
        ASSERT_TRUE(client.WaitClosed());
        EXPECT_EQ(client.Received(), StatusPageOf("HTTP/1.0", "503 Service Unavailable")) << "no confirmation";
        EXPECT_EQ(Log().back().rfind("Submission not stored: Cannot open file \"", 0), 0u) << Log().back();
    }
    EXPECT_FALSE(std::filesystem::exists(Scratch.PathOf("gone")));
    EXPECT_TRUE(std::filesystem::is_empty(ProgramFolder() + FileOfClock0));
    EXPECT_EQ(DataLines().size(), cases.size());
}

// A disk that fills up mid-record: the visitor is not told that it was stored,
// and the file keeps what it had.
TEST_F(TFormSubmissionTest, RecordCutShortByAFullDiskIsNotKept)
{
    if (!InPrivateMountNamespace())
        GTEST_SKIP() << "needs a mount namespace of its own (run through ctest)";
    const std::string disk = Scratch.PathOf("disk");
    Scratch.MakeFolder("disk");
    ASSERT_EQ(::mount("lantana-test", disk.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0) << std::strerror(errno);
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } unmount{disk};
    Form->ProgramFolder = disk + "/";
    Form->Edit1->SetText("127.0.0.1");
    Form->Edit2->SetText("owner@lantana-owner.test");
    const std::string outbox = StateDirectory() + "/outbox";
    auto copies = [&] {
        std::size_t count = 0;
        if (std::filesystem::is_directory(outbox))
            for (const auto& entry : std::filesystem::directory_iterator(outbox))
                count += entry.path().extension() == ".mail";
        return count;
    };

    EXPECT_EQ(Exchange(Port, Post("name=kept")), ConfirmationOf("HTTP/1.0"));
    EXPECT_EQ(copies(), 1u);
    const std::string kept = RecordOf(StampOfClock0, {"", "", "", "", "", "kept", "", "", "", ""});
    {
        int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(filler, 0);
        std::string block(4096, 'f');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        ::close(filler);
    }

    // The same second's file has room for a few bytes more, not for this record.
    std::string answer = Exchange(Port, Post("order=" + std::string(10000, 'x')));
    EXPECT_EQ(answer, StatusPageOf("HTTP/1.0", "503 Service Unavailable"));
    EXPECT_TRUE(LogHas("Submission not stored: Cannot write file \"" + disk + "/" + FileOfClock0 + "\". No space left on device"));
    EXPECT_EQ(ReadWholeFile(disk + "/" + FileOfClock0), kept);

    Clock = Clock0 + 1;
    EXPECT_EQ(Exchange(Port, Post("order=" + std::string(10000, 'y'))), StatusPageOf("HTTP/1.0", "503 Service Unavailable"));
    EXPECT_FALSE(std::filesystem::exists(disk + "/20020305140710.txt")) << "a new file that could not be written";
    EXPECT_EQ(copies(), 1u) << "no copy of an order not stored";
}
