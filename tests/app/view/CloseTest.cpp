// Closing the window: the tray menu's exit and the close box both run the
// close sequence; a close that fails leaves the window open.
#include "tests/app/view/WindowFixture.h"

#include "platform/ui/Application.h"
#include "tests/support/Pump.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

namespace {

using TCloseTest = TWindowTest;

// A close ends the one application's loop; the tests that follow in this
// process get a loop that runs again.
void RunLoopAgainLater()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TEST_F(TCloseTest, ExitFromTheHiddenWindowSavesTheSettingsLikeTheCloseBox)
{
    struct {
        const char* Way;
        std::function<void()> Close;
    } ways[] = {
        {"exit from the tray menu while hidden",
         [this] {
             MenuItem("N2")->trigger();
             MenuItem("Exit1")->trigger();
         }},
        {"close box", [this] { Window()->close(); }},
    };
    for (const auto& way : ways) {
        std::filesystem::remove(Home.Config + "/autostart/lantanad.desktop");
        WriteSettings("");
        Open();
        TypeInto(Find<QLineEdit>("Edit4"), "visitor");
        Click(Find<QCheckBox>("autoruncheckbox"));
        Click(Find<QPushButton>("StopButton"));
        TypeInto(Find<QLineEdit>("PortEdit"), " 8484 ");
        TypeInto(Find<QLineEdit>("DocDirEdit"), " /typed/site/ ");
        Click(Find<QPushButton>("StartButton"));
        PumpFor(20);
        way.Close();
        PumpFor(20);
        // Closed, and so the application told to end.
        EXPECT_TRUE(Form->Closed()) << way.Way;
        EXPECT_TRUE(Application->Terminated()) << way.Way;
        EXPECT_FALSE(Window()->isVisible()) << way.Way;
        EXPECT_TRUE(Errors.empty()) << way.Way;
        View.reset();
        Form.reset();
        RunLoopAgainLater();

        std::string settings = ReadFileBytes(SettingsPath());
        EXPECT_NE(settings.find("Port=8484\n"), std::string::npos) << way.Way << "\n" << settings;
        EXPECT_NE(settings.find("DocDir=/typed/site/\n"), std::string::npos) << way.Way;
        EXPECT_NE(settings.find("name=visitor\n"), std::string::npos) << way.Way;
        EXPECT_NE(settings.find("autorun=1\n"), std::string::npos) << way.Way;
        EXPECT_TRUE(std::filesystem::exists(Home.Config + "/autostart/lantanad.desktop")) << way.Way;
    }
}

TEST_F(TCloseTest, CloseThatFailsIsReportedAndTheWindowStays)
{
    Open();
    std::filesystem::remove(SettingsPath());
    std::filesystem::create_directories(SettingsPath()); // unwritable, even for root
    EXPECT_FALSE(Window()->close());
    PumpFor(20);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Title, "Lantana V1.0");
    EXPECT_EQ(Errors[0].Text, "Unable to write to " + SettingsPath());
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_FALSE(Form->Closed());
}

} // namespace
