/*
 * Turns a tree of control models into a matching tree of widgets and bindings. BindingFor picks
 * the binding and widget by the control's runtime type; BuildWidgets then joins the binding to its
 * parent, shows the model's state and does the same for the children, depth first.
 */
#include "app/view/WidgetFactory.h"

#include "app/view/ButtonBindings.h"
#include "app/view/CaptionBindings.h"
#include "app/view/ChooseBinding.h"
#include "app/view/EditBindings.h"
#include "app/view/ElidingLineEdit.h"
#include "app/view/ImageBinding.h"
#include "app/view/MemoBinding.h"
#include "app/view/PageBindings.h"
#include "app/view/QrCodeBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Most derived kinds first.
TControlBinding* BindingFor(TControl* Control)
{
    // The first match wins, and a dynamic_cast also accepts derived kinds, so a new kind must be
    // tested before any base of its own in this chain.
    if (auto* link = dynamic_cast<TcwHyperLink*>(Control))
        return new THyperLinkBinding(link, new QLabel);
    if (auto* label = dynamic_cast<TLabel*>(Control))
        return new TLabelBinding(label, new QLabel);
    if (auto* speed = dynamic_cast<TSpeedButton*>(Control))
        return new TSpeedButtonBinding(speed, new QToolButton);
    if (auto* chooser = dynamic_cast<TChooseButton*>(Control))
        return new TChooseBinding(chooser, new QPushButton);
    if (auto* button = dynamic_cast<TButton*>(Control))
        return new TButtonBinding(button, new QPushButton);
    if (auto* check = dynamic_cast<TCheckBox*>(Control))
        return new TCheckBoxBinding(check, new QCheckBox);
    if (auto* edit = dynamic_cast<TEdit*>(Control))
        return new TEditBinding(edit, new TElidingLineEdit);
    if (auto* combo = dynamic_cast<TComboBox*>(Control))
        return new TComboBoxBinding(combo, new QComboBox);
    if (auto* memo = dynamic_cast<TMemo*>(Control))
        return new TMemoBinding(memo, new QPlainTextEdit);
    if (auto* image = dynamic_cast<TImage*>(Control))
        return new TImageBinding(image, new QLabel);
    if (auto* code = dynamic_cast<TQrCode*>(Control))
        return new TQrCodeBinding(code, new QLabel);
    if (auto* box = dynamic_cast<TGroupBox*>(Control))
        return new TGroupBoxBinding(box, new QGroupBox);
    if (auto* pages = dynamic_cast<TPageControl*>(Control))
        return new TPageControlBinding(pages, new QTabWidget);
    if (auto* sheet = dynamic_cast<TTabSheet*>(Control))
        return new TTabSheetBinding(sheet, new QWidget);
    // A panel needs nothing beyond the common behaviour, so it gets the base binding over a plain
    // frame.
    if (dynamic_cast<TPanel*>(Control))
        return new TControlBinding(Control, new QFrame);
    return nullptr;
}

} // namespace

// Returns the binding of Control, or null for a kind that has no widget; such a control is skipped
// together with everything inside it. The recursive calls ignore the result, as each child has
// been adopted by then.
TControlBinding* BuildWidgets(TControl* Control, TControlBinding* Parent)
{
    TControlBinding* binding = BindingFor(Control);
    if (!binding)
        return nullptr;
    // Adoption comes before Refresh because a binding may need its parent to show its state: a tab
    // sheet finds the tab that carries its caption through the parent binding.
    if (Parent)
        Parent->Adopt(binding);
    binding->Refresh();
    for (TControl* child : Control->Controls())
        BuildWidgets(child, binding);
    // Runs once the whole subtree is built, so that every child widget exists and has been
    // refreshed when they are arranged.
    binding->ArrangeChildren();
    return binding;
}
