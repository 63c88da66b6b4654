// The sites a caller on a modem line finds or gets: the program installs the tree's sites for the
// auto-configuration dialogue at start; a caller is found by its identity among the tele-sites of every kind;
// an unknown one gets a site only where the line's AutoCreateSite says so (a remote unit calling with QOP a
// remote-unit site, another QOP caller a QOP site, any other a QOR-NET site); the call's connection serves the
// site alone, and only a site found by the identity given hands its password to the connection.
//
// Then whole calls through the scripted modem (tests/peers/fake_modem.py) on a pseudo-terminal pair: after its
// RING and CONNECT a remote unit (tests/peers/autoconf_caller.py, with its own codec of the identification
// and of TRSII or QOP) answers the station's queries and speaks its protocol.

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "html/HTMLContext.h"
#include "ipstack/TcpipContext.h"
#include "journal/JrnlContext.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Serial.h"
#include "line/HayesModemPeer.h"
#include "line/Net_AutoConf.h"
#include "line/Net_U.h"
#include "platform/os/Files.h"
#include "qop/Ress_IEDorvan.h"
#include "qop/Srv_QOPImport.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "support/ModemPeer.h"
#include "support/TempFolder.h"
#include "system/Main_Explore.h"
#include "system/Srv_AutoConfSites.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "trsii/Ress_IEQorNet.h"
#include "web/WebContext.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

constexpr std::uint8_t kProtocolTrsII = 2;
constexpr std::uint8_t kProtocolQop = 3;
constexpr std::uint8_t kProtocolVirel = 14;

