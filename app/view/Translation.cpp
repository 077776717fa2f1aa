#include "app/view/Translation.h"

#include "platform/sys/Language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

void InstallTranslation()
{
    QStringList languages = QLocale::system().uiLanguages();
    bool chinese = !languages.isEmpty() && languages.first().startsWith("zh");
    SetChineseTexts(chinese);
    if (chinese)
        return;
    static QTranslator english;
    // Built into the program; a build without it shows the texts as given.
    if (english.load(":/i18n/lantana_en.qm"))
        QCoreApplication::installTranslator(&english);
}
