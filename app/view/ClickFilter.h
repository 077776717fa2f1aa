#pragma once
// Makes a widget that has no click of its own (a label, a picture)
// report one: the left button pressed and released on it.

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

class TClickFilter : public QObject {
public:
    TClickFilter(QWidget* Widget, std::function<void()> AOnClick) : QObject(Widget), FOnClick(std::move(AOnClick))
    {
        Widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        auto* widget = static_cast<QWidget*>(Watched);
        if (Event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
            FPressed = true;
        if (Event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
            bool inside = widget->rect().contains(static_cast<QMouseEvent*>(Event)->position().toPoint());
            bool clicked = FPressed && inside && widget->isEnabled();
            FPressed = false;
            if (clicked)
                FOnClick();
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<void()> FOnClick;
    bool FPressed = false;
};
