/*
 * Hands an address to the installed opener or, without one, to the desktop or stdout.
 */
#include "platform/sys/Shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <cstdio>

namespace {

void DefaultOpen(const std::string& Address)
{
    // The cast gives null for a console application object and when none exists, so both print the
    // address.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QDesktopServices::openUrl(QUrl(QString::fromUtf8(Address.data(), static_cast<qsizetype>(Address.size()))));
        return;
    }
    std::string line = Address + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

TShellOpener& InstalledOpener()
{
    static TShellOpener opener;
    return opener;
}

} // namespace

void ShellOpen(const std::string& Address)
{
    // Calling a copy lets an opener replace itself through SetShellOpener without destroying the
    // function being run.
    TShellOpener opener = InstalledOpener();
    if (opener)
        opener(Address);
    else
        DefaultOpen(Address);
}

TShellOpener SetShellOpener(TShellOpener Opener)
{
    TShellOpener previous = std::move(InstalledOpener());
    InstalledOpener() = std::move(Opener);
    return previous;
}
