/*
 * Keeps a label showing the model's text as a QR code. Refresh and Changed run the base binding's
 * part first and then Draw, which reads the model's current text and size and replaces the label's
 * whole pixmap, so no picture is kept between calls.
 */
#include "app/view/QrCodeBinding.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace {

// The white border a reader needs around the modules, in modules.
constexpr int QuietZone = 2;

QPixmap QrPicture(const std::string& Text, int Side)
{
    // Version 0 lets the library take the smallest symbol that holds the text. Null means it could
    // not encode, for instance because the text is too long, and the caller gets an empty pixmap.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(Text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                         &QRcode_free);
    if (!code)
        return {};
    int modules = code->width;
    // Whole pixels per module keep the edges sharp: 25 modules in a Side of 200 give 200 / 29 = 6,
    // a picture of 174 pixels. The lower bound of 1 lets the picture outgrow a very small Side.
    int scale = std::max(1, Side / (modules + 2 * QuietZone));
    int size = (modules + 2 * QuietZone) * scale;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Only the lowest bit of a module's byte says dark or light; the other bits are the library's
    // own marks.
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                painter.fillRect((x + QuietZone) * scale, (y + QuietZone) * scale, scale, scale, Qt::black);
    return QPixmap::fromImage(image);
}

} // namespace

TQrCodeBinding::TQrCodeBinding(TQrCode* AModel, QLabel* AWidget) : TControlBinding(AModel, AWidget), FLabel(AWidget)
{
    FLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void TQrCodeBinding::Refresh()
{
    TControlBinding::Refresh();
    Draw();
}

void TQrCodeBinding::Changed(const TChange& Change)
{
    TControlBinding::Changed(Change);
    if (Change.Kind == TChangeKind::Text || Change.Kind == TChangeKind::Bounds)
        Draw();
}

void TQrCodeBinding::Draw()
{
    auto* model = static_cast<TQrCode*>(Model());
    if (!model || model->Text().empty()) {
        FLabel->clear();
        return;
    }
    FLabel->setPixmap(QrPicture(model->Text(), std::min(model->Width(), model->Height())));
}
