#pragma once
// What the mail queue tells of a copy: its line for the log and the kind of
// its outcome, so that the window shows the kind without reading the words.

#include <string>

// Deferred: not sent now, tried again later. Held: refused for the relay's
// account or settings, which only the owner can mend.
enum class TMailOutcomeKind { Sent, Deferred, Failed, Held };

struct TMailReport {
    TMailOutcomeKind Kind;
    std::string Subject; // "Mail copy of <label>", "Outbox entry <name> moved to failed/"
    std::string Outcome; // the words after the subject
    std::string Reply;   // the server's reply or what went wrong, if any

    // "<Subject>: <Outcome>", as the log has it.
    std::string Line() const;
};

// The reports of the copy named Label.
TMailReport CopySent(const std::string& Label);
TMailReport CopyWillRetry(const std::string& Label, const std::string& Delay, const std::string& Reply);
TMailReport CopyWaitsForNetwork(const std::string& Label);
TMailReport CopyLeftForNextStart(const std::string& Label);
TMailReport CopyHeld(const std::string& Label, const std::string& Reply);
TMailReport CopyFailed(const std::string& Label, const std::string& Reply);
// Deferred still when its 48 hours were over.
TMailReport CopyGivenUp(const std::string& Label, const std::string& Reply);

// An entry of the outbox that is no copy.
TMailReport EntryRejected(const std::string& Name, const std::string& Reason);
