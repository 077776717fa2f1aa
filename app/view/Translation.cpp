#include "app/view/Translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

void InstallTranslation()
{
    QStringList languages = QLocale::system().uiLanguages();
    if (!languages.isEmpty() && languages.first().startsWith("zh"))
        return;
    static QTranslator english;
    // Built into the program; a build without it shows the texts as given.
    if (english.load(":/i18n/lantana_en.qm"))
        QCoreApplication::installTranslator(&english);
}
