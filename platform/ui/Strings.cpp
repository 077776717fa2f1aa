#include "platform/ui/Strings.h"

#include "platform/loop/Component.h"

std::vector<std::string> SplitAtLineBreaks(const std::string& S)
{
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < S.size(); ++i) {
        char c = S[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < S.size() && S[i + 1] == '\n')
                ++i;
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

std::vector<std::string> TStrings::Pieces(const std::string& S) const
{
    if (FAddedText == TAddedText::Kept)
        return {S};
    return SplitAtLineBreaks(S);
}

void TStrings::CheckIndex(int Index, int Limit) const
{
    if (Index < 0 || Index >= Limit)
        throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TStrings::Tell(TChangeKind Kind, int Index) const
{
    Fire(OnChanged, TChange{Kind, Index});
}

const std::string& TStrings::Strings(int Index) const
{
    CheckIndex(Index, Count());
    return FLines[static_cast<std::size_t>(Index)];
}

void TStrings::Put(int Index, const std::string& S)
{
    CheckIndex(Index, Count());
    std::vector<std::string> pieces = Pieces(S);
    if (pieces.size() == 1) {
        if (FLines[static_cast<std::size_t>(Index)] == S)
            return;
        FLines[static_cast<std::size_t>(Index)] = S;
        Tell(TChangeKind::StringChanged, Index);
        return;
    }
    Delete(Index);
    Insert(Index, S);
}

int TStrings::Add(const std::string& S)
{
    int index = Count();
    Insert(index, S);
    return index;
}

void TStrings::Insert(int Index, const std::string& S)
{
    CheckIndex(Index, Count() + 1);
    for (std::string& piece : Pieces(S)) {
        FLines.insert(FLines.begin() + Index, std::move(piece));
        Tell(TChangeKind::StringInserted, Index);
        ++Index;
    }
}

void TStrings::Delete(int Index)
{
    CheckIndex(Index, Count());
    FLines.erase(FLines.begin() + Index);
    Tell(TChangeKind::StringDeleted, Index);
}

void TStrings::Clear()
{
    if (FLines.empty())
        return;
    FLines.clear();
    Tell(TChangeKind::StringsReset);
}

void TStrings::Assign(const TStrings& Source)
{
    Assign(Source.FLines);
}

void TStrings::Assign(const std::vector<std::string>& Source)
{
    if (Source == FLines)
        return;
    FLines = Source;
    Tell(TChangeKind::StringsReset);
}

int TStrings::IndexOf(const std::string& S) const
{
    for (std::size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i] == S)
            return static_cast<int>(i);
    return -1;
}

std::string TStrings::Text() const
{
    std::string text;
    for (const std::string& line : FLines)
        text += line + "\r\n";
    return text;
}

void TStrings::SetText(const std::string& Text)
{
    std::vector<std::string> lines;
    if (!Text.empty()) {
        lines = SplitAtLineBreaks(Text);
        if (Text.back() == '\n' || Text.back() == '\r')
            lines.pop_back();
    }
    Assign(lines);
}

void TStrings::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        Tell(TChangeKind::StringsUpdateBegin);
}

void TStrings::EndUpdate()
{
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0)
        Tell(TChangeKind::StringsUpdateEnd);
}
