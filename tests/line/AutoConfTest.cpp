// The auto-configuration dialogue: the answers to a remote unit's queries, the peer's records, the
// queries to an incoming caller (even parity, six per call, then the PPP frame start), the recognition of a
// caller that starts PPP, the protocol chosen by the peer's kind (Virel for MARDO and BRANT units when the
// process asks for it), and the site step's safety (no site from a caller that gave no identity, none
// created unless AutoCreateSite says so, the stored password only for a site found by that identity).
// Then whole calls on a real serial line: a scripted unit on the far end of a pseudo-terminal pair is
// identified, "CnxAT" reopened with the protocol that fits it, and the conversation carried by the direct
// channel until the line stays silent.

#include "ipnet/TcpipFixtures.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "line/Net_AutoConf.h"
#include "line/Net_U.h"
#include "platform/os/Files.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// Failures name the states (found by GoogleTest beside the enum).
static void PrintTo(TAutoConfState state, std::ostream* out) { *out << AutoConfStateName(state); }

namespace {

class TFakeSites : public TAutoConfSites {
public:
    explicit TFakeSites(TNod& folder)
        : m_folder(folder)
    { }
    TNod* Find(std::string_view identity) override
    {
        finds.emplace_back(identity);
        return identity == "SITE-NORD" ? &m_folder : nullptr;
    }
    TNod* Create(std::string_view identity, std::uint8_t, std::uint8_t) override
    {
        creates.emplace_back(identity);
        return &m_folder;
    }
    void Link(TNod&, TNodConnexion&) override { ++links; }
    std::string Password(TNod&) override
    {
        ++passwords;
        return "site-secret";
    }
    std::vector<std::string> finds;
    std::vector<std::string> creates;
    int links = 0;
    int passwords = 0;

private:
    TNod& m_folder;
};

class AutoConf : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        modem = Add<TNodNetU>(*root, "WAN");
        ASSERT_NE(modem, nullptr);
        (void)modem->Hayes()->SetBool(false);
        ac = dynamic_cast<TNodProtocolAutoConf*>(modem->SubProtocol(TNodNetU::kPropAutoConf));
        ASSERT_NE(ac, nullptr) << "the network makes its auto-configuration";
        ASSERT_EQ(ac->ID(), TNodProtocolAutoConf::kSlot);
        ASSERT_TRUE(ac->GetBool()) << "enabled at creation";
        (void)modem->SetPropBool(6, true); // the network's monitor
        modem->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
    }
    void TearDown() override
    {
        TcpipContext().autoConfSites = nullptr;
        TTcpipTest::TearDown();
    }
    void Start(bool incoming)
    {
        modem->SetIncomingCallMark(incoming);
        ac->Attach(
            1, [] { return std::uint16_t { 60000 }; },
            [this](const std::uint8_t* bytes, std::size_t n) { sent.append(reinterpret_cast<const char*>(bytes), n); });
    }
    // Bytes from the line.
    void Line(std::string_view bytes)
    {
        for (char c : bytes) ASSERT_TRUE(port.PutRx(static_cast<std::uint8_t>(c)));
        ac->OnReceive(port);
    }
    std::string Take() { return std::exchange(sent, {}); }
    bool Logged(std::string_view text) const
    {
        return std::find(monitor.begin(), monitor.end(), text) != monitor.end();
    }

    TNodNetU* modem = nullptr;
    TNodProtocolAutoConf* ac = nullptr;
    TSerial port { 1, nullptr, 4096, 4096, 0, 0, 8, 1 };
    std::string sent;
    std::vector<std::string> monitor;
};

TEST(AutoConfTables, PeerKindsApplicationsAndParity)
{
    struct TCase {
        const char* product;
        int kind;
    };
    for (const auto& c : std::vector<TCase> { { "15", 2 }, { "16", 4 }, { "11", 3 }, { "20", 6 }, { "28", 6 },
             { "29", 7 }, { "2A", 7 }, { "2C", 9 }, { "2D", 4 }, { "2E", 5 }, { "2B", 0 }, { "3x", 2 }, { "9z", 0 } })
        EXPECT_EQ(PeerKindOfProduct(c.product[0], c.product[1]), c.kind) << c.product;
    EXPECT_EQ(PeerKindName(5), "DORVAN");
    EXPECT_EQ(PeerKindName(13), "Pager");
    EXPECT_EQ(ProtocolOfApplicationCode(3), 14);
    EXPECT_EQ(ProtocolOfApplicationCode(6), 2);
    EXPECT_EQ(ProtocolOfApplicationCode(20), 3);
    EXPECT_EQ(ProtocolOfApplicationCode(7), 0);
    EXPECT_EQ(ApplicationCodeOfProtocol(3), 20);
    EXPECT_EQ(ApplicationCodeOfProtocol(8), 0);
    // ESC (1B: four bits) stays, "9" (39: four) stays, "z" (7A: five) gets bit 7, blank (20: one) too.
    EXPECT_EQ(EvenParity("   \x1B"
                         "9z"),
        "\xA0\xA0\xA0\x1B\x39\xFA");
    EXPECT_EQ(EvenParity("\x03\x05"), "\x03\x05");
}

