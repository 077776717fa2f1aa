// Hiding the window to the tray and bringing it back; without a tray the
// taskbar keeps it.
#include "tests/app/view/WindowFixture.h"

#include "platform/ui/Application.h"
#include "tests/support/Pump.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace {

class TTrayTest : public TWindowTest {
protected:
    // N1 (show) and N2 (hide) as the window's state sets them.
    void ExpectShown(bool Shown)
    {
        EXPECT_EQ(MenuItem("N1")->isEnabled(), !Shown);
        EXPECT_EQ(MenuItem("N2")->isEnabled(), Shown);
    }

    void TrayClick()
    {
        emit View->TrayIcon()->activated(QSystemTrayIcon::Trigger);
        PumpFor(20);
    }
};

TEST_F(TTrayTest, MenuHoldsTheSixItemsInOrder)
{
    Open();
    QStringList captions;
    for (QAction* action : View->TrayIcon()->contextMenu()->actions())
        captions << action->text();
    EXPECT_EQ(captions, (QStringList{QString::fromUtf8("显示主窗口(&X)"), QString::fromUtf8("最小化显示(&M)"),
                                     QString::fromUtf8("启动Web服务(&S)"), QString::fromUtf8("停止Web服务(&T)"),
                                     QString::fromUtf8("访问软件主页(V)"), QString::fromUtf8("退出(&Exit)")}));
    ExpectShown(true);
    for (const char* name : {"N3", "Exit1"})
        EXPECT_TRUE(MenuItem(name)->isEnabled()) << name;
}

TEST_F(TTrayTest, MinimizingHidesTheWindowAndTheTrayClickBringsItBack)
{
    Open();
    QWidget* window = Window();
    window->showMinimized(); // the minimize box
    PumpFor(20);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(Application->TaskbarButtonVisible());
    ExpectShown(false);

    TrayClick();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_FALSE(Application->Minimized());
    EXPECT_TRUE(Application->TaskbarButtonVisible());
    ExpectShown(true);

    // Also when it is shown already.
    TrayClick();
    EXPECT_TRUE(window->isVisible());
    ExpectShown(true);
}

TEST_F(TTrayTest, MenuHidesAndShowsTheWindow)
{
    Open();
    MenuItem("N2")->trigger();
    PumpFor(20);
    EXPECT_FALSE(Window()->isVisible());
    ExpectShown(false);
    MenuItem("N1")->trigger();
    PumpFor(20);
    EXPECT_TRUE(Window()->isVisible());
    ExpectShown(true);
}

TEST_F(TTrayTest, StartMinimizedBeginsInTheTray)
{
    WriteSettings("automin=1\n");
    Open();
    EXPECT_FALSE(Window()->isVisible());
    ExpectShown(false);
    TrayClick();
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_FALSE(Window()->isMinimized());
    ExpectShown(true);
}

// Without a tray nothing could bring a hidden window back: it is
// minimized to the taskbar instead, and restoring it there shows it.
TEST_F(TTrayTest, WithoutATrayTheWindowIsMinimizedInsteadOfHidden)
{
    Open(false);
    QWidget* window = Window();
    window->showMinimized();
    PumpFor(20);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    ExpectShown(false);

    window->showNormal(); // restored from the taskbar
    PumpFor(20);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_FALSE(Application->Minimized());
    ExpectShown(true);
}

TEST_F(TTrayTest, WithoutATrayStartMinimizedShowsOnTheTaskbar)
{
    WriteSettings("automin=1\n");
    Open(false);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_TRUE(Window()->isMinimized());
    ExpectShown(false);
    Window()->showNormal();
    PumpFor(20);
    EXPECT_FALSE(Window()->isMinimized());
    ExpectShown(true);
}

} // namespace
