#pragma once
// The mail outbox: every mail copy is kept on disk, whole, from before its
// first attempt until a server has taken it (or it has failed for good), so
// that neither a failed attempt nor a crash loses one. One file per copy in
// the outbox folder (0700, files 0600, each write durable); copies that
// failed for good go to its folder "failed" with their last reply. A file
// ends with an end mark, so that a copy cut short is told from a whole one.

#include "platform/loop/Exception.h"

#include <ctime>
#include <string>
#include <vector>

LANTANA_EXCEPTION(EOutboxError, Exception);

// An entry of the outbox that is no copy it can send, and why.
struct TOutboxReject {
    std::string Name;
    std::string Reason;
};

struct TOutboxCopy {
    std::string Name;         // file name in the outbox, given by Add
    std::string Submission;   // the submission's time stamp, as its record file is named
    std::string VisitorEmail; // as the form gave it, line breaks removed
    std::string Company;      // as the form gave it, line breaks removed
    std::string MessageId;    // "<...>", made when the copy enters the outbox
    std::vector<std::string> Body;
    std::time_t Created = 0;
    int Attempts = 0;
    std::time_t NextAttempt = 0;
    std::string LastReply;

    // How the log names the copy: the stamp, and for the second and later
    // copies of one second their number ("20270101120000-2").
    std::string Label() const;
};

class TMailOutbox {
public:
    explicit TMailOutbox(std::string Folder);

    const std::string& Folder() const { return FFolder; }
    std::string FailedFolder() const { return FFolder + "/failed"; }

    // Writes a new copy and gives it its Name, the submission's stamp and
    // the copy's number among those of that second. Throws EOutboxError
    // when the copy could not be written whole.
    void Add(TOutboxCopy& Copy);
    // Writes the copy's attempt state over its file; false when that failed
    // (the file keeps its previous state).
    bool Update(const TOutboxCopy& Copy);
    // The server has the copy: its file goes.
    void Remove(const TOutboxCopy& Copy);
    // Writes the copy into the failed folder and removes it from the outbox.
    bool MoveToFailed(const TOutboxCopy& Copy);
    // Every copy waiting in the outbox, oldest first. An entry that is not
    // a regular file, is larger than any copy can be, or cannot be read as
    // a whole copy goes to the failed folder and is named in Rejected.
    std::vector<TOutboxCopy> Pending(std::vector<TOutboxReject>& Rejected) const;

    // The largest file a copy of the largest form post makes, with room.
    static constexpr std::size_t MaxCopyFileSize = 32 * 1024 * 1024;

    // The text of a copy's file, and back.
    static std::string Serialize(const TOutboxCopy& Copy);
    static bool Parse(const std::string& Text, TOutboxCopy& Copy);

private:
    bool WriteDurably(const std::string& Folder, const std::string& Name, const std::string& Content) const;
    // Empty when the entry's content is read whole, else why not.
    std::string ReadEntry(const std::string& Name, std::string& Content) const;
    void Reject(const std::string& Name) const;

    std::string FFolder;
    // Copies of one second are numbered from 1 on.
    std::string FLastSubmission;
    unsigned FLastNumber = 0;
};
