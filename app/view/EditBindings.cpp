#include "app/view/EditBindings.h"

#include "app/view/ElidingLineEdit.h"
#include "app/view/QtText.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

TEditBinding::TEditBinding(TEdit* AModel, QLineEdit* AWidget) : TControlBinding(AModel, AWidget), FLineEdit(AWidget)
{
    RefreshAlso({TChangeKind::Text, TChangeKind::ReadOnly, TChangeKind::PasswordChar});
    // textEdited comes from the user only, never from setText.
    QObject::connect(FLineEdit, &QLineEdit::textEdited, this, [this](const QString& Text) {
        if (TEdit* edit = Edit())
            Handle([&] { edit->SetText(ToUtf8(Text)); });
    });
}

void TEditBinding::Changed(const TChange& Change)
{
    switch (Change.Kind) {
    case TChangeKind::Text: {
        QString text = ToQString(Edit()->Text());
        if (FLineEdit->text() != text) { // the user's own typing keeps its cursor
            FLineEdit->setText(text);
            FLineEdit->setCursorPosition(0); // a long path shows its start
        }
        break;
    }
    case TChangeKind::ReadOnly:
        FLineEdit->setReadOnly(Edit()->ReadOnly());
        break;
    case TChangeKind::PasswordChar: {
        // '.' asks for the round dots of the desktop's own password fields.
        char mask = Edit()->PasswordChar();
        FLineEdit->setEchoMode(mask ? QLineEdit::Password : QLineEdit::Normal);
        FLineEdit->setStyleSheet(mask && mask != '.'
                                     ? QString("QLineEdit { lineedit-password-character: %1; }").arg(int(mask))
                                     : QString());
        break;
    }
    default:
        TControlBinding::Changed(Change);
    }
}

TComboBoxBinding::TComboBoxBinding(TComboBox* AModel, QComboBox* AWidget)
    : TControlBinding(AModel, AWidget), FComboBox(AWidget)
{
    RefreshAlso({TChangeKind::Style});
    // The items are the model's: what the user types never becomes one.
    FComboBox->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(FComboBox, &QComboBox::activated, this, [this](int Index) {
        if (TComboBox* combo = Combo(); combo && !FShowing)
            Handle([&] { combo->SetItemIndex(Index); });
    });
}

void TComboBoxBinding::Refresh()
{
    TControlBinding::Refresh();
    ShowItems();
}

void TComboBoxBinding::Changed(const TChange& Change)
{
    switch (Change.Kind) {
    case TChangeKind::Style: {
        FShowing = true;
        FComboBox->setEditable(Combo()->Style() == csDropDown);
        if (FComboBox->isEditable() && !dynamic_cast<TElidingLineEdit*>(FComboBox->lineEdit()))
            FComboBox->setLineEdit(new TElidingLineEdit);
        FShowing = false;
        QLineEdit* line = FComboBox->lineEdit();
        if (line && line != FTypedLine) {
            FTypedLine = line;
            QObject::connect(line, &QLineEdit::textEdited, this, [this](const QString& Text) {
                if (TComboBox* combo = Combo(); combo && !FShowing)
                    Handle([&] { combo->SetText(ToUtf8(Text)); });
            });
        }
        ShowText();
        break;
    }
    case TChangeKind::StringInserted:
    case TChangeKind::StringDeleted:
    case TChangeKind::StringChanged:
    case TChangeKind::StringsReset:
        ShowItems();
        break;
    case TChangeKind::Text:
    case TChangeKind::ItemIndex:
        ShowText();
        break;
    default:
        TControlBinding::Changed(Change);
    }
}

void TComboBoxBinding::ShowItems()
{
    FShowing = true;
    FComboBox->clear();
    for (const std::string& item : Combo()->Items().Lines())
        FComboBox->addItem(ToQString(item));
    // The list is as wide as its longest item, the box keeps its place.
    QAbstractItemView* list = FComboBox->view();
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth());
    // FShowing is a flag, not a count: ShowText lowers it when it ends, so it is called only after
    // the guarded refill. It also puts back the index and text that the refill may have changed.
    FShowing = false;
    ShowText();
}

void TComboBoxBinding::ShowText()
{
    FShowing = true;
    TComboBox* combo = Combo();
    bool shown = false;
    // An editable box would lose its text to a selection of none; what
    // it shows is the text then.
    bool selects = combo->ItemIndex() >= 0 || !FComboBox->isEditable();
    if (selects && FComboBox->currentIndex() != combo->ItemIndex()) {
        FComboBox->setCurrentIndex(combo->ItemIndex());
        shown = true;
    }
    // The text follows the index, because selecting an item writes that item's text into the line
    // edit; the model's text has the last word.
    QString text = ToQString(combo->Text());
    if (FComboBox->isEditable() && FComboBox->currentText() != text) {
        FComboBox->setEditText(text);
        shown = true;
    }
    // When a notice only echoes what the user typed, index and text match already, shown stays
    // false and the cursor is left alone.
    if (shown && FComboBox->lineEdit())
        FComboBox->lineEdit()->setCursorPosition(0); // a long text shows its start
    FShowing = false;
}
