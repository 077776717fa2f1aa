// The window's components and the binding of their events.
#include "app/AppBaseForm.h"

#include "acme/AcmeClient.h"
#include "app/HttpsPair.h"
#include "app/MailOutcomeDisplay.h"
#include "app/SettingsForm.h"
#include "feedback/MyHttpConnection.h"
#include "outbox/MailAttempt.h"
#include "outbox/MailQueue.h"
#include "platform/ui/Application.h"
#include "platform/net/AsciiText.h"
#include "platform/net/LinkServiceRoutes.h"
#include "platform/sys/Paths.h"
#include "platform/loop/SignalEvents.h"
#include "platform/loop/Timer.h"
#include "tracking/NicUpdate.h"
#include "tracking/PortMapper.h"
#include "tracking/RasMonitor.h"
#include "tracking/WebPost.h"

// Runs the full constructor with default options, so the setup exists once.
TAppBaseForm::TAppBaseForm(TComponent* AOwner) : TAppBaseForm(TCommandLine{}, AOwner) {}

// The order of the steps counts: components first, then the controls, then the events that refer
// to both, and last the single-instance check.
TAppBaseForm::TAppBaseForm(const TCommandLine& AOptions, TComponent* AOwner) : TForm(AOwner), Options(AOptions)
{
    ExeName = Application->ExeName();
    ProgramFolder = DirectoryOf(ExeName);
    // Ends the folder in a slash so that a file name can be appended directly: "/opt/app" becomes
    // "/opt/app/", and an empty folder becomes "/".
    if (ProgramFolder.empty() || ProgramFolder.back() != '/')
        ProgramFolder += '/';

    // Set up before the other components, but it makes its check when Loaded is called at the end.
    XJustOne1 = new TXJustOne(this);
    XJustOne1->Terminate = true;
    // With a configuration given, the guard's name is made from the program's file name and that
    // configuration; otherwise the guard keeps its own default.
    if (!Options.Config.empty())
        XJustOne1->MutexName = InstanceNameFor(ExtractFileName(ExeName), Options.Config);
    // Both ports serve the form, which keeps its body in the connection.
    HttpServer1 = new THttpServer(this, ClientClassOf<TMyHttpConnection>());
    // Listens on all IPv4 interfaces of the machine.
    HttpServer1->SetAddr("0.0.0.0");
    HttpServer1->DocDir = DefaultSiteFolder();
    HttpServer1->DefaultDoc = DefaultDocument;
    HttpServer1->LingerOnOff = wsLingerOff;
    HttpServer1->LingerTimeout = 1;
    HttpsServer1 = new THttpServer(this, ClientClassOf<TMyHttpConnection>());
    HttpsServer1->SetAddr("0.0.0.0");
    HttpsServer1->LingerOnOff = wsLingerOff;
    HttpsServer1->LingerTimeout = 1;
    HttpsServer1->ShareAccessLog(*HttpServer1); // both ports' answers go to one access log
    HttpServer1->Unlisted = [this](const std::string& Path) { return NotServed(Path); };
    // Takes the value the first server holds at this moment, so it must come after the line above;
    // a later change there would not carry over.
    HttpsServer1->Unlisted = HttpServer1->Unlisted;
    // Works on the HTTPS server by reference, so that server has to exist first.
    FHttpsPair = std::make_unique<THttpsPair>(*HttpsServer1);
    ras = new TRasMonitor(this);
    ras->PollInterval = 1000;
    WebPost1 = new TWebPost(this);
    MailQueue1 = new TMailQueue(StateDirectory() + "/outbox", this);
    NicUpdate1 = new TNicUpdate(this);
    PortMapper1 = new TPortMapper(this);
    SettingsForm1 = new TSettingsForm(this);
    // Created switched off, so it cannot fire before BindEvents has given it a handler.
    FTestMailTimer = new TTimer(this);
    FTestMailTimer->SetEnabled(false);
    FTestMailTimer->SetInterval(1);
    Acme1 = new TAcmeClient(this);

    // The controls must be there before the outcome display and BindEvents use them.
    BuildControls();
    // Shows on two forms: a button of this one and a label of SettingsForm1, which is why both are
    // needed by now.
    FMailOutcome = std::make_unique<TMailOutcomeDisplay>(MailRelayButton, SettingsForm1->LastOutcomeLabel);
    BindEvents();
    Application->SetMainForm(this);
    // Loading is complete: the single-instance guard makes its check.
    XJustOne1->Loaded();
}

