#include "app/view/MainWindowView.h"

#include "app/view/ControlBinding.h"
#include "app/view/QtText.h"
#include "app/view/WidgetFactory.h"

#include "platform/ui/Application.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindowStateChangeEvent>

namespace {

class TFormBinding;

class TMainWindow : public QWidget {
public:
    // Null until TFormBinding's constructor body sets it, so both event handlers test it first.
    TFormBinding* Binding = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void changeEvent(QEvent* Event) override;
};

class TFormBinding : public TControlBinding {
public:
    TFormBinding(TForm* AModel, TMainWindow* AWindow, bool ATrayAvailable, TMainWindowView& AView)
        : TControlBinding(AModel, AWindow), FWindow(AWindow), FTrayAvailable(ATrayAvailable), FView(AView),
          FApplication(Application, [this](const TChange& Change) {
              if (Change.Kind == TChangeKind::Minimized)
                  ShowMinimized();
          })
    {
        AWindow->Binding = this;
        RefreshAlso({TChangeKind::Caption, TChangeKind::Bounds});
    }

    void CloseBox()
    {
        if (TForm* form = Form())
            Handle([form] { form->Close(); });
    }

    void StateChanged(Qt::WindowStates OldState)
    {
        if (FShowing || !Form())
            return;
        bool was = OldState & Qt::WindowMinimized;
        bool now = FWindow->windowState() & Qt::WindowMinimized;
        // Other state changes come here too: going from maximized to normal, both are false and
        // nothing is done.
        if (was == now)
            return;
        // Answered once the change is complete: a minimize that goes on
        // to show the window would undo a hide made now.
        QMetaObject::invokeMethod(
            this,
            [this, now] {
                // The state may have changed again before the queued call runs; an outdated answer
                // is dropped. With this as the context object, Qt also drops the call if the
                // binding is deleted first.
                if (!Form() || bool(FWindow->windowState() & Qt::WindowMinimized) != now)
                    return;
                // A window brought back while its form is hidden asks the view's owner to show it.
                // Otherwise, or with no OnShowRequest set, Restore runs, but only if the
                // application still counts as minimized.
                if (now)
                    Handle([] { Application->Minimize(); });
                else if (!Form()->Visible() && FView.OnShowRequest)
                    Handle(FView.OnShowRequest);
                else if (Application->Minimized())
                    Handle([] { Application->Restore(); });
            },
            Qt::QueuedConnection);
    }

protected:
    void Changed(const TChange& Change) override
    {
        switch (Change.Kind) {
        case TChangeKind::Caption:
            FWindow->setWindowTitle(ToCaption(Form()->Caption()));
            break;
        case TChangeKind::Bounds:
        case TChangeKind::Style:
            Place();
            break;
        case TChangeKind::Visible:
            ShowVisible();
            break;
        default:
            TControlBinding::Changed(Change);
        }
    }

private:
    TForm* Form() const { return static_cast<TForm*>(Model()); }

    void Place()
    {
        TForm* form = Form();
        FWindow->resize(form->Width(), form->Height());
        QScreen* screen = QGuiApplication::primaryScreen();
        // An available area of 1920 by 1040 at the origin has its centre at (959, 519), so an 800
        // by 600 form goes to (559, 219). This runs on each Bounds or Style notice, so a centred
        // form is centred again when resized.
        if (form->Position() == poScreenCenter && screen)
            FWindow->move(screen->availableGeometry().center() - QPoint(form->Width() / 2, form->Height() / 2));
        else
            FWindow->move(form->Left(), form->Top());
    }

    void ShowVisible()
    {
        TForm* form = Form();
        FShowing = true;
        if (form->Visible()) {
            // Only the minimized flag is cleared, so a maximized window comes back maximized.
            if (FWindow->isMinimized())
                FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
            FWindow->show();
            FWindow->raise();
            FWindow->activateWindow();
        } else if (!FTrayAvailable && !form->Closed() && FWindow->isVisible()) {
            FWindow->showMinimized();
        } else {
            FWindow->hide();
        }
        FShowing = false;
    }

    // The application minimized shows as the window minimized; without a
    // tray also when the form was never shown (it starts minimized).
    void ShowMinimized()
    {
        TForm* form = Form();
        // The application's watch outlives the form's model, so this can run with no form left.
        if (!form || form->Closed())
            return;
        FShowing = true;
        if (!Application->Minimized()) {
            if (FWindow->isMinimized())
                FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
        } else if (!FWindow->isMinimized() && (FWindow->isVisible() || !FTrayAvailable)) {
            FWindow->showMinimized();
        }
        FShowing = false;
    }

    TMainWindow* FWindow;
    bool FTrayAvailable;
    // The view owns the window and the window owns this binding, so the reference holds as long as
    // the binding does. OnShowRequest is read when needed and may be set after construction.
    TMainWindowView& FView;
    TModelWatch<TApplication> FApplication;
    // Set while the window is being made to show the model.
    bool FShowing = false;
};

void TMainWindow::closeEvent(QCloseEvent* Event)
{
    // Whether the window goes is the form's decision.
    Event->ignore();
    if (Binding)
        Binding->CloseBox();
}

void TMainWindow::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange && Binding)
        Binding->StateChanged(static_cast<QWindowStateChangeEvent*>(Event)->oldState());
}

} // namespace

TMainWindowView::TMainWindowView(TForm& Form, bool TrayAvailable)
{
    auto* window = new TMainWindow;
    FWindow.reset(window);
    auto* binding = new TFormBinding(&Form, window, TrayAvailable, *this);
    binding->Refresh();
    for (TControl* child : Form.Controls())
        BuildWidgets(child, binding);
    binding->ArrangeChildren();
}

TMainWindowView::~TMainWindowView() = default;
