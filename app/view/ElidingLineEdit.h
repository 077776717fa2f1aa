#pragma once
// A line edit whose text, while nobody types in it, is cut with "…" where
// it is too long for the field, and shown whole as its tip.

#include <QLineEdit>

class TElidingLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    bool TextFits() const;
    // What the field shows while it has no focus.
    QString ShownText() const;
    // The tip: the whole text where it does not fit, above the hint.
    QString Tip() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    QRect TextArea() const;
    bool Elides() const;
};
