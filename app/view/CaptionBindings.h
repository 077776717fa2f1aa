#pragma once
// Controls that show a caption: labels, hyperlink labels, group boxes.

#include "app/view/ControlBinding.h"

class QGroupBox;
class QLabel;

class TLabelBinding : public TControlBinding {
public:
    TLabelBinding(TLabel* AModel, QLabel* AWidget);

protected:
    void Changed(const TChange& Change) override;

private:
    QLabel* FLabel;
};

// Opens its address through the shell when clicked.
class THyperLinkBinding : public TLabelBinding {
public:
    THyperLinkBinding(TcwHyperLink* AModel, QLabel* AWidget);
};

class TGroupBoxBinding : public TControlBinding {
public:
    TGroupBoxBinding(TGroupBox* AModel, QGroupBox* AWidget);

protected:
    void Changed(const TChange& Change) override;

private:
    QGroupBox* FGroupBox;
};
