/*
 * Checks the parametering window from the media list to the end of a link without any real unit.
 * The list is built from the networks that are on and whose connection qualifies; the chosen entry
 * sets the link kind, and the kind decides the address field and the enabled buttons. What a unit
 * would send is imitated by creating nodes in the window's mirror and calling OnStructureReceived,
 * which checks the password and the kind of unit and may request a disconnection. Dialogs are
 * answered from a queue that must be filled before the call that opens them.
 */
#include "unitforms/WParamDVMainFiche.h"

#include "comm/Net_Com.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Intl.h"
#include "line/Net_U.h"
#include "system/Main_Explore.h"
#include "tree/Nod_Variable.h"
#include "windows/CNodBrowser.h"
#include "windows/ShellContext.h"
#include "windows/ShellFixtures.h"
#include "windows/WTopMenu.h"
#include "winframe/Win_DlgTools.h"

#include <gtest/gtest.h>

// The parametering window, headless, over a local tree whose hardware node holds a COM network (its
// connection set for the unit's protocol), a PSTN and a GSM modem network, and a switched-off second COM
// network. The ports name files that do not exist: nothing is opened.

namespace {

class WParamDVMainFiche : public ShellTest {
protected:
    void SetUp() override
    {
        m_hard = THard::Create<THard_Win>();
        for (int port = 1; port <= 9; ++port)
            m_hard->WriteString(
                "TELECOM", "COM" + std::to_string(port), folder.Path() + "no-tty-" + std::to_string(port));
        IntlSetLanguage(kLanguageEnglish);
        m_root = TNodRoot::Create(false);
        TNod* hard = TNod::Create(TNodHardExplore::StaticClass(), "Net", *m_root);
        com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *hard));
        // Gets a port and a rate but is left out of the loop that switches networks on; the tree
        // owns it, so no member keeps it.
        auto* off = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COMOFF", *hard));
        pstn = static_cast<TNodNetU*>(TNod::Create(TNodNetU::StaticClass(), "PSTN", *hard));
        gsm = static_cast<TNodNetModemGSM*>(TNod::Create(TNodNetModemGSM::StaticClass(), "GSM", *hard));
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|19200|N|8|1"));
        ASSERT_TRUE(off->SetPropText(TNodNetCom::kPropFormat, "COM5|19200|N|8|1"));
        ASSERT_TRUE(pstn->SetPropText(TNodNetU::kPropFormat, "COM3|9600|N|8|1"));
        ASSERT_TRUE(gsm->SetPropText(TNodNetU::kPropFormat, "COM4|9600|N|8|1"));
        cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
        ASSERT_NE(cnx, nullptr);
        // Protocol 4 with kind 1 is one of the pairs that let a local connection into the media
        // list; the list test below goes through others.
        cnx->SetProtocol(4);
        cnx->SetKind(TCnxKind(1));
        for (TNodNet* network : std::initializer_list<TNodNet*> { com, pstn, gsm }) (void)network->SetBool(true);
        window = &CreateActiveForm<TParamDVMainFiche>(nullptr, nullptr, TFormBuild::Now, m_root.get());
        window->ShowForm();
        Tick(2);
    }
    void TearDown() override
    {
        // The window works on this tree, so it is freed while the tree still exists, and the
        // settings object after both.
        FreeTopForms();
        m_root.reset();
        m_hard.reset();
        IntlSetLanguage(kLanguageEnglish);
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    // Picks a medium by its text as the operator would. A missing entry gives a negative index and
    // a fatal failure, but in a helper that ends only the helper: the calling test goes on with
    // the medium selected before.
    void Choose(std::string_view entry)
    {
        const int index = window->LinkMediaCombo.IndexOf(entry);
        ASSERT_GE(index, 0) << entry;
        window->LinkMediaCombo.UserSelect(index);
    }

    std::unique_ptr<THard_Win> m_hard;
    TNodRootOwner m_root;
    TNodNetCom* com = nullptr;
    TNodNetU* pstn = nullptr;
    TNodNetModemGSM* gsm = nullptr;
    TNodConnexion* cnx = nullptr;
    TParamDVMainFiche* window = nullptr;
};

} // namespace