TEST(AutoConfSiteChoice, TheProtocolAndThePeersKindChooseTheSite)
{
    struct TCase {
        std::uint8_t host;
        std::uint8_t peerKind;
        TAutoConfSiteKind kind;
    };
    const std::vector<TCase> cases {
        { kProtocolQop, 5, TAutoConfSiteKind::RemoteUnit }, // a remote unit of the family calling with QOP
        { kProtocolQop, 2, TAutoConfSiteKind::Qop }, // a PC speaking QOP
        { kProtocolQop, 9, TAutoConfSiteKind::Qop },
        { kProtocolQop, 0, TAutoConfSiteKind::Qop },
        { kProtocolTrsII, 5, TAutoConfSiteKind::QorNet }, // a remote unit speaking TRSII: no remote-unit site
        { kProtocolTrsII, 7, TAutoConfSiteKind::QorNet }, // BRANT
        { kProtocolVirel, 6, TAutoConfSiteKind::QorNet }, // MARDO on Virel (the process's QNProtocol)
        { 0, 0, TAutoConfSiteKind::QorNet },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(AutoConfSiteKindFor(c.host, c.peerKind), c.kind) << int(c.host) << "/" << int(c.peerKind);
}

// A tree of the program's classes: a resource folder, a subscription directory and a modem network "WAN"
// (its shared connection "CnxAT"), the settings file in a folder of the test's own, the program's protocols
// and hooks registered as the program registers them at start.
class AutoConfSites : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        IntlSetLanguage(kLanguageEnglish);
        QodBlobBufferReset();
        RegisterProgramClasses(registry);
        RegisterProgramProtocols();
        TCom::AttachLoop(&m_loop);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        Add<TNodAttribFolderSet>(*root, "Attribute");
        folder = Add<TNodFolderRessource>(*root, "RESS");
        directory = Add<TNodQOPImport>(*root, "QOPImport");
        modem = Add<TNodNetU>(*root, "WAN");
        ASSERT_NE(folder, nullptr);
        ASSERT_NE(modem, nullptr);
        cnxAT = modem->SharedConnexion();
        ASSERT_NE(cnxAT, nullptr);
        ac = dynamic_cast<TNodProtocolAutoConf*>(modem->SubProtocol(TNodNetU::kPropAutoConf));
        ASSERT_NE(ac, nullptr);
        (void)modem->SetPropBool(6, true); // the network's monitor
        modem->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        root->Run();
    }
    void TearDown() override
    {
        m_modem.Stop(); // before the port is freed
        if (modem != nullptr) modem->SetMonitorHook({});
        root.reset();
        RemoveAutoConfSites(TcpipContext());
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    template <class T> T* Add(TNod& parent, std::string_view name)
    {
        TNod* node = TNod::Create(T::StaticClass(), name, parent);
        if (node != nullptr) node->Command(TNodCommand::Start);
        return static_cast<T*>(node);
    }
    // A tele-site of the class, named, with that identity and password.
    template <class T> T* Site(std::string_view name, std::string_view identity, std::string_view password = {})
    {
        TNodRess* made = folder->CreateResourceNamed(T::StaticClass(), nullptr, name);
        auto* site = made != nullptr ? made->As<T>() : nullptr;
        EXPECT_NE(site, nullptr) << name;
        if (site == nullptr) return nullptr;
        site->SetIdentity(identity);
        if (!password.empty()) site->SetPassword(password);
        return site;
    }
    std::vector<TNodRessIESiteTele*> TeleSites() const
    {
        std::vector<TNodRessIESiteTele*> sites;
        const TNodClass& cls = TNodRessIESiteTele::StaticClass();
        for (TNod* node = folder->NextInTreeOfClass(folder, cls); node != nullptr;
             node = node->NextInTreeOfClass(folder, cls))
            sites.push_back(node->As<TNodRessIESiteTele>());
        return sites;
    }
    TNodRessIESiteTele* SiteOf(std::string_view identity) const
    {
        for (TNodRessIESiteTele* site : TeleSites())
            if (site->Identity() == identity) return site;
        return nullptr;
    }

    // ---- whole calls
    // The scripted modem on COM2 with its options and those of the unit that calls; the line waits idle.
    void StartModem(std::vector<std::string> options)
    {
        m_ring = m_folder.Path() + "ring";
        options.insert(options.begin(), { "pstn", "seconds=120", "ring=" + m_ring });
        ASSERT_TRUE(m_modem.Start(m_folder.Path(), options));
        m_hard->WriteString("TELECOM", "COM2", m_modem.ProgramEnd());
        ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropFormat, "COM2|115200|N|8|1"));
        (void)modem->SetBool(true);
        ASSERT_TRUE(Until([&] { return modem->CanDial(); })) << m_modem.Output();
    }
    // The unit calls: the modem rings and connects.
    void Ring() { std::ofstream(m_ring) << "ring"; }
    void AutoCreate(int mode)
    {
        ASSERT_TRUE(ac->SetPropText(TNodProtocolAutoConf::kPropAutoCreateSite, std::to_string(mode)));
    }
    // Passes until done; a pass waits (bounded) for the far end's bytes while the station waits for them: the
    // modem's answers, the unit's answers to the identification, and any answer after the station sent.
    bool Until(const std::function<bool()>& done, int realSeconds = 40)
    {
        return RunUntil(
            m_loop, [this](std::int64_t ms) { m_clock.Advance(ms, [this] { root->Run(); }); },
            [this] {
                const TNodProtocolHayes* hayes = modem->Hayes();
                if (hayes != nullptr && HayesWaitsForModem(hayes->State())) return true;
                const TSerial* port = modem->Port();
                if (port == nullptr) return false;
                if (port->RxCounter() != m_rxSeen) {
                    m_rxSeen = port->RxCounter();
                    m_txAtRx = port->TxCounter();
                }
                return port->TxCounter() != m_txAtRx;
            },
            done, realSeconds);
    }
    bool Said(std::string_view prefix) { return !m_modem.Lines(prefix).empty(); }
    std::string Trace() { return m_modem.Output() + "\n-- station:\n" + ::testing::PrintToString(monitor); }

    // Built first, freed last.
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TTcpipContext tcpipContext;
    TWebContext webContext;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TFakeClock m_clock;
    TPlatformLoopClock m_loopClock;
    TEventLoop m_loop { m_loopClock };
    TModemPeer m_modem;
    std::string m_ring;
    std::int64_t m_rxSeen = -1;
    std::int64_t m_txAtRx = 0;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderRessource* folder = nullptr;
    TNod* directory = nullptr;
    TNodNetU* modem = nullptr;
    TNodConnexion* cnxAT = nullptr;
    TNodProtocolAutoConf* ac = nullptr;
    std::vector<std::string> monitor;
};

