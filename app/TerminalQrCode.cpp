#include "app/TerminalQrCode.h"

#include <qrencode.h>

#include <memory>

namespace {

// The white border a reader needs around the modules, in modules.
constexpr int QuietZone = 4;

} // namespace

std::string QrCodeText(const std::string& Text)
{
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(Text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                         &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width;
    const int side = modules + 2 * QuietZone;
    auto light = [&](int x, int y) {
        if (y >= side)
            return false; // below the code: the terminal's own ground
        x -= QuietZone;
        y -= QuietZone;
        return x < 0 || y < 0 || x >= modules || y >= modules || !(code->data[y * modules + x] & 1);
    };
    std::string text;
    for (int y = 0; y < side; y += 2) {
        for (int x = 0; x < side; ++x) {
            const bool top = light(x, y);
            const bool bottom = light(x, y + 1);
            text += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        text += '\n';
    }
    return text;
}
