#include "platform/ui/Form.h"

#include "platform/ui/Application.h"

// Hidden until the application shows it, so that a form that starts
// minimized is never seen.
TForm::TForm(TComponent* AOwner) : TCaptionedControl(AOwner)
{
    SetVisible(false);
}

void TForm::Close()
{
    TCloseAction action = caFree;
    Fire(OnClose, this, action);
    if (action == caNone)
        return;
    FClosed = true;
    Hide();
    Application->Terminate();
}
