/*
 * Builds the settings window in code and moves texts between its controls and a TSettingTexts map.
 * The constructor lays out six pages, and FFields ties settings keys to a page, a control and, for
 * edits, a problem label. ShowValues fills the controls, Values reads them back under the same
 * keys, and ShowProblems uses FFields to put messages under the right fields. OK leaves the
 * checking and applying to OnAccept and closes only if that returns true. A new key needs its
 * control, a line in ShowValues and one in Values.
 */
#include "app/SettingsForm.h"

#include "app/FormPlacing.h"
#include "platform/net/AsciiText.h"

namespace {

// Captions start at 8, which leaves them 104 before the edit.
constexpr int FieldLeft = 112;
// Room for an edit 20 high and, from 22 down, its problem text, with 16 left before the next row.
constexpr int RowHeight = 38;

// Rows count from 0: row 0 is at 8 and row 7 at 274, inside the page's height of 332.
int RowTop(int Row)
{
    return 8 + RowHeight * Row;
}

TTabSheet* AddPage(TSettingsForm* Form, const char* Name, const char* Caption)
{
    return PlaceCaptioned<TTabSheet>(Form, Form->SettingsPages, Name, Caption, 0, 0, 512, 332);
}

// Makes no FFields entry; a box with a settings key of its own has to be entered by the caller.
TCheckBox* AddCheckBox(TSettingsForm* Form, TTabSheet* Page, const char* Name, const char* Caption, int Row)
{
    return PlaceCaptioned<TCheckBox>(Form, Page, Name, Caption, 8, RowTop(Row), 400, 17);
}

TButton* AddButton(TSettingsForm* Form, TTabSheet* Page, const char* Name, const char* Caption, int Row)
{
    return PlaceCaptioned<TButton>(Form, Page, Name, Caption, 8, RowTop(Row), 120, 25);
}

// A test's outcome, beside its button.
TLabel* AddOutcome(TSettingsForm* Form, TTabSheet* Page, const char* Name, int Row)
{
    // The button ends at 128, so 136 leaves a gap of 8; the added 6 brings the text nearer the
    // middle of the button's height.
    return Place<TLabel>(Form, Page, Name, 136, RowTop(Row) + 6, 0, 0);
}

} // namespace

