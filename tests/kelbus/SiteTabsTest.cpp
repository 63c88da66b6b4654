// The tele-site's own tabs on the resource page, for the QOR-NET, Brant and remote-unit sites: the
// Parameters tab (kind, identity, password field never filled, what is collected, preferences, the rows of
// each class), the Communication tab (the telephone block with its agent select, left out on a Brant site;
// the connection select, filtered by the site's protocols and captioned by them), the status tab's Call
// button (a POST by a writer), and a user below installer level who sees neither tab and changes nothing.

#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_TeleLink.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "ipnet/Net_Hard.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/TCPIP.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/Ress_IEBrantLWan.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "platform/os/Files.h"
#include "qop/Ress_IEDorvan.h"
#include "qop/Srv_QOPImport.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Page.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/Ress_IEQorNet.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Matches plain text because Page() below has already turned the non-breaking blanks into ordinary
// ones, so the expected captions are written with normal spaces. The search is case-sensitive and
// covers the whole page, so an expected absence means absent from every part of it.
bool Has(const std::string& page, std::string_view text) { return page.find(text) != std::string::npos; }

// The telegestion folder as the sites see it: it records what the Agent select was asked for.
class TFakeTeleActions : public TTeleActionLink {
public:
    // The overrides up to FirstAgentOfCode give neutral answers (null or false) and keep nothing;
    // only the agent select below leaves a trace that the tests can check.
    TNodUser* TargetUser(std::uint32_t) override { return nullptr; }
    void KeepAlive(std::uint32_t) override { }
    bool IsTorvel(std::uint32_t) override { return false; }
    void SetPart(std::uint32_t, int, std::uint8_t) override { }
    bool ReadingParts(std::uint32_t, std::array<std::uint8_t, 8>&) override { return false; }
    TNod* ActionTarget(std::uint32_t) override { return nullptr; }
    TNod* FirstAgentOfCode(std::int32_t) override { return nullptr; }
    // Leaves two traces of a call: an entry in `asked` with the class code and the protocols, and
    // a marker in the page naming the alias the select was for. Class code 116 with protocols 2
    // and 29 is recorded as "116:2,29,".
    void WriteAgentSelectOfCode(
        THTMLPage& html, TNodAlias& alias, std::int32_t classCode, const TProtocolSet& protocols) override
    {
        // Walking the numbers upwards gives the same text for the same set, whatever order it was
        // filled in, so tests can compare whole strings. Each number, the last included, is
        // followed by a comma.
        std::string set;
        for (int n = 0; n <= kProtocolMax; ++n)
            if (protocols.Contains(n)) set += std::to_string(n) + ",";
        asked.push_back(std::to_string(classCode) + ":" + set);
        html.Text("AGENTS-OF-" + alias.GetName());
    }
    // Grows with each page that writes an agent select and is not emptied between pages; a test
    // clears it just before the page it wants to check.
    std::vector<std::string> asked;
};

