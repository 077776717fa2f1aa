/*
 * Paints the named pictures from shapes sized as fractions of the side, so that one routine serves
 * every size. Picture and PictureIcon look a name up in Kinds, which pairs it with a natural size
 * and a painting function, and Square runs that function on a transparent pixmap. The studio page
 * is not square, so it stays out of the table and Picture paints it at one fixed size.
 */
#include "app/view/Pictures.h"

#include "app/view/QtText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>
#include <map>

namespace {

using TPainting = std::function<void(QPainter&, qreal Side)>;

struct TPictureKind {
    QSize NaturalSize;
    TPainting Paint; // in a square of the given side, from the origin
};

// One small flower of the head: four round petals and an eye.
void Floret(QPainter& P, QPointF Centre, qreal Radius, const QColor& Petal, qreal Turn)
{
    P.setPen(QPen(Petal.darker(135), Radius * 0.08));
    P.setBrush(Petal);
    // Petal centres lie 0.48 of Radius out and petals have a radius of 0.5, so the flower reaches
    // 0.98 of Radius before its outline, and neighbours overlap. The eye comes last to cover the
    // middle.
    for (int i = 0; i < 4; ++i) {
        qreal angle = Turn + i * M_PI / 2;
        QPointF petal = Centre + QPointF(std::cos(angle), std::sin(angle)) * Radius * 0.48;
        P.drawEllipse(petal, Radius * 0.5, Radius * 0.5);
    }
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(250, 235, 120));
    P.drawEllipse(Centre, Radius * 0.2, Radius * 0.2);
}

// The leaf is drawn along the x axis and the painter turned about its base. As y runs downwards,
// angles turn clockwise: 30 points down to the right, 150 down to the left. Restoring the painter
// keeps the turn from moving whatever is drawn next.
void Leaf(QPainter& P, QPointF Base, qreal Length, qreal AngleDegrees)
{
    P.save();
    P.translate(Base);
    P.rotate(AngleDegrees);
    QPainterPath path;
    path.moveTo(0, 0);
    path.quadTo(Length * 0.5, -Length * 0.32, Length, 0);
    path.quadTo(Length * 0.5, Length * 0.32, 0, 0);
    P.setPen(QPen(QColor(40, 100, 40), Length * 0.03));
    P.setBrush(QColor(70, 150, 60));
    P.drawPath(path);
    P.drawLine(QPointF(0, 0), QPointF(Length * 0.9, 0));
    P.restore();
}

// A lantana flower head: pink florets round the rim, orange ones inside,
// yellow ones at the heart, over two leaves.
void PaintLantana(QPainter& P, qreal Side)
{
    QPointF centre(Side * 0.5, Side * 0.46);
    Leaf(P, QPointF(Side * 0.5, Side * 0.62), Side * 0.48, 150);
    Leaf(P, QPointF(Side * 0.5, Side * 0.62), Side * 0.48, 30);
    // The rings are painted from the rim inwards, each lying over the one before. For a side of
    // 100, florets of radius 11 stand 29 and then 16 from the centre, and the last three, of
    // radius 9.9, stand 5 from it.
    qreal floret = Side * 0.11;
    for (int i = 0; i < 9; ++i) {
        qreal angle = i * 2 * M_PI / 9;
        Floret(P, centre + QPointF(std::cos(angle), std::sin(angle)) * Side * 0.29, floret, QColor(226, 70, 125), angle);
    }
    for (int i = 0; i < 6; ++i) {
        qreal angle = 0.4 + i * 2 * M_PI / 6;
        Floret(P, centre + QPointF(std::cos(angle), std::sin(angle)) * Side * 0.16, floret, QColor(242, 140, 40), angle);
    }
    for (int i = 0; i < 3; ++i) {
        qreal angle = 1.0 + i * 2 * M_PI / 3;
        Floret(P, centre + QPointF(std::cos(angle), std::sin(angle)) * Side * 0.05, floret * 0.9, QColor(255, 210, 60), angle);
    }
}

void PaintGlobe(QPainter& P, QRectF Box)
{
    // Centred up and to the left of the middle, so that the globe looks lit from there.
    QRadialGradient sea(Box.center() - QPointF(Box.width() * 0.15, Box.height() * 0.15), Box.width() * 0.7);
    sea.setColorAt(0, QColor(140, 200, 255));
    sea.setColorAt(1, QColor(20, 80, 170));
    P.setPen(QPen(QColor(15, 50, 120), Box.width() * 0.04));
    P.setBrush(sea);
    P.drawEllipse(Box);
    P.setPen(QPen(QColor(255, 255, 255, 200), Box.width() * 0.03));
    P.setBrush(Qt::NoBrush);
    for (qreal squeeze : {0.2, 0.6})
        P.drawEllipse(QRectF(Box.center().x() - Box.width() * squeeze / 2, Box.top(), Box.width() * squeeze, Box.height()));
    P.drawLine(QPointF(Box.center().x(), Box.top()), QPointF(Box.center().x(), Box.bottom()));
    for (qreal level : {0.25, 0.5, 0.75}) {
        qreal y = Box.top() + Box.height() * level;
        // Half the chord of a circle of diameter 1 at this height, so that the parallels end on
        // the rim: level 0.25 gives the root of 0.1875, about 0.433 of the width. It fits only a
        // square Box.
        qreal half = std::sqrt(0.25 - (level - 0.5) * (level - 0.5)) * Box.width();
        P.drawLine(QPointF(Box.center().x() - half, y), QPointF(Box.center().x() + half, y));
    }
}

