#pragma once
// The main window's controller: owns the components of the window and
// handles their events. Its controls are models; a view shows them when
// there is a display.

#include "app/ChooseButton.h"
#include "app/Defaults.h"
#include "app/Settings.h"
#include "app/SettingsKeeper.h"
#include "platform/sys/CommandLine.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/sys/InstanceLock.h"
#include "server/HttpSrv.h"

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TAcmeClient;
class TNicUpdate;
class TPortMapper;
class TRasMonitor;
class TSignalListener;
class THttpsPair;
class TTimer;
class TWebPost;
class TMailQueue;
class TMailAttempt;
class TMailOutcomeDisplay;
struct TMailReport;
class TSettingsForm;
class TTabSheet;
struct TRasConnectionDetails;

class TAppBaseForm : public TForm {
public:
    explicit TAppBaseForm(TComponent* AOwner = nullptr);
    // A run whose command line overrides settings (its port, site folder
    // or settings file).
    explicit TAppBaseForm(const TCommandLine& AOptions, TComponent* AOwner = nullptr);
    ~TAppBaseForm() override;

    // Components of the form.
    TXJustOne* XJustOne1;
    THttpServer* HttpServer1;
    // The same site over TLS on the port "tlsport", while that is not 0.
    THttpServer* HttpsServer1;
    TRasMonitor* ras;
    TWebPost* WebPost1;
    // The mail copies: the outbox and the attempts that empty it.
    TMailQueue* MailQueue1;
    // The "nic/update" road beside the provider's form.
    TNicUpdate* NicUpdate1;
    // The router's port mappings, while "portmap" is on.
    TPortMapper* PortMapper1;
    // The settings window of the roads beyond the first tab.
    TSettingsForm* SettingsForm1;
    // Certificates for the site's own names from an ACME authority.
    TAcmeClient* Acme1;

    // Controls of the form.
    TPageControl* PageControl1;
    TTabSheet* TabSheet1;
    TTabSheet* TabSheet2;
    TTabSheet* TabSheet3;
    TPanel* ToolsPanel;
    TGroupBox* GroupBox1;
    TGroupBox* GroupBox2;
    TGroupBox* GroupBox3;
    TEdit* DocDirEdit;
    TChooseButton* DocDirChooser;
    TEdit* PortEdit;
    TCheckBox* DisplayHeaderCheckBox;
    TEdit* DefaultDocEdit;
    TLabel* ClientCountLabel;
    TButton* StartButton;
    TButton* StopButton;
    TButton* ClearButton;
    TComboBox* ComboBox1;
    TEdit* Edit4;
    TEdit* Edit5;
    TEdit* Edit3;
    // The nic/update road's current address and last result.
    TLabel* NicUpdateLabel;
    TEdit* Edit1;
    TEdit* Edit2;
    TCheckBox* autoruncheckbox;
    TCheckBox* automincheckbox;
    TSpeedButton* SpeedButton1;
    // Opens the relay's page of the settings; its colour and hint tell the
    // last mail copy's outcome, as the mail status line does in words.
    TSpeedButton* MailRelayButton;
    // Under the log: a line for each road, and the settings window's button.
    TPanel* LogPanel;
    TPanel* StatusPanel;
    TLabel* MailStatusLabel;
    TLabel* AddressStatusLabel;
    TLabel* HttpsStatusLabel;
    TLabel* RouterStatusLabel;
    TButton* SettingsButton;
    TMemo* DisplayMemo;
    TMemo* Memo1;
    TMemo* Memo2;
    TPanel* Panel1;
    TImage* Image1;
    TImage* Image2;
    TImage* Image3;
    TLabel* Label13;
    TcwHyperLink* cwHyperLink1;
    TcwHyperLink* cwHyperLink2;
    TcwHyperLink* cwHyperLink3;
    TcwHyperLink* cwHyperLink4;
    TcwHyperLink* cwHyperLink5;
    // Where the site can be reached, shown while the server listens.
    TPanel* AddressPanel;
    TcwHyperLink* AddressLinks[5];
    TQrCode* AddressQrCode;
    // The router's public address and whether it maps the ports.
    TLabel* PublicAddressLabel;
    TantTaskbarIcon* antTaskbarIcon1;
    TPopupMenu* PopupMenu1;
    TMenuItem* N1;
    TMenuItem* N2;
    TMenuItem* Web1;
    TMenuItem* Web2;
    TMenuItem* N3;
    TMenuItem* Exit1;

