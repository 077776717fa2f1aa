#pragma once
// Multi-line text: each block of the document is one line of the model.
// Line notices are applied one by one, the repaint held while the model
// batches them; a large batch, and a hidden memo, are shown whole when
// done. What the user types replaces the model's lines.

#include "app/view/ControlBinding.h"

class QPlainTextEdit;

class TMemoBinding : public TControlBinding {
public:
    TMemoBinding(TMemo* AModel, QPlainTextEdit* AWidget);
    void Refresh() override;

protected:
    void Changed(const TChange& Change) override;

private:
    TMemo* Memo() const { return static_cast<TMemo*>(Model()); }
    void ShowAllLines();
    void InsertLine(int Index);
    void DeleteLine(int Index);
    void ChangeLine(int Index);
    void ShowScrollBars();
    void ScrollCaret();
    void TakeUserText();
    // Whether a line notice is left for a later showing of all lines.
    bool Deferred();

    QPlainTextEdit* FEditor;
    // The lines the document shows; an empty document shows none.
    int FShownLines = 0;
    // Set while the document is being made to show the model.
    bool FShowing = false;
    // Set while the user's text goes to the model.
    bool FTakingUserText = false;
    // The document is behind the model until all lines are shown again.
    bool FStale = false;
    bool FInBatch = false;
    int FBatchChanges = 0;
    static constexpr int BatchLinesShownOneByOne = 64;
};