TEST_F(AutoConfSites, TheProgramInstallsTheTreesSitesAtStartAndTakesThemOutAtItsEnd)
{
    ASSERT_NE(TcpipContext().autoConfSites, nullptr) << "installed with the program's protocols";
    EXPECT_NE(dynamic_cast<TAutoConfTreeSites*>(TcpipContext().autoConfSites), nullptr);
    TAutoConfSites* first = TcpipContext().autoConfSites;
    RegisterProgramProtocols(); // a kernel restart
    EXPECT_EQ(TcpipContext().autoConfSites, first);
    RemoveAutoConfSites(TcpipContext());
    EXPECT_EQ(TcpipContext().autoConfSites, nullptr);
    // Sites of a test's own are not taken out by the program's end.
    class TOther : public TAutoConfSites {
        TNod* Find(std::string_view) override { return nullptr; }
        TNod* Create(std::string_view, std::uint8_t, std::uint8_t) override { return nullptr; }
        void Link(TNod&, TNodConnexion&) override { }
        std::string Password(TNod&) override { return {}; }
    } other;
    TcpipContext().autoConfSites = &other;
    RemoveAutoConfSites(TcpipContext());
    EXPECT_EQ(TcpipContext().autoConfSites, &other);
    TcpipContext().autoConfSites = nullptr;
}

TEST_F(AutoConfSites, ACallerIsFoundByItsIdentityAmongTheTeleSitesOfEveryKind)
{
    TAutoConfTreeSites sites;
    auto* qorNet = Site<TNodRessIESiteQN>("QN", "UNIT-7");
    auto* dorvan = Site<TNodRessIESiteDorvan>("DV", "Unit-9");
    auto* qop = Site<TNodRessIESiteQOP>("QS", "PC-ATELIER");
    // A plain import/export site carries no identity a caller could give: never found.
    TNodRess* plain = folder->CreateResourceNamed(TNodRessIESite::StaticClass(), nullptr, "PLAIN");
    ASSERT_NE(plain, nullptr);
    (void)plain->SetPropText(TRessProp::Title, "LOCAL");
    Site<TNodRessIESiteQN>("BLANK", "");
    struct TCase {
        const char* identity;
        TNod* site;
    };
    const std::vector<TCase> cases {
        { "UNIT-7", qorNet },
        { "  unit-7 ", qorNet }, // trimmed, ignoring case
        { "UNIT-9", dorvan },
        { "pc-atelier", qop },
        { "UNIT-", nullptr },
        { "UNIT-77", nullptr },
        { "LOCAL", nullptr },
        { "", nullptr }, // no identity given: not even the site with a blank one
        { "   ", nullptr },
    };
    for (const TCase& c : cases) EXPECT_EQ(sites.Find(c.identity), c.site) << '"' << c.identity << '"';
    // The first in the folder's order when two answer to one identity.
    auto* twin = Site<TNodRessIESiteQN>("TWIN", "UNIT-7");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(sites.Find("UNIT-7"), qorNet);
    root->FreeChild(*folder);
    folder = nullptr;
    EXPECT_EQ(sites.Find("UNIT-7"), nullptr) << "no resource folder, no site";
}

TEST_F(AutoConfSites, ANewSiteIsOfTheKindTheCallerSpeaksAndAQorNetOneTakesTheSettingsPassword)
{
    TAutoConfTreeSites sites;
    EXPECT_EQ(AutoConfPeerSitePassword(), ".") << "without a setting: the units' own default";
    m_hard->WriteString("QORNET", "PeerSitePassword", "Unit.Pw");
    struct TCase {
        const char* identity;
        std::uint8_t host;
        std::uint8_t peerKind;
        std::int32_t classCode;
    };
    const std::vector<TCase> cases {
        { "DV-1", kProtocolQop, 5, 656 },
        { "PC-1", kProtocolQop, 2, 621 },
        { "BRANT-1", kProtocolTrsII, 7, 622 },
        { "MARDO-1", kProtocolVirel, 6, 622 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.identity);
        TNod* made = sites.Create(std::string(" ") + c.identity + " ", c.host, c.peerKind);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(TNod::ClassCode(made->Class()), c.classCode);
        auto* site = made->As<TNodRessIESiteTele>();
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site->Identity(), c.identity) << "trimmed";
        EXPECT_EQ(sites.Find(c.identity), made) << "found by the next call";
        EXPECT_TRUE(site->As<TNodRessIESite>()->BuildAsked()) << "its first session builds its variables";
        EXPECT_EQ(site->ConnexionTarget(), nullptr) << "linked by the call, not at creation";
    }
    auto* brant = SiteOf("BRANT-1");
    ASSERT_NE(brant, nullptr);
    EXPECT_EQ(brant->Password(), "Unit.Pw");
    EXPECT_EQ(brant->PeerKind(), 7);
    EXPECT_EQ(SiteOf("DV-1")->PeerKind(), 5);
    EXPECT_EQ(sites.Create("   ", kProtocolTrsII, 7), nullptr) << "no identity, no site";
    m_hard->WriteString("QORNET", "PeerSitePassword", "a password far too long");
    EXPECT_EQ(AutoConfPeerSitePassword(), "a password far ") << "cut to a site password's 15 characters";
}

