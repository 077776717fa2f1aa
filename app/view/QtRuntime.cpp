#include "app/view/QtRuntime.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>

TQtRuntime::TQtRuntime(int& Argc, char** Argv, bool Windowed) : FWindowed(Windowed)
{
    if (Windowed) {
        FApplication = std::make_unique<QApplication>(Argc, Argv);
        // The dock ties the window to the menu entry by these, whatever the
        // executable is called: the X11 class (StartupWMClass of
        // lantana.desktop) and, on Wayland, the entry's own name.
        QCoreApplication::setApplicationName("lantanad");
        QGuiApplication::setDesktopFileName("lantana");
        return;
    }
    // Headless nothing needs glib, and Qt's own dispatcher served about 6%
    // more requests (bench/RESULTS.md); a setting of the user's stands.
    ::setenv("QT_NO_GLIB", "1", 0);
    FApplication = std::make_unique<QCoreApplication>(Argc, Argv);
}

TQtRuntime::~TQtRuntime() = default;