TSettingsForm::TSettingsForm(TComponent* AOwner) : TForm(AOwner)
{
    SetUpWindow(this, "SettingsForm", "设置", 520, 400);

    // Has to exist before the first AddPage, which places its page inside it.
    SettingsPages = Place<TPageControl>(this, this, "SettingsPages", 0, 0, 520, 360);
    SettingsPages->SetAlign(alTop);

    MailPage = AddPage(this, "MailPage", "发信服务器");
    SmtpHostEdit = AddField(MailPage, "smtphost", "SmtpHostEdit", "发信服务器：", 0);
    SmtpHostEdit->SetHint("留空：直接发往收信域名的邮件交换器");
    SmtpPortEdit = AddField(MailPage, "smtpport", "SmtpPortEdit", "端口：", 1, 57);
    AddLabel(MailPage, "SmtpTlsLabel", "加密方式：", RowTop(2));
    SmtpTlsComboBox = Place<TComboBox>(this, MailPage, "SmtpTlsComboBox", FieldLeft, RowTop(2), 105, 20);
    // The list cannot be typed into, so the choice stays within the three modes that the check
    // accepts. The box is not made by AddField and has no problem label.
    SmtpTlsComboBox->SetStyle(csDropDownList);
    for (const char* mode : {"starttls", "tls", "none"})
        SmtpTlsComboBox->Items().Add(mode);
    SmtpUserEdit = AddField(MailPage, "smtpuser", "SmtpUserEdit", "用户名：", 3);
    SmtpPassEdit = AddField(MailPage, "smtppass", "SmtpPassEdit", "口令：", 4);
    // Masks only what is drawn; Text still returns the real characters.
    SmtpPassEdit->SetPasswordChar('.');
    CaFileEdit = AddField(MailPage, "cafile", "CaFileEdit", "信任证书：", 5, 252);
    CaFileEdit->SetHint("PEM 文件，留空：只信任系统证书");
    AddChooser(CaFileEdit, ckOpenFile);
    TestMailButton = AddButton(this, MailPage, "TestMailButton", "发送测试邮件", 6);
    MailTestLabel = AddOutcome(this, MailPage, "MailTestLabel", 6);
    AddLabel(MailPage, "OutcomeLabel", "最近一次：", RowTop(7));
    // The 4 matches the offset that AddLabel adds, so caption and outcome stand on one line.
    LastOutcomeLabel = Place<TLabel>(this, MailPage, "LastOutcomeLabel", FieldLeft, RowTop(7) + 4, 0, 0);

    AddressPage = AddPage(this, "AddressPage", "地址更新");
    DdnsUrlEdit = AddField(AddressPage, "ddnsurl", "DdnsUrlEdit", "更新地址：", 0);
    DdnsUrlEdit->SetHint("动态域名服务的 https:// 更新地址，留空：不更新");
    DdnsHostEdit = AddField(AddressPage, "ddnshost", "DdnsHostEdit", "域名：", 1);
    DdnsHostEdit->SetHint("多个域名用逗号分开");
    DdnsUserEdit = AddField(AddressPage, "ddnsuser", "DdnsUserEdit", "用户名：", 2);
    DdnsPassEdit = AddField(AddressPage, "ddnspass", "DdnsPassEdit", "口令：", 3);
    DdnsPassEdit->SetPasswordChar('.');
    IpCheckUrlEdit = AddField(AddressPage, "ipcheckurl", "IpCheckUrlEdit", "查询地址：", 4);
    IpCheckUrlEdit->SetHint("告知公网地址的 https:// 网页，留空：用默认路由的地址");
    UpdateNowButton = AddButton(this, AddressPage, "UpdateNowButton", "立即更新", 5);
    AddressTestLabel = AddOutcome(this, AddressPage, "AddressTestLabel", 5);

    HttpsPage = AddPage(this, "HttpsPage", "HTTPS");
    TlsPortEdit = AddField(HttpsPage, "tlsport", "TlsPortEdit", "HTTPS端口：", 0, 57);
    TlsPortEdit->SetHint("0：不开 HTTPS；留空：自动证书用 443，否则不开");
    // At 252 wide the edit ends at 364 and its chooser runs from 368 to 392, well within the
    // page's 512.
    TlsCertEdit = AddField(HttpsPage, "tlscert", "TlsCertEdit", "证书文件：", 1, 252);
    AddChooser(TlsCertEdit, ckOpenFile);
    TlsKeyEdit = AddField(HttpsPage, "tlskey", "TlsKeyEdit", "私钥文件：", 2, 252);
    AddChooser(TlsKeyEdit, ckOpenFile);
    AcmeCheckBox = AddCheckBox(this, HttpsPage, "AcmeCheckBox", "自动申请和更新证书（ACME）", 3);
    // No problem label, so ShowProblems has nowhere to write a message for this key, but it could
    // still bring the page forward.
    FFields["acme"] = {HttpsPage, AcmeCheckBox, nullptr};
    AcmeUrlEdit = AddField(HttpsPage, "acmeurl", "AcmeUrlEdit", "证书机构：", 4);
    AcmeEmailEdit = AddField(HttpsPage, "acmeemail", "AcmeEmailEdit", "联系邮箱：", 5);
    AcmeHostsEdit = AddField(HttpsPage, "acmehosts", "AcmeHostsEdit", "证书域名：", 6);
    AcmeHostsEdit->SetHint("多个域名用逗号分开，留空：用地址更新的域名");
    CheckCertificateButton = AddButton(this, HttpsPage, "CheckCertificateButton", "检查证书", 7);
    CertificateTestLabel = AddOutcome(this, HttpsPage, "CertificateTestLabel", 7);

    RouterPage = AddPage(this, "RouterPage", "路由器");
    PortMapCheckBox = AddCheckBox(this, RouterPage, "PortMapCheckBox", "请路由器把端口 80 和 443 转发到本机", 0);
    FFields["portmap"] = {RouterPage, PortMapCheckBox, nullptr};
    RouterStateLabel = Place<TLabel>(this, RouterPage, "RouterStateLabel", 8, RowTop(1), 0, 0);

    ConnectionsPage = AddPage(this, "ConnectionsPage", "连接");
    TimeoutEdit = AddField(ConnectionsPage, "timeout", "TimeoutEdit", "超时（秒）：", 0, 57);
    TimeoutEdit->SetHint("连接多久没有进展就断开，0：不限时");
    KeepAliveCheckBox = AddCheckBox(this, ConnectionsPage, "KeepAliveCheckBox", "普通端口也保持连接（一个连接多个请求）", 1);
    FFields["keepalive"] = {ConnectionsPage, KeepAliveCheckBox, nullptr};
    ListingCheckBox = AddCheckBox(this, ConnectionsPage, "ListingCheckBox", "没有默认首页的文件夹列出其中的文件", 2);
    FFields["listing"] = {ConnectionsPage, ListingCheckBox, nullptr};

    AccessLogPage = AddPage(this, "AccessLogPage", "访问日志");
    // Not entered in FFields: the box and the edit below share the key "accesslog", which AddField
    // enters for the edit.
    AccessLogCheckBox = AddCheckBox(this, AccessLogPage, "AccessLogCheckBox", "把每个请求写入访问日志", 0);
    AccessLogEdit = AddField(AccessLogPage, "accesslog", "AccessLogEdit", "日志文件：", 1, 252);
    AccessLogEdit->SetHint("只写文件名：放在程序的状态文件夹里");
    AddChooser(AccessLogEdit, ckNewFile);
    OpenLogFolderButton = AddButton(this, AccessLogPage, "OpenLogFolderButton", "打开所在文件夹", 2);

    SettingsPages->SetActivePage(MailPage);

    // The pages end at 360, so the two buttons stand below them in the window's height of 400.
    OkButton = PlaceCaptioned<TButton>(this, this, "OkButton", "确定", 352, 368, 75, 25);
    CancelButton = PlaceCaptioned<TButton>(this, this, "CancelButton", "取消", 435, 368, 75, 25);

    // Bound last, when the controls that the handlers use exist.
    OnClose = Bind(this, &TSettingsForm::FormClose);
    OkButton->OnClick = Bind(this, &TSettingsForm::OkButtonClick);
    CancelButton->OnClick = Bind(this, &TSettingsForm::CancelButtonClick);
    AccessLogCheckBox->OnClick = Bind(this, &TSettingsForm::AccessLogCheckBoxClick);
}

