#pragma once
// The tie between one control model and its widget. The model's notices
// update the widget; the subclasses write what the user does back through
// the model's setters and run its clicks as the loop runs event handlers.
// A binding is a child of its widget and goes with it.

#include "app/view/ModelWatch.h"

#include "platform/ui/Controls.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <vector>

class TControlBinding : public QObject {
public:
    TControlBinding(TControl* AModel, QWidget* AWidget);

    // Null once the model is gone.
    TControl* Model() const { return FWatch.Model(); }
    QWidget* Widget() const { return FWidget; }
    TControlBinding* ParentBinding() const { return FParentBinding.data(); }

    // Shows every property of the model; run once the widget is placed.
    virtual void Refresh();

    // Makes Child's widget one of this one's children.
    void Adopt(TControlBinding* Child);
    // Lays the children out by their alignment and bounds, as the toolkit
    // does: top, bottom, left and right ones along the edges in that
    // order, the client one in what is left, the others where they are.
    void ArrangeChildren();

protected:
    // Names kinds for Refresh to show after those of every control; each
    // subclass names its own in its constructor.
    void RefreshAlso(std::initializer_list<TChangeKind> Kinds);
    // Puts a child's widget in this one and lays it out with the others.
    virtual void Place(TControlBinding* Child);
    // Tells what changed; the base shows what every control has.
    virtual void Changed(const TChange& Change);
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    // Runs a call into the model as the loop runs event handlers: an
    // exception goes to the default error report.
    static void Handle(const std::function<void()>& Call);

    // The size to lay the widget out with: the model's, or the widget's
    // own where the model leaves it at 0 (labels size themselves).
    QSize LayoutSize() const;

private:
    void ShowFont();
    void ArrangeParent();

    QWidget* FWidget;
    // Bindings go with their widgets, in the order Qt deletes them.
    QPointer<TControlBinding> FParentBinding;
    std::vector<QPointer<TControlBinding>> FChildren;
    std::vector<TChangeKind> FRefreshKinds;
    TModelWatch<TControl> FWatch;
};