TAppBaseForm::~TAppBaseForm()
{
    // Withdraws the pointer so that Application is not left with a destroyed form, but leaves it
    // alone when another form has become the main one.
    if (Application->MainForm() == this)
        Application->SetMainForm(nullptr);
}

// Connects the components to this form's methods. Handlers and lambdas hold this, so none of them
// may be called once the form is gone. It reads through the control pointers, and so must run
// after BuildControls.
void TAppBaseForm::BindEvents()
{
    OnClose = Bind(this, &TAppBaseForm::FormClose);

    HttpServer1->OnServerStarted = Bind(this, &TAppBaseForm::HttpServer1ServerStarted);
    HttpServer1->OnServerStopped = Bind(this, &TAppBaseForm::HttpServer1ServerStopped);
    HttpServer1->OnClientConnect = Bind(this, &TAppBaseForm::HttpServer1ClientConnect);
    HttpServer1->OnClientDisconnect = Bind(this, &TAppBaseForm::HttpServer1ClientDisconnect);
    HttpServer1->OnConnectionParked = Bind(this, &TAppBaseForm::HttpServer1ConnectionParked);
    HttpServer1->OnGetDocument = Bind(this, &TAppBaseForm::HttpServer1GetDocument);
    HttpServer1->OnHeadDocument = Bind(this, &TAppBaseForm::HttpServer1HeadDocument);
    HttpServer1->OnPostDocument = Bind(this, &TAppBaseForm::HttpServer1PostDocument);
    HttpServer1->OnPostedData = Bind(this, &TAppBaseForm::HttpServer1PostedData);
    HttpServer1->OnTimeLimitPassed = Bind(this, &TAppBaseForm::HttpServer1TimeLimitPassed);
    // Starting and stopping have handlers of their own for HTTPS. The other events share the HTTP
    // server's methods, so a change in one of those affects both ports.
    HttpsServer1->OnServerStarted = Bind(this, &TAppBaseForm::HttpsServer1ServerStarted);
    HttpsServer1->OnServerStopped = Bind(this, &TAppBaseForm::HttpsServer1ServerStopped);
    HttpsServer1->OnClientConnect = Bind(this, &TAppBaseForm::HttpServer1ClientConnect);
    HttpsServer1->OnClientDisconnect = Bind(this, &TAppBaseForm::HttpServer1ClientDisconnect);
    HttpsServer1->OnConnectionParked = Bind(this, &TAppBaseForm::HttpServer1ConnectionParked);
    HttpsServer1->OnGetDocument = Bind(this, &TAppBaseForm::HttpServer1GetDocument);
    HttpsServer1->OnHeadDocument = Bind(this, &TAppBaseForm::HttpServer1HeadDocument);
    HttpsServer1->OnPostDocument = Bind(this, &TAppBaseForm::HttpServer1PostDocument);
    HttpsServer1->OnPostedData = Bind(this, &TAppBaseForm::HttpServer1PostedData);
    HttpsServer1->OnTimeLimitPassed = Bind(this, &TAppBaseForm::HttpServer1TimeLimitPassed);
    FHttpsPair->OnLog = [this](const std::string& Line) { AppendLogLine(Line); };
    FHttpsPair->OnChange = [this] { ShowRoadStatus(); };
    // Asks the settings at each call, so a changed setting counts without binding anew.
    FHttpsPair->Managed = [this] { return Settings.ManagedCertificates(); };

    MailQueue1->OnReport = Bind(this, &TAppBaseForm::MailQueue1Report);
    // The mail queue, the port mapper and the certificate client all get their time from the
    // form's Now, so they agree on it.
    MailQueue1->Now = [this] { return Now(); };
    // A default route of either address family is enough; text in Edit3 counts as well, even when
    // no route is found.
    MailQueue1->NetworkReady = [this] {
        TDefaultRouteAddresses routes = DefaultRouteAddresses();
        return !routes.IPv4.empty() || !routes.IPv6.empty() || !Edit3->Text().empty();
    };
    // Builds the road afresh at each call from the edit fields and the settings, so a change takes
    // effect at the next reading. Host, port and CA file lose blanks around them; user and
    // password are passed on exactly as kept, since a blank may belong to them.
    MailQueue1->ReadRoad = [this] {
        const TSettings& relay = Settings;
        TMailRoad road{Edit2->Text(), Edit1->Text(), Trim(relay.SmtpHost), Trim(relay.SmtpPort), relay.SmtpTls,
            relay.SmtpUser, relay.SmtpPass, Trim(relay.CaFile)};
        // Set when the sealed password could not be opened and none is there to use. A password
        // present in the settings outweighs the failed opening.
        road.RelayPasswordUnreadable = SealedSettingUnopened("smtppass") && road.RelayPassword.empty();
        return road;
    };
    // Returns the result of SettingsForm1Accept to the settings form, unlike the click handlers
    // below, which are bound directly.
    SettingsForm1->OnAccept = [this] { return SettingsForm1Accept(); };
    SettingsForm1->TestMailButton->OnClick = Bind(this, &TAppBaseForm::TestMailButtonClick);
    SettingsForm1->UpdateNowButton->OnClick = Bind(this, &TAppBaseForm::UpdateNowButtonClick);
    SettingsForm1->CheckCertificateButton->OnClick = Bind(this, &TAppBaseForm::CheckCertificateButtonClick);
    SettingsForm1->OpenLogFolderButton->OnClick = Bind(this, &TAppBaseForm::OpenLogFolderButtonClick);
    FTestMailTimer->OnTimer = Bind(this, &TAppBaseForm::TestMailTimerTimer);

    // From here on the components that follow the connection, the address, the port and the
    // certificate report back. Most have one handler for log lines and another for a changed
    // state, kept apart so each can be altered alone.
    ras->OnRasConnected = Bind(this, &TAppBaseForm::rasRasConnected);
    ras->OnRasDisconnected = Bind(this, &TAppBaseForm::rasRasDisconnected);
    NicUpdate1->OnLog = Bind(this, &TAppBaseForm::NicUpdate1Log);
    NicUpdate1->OnChange = Bind(this, &TAppBaseForm::NicUpdate1Change);
    PortMapper1->OnLog = Bind(this, &TAppBaseForm::PortMapper1Log);
    PortMapper1->OnChange = Bind(this, &TAppBaseForm::PortMapper1Change);
    PortMapper1->Now = [this] { return Now(); };
    Acme1->OnLog = Bind(this, &TAppBaseForm::Acme1Log);
    Acme1->OnCertificate = Bind(this, &TAppBaseForm::Acme1Certificate);
    Acme1->OnChange = Bind(this, &TAppBaseForm::Acme1Change);
    Acme1->Now = [this] { return Now(); };

    StartButton->OnClick = Bind(this, &TAppBaseForm::StartButtonClick);
    StopButton->OnClick = Bind(this, &TAppBaseForm::StopButtonClick);
    ClearButton->OnClick = Bind(this, &TAppBaseForm::ClearButtonClick);
    SpeedButton1->OnClick = Bind(this, &TAppBaseForm::SpeedButton1Click);
    MailRelayButton->OnClick = Bind(this, &TAppBaseForm::MailRelayButtonClick);
    SettingsButton->OnClick = Bind(this, &TAppBaseForm::SettingsButtonClick);
    Image1->OnClick = Bind(this, &TAppBaseForm::Image1Click);

    // The icon and N1 share one method, and so do Image1 and N3 further down; a change to either
    // method shows in both places.
    antTaskbarIcon1->OnClick = Bind(this, &TAppBaseForm::N1Click);
    N1->OnClick = Bind(this, &TAppBaseForm::N1Click);
    N2->OnClick = Bind(this, &TAppBaseForm::N2Click);
    Web1->OnClick = Bind(this, &TAppBaseForm::Web1Click);
    Web2->OnClick = Bind(this, &TAppBaseForm::Web2Click);
    N3->OnClick = Bind(this, &TAppBaseForm::Image1Click);
    Exit1->OnClick = Bind(this, &TAppBaseForm::Exit1Click);
}
