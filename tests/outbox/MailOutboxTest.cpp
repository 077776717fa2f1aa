// The outbox on disk and the retry schedule.
#include "outbox/MailOutbox.h"
#include "outbox/MailQueue.h"
#include "platform/sys/Paths.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Name is left unset, since the outbox gives it when the copy is added. Strings holding a NUL are
// built with an explicit length, because a bare literal would end at the NUL.
TOutboxCopy SampleCopy()
{
    TOutboxCopy copy;
    copy.Submission = "20261224101500";
    copy.VisitorEmail = "a@b.test";
    // Every byte a visitor can send survives: NUL, bare CR and LF, 8-bit.
    copy.Company = std::string("A\0B\r\xb9\xab", 6);
    copy.Body = {"line one", "", std::string("x\ny\0z", 5), "\xff"};
    copy.Created = 1766570100;
    copy.Attempts = 3;
    copy.NextAttempt = 1766571000;
    copy.LastReply = "451 4.7.1 greylisted";
    copy.MessageId = "<1766570100.0123456789abcdef01234567@b.test>";
    return copy;
}

} // namespace

TEST(MailOutbox, CopiesSurviveTheRoundTripOnDiskOwnerOnlyAndDamagedEntriesGoToFailed)
{
    TScratchHome home;
    std::string folder = StateDirectory() + "/outbox";
    EXPECT_EQ(FileMode(StateDirectory()), 0700u);
    TMailOutbox outbox(folder);
    TOutboxCopy first = SampleCopy();
    TOutboxCopy second = SampleCopy();
    // The second copy is one second younger but is added first, so the order Pending returns must
    // come from Created, not from the order of adding.
    second.Created += 1;
    outbox.Add(second);
    outbox.Add(first);
    // Both copies have the same Submission, so the outbox has to tell their names apart by itself
    // or one file would replace the other.
    EXPECT_NE(first.Name, second.Name);
    EXPECT_EQ(FileMode(folder), 0700u);
    EXPECT_EQ(FileMode(folder + "/" + first.Name), 0600u);
    // A temporary file of an interrupted write is no copy and stays; damaged
    // copies, cut inside a field or at a field's end, go to failed/.
    std::string whole = TMailOutbox::Serialize(first);
    WriteFileBytes(folder + "/" + first.Name + ".Ab12Cd", "lantana-mail-copy 2\n");
    WriteFileBytes(folder + "/cut.mail", whole.substr(0, 60));
    // Cut just before the first body line, every field left is whole, so the damage shows only by
    // what is missing.
    WriteFileBytes(folder + "/boundary.mail", whole.substr(0, whole.find("Body-Line")));
    WriteFileBytes(folder + "/other.mail", "not a copy");

    std::vector<TOutboxReject> rejected;
    std::vector<TOutboxCopy> pending = outbox.Pending(rejected);
    // The three are cut.mail, boundary.mail and other.mail; the temporary file is not reported.
    ASSERT_EQ(rejected.size(), 3u);
    for (const TOutboxReject& entry : rejected) {
        EXPECT_EQ(entry.Reason, "cut short or not a mail copy") << entry.Name;
        EXPECT_TRUE(std::filesystem::exists(outbox.FailedFolder() + "/" + entry.Name)) << entry.Name;
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + first.Name + ".Ab12Cd"));
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].Name, first.Name); // oldest first
    EXPECT_EQ(pending[0].Company, first.Company);
    EXPECT_EQ(pending[0].Body, first.Body);
    EXPECT_EQ(pending[0].Created, first.Created);
    EXPECT_EQ(pending[0].Attempts, 3);
    EXPECT_EQ(pending[0].NextAttempt, first.NextAttempt);
    EXPECT_EQ(pending[0].LastReply, first.LastReply);
    EXPECT_EQ(pending[0].MessageId, first.MessageId);

    // The reply is changed in memory only. MoveToFailed has to write it out with the copy, which
    // is checked by parsing the file in the failed folder.
    first.LastReply = "550 5.1.1 no such user";
    ASSERT_TRUE(outbox.MoveToFailed(first));
    outbox.Remove(second);
    // Emptied so that the rejects of the first call cannot be taken for those of the second.
    rejected.clear();
    pending = outbox.Pending(rejected);
    EXPECT_TRUE(pending.empty());
    // Files already moved to the failed folder must not be picked up and rejected again.
    EXPECT_TRUE(rejected.empty());
    TOutboxCopy failed;
    ASSERT_TRUE(TMailOutbox::Parse(ReadFileBytes(outbox.FailedFolder() + "/" + first.Name), failed));
    EXPECT_EQ(failed.LastReply, "550 5.1.1 no such user");
    EXPECT_EQ(FileMode(outbox.FailedFolder()), 0700u);
    EXPECT_EQ(FileMode(outbox.FailedFolder() + "/" + first.Name), 0600u);
}

TEST(MailOutbox, AnUnwritableOutboxIsReported)
{
    TScratchHome home;
    std::string folder = home.Root + "/outbox";
    // A plain file in the folder's place makes creating it fail even for root, whom permission
    // bits would not stop.
    WriteFileBytes(folder, "a file where the folder should be");
    TMailOutbox outbox(folder);
    TOutboxCopy copy = SampleCopy();
    // The constructor stands outside the check, so the error has to come from Add, where the
    // caller still holds the copy.
    EXPECT_THROW(outbox.Add(copy), EOutboxError);
}

TEST(MailQueue, RetriesWaitOneFiveFifteenThirtySixtyMinutesThenHourlyUnlessTheTestSaysOtherwise)
{
    TScratchHome home;
    // The variable is cleared first, so a value set in the environment cannot change the schedule
    // under test.
    home.Keep("LANTANA_RETRY_SECONDS", std::nullopt);
    std::vector<std::string> shown;
    // Going on to 7 passes the fifth step and shows that the hour repeats.
    for (int attempts = 1; attempts <= 7; ++attempts)
        shown.push_back(TMailQueue::DelayText(TMailQueue::RetryDelay(attempts)));
    EXPECT_EQ(shown, (std::vector<std::string>{"1 min", "5 min", "15 min", "30 min", "60 min", "60 min", "60 min"}));
    home.Keep("LANTANA_RETRY_SECONDS", "2");
    // A number in the variable replaces the whole schedule, so the first and the ninth attempt
    // wait alike.
    EXPECT_EQ(TMailQueue::RetryDelay(1), 2);
    EXPECT_EQ(TMailQueue::RetryDelay(9), 2);
    EXPECT_EQ(TMailQueue::DelayText(2), "2 s");
    home.Keep("LANTANA_RETRY_SECONDS", "soon");
    // Text that is not a number is ignored: attempt 2 gets its usual 5 minutes, 300 seconds.
    EXPECT_EQ(TMailQueue::RetryDelay(2), 300);
}