TEST_F(AutoConfSites, TheCallsConnectionServesTheCallersSiteAloneAndOnlyAFoundSiteHandsItsPassword)
{
    TAutoConfTreeSites sites;
    auto* before = Site<TNodRessIESiteQN>("BEFORE", "UNIT-1", "pw-1");
    auto* caller = Site<TNodRessIESiteQN>("CALLER", "UNIT-2", "pw-2");
    auto* elsewhere = Site<TNodRessIESiteQN>("ELSEWHERE", "UNIT-3", "pw-3");
    auto* otherCnx = Add<TNodConnexion>(*modem, "DIAL");
    ASSERT_NE(otherCnx, nullptr);
    ASSERT_TRUE(before->ChildById(TIESiteProp::Connexion)->SetValueText(cnxAT->GetRootPath()));
    ASSERT_TRUE(elsewhere->ChildById(TIESiteProp::Connexion)->SetValueText(otherCnx->GetRootPath()));
    sites.Link(*caller, *cnxAT);
    EXPECT_EQ(caller->ConnexionTarget(), cnxAT);
    EXPECT_EQ(before->ConnexionTarget(), nullptr) << "the site of the last call lets go";
    EXPECT_EQ(before->ChildById(TIESiteProp::Connexion)->GetValueText(), "");
    EXPECT_EQ(elsewhere->ConnexionTarget(), otherCnx) << "a site of another connection keeps it";
    sites.Link(*caller, *cnxAT); // again: nothing moves
    EXPECT_EQ(caller->ConnexionTarget(), cnxAT);
    EXPECT_EQ(sites.Password(*caller), "pw-2");
    EXPECT_EQ(sites.Password(*folder), "") << "not a tele-site";
}

// ---- whole calls through the modem

TEST_F(AutoConfSites, AnUnknownCallerGetsNoSiteWhileAutoCreationIsOff)
{
    EXPECT_EQ(ac->AutoCreateSite(), 0) << "off in a new tree";
    StartModem({ "product=29", "identity=BRANT-NEW", "speak=trsii" });
    const std::size_t sitesBefore = TeleSites().size();
    Ring();
    ASSERT_TRUE(Until([&] { return modem->Error() == TStatus::NoConnexion; })) << Trace();
    EXPECT_TRUE(Said("ASKED KIND")) << Trace();
    EXPECT_TRUE(Said("ASKED IDENT")) << Trace();
    EXPECT_FALSE(Said("ANNOUNCED")) << "no exchange for a stranger";
    EXPECT_EQ(TeleSites().size(), sitesBefore);
    EXPECT_EQ(SiteOf("BRANT-NEW"), nullptr);
    ASSERT_TRUE(Until([&] { return Said("HANGUP"); })) << "the station hangs up\n" << Trace();
    EXPECT_FALSE(Said("RX ")) << "nothing of TRSII reached the unit";
}

TEST_F(AutoConfSites, WithAutoCreationAnUnknownBrantUnitGetsAQorNetSiteAndItsSessionReachesIt)
{
    m_hard->WriteString("QORNET", "PeerSitePassword", "Pw.7");
    AutoCreate(1);
    StartModem({ "product=29", "identity=BRANT-7", "speak=trsii", "unitpassword=Pw.7" });
    Ring();
    ASSERT_TRUE(Until([&] { return Said("RX ACCES"); })) << Trace();
    auto* site = SiteOf("BRANT-7");
    ASSERT_NE(site, nullptr) << Trace();
    auto* qorNet = site->As<TNodRessIESiteQN>();
    ASSERT_NE(qorNet, nullptr) << site->Class().Name();
    EXPECT_EQ(qorNet->PeerKind(), 7);
    EXPECT_EQ(qorNet->ConnexionTarget(), cnxAT);
    EXPECT_EQ(cnxAT->Params().ProtocolId, kProtocolTrsII);
    EXPECT_EQ(cnxAT->Params().Kind, TCnxKind::Customer);
    EXPECT_EQ(cnxAT->Params().PSW, "") << "a site just made hands no password to the call";
    EXPECT_EQ(m_modem.Lines("ANNOUNCED "), std::vector<std::string> { "06" }) << "TRSII, announced once";
    // The session logs in with the new site's password and its answers reach the site.
    EXPECT_EQ(m_modem.Lines("RX ACCES|"), std::vector<std::string> { "Pw.7" }) << Trace();
    ASSERT_TRUE(Until([&] { return qorNet->CountExchange() > 0 || qorNet->Connected(); })) << Trace();
    EXPECT_TRUE(Said("RX IDENT?"));
    for (const std::string& line : monitor) EXPECT_EQ(line.find("Pw.7"), std::string::npos) << line;
}