TEST_F(AutoConf, AnswersTheQueriesOfARemoteUnit)
{
    Start(true);
    EXPECT_EQ(ac->State(), TAutoConfState::Identify);
    Take();
    struct TCase {
        std::string line;
        std::string answer;
        const char* trace;
    };
    const std::vector<TCase> cases {
        { "\x05",
            "\x01"
            "15\x04",
            "PProQN:ENQ (Kind ?)" },
        { "\x1B"
          "9z",
            "\x01               \x04", "PProQN:ESC+\"9z\" (Identity ?)" },
        { "\x1B"
          "9{",
            "\x01???\x04", "PProQN:ESC+$7B (Version ?)" },
        { "\x1BW?", "\x1Bw00", "PProQN:ESC+\"W?\" (Application ID ?)" },
        { "\x85",
            "\x01"
            "15\x04",
            "PProQN:ENQ (Kind ?)" }, // read with its top bit cleared
        { "\x1B"
          "9l",
            "", "PProQN:ESC+\"9l\" (Return Modem, Dont'Care)" },
    };
    for (const auto& c : cases) {
        Line(c.line);
        EXPECT_EQ(Take(), c.answer) << c.trace;
        EXPECT_TRUE(Logged(c.trace)) << c.trace << ::testing::PrintToString(monitor);
        EXPECT_EQ(port.RxCount(), 0u) << c.trace;
    }
    // A sequence split across arrivals waits for its end.
    Line("\x1B");
    EXPECT_EQ(port.RxCount(), 1u);
    Line("9");
    Line("{");
    EXPECT_EQ(Take(), "\x01???\x04");
}

TEST_F(AutoConf, ReadsThePeersRecords)
{
    Start(true);
    Line("\x01"
         "2E\x04");
    EXPECT_EQ(ac->PeerKind(), 5);
    EXPECT_TRUE(Logged("PProQN:SOH+\"2E\"+EOT (Peer Kind = DORVAN)")) << ::testing::PrintToString(monitor);
    Line("\x01"
         "1.4\x04");
    EXPECT_EQ(ac->PeerVersion(), "1.4");
    Line("\x01SITE-NORD\x04");
    EXPECT_EQ(ac->PeerIdentity(), "SITE-NORD");
    Line("\x01"
         "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(ac->PeerIdentity(), "ABCDEFGHIJKLMNO") << "cut at 15 characters";
    EXPECT_TRUE(Logged("PProQN:SOH+\"ABCDEFGHIJKLMNO\" (Peer Identity = ABCDEFGHIJKLMNO)"));
    // A second SOH inside drops the first alone; a record still coming waits.
    Line("\x01\x01"
         "15\x04");
    EXPECT_EQ(ac->PeerKind(), 2);
    Line("\x01SIT");
    EXPECT_EQ(port.RxCount(), 4u);
    Line("E\x04");
    EXPECT_EQ(ac->PeerIdentity(), "SITE");
    // The peer's application as an answer, and a stop of the modem.
    Line("\x1Bw20");
    EXPECT_EQ(ac->PeerApplication(), 3);
    Line("\x1B"
         "9g");
    EXPECT_EQ(modem->Error(), TStatus::End) << "the link ends with End";
}

TEST_F(AutoConf, AnIncomingCallerThatNeverAnswersGetsSixQueriesThenThePppFrameStart)
{
    Start(true);
    std::string all;
    for (int i = 0; i < 40 && ac->Phase() == TStatus::Wait; ++i) {
        Run(1000);
        ac->Poll();
        all += Take();
    }
    const std::string query = EvenParity("   \x03\x05");
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += query;
    expected += "\xFF\x03\xC0";
    EXPECT_EQ(all, expected);
    EXPECT_EQ(ac->Phase(), TNodProtocolAutoConf::kPhasePpp) << "PPP is attached next";
    EXPECT_TRUE(Logged("AUTO-CF:Magic Frame1 PPP"));
}

TEST_F(AutoConf, AskedKindThenIdentityThenApplication)
{
    Start(true);
    Run(2000);
    ac->Poll();
    EXPECT_EQ(Take(), EvenParity("   \x03\x05"));
    Line("\x01"
         "15\x04");
    ac->Poll();
    EXPECT_EQ(Take(),
        EvenParity("   \x1B"
                   "9z"));
    Line("\x01PC-ATELIER\x04");
    ac->Poll();
    EXPECT_EQ(Take(), EvenParity("\x1BW?"));
    EXPECT_TRUE(Logged("AUTO-CF:ESC+\"W?\" (Application ID ?)"));
    Line("\x1Bw06");
    Run(3000);
    ac->Poll();
    EXPECT_EQ(ac->State(), TAutoConfState::Site);
    EXPECT_EQ(ac->HostApplication(), 2);
}

// The process folder as the base tree has it (":vexo", class 12), with its QNProtocol switch (property 2).
class TFakeProcess : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TFakeProcess", &TNodFolder::StaticClass(), ClassInfo(0, 12, 98, 0),
            &MakeNod<TFakeProcess> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
};

