#include "app/view/ButtonBindings.h"

#include "app/view/Pictures.h"
#include "app/view/QtText.h"

#include <QCheckBox>
#include <QToolButton>

TButtonBinding::TButtonBinding(TButton* AModel, QAbstractButton* AWidget) : TControlBinding(AModel, AWidget), FButton(AWidget)
{
    RefreshAlso({TChangeKind::Caption});
    QObject::connect(FButton, &QAbstractButton::clicked, this, [this] {
        if (auto* button = static_cast<TButton*>(Model()))
            Handle([button] { button->Click(); });
    });
}

void TButtonBinding::Changed(const TChange& Change)
{
    if (Change.Kind == TChangeKind::Caption)
        FButton->setText(ToCaption(static_cast<TButton*>(Model())->Caption()));
    else
        TControlBinding::Changed(Change);
}

TSpeedButtonBinding::TSpeedButtonBinding(TSpeedButton* AModel, QToolButton* AWidget)
    : TButtonBinding(AModel, AWidget), FToolButton(AWidget)
{
    RefreshAlso({TChangeKind::Style, TChangeKind::Picture});
    FToolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TSpeedButtonBinding::Changed(const TChange& Change)
{
    auto* button = static_cast<TSpeedButton*>(Model());
    switch (Change.Kind) {
    case TChangeKind::Style:
        FToolButton->setAutoRaise(button->Flat());
        break;
    case TChangeKind::Picture: {
        QPixmap glyph = Picture(button->Glyph());
        FToolButton->setIcon(QIcon(glyph));
        // Qt would otherwise scale a larger picture down to the icon size of the style.
        FToolButton->setIconSize(glyph.size());
        break;
    }
    default:
        TButtonBinding::Changed(Change);
    }
}

TCheckBoxBinding::TCheckBoxBinding(TCheckBox* AModel, QCheckBox* AWidget) : TControlBinding(AModel, AWidget), FCheckBox(AWidget)
{
    RefreshAlso({TChangeKind::Caption, TChangeKind::Checked});
    // clicked comes from the user only, never from setChecked.
    QObject::connect(FCheckBox, &QCheckBox::clicked, this, [this](bool Checked) {
        if (TCheckBox* check = Check())
            Handle([check, Checked] { check->SetChecked(Checked); });
    });
}

void TCheckBoxBinding::Changed(const TChange& Change)
{
    switch (Change.Kind) {
    case TChangeKind::Caption:
        FCheckBox->setText(ToCaption(Check()->Caption()));
        break;
    case TChangeKind::Checked:
        FCheckBox->setChecked(Check()->Checked());
        break;
    default:
        TControlBinding::Changed(Change);
    }
}
