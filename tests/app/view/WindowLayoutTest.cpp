// The window as the user first sees it.
#include "tests/app/view/WindowFixture.h"

#include "outbox/MailQueue.h"
#include "platform/ui/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>

namespace {

QString Shown(QWidget* Widget)
{
    if (auto* label = qobject_cast<QLabel*>(Widget))
        return label->text();
    if (auto* box = qobject_cast<QGroupBox*>(Widget))
        return box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(Widget))
        return button->text();
    return "?";
}

using TWindowLayoutTest = TWindowTest;

TEST_F(TWindowLayoutTest, EveryCaptionOfTheFirstTabIsShownInItsGroup)
{
    Open();
    struct {
        const char* Group;
        const char* Name;
        const char* Text;
    } cases[] = {
        {"ToolsPanel", "GroupBox1", "网站参数设置"},
        {"GroupBox1", "Label1", "网站目录："},
        {"GroupBox1", "Label2", "端口："},
        {"GroupBox1", "DisplayHeaderCheckBox", "显示网页标题信息"},
        {"GroupBox1", "Label3", "默认首页："},
        {"GroupBox1", "Label4", "在线人数："},
        {"GroupBox1", "ClientCountLabel", "0"},
        {"GroupBox1", "StartButton", "启动Web服务"},
        {"GroupBox1", "StopButton", "停止Web服务"},
        {"GroupBox1", "ClearButton", "清除Log"},
        {"ToolsPanel", "GroupBox2", "域名参数设置"},
        {"GroupBox2", "Label5", "域名后缀："},
        {"GroupBox2", "Label6", "免费域名："},
        {"GroupBox2", "Label7", "修改口令："},
        {"GroupBox2", "Label8", "当前本机IP地址："},
        {"GroupBox2", "NicUpdateLabel", ""},
        {"ToolsPanel", "GroupBox3", "邮件参数设置"},
        {"GroupBox3", "Label9", "DNS："},
        {"GroupBox3", "Label10", "Email："},
        {"GroupBox3", "autoruncheckbox", "登录桌面时自动运行"},
        {"GroupBox3", "automincheckbox", "启动后最小化"},
        {"GroupBox3", "SpeedButton1", "点此访问网站"},
    };
    for (const auto& c : cases) {
        QWidget* widget = Find<QWidget>(c.Name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(Shown(widget), QString::fromUtf8(c.Text)) << c.Name;
        EXPECT_EQ(widget->parentWidget()->objectName(), c.Group) << c.Name;
        EXPECT_TRUE(widget->isVisible()) << c.Name;
    }
    // Side by side, each as wide as the form says.
    auto* left = Find<QGroupBox>("GroupBox1");
    auto* middle = Find<QGroupBox>("GroupBox2");
    auto* right = Find<QGroupBox>("GroupBox3");
    EXPECT_EQ(left->size(), QSize(249, 145));
    EXPECT_EQ(middle->size(), QSize(177, 145));
    EXPECT_EQ(right->size(), QSize(153, 145));
    EXPECT_LT(left->geometry().right(), middle->x());
    EXPECT_LT(middle->geometry().right(), right->x());
    EXPECT_FALSE(Find<QToolButton>("SpeedButton1")->icon().isNull());
    // The address updates' line fits under the address, inside the group.
    auto* updates = Find<QLabel>("NicUpdateLabel");
    Form->NicUpdateLabel->SetCaption("203.0.113.7,2001:db8::1: good");
    QApplication::processEvents();
    EXPECT_GT(updates->y(), Find<QLineEdit>("Edit3")->geometry().bottom());
    EXPECT_LE(updates->geometry().bottom(), middle->height()) << updates->geometry().bottom();
    EXPECT_LE(updates->geometry().right(), middle->width()) << updates->geometry().right();
}

TEST_F(TWindowLayoutTest, WindowTabsLogAndHints)
{
    Open();
    QWidget* window = Window();
    EXPECT_EQ(window->windowTitle(), "Lantana V1.0");
    EXPECT_EQ(window->size(), QSize(609, 433));
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred as far as the platform's frame, unknown before the first
    // show, lets it be.
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 8);
    EXPECT_FALSE(QApplication::windowIcon().isNull());

    auto* pages = Find<QTabWidget>("PageControl1");
    EXPECT_EQ(pages->geometry(), window->rect());
    EXPECT_EQ(pages->tabPosition(), QTabWidget::South);
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), QString::fromUtf8("系统参数设置"));
    EXPECT_EQ(pages->tabText(1), QString::fromUtf8("软件版本信息"));
    EXPECT_EQ(pages->currentIndex(), 0);

    // Below the 148-pixel panel the site's addresses, then the log filling
    // the rest above a line for each road.
    auto* panel = Find<QWidget>("ToolsPanel");
    auto* addresses = Find<QWidget>("AddressPanel");
    auto* log = Find<QPlainTextEdit>("DisplayMemo");
    int below = panel->parentWidget()->height() - 148;
    EXPECT_EQ(panel->geometry(), QRect(0, 0, panel->parentWidget()->width(), 148));
    EXPECT_EQ(addresses->geometry(), QRect(0, 148, 170, below));
    auto* logPanel = Find<QWidget>("LogPanel");
    EXPECT_EQ(logPanel->geometry(), QRect(170, 148, logPanel->parentWidget()->width() - 170, below));
    EXPECT_EQ(Find<QWidget>("StatusPanel")->geometry(), QRect(0, below - 64, logPanel->width(), 64));
    EXPECT_EQ(log->geometry(), QRect(0, 0, logPanel->width(), below - 64));
    // Only loopback is up here: one link, and no code for a phone.
    EXPECT_EQ(Find<QLabel>("AddressLink1")->text(), "http://127.0.0.1:" + QString::number(Port) + "/");
    EXPECT_TRUE(Find<QLabel>("AddressLink2")->isHidden());
    EXPECT_TRUE(Find<QLabel>("AddressQrCode")->pixmap().isNull());
    EXPECT_TRUE(QFontInfo(log->font()).fixedPitch());
    EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(log->isReadOnly());
    EXPECT_EQ(log->toPlainText(), "Server is waiting for connections\nhttp://127.0.0.1:" + QString::number(Port) +
                                      "/\nSubmissions are stored in " + QString::fromStdString(Form->ProgramFolder));
    EXPECT_TRUE(Find<QPlainTextEdit>("Memo1")->isHidden());

    EXPECT_EQ(Find<QLineEdit>("Edit5")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Find<QLineEdit>("Edit3")->isReadOnly());
    auto* suffix = Find<QComboBox>("ComboBox1");
    EXPECT_TRUE(suffix->isEditable());
    EXPECT_EQ(suffix->count(), 2);
    EXPECT_EQ(suffix->currentText(), suffix->itemText(0));
    EXPECT_TRUE(suffix->toolTip().startsWith(QString::fromUtf8("点此申请：http")));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(0, 255, 0));

    EXPECT_EQ(View->TrayIcon()->toolTip(), "Lantana V1.0");
    EXPECT_FALSE(View->TrayIcon()->icon().isNull());
}

