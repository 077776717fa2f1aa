#pragma once
// How the program's forms make their controls: each is owned by its form,
// placed on its parent and named as the form's field it fills.

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

#include <string>

template <typename T>
T* Place(TComponent* Form, TControl* Parent, const std::string& Name, int Left, int Top, int Width, int Height)
{
    T* control = new T(Form);
    control->Name = Name;
    control->SetParent(Parent);
    control->SetBounds(Left, Top, Width, Height);
    return control;
}

template <typename T>
T* PlaceCaptioned(TComponent* Form, TControl* Parent, const std::string& Name, const std::string& Caption, int Left,
                  int Top, int Width, int Height)
{
    T* control = Place<T>(Form, Parent, Name, Left, Top, Width, Height);
    control->SetCaption(Caption);
    return control;
}

// Every window of the program opens in the middle of the screen, in the
// same font.
inline void SetUpWindow(TForm* Form, const std::string& Name, const std::string& Caption, int Width, int Height)
{
    Form->Name = Name;
    Form->SetCaption(Caption);
    Form->SetBounds(0, 0, Width, Height);
    Form->SetPosition(poScreenCenter);
    Form->SetFont(TFont{"宋体", 12});
}
