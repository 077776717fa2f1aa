#include "app/view/ChooseBinding.h"

#include "app/view/QtText.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

TChooseBinding::TChooseBinding(TChooseButton* AModel, QPushButton* AWidget) : TButtonBinding(AModel, AWidget)
{
    QObject::connect(AWidget, &QPushButton::clicked, this, [this] { Choose(); });
}

void TChooseBinding::Choose()
{
    auto* button = static_cast<TChooseButton*>(Model());
    if (!button || !button->Target)
        return;
    QString current = ToQString(button->Target->Text());
    QString start = button->Kind == ckFolder || QFileInfo(current).isDir() ? current : QFileInfo(current).path();
    QString title = ToCaption(button->Hint());
    QWidget* parent = Widget()->window();
    // The toolkit's own dialog, the same on every desktop.
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
    QString chosen;
    switch (button->Kind) {
    case ckFolder:
        chosen = QFileDialog::getExistingDirectory(parent, title, start, options | QFileDialog::ShowDirsOnly);
        if (!chosen.isEmpty() && !chosen.endsWith('/'))
            chosen += '/';
        break;
    case ckNewFile:
        chosen = QFileDialog::getSaveFileName(parent, title, current.isEmpty() ? start : current, QString(), nullptr,
                                              options | QFileDialog::DontConfirmOverwrite);
        break;
    case ckOpenFile:
        chosen = QFileDialog::getOpenFileName(parent, title, start, QString(), nullptr, options);
        break;
    }
    // The model may be gone while the dialog was open.
    auto* still = static_cast<TChooseButton*>(Model());
    if (chosen.isEmpty() || !still || !still->Target)
        return;
    Handle([still, &chosen] { still->Target->SetText(ToUtf8(chosen)); });
}
