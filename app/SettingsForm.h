#pragma once
// The settings window: one page per road beyond the first tab (mail relay,
// address updates, HTTPS, router, connections, access log). It shows the
// values it is given and hands back what the owner typed; OK asks the
// program to check and apply them, and each value found wrong is told on
// a line under its field. Each road's page has its test and its outcome.

#include "app/ChooseButton.h"
#include "app/SettingKeys.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

#include <functional>
#include <map>
#include <string>

class TSettingsForm : public TForm {
public:
    explicit TSettingsForm(TComponent* AOwner = nullptr);

    TPageControl* SettingsPages;
    TTabSheet* MailPage;
    TTabSheet* AddressPage;
    TTabSheet* HttpsPage;
    TTabSheet* RouterPage;
    TTabSheet* ConnectionsPage;
    TTabSheet* AccessLogPage;

    TEdit* SmtpHostEdit;
    TEdit* SmtpPortEdit;
    TComboBox* SmtpTlsComboBox;
    TEdit* SmtpUserEdit;
    TEdit* SmtpPassEdit;
    TEdit* CaFileEdit;
    TButton* TestMailButton;
    TLabel* MailTestLabel;
    TLabel* LastOutcomeLabel;

    TEdit* DdnsUrlEdit;
    TEdit* DdnsHostEdit;
    TEdit* DdnsUserEdit;
    TEdit* DdnsPassEdit;
    TEdit* IpCheckUrlEdit;
    TButton* UpdateNowButton;
    TLabel* AddressTestLabel;

    TEdit* TlsPortEdit;
    TEdit* TlsCertEdit;
    TEdit* TlsKeyEdit;
    TCheckBox* AcmeCheckBox;
    TEdit* AcmeUrlEdit;
    TEdit* AcmeEmailEdit;
    TEdit* AcmeHostsEdit;
    TButton* CheckCertificateButton;
    TLabel* CertificateTestLabel;

    TCheckBox* PortMapCheckBox;
    TLabel* RouterStateLabel;

    TEdit* TimeoutEdit;
    TCheckBox* KeepAliveCheckBox;
    TCheckBox* ListingCheckBox;

    TCheckBox* AccessLogCheckBox;
    TEdit* AccessLogEdit;
    TButton* OpenLogFolderButton;

    TButton* OkButton;
    TButton* CancelButton;

    // Fills the fields with the keys' values as the file would hold them
    // (secrets in plain text) and clears every problem shown.
    void ShowValues(const TSettingTexts& Texts);
    // The fields' values, by key, in the same form.
    TSettingTexts Values() const;
    // Shows each problem under its key's field (and its page first);
    // clears the lines of the keys not named.
    void ShowProblems(const std::map<std::string, std::string>& Problems);

    // OK: the program checks the values, shows the problems or applies
    // them; true when it applied them (and the window then closes).
    std::function<bool()> OnAccept;

private:
    TLabel* AddLabel(TControl* Page, const char* Name, const char* Text, int Top);
    TEdit* AddField(TTabSheet* Page, const char* Key, const char* Name, const char* Caption, int Row, int Width = 280);
    void AddChooser(TEdit* Target, TChooseKind Kind);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void OkButtonClick(TObject* Sender);
    void CancelButtonClick(TObject* Sender);
    void AccessLogCheckBoxClick(TObject* Sender);

    struct TField {
        TTabSheet* Page;
        TControl* Control;
        TLabel* ProblemLabel;
    };
    std::map<std::string, TField> FFields;
};