TEST_F(WParamDVMainFiche, TheWindowShowsItsTabsAndTheMediaThatAreOn)
{
    // \xE9 is the single byte for é in the Windows code page; the escape ends there because the
    // following t is no hexadecimal digit.
    EXPECT_EQ(window->Caption(), "Param\xE9trage Dorvan");
    EXPECT_EQ(window->Constraints().minWidth, 1032);
    EXPECT_EQ(window->Constraints().minHeight, 720);
    EXPECT_EQ(window->TabStructure.Caption(), "Structure");
    EXPECT_EQ(window->TabSheetPreference.Caption(), "Preferences");
    EXPECT_EQ(window->TabTelecom.Caption(), "Monitor");
    EXPECT_EQ(GetParamDVMainFiche(), window);
    // The switched-off network is not listed; the offline access comes last.
    EXPECT_EQ(window->LinkMediaCombo.Items(),
        (std::vector<std::string> {
            "Connexion locale (COM2)", "Connexion modem (COM3)", "Connexion modem GSM (COM4)", "Offline access" }));
    ASSERT_NE(window->Browser(), nullptr);
    EXPECT_EQ(window->Browser()->Root(), &window->Mirror());
    ASSERT_NE(window->Preferences(), nullptr);
}

TEST_F(WParamDVMainFiche, AConnectionListedNeedsTheUnitsProtocolAndTheCustomerMode)
{
    struct TCase {
        std::uint8_t protocol;
        std::uint8_t kind;
        bool listed;
    };
    // With kind 1, protocols 3, 4 and 20 are listed and 2 is not; with protocol 4, kind 0 is not
    // listed, so both conditions are needed.
    for (const TCase& c : { TCase { 4, 1, true }, TCase { 3, 1, true }, TCase { 20, 1, true }, TCase { 4, 0, false },
             TCase { 2, 1, false } }) {
        cnx->SetProtocol(c.protocol);
        cnx->SetKind(TCnxKind(c.kind));
        // Called directly so that each row sees the list built from its own values, without
        // waiting for a refresh.
        window->RebuildMediaList();
        EXPECT_EQ(window->LinkMediaCombo.IndexOf("Connexion locale (COM2)") >= 0, c.listed)
            << "protocol " << int(c.protocol) << ", mode " << int(c.kind);
    }
}

TEST_F(WParamDVMainFiche, EachMediumGivesItsLinkKindAndItsAddressField)
{
    struct TCase {
        const char* entry;
        std::uint8_t kind;
        bool phone;
        const char* label;
        bool sites;
    };
    for (const TCase& c : { TCase { "Connexion locale (COM2)", 1, false, "", false },
             TCase { "Connexion modem (COM3)", 2, true, "Phone", true },
             TCase { "Connexion modem GSM (COM4)", 3, true, "Phone", true },
             TCase { "Offline access", kLinkOffline, false, "Site", true } }) {
        SCOPED_TRACE(c.entry);
        Choose(c.entry);
        EXPECT_EQ(window->LinkKind(), c.kind);
        EXPECT_EQ(window->PhoneMedium(), c.phone);
        EXPECT_EQ(window->LbAdd.Visible(), *c.label != 0);
        if (*c.label != 0) {
            EXPECT_EQ(window->LbAdd.Caption(), c.label);
        }
        EXPECT_EQ(window->LinkSiteCombo.Visible(), c.sites);
        EXPECT_FALSE(window->EdIPAdd.Visible()) << "no TCP medium is offered to units of kind 4";
        // One refresh after the choice, before the button states are read: the Lc buttons go with
        // kind 1, the Mo button with kinds 2 and 3.
        Tick();
        // The buttons of an idle window by the link kind.
        EXPECT_TRUE(window->BpCom.Enabled());
        EXPECT_EQ(window->BpUpDateDNLc.Enabled(), c.kind == 1);
        EXPECT_EQ(window->BpUpDateWALc.Enabled(), c.kind == 1);
        EXPECT_EQ(window->BpUpDateDNMo.Enabled(), c.kind == 2 || c.kind == 3);
        EXPECT_FALSE(window->BpStructNew.Enabled());
        EXPECT_EQ(window->SelectedMedium() != nullptr, c.kind != kLinkOffline);
    }
}

