#pragma once
// The models hold UTF-8 bytes and 0x00BBGGRR colours; the widgets want
// QString and QColor.

#include "platform/ui/Controls.h"

#include <QColor>
#include <QCoreApplication>
#include <QString>

#include <string>

inline QString ToQString(const std::string& Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// A fixed text of the window (a caption, a hint, a line of a read-only
// memo) in the desktop's language: the texts as given are the source texts
// of the translation, and a text without a translation shows as it is.
inline QString ToCaption(const std::string& Text)
{
    return QCoreApplication::translate("Lantana", Text.c_str());
}

inline std::string ToUtf8(const QString& Text)
{
    QByteArray bytes = Text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline QColor ToQColor(TColor Color)
{
    return QColor(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                  static_cast<int>((Color >> 16) & 0xFF));
}
