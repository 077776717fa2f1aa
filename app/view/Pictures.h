#pragma once
// The program's pictures, drawn here rather than shipped: "lantana" (the
// program's icon, a lantana flower head), "logo" (a globe served from a
// PC), "visit" (the visit button's glyph), "studio" (the maker's page).
// An unknown name gives an empty picture.

#include <QIcon>
#include <QPixmap>

#include <string>

QPixmap Picture(const std::string& Name);
// The picture drawn afresh at the sizes a window or tray icon asks for.
QIcon PictureIcon(const std::string& Name);
