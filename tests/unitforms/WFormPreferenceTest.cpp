/*
 * Drives the preferences page the way an operator does, by typing, selecting and clicking in its
 * controls, and checks what reaches the three networks and the host object. Validating stores the
 * changed settings and switches the networks they belong to off; later refreshes switch those
 * whose box is ticked on again, with ReEnableList holding them in between. The tests step the
 * refreshes themselves through Tick, so each half of that sequence can be looked at. The interface
 * language is global state, which both SetUp and TearDown put back to English.
 */
#include "unitforms/WFormPreference.h"

#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Intl.h"
#include "line/Driver_Hayes.h"
#include "line/Net_U.h"
#include "system/Main_Explore.h"
#include "windows/ShellFixtures.h"

#include <gtest/gtest.h>

// The preferences page over a tree whose hardware node holds a COM network, a PSTN modem network and a GSM
// modem network. Their ports name files that do not exist: switching a network on opens nothing.

namespace {

// Plays the window that owns the page: it hands out its strings by reference, so the page's edits
// land in file and path, and counts the calls the tests want to see.
class TTestPreferenceHost : public TParamPreferenceHost {
public:
    std::string& UpdateFile() override { return file; }
    std::string& UpdatePath() override { return path; }
    bool ExpertMode() const override { return expert; }
    void SetExpertMode(bool on) override { expert = on; }
    void MarkMediaStale() override { ++stale; }
    void TranslateAll() override { ++translated; }

    std::string file = "/srv/unit.hex";
    std::string path = "/srv/modem";
    bool expert = false;
    int stale = 0;
    int translated = 0;
};

class WFormPreference : public ShellTest {
protected:
    void SetUp() override
    {
        m_hard = THard::Create<THard_Win>();
        // Each of COM1 to COM9 is mapped to a name in the test's own folder, so no port number
        // used below can reach a real device.
        for (int port = 1; port <= 9; ++port)
            m_hard->WriteString(
                "TELECOM", "COM" + std::to_string(port), folder.Path() + "no-tty-" + std::to_string(port));
        IntlSetLanguage(kLanguageEnglish);
        m_root = TNodRoot::Create(false);
        TNod* hard = TNod::Create(TNodHardExplore::StaticClass(), "Net", *m_root);
        com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *hard));
        pstn = static_cast<TNodNetU*>(TNod::Create(TNodNetU::StaticClass(), "PSTN", *hard));
        gsm = static_cast<TNodNetModemGSM*>(TNod::Create(TNodNetModemGSM::StaticClass(), "GSM", *hard));
        ASSERT_TRUE(com->SetPropText(TNodNetCom::kPropFormat, "COM2|19200|N|8|1"));
        ASSERT_TRUE(pstn->SetPropText(TNodNetU::kPropFormat, "COM3|9600|N|8|1"));
        ASSERT_TRUE(gsm->SetPropText(TNodNetU::kPropFormat, "COM4|9600|N|8|1"));
        ASSERT_TRUE(gsm->SetPropText(TNodNetU::kPropGsmPin, "1234"));
        ASSERT_NE(pstn->Hayes(), nullptr);
        for (TNodNet* network : std::initializer_list<TNodNet*> { com, pstn, gsm }) (void)network->SetBool(true);
        form = &CreateActiveForm<TWFormPreference>(nullptr, nullptr, TFormBuild::Now, m_root.get(), host);
        form->ShowForm();
        Tick(2);
    }
    void TearDown() override
    {
        // The form was given the tree and the host, so it goes first; the tree goes before the
        // hardware settings object it was built under.
        FreeTopForms();
        m_root.reset();
        m_hard.reset();
        IntlSetLanguage(kLanguageEnglish);
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    // The networks that are off (all three are on between the cases).
    std::vector<std::string> SwitchedOff() const
    {
        std::vector<std::string> off;
        for (TNodNet* network : std::initializer_list<TNodNet*> { com, pstn, gsm })
            if (!network->IsOn()) off.push_back(network->GetName());
        return off;
    }

    std::unique_ptr<THard_Win> m_hard;
    TNodRootOwner m_root;
    TNodNetCom* com = nullptr;
    TNodNetU* pstn = nullptr;
    TNodNetModemGSM* gsm = nullptr;
    TTestPreferenceHost host;
    TWFormPreference* form = nullptr;
};

} // namespace

