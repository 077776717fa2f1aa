#pragma once
// A QR code drawn from its model's text, as large as whole modules fit.

#include "app/view/ControlBinding.h"

class QLabel;

class TQrCodeBinding : public TControlBinding {
public:
    TQrCodeBinding(TQrCode* AModel, QLabel* AWidget);
    void Refresh() override;

protected:
    void Changed(const TChange& Change) override;

private:
    void Draw();

    QLabel* FLabel;
};