TEST_F(AutoConfSites, ARemoteUnitCallingWithQopGetsARemoteUnitSiteThatItsDescriptionFills)
{
    AutoCreate(1);
    const std::string block = "UNIT-9\tSYSTEM:0\t2E\t3600\tFalse\t\r"
                              "20260101000000\t:DN.R1.Status\tPump\tV7.R.\t769|3|A|On|Pump\r";
    std::string hex;
    for (const char c : block) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    StartModem({ "product=2E", "identity=UNIT-9", "speak=qop", "steps=block:" + hex + ";wait:3" });
    Ring();
    TNodRessIESiteDorvan* site = nullptr;
    TNodRessIEDorvan* resource = nullptr;
    ASSERT_TRUE(Until([&] {
        TNodRessIESiteTele* found = SiteOf("UNIT-9");
        site = found != nullptr ? found->As<TNodRessIESiteDorvan>() : nullptr;
        if (site != nullptr)
            site->ForEachVariable([&](TNodRessImportExport& v) {
                if (auto* dn = v.As<TNodRessIEDorvan>()) resource = dn;
            });
        return resource != nullptr;
    })) << Trace();
    EXPECT_EQ(site->PeerKind(), 5);
    EXPECT_EQ(site->ConnexionTarget(), cnxAT);
    EXPECT_EQ(resource->DNKind(), 769);
    EXPECT_EQ(resource->DNInfo(), "Pump");
    EXPECT_NE(site->Appointment(), nullptr);
    ASSERT_TRUE(Until([&] { return Said("STATUS "); })) << Trace();
    EXPECT_EQ(m_modem.Lines("STATUS "), std::vector<std::string> { "0" }) << "the description was taken\n" << Trace();
    EXPECT_EQ(cnxAT->Params().ProtocolId, kProtocolQop);
    EXPECT_EQ(cnxAT->Params().Kind, TCnxKind::Customer);
    EXPECT_EQ(cnxAT->Params().Option, 5) << "the peer kind";
    EXPECT_EQ(cnxAT->Params().PSW, "");
    EXPECT_EQ(m_modem.Lines("ANNOUNCED "), std::vector<std::string> { "20" });
}

TEST_F(AutoConfSites, AKnownUnitIsLinkedToTheCallWithoutANewSiteAndLogsInWithItsPassword)
{
    EXPECT_EQ(ac->AutoCreateSite(), 0);
    auto* known = Site<TNodRessIESiteQN>("KNOWN", "mardo-3 ", "Pw1234");
    auto* last = Site<TNodRessIESiteQN>("LAST", "MARDO-1", "other");
    ASSERT_TRUE(last->ChildById(TIESiteProp::Connexion)->SetValueText(cnxAT->GetRootPath()));
    const std::size_t sitesBefore = TeleSites().size();
    StartModem({ "product=20", "identity=MARDO-3", "speak=trsii", "unitpassword=Pw1234" });
    Ring();
    ASSERT_TRUE(Until([&] { return Said("RX ACCES"); })) << Trace();
    EXPECT_EQ(m_modem.Lines("RX ACCES|"), std::vector<std::string> { "Pw1234" });
    EXPECT_EQ(TeleSites().size(), sitesBefore) << "no site made";
    EXPECT_EQ(known->ConnexionTarget(), cnxAT);
    EXPECT_EQ(last->ConnexionTarget(), nullptr) << "the last caller's site lets go of the line";
    EXPECT_EQ(cnxAT->Params().PSW, "Pw1234") << "the site found keeps its password check";
    EXPECT_EQ(cnxAT->Params().ProtocolId, kProtocolTrsII) << "MARDO speaks TRSII unless the process asks Virel";
    ASSERT_TRUE(Until([&] { return known->As<TNodRessIESiteQN>()->CountExchange() > 0; })) << Trace();
    for (const std::string& line : monitor) EXPECT_EQ(line.find("Pw1234"), std::string::npos) << line;
}

} // namespace