TEST_F(AutoConf, ThePeersKindChoosesTheProtocolAndVirelWhenTheProcessAsksForIt)
{
    auto* process = Add<TFakeProcess>(*root, "vexo");
    TNod* qnProtocol = process->AddPropNamed(2, TNodPropBoolean::StaticClass(), 0xB7, "QNProtocol");
    ASSERT_NE(qnProtocol, nullptr);
    struct TCase {
        const char* product;
        bool virel;
        int host;
    };
    const std::vector<TCase> cases {
        { "20", false, 2 }, // MARDO: TRSII
        { "20", true, 14 }, // MARDO: Virel when the process asks for it
        { "29", true, 14 }, // BRANT
        { "2E", true, 3 }, // DORVAN: QOP whatever the switch
        { "11", true, 2 }, // VIREL: TRSII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + (c.virel ? " virel" : ""));
        (void)qnProtocol->SetBool(c.virel);
        ac->Stop();
        Start(true);
        Line(std::string("\x01") + c.product + "\x04\x01UNIT\x04");
        Run(3000);
        ac->Poll();
        EXPECT_EQ(ac->HostApplication(), c.host);
    }
}

TEST_F(AutoConf, RecognisesACallerThatStartsPpp)
{
    for (const std::string& start : { std::string("\x7E\xFF\x03\xC0\x21", 5), std::string("\x7E\xFF\x7D\x23\xC0", 5),
             std::string("\x7E\x7D\xDF\x7D\x23\xC0", 6) }) {
        modem->SetCallMode(1);
        Start(false);
        Line(start);
        EXPECT_TRUE(ac->PppRecognised());
        EXPECT_EQ(ac->Phase(), TNodProtocolAutoConf::kPhasePpp);
        EXPECT_EQ(port.RxCount(), start.size()) << "the frame stays for PPP";
        port.ClearRx();
        ac->Stop();
    }
    // While the call mode is that of a direct channel the frame is only data.
    modem->SetCallMode(0);
    Start(true);
    Line(std::string("\x7E\xFF\x03\xC0", 4));
    EXPECT_FALSE(ac->PppRecognised());
    EXPECT_EQ(port.RxCount(), 0u);
}

