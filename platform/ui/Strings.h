#pragma once
// TStrings: the list of lines of a memo or the items of a combo box.

#include "platform/ui/ChangeNotice.h"
#include "platform/loop/Exception.h"

#include <string>
#include <vector>

LANTANA_EXCEPTION(EStringListError, Exception);

class TStrings {
public:
    // A memo's lines take text with line breaks as several lines (CR LF,
    // LF and a lone CR each end one); a combo box keeps an item whole.
    enum class TAddedText { Kept, SplitAtLineBreaks };

    explicit TStrings(TAddedText AAddedText = TAddedText::Kept) : FAddedText(AAddedText) {}
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;

    int Count() const { return static_cast<int>(FLines.size()); }
    // Throw EStringListError "List index out of bounds (<Index>)".
    const std::string& Strings(int Index) const;
    const std::string& operator[](int Index) const { return Strings(Index); }
    void Put(int Index, const std::string& S);
    const std::vector<std::string>& Lines() const { return FLines; }

    // Add returns the index of the (first) line added.
    int Add(const std::string& S);
    void Insert(int Index, const std::string& S);
    void Delete(int Index);
    void Clear();
    // Copies the lines.
    void Assign(const TStrings& Source);
    void Assign(const std::vector<std::string>& Source);
    int IndexOf(const std::string& S) const;

    // Every line followed by CR LF.
    std::string Text() const;
    // Replaces the lines; a line break at the very end adds no empty line.
    void SetText(const std::string& Text);

    // Updates nest; the view may hold its repaint until the outermost ends.
    void BeginUpdate();
    void EndUpdate();

    // Set by the owning control, which passes the notices on.
    TChangeHandler OnChanged;

private:
    std::vector<std::string> Pieces(const std::string& S) const;
    void CheckIndex(int Index, int Limit) const;
    void Tell(TChangeKind Kind, int Index = -1) const;

    TAddedText FAddedText;
    std::vector<std::string> FLines;
    int FUpdateCount = 0;
};

// S cut at its line ends (CR LF, LF, lone CR): n line ends give n + 1 pieces.
std::vector<std::string> SplitAtLineBreaks(const std::string& S);
