/*
 * Puts together the view of a windowed run: application-wide settings first, then the main window,
 * the windows of the forms it owns, the tray icon and the error box handler. Later changes of the
 * hint colour come in through FApplication, and errors through the handler. Application must exist
 * before construction, since the first member initialiser already uses it.
 */
#include "app/view/WindowView.h"

#include "app/view/MainWindowView.h"
#include "app/view/Pictures.h"
#include "app/view/QtText.h"
#include "app/view/Translation.h"
#include "app/view/TrayIconView.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QToolTip>

namespace {

// The form's fonts are named as on the system the program came from.
void SubstituteFonts()
{
    QFont::insertSubstitutions(QString::fromUtf8("宋体"), {"SimSun", "WenQuanYi Zen Hei", "Noto Sans CJK SC"});
    QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
}

// Drops the carriage return of each CR LF pair and keeps a lone one: "a\r\nb" becomes "a\nb".
std::string WithLineBreaks(const std::string& Text)
{
    std::string out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
            continue;
        out += Text[i];
    }
    return out;
}

} // namespace

TWindowView::TWindowView(TForm& MainForm, TantTaskbarIcon& TrayIcon)
    : TWindowView(MainForm, TrayIcon, QSystemTrayIcon::isSystemTrayAvailable())
{
}

TWindowView::TWindowView(TForm& MainForm, TantTaskbarIcon& TrayIcon, bool TrayAvailable)
    : FApplication(Application, [this](const TChange& Change) {
          if (Change.Kind == TChangeKind::HintColor)
              ShowHintColor();
      })
{
    // The window hides to the tray and the error box comes and goes:
    // only the form's close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // ToCaption translates at the moment it is called, so the translator has to be in place before
    // any window or menu sets its texts.
    InstallTranslation();
    SubstituteFonts();
    QApplication::setWindowIcon(PictureIcon(TrayIcon.Icon()));
    ShowHintColor();

    FMainWindow = std::make_unique<TMainWindowView>(MainForm, TrayAvailable);
    // Looks at the main form's direct components and passes over those that are not forms.
    for (int i = 0; i < MainForm.ComponentCount(); ++i)
        if (auto* dialog = dynamic_cast<TForm*>(MainForm.Components(i)))
            // Hiding such a window needs no tray: the main window stays.
            FDialogs.push_back(std::make_unique<TMainWindowView>(*dialog, true));
    FTrayIcon = std::make_unique<TTrayIconView>(TrayIcon);
    // Without a tray there is no icon to click, so the main window's show request runs the same
    // Click on the model.
    if (!TrayAvailable)
        FMainWindow->OnShowRequest = [&TrayIcon] { TrayIcon.Click(); };

    QWidget* window = FMainWindow->Window();
    // A hidden main window is not used as the parent; the box then stands alone.
    Application->SetErrorBox([window](const std::string& Title, const std::string& Text) {
        QMessageBox box(QMessageBox::Critical, ToQString(Title), ToQString(WithLineBreaks(Text)), QMessageBox::Ok,
                        window->isVisible() ? window : nullptr);
        // Left to itself, the box would render a message that looks like HTML as rich text.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

TWindowView::~TWindowView()
{
    // The handler holds a bare pointer to the main window's widget, so it is removed before the
    // members are destroyed.
    Application->SetErrorBox({});
}

QWidget* TWindowView::MainWindow() const
{
    return FMainWindow->Window();
}

QWidget* TWindowView::Dialog(const std::string& Name) const
{
    for (const auto& dialog : FDialogs)
        if (dialog->Window()->objectName() == ToQString(Name))
            return dialog->Window();
    return nullptr;
}

QSystemTrayIcon* TWindowView::TrayIcon() const
{
    return FTrayIcon->TrayIcon();
}

void TWindowView::ShowHintColor()
{
    TColor color = Application->HintColor();
    QPalette palette = QToolTip::palette();
    // clDefault takes both colours from the application's palette, which also undoes an earlier
    // choice; a chosen background gets black text.
    palette.setColor(QPalette::ToolTipBase, color == clDefault ? QApplication::palette().color(QPalette::ToolTipBase)
                                                               : ToQColor(color));
    palette.setColor(QPalette::ToolTipText, color == clDefault ? QApplication::palette().color(QPalette::ToolTipText)
                                                               : QColor(Qt::black));
    QToolTip::setPalette(palette);
}