TEST_F(WFormPreference, TheControlsShowTheNetworksAndTheWindowsSettings)
{
    EXPECT_EQ(form->Com.port->Value(), 2);
    // The rate list is addressed by index: 19200 is entry 8 and 9600 entry 6, which the tests
    // below use as numbers.
    EXPECT_EQ(form->Com.speed->Items()[static_cast<std::size_t>(form->Com.speed->ItemIndex())], "19200 Bauds");
    EXPECT_EQ(form->Com.speed->Count(), 16);
    EXPECT_EQ(form->Com.speed->Items().back(), "256000 Bauds");
    EXPECT_EQ(form->Com.parity->Items(),
        (std::vector<std::string> { "None", "Odd (Impair)", "Even (Pair)", "Mark", "Space" }));
    EXPECT_EQ(form->Com.dataBits->Items(), (std::vector<std::string> { "7 Data Bits", "8 Data Bits" }));
    EXPECT_EQ(form->Com.stopBits->Items(), (std::vector<std::string> { "1 Stop Bit", "2 Stop Bit" }));
    EXPECT_EQ(form->Modem.port->Value(), 3);
    EXPECT_EQ(form->ModemGSM.port->Value(), 4);
    EXPECT_TRUE(form->Com.enabled->Checked());
    EXPECT_EQ(form->ModemGSM.pin->PasswordChar(), '*') << "the PIN is typed masked";
    EXPECT_EQ(form->ModemGSM.pin->Text(), "1234");
    EXPECT_EQ(form->Modem.hayes->Text(), pstn->Hayes()->InitText());
    EXPECT_EQ(form->EdUpDateFile.Text(), "/srv/unit.hex");
    EXPECT_EQ(form->EdUpDatePath.Text(), "/srv/modem");
    EXPECT_EQ(form->Com.box->Caption(), "Configuration pour connexion locale");
    EXPECT_EQ(form->Com.port->MaxValue(), 1000);
    // rfind from position 0 can match only at the start, so this is a prefix test; the status that
    // follows is left open.
    EXPECT_EQ(form->Com.status->Caption().rfind("Status: ", 0), 0u) << form->Com.status->Caption();
}

TEST_F(WFormPreference, ANewPortSwitchesTheComNetworkOffAndOnAgainAtTheNextRefresh)
{
    form->Com.port->UserSetValue(5);
    form->BpValideClick();
    EXPECT_EQ(host.stale, 1);
    // One refresh after the click COM is off, port 5 is stored and the network waits in
    // ReEnableList; the second refresh switches it on and empties the list. The stale count goes
    // from 1 to 3 over these two refreshes.
    Tick();
    EXPECT_EQ(SwitchedOff(), (std::vector<std::string> { "COM" })) << "only the changed network goes off";
    EXPECT_EQ(SerialSettingsParse(com->GetPropText(TNodNetCom::kPropFormat)).port, 5);
    EXPECT_EQ(form->ReEnableList().size(), 1u);
    EXPECT_FALSE(com->IsOn());
    Tick();
    EXPECT_TRUE(com->IsOn()) << "its Active box is ticked";
    EXPECT_TRUE(form->ReEnableList().empty());
    EXPECT_EQ(host.stale, 3) << "validated, then the media switched on again: the media list is rebuilt";
}

TEST_F(WFormPreference, ValidatingUnchangedSettingsSwitchesNothingOffButMarksTheMediaStale)
{
    form->BpValideClick();
    Tick(2);
    EXPECT_TRUE(SwitchedOff().empty());
    EXPECT_TRUE(form->ReEnableList().empty());
    EXPECT_TRUE(com->IsOn() && pstn->IsOn() && gsm->IsOn());
    EXPECT_GE(host.stale, 1);
}

