#pragma once
// Buttons, flat picture buttons and check boxes.

#include "app/view/ControlBinding.h"

class QAbstractButton;
class QCheckBox;
class QToolButton;

class TButtonBinding : public TControlBinding {
public:
    TButtonBinding(TButton* AModel, QAbstractButton* AWidget);

protected:
    void Changed(const TChange& Change) override;

private:
    // The widget that the base holds as a QWidget, kept under its fuller type; it is not owned
    // here.
    QAbstractButton* FButton;
};

class TSpeedButtonBinding : public TButtonBinding {
public:
    TSpeedButtonBinding(TSpeedButton* AModel, QToolButton* AWidget);

protected:
    void Changed(const TChange& Change) override;

private:
    QToolButton* FToolButton;
};

class TCheckBoxBinding : public TControlBinding {
public:
    TCheckBoxBinding(TCheckBox* AModel, QCheckBox* AWidget);

protected:
    void Changed(const TChange& Change) override;

private:
    // Can be null, so the click handler tests it first.
    TCheckBox* Check() const { return static_cast<TCheckBox*>(Model()); }
    QCheckBox* FCheckBox;
};
