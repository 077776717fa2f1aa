// The acknowledged address and a standing refusal, kept across runs: one
// "key=value" line each.
#include "tracking/NicUpdate.h"

#include "platform/sys/FileReplace.h"

#include <cstdlib>

namespace {

// The first line starting with the key and "=" counts, so "refused" does not pick up the
// "refusedfor" line. A value may hold "=" but ends at the line break. A missing key and an empty
// value look the same.
std::string ValueOf(const std::string& Content, const std::string& Key)
{
    std::string prefix = Key + "=";
    std::size_t start = 0;
    while (start < Content.size()) {
        std::size_t end = Content.find('\n', start);
        if (end == std::string::npos)
            end = Content.size();
        if (Content.compare(start, prefix.size(), prefix) == 0)
            return Content.substr(start + prefix.size(), end - start - prefix.size());
        start = end + 1;
    }
    return {};
}

} // namespace

bool ReadNicState(const std::string& Path, TNicState& State)
{
    State = {};
    std::string content;
    if (!ReadFileContent(Path, content, false))
        return false;
    State.Url = ValueOf(content, "url");
    State.Hosts = ValueOf(content, "hosts");
    State.Address = ValueOf(content, "address");
    // Text that is no number becomes 0, which makes the acknowledgment look very old.
    State.AcknowledgedAt = static_cast<std::time_t>(std::strtoll(ValueOf(content, "acknowledged").c_str(), nullptr, 10));
    State.RefusedCode = ValueOf(content, "refused");
    State.RefusedFor = ValueOf(content, "refusedfor");
    return true;
}

bool WriteNicState(const std::string& Path, const TNicState& State)
{
    std::string content = "url=" + State.Url + "\nhosts=" + State.Hosts + "\naddress=" + State.Address +
                          "\nacknowledged=" + std::to_string(static_cast<long long>(State.AcknowledgedAt)) +
                          "\nrefused=" + State.RefusedCode + "\nrefusedfor=" + State.RefusedFor + "\n";
    return ReplaceFileContent(Path, content, 0600);
}

bool NicUpdateDue(const TNicState& State, const std::string& Url, const std::string& Hosts,
                  const std::string& Address, std::time_t Now)
{
    // An empty stored address means nothing is known to be acknowledged; RetryLater empties it
    // after a failure to force the next update.
    if (State.Address.empty() || State.Address != Address || State.Url != Url || State.Hosts != Hosts)
        return true;
    // A clock set back is no reason to wait longer than the refresh.
    std::time_t age = Now - State.AcknowledgedAt;
    // The refresh is 2160000 seconds: at an age of 2159999 the update still waits, at 2160000 it
    // is due.
    return age >= TNicUpdate::RefreshSeconds || age < 0;
}
