#pragma once
// The controller with its window on the offscreen display: a scratch
// config and runtime folder, a settings file written first (port 8181 on
// all addresses, the site a scratch folder, the DNS server on loopback),
// shell requests recorded, and every error box closed and recorded so
// that no test waits on one.

#include "app/AppBaseForm.h"
#include "app/view/WindowView.h"
#include "tests/support/ScratchHome.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct TShownError {
    std::string Title;
    std::string Text;
};

class TWindowTest : public ::testing::Test {
protected:
    static constexpr int Port = 8181;

    TWindowTest();
    ~TWindowTest() override;

    // The settings file the form reads, with these lines under [Data].
    std::string SettingsPath() const;
    void WriteSettings(const std::string& DataLines);
    // Builds the form and its window, runs the creation sequence and
    // shows the window as the application's run does.
    void Open(bool TrayAvailable = true);

    template <typename TWidget>
    TWidget* Find(const char* Name) const
    {
        auto* widget = View->MainWindow()->findChild<TWidget*>(QString::fromUtf8(Name));
        EXPECT_NE(widget, nullptr) << Name;
        return widget;
    }
    QAction* MenuItem(const char* Name) const;
    QWidget* Window() const { return View->MainWindow(); }

    // Replaces the text of an edit as a user would: select all, type.
    static void TypeInto(QWidget* Edit, const QString& Text);
    static void Click(QWidget* Widget);
    // Whether something listens on 127.0.0.1:Port.
    static bool Listening(int APort);

    TScratchHome Home;
    std::string Site;
    std::unique_ptr<TAppBaseForm> Form;
    std::unique_ptr<TWindowView> View;
    std::vector<std::string> Opened;
    std::vector<TShownError> Errors;

private:
    QTimer FErrorBoxCloser;
};