TEST_F(WFormPreference, AHayesTextOrAPinChangesItsModemNetworkOnly)
{
    struct TCase {
        const char* what;
        std::function<void(TWFormPreference&)> change;
        // The networks expected off right after Validate, before any refresh has switched them on
        // again.
        std::vector<std::string> off;
    };
    const std::vector<TCase> cases {
        { "Hayes of the PSTN modem", [](TWFormPreference& f) { f.Modem.hayes->UserType("ATZ&F"); }, { "PSTN" } },
        { "PIN of the GSM modem", [](TWFormPreference& f) { f.ModemGSM.pin->UserType("4321"); }, { "GSM" } },
        { "rate of the GSM modem", [](TWFormPreference& f) { f.ModemGSM.speed->UserSelect(8); }, { "GSM" } },
        { "the COM box unticked", [](TWFormPreference& f) { f.Com.enabled->Click(); }, { "COM" } },
    };
    // The order matters: COM is unticked last because it then stays off and would show up in the
    // list of every later case. The refreshes at the top and the end let the ticked networks come
    // back between cases.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        Tick(3);
        c.change(*form);
        form->Validate();
        EXPECT_EQ(SwitchedOff(), c.off);
        Tick(2);
    }
    EXPECT_EQ(pstn->Hayes()->InitText(), "ATZ&F");
    EXPECT_EQ(gsm->GsmPin(), "4321");
    // The parsed baud is the index in the rate list, not the rate itself: entry 8, 19200 Bauds,
    // reads back as 8.
    EXPECT_EQ(SerialSettingsParse(gsm->GetPropText(TNodNetU::kPropFormat)).baud, 8);
    EXPECT_FALSE(com->IsOn()) << "an unticked network stays off";
    EXPECT_TRUE(pstn->IsOn() && gsm->IsOn()) << "ticked networks are on again";
}

TEST_F(WFormPreference, TheDefaultButtonsSetTheirOwnGroupOnly)
{
    // Every group first gets values that differ from its defaults (rate 2, parity 2, data bits 0,
    // stop bits 1), so a button that does nothing, or touches another group, shows.
    for (TSerialGroup* group : { &form->Com, &form->Modem, &form->ModemGSM }) {
        group->speed->SetItemIndex(2);
        group->parity->SetItemIndex(2);
        group->dataBits->SetItemIndex(0);
        group->stopBits->SetItemIndex(1);
    }
    form->ModemGSM.defaults->Click();
    EXPECT_EQ(form->ModemGSM.speed->ItemIndex(), 6) << "9600 Bauds";
    EXPECT_EQ(form->ModemGSM.parity->ItemIndex(), 0);
    EXPECT_EQ(form->ModemGSM.dataBits->ItemIndex(), 1);
    EXPECT_EQ(form->ModemGSM.stopBits->ItemIndex(), 0);
    EXPECT_EQ(form->Modem.speed->ItemIndex(), 2) << "the PSTN group is untouched";
    EXPECT_EQ(form->Com.speed->ItemIndex(), 2);
    // COM has a default of its own: entry 8, where both modem groups go to entry 6.
    form->Com.defaults->Click();
    EXPECT_EQ(form->Com.speed->ItemIndex(), 8) << "19200 Bauds";
    EXPECT_EQ(form->Modem.speed->ItemIndex(), 2);
    form->Modem.defaults->Click();
    EXPECT_EQ(form->Modem.speed->ItemIndex(), 6);
}

TEST_F(WFormPreference, TheLanguageListHoldsTheNamedLanguagesAndChoosesOne)
{
    EXPECT_EQ(form->EdLangage.Items(),
        (std::vector<std::string> { "Francais", "English", "Deutsch", "Italiano", "Espagnol" }));
    EXPECT_EQ(form->EdLangage.ItemIndex(), kLanguageEnglish) << "the entry index is the language index";
    // This changes the language of the whole program, not of the form alone, which is why TearDown
    // sets English again.
    form->EdLangage.UserSelect(3);
    EXPECT_EQ(IntlLanguage(), kLanguageItalian);
    EXPECT_EQ(host.translated, 1);
    form->EdExpertMode.Click();
    EXPECT_TRUE(host.expert);
}

TEST_F(WFormPreference, AWatchedConnectionThatChangesKeepsWhatTheOperatorTyped)
{
    form->Com.port->UserSetValue(7);
    form->EdUpDateFile.UserType("/srv/new.hex");
    auto* cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
    ASSERT_NE(cnx, nullptr);
    // A status change with its notification gives the page a reason to look at its networks again;
    // the three refreshes after it must not load the stored port 2 over the typed 7.
    cnx->SetStatus(TRunState::Start);
    cnx->Changed();
    Tick(3);
    EXPECT_EQ(form->Com.port->Value(), 7);
    EXPECT_EQ(form->EdUpDateFile.Text(), "/srv/new.hex");
    form->Validate();
    EXPECT_EQ(host.file, "/srv/new.hex");
    EXPECT_EQ(SerialSettingsParse(com->GetPropText(TNodNetCom::kPropFormat)).port, 7);
}
