#pragma once
// The whole view of a windowed run: the main window, the tray icon, the
// error box and the hint colour. Made after the form, gone before it.

#include "app/view/MainWindowView.h"
#include "app/view/ModelWatch.h"
#include "app/view/TrayIconView.h"

#include "platform/Application.h"
#include "platform/Form.h"

#include <QSystemTrayIcon>

#include <memory>

class TWindowView {
public:
    TWindowView(TForm& MainForm, TantTaskbarIcon& TrayIcon,
                bool TrayAvailable = QSystemTrayIcon::isSystemTrayAvailable());
    ~TWindowView();
    TWindowView(const TWindowView&) = delete;
    TWindowView& operator=(const TWindowView&) = delete;

    QWidget* MainWindow() const { return FMainWindow->Window(); }
    QSystemTrayIcon* TrayIcon() const { return FTrayIcon->TrayIcon(); }

private:
    void ShowHintColor();

    std::unique_ptr<TMainWindowView> FMainWindow;
    std::unique_ptr<TTrayIconView> FTrayIcon;
    TModelWatch<TApplication> FApplication;
};