    std::string SettingsFileName;
    // The keys after the eleven, as the program uses them now.
    TSettings Settings;
    // Sealed settings this account cannot open, as they were stored.
    std::map<std::string, std::string> UnopenedSecrets;
    // The command line's overrides for this run.
    TCommandLine Options;
    int RequestCount = 0;
    // The folder that holds the executable, with its trailing '/': the
    // default site and the place of the submission files.
    std::string ProgramFolder;
    // Where submission records are written, with its trailing '/': the
    // program's folder, or the user's data folder where that cannot be
    // written (an installed copy).
    std::string RecordFolder() const;
    // The site folder of a first run: the sample site installed with the
    // program, or else the program's folder.
    std::string DefaultSiteFolder() const;
    // The executable's full path, as the start-up entry names it.
    std::string ExeName;
    // Told every line the log gets (the headless run echoes them).
    std::function<void(const std::string&)> LogEcho;
    // The clock of the log stamps, the time page and the submission files.
    std::function<std::time_t()> Now = [] { return std::time(nullptr); };

    // Start-up and shutdown.
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

    // SIGHUP: the keys after the eleven that the file changed take effect.
    void ReadSettingsAgain();
    void ApplyConnectionTimeout();
    void ApplyAccessLog();
    void ApplyHttpsSettings();
    void ApplyCertificateSettings();
    void ApplyKeepAlive();
    void ApplyListing();
    void RestartAddressUpdates();
    void ApplyPortMapping();

    // Server control and log.
    void StartButtonClick(TObject* Sender);
    bool ServerListening() const;
    void StopButtonClick(TObject* Sender);
    void ClearButtonClick(TObject* Sender);
    void HttpServer1ServerStarted(TObject* Sender);
    void HttpServer1ServerStopped(TObject* Sender);
    void HttpServer1ClientConnect(TObject* Sender, THttpConnection* Client, std::uint16_t Error);
    void HttpServer1ClientDisconnect(TObject* Sender, THttpConnection* Client, std::uint16_t Error);
    void HttpServer1ConnectionParked(TObject* Sender);
    void HttpServer1GetDocument(TObject* Sender, THttpConnection* Client, THttpGetFlag& Flags);
    void HttpServer1HeadDocument(TObject* Sender, THttpConnection* Client, THttpGetFlag& Flags);
    void HttpServer1TimeLimitPassed(TObject* Sender, THttpConnection* Client);
    void HttpsServer1ServerStarted(TObject* Sender);
    void HttpsServer1ServerStopped(TObject* Sender);
    void AppendLogLine(const std::string& Line);
    void LogRequestHeader(THttpConnection* Client);

    // Form submissions.
    void HttpServer1PostDocument(TObject* Sender, THttpConnection* Client, THttpGetFlag& Flags);
    void HttpServer1PostedData(TObject* Sender, THttpConnection* Client, std::uint16_t Error);

    // Address tracking.
    void rasRasConnected(TObject* Sender, const TRasConnectionDetails& ConnectionDetails);
    void rasRasDisconnected(TObject* Sender, const TRasConnectionDetails& ConnectionDetails);
    void NicUpdate1Log(TObject* Sender, const std::string& Line);
    void NicUpdate1Change(TObject* Sender);
    void PortMapper1Log(TObject* Sender, const std::string& Line);
    void PortMapper1Change(TObject* Sender);

    // Managed certificates.
    void Acme1Log(TObject* Sender, const std::string& Line);
    void Acme1Certificate(TObject* Sender);
    void Acme1Change(TObject* Sender);

