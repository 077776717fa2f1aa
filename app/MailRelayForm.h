#pragma once
// The small window of the relay settings, opened from the mail group: the
// relay's host, port, TLS and account, extra trusted certificates, and the
// outcome of the last mail copy.

#include "platform/Controls.h"
#include "platform/Form.h"

class TMailRelayForm : public TForm {
public:
    explicit TMailRelayForm(TComponent* AOwner = nullptr);

    TEdit* SmtpHostEdit;
    TEdit* SmtpPortEdit;
    TComboBox* SmtpTlsComboBox;
    TEdit* SmtpUserEdit;
    TEdit* SmtpPassEdit;
    TEdit* CaFileEdit;
    TLabel* LastOutcomeLabel;
    TButton* CloseButton;

private:
    // Closing this window only hides it; the program goes on.
    void FormClose(TObject* Sender, TCloseAction& Action);
    void CloseButtonClick(TObject* Sender);
};
