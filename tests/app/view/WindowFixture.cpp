#include "tests/app/view/WindowFixture.h"

#include "platform/ui/Application.h"
#include "platform/sys/SettingsFileName.h"
#include "platform/sys/Shell.h"
#include "tests/support/Pump.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <sstream>

TWindowTest::TWindowTest()
{
    Application->SetTitle("Lantana V1.0");
    Site = Home.Root + "/site/";
    WriteFileBytes(Site + "index.html", "<html>home</html>");
    std::filesystem::create_directories(Home.Root + "/program");
    WriteSettings("");
    SetShellOpener([this](const std::string& Address) { Opened.push_back(Address); });
    QObject::connect(&FErrorBoxCloser, &QTimer::timeout, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Errors.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
            box->done(QMessageBox::Ok);
        }
    });
    FErrorBoxCloser.start(10);
}

TWindowTest::~TWindowTest()
{
    View.reset();
    Form.reset();
    Application->OnMinimize = nullptr;
    Application->Restore();
    Application->SetTaskbarButtonVisible(true);
    SetShellOpener(nullptr);
}

std::string TWindowTest::SettingsPath() const
{
    return Home.Config + "/" + SettingsFileNameOf(Application->ExeName());
}

void TWindowTest::WriteSettings(const std::string& DataLines)
{
    WriteFileBytes(SettingsPath(), "[Data]\nDocDir=" + Site + "\nPort=" + std::to_string(Port) +
                                       "\ndns=127.0.0.1\nemail=owner@localhost\n" + DataLines);
}

void TWindowTest::Open(bool TrayAvailable)
{
    Form = std::make_unique<TAppBaseForm>();
    Form->ProgramFolder = Home.Root + "/program/";
    View = std::make_unique<TWindowView>(*Form, *Form->antTaskbarIcon1, TrayAvailable);
    Application->CallHandler([this] { Form->FormCreate(Form.get()); });
    if (Form->WindowState() == wsMinimized)
        Application->Minimize();
    else
        Form->Show();
    PumpFor(20);
}

QAction* TWindowTest::MenuItem(const char* Name) const
{
    for (QAction* action : View->TrayIcon()->contextMenu()->actions())
        if (action->objectName() == QString::fromUtf8(Name))
            return action;
    ADD_FAILURE() << "no menu item " << Name;
    return nullptr;
}

void TWindowTest::TypeInto(QWidget* Edit, const QString& Text)
{
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Edit, Text);
}

void TWindowTest::Click(QWidget* Widget)
{
    QTest::mouseClick(Widget, Qt::LeftButton);
}

// Read from the kernel's socket table, so that asking makes no connection.
bool TWindowTest::Listening(int APort)
{
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", APort);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(ReadFileBytes(table));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, port) == 0)
                return true;
        }
    }
    return false;
}
