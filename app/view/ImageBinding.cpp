#include "app/view/ImageBinding.h"

#include "app/view/ClickFilter.h"
#include "app/view/Pictures.h"

#include <QLabel>

TImageBinding::TImageBinding(TImage* AModel, QLabel* AWidget) : TControlBinding(AModel, AWidget), FLabel(AWidget)
{
    RefreshAlso({TChangeKind::Picture, TChangeKind::Style});
    new TClickFilter(AWidget, [this] {
        if (TImage* image = Image())
            Handle([image] { image->Click(); });
    });
}

void TImageBinding::Changed(const TChange& Change)
{
    switch (Change.Kind) {
    case TChangeKind::Picture:
        // An unknown name gives a null pixmap, so the label goes blank instead of keeping the
        // former picture.
        FLabel->setPixmap(Picture(Image()->Picture()));
        break;
    case TChangeKind::Style:
        FLabel->setAlignment(Image()->Center() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
        FLabel->setScaledContents(Image()->Stretch());
        break;
    default:
        TControlBinding::Changed(Change);
    }
}
