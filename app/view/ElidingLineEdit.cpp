#include "app/view/ElidingLineEdit.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace {

// The line edit's own margin on either side of its text.
constexpr int TextMargin = 2;

} // namespace

QRect TElidingLineEdit::TextArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return area.marginsRemoved(textMargins()).adjusted(TextMargin, 0, -TextMargin, 0);
}

bool TElidingLineEdit::TextFits() const
{
    return fontMetrics().horizontalAdvance(text()) <= TextArea().width();
}

bool TElidingLineEdit::Elides() const
{
    return echoMode() == QLineEdit::Normal && !TextFits();
}

QString TElidingLineEdit::ShownText() const
{
    return Elides() ? fontMetrics().elidedText(text(), Qt::ElideRight, TextArea().width()) : text();
}

QString TElidingLineEdit::Tip() const
{
    // Inside a combo box the hint is the box's.
    QString hint = toolTip();
    if (hint.isEmpty() && parentWidget() && parentWidget()->inherits("QComboBox"))
        hint = parentWidget()->toolTip();
    if (!Elides())
        return hint;
    return hint.isEmpty() ? text() : text() + "\n" + hint;
}

void TElidingLineEdit::paintEvent(QPaintEvent* Event)
{
    if (hasFocus() || !Elides()) {
        QLineEdit::paintEvent(Event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(TextArea(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}

bool TElidingLineEdit::event(QEvent* Event)
{
    if (Event->type() == QEvent::ToolTip && Elides()) {
        QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), Tip(), this);
        return true;
    }
    return QLineEdit::event(Event);
}