// Top is the row's own top; the added 4 lines the text up with an edit 20 high.
TLabel* TSettingsForm::AddLabel(TControl* Page, const char* Name, const char* Text, int Top)
{
    return PlaceCaptioned<TLabel>(this, Page, Name, Text, 8, Top + 4, 0, 0);
}

// Key must be spelled as in the settings table, because ShowProblems looks messages up by it; a
// second call with the same key would replace the first entry.
TEdit* TSettingsForm::AddField(TTabSheet* Page, const char* Key, const char* Name, const char* Caption, int Row,
                               int Width)
{
    std::string name = Name;
    // Name has to end in "Edit": "SmtpHostEdit" gives "SmtpHost", and from it "SmtpHostLabel" and
    // "SmtpHostProblem". Four letters are cut whatever they are.
    std::string stem = name.substr(0, name.size() - 4); // without "Edit"
    AddLabel(Page, (stem + "Label").c_str(), Caption, RowTop(Row));
    TEdit* edit = Place<TEdit>(this, Page, name, FieldLeft, RowTop(Row), Width, 20);
    // Red and a word of its own: the colour alone never tells it.
    TLabel* problem = Place<TLabel>(this, Page, stem + "Problem", FieldLeft, RowTop(Row) + 22, 0, 0);
    problem->SetFont(TFont{"", 11, false, false, clRed});
    // Hidden until ShowProblems has a message for the key.
    problem->SetVisible(false);
    FFields[Key] = {Page, edit, problem};
    return edit;
}

// Call it after the edit has been placed: page and position are read from Target once, and the
// button does not follow if the edit is moved later.
void TSettingsForm::AddChooser(TEdit* Target, TChooseKind Kind)
{
    // One above the edit and 22 high against 20, so the button stands out by 1 at the top and the
    // bottom.
    auto* button = PlaceCaptioned<TChooseButton>(this, Target->Parent(), Target->Name + "Chooser", "…",
                                                 Target->Left() + Target->Width() + 4, Target->Top() - 1, 24, 22);
    button->SetHint(Kind == ckFolder ? "选择文件夹" : "选择文件");
    button->Target = Target;
    button->Kind = Kind;
}

void TSettingsForm::ShowValues(const TSettingTexts& Texts)
{
    // A missing key shows as an empty field, not as its default, so the caller should pass the
    // full set.
    auto text = [&](const char* Key) {
        auto found = Texts.find(Key);
        return found == Texts.end() ? std::string() : found->second;
    };
    SmtpHostEdit->SetText(text("smtphost"));
    SmtpPortEdit->SetText(text("smtpport"));
    SmtpTlsComboBox->SetText(text("smtptls"));
    SmtpUserEdit->SetText(text("smtpuser"));
    SmtpPassEdit->SetText(text("smtppass"));
    CaFileEdit->SetText(text("cafile"));
    DdnsUrlEdit->SetText(text("ddnsurl"));
    DdnsHostEdit->SetText(text("ddnshost"));
    DdnsUserEdit->SetText(text("ddnsuser"));
    DdnsPassEdit->SetText(text("ddnspass"));
    IpCheckUrlEdit->SetText(text("ipcheckurl"));
    TlsPortEdit->SetText(text("tlsport"));
    TlsCertEdit->SetText(text("tlscert"));
    TlsKeyEdit->SetText(text("tlskey"));
    // Compared exactly with the lower-case word that OnOff writes; keepalive below is held as a
    // number and compared with "1" instead.
    AcmeCheckBox->SetChecked(text("acme") == "on");
    AcmeUrlEdit->SetText(text("acmeurl"));
    AcmeEmailEdit->SetText(text("acmeemail"));
    AcmeHostsEdit->SetText(text("acmehosts"));
    PortMapCheckBox->SetChecked(text("portmap") == "on");
    TimeoutEdit->SetText(text("timeout"));
    KeepAliveCheckBox->SetChecked(text("keepalive") == "1");
    ListingCheckBox->SetChecked(text("listing") == "on");
    std::string log = text("accesslog");
    // Both "" and "-" mean no log. Either one clears the box and the edit, so Values afterwards
    // returns "".
    bool logging = !log.empty() && log != "-";
    AccessLogEdit->SetText(logging ? log : "");
    AccessLogCheckBox->SetChecked(logging);
    // Called outright, so the edit is enabled or disabled to suit the box whether or not
    // SetChecked raised a click.
    AccessLogCheckBoxClick(AccessLogCheckBox);
    // An empty map hides messages left from an earlier attempt and leaves the active page alone.
    ShowProblems({});
}

