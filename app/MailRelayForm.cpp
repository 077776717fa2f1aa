/*
 * Builds the window in which the mail relay is set up and keeps it alive for the whole run. The
 * edits themselves hold the settings: the main form reads them when the mail queue asks, so there
 * is no apply step here. The button and the window's own close command both end in FormClose,
 * which only hides the window.
 */
#include "app/MailRelayForm.h"

namespace {

template <typename T>
T* Place(TMailRelayForm* Form, const char* Name, int Left, int Top, int Width, int Height)
{
    T* control = new T(Form);
    control->Name = Name;
    control->SetParent(Form);
    control->SetBounds(Left, Top, Width, Height);
    return control;
}

void AddLabel(TMailRelayForm* Form, const char* Name, const char* Text, int Top)
{
    // The label sits 4 lower than the row's Top, to line up with the text of the 20-high edit
    // beside it.
    Place<TLabel>(Form, Name, 8, Top + 4, 0, 0)->SetCaption(Text);
}

} // namespace

TMailRelayForm::TMailRelayForm(TComponent* AOwner) : TForm(AOwner)
{
    Name = "MailRelayForm";
    SetCaption("发信服务器设置");
    SetBounds(0, 0, 330, 236);
    SetPosition(poScreenCenter);
    SetFont(TFont{"宋体", 12});

    AddLabel(this, "HostLabel", "发信服务器：", 8);
    SmtpHostEdit = Place<TEdit>(this, "SmtpHostEdit", 96, 8, 224, 20);
    SmtpHostEdit->SetHint("留空：直接发往收信域名的邮件交换器");
    AddLabel(this, "PortLabel", "端口：", 34);
    SmtpPortEdit = Place<TEdit>(this, "SmtpPortEdit", 96, 34, 57, 20);
    AddLabel(this, "TlsLabel", "加密方式：", 60);
    SmtpTlsComboBox = Place<TComboBox>(this, "SmtpTlsComboBox", 96, 60, 105, 20);
    // Unlike an editable list, csDropDownList admits only the entries added below. Their text is
    // handed to the mail queue as it stands, so these words must remain the ones it understands.
    SmtpTlsComboBox->SetStyle(csDropDownList);
    for (const char* mode : {"starttls", "tls", "none"})
        SmtpTlsComboBox->Items().Add(mode);
    AddLabel(this, "UserLabel", "用户名：", 86);
    SmtpUserEdit = Place<TEdit>(this, "SmtpUserEdit", 96, 86, 224, 20);
    AddLabel(this, "PassLabel", "口令：", 112);
    SmtpPassEdit = Place<TEdit>(this, "SmtpPassEdit", 96, 112, 224, 20);
    SmtpPassEdit->SetPasswordChar('*');
    AddLabel(this, "CaFileLabel", "信任证书：", 138);
    CaFileEdit = Place<TEdit>(this, "CaFileEdit", 96, 138, 224, 20);
    CaFileEdit->SetHint("PEM 文件，留空：只信任系统证书");
    AddLabel(this, "OutcomeLabel", "最近一次：", 166);
    LastOutcomeLabel = Place<TLabel>(this, "LastOutcomeLabel", 96, 170, 0, 0);
    CloseButton = Place<TButton>(this, "CloseButton", 245, 200, 75, 25);
    CloseButton->SetCaption("关闭");

    OnClose = Bind(this, &TMailRelayForm::FormClose);
    CloseButton->OnClick = Bind(this, &TMailRelayForm::CloseButtonClick);
}

void TMailRelayForm::FormClose(TObject*, TCloseAction& Action)
{
    // With caNone the default close action is not taken. The form has to survive, because the main
    // form's ReadRoad callback goes on reading its edits after the window is closed.
    Action = caNone;
    Hide();
}

void TMailRelayForm::CloseButtonClick(TObject*)
{
    // Goes through Close so that FormClose decides what happens, the same as for the window's own
    // close command.
    Close();
}
