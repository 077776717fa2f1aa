// The form description: every control of the main window, its place and
// its fixed texts.
#include "app/AppBaseForm.h"
#include "app/FormPlacing.h"
#include "app/UserGuide.h"

#include "tracking/FreeDomainProviders.h"

namespace {

TLabel* AddLabel(TAppBaseForm* Form, TControl* Parent, const char* Name, const char* Text, int Left, int Top)
{
    return PlaceCaptioned<TLabel>(Form, Parent, Name, Text, Left, Top, 0, 0);
}

} // namespace

void TAppBaseForm::BuildControls()
{
    SetUpWindow(this, "AppBaseForm", "Lantana V1.0", 609, 433);

    PageControl1 = Place<TPageControl>(this, this, "PageControl1", 0, 0, 601, 406);
    PageControl1->SetAlign(alClient);
    PageControl1->SetTabPosition(tpBottom);
    TabSheet1 = PlaceCaptioned<TTabSheet>(this, PageControl1, "TabSheet1", "系统参数设置", 0, 0, 593, 380);
    TabSheet2 = PlaceCaptioned<TTabSheet>(this, PageControl1, "TabSheet2", "软件版本信息", 0, 0, 593, 380);
    TabSheet3 = PlaceCaptioned<TTabSheet>(this, PageControl1, "TabSheet3", "Lantana 工作室", 0, 0, 593, 380);
    PageControl1->SetActivePage(TabSheet1);

    ToolsPanel = Place<TPanel>(this, TabSheet1, "ToolsPanel", 0, 0, 593, 148);
    ToolsPanel->SetAlign(alTop);

    GroupBox1 = PlaceCaptioned<TGroupBox>(this, ToolsPanel, "GroupBox1", "网站参数设置", 2, 2, 249, 145);
    AddLabel(this, GroupBox1, "Label1", "网站目录：", 8, 20);
    DocDirEdit = Place<TEdit>(this, GroupBox1, "DocDirEdit", 72, 16, 145, 20);
    DocDirChooser = PlaceCaptioned<TChooseButton>(this, GroupBox1, "DocDirChooser", "…", 219, 15, 22, 22);
    DocDirChooser->SetHint("选择文件夹");
    DocDirChooser->Target = DocDirEdit;
    DocDirChooser->Kind = ckFolder;
    AddLabel(this, GroupBox1, "Label2", "端口：", 8, 44);
    PortEdit = Place<TEdit>(this, GroupBox1, "PortEdit", 72, 40, 49, 20);
    DisplayHeaderCheckBox = PlaceCaptioned<TCheckBox>(this, GroupBox1, "DisplayHeaderCheckBox", "显示网页标题信息", 128, 42, 117, 17);
    AddLabel(this, GroupBox1, "Label3", "默认首页：", 8, 68);
    DefaultDocEdit = Place<TEdit>(this, GroupBox1, "DefaultDocEdit", 72, 64, 169, 20);
    AddLabel(this, GroupBox1, "Label4", "在线人数：", 8, 92);
    ClientCountLabel = AddLabel(this, GroupBox1, "ClientCountLabel", "0", 72, 92);
    StartButton = PlaceCaptioned<TButton>(this, GroupBox1, "StartButton", "启动Web服务", 8, 112, 81, 25);
    StopButton = PlaceCaptioned<TButton>(this, GroupBox1, "StopButton", "停止Web服务", 92, 112, 81, 25);
    ClearButton = PlaceCaptioned<TButton>(this, GroupBox1, "ClearButton", "清除Log", 176, 112, 65, 25);

    GroupBox2 = PlaceCaptioned<TGroupBox>(this, ToolsPanel, "GroupBox2", "域名参数设置", 254, 2, 177, 145);
    AddLabel(this, GroupBox2, "Label5", "域名后缀：", 8, 20);
    ComboBox1 = Place<TComboBox>(this, GroupBox2, "ComboBox1", 72, 16, 97, 20);
    ComboBox1->SetStyle(csDropDown);
    for (const TFreeDomainProvider& provider : FreeDomainProviders)
        ComboBox1->Items().Add(provider.Suffix);
    ComboBox1->SetHint(std::string("点此申请：") + "http://www.lantana-free.invalid/signup");
    AddLabel(this, GroupBox2, "Label6", "免费域名：", 8, 44);
    Edit4 = Place<TEdit>(this, GroupBox2, "Edit4", 72, 40, 97, 20);
    AddLabel(this, GroupBox2, "Label7", "修改口令：", 8, 68);
    Edit5 = Place<TEdit>(this, GroupBox2, "Edit5", 72, 64, 97, 20);
    Edit5->SetPasswordChar('*');
    AddLabel(this, GroupBox2, "Label8", "当前本机IP地址：", 8, 92);
    Edit3 = Place<TEdit>(this, GroupBox2, "Edit3", 8, 112, 161, 20);
    Edit3->SetReadOnly(true);
    NicUpdateLabel = AddLabel(this, GroupBox2, "NicUpdateLabel", "", 8, 133);
    NicUpdateLabel->SetFont(TFont{"", 9});

    GroupBox3 = PlaceCaptioned<TGroupBox>(this, ToolsPanel, "GroupBox3", "邮件参数设置", 434, 2, 153, 145);
    AddLabel(this, GroupBox3, "Label9", "DNS：", 8, 20);
    Edit1 = Place<TEdit>(this, GroupBox3, "Edit1", 48, 16, 97, 20);
    AddLabel(this, GroupBox3, "Label10", "Email：", 8, 44);
    Edit2 = Place<TEdit>(this, GroupBox3, "Edit2", 48, 40, 97, 20);
    autoruncheckbox = PlaceCaptioned<TCheckBox>(this, GroupBox3, "autoruncheckbox", "登录桌面时自动运行", 8, 66, 137, 17);
    automincheckbox = PlaceCaptioned<TCheckBox>(this, GroupBox3, "automincheckbox", "启动后最小化", 8, 86, 137, 17);
    SpeedButton1 = PlaceCaptioned<TSpeedButton>(this, GroupBox3, "SpeedButton1", "点此访问网站", 8, 108, 105, 29);
    SpeedButton1->SetFlat(true);
    SpeedButton1->SetGlyph("visit");
    MailRelayButton = PlaceCaptioned<TSpeedButton>(this, GroupBox3, "MailRelayButton", "发信", 113, 108, 32, 29);
    // Raised: a plain word on the group would not look like something to press.
    MailRelayButton->SetFlat(false);
    MailRelayButton->SetHint("发信服务器设置");

    AddressPanel = Place<TPanel>(this, TabSheet1, "AddressPanel", 0, 148, 170, 232);
    AddressPanel->SetAlign(alLeft);
    AddLabel(this, AddressPanel, "AddressLabel", "网站地址：", 4, 4);
    for (int i = 0; i < 5; ++i) {
        std::string name = "AddressLink" + std::to_string(i + 1);
        AddressLinks[i] = Place<TcwHyperLink>(this, AddressPanel, name.c_str(), 4, 20 + 16 * i, 0, 0);
        AddressLinks[i]->SetVisible(false);
    }
    PublicAddressLabel = AddLabel(this, AddressPanel, "PublicAddressLabel", "", 4, 101);
    PublicAddressLabel->SetFont(TFont{"", 9});
    PublicAddressLabel->SetVisible(false);
    AddressQrCode = Place<TQrCode>(this, AddressPanel, "AddressQrCode", 4, 118, 162, 110);

    LogPanel = Place<TPanel>(this, TabSheet1, "LogPanel", 170, 148, 423, 232);
    LogPanel->SetAlign(alClient);
    StatusPanel = Place<TPanel>(this, LogPanel, "StatusPanel", 0, 168, 423, 64);
    StatusPanel->SetAlign(alBottom);
    MailStatusLabel = AddLabel(this, StatusPanel, "MailStatusLabel", "", 4, 3);
    AddressStatusLabel = AddLabel(this, StatusPanel, "AddressStatusLabel", "", 4, 18);
    HttpsStatusLabel = AddLabel(this, StatusPanel, "HttpsStatusLabel", "", 4, 33);
    RouterStatusLabel = AddLabel(this, StatusPanel, "RouterStatusLabel", "", 4, 48);
    SettingsButton = PlaceCaptioned<TButton>(this, StatusPanel, "SettingsButton", "设置…", 340, 4, 79, 25);
    DisplayMemo = Place<TMemo>(this, LogPanel, "DisplayMemo", 0, 0, 423, 168);
    DisplayMemo->SetAlign(alClient);
    DisplayMemo->SetFont(TFont{"Courier New", 12, false, false, clDefault, fpFixed});
    DisplayMemo->SetWordWrap(false);
    DisplayMemo->SetScrollBars(ssBoth);
    Memo1 = Place<TMemo>(this, TabSheet1, "Memo1", 8, 160, 185, 89);
    Memo1->SetVisible(false);

    Memo2 = Place<TMemo>(this, TabSheet2, "Memo2", 0, 0, 337, 380);
    Memo2->SetAlign(alLeft);
    Memo2->SetScrollBars(ssVertical);
    Memo2->SetReadOnly(true);
    Memo2->Lines().SetText(UserGuideText);
    Panel1 = Place<TPanel>(this, TabSheet2, "Panel1", 337, 0, 256, 380);
    Panel1->SetAlign(alClient);
    Image2 = Place<TImage>(this, Panel1, "Image2", 16, 16, 64, 64);
    Image2->SetPicture("logo");
    Image3 = Place<TImage>(this, Panel1, "Image3", 96, 16, 64, 64);
    Image3->SetPicture("lantana");
    Label13 = AddLabel(this, Panel1, "Label13", "Lantana V1.0", 16, 96);
    Label13->SetFont(TFont{"", 16, true, false, clBlue});
    const char* links[5][3] = {
        {"cwHyperLink1", "主页：www.lantana.invalid", "http://www.lantana.invalid/"},
        {"cwHyperLink2", "下载：download.lantana.invalid", "http://download.lantana.invalid/"},
        {"cwHyperLink3", "论坛：forum.lantana.invalid", "http://forum.lantana.invalid/"},
        {"cwHyperLink4", "邮件：studio@lantana.invalid", "mailto:studio@lantana.invalid"},
        {"cwHyperLink5", "免费域名：www.lantana-free.invalid", "http://www.lantana-free.invalid/"},
    };
    TcwHyperLink** targets[5] = {&cwHyperLink1, &cwHyperLink2, &cwHyperLink3, &cwHyperLink4, &cwHyperLink5};
    for (int i = 0; i < 5; ++i) {
        TcwHyperLink* link = PlaceCaptioned<TcwHyperLink>(this, Panel1, links[i][0], links[i][1], 16, 128 + 24 * i, 0, 0);
        link->URL = links[i][2];
        *targets[i] = link;
    }

    Image1 = Place<TImage>(this, TabSheet3, "Image1", 0, 0, 593, 380);
    Image1->SetAlign(alClient);
    Image1->SetCenter(true);
    Image1->SetPicture("studio");
    Image1->SetCursor(crHandPoint);

    antTaskbarIcon1 = new TantTaskbarIcon(this);
    antTaskbarIcon1->Name = "antTaskbarIcon1";
    antTaskbarIcon1->SetIcon("lantana");
    antTaskbarIcon1->SetHint("Lantana V1.0");
    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->Name = "PopupMenu1";
    antTaskbarIcon1->SetPopupMenu(PopupMenu1);
    auto item = [&](const char* ItemName, const char* Text, bool Enabled) {
        TMenuItem* menuItem = new TMenuItem(this);
        menuItem->Name = ItemName;
        menuItem->SetParent(PopupMenu1);
        menuItem->SetCaption(Text);
        menuItem->SetEnabled(Enabled);
        return menuItem;
    };
    N1 = item("N1", "显示主窗口(&X)", false);
    N2 = item("N2", "最小化显示(&M)", true);
    Web1 = item("Web1", "启动Web服务(&S)", true);
    Web2 = item("Web2", "停止Web服务(&T)", true);
    N3 = item("N3", "访问软件主页(V)", true);
    Exit1 = item("Exit1", "退出(&Exit)", true);
}