TEST_F(WParamDVMainFiche, APhoneTypedInTheSiteListIsTheNumberDialled)
{
    Choose("Connexion modem (COM3)");
    window->LinkSiteCombo.SetText("0123456789");
    EXPECT_EQ(window->GetSitePhone(), "0123456789");
    // Sixty typed digits come back as 47: the number is cut, not refused.
    window->LinkSiteCombo.SetText(std::string(60, '7'));
    EXPECT_EQ(window->GetSitePhone().size(), 47u) << "a dial number holds 47 characters";
}

TEST(ParamLogin, ALoginBeforeAColonOrUserAndTheWholeText)
{
    struct TCase {
        const char* typed;
        const char* login;
        const char* password;
    };
    // Without a colon the whole text is the password and the login is USER. With colons the
    // password ends at the second one: ADMIN:secret:more gives secret and drops more.
    for (const TCase& c : { TCase { "secret", "USER", "secret" }, TCase { "ADMIN:secret", "ADMIN", "secret" },
             TCase { "ADMIN:secret:more", "ADMIN", "secret" }, TCase { ":secret", "", "secret" },
             TCase { "", "USER", "" } }) {
        const TParamLogin login = SplitLogin(c.typed);
        EXPECT_EQ(login.login, c.login) << c.typed;
        EXPECT_EQ(login.password, c.password) << c.typed;
    }
}

TEST_F(WParamDVMainFiche, ACancelledPasswordOpensNothing)
{
    Choose("Connexion locale (COM2)");
    // Queued first, because BpComClick opens the password form and takes its answer before it
    // returns.
    headless->Answer(TDialogAnswer::Cancel(TDialogKind::ModalForm));
    // BpComClick is called directly, so the button is set down by hand as a real click leaves it;
    // cancelling must release it again.
    window->BpCom.SetDown(true);
    window->BpComClick();
    EXPECT_EQ(window->Mode(), TParamMode::Idle);
    EXPECT_FALSE(window->BpCom.Down());
    EXPECT_EQ(window->Dialogue().LinkKind(), TLinkKind::None);
}

TEST_F(WParamDVMainFiche, TheStructureAnswerChecksThePasswordThreeTimesThenDropsTheLink)
{
    // A unit's answer as the dialogue imports it: a unit of kind 4 whose password is "unitpw".
    TNodRoot& mirror = window->Mirror();
    TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", mirror);
    TNod* psw = TNod::Create(TNodVarString::StaticClass(), "Psw", *system);
    ASSERT_TRUE(psw->SetValueText("unitpw"));
    TNod* vers = TNod::Create(TNodVarString::StaticClass(), "Vers", *system);
    ASSERT_TRUE(vers->SetValueText("1.02.01 12/05/10"));
    // The Struc.File node is what marks a unit of kind 4; without it the unit would count as
    // another kind.
    TNod* struc = TNod::Create(TNodFolder::StaticClass(), "Struc", *system);
    (void)TNod::Create(TNodVarString::StaticClass(), "File", *struc);
    int asked = 0;
    // One queued answer for each attempt. The lambda takes typed by value, since it runs later,
    // when the loop variable has moved on, and asked by reference to count the forms that really
    // opened.
    for (const char* typed : { "wrong1", "wrong2", "wrong3" })
        headless->Answer(TDialogAnswer::Form(TModalResult::None, [&asked, typed](TCustomForm& form) {
            ++asked;
            auto& dialog = static_cast<TDlgFiche&>(form);
            EXPECT_EQ(dialog.DlgZoneEdite.PasswordChar(), '*');
            dialog.DlgZoneEdite.UserType(typed);
            dialog.DlgBpOk.UserClick();
        }));
    // The fourth answer closes the message box that reports the refusal after the third attempt.
    headless->Answer(TDialogAnswer::Button(TModalResult::Ok));
    window->OnStructureReceived();
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(window->DisconnectRequested());
    EXPECT_EQ(window->Mirror().ChildCount(), 0u) << "the mirror is emptied";
    EXPECT_EQ(BoxTexts(), (std::vector<std::string> { "Password incorrect" }));
    EXPECT_EQ(terminal.find("wrong"), std::string::npos) << "no typed password is written anywhere";
}

