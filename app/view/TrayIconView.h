#pragma once
// The notification-area icon over QSystemTrayIcon: the model's icon and
// hint, a left click runs its OnClick, the right button shows its popup
// menu, whose items are bound to their models.

#include "app/view/ModelWatch.h"

#include "platform/ui/Controls.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>
#include <vector>

class TTrayIconView {
public:
    explicit TTrayIconView(TantTaskbarIcon& Icon);
    ~TTrayIconView();
    TTrayIconView(const TTrayIconView&) = delete;
    TTrayIconView& operator=(const TTrayIconView&) = delete;

    QSystemTrayIcon* TrayIcon() const { return FTray.get(); }
    QMenu* Menu() const { return FMenu.get(); }

private:
    void Changed(const TChange& Change);
    void BuildMenu();

    std::unique_ptr<QMenu> FMenu;
    std::unique_ptr<QSystemTrayIcon> FTray;
    std::vector<std::unique_ptr<TModelWatch<TControl>>> FItemWatches;
    TModelWatch<TantTaskbarIcon> FWatch;
};
