/*
 * Copies and adds form items, each held in its own allocation.
 */
#include "tracking/WebPost.h"

TWebPostItems& TWebPostItems::operator=(const TWebPostItems& Source)
{
    if (&Source == this)
        return *this;
    // Built aside, so a failed allocation leaves the current items untouched.
    std::vector<std::unique_ptr<TWebPostItem>> copies;
    for (const auto& item : Source.FItems)
        copies.push_back(std::make_unique<TWebPostItem>(*item));
    FItems = std::move(copies);
    return *this;
}

// The collection keeps ownership; the pointer survives further additions but not Clear or
// assignment.
TWebPostItem* TWebPostItems::Add()
{
    FItems.push_back(std::make_unique<TWebPostItem>());
    return FItems.back().get();
}
