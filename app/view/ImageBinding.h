#pragma once
// A picture, drawn by name (see Pictures.h); a click runs its OnClick.

#include "app/view/ControlBinding.h"

class QLabel;

class TImageBinding : public TControlBinding {
public:
    TImageBinding(TImage* AModel, QLabel* AWidget);

protected:
    void Changed(const TChange& Change) override;

private:
    TImage* Image() const { return static_cast<TImage*>(Model()); }
    QLabel* FLabel;
};
