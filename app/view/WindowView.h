#pragma once
// The whole view of a windowed run: the main window, the tray icon, the
// error box and the hint colour. Made after the form, gone before it.

#include "app/view/ModelWatch.h"

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

#include <memory>
#include <vector>

class QSystemTrayIcon;
class QWidget;
class TMainWindowView;
class TTrayIconView;

class TWindowView {
public:
    // Asks the desktop whether it has a system tray.
    TWindowView(TForm& MainForm, TantTaskbarIcon& TrayIcon);
    TWindowView(TForm& MainForm, TantTaskbarIcon& TrayIcon, bool TrayAvailable);
    ~TWindowView();
    TWindowView(const TWindowView&) = delete;
    TWindowView& operator=(const TWindowView&) = delete;

    QWidget* MainWindow() const;
    QSystemTrayIcon* TrayIcon() const;
    // The window of an owned form, by the form's name; null when there is none.
    QWidget* Dialog(const std::string& Name) const;

private:
    void ShowHintColor();

    std::unique_ptr<TMainWindowView> FMainWindow;
    // The main form's own smaller windows, shown while their forms are visible.
    std::vector<std::unique_ptr<TMainWindowView>> FDialogs;
    std::unique_ptr<TTrayIconView> FTrayIcon;
    TModelWatch<TApplication> FApplication;
};
