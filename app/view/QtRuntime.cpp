#include "app/view/QtRuntime.h"

#include <QApplication>
#include <QCoreApplication>

TQtRuntime::TQtRuntime(int& Argc, char** Argv, bool Windowed) : FWindowed(Windowed)
{
    if (Windowed)
        FApplication = std::make_unique<QApplication>(Argc, Argv);
    else
        FApplication = std::make_unique<QCoreApplication>(Argc, Argv);
}

TQtRuntime::~TQtRuntime() = default;
