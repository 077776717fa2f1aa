#include "server/GzipBeside.h"

#include "platform/loop/HandleWatch.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace {

// As few names as the shared openings of a pass.
constexpr std::size_t MaxLookUpsPerPass = 16;

struct TLookUp {
    std::string Name;
    bool Found = false;
    std::int64_t ModifiedTimeNs = 0;
};

std::vector<TLookUp>& LookedUpThisPass()
{
    static auto* lookUps = new std::vector<TLookUp>; // lives as long as the thread's loop
    return *lookUps;
}

void ForgetLookedUpThisPass()
{
    LookedUpThisPass().clear();
}

TLookUp LookUp(const std::string& Name)
{
    struct stat info {};
    if (::stat(Name.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {Name};
    return {Name, true, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Most files have none: a look-up tells it without the cost of a failed
// opening, and a burst of requests for a page looks once.
TLookUp SharedLookUp(const std::string& Name)
{
    if (!THandleWatch::InPass())
        return LookUp(Name);
    std::vector<TLookUp>& lookUps = LookedUpThisPass();
    for (const TLookUp& lookUp : lookUps) {
        if (lookUp.Name == Name)
            return lookUp;
    }
    TLookUp lookUp = LookUp(Name);
    if (lookUps.size() < MaxLookUpsPerPass) {
        THandleWatch::AtEndOfEachPass(ForgetLookedUpThisPass);
        lookUps.push_back(lookUp);
    }
    return lookUp;
}

} // namespace

std::unique_ptr<TFileStream> NewerGzipBeside(const std::string& FileName, std::int64_t FileModifiedTimeNs)
{
    const TLookUp lookUp = SharedLookUp(FileName + ".gz");
    if (!lookUp.Found || lookUp.ModifiedTimeNs <= FileModifiedTimeNs)
        return nullptr;
    std::unique_ptr<TFileStream> beside;
    try {
        beside = std::make_unique<TFileStream>(lookUp.Name);
    } catch (const EFOpenError&) {
        return nullptr;
    }
    // Replaced since the look-up: the opening's own time counts.
    return beside->ModifiedTimeNs() > FileModifiedTimeNs ? std::move(beside) : nullptr;
}