// The site seen from the world: a globe with the flower on its shore.
void PaintLogo(QPainter& P, qreal Side)
{
    PaintGlobe(P, QRectF(Side * 0.06, Side * 0.06, Side * 0.78, Side * 0.78));
    Floret(P, QPointF(Side * 0.76, Side * 0.76), Side * 0.17, QColor(226, 70, 125), 0.3);
}

void PaintVisit(QPainter& P, qreal Side)
{
    PaintGlobe(P, QRectF(Side * 0.08, Side * 0.08, Side * 0.84, Side * 0.84));
}

// Text drawn at the top of Area, its font made smaller where the text
// (a translation may be longer) would not fit the width.
void DrawFitted(QPainter& P, QFont Font, const QRectF& Area, const QString& Text)
{
    // Font must be sized in pixels: for one sized in points pixelSize() is -1 and nothing shrinks.
    // At 8 pixels the shrinking stops, even if the text is still too wide.
    while (Font.pixelSize() > 8 && QFontMetricsF(Font).horizontalAdvance(Text) > Area.width())
        Font.setPixelSize(Font.pixelSize() - 1);
    P.setFont(Font);
    P.drawText(Area, Qt::AlignLeft | Qt::AlignTop, Text);
}

void PaintStudio(QPainter& P, QSize Size)
{
    QRectF page(0.5, 0.5, Size.width() - 1, Size.height() - 1);
    QLinearGradient sky(page.topLeft(), page.bottomLeft());
    sky.setColorAt(0, QColor(236, 248, 232));
    sky.setColorAt(1, QColor(255, 250, 240));
    P.setPen(QPen(QColor(120, 170, 110), 1.5));
    P.setBrush(sky);
    P.drawRoundedRect(page, 18, 18);

    qreal flower = Size.height() * 0.62;
    P.save();
    P.translate(Size.width() * 0.05, (Size.height() - flower) / 2);
    PaintLantana(P, flower);
    P.restore();

    // At 560 by 320 the flower is 198.4 wide, so the text starts at 28 + 198.4 + 24 = 250.4 and
    // has 289.6 of width. The title begins at 32 pixels and the other lines at 17, before any
    // shrinking.
    qreal left = Size.width() * 0.05 + flower + 24;
    QRectF text(left, 0, Size.width() - left - 20, Size.height());
    QFont title;
    title.setPixelSize(Size.height() / 10);
    title.setBold(true);
    P.setPen(QColor(40, 100, 40));
    DrawFitted(P, title, text.adjusted(0, Size.height() * 0.22, 0, 0), ToCaption("Lantana 工作室"));
    QFont line;
    line.setPixelSize(Size.height() / 18);
    P.setPen(QColor(70, 70, 70));
    DrawFitted(P, line, text.adjusted(0, Size.height() * 0.45, 0, 0), ToCaption("Lantana V1.0 个人网站服务器"));
    line.setUnderline(true);
    P.setPen(QColor(0, 0, 255));
    DrawFitted(P, line, text.adjusted(0, Size.height() * 0.6, 0, 0), ToCaption("点击访问软件主页"));
}

const std::map<std::string, TPictureKind>& Kinds()
{
    // Built on the first call and unchanged afterwards, so an iterator from one call can be
    // compared with end() from another.
    static const std::map<std::string, TPictureKind> kinds = {
        {"lantana", {QSize(64, 64), PaintLantana}},
        {"logo", {QSize(64, 64), PaintLogo}},
        {"visit", {QSize(20, 20), PaintVisit}},
    };
    return kinds;
}

QPixmap Blank(QSize Size)
{
    QPixmap pixmap(Size);
    // A new pixmap's contents are undefined; what the painting does not cover must be made
    // transparent first.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap Square(const TPictureKind& Kind, int Side)
{
    QPixmap pixmap = Blank(QSize(Side, Side));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Kind.Paint(painter, Side);
    return pixmap;
}

} // namespace

QPixmap Picture(const std::string& Name)
{
    if (Name == "studio") {
        QPixmap pixmap = Blank(QSize(560, 320));
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        PaintStudio(painter, pixmap.size());
        return pixmap;
    }
    auto kind = Kinds().find(Name);
    if (kind == Kinds().end())
        return QPixmap();
    // Only the width is used, so natural sizes in the table must be square.
    return Square(kind->second, kind->second.NaturalSize.width());
}

QIcon PictureIcon(const std::string& Name)
{
    auto kind = Kinds().find(Name);
    // For a name outside the table, the studio page gives an icon of a single size, and an unknown
    // name a null pixmap and so an empty icon.
    if (kind == Kinds().end())
        return QIcon(Picture(Name));
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(Square(kind->second, side));
    return icon;
}
