#include "app/view/MemoBinding.h"

#include "app/view/QtText.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// A line holds no line end, but visitors' bytes may hold characters that
// the document takes as the end of a block; those are shown as the
// replacement character so that blocks and lines stay one to one. A
// read-only memo holds the window's own text, shown translated.
QString LineText(const std::string& Line, bool Fixed)
{
    QString text = Fixed ? ToCaption(Line) : ToQString(Line);
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = QChar::ReplacementCharacter;
    return text;
}

} // namespace

TMemoBinding::TMemoBinding(TMemo* AModel, QPlainTextEdit* AWidget) : TControlBinding(AModel, AWidget), FEditor(AWidget)
{
    // The model is the only history: a log that runs for weeks must not
    // keep every change for undo.
    FEditor->setUndoRedoEnabled(false);
    RefreshAlso({TChangeKind::ReadOnly, TChangeKind::Style});
    QObject::connect(FEditor, &QPlainTextEdit::textChanged, this, [this] {
        if (!FShowing && Memo())
            TakeUserText();
    });
}

void TMemoBinding::Refresh()
{
    TControlBinding::Refresh();
    ShowAllLines();
}

void TMemoBinding::Changed(const TChange& Change)
{
    using K = TChangeKind;
    bool lineNotice = Change.Kind == K::StringInserted || Change.Kind == K::StringDeleted ||
                      Change.Kind == K::StringChanged || Change.Kind == K::StringsReset;
    if (lineNotice && FTakingUserText)
        return; // the document shows these lines already
    if (lineNotice && Deferred())
        return;
    switch (Change.Kind) {
    case TChangeKind::ReadOnly:
        FEditor->setReadOnly(Memo()->ReadOnly());
        break;
    case TChangeKind::Style:
        FEditor->setLineWrapMode(Memo()->WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        ShowScrollBars();
        break;
    case TChangeKind::StringInserted:
        InsertLine(Change.Index);
        break;
    case TChangeKind::StringDeleted:
        DeleteLine(Change.Index);
        break;
    case TChangeKind::StringChanged:
        ChangeLine(Change.Index);
        break;
    case TChangeKind::StringsReset:
        ShowAllLines();
        break;
    case TChangeKind::StringsUpdateBegin:
        FInBatch = true;
        FBatchChanges = 0;
        FEditor->setUpdatesEnabled(false);
        break;
    case TChangeKind::StringsUpdateEnd:
        FInBatch = false;
        if (FStale && Memo()->Visible())
            ShowAllLines();
        FEditor->setUpdatesEnabled(true);
        break;
    case TChangeKind::Visible:
        TControlBinding::Changed(Change);
        if (FStale && Memo()->Visible())
            ShowAllLines();
        break;
    case TChangeKind::ScrollCaret:
        ScrollCaret();
        break;
    default:
        TControlBinding::Changed(Change);
    }
}

// A hidden memo, and a batch past a few lines, are shown whole once they
// are done: a text of many lines must not be laid out a line at a time.
bool TMemoBinding::Deferred()
{
    if (FStale)
        return true;
    if (Memo()->Visible() && (!FInBatch || ++FBatchChanges <= BatchLinesShownOneByOne))
        return false;
    FStale = true;
    return true;
}

void TMemoBinding::ShowScrollBars()
{
    TScrollStyle bars = Memo()->ScrollBars();
    bool horizontal = bars == ssHorizontal || bars == ssBoth;
    bool vertical = bars == ssVertical || bars == ssBoth;
    FEditor->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    FEditor->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemoBinding::ShowAllLines()
{
    QStringList lines;
    for (const std::string& line : Memo()->Lines().Lines())
        lines << LineText(line, Memo()->ReadOnly());
    FShowing = true;
    FEditor->setPlainText(lines.join(u'\n'));
    FShowing = false;
    FShownLines = static_cast<int>(lines.size());
    FStale = false;
}

void TMemoBinding::InsertLine(int Index)
{
    QString text = LineText(Memo()->Lines()[Index], Memo()->ReadOnly());
    QTextDocument* document = FEditor->document();
    FShowing = true;
    QTextCursor cursor(document);
    if (FShownLines == 0) {
        cursor.insertText(text);
    } else if (Index < FShownLines) {
        cursor.setPosition(document->findBlockByNumber(Index).position());
        cursor.insertText(text + u'\n');
    } else {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(u'\n' + text);
    }
    FShowing = false;
    ++FShownLines;
}

void TMemoBinding::DeleteLine(int Index)
{
    QTextDocument* document = FEditor->document();
    FShowing = true;
    QTextCursor cursor(document);
    if (FShownLines == 1) {
        cursor.select(QTextCursor::Document);
    } else if (Index < FShownLines - 1) {
        cursor.setPosition(document->findBlockByNumber(Index).position());
        cursor.setPosition(document->findBlockByNumber(Index + 1).position(), QTextCursor::KeepAnchor);
    } else {
        QTextBlock previous = document->findBlockByNumber(Index - 1);
        cursor.setPosition(previous.position() + previous.length() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    FShowing = false;
    --FShownLines;
}

void TMemoBinding::ChangeLine(int Index)
{
    QTextBlock block = FEditor->document()->findBlockByNumber(Index);
    FShowing = true;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(LineText(Memo()->Lines()[Index], Memo()->ReadOnly()));
    FShowing = false;
}

// After an append the caret stands at the start of the line after the
// last one; the last line is the nearest place the document has.
void TMemoBinding::ScrollCaret()
{
    FEditor->moveCursor(QTextCursor::End);
    FEditor->moveCursor(QTextCursor::StartOfBlock);
    FEditor->ensureCursorVisible();
}

void TMemoBinding::TakeUserText()
{
    QString text = FEditor->toPlainText();
    std::vector<std::string> lines;
    if (!text.isEmpty())
        for (const QString& line : text.split(u'\n'))
            lines.push_back(ToUtf8(line));
    FShownLines = static_cast<int>(lines.size());
    FTakingUserText = true;
    Handle([&] { Memo()->Lines().Assign(lines); });
    FTakingUserText = false;
}