TEST_F(WParamDVMainFiche, AUnitOfShortNamesIsDescribedAndAUnitOfAnotherKindIsDropped)
{
    TNodRoot& mirror = window->Mirror();
    TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", mirror);
    TNod* vers = TNod::Create(TNodVarString::StaticClass(), "Vers", *system);
    ASSERT_TRUE(vers->SetValueText("1.02.01 12/05/10"));
    window->OnStructureReceived();
    // Computed as 1 * 10000 + 2 * 100 + 1 from 1.02.01; the date behind the space takes no part.
    EXPECT_EQ(window->Unit().version, 10201);
    EXPECT_TRUE(window->Vocabulary().shortNames);
    EXPECT_EQ(window->Unit().remoteKind, 0);
    EXPECT_TRUE(window->DisconnectRequested()) << "only units of kind 4 are parametered here";
    EXPECT_TRUE(window->BpSaveStructure.Enabled());
    // A drop for the kind leaves a request for the next refresh to carry out, whereas a refused
    // password has the mirror empty on return.
    Tick();
    EXPECT_FALSE(window->DisconnectRequested());
    EXPECT_EQ(window->Mirror().ChildCount(), 0u) << "the refresh closed the link and emptied the mirror";
}

TEST_F(WParamDVMainFiche, TheStatusBarSaysStopWithoutALink)
{
    Tick();
    EXPECT_EQ(window->StatusStateText.Caption(), "Stop");
    EXPECT_EQ(window->ProgressPercent(), 0);
}

TEST_F(WParamDVMainFiche, TheSettingsAreKeptInTheSettingsFile)
{
    Choose("Connexion modem GSM (COM4)");
    window->UpdateFile() = "/srv/app.hex";
    window->SetExpertMode(true);
    window->EdIPPort.SetText("8081");
    // Freeing the window writes the settings, so the checks come after it; the pointer must not be
    // used again until a new window is assigned below.
    TWForm::FreeForm(*window);
    // 2 is stored while LinkKind is 3 for the same medium: the saved number is not the link kind.
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(m_hard->ReadInt("MAIN", "Reseau", -1), 2);
    EXPECT_EQ(m_hard->ReadString("MAIN", "UpDateFile", ""), "/srv/app.hex");
    EXPECT_TRUE(m_hard->ReadBool("MAIN", "ExpertMode", false));
    EXPECT_EQ(m_hard->ReadInt("TELECOM", "TCPPort", 0), 8081);
    EXPECT_EQ(GetParamDVMainFiche(), nullptr);
    // A window opened again finds them.
    window = &CreateActiveForm<TParamDVMainFiche>(nullptr, nullptr, TFormBuild::Now, m_root.get());
    window->ShowForm();
    EXPECT_EQ(window->LinkKind(), 3);
    EXPECT_TRUE(window->ExpertMode());
    EXPECT_EQ(window->UpdateFile(), "/srv/app.hex");
}

namespace {

class ParameteringWindowEntry : public ShellTest { };

} // namespace

TEST_F(ParameteringWindowEntry, TheMainMenusParameteringOpensTheWindowOnTheProgramsTree)
{
    IntlSetLanguage(kLanguageEnglish);
    // The lambda's return type is written out because a deduced one would drop the reference and
    // return the form by value. The hook sits in the global shell context, so it is cleared at the
    // end of the test.
    ShellContext().parameteringPage = [](TWinControl& parent, TWActiveForm& owner, TNod* root) -> TWActiveForm& {
        return OpenParamDVMainFiche(parent, owner, root);
    };
    TMainFiche& main = StartMainForm();
    TTopMenuForm* menu = main.FindChildFormOf<TTopMenuForm>();
    ASSERT_NE(menu, nullptr);
    TSubMenu* parametering = nullptr;
    for (const auto& sub : menu->TopMenus().front()->SubMenus())
        if (sub->Caption() == "Parametering") parametering = sub.get();
    ASSERT_NE(parametering, nullptr);
    EXPECT_EQ(GetParamDVMainFiche(), nullptr);
    parametering->Panel()->label.UserClick();
    Run(30);
    TParamDVMainFiche* window = GetParamDVMainFiche();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(parametering->Page(), window);
    EXPECT_EQ(window->Caption(), "Param\xE9trage Dorvan");
    // Fatal, because back() on an empty list is undefined.
    ASSERT_GT(window->LinkMediaCombo.Count(), 0);
    EXPECT_EQ(window->LinkMediaCombo.Items().back(), "Offline access");
    ShellContext().parameteringPage = nullptr;
}
