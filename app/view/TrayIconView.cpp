/*
 * Shows a tray icon model through a system tray icon and a context menu, and sends clicks back to
 * the models through the application's CallHandler. Changed applies one notice at a time, and the
 * constructor uses it for the first showing too. Every menu action has its own watch on its item,
 * so the item's changes reach the action and a click can tell whether the item still exists.
 */
#include "app/view/TrayIconView.h"

#include "app/view/Pictures.h"
#include "app/view/QtText.h"

#include "platform/ui/Application.h"

#include <QAction>

TTrayIconView::TTrayIconView(TantTaskbarIcon& Icon)
    : FMenu(std::make_unique<QMenu>()), FTray(std::make_unique<QSystemTrayIcon>()),
      FWatch(&Icon, [this](const TChange& Change) { Changed(Change); })
{
    QObject::connect(FTray.get(), &QSystemTrayIcon::activated, FTray.get(),
                     [this](QSystemTrayIcon::ActivationReason Reason) {
                         // Asked for at each click, because the model may be destroyed before this
                         // view is.
                         TantTaskbarIcon* icon = FWatch.Model();
                         if (icon && Reason == QSystemTrayIcon::Trigger)
                             Application->CallHandler([icon] { icon->Click(); });
                     });
    FTray->setContextMenu(FMenu.get());
    // Visible comes last, so that the icon has its picture, hint and menu before it appears.
    for (TChangeKind kind : {TChangeKind::Picture, TChangeKind::Hint, TChangeKind::PopupMenu, TChangeKind::Visible})
        Changed(TChange{kind});
}

TTrayIconView::~TTrayIconView()
{
    FTray->hide();
}

void TTrayIconView::Changed(const TChange& Change)
{
    TantTaskbarIcon* icon = FWatch.Model();
    switch (Change.Kind) {
    // The watch has already forgotten the model here, so icon is null and must not be used.
    case TChangeKind::Destroyed:
        FTray->hide();
        break;
    case TChangeKind::Picture:
        FTray->setIcon(PictureIcon(icon->Icon()));
        break;
    case TChangeKind::Hint:
        FTray->setToolTip(ToCaption(icon->Hint()));
        break;
    case TChangeKind::PopupMenu:
        BuildMenu();
        break;
    case TChangeKind::Visible:
        FTray->setVisible(icon->Visible());
        break;
    default:
        break;
    }
}

// One action per item, in the menu's order; each follows its item.
void TTrayIconView::BuildMenu()
{
    // The watches go before the actions: their callbacks hold plain pointers to actions that
    // FMenu->clear() deletes.
    FItemWatches.clear();
    FMenu->clear();
    TPopupMenu* menu = FWatch.Model() ? FWatch.Model()->PopupMenu() : nullptr;
    if (!menu)
        return;
    for (TMenuItem* item : menu->Items()) {
        QAction* action = FMenu->addAction(ToCaption(item->Caption()));
        action->setObjectName(ToQString(item->Name));
        action->setEnabled(item->Enabled());
        action->setVisible(item->Visible());
        auto watch = std::make_unique<TModelWatch<TControl>>(item, [item, action](const TChange& Change) {
            switch (Change.Kind) {
            case TChangeKind::Caption:
                action->setText(ToCaption(item->Caption()));
                break;
            case TChangeKind::Enabled:
                action->setEnabled(item->Enabled());
                break;
            case TChangeKind::Visible:
                action->setVisible(item->Visible());
                break;
            // The action stays in the menu but hidden; its item must not be read from here on.
            case TChangeKind::Destroyed:
                action->setVisible(false);
                break;
            default:
                break;
            }
        });
        // The action keeps a plain pointer to the watch, which FItemWatches owns until the next
        // rebuild. The cast back to TMenuItem holds because this loop makes watches for menu items
        // only.
        TModelWatch<TControl>* itemWatch = watch.get();
        QObject::connect(action, &QAction::triggered, action, [itemWatch] {
            if (auto* watched = static_cast<TMenuItem*>(itemWatch->Model()))
                Application->CallHandler([watched] { watched->Click(); });
        });
        FItemWatches.push_back(std::move(watch));
    }
}