// Builds a small running tree (attributes, network, resource folder), one connection per protocol
// and the fake telegestion link, then lets each test make its sites and read their tabs through
// web requests.
class SiteTabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterComClasses(registry);
        RegisterTcpipClasses(registry);
        RegisterHardClasses(registry);
        RegisterIEClasses(registry);
        RegisterFnctTraceClasses(registry);
        RegisterQorNetClasses(registry);
        RegisterQOPImportClasses(registry);
        RegisterRemoteUnitClasses(registry);
        RegisterKelbusClasses(registry);
        ASSERT_TRUE(RegisterTrsIIProtocols(ProtocolRegistry()));
        QodBlobBufferReset();
        root = TNodRoot::Create(false);
        // The root is given the address of the fixture's registry, not a copy, so the registry has
        // to outlive the tree.
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        hard = static_cast<TNodHard_Win*>(TNod::Create(TNodHard_Win::StaticClass(), "Net", *root));
        hard->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        root->Run();
        // One connection per protocol: TRSII (2), QOP (3), script (5), TRSII with sequence numbers (29).
        for (int protocol : { 2, 3, 5, 29 }) {
            TNod* lan = hard->LocalNetwork();
            ASSERT_NE(lan, nullptr);
            // The name carries the protocol number, "CnxP29" for protocol 29, and Connections()
            // recognises the offered connections by it.
            TNod* made = TNod::Create(TNodConnexionTCP::StaticClass(), "CnxP" + std::to_string(protocol), *lan);
            ASSERT_NE(made, nullptr);
            ASSERT_TRUE(made->SetPropLong(TCnxProp::Protocol, protocol));
        }
        // Published through the shared context, which is where the pages find it; a test may set
        // it to null to play a program without the telegestion folder.
        CommContext().teleActions = &tele;
    }
    void TearDown() override
    {
        // The shared context outlives the fixture, so its pointer to the member `tele` is
        // withdrawn first. The tree is then released before the hardware object it was built on.
        CommContext().teleActions = nullptr;
        root.reset();
        m_hard.reset();
        SetProgramFolder("");
    }
    // Returns null when the creation fails or the class is not a tele-site, so callers assert the
    // result before use. Only a tele-site is sent Start.
    TNodRessIESiteTele* Make(const TNodClass& cls, std::string_view name)
    {
        TNodRess* made = folder->CreateResourceNamed(cls, nullptr, name);
        auto* site = made != nullptr ? made->As<TNodRessIESiteTele>() : nullptr;
        if (site != nullptr) site->Command(TNodCommand::Start);
        return site;
    }
    // Requests one tab as a user of the given level. A non-empty body turns the request into a
    // POST; without one it stays a plain read, so a test that needs fields in a GET builds its own
    // request. Each call is a fresh request and carries nothing over from the one before.
    std::string Page(TNod& node, int tab, std::uint8_t level, std::string_view body = {})
    {
        TWebTestRequest request(*root);
        request.Path(node.GetPath() + "-" + std::to_string(tab)).UserLevel(level);
        if (!body.empty()) request.Body(body).Post();
        return NbspAsBlanks(request.Run());
    }
    // The options of the connection select of the site's Communication tab.
    std::string Connections(TNodRessIESiteTele& site)
    {
        // Reading this tab also writes the agent selects, so each call adds entries to
        // `tele.asked` on a site that has a telephone block.
        const std::string page = Page(site, TIETelePage::Communication, 4);
        const std::string name = site.ChildById(TIESiteProp::Connexion)->GetRootPath();
        // When the select is missing, `at` is npos and the second search fails as well; both are
        // tested before `at` is used to cut the page.
        const std::size_t at = page.find("name=\"" + name + "\"");
        const std::size_t end = page.find("</select>", at);
        if (at == std::string::npos || end == std::string::npos) return "no select";
        // The closing quote is part of the searched text, otherwise "CnxP2" would also be found
        // inside "CnxP29". The result follows the order of this loop, not that of the page: "2 29
        // " tells which connections are offered, not how they are sorted.
        std::string found;
        for (int protocol : { 2, 3, 5, 29 })
            if (page.substr(at, end - at).find("CnxP" + std::to_string(protocol) + "\"") != std::string::npos)
                found += std::to_string(protocol) + " ";
        return found;
    }

    TTempFolder m_folder;
    std::unique_ptr<THard> m_hard;
    // Declared before `root` so that it is destroyed after it, as the root keeps a pointer to it.
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodHard_Win* hard = nullptr;
    TNodFolderRessource* folder = nullptr;
    TFakeTeleActions tele;
    TCommContext commContext;
};

