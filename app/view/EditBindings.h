#pragma once
// Edits and combo boxes: the text the user types goes to the model as it
// is typed.

#include "app/view/ControlBinding.h"

#include <QLineEdit>
#include <QPointer>

class QComboBox;

class TEditBinding : public TControlBinding {
public:
    TEditBinding(TEdit* AModel, QLineEdit* AWidget);

protected:
    void Changed(const TChange& Change) override;

private:
    TEdit* Edit() const { return static_cast<TEdit*>(Model()); }
    QLineEdit* FLineEdit;
};

class TComboBoxBinding : public TControlBinding {
public:
    TComboBoxBinding(TComboBox* AModel, QComboBox* AWidget);
    void Refresh() override;

protected:
    void Changed(const TChange& Change) override;

private:
    TComboBox* Combo() const { return static_cast<TComboBox*>(Model()); }
    void ShowItems();
    void ShowText();
    QComboBox* FComboBox;
    QPointer<QLineEdit> FTypedLine;
    // Set while the widget is being made to show the model, whose own
    // signals must not go back to it.
    bool FShowing = false;
};
