/*
 * Checks the one Application object: its error reports, its main form and minimized state, and its
 * loop. The object is shared by the whole process, so tests that give it a handler, an error box
 * or a form take them out again, and tests that terminate it run in a forked child whose exit code
 * 0 means success. TSoon queues work before Run is called, and the loop carries it out once it
 * turns.
 */
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/sys/IniFile.h"
#include "platform/loop/Messages.h"

#include "tests/support/ForkedChild.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

// Runs Action from the loop once it turns.
class TSoon {
public:
    // Posting only queues the message, so Action does not run inside this constructor but when the
    // loop dispatches it.
    explicit TSoon(std::function<void()> Action)
        : FAction(std::move(Action)), FWindow([this](TMessage&) { FAction(); })
    {
        PostMessage(FWindow.Handle(), WM_USER, 0, 0);
    }

private:
    // Declared before the window whose handler calls it, so it is built first and destroyed last.
    std::function<void()> FAction;
    TMessageWindow FWindow;
};

TEST(Application, TheDefaultErrorReportWritesTitleAndTextOnStderrAndGoesOn)
{
    Application->SetTitle("Lantana V1.0");
    // For stderr a CR LF pair becomes LF, while a CR or LF standing alone is left as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"Error 98 in function Bind\r\nAddress already in use",
         "Lantana V1.0: Error 98 in function Bind\nAddress already in use\n"},
        {"Unable to write to /root/.config/lantaini", "Lantana V1.0: Unable to write to /root/.config/lantaini\n"},
        {"a lone\rCR and a lone\nLF stay", "Lantana V1.0: a lone\rCR and a lone\nLF stay\n"},
    };
    for (const auto& [text, expected] : cases) {
        testing::internal::CaptureStderr();
        bool wentOn = false;
        // CallHandler must catch what the handler throws; if the exception got out, the lines
        // after it would not run.
        Application->CallHandler([&] { throw EIniFileException(text); });
        wentOn = true;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
        EXPECT_TRUE(wentOn);
    }
    testing::internal::CaptureStderr();
    // An int carries no message, so a fixed text is reported instead.
    Application->CallHandler([] { throw 42; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Lantana V1.0: Unknown exception\n");
}

TEST(Application, AnErrorBoxTakesTheReportWhenTheViewSetsOne)
{
    Application->SetTitle("Lantana V1.0");
    std::vector<std::pair<std::string, std::string>> boxes;
    Application->SetErrorBox([&](const std::string& Title, const std::string& Text) { boxes.emplace_back(Title, Text); });
    testing::internal::CaptureStderr();
    Application->CallHandler([] { throw std::runtime_error("Error 98 in function Bind\r\nAddress already in use"); });
    // An empty box puts the stderr report back, and it must go before boxes does, which the lambda
    // refers to.
    Application->SetErrorBox({});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The box gets title and text apart and with the CR LF intact, unlike the line written to
    // stderr.
    EXPECT_EQ(boxes, (std::vector<std::pair<std::string, std::string>>{
                         {"Lantana V1.0", "Error 98 in function Bind\r\nAddress already in use"}}));
}

TEST(Application, ExeNameIsTheRunningProgramsFullPath)
{
    std::string exe = Application->ExeName();
    EXPECT_EQ(exe.front(), '/');
    EXPECT_TRUE(exe.ends_with("/test_platform")) << exe;
    // Compares the files themselves and not their spelling, following the link in /proc to the
    // running program.
    EXPECT_TRUE(std::filesystem::equivalent(exe, "/proc/self/exe"));
}

TEST(Application, ADisplayExistsWhenDisplayOrWaylandDisplayIsSet)
{
    TScratchHome home;
    struct TCase {
        std::optional<std::string> Display, Wayland;
        bool Expected;
    };
    // A variable that is set but empty counts as no display.
    const TCase cases[] = {
        {std::nullopt, std::nullopt, false}, {"", "", false},        {":0", std::nullopt, true},
        {std::nullopt, "wayland-0", true},   {":0", "wayland-0", true},
    };
    for (const TCase& c : cases) {
        home.Keep("DISPLAY", c.Display);
        home.Keep("WAYLAND_DISPLAY", c.Wayland);
        EXPECT_EQ(TApplication::HasDisplay(), c.Expected) << c.Display.value_or("-") << " " << c.Wayland.value_or("-");
    }
}

TEST(Application, MinimizingFiresOnMinimizeOnceAndRestoringBringsTheFormBack)
{
    TForm form;
    Application->SetMainForm(&form);
    form.SetWindowState(wsMinimized);
    int minimized = 0;
    Application->OnMinimize = [&](TObject* Sender) {
        EXPECT_EQ(Sender, Application);
        ++minimized;
    };
    std::vector<TChangeKind> notices;
    int id = Application->Subscribe([&](const TChange& Change) { notices.push_back(Change.Kind); });
    Application->Minimize();
    Application->Minimize();
    EXPECT_TRUE(Application->Minimized());
    Application->Restore();
    EXPECT_FALSE(Application->Minimized());
    // The form was minimized before the application was, yet Restore leaves it normal.
    EXPECT_EQ(form.WindowState(), wsNormal);
    Application->SetTaskbarButtonVisible(false);
    Application->SetHintColor(clLime);
    // Leaving first keeps the taskbar button's return to visible out of the recorded notices.
    Application->Unsubscribe(id);
    Application->SetTaskbarButtonVisible(true);
    // The handler refers to a local counter and the main form is a local object, so both must be
    // taken out before the test returns.
    Application->OnMinimize = nullptr;
    Application->SetMainForm(nullptr);
    EXPECT_EQ(minimized, 1);
    // Two Minimize calls and one Restore give two Minimized notices and one OnMinimize event, so
    // the repeated call is silent.
    EXPECT_EQ(notices, (std::vector<TChangeKind>{TChangeKind::Minimized, TChangeKind::Minimized,
                                                 TChangeKind::TaskbarButton, TChangeKind::HintColor}));
    EXPECT_EQ(Application->HintColor(), RGB(0, 255, 0));
}

// The rest run in a child: the one application object terminates there.

TEST(Application, RunShowsTheMainFormAndEndsOnTerminate)
{
    EXPECT_EQ(RunInChild([] {
                  TForm form;
                  // Hidden first, so that finding the form visible in the loop can be put down to
                  // Run.
                  form.Hide();
                  Application->SetMainForm(&form);
                  bool shownInLoop = false;
                  TSoon soon([&] {
                      shownInLoop = form.Visible();
                      Application->Terminate();
                  });
                  Application->Run();
                  return shownInLoop && Application->Terminated() ? 0 : 1;
              }),
              0);
}

TEST(Application, AMinimizedMainFormStartsThroughOnMinimize)
{
    EXPECT_EQ(RunInChild([] {
                  TForm form;
                  Application->SetMainForm(&form);
                  form.Hide();
                  form.SetWindowState(wsMinimized);
                  int minimized = 0;
                  Application->OnMinimize = [&](TObject*) { ++minimized; };
                  TSoon soon([] { Application->Terminate(); });
                  Application->Run();
                  // Run fires OnMinimize for a form that is already minimized and leaves it
                  // hidden.
                  return minimized == 1 && !form.Visible() ? 0 : 1;
              }),
              0);
}

TEST(Application, TerminatingBeforeTheLoopEndsItAtItsFirstTurn)
{
    EXPECT_EQ(RunInChild([] {
                  TForm form;
                  Application->SetMainForm(&form);
                  form.Hide();
                  bool handled = false;
                  // Queued ahead of Terminate, yet it must not be handled, because the loop ends
                  // before it dispatches anything.
                  TSoon soon([&] { handled = true; });
                  Application->Terminate();
                  Application->Run();
                  return !handled && !form.Visible() ? 0 : 1;
              }),
              0);
}

// The first close fails as a settings file that cannot be written does; the
// error is reported, the program goes on, and the next signal closes it.
int CloseBySignal(int Signal)
{
    // The first signal comes from inside the loop and closes the form, whose OnClose throws. The
    // error goes to the box, which raises the signal again, and the second close goes through and
    // lets Run return. So closes must be 2, and the report must hold the first failure.
    return RunInChild([Signal] {
        Application->SetTitle("Lantana V1.0");
        TForm form;
        Application->SetMainForm(&form);
        int closes = 0;
        form.OnClose = [&](TObject*, TCloseAction&) {
            if (++closes == 1)
                throw EIniFileException("Unable to write to /x/lantaini");
        };
        std::string reported;
        Application->SetErrorBox([&](const std::string& Title, const std::string& Text) {
            reported = Title + ": " + Text;
            // Raised while the first error is still being reported, so this also shows that a
            // signal arriving then is not lost.
            std::raise(Signal);
        });
        TSoon soon([Signal] { std::raise(Signal); });
        Application->Run();
        return closes == 2 && reported == "Lantana V1.0: Unable to write to /x/lantaini" ? 0 : 1;
    });
}

TEST(Application, SigtermAndSigintCloseTheMainFormAsItsCloseBoxWould)
{
    EXPECT_EQ(CloseBySignal(SIGTERM), 0);
    EXPECT_EQ(CloseBySignal(SIGINT), 0);
}

} // namespace