TSettingTexts TSettingsForm::Values() const
{
    // Covers every key of the SettingKeys table. Edits give their text as typed, spaces included,
    // and boxes give the same words that Held would. With the log's box off, its path is left out
    // and "" is sent.
    return {
        {"smtphost", SmtpHostEdit->Text()},
        {"smtpport", SmtpPortEdit->Text()},
        {"smtptls", SmtpTlsComboBox->Text()},
        {"smtpuser", SmtpUserEdit->Text()},
        {"smtppass", SmtpPassEdit->Text()},
        {"cafile", CaFileEdit->Text()},
        {"ddnsurl", DdnsUrlEdit->Text()},
        {"ddnshost", DdnsHostEdit->Text()},
        {"ddnsuser", DdnsUserEdit->Text()},
        {"ddnspass", DdnsPassEdit->Text()},
        {"ipcheckurl", IpCheckUrlEdit->Text()},
        {"tlsport", TlsPortEdit->Text()},
        {"tlscert", TlsCertEdit->Text()},
        {"tlskey", TlsKeyEdit->Text()},
        // Turned on with no file: "-", the old word for none, which the check refuses.
        {"accesslog", !AccessLogCheckBox->Checked() ? "" : Trim(AccessLogEdit->Text()).empty() ? "-" : AccessLogEdit->Text()},
        {"acme", AcmeCheckBox->Checked() ? "on" : "off"},
        {"acmeurl", AcmeUrlEdit->Text()},
        {"acmeemail", AcmeEmailEdit->Text()},
        {"acmehosts", AcmeHostsEdit->Text()},
        {"portmap", PortMapCheckBox->Checked() ? "on" : "off"},
        {"keepalive", KeepAliveCheckBox->Checked() ? "1" : "0"},
        {"listing", ListingCheckBox->Checked() ? "on" : "off"},
        {"timeout", TimeoutEdit->Text()},
    };
}

void TSettingsForm::ShowProblems(const std::map<std::string, std::string>& Problems)
{
    for (auto& [key, field] : FFields) {
        auto problem = Problems.find(key);
        // Check boxes have no label to fill.
        if (!field.ProblemLabel)
            continue;
        // Fields without a problem are reset too, so a message disappears once its value has been
        // corrected.
        field.ProblemLabel->SetCaption(problem != Problems.end() ? problem->second : "");
        field.ProblemLabel->SetVisible(problem != Problems.end());
    }
    // The first page that has one comes to the front.
    for (TTabSheet* page : SettingsPages->Pages())
        for (auto& [key, field] : FFields)
            if (field.Page == page && Problems.count(key)) {
                // Pages are walked in the outer loop, so the order of FFields does not decide:
                // with problems in both timeout and smtpport, the mail page, added first, is
                // shown. With no problem at all the user stays on the current page.
                SettingsPages->SetActivePage(page);
                return;
            }
}

void TSettingsForm::FormClose(TObject*, TCloseAction& Action)
{
    // Closing this window only hides it; the program goes on.
    Action = caNone;
    // caNone makes the close itself do nothing, so hiding is done here. The controls live on and
    // keep their texts until ShowValues fills them again.
    Hide();
}

void TSettingsForm::OkButtonClick(TObject*)
{
    // With no OnAccept set, or when it returns false, the window stays open with the typed values
    // in place.
    if (OnAccept && OnAccept())
        Close();
}

void TSettingsForm::CancelButtonClick(TObject*)
{
    // OnAccept is not called, so nothing typed is handed on, but the edits still hold it.
    Close();
}

void TSettingsForm::AccessLogCheckBoxClick(TObject*)
{
    // Disabling keeps the text, so ticking the box again brings back the path that was there.
    AccessLogEdit->SetEnabled(AccessLogCheckBox->Checked());
}
