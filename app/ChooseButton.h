#pragma once
// A small button beside an edit that asks for a file or a folder, starting
// where the edit points, and puts the chosen path into the edit. Without a
// window there is nothing to choose with and a click does nothing.

#include "platform/ui/Controls.h"

enum TChooseKind { ckOpenFile, ckNewFile, ckFolder };

class TChooseButton : public TButton {
public:
    using TButton::TButton;

    TEdit* Target = nullptr;
    TChooseKind Kind = ckOpenFile;
};
