#include "app/view/CaptionBindings.h"

#include "app/view/ClickFilter.h"
#include "app/view/QtText.h"

#include <QGroupBox>
#include <QLabel>

TLabelBinding::TLabelBinding(TLabel* AModel, QLabel* AWidget) : TControlBinding(AModel, AWidget), FLabel(AWidget)
{
    RefreshAlso({TChangeKind::Caption});
    FLabel->setTextFormat(Qt::PlainText);
}

void TLabelBinding::Changed(const TChange& Change)
{
    if (Change.Kind != TChangeKind::Caption) {
        TControlBinding::Changed(Change);
        return;
    }
    FLabel->setText(ToCaption(static_cast<TLabel*>(Model())->Caption()));
    // A label is as large as its caption.
    if (ParentBinding())
        ParentBinding()->ArrangeChildren();
}

THyperLinkBinding::THyperLinkBinding(TcwHyperLink* AModel, QLabel* AWidget) : TLabelBinding(AModel, AWidget)
{
    // The filter makes the label its QObject parent and is deleted with it, so no pointer is kept.
    new TClickFilter(AWidget, [this] {
        if (auto* link = static_cast<TcwHyperLink*>(Model()))
            Handle([link] { link->Click(); });
    });
}

TGroupBoxBinding::TGroupBoxBinding(TGroupBox* AModel, QGroupBox* AWidget) : TControlBinding(AModel, AWidget), FGroupBox(AWidget)
{
    RefreshAlso({TChangeKind::Caption});
}

void TGroupBoxBinding::Changed(const TChange& Change)
{
    if (Change.Kind == TChangeKind::Caption)
        FGroupBox->setTitle(ToCaption(static_cast<TGroupBox*>(Model())->Caption()));
    else
        TControlBinding::Changed(Change);
}