// The box is narrower than its items: its list is not, so that no item is
// cut short and the two suffixes can be told apart.
TEST_F(TWindowLayoutTest, DomainBoxListShowsEveryItemWhole)
{
    Open();
    auto* suffix = Find<QComboBox>("ComboBox1");
    const QRect placed = suffix->geometry();
    EXPECT_EQ(placed, QRect(72, 16, 97, 20));
    suffix->showPopup();
    ASSERT_TRUE(suffix->view()->isVisible());
    const QFontMetrics metrics(suffix->view()->font());
    for (int i = 0; i < suffix->count(); ++i) {
        SCOPED_TRACE(suffix->itemText(i).toStdString());
        const QModelIndex item = suffix->model()->index(i, 0);
        EXPECT_GE(suffix->view()->visualRect(item).width(), metrics.horizontalAdvance(suffix->itemText(i)));
        EXPECT_GE(suffix->view()->viewport()->width(), metrics.horizontalAdvance(suffix->itemText(i)));
    }
    EXPECT_GE(suffix->view()->viewport()->width(), suffix->view()->sizeHintForColumn(0));
    suffix->hidePopup();
    EXPECT_EQ(suffix->geometry(), placed);
}

TEST_F(TWindowLayoutTest, SecondTabHoldsTheUserGuideAndThirdThePicture)
{
    Open();
    auto* guide = Find<QPlainTextEdit>("Memo2");
    EXPECT_EQ(guide->width(), 337);
    EXPECT_TRUE(guide->isReadOnly());
    QStringList lines = guide->toPlainText().split(u'\n');
    EXPECT_EQ(lines.size(), Form->Memo2->Lines().Count());
    EXPECT_GE(lines.size(), 25);
    EXPECT_LE(lines.size(), 40);
    // What the guide has to explain.
    for (const char* topic : {"端口80", "IP地址", "免费域名", "日期和时间", "SMTP", "DNS", "Email"})
        EXPECT_TRUE(guide->toPlainText().contains(QString::fromUtf8(topic))) << topic;

    auto* title = Find<QLabel>("Label13");
    EXPECT_EQ(title->text(), "Lantana V1.0");
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    for (const char* name : {"Image2", "Image3"})
        EXPECT_FALSE(Find<QLabel>(name)->pixmap().isNull()) << name;
    for (const char* name : {"cwHyperLink1", "cwHyperLink5"}) {
        auto* link = Find<QLabel>(name);
        EXPECT_TRUE(link->font().underline()) << name;
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor) << name;
    }

    auto* picture = Find<QLabel>("Image1");
    EXPECT_EQ(picture->geometry(), picture->parentWidget()->rect());
    EXPECT_EQ(picture->alignment(), Qt::AlignCenter);
    EXPECT_EQ(picture->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(picture->pixmap().isNull());
}

} // namespace

TEST_F(TWindowLayoutTest, ALongRoadLineIsCutBeforeTheSettingsButtonAndShownWholeAsItsTip)
{
    Open();
    const std::string line = "Mail copy of 20270101120000: failed: 550 5.1.1 <owner@example.net>: Recipient address "
                             "rejected: User unknown in virtual mailbox table";
    Form->MailQueue1->OnReport(CopyFailed("20270101120000", "550 5.1.1 <owner@example.net>: Recipient address "
                                                            "rejected: User unknown in virtual mailbox table"));
    QApplication::processEvents();
    auto* status = Find<QLabel>("MailStatusLabel");
    EXPECT_TRUE(status->text().endsWith(QString::fromUtf8("…"))) << status->text().toStdString();
    EXPECT_EQ(status->toolTip().toStdString(), line.substr(line.find("failed")).insert(0, "Mail: "));
    EXPECT_LT(status->geometry().right(), Find<QWidget>("SettingsButton")->x()) << status->geometry().right();
}
