#pragma once
// The main window with its settings window, and the moves of an owner in
// it: open it from the first tab, type over a field on its page, tick a
// box, press OK.

#include "tests/app/view/WindowFixture.h"

#include "platform/sys/IniFile.h"
#include "tests/support/Pump.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <string>

class TSettingsTest : public TWindowTest {
protected:
    QWidget* Dialog() const { return View->Dialog("SettingsForm"); }

    template <typename TWidget>
    TWidget* Field(const char* Name) const
    {
        auto* widget = Dialog()->findChild<TWidget*>(QString::fromUtf8(Name));
        EXPECT_NE(widget, nullptr) << Name;
        return widget;
    }

    void OpenSettings()
    {
        Click(Find<QPushButton>("SettingsButton"));
        PumpFor(20);
        ASSERT_TRUE(Dialog()->isVisible());
    }

    // Brings the field's page to the front and types Text over its value.
    void Type(const char* Name, const QString& Text)
    {
        auto* edit = Field<QLineEdit>(Name);
        ShowPageOf(edit);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, Text);
    }

    void Check(const char* Name, bool Checked)
    {
        auto* box = Field<QCheckBox>(Name);
        ShowPageOf(box);
        if (box->isChecked() != Checked)
            box->click(); // its box, wherever the caption ends
    }

    void ShowPageOf(QWidget* Widget)
    {
        auto* pages = Field<QTabWidget>("SettingsPages");
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->isAncestorOf(Widget))
                pages->setCurrentIndex(i);
        PumpFor(10);
    }

    void PressOk()
    {
        Click(Field<QPushButton>("OkButton"));
        PumpFor(20);
    }

    QString ProblemOf(const char* Stem) const
    {
        auto* label = Dialog()->findChild<QLabel*>(QString::fromUtf8(Stem) + "Problem");
        return label && !label->isHidden() ? label->text() : QString();
    }

    std::string Saved(const char* Key) const { return TIniFile(SettingsPath()).ReadString("Data", Key, "<absent>"); }
};

