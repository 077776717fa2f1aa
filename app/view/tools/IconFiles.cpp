// Writes the program's picture as the PNG icons of a desktop icon theme:
// lantana_icons FOLDER SIZE... gives FOLDER/SIZExSIZE/apps/lantana.png.
#include "app/view/Pictures.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: lantana_icons FOLDER SIZE...\n");
        return 2;
    }
    // No display is needed to draw.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QIcon icon = PictureIcon("lantana");
    for (int i = 2; i < argc; ++i) {
        int size = std::atoi(argv[i]);
        QString folder = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (size <= 0 || !QDir().mkpath(folder) || !icon.pixmap(QSize(size, size)).save(folder + "/lantana.png")) {
            std::fprintf(stderr, "lantana_icons: cannot write the %s-pixel icon in %s\n", argv[i], argv[1]);
            return 1;
        }
    }
    return 0;
}
