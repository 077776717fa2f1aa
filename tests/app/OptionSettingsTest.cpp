// Values given on the command line serve that run only; what the owner
// then types into the window is saved as before.
#include "tests/support/ControllerFixture.h"

class OptionSettings : public TControllerTest {
protected:
    // Builds the form here because the options go to its constructor. ProgramFolder must be set
    // before FormCreate runs the start sequence, and the wait for the last start line ensures that
    // the server listens on Port.
    void CreateWith(const std::string& Port, const std::string& Root)
    {
        TCommandLine options;
        options.Port = Port;
        options.Root = Root;
        Form = std::make_unique<TAppBaseForm>(options);
        Form->ProgramFolder = Program.Root() + "/";
        Form->FormCreate(Form.get());
        ASSERT_TRUE(WaitForLog(StartLines(std::stoi(Port)).back())) << Dump();
    }
};

TEST_F(OptionSettings, TheOptionsValuesAreNotSavedButTheOwnersEditsAre)
{
    WriteSettings();
    Program.Write("other/index.html", "<p>other</p>");
    CreateWith("8081", Program.Root() + "/other/");
    EXPECT_EQ(ParseAnswer(Exchange(8081, "GET / HTTP/1.0\r\n\r\n")).Body, "<p>other</p>");
    Close();
    // The run served port 8081 and the other folder, yet closing kept the file's own values.
    EXPECT_EQ(Saved("Port"), std::to_string(Port));
    EXPECT_EQ(Saved("DocDir"), Program.Root() + "/");
    Form.reset();

    // Only the port is edited this time, so only the port may change in the file; the folder still
    // shows the option's value and must not be saved.
    CreateWith("8081", Program.Root() + "/other/");
    Form->StopButtonClick(Form->StopButton);
    ASSERT_TRUE(WaitForLog("Server stopped"));
    Form->PortEdit->SetText("8082");
    Form->StartButtonClick(Form->StartButton);
    ASSERT_TRUE(WaitForLog("http://127.0.0.1:8082/")) << Dump();
    Close();
    EXPECT_EQ(Saved("Port"), "8082");
    EXPECT_EQ(Saved("DocDir"), Program.Root() + "/") << "the folder was not touched";
}
