#pragma once
// The chooser beside an edit: the desktop's file or folder dialog, opened
// where the edit points; the path chosen goes into the edit's model.

#include "app/ChooseButton.h"
#include "app/view/ButtonBindings.h"

class QPushButton;

class TChooseBinding : public TButtonBinding {
public:
    TChooseBinding(TChooseButton* AModel, QPushButton* AWidget);

private:
    void Choose();
};
