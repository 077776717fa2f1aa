#pragma once
// An address as a QR code in text, for the terminal of a headless start.

#include <string>

// Lines of UTF-8 half blocks, each character two modules high, the light
// modules and the quiet zone drawn as blocks (the usual terminal's light
// text on a dark ground). Empty when Text does not fit a code.
std::string QrCodeText(const std::string& Text);
