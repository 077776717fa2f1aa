#pragma once
// How the models of the window tell a view what changed, so the view can
// mirror them. A notice names the aspect that changed; the view reads the
// new value from the model. A value set to what it already is sends none.

#include <functional>
#include <utility>
#include <vector>

enum class TChangeKind {
    // any control
    Caption, Enabled, Visible, Hint, Font, Bounds, Align, Cursor, Style, Parent, Destroyed,
    // edits, combo boxes, check boxes, memos, pictures, pages, forms, tray icon
    Text, ReadOnly, PasswordChar, Checked, ItemIndex, Picture, ActivePage, WindowState, PopupMenu,
    // the string list of a memo or combo box; Index is the line concerned
    StringInserted, StringDeleted, StringChanged, StringsReset, StringsUpdateBegin, StringsUpdateEnd,
    // a memo asked to scroll its caret into view
    ScrollCaret,
    // the application object
    Title, HintColor, Minimized, TaskbarButton
};

// Style: a property of the control's look (flat, centred, word wrap, ...).
struct TChange {
    TChangeKind Kind;
    int Index = -1;
};

using TChangeHandler = std::function<void(const TChange&)>;

// The subscribers of one model. A subscriber may unsubscribe itself, or
// another one, while it is told.
class TChangeNotifier {
public:
    int Subscribe(TChangeHandler Handler)
    {
        FHandlers.emplace_back(FNextId, std::move(Handler));
        return FNextId++;
    }

    void Unsubscribe(int Id)
    {
        std::erase_if(FHandlers, [Id](const auto& entry) { return entry.first == Id; });
    }

    void Notify(const TChange& Change) const
    {
        std::vector<int> ids;
        for (const auto& entry : FHandlers)
            ids.push_back(entry.first);
        for (int id : ids) {
            for (const auto& entry : FHandlers) {
                if (entry.first == id) {
                    TChangeHandler handler = entry.second; // it may unsubscribe while it runs
                    handler(Change);
                    break;
                }
            }
        }
    }

private:
    std::vector<std::pair<int, TChangeHandler>> FHandlers;
    int FNextId = 1;
};