    // Window commands.
    void N1Click(TObject* Sender);
    void N2Click(TObject* Sender);
    void Web1Click(TObject* Sender);
    void Web2Click(TObject* Sender);
    void Image1Click(TObject* Sender);
    void Exit1Click(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
    void MailRelayButtonClick(TObject* Sender);
    void SettingsButtonClick(TObject* Sender);
    // Opens the settings window with the program's values, at Page if given.
    void OpenSettings(TTabSheet* Page);
    // OK of the settings window: false when a value is wrong.
    bool SettingsForm1Accept();
    // The settings window's tests of the roads.
    void TestMailButtonClick(TObject* Sender);
    void TestMailTimerTimer(TObject* Sender);
    void UpdateNowButtonClick(TObject* Sender);
    void CheckCertificateButtonClick(TObject* Sender);
    void OpenLogFolderButtonClick(TObject* Sender);
    // The status line of each road, in the window's language.
    void ShowRoadStatus();
    std::string AddressStatusText() const;
    std::string HttpsStatusText() const;
    std::string RouterStatusText() const;

    // A sealed setting's plain text; one that cannot be opened on this
    // account is said once and kept sealed as it was for the save.
    std::string OpenSealedSetting(const std::string& Key, const std::string& Stored);
    // The names to certify: acmehosts, else the update service's.
    void TakeCertificateNames();

private:
    void BuildControls();
    void BindEvents();
    void LoadSettings();
    void SaveSettings();
    // What the save writes for Key: the kept seal unless a value was typed.
    std::string SealedSettingText(const std::string& Key, const std::string& Plain) const;
    bool SealedSettingUnopened(const std::string& Key) const { return UnopenedSecrets.count(Key) != 0; }
    void ReportStart();
    // Shows Urls in the window, with a QR code of the first one that is
    // not loopback.
    void ShowSiteAddresses(const std::vector<std::string>& Urls);
    // With --qr: Url as a QR code on stdout.
    void PrintQrCode(const std::string& Url);
    void ReportSiteFolder();
    // The open connections of both servers, Leaving of them not counted.
    void ShowClientCount(int Leaving);
    void OpenAccessLog();
    // Logs what it mended in the state folder; throws when it is refused.
    void CheckStateFolders();
    void StartHttpsServer();
    // Asks the router for the listening ports, when "portmap" is on.
    void StartPortMapping();
    void SendTimePage(TObject* Sender, THttpConnection* Client, THttpGetFlag& Flags);
    void ProcessPostedForm(THttpConnection* Client);
    // A body that ended before its announced length is logged as it came.
    void LogUnfinishedPost(THttpConnection* Client);
    // Puts a copy of the record in Memo1 for the owner into the outbox,
    // durably; the mail queue sends it, one copy at a time.
    void MailSubmissionCopy(std::time_t Submitted, const std::string& VisitorEmail, const std::string& Company);
    void MailQueue1Report(const TMailReport& Report);
    // Answers GET and HEAD of a submission file as not found.
    void HideSubmissionRecords(THttpConnection* Client, THttpGetFlag& Flags) const;
    // A submission file, the records' own folder or the program itself,
    // none of which is a page of the site.
    bool NotServed(const std::string& Path) const;

    void StartCertificates();
    // The managed certificate's state, for the owner.
    std::string CertificateState() const;
    void ShowCertificateState();
    // The HTTPS pair that the settings name now.
    std::string TlsCertFileNamed() const;
    std::string TlsKeyFileNamed() const;
    // The authority's challenges and the move to HTTPS, on the plain port;
    // true when the request has been answered.
    bool AnswerCertificateRequests(TObject* Sender, THttpConnection* Client, THttpGetFlag& Flags, bool WithBody);

    std::unique_ptr<TMailOutcomeDisplay> FMailOutcome;
    std::time_t FAddressResultAt = 0; // the update service's last word
    std::unique_ptr<TMailAttempt> FTestAttempt; // the test copy in flight
    std::string FTestExchanger;
    TTimer* FTestMailTimer;
    bool FUpdateAsked = false; // the next update line goes to the settings window
    std::vector<std::string> FSiteUrls; // the plain port's, while it listens
    std::unique_ptr<THttpsPair> FHttpsPair; // HttpsServer1's certificate and key
    TSettingsKeeper FSettingsKeeper;
    std::unique_ptr<TSignalListener> FSettingsHangup;

    // Posts Edit3 to the provider of the chosen suffix.
    void PostAddress();
    bool FPostingAddress = false; // a post is on the stack
    bool FAddressPostDue = false; // a connection came meanwhile
};
