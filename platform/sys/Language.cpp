/*
 * Chooses between two given texts by one process-wide flag and fills in their placeholders.
 */
#include "platform/sys/Language.h"

namespace {

bool Chinese = false;

} // namespace

void SetChineseTexts(bool AChinese)
{
    Chinese = AChinese;
}

bool ChineseTexts()
{
    return Chinese;
}

std::string Say(const char* English, const char* ChineseText, std::initializer_list<std::string> Arguments)
{
    std::string pattern = Chinese ? ChineseText : English;
    std::string text;
    const std::string* next = Arguments.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Once the arguments run out, "{}" stays as it is: "{} of {}" with only "3" gives "3 of
        // {}".
        if (pattern.compare(i, 2, "{}") == 0 && next != Arguments.end()) {
            text += *next++;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}
