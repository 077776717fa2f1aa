// Every fixed text of the settings window, and of what the first tab
// gained for it, has its English translation: a caption left out would
// show Chinese on an English desktop.
#include "tests/app/view/WindowFixture.h"

#include "app/SettingsForm.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>

namespace {

QSet<QString> TranslatedTexts()
{
    QFile file(LANTANA_SOURCE_DIR "/app/view/translations/lantana_en.ts");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QString ts = QString::fromUtf8(file.readAll());
    QSet<QString> sources;
    QRegularExpression source("<source>(.*?)</source>", QRegularExpression::DotMatchesEverythingOption);
    for (auto match = source.globalMatch(ts); match.hasNext();)
        sources.insert(QTextDocumentFragment::fromHtml(match.next().captured(1)).toPlainText());
    return sources;
}

// Lines the program writes in the window's language as it runs.
bool ShowsOutcomes(TControl* Control)
{
    for (const char* name : {"LastOutcomeLabel", "MailTestLabel", "AddressTestLabel", "CertificateTestLabel", "RouterStateLabel"})
        if (Control->Name == name)
            return true;
    return Control->Name.size() > 7 && Control->Name.compare(Control->Name.size() - 7, 7, "Problem") == 0;
}

void CollectTexts(TControl* Control, QStringList& Texts)
{
    if (ShowsOutcomes(Control))
        return;
    if (auto* captioned = dynamic_cast<TCaptionedControl*>(Control); captioned && !captioned->Caption().empty())
        Texts << QString::fromStdString(captioned->Caption());
    if (!Control->Hint().empty())
        Texts << QString::fromStdString(Control->Hint());
    for (TControl* child : Control->Controls())
        CollectTexts(child, Texts);
}

using TSettingsCaptionsTest = TWindowTest;

} // namespace

TEST_F(TSettingsCaptionsTest, EveryFixedTextOfTheSettingsWindowHasItsEnglishTranslation)
{
    Open();
    QStringList texts;
    CollectTexts(Form->SettingsForm1, texts);
    for (TControl* control : {static_cast<TControl*>(Form->SettingsButton), static_cast<TControl*>(Form->DocDirChooser)})
        CollectTexts(control, texts);
    ASSERT_GT(texts.size(), 50);
    const QSet<QString> translated = TranslatedTexts();
    for (const QString& text : texts)
        EXPECT_TRUE(translated.contains(text)) << text.toStdString();
}