TEST_F(AutoConf, TheSiteStepNeverTrustsAnUnidentifiedCaller)
{
    auto* folder = Add<TNodFolder>(*root, "Sites");
    TFakeSites sites(*folder);
    TcpipContext().autoConfSites = &sites;
    (void)Add<TNodConnexion>(*modem, "CnxAT");
    auto reach = [&](std::string_view identityRecord) {
        Start(true);
        Line("\x01"
             "2E\x04");
        if (!identityRecord.empty()) Line(identityRecord);
        for (int i = 0;
             i < 60 && ac->State() != TAutoConfState::Stopped && ac->Started() && modem->Error() == TStatus::Ok; ++i) {
            Run(1000);
            ac->Poll();
        }
    };
    // No identity: no site looked up at all (not even one with a blank identity).
    reach("");
    EXPECT_TRUE(sites.finds.empty());
    EXPECT_EQ(modem->Error(), TStatus::NoConnexion);
    // An unknown identity with AutoCreateSite 0: nothing created.
    modem->SetError(TStatus::Ok);
    reach("\x01INCONNU\x04");
    EXPECT_EQ(sites.finds, std::vector<std::string> { "INCONNU" });
    EXPECT_TRUE(sites.creates.empty());
    EXPECT_EQ(modem->Error(), TStatus::NoConnexion);
    // AutoCreateSite 1: created, and no stored password goes to the caller of a new site.
    modem->SetError(TStatus::Ok);
    ASSERT_TRUE(ac->SetPropText(TNodProtocolAutoConf::kPropAutoCreateSite, "1"));
    reach("\x01INCONNU\x04");
    EXPECT_EQ(sites.creates, std::vector<std::string> { "INCONNU" });
    EXPECT_EQ(sites.passwords, 0);
    // A site found by the identity the caller gave: its password is used.
    modem->SetError(TStatus::Ok);
    reach("\x01SITE-NORD\x04");
    EXPECT_EQ(sites.passwords, 1);
    EXPECT_GE(sites.links, 2);
}

TEST_F(AutoConf, PropertiesAndPhaseText)
{
    EXPECT_EQ(TNod::ClassCode(TNodProtocolAutoConf::StaticClass()), 520);
    EXPECT_EQ(TNod::ClassCaption(TNodProtocolAutoConf::StaticClass()), "Auto-CF Protocol");
    EXPECT_EQ(ac->GetPropLong(TNodProtocolAutoConf::kPropTempo), 120);
    EXPECT_FALSE(ac->SetPropText(TNodProtocolAutoConf::kPropTempo, "5"));
    EXPECT_FALSE(ac->SetPropText(TNodProtocolAutoConf::kPropAutoCreateSite, "3"));
    EXPECT_EQ(ac->PhaseText(), "AUTO-CF:Idle");
    Start(true);
    Line("\x01"
         "2E\x04\x01SITE-NORD\x04");
    EXPECT_EQ(ac->PhaseText(), "AUTO-CF:CallIn (Kind=DORVAN|Id=\"SITE-NORD\"|Peer=---|Hote=---)");
}

// ---- whole calls on a serial line ----------------------------------------------------------------------