TEST_F(SiteTabs, TheParametersTabShowsTheSiteRowsOfEachClassAndNeverThePassword)
{
    TNodRessIESiteTele* qn = Make(TNodRessIESiteQN::StaticClass(), "QN");
    TNodRessIESiteTele* unit = Make(TNodRessIESiteDorvan::StaticClass(), "UNIT");
    TNodRessIESiteTele* qop = Make(TNodRessIESiteQOP::StaticClass(), "QOP");
    ASSERT_TRUE(qn != nullptr && unit != nullptr && qop != nullptr);
    for (TNodRessIESiteTele* site : { qn, unit, qop }) {
        site->SetIdentity("ST-" + site->GetName());
        site->SetPassword("Secret-77");
    }
    qn->As<TNodRessIESiteQN>()->SetReference("REL-4.2");
    // `present` and `absent` hold what differs between the classes; the rows shared by the three
    // sites are checked in the loop itself.
    struct TCase {
        TNodRessIESiteTele* site;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The absent texts are cut short on purpose where possible: "Self-configuration" rules out the
    // full caption expected on the first site and any variant of it.
    const TCase cases[] = {
        { qn, { "Self-configuration of the site", "Release", "REL-4.2", "e-VIREL" }, { "LogIn", "Activation" } },
        { unit, { "Autorise les re-constructions", "DORVAN" }, { "Self-configuration", "Release", "e-VIREL" } },
        { qop, { "LogIn", "Autorise les re-constructions", "Activation of the event resources" },
            { "Self-configuration", "Kind" } },
    };
    for (const TCase& c : cases) {
        const std::string page = Page(*c.site, TRessPage::Parameters, 4);
        const std::string& name = c.site->GetName();
        for (std::string_view row : { "Identity", "Password", "Elements collected", "Historical", "Preferences",
                 "Transmission of the site event log", "Appearance/Disappearance Notification",
                 "Automatically Synchronize Site Time" })
            EXPECT_TRUE(Has(page, row)) << name << ": " << row;
        EXPECT_TRUE(Has(page, "ST-" + name)) << name;
        for (const std::string& row : c.present) EXPECT_TRUE(Has(page, row)) << name << ": " << row;
        for (const std::string& row : c.absent) EXPECT_FALSE(Has(page, row)) << name << ": " << row;
        // Both checks are needed: without the second, a page that had lost its password field
        // would pass the first.
        EXPECT_FALSE(Has(page, "Secret-77")) << name;
        EXPECT_TRUE(Has(page, "type=\"password\"")) << name;
    }
    // The tabs are offered to an installer.
    const std::string identity = Page(*qn, TRessPage::Identity, 3);
    EXPECT_TRUE(Has(identity, "Communication"));
    EXPECT_TRUE(Has(identity, "Parameters"));
}

TEST_F(SiteTabs, TheCommunicationTabOffersTheConnectionsAndAgentsOfTheSitesProtocols)
{
    TNodRessIESiteTele* qn = Make(TNodRessIESiteQN::StaticClass(), "QN");
    TNodRessIESiteTele* unit = Make(TNodRessIESiteDorvan::StaticClass(), "UNIT");
    ASSERT_TRUE(qn != nullptr && unit != nullptr);
    // Of the four connections made in SetUp, the one of protocol 5 is offered to neither site.
    EXPECT_EQ(Connections(*qn), "2 29 ");
    EXPECT_EQ(Connections(*unit), "3 ");

    // The two Connections() calls above have already rendered this tab and left their entries,
    // which would spoil the exact comparison below.
    tele.asked.clear();
    std::string page = Page(*qn, TIETelePage::Communication, 4);
    EXPECT_TRUE(Has(page, "TRSII Connexion"));
    EXPECT_FALSE(Has(page, "QOP Connexion"));
    EXPECT_TRUE(Has(page, "PSTN Connexion"));
    EXPECT_TRUE(Has(page, "AGENTS-OF-Agent"));
    EXPECT_TRUE(Has(page, "Telephone number"));
    EXPECT_TRUE(Has(page, "AutoStart"));
    EXPECT_EQ(tele.asked, std::vector<std::string>({ "116:2,29," })) << "tele-reading agents serving TRSII";

    tele.asked.clear();
    page = Page(*unit, TIETelePage::Communication, 4);
    EXPECT_TRUE(Has(page, "QOP Connexion"));
    EXPECT_FALSE(Has(page, "TRSII Connexion"));
    EXPECT_TRUE(Has(page, "Appointment"));
    EXPECT_TRUE(Has(page, "AGENTS-OF-APTAgent"));
    // Two selects are written here, in this order: class code 116, then 125 for the appointment
    // agent, both limited to protocol 3. Comparing the whole list also catches a select asked for
    // twice.
    EXPECT_EQ(tele.asked, std::vector<std::string>({ "116:3,", "125:3," }));

    // Without the telegestion folder there is no telephone block.
    CommContext().teleActions = nullptr;
    // Read at level 3, which also shows that the local connection block stays when the telephone
    // block goes.
    page = Page(*qn, TIETelePage::Communication, 3);
    EXPECT_FALSE(Has(page, "PSTN Connexion"));
    EXPECT_TRUE(Has(page, "Local Connexion"));
}

TEST_F(SiteTabs, ABrantSiteHasNoTelephoneBlockAndOffersTrsIIConnectionsOnly)
{
    hard->SetSoftKind(kSoftKindBrant);
    TNodRessIESiteQN* made = CreateQNPeerSite("???", "x", TQNPeer::Brant, true);
    auto* brant = made != nullptr ? made->As<TNodRessIEBRANTLWan>() : nullptr;
    ASSERT_NE(brant, nullptr);
    root->Run();
    const std::string page = Page(*brant, TIETelePage::Communication, 3);
    // The telegestion link is still in place from SetUp, so the block is missing because of the
    // site's class and not for want of a link.
    EXPECT_FALSE(Has(page, "PSTN Connexion"));
    EXPECT_FALSE(Has(page, "AGENTS-OF"));
    EXPECT_TRUE(Has(page, "TRSII Connexion"));
    // Narrower than the QN site of the previous test, which is offered 29 as well.
    EXPECT_EQ(Connections(*brant), "2 ");
}

TEST_F(SiteTabs, ALowLevelUserSeesNoInstallerTabAndItsPostChangesNothing)
{
    TNodRessIESiteTele* qn = Make(TNodRessIESiteQN::StaticClass(), "QN");
    ASSERT_NE(qn, nullptr);
    qn->SetIdentity("KEEP");
    qn->SetPassword("Old-Pw");
    // A number is set because the Call button depends on it; the refused call below is then due to
    // the user's level, not to a missing number.
    ASSERT_TRUE(qn->SetPropText(TIETeleProp::PhoneNumber, "0102"));
    const std::string identity = Page(*qn, TRessPage::Identity, 2);
    EXPECT_FALSE(Has(identity, "Communication"));
    const std::string tab = Page(*qn, TIETelePage::Communication, 2);
    EXPECT_FALSE(Has(tab, "Telephone number"));
    EXPECT_FALSE(Has(Page(*qn, TRessPage::Parameters, 2), "Elements collected"));

    // An edit field is named by the site's root path, a dot and the property's name. One body
    // carries the fields and the call command together, and is posted to both the Parameters and
    // the Status tab.
    const std::string base = qn->GetRootPath() + ".";
    const std::string body = base + "Identity=CHANGED&" + base + "PSW=New-Pw&" + base + "PhoneNumber=999&"
        + HTMLCtrlName(TIETelePage::CallCommand, 0) + "=";
    (void)Page(*qn, TRessPage::Parameters, 1, body);
    (void)Page(*qn, TRessPage::Status, 1, body);
    EXPECT_EQ(qn->Identity(), "KEEP");
    EXPECT_EQ(qn->Password(), "Old-Pw");
    EXPECT_EQ(qn->PhoneNumber(), "0102");
    EXPECT_FALSE(qn->CallRequest());

    // A GET of the same fields changes nothing either, even for an administrator.
    TWebTestRequest get(*root);
    (void)get.Path(qn->GetPath() + "-" + std::to_string(TRessPage::Status)).Query(body).UserLevel(4).Run();
    EXPECT_EQ(qn->Identity(), "KEEP");
    EXPECT_FALSE(qn->CallRequest());

    // The installer's POST writes, and an empty password field keeps the password.
    (void)Page(*qn, TRessPage::Parameters, 4, base + "Identity=CHANGED&" + base + "PSW=");
    // This also proves the field names used above: the same "Identity" field does write once the
    // level and the method are right, so the earlier refusals were not caused by a misspelt name.
    EXPECT_EQ(qn->Identity(), "CHANGED");
    EXPECT_EQ(qn->Password(), "Old-Pw");
}

TEST_F(SiteTabs, TheStatusTabCallsAndStopsTheSiteByPost)
{
    TNodRessIESiteTele* qn = Make(TNodRessIESiteQN::StaticClass(), "QN");
    ASSERT_NE(qn, nullptr);
    std::string page = Page(*qn, TRessPage::Status, 4);
    EXPECT_TRUE(Has(page, "Status:"));
    EXPECT_TRUE(Has(page, "Attempt"));
    EXPECT_FALSE(Has(page, "Call the Site")) << "no telephone number";
    ASSERT_TRUE(qn->SetPropText(TIETeleProp::PhoneNumber, "0102"));
    page = Page(*qn, TRessPage::Status, 4);
    EXPECT_TRUE(Has(page, "Call the Site"));
    // The control's name alone carries the command; the POST that follows sends it with an empty
    // value.
    EXPECT_TRUE(Has(page, HTMLCtrlName(TIETelePage::CallCommand, 0)));
    (void)Page(*qn, TRessPage::Status, 4, HTMLCtrlName(TIETelePage::CallCommand, 0) + "=");
    EXPECT_TRUE(qn->CallRequest());
    page = Page(*qn, TRessPage::Status, 4);
    // The request stays pending after the POST, and the tab then offers the stop control, whose
    // POST withdraws it.
    EXPECT_TRUE(Has(page, HTMLCtrlName(TIETelePage::StopCommand, 0))) << "a pending call offers Stop";
    (void)Page(*qn, TRessPage::Status, 4, HTMLCtrlName(TIETelePage::StopCommand, 0) + "=");
    EXPECT_FALSE(qn->CallRequest());
}

} // namespace
