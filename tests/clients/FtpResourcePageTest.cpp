// The page of the FTP resources through the web server's own dispatch: the action page with its status
// and buttons by user level, the buttons starting and stopping an action, the parameter page for
// installers only, and the password never written into it.

#include "clients/Ress_FTP.h"
#include "ipstack/Net_TCP.h"
#include "tree/Nod_Alias.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

class FtpResourcePage : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        // Below the test page, readable by guests and writable by users.
        local = Add<TNodFolder>(*page, "Local");
        (void)Add<TNodVarLong>(*local, "Count");
        connection = Add<TNodConnexionTCP>(*page, "FtpLine");
        resource = Add<TNodRessFTPFolder>(*page, "FtpOut");
        ASSERT_NE(resource, nullptr);
        SetAlias(TFtpRessProp::Connexion, *connection);
        SetAlias(TFtpRessProp::HoteRoot, *local);
        ASSERT_TRUE(resource->SetPropText(TFtpRessProp::PSW, kFtpPassword));
        ASSERT_TRUE(resource->SetPropText(TFtpRessProp::PeerRoot, "reports/daily"));
        root->Run();
    }
    void SetAlias(std::int32_t id, TNod& target)
    {
        QodValue value;
        QodSetString(value, target.GetRootPath());
        ASSERT_TRUE(resource->ChildById(id)->SetValue(value));
    }
    std::string Page(std::string_view path, std::uint8_t level, std::string_view body = {})
    {
        TWebTestRequest request(*root);
        request.Path(path).UserLevel(level);
        if (!body.empty()) request.Body(body);
        // Labels and buttons keep their words together with no-break spaces.
        std::string text = request.Run();
        for (std::size_t at = text.find("&nbsp;"); at != std::string::npos; at = text.find("&nbsp;", at))
            text.replace(at, 6, " ");
        return text;
    }

    static constexpr const char* kFtpPassword = "TopSecret9";
    TNodFolder* local = nullptr;
    TNodConnexionTCP* connection = nullptr;
    TNodRessFTPFolder* resource = nullptr;
};

TEST_F(FtpResourcePage, TheActionPageShowsTheStatusAndTheButtonsByLevel)
{
    const std::string user = Page("/Net/FtpOut", 2);
    EXPECT_NE(user.find("Status:"), std::string::npos) << user;
    EXPECT_NE(user.find("---"), std::string::npos) << user; // never opened yet
    for (const char* button : { "Send the files", "Receive the files", "Reload the files", "Stop" })
        EXPECT_NE(user.find(button), std::string::npos) << button;
    EXPECT_EQ(user.find("Parameters"), std::string::npos) << user;

    const std::string guest = Page("/Net/FtpOut", 1);
    EXPECT_NE(guest.find("Status:"), std::string::npos) << guest;
    EXPECT_EQ(guest.find("Send the files"), std::string::npos) << guest;
}

TEST_F(FtpResourcePage, ButtonsStartAndStopAnActionForUsersOnly)
{
    (void)Page("/Net/FtpOut", 1, "BP_25=x");
    EXPECT_EQ(resource->Action(), TFtpAction::None);
    (void)Page("/Net/FtpOut", 2, "BP_25=x");
    EXPECT_EQ(resource->Action(), TFtpAction::Send);
    ASSERT_NE(resource->Sequence(), nullptr);
    EXPECT_EQ(resource->Sequence()->FileCount(), 1u);
    (void)Page("/Net/FtpOut", 2, "BP_29=x");
    EXPECT_EQ(resource->Action(), TFtpAction::None);
    EXPECT_EQ(resource->Sequence(), nullptr);
}

TEST_F(FtpResourcePage, TheParameterPageIsForInstallersAndHidesThePassword)
{
    const std::string installer = Page("/Net/FtpOut-13", 3);
    for (const char* text : { "Communication", "FTP Connection", "Access rights to FTP server", "Password",
             "Folder in v@xo", "Folder in server", "reports/daily", "If transfer successful", "If transfer failure" })
        EXPECT_NE(installer.find(text), std::string::npos) << text;
    EXPECT_EQ(installer.find(kFtpPassword), std::string::npos);

    // A user below installer gets the action page instead.
    const std::string user = Page("/Net/FtpOut-13", 2);
    EXPECT_EQ(user.find("Access rights to FTP server"), std::string::npos) << user;
    EXPECT_NE(user.find("Send the files"), std::string::npos) << user;
}
