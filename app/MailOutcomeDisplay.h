#pragma once
// The last mail copy's outcome as the window shows it: in words on the mail
// status line and on the relay's page, at a glance as the colour of the mail
// group's button (green sent, olive tried again later, red failed or held),
// with the queue's line as its tip. The kind decides, never the words.

#include "outbox/MailReport.h"

#include <ctime>
#include <optional>
#include <string>

class TLabel;
class TSpeedButton;

class TMailOutcomeDisplay {
public:
    TMailOutcomeDisplay(TSpeedButton* Button, TLabel* PageLabel);

    void Show(const TMailReport& Report, std::time_t At);
    // The mail status line; OwnerMailbox tells why no copy was sent yet.
    std::string StatusText(const std::string& OwnerMailbox) const;

private:
    TSpeedButton* FButton;
    TLabel* FPageLabel;
    std::optional<TMailReport> FLast;
    std::time_t FLastAt = 0;
};
