#include "app/FittedText.h"

#include "platform/ui/Controls.h"

std::string FittedText(const std::string& Text, std::size_t Units)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < Text.size();) {
        unsigned char lead = static_cast<unsigned char>(Text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        units += lead < 0x80 ? 1 : 2;
        if (units + 1 > Units && i + length < Text.size())
            return Text.substr(0, i) + "…";
        i += length;
    }
    return Text;
}

void ShowFitted(TLabel* Label, const std::string& Text, std::size_t Units)
{
    Label->SetCaption(FittedText(Text, Units));
    Label->SetHint(Text);
}