// The modem network on one end of a pseudo-terminal pair (its Hayes driver off, so the auto-configuration
// takes the line at once); the test plays the unit on the other end. The conversation's protocols (TRSII,
// QOP, Virel) are the fixture's echo: what the unit sends comes back.
class AutoConfLine : public TTcpipTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
        m_hard = THard::Create<THard_Win>();
        m_hard->WriteString("SYSTEM", "IDENTITY", "POSTE-CENTRAL");
        TTcpipTest::SetUp();
        ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<3, TEchoMessagerie, TEchoSocket>::Instance()));
        ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<14, TEchoMessagerie, TEchoSocket>::Instance()));
        TCom::AttachLoop(&loop);
        modem = Add<TNodNetU>(*root, "WAN");
        ASSERT_NE(modem, nullptr);
        (void)modem->Hayes()->SetBool(false);
        ac = dynamic_cast<TNodProtocolAutoConf*>(modem->SubProtocol(TNodNetU::kPropAutoConf));
        ASSERT_NE(ac, nullptr);
        ASSERT_TRUE(ac->SetPropText(TNodProtocolAutoConf::kPropTempo, "10"));
        (void)modem->SetPropBool(6, true); // the network's monitor
        modem->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        m_pair = std::make_unique<TPtyPair>(m_folder.Path() + "tty");
        ASSERT_TRUE(m_pair->Ready());
        m_hard->WriteString("TELECOM", "COM2", m_pair->ProgramEnd());
        m_unit = ::open(m_pair->PeerEnd().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(m_unit, 0);
        termios raw {};
        ASSERT_EQ(::tcgetattr(m_unit, &raw), 0);
        ::cfmakeraw(&raw);
        ASSERT_EQ(::tcsetattr(m_unit, TCSANOW, &raw), 0);
        ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropFormat, "COM2|115200|N|8|1"));
    }
    void TearDown() override
    {
        if (m_unit >= 0) ::close(m_unit);
        m_pair.reset();
        TcpipContext().autoConfSites = nullptr;
        TTcpipTest::TearDown();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
    }
    // The call comes in: the network opens the line and the auto-configuration starts on it.
    void Answer()
    {
        modem->SetIncomingCallMark(true);
        (void)modem->SetBool(true);
        ASSERT_TRUE(Until([&] { return modem->LinkPhase() == TNodNetU::TLinkPhase::AutoConf; }));
    }
    // The unit writes; the program runs for ms of scheduler time (10 ms a pass, each waiting for the line).
    void Say(std::string_view bytes)
    {
        ASSERT_EQ(::write(m_unit, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void Pass(int ms)
    {
        for (int t = 0; t < ms; t += 10) {
            Step(t < 300 ? 2 : 0);
            Hear();
        }
    }
    // What the program sent the unit so far.
    void Hear()
    {
        char chunk[512];
        for (ssize_t n; (n = ::read(m_unit, chunk, sizeof chunk)) > 0;)
            heard.append(chunk, static_cast<std::size_t>(n));
    }
    bool HeardAfter(std::string_view what, int ms)
    {
        for (int t = 0; t < ms; t += 10) {
            if (heard.find(what) != std::string::npos) return true;
            Pass(10);
        }
        return heard.find(what) != std::string::npos;
    }
    bool Logged(std::string_view start) const
    {
        return std::any_of(monitor.begin(), monitor.end(), [&](const std::string& l) { return l.starts_with(start); });
    }
    std::string Take() { return std::exchange(heard, {}); }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
    std::unique_ptr<TPtyPair> m_pair;
    int m_unit = -1;
    TNodNetU* modem = nullptr;
    TNodProtocolAutoConf* ac = nullptr;
    std::string heard;
    std::vector<std::string> monitor;
};

TEST_F(AutoConfLine, AUnitThatAnnouncesItsApplicationConversesUntilTheLineIsSilent)
{
    Answer();
    // The unit asks who answers, then announces TRSII: "CnxAT" is reopened for it as a multi-server.
    Say("\x05");
    ASSERT_TRUE(HeardAfter("\x01"
                           "15\x04",
        2000))
        << ::testing::PrintToString(heard);
    Say("\x1B"
        "9z");
    ASSERT_TRUE(HeardAfter("\x01POSTE-CENTRAL  \x04", 2000)) << ::testing::PrintToString(heard);
    Say("\x1BW06");
    Pass(200);
    ASSERT_EQ(ac->State(), TAutoConfState::Exchange) << ::testing::PrintToString(monitor);
    TNodConnexion* cnx = modem->SharedConnexion();
    ASSERT_NE(cnx, nullptr);
    EXPECT_EQ(cnx->Params().ProtocolId, 2);
    EXPECT_EQ(cnx->Params().Kind, TCnxKind::MultiServer);
    EXPECT_EQ(cnx->Params().IPMarker, 0);
    EXPECT_TRUE(Logged("AUTO-CF:Exchange Peer:--- Hote:TRSII")) << ::testing::PrintToString(monitor);
    EXPECT_NE(ac->PhaseText().find("AUTO-CF:CallIn Cnx (Site=|Cnx="), std::string::npos) << ac->PhaseText();
    EXPECT_NE(ac->PhaseText().find("CnxAT|Protocol=TRSII|Mode="), std::string::npos) << ac->PhaseText();

    // The conversation goes through the direct channel both ways, longer than the first 20 s and than
    // Tempo, as long as the line carries bytes.
    Take();
    for (int i = 0; i < 5; ++i) {
        const std::string message = "TRAME-" + std::to_string(i);
        Say(message);
        ASSERT_TRUE(HeardAfter(message, 2000)) << i << ::testing::PrintToString(heard);
        Run(7000);
        ASSERT_EQ(ac->State(), TAutoConfState::Exchange) << "still talking after " << i << " messages";
    }
    // TRSII keeps the dialogue answering during the exchange: an ENQ is answered, not passed on.
    Take();
    Say("\x05");
    EXPECT_TRUE(HeardAfter("\x01"
                           "15\x04",
        2000))
        << ::testing::PrintToString(heard);
    ASSERT_FALSE(TEchoSocket::s_logs.empty());
    EXPECT_EQ(TEchoSocket::s_logs.back()->received, "TRAME-0TRAME-1TRAME-2TRAME-3TRAME-4");

    // Then Tempo (10 s) of silence ends the call.
    Run(11000);
    Pass(50);
    EXPECT_EQ(modem->Error(), TStatus::TimeOut);
    EXPECT_TRUE(TEchoSocket::s_logs.back()->closed) << "the conversation ended with the call";
    EXPECT_NE(ac->State(), TAutoConfState::Exchange) << "the dialogue starts again for the next call";
}

TEST_F(AutoConfLine, AnIdentifiedUnitIsGivenItsSiteAndProtocol)
{
    auto* folder = Add<TNodFolder>(*root, "Sites");
    TFakeSites sites(*folder);
    TcpipContext().autoConfSites = &sites;
    Answer();
    // The program asks the unit's kind, then its identity (even parity), three seconds apart at most.
    ASSERT_TRUE(HeardAfter(EvenParity("   \x03\x05"), 4000)) << ::testing::PrintToString(heard);
    Say("\x01"
        "2E\x04");
    ASSERT_TRUE(HeardAfter(EvenParity("   \x1B"
                                      "9z"),
        1000))
        << ::testing::PrintToString(heard);
    Take();
    Say("\x01SITE-NORD\x04");
    // A DORVAN unit: QOP as a client, announced twice; the site's password goes into the record.
    const std::string announce = EvenParity("\x1BW20");
    ASSERT_TRUE(HeardAfter(announce + announce, 1000)) << ::testing::PrintToString(heard);
    EXPECT_EQ(ac->State(), TAutoConfState::Exchange);
    EXPECT_EQ(sites.finds, std::vector<std::string> { "SITE-NORD" });
    TNodConnexion* cnx = modem->SharedConnexion();
    ASSERT_NE(cnx, nullptr);
    EXPECT_EQ(cnx->Params().ProtocolId, 3);
    EXPECT_EQ(cnx->Params().Kind, TCnxKind::Customer);
    EXPECT_EQ(cnx->Params().Option, 5) << "the peer kind";
    EXPECT_EQ(cnx->Params().PSW, "site-secret");
    EXPECT_TRUE(Logged("AUTO-CF:Exchange")) << ::testing::PrintToString(monitor);
    Take();
    Say("QOP-FRAME");
    EXPECT_TRUE(HeardAfter("QOP-FRAME", 2000)) << ::testing::PrintToString(heard);
    // QOP's frames are the conversation's own: control bytes are no longer answered but passed on.
    Take();
    Say("\x05\x1B"
        "9z");
    EXPECT_TRUE(HeardAfter("\x05\x1B"
                           "9z",
        2000))
        << ::testing::PrintToString(heard);
    EXPECT_EQ(heard.find("\x01"
                         "15\x04"),
        std::string::npos);
    for (const std::string& line : monitor) EXPECT_EQ(line.find("site-secret"), std::string::npos) << line;
}

TEST_F(AutoConfLine, TheFirstValidConnectionModeCallsOutOnTheNetworksOwnConnection)
{
    // "1er Connexion valide": on an outgoing call the network's first enabled connection (the operator's,
    // not the shared "CnxAT") is opened as a client on a direct channel, with the station's identity.
    auto* unit = Add<TNodConnexion>(*modem, "UNIT");
    ASSERT_NE(unit, nullptr);
    unit->Setup(true, 4, ":", "", "", 2, TCnxKind::MultiServer);
    (void)unit->SetBool(true);
    ASSERT_TRUE(ac->SetPropText(TNodProtocolAutoConf::kPropAutoCreateSite, "2"));
    (void)modem->SetBool(true);
    ASSERT_TRUE(Until([&] { return ac->State() == TAutoConfState::Exchange || modem->Error() != TStatus::Ok; }));
    ASSERT_EQ(ac->State(), TAutoConfState::Exchange)
        << ::testing::PrintToString(monitor) << static_cast<int>(modem->Error());
    EXPECT_EQ(unit->Params().Kind, TCnxKind::Customer);
    EXPECT_EQ(unit->Params().Identity, "POSTE-CENTRAL");
    EXPECT_FALSE(unit->AutoStart());
    EXPECT_TRUE(Logged("AUTO-CF: Cnx:External PSTN modem.UNIT")) << ::testing::PrintToString(monitor);
    ASSERT_FALSE(modem->Channels().empty());
    EXPECT_EQ(modem->Channels().front()->ClassName(), "TCvComDirect");
    Say("APPEL");
    EXPECT_TRUE(HeardAfter("APPEL", 2000)) << ::testing::PrintToString(heard);
}

} // namespace
