// The SNMP manager polling the sites of a connection: against net-snmp's snmpd (Get, a table walk that
// stops at the table's end or at the row cap, Set with the write community), and against an agent of the
// test's own for what snmpd never does (silence, late answers, foreign communities, errors).

#include "clients/Asn1Ber.h"
#include "clients/Mess_SNMP.h"
#include "clients/Ress_IESNMP.h"
#include "ipnet/TcpipFixtures.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "resources/Ress_Basic.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Set.h"
#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace {

// An agent of the test: a UDP socket on 127.0.0.1 that the test reads and answers by hand.
class TTestAgent {
public:
    TTestAgent()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t size = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size);
        m_port = ntohs(a.sin_port);
    }
    ~TTestAgent() { close(m_fd); }
    TTestAgent(const TTestAgent&) = delete;
    TTestAgent& operator=(const TTestAgent&) = delete;

    std::uint16_t Port() const { return m_port; }
    // The next request, when one has arrived.
    bool Take(SnmpMessage& request)
    {
        char buffer[1500];
        socklen_t size = sizeof m_from;
        const ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&m_from), &size);
        if (n <= 0) return false;
        ++m_received;
        return SnmpDecode(
            std::span(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n)), request);
    }
    void Answer(const SnmpMessage& answer)
    {
        const std::string bytes = SnmpEncode(answer);
        (void)sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_from), sizeof m_from);
    }
    int Received() const { return m_received; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    sockaddr_in m_from {};
    int m_received = 0;
};

int FreeUdpPort()
{
    TTestAgent probe;
    return probe.Port();
}

bool Installed(const char* path) { return access(path, X_OK) == 0; }

} // namespace

namespace {

class SnmpManager : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterSnmpProtocol(ProtocolRegistry()));
        // The sites and their variables are resources: their cycles begin after the kernel's first seconds.
        Run(3000);
        sites = Add<TNodFolder>(*root, "Sites");
        site = Add<TNodRessIESiteSnmp>(*sites, "Agent");
        ASSERT_NE(site, nullptr);
        Set(*site, TSnmpSiteProp::CommunityR, "public");
        Set(*site, TSnmpSiteProp::CommunityW, "private");
        Set(*site, TSnmpSiteProp::Version, 1);
    }
    // The connection to the agent's port, and the site linked to it; opened.
    void Connect(std::uint16_t port)
    {
        cnx = AddConnexion("SNMP", kProtocolSNMP, TCnxKind::Customer, 0, port, "127.0.0.1", true);
        Set(*site, TSnmpSiteProp::Connexion, cnx->GetRootPath());
        cnx->SetStatus(TRunState::Start);
    }
    static void Set(TNod& node, std::int32_t id, std::string_view text)
    {
        QodValue v;
        QodSetString(v, text);
        TNod* child = node.ChildById(id);
        ASSERT_NE(child, nullptr) << id;
        ASSERT_TRUE(child->SetValue(v));
    }
    static void Set(TNod& node, std::int32_t id, std::int32_t number)
    {
        QodValue v;
        QodSetLong(v, number);
        ASSERT_TRUE(node.SetPropValue(id, v));
    }
    template <class T> T* Variable(std::string_view name, int type, std::string_view oid, std::uint8_t kind = 1)
    {
        auto* v = Add<T>(*site, name);
        v->SetKind(kind);
        SnmpAddressOf(*v)->SetSnmpType(type);
        SnmpAddressOf(*v)->SetOID(oid);
        return v;
    }

    TNod* sites = nullptr;
    TNodRessIESiteSnmp* site = nullptr;
    TNodConnexionTCP* cnx = nullptr;
};

// The connection's own SNMP switches are named, so that its page's check boxes and a console reach them.
TEST_F(SnmpManager, TheConnectionsSwitchesAreNamed)
{
    cnx = AddConnexion("SNMPIn", kProtocolSNMP, TCnxKind::MultiServer, 0, 16161, "", false);
    ASSERT_NE(cnx, nullptr);
    for (const auto& [id, name] : { std::pair { TSnmpCnxProp::AutoCreate, "AutoCreate" },
             std::pair { TSnmpCnxProp::SNMPStruct, "SNMPStruct" } }) {
        TNod* child = cnx->ChildById(id);
        ASSERT_TRUE(child != nullptr && child != cnx) << name;
        EXPECT_EQ(child->GetName(), name);
        EXPECT_EQ(root->FindPath(cnx->GetRootPath() + "." + name), child) << name;
    }
}

TEST_F(SnmpManager, SnmpdAnswersGetsTheWalkAndTheSet)
{
    if (!Installed("/usr/sbin/snmpd")) GTEST_SKIP() << "snmpd is not installed (./dorvan test installs it)";
    TTempFolder folder;
    folder.Write("snmpd.conf",
        "rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n"
        "sysDescr Dorvan test agent\nsysLocation Bench\nsysServices 72\n");
    const int port = FreeUdpPort();
    TPeerProcess snmpd(
        { "/usr/bin/env", "SNMP_PERSISTENT_DIR=" + folder.Path(), "MIBS=", "/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c",
            folder.File("snmpd.conf"), "-p", folder.File("snmpd.pid"), "udp:127.0.0.1:" + std::to_string(port) });

    auto* location = Variable<TNodRessIEString>("Location", 2, "1.3.6.1.2.1.1.6.0");
    auto* services = Variable<TNodRessIEInteger>("Services", 0, ".1.3.6.1.2.1.1.7.0");
    // The system group's object resources table: a few rows, then the walk leaves it.
    auto* table = Variable<TNodRessIEInteger>("ORTable", 9, "1.3.6.1.2.1.1.9.1.2");
    auto* contact = Variable<TNodRessIEString>("Contact", 2, "1.3.6.1.2.1.1.4.0", 0);
    Connect(static_cast<std::uint16_t>(port));

    // snmpd takes a moment to start: the first requests may go unanswered and are tried again.
    ASSERT_TRUE(Until([&] { return location->ImportCount() > 0 && table->ImportCount() > 0; }, 3000)) << snmpd.Output();
    EXPECT_EQ(location->Import(), "Bench");
    EXPECT_EQ(services->Import(), 72);
    std::size_t rows = 0;
    for (TNod* child = table->FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* row = child->As<TNodRessIEString>()) {
            ++rows;
            EXPECT_EQ(SnmpAddressOf(*row)->OID().rfind("1.3.6.1.2.1.1.9.1.2.", 0), 0u) << SnmpAddressOf(*row)->OID();
            EXPECT_EQ(SnmpAddressOf(*row)->SnmpType(), 4) << "an OBJECT IDENTIFIER reads as type 4";
            EXPECT_EQ(row->Import().rfind("1.3.6.1.", 0), 0u) << row->Import();
        }
    EXPECT_GE(rows, 3u);
    EXPECT_TRUE(SnmpAddressOf(*table)->NextOID().empty()) << "the walk ended";
    EXPECT_TRUE(site->Connected());

    // A value forced by hand is exported with the write community, and read back by the next poll.
    ASSERT_TRUE(contact->SetPropText(TIEStringProp::ManualVal, "night shift"));
    ASSERT_TRUE(contact->SetPropSmall(TIEProp::InManual, 1));
    ASSERT_TRUE(Until([&] { return contact->ExportCount() == 1; }, 1000));
    contact->RequestImport();
    ASSERT_TRUE(Until([&] { return contact->Import() == "night shift"; }, 1000));
}

TEST_F(SnmpManager, AWalkStopsAtTheRowCap)
{
    if (!Installed("/usr/sbin/snmpd")) GTEST_SKIP() << "snmpd is not installed (./dorvan test installs it)";
    TTempFolder folder;
    folder.Write("snmpd.conf", "rocommunity public 127.0.0.1\n");
    const int port = FreeUdpPort();
    TPeerProcess snmpd(
        { "/usr/bin/env", "SNMP_PERSISTENT_DIR=" + folder.Path(), "MIBS=", "/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c",
            folder.File("snmpd.conf"), "-p", folder.File("snmpd.pid"), "udp:127.0.0.1:" + std::to_string(port) });
    // All of mib-2: far more nodes than a table may make.
    auto* table = Variable<TNodRessIEInteger>("Mib2", 9, "1.3.6.1.2.1");
    Connect(static_cast<std::uint16_t>(port));
    ASSERT_TRUE(Until([&] { return table->ImportCount() > 0; }, 20000)) << snmpd.Output();
    std::size_t rows = 0;
    for (TNod* child = table->FirstChild(); child != nullptr; child = child->NextSibling())
        rows += child->IsOfClass(TNodRessImportExport::StaticClass()) ? 1 : 0;
    EXPECT_EQ(rows, TNodRessIESiteSnmp::kWalkRowMax);
    EXPECT_TRUE(SnmpAddressOf(*table)->NextOID().empty());
}

TEST_F(SnmpManager, ASilentAgentIsAskedThreeTimesThenTheVariableIsInError)
{
    TTestAgent agent;
    auto* value = Variable<TNodRessIEInteger>("Value", 0, "1.3.6.1.4.1.47812.1.1");
    auto* other = Variable<TNodRessIEInteger>("Other", 0, "1.3.6.1.4.1.47812.1.2");
    Connect(agent.Port());
    SnmpMessage request;
    ASSERT_TRUE(Until([&] { return agent.Take(request); }));
    EXPECT_EQ(request.pdu, kPduGetRequest);
    EXPECT_EQ(request.community, "public");
    EXPECT_EQ(request.version, 1);
    ASSERT_EQ(request.bindings.size(), 1u);
    const std::string first = request.bindings[0].oid;
    TNodRessImportExport* asked = first == "1.3.6.1.4.1.47812.1.1" ? value : other;
    TNodRessImportExport* next = asked == value ? other : value;
    const std::int32_t id = request.requestId;
    Run(2900);
    EXPECT_FALSE(agent.Take(request)) << "no second try before 3 s";
    Run(200);
    ASSERT_TRUE(Until([&] { return agent.Take(request); }));
    EXPECT_EQ(request.requestId, id) << "a try again is the same request";
    EXPECT_EQ(request.bindings.at(0).oid, first);
    Run(3100);
    ASSERT_TRUE(Until([&] { return agent.Take(request); }));
    EXPECT_EQ(request.requestId, id);
    EXPECT_EQ(asked->ImportErrorCount(), 0u);
    Run(3100);
    EXPECT_EQ(asked->ImportErrorCount(), 1u) << "three tries unanswered";
    EXPECT_EQ(asked->ImportCount(), 0u);
    EXPECT_TRUE(asked->ImportErrorFlag());
    EXPECT_EQ(asked->ImportErrorCode(), kSnmpErrorCode);
    // The next variable is asked next, under a request-id of its own.
    ASSERT_TRUE(Until([&] { return agent.Take(request); }));
    ASSERT_EQ(request.bindings.size(), 1u);
    EXPECT_NE(request.bindings[0].oid, first);
    EXPECT_NE(request.requestId, id);
    EXPECT_EQ(next->ImportErrorCount(), 0u);
    EXPECT_EQ(agent.Received(), 4);
}

TEST_F(SnmpManager, OnlyTheAnswerToTheRequestUnderWayAndOfTheSiteCommunityIsStored)
{
    TTestAgent agent;
    auto* value = Variable<TNodRessIEInteger>("Value", 0, "1.3.6.1.4.1.47812.1.1");
    Connect(agent.Port());
    auto answer = [](const SnmpMessage& request, std::int32_t id, std::string_view community, std::int32_t number,
                      std::int32_t error = 0) {
        SnmpMessage m = request;
        m.pdu = kPduGetResponse;
        m.requestId = id;
        m.community = std::string(community);
        m.errorStatus = error;
        m.bindings[0].value = SnmpInteger(number);
        return m;
    };
    struct Case {
        const char* what;
        std::int32_t idShift;
        const char* community;
        std::int32_t error;
        std::uint32_t imports; // ImportCount after
        std::uint32_t errors; // ImportErrorCount after
        std::int32_t stored;
        bool failed; // ImportErrorFlag after
    };
    const Case cases[] = {
        { "another request-id is dropped", 1, "public", 0, 0, 0, 0, false },
        { "a foreign community stores nothing", 0, "intruder", 0, 0, 2, 0, true },
        { "an error status is an import error", 0, "public", 2, 0, 3, 0, true },
        { "the right answer is stored", 0, "public", 0, 1, 3, 1234, false },
    };
    for (const Case& c : cases) {
        value->RequestImport();
        SnmpMessage request;
        ASSERT_TRUE(Until([&] { return agent.Take(request); })) << c.what;
        ASSERT_EQ(request.bindings.size(), 1u);
        agent.Answer(answer(request, request.requestId + c.idShift, c.community, 1234, c.error));
        for (int i = 0; i < 20; ++i) Step(5);
        EXPECT_EQ(value->ImportCount(), c.imports) << c.what;
        EXPECT_EQ(value->ImportErrorCount(), c.errors) << c.what;
        EXPECT_EQ(value->Import(), c.stored) << c.what;
        EXPECT_EQ(value->ImportErrorFlag(), c.failed) << c.what;
        if (c.idShift != 0) {
            // The dropped answer leaves the request waiting: its tries run out (an error), then the next case.
            Run(9500);
            while (agent.Take(request)) { }
            EXPECT_EQ(value->ImportErrorCount(), 1u);
            EXPECT_TRUE(value->ImportErrorFlag());
        }
    }
}

TEST_F(SnmpManager, ARefusedSetIsSettledAndLeavesTheExportFailedUntilOneIsAcknowledged)
{
    TTestAgent agent;
    auto* out = Variable<TNodRessIEInteger>("Out", 0, "1.3.6.1.4.1.47812.1.3", 2);
    Connect(agent.Port());
    struct Case {
        const char* what;
        std::int32_t value;
        std::int32_t error; // the answer's error-status
        const char* community;
        bool failed; // ExportErrorFlag after
        std::uint32_t exports; // ExportCount after
    };
    const Case cases[] = {
        { "a set refused (noAccess)", 7, 6, "private", true, 0 },
        { "a set acknowledged", 8, 0, "private", false, 1 },
        { "an answer under a foreign community", 9, 0, "intruder", true, 1 },
        { "the next set acknowledged", 10, 0, "private", false, 2 },
    };
    // The exported value is forced by hand (the variable has no input linked).
    ASSERT_TRUE(out->SetPropSmall(TIEProp::InManual, 1));
    for (const Case& c : cases) {
        ASSERT_TRUE(out->SetPropLong(TIEAnalogProp::InMVal, c.value)) << c.what;
        SnmpMessage request;
        ASSERT_TRUE(Until([&] { return agent.Take(request); })) << c.what;
        EXPECT_EQ(request.pdu, kPduSetRequest) << c.what;
        EXPECT_EQ(request.community, "private") << c.what;
        ASSERT_EQ(request.bindings.size(), 1u);
        EXPECT_EQ(request.bindings[0].value.tag, kBerInteger) << c.what;
        SnmpMessage m = request;
        m.pdu = kPduGetResponse;
        m.errorStatus = c.error;
        m.community = c.community;
        agent.Answer(m);
        for (int i = 0; i < 20; ++i) Step(5);
        EXPECT_EQ(out->ExportErrorFlag(), c.failed) << c.what;
        EXPECT_EQ(out->ExportErrorCode(), c.failed ? kSnmpErrorCode : 0) << c.what;
        EXPECT_EQ(out->ExportCount(), c.exports) << c.what;
        // Settled either way: the same value is neither tried again nor sent at the next poll.
        Run(4000);
        EXPECT_FALSE(agent.Take(request)) << c.what;
    }
}

TEST_F(SnmpManager, EveryPoolingSecondsTheVariablesAreAskedAgain)
{
    TTestAgent agent;
    ASSERT_EQ(site->Pooling(), 10) << "the default";
    auto* value = Variable<TNodRessIEInteger>("Value", 0, "1.3.6.1.4.1.47812.1.1");
    Connect(agent.Port());
    int asked = 0;
    for (int second = 0; second < 25; ++second) {
        Run(1000);
        SnmpMessage request;
        while (agent.Take(request)) {
            ++asked;
            SnmpMessage m = request;
            m.pdu = kPduGetResponse;
            m.bindings[0].value = SnmpInteger(second);
            agent.Answer(m);
        }
        for (int i = 0; i < 3; ++i) Step(2);
    }
    EXPECT_EQ(asked, 3) << "at 0, 10 and 20 s";
    EXPECT_EQ(value->ImportCount(), 3u);
}

TEST(SnmpSite, NewSitesTakeTheCommunitiesOfTheSettings)
{
    // Without a platform layer the built-in values stand.
    EXPECT_EQ(SnmpDefaultCommunity(false), "opalus");
    EXPECT_EQ(SnmpDefaultCommunity(true), "sentora");
}

} // namespace

// ---- trap sites ------------------------------------------------------------------------------------------

// The trap site scans the event journal: the listed nodes are resources (a digital, an analog and a text
// variable, each reading a plain variable of ":Plant" through its input), whose witness transitions the
// journal records.
class SnmpTraps : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterSnmpProtocol(ProtocolRegistry()));
        journal = Add<TNodJrnl>(*root, "JRNL");
        plant = Add<TNodFolder>(*root, "Plant");
        pumpIn = Add<TNodVarBoolean>(*plant, "PumpIn");
        levelIn = Add<TNodVarDouble>(*plant, "LevelIn");
        labelIn = Add<TNodVarString>(*plant, "LabelIn");
        EXPECT_TRUE(levelIn->SetDouble(50)); // inside the level's thresholds (10 to 90)
        pump = Resource<TNodRessDigital>("Pump", TRessDigitalProp::InLink, *pumpIn);
        level = Resource<TNodRessAnalog>("Level", TRessAnalogProp::InLink, *levelIn);
        label = Resource<TNodRessString>("Label", TRessStringProp::InLink, *labelIn);
        sites = Add<TNodFolder>(*root, "Sites");
        MakeSite();
        ASSERT_EQ(site->ChildById(TSnmpSiteProp::DoImport), nullptr) << "a trap site polls nothing";
        Run(3000); // past the kernel's first seconds: the resources run their cycles
        ASSERT_TRUE(journal->JrnlReady());
    }
    // The trap site "Boiler" listing the pump and the level; made again, it is the site of a restart (the
    // journal keeps its events, the site starts afresh).
    void MakeSite()
    {
        if (site != nullptr) sites->FreeChild(*site);
        site = Add<TNodRessIESiteTrapSnmp>(*sites, "Boiler");
        ASSERT_NE(site, nullptr);
        SetText(TSnmpSiteProp::CommunityR, "public");
        SetText(TSnmpTrapProp::AddNode, ":Plant.Pump");
        SetText(TSnmpTrapProp::AddNode, ":Plant.Level");
        QodValue v;
        QodSetLong(v, 1);
        ASSERT_TRUE(site->SetPropValue(TSnmpSiteProp::Version, v));
        if (cnx != nullptr) SetText(TSnmpSiteProp::Connexion, cnx->GetRootPath());
    }
    // A resource of ":Plant" reading the source, journalling its appearances and disappearances.
    template <class T> T* Resource(std::string_view name, std::int32_t inLink, TNod& source)
    {
        T* ress = Add<T>(*plant, name);
        EXPECT_TRUE(ress->ChildById(inLink)->ChildById(kLinkId)->SetValueText(source.GetRootPath()));
        EXPECT_TRUE(ress->SetPropSmall(TRessProp::Jrnl, 3));
        return ress;
    }
    void Connect(std::uint16_t port)
    {
        cnx = AddConnexion("TRAPS", kProtocolSNMP, TCnxKind::Customer, 0, port, "127.0.0.1", true);
        SetText(TSnmpSiteProp::Connexion, cnx->GetRootPath());
        cnx->SetStatus(TRunState::Start);
    }
    void SetText(std::int32_t id, std::string_view text)
    {
        QodValue v;
        QodSetString(v, text);
        TNod* child = site->ChildById(id);
        ASSERT_NE(child, nullptr) << id;
        ASSERT_TRUE(child->SetValue(v)) << text;
    }
    // Sets a source and lets the resources' cycles make their events.
    template <class V> void Change(TNod* source, V value)
    {
        if constexpr (std::is_same_v<V, bool>)
            ASSERT_TRUE(source->SetBool(value));
        else
            ASSERT_TRUE(source->SetDouble(value));
        Run(300);
    }
    void SetHold(bool on)
    {
        QodValue v;
        QodSetBool(v, on);
        ASSERT_TRUE(site->ChildById(TSnmpTrapProp::Hold)->SetValue(v));
    }

    TJrnlContext journalContext;
    TNodJrnl* journal = nullptr;
    TNod* plant = nullptr;
    TNodVarBoolean* pumpIn = nullptr;
    TNodVarDouble* levelIn = nullptr;
    TNodVarString* labelIn = nullptr;
    TNodRessDigital* pump = nullptr;
    TNodRessAnalog* level = nullptr;
    TNodRessString* label = nullptr;
    TNod* sites = nullptr;
    TNodRessIESiteTrapSnmp* site = nullptr;
    TNodConnexionTCP* cnx = nullptr;
};

TEST_F(SnmpTraps, SnmptrapdLogsExactlyOneTrapPerNewEventInOrder)
{
    if (!Installed("/usr/sbin/snmptrapd")) GTEST_SKIP() << "snmptrapd is not installed (./dorvan test installs it)";
    TTempFolder folder;
    folder.Write("snmptrapd.conf", "authCommunity log public\n");
    const int port = FreeUdpPort();
    const std::string log = folder.File("traps.log");
    TPeerProcess snmptrapd({ "/usr/bin/env", "SNMP_PERSISTENT_DIR=" + folder.Path(), "MIBS=", "/usr/sbin/snmptrapd",
        "-f", "-On", "-Lf", log, "-C", "-c", folder.File("snmptrapd.conf"), "-p", folder.File("snmptrapd.pid"),
        "udp:127.0.0.1:" + std::to_string(port) });
    // An event of the journal before the site serves anything is old: it is never sent.
    Change(pumpIn, true);
    Change(pumpIn, false);
    Connect(static_cast<std::uint16_t>(port));
    MakeSite(); // a restart: the new site starts after the journal's newest event
    Run(300);
    // The receiver is ready once it logs its start.
    for (int i = 0; i < 100 && folder.Read("traps.log").find("NET-SNMP") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Change(pumpIn, true); // appearance, value 1
    Change(levelIn, 40000); // appearance above WMax, value 40000
    Change(levelIn, 50); // disappearance, value 50
    ASSERT_TRUE(labelIn->SetValueText("not listed")); // a resource that is not in the list gives no trap
    Run(300);
    ASSERT_TRUE(Until([&] { return site->CountIndex() == 3 && !site->TrapPending(); }));
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text = folder.Read("traps.log");
        if (text.find("= INTEGER: 50") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::size_t first = text.find(".1.3.6.1.4.1.47812.1.1 = INTEGER: 1");
    const std::size_t second = text.find(".1.3.6.1.4.1.47812.1.2 = INTEGER: 40000");
    const std::size_t third = text.find(".1.3.6.1.4.1.47812.1.2 = INTEGER: 50");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    std::size_t traps = 0;
    for (std::size_t at = text.find("= OID: "); at != std::string::npos; at = text.find("= OID: ", at + 1)) ++traps;
    EXPECT_EQ(traps, 3u) << "one trap per new event, none for the old ones: " << text;
    EXPECT_NE(text.find(".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.47812.1.0.1"), std::string::npos) << text;
    EXPECT_NE(text.find(".1.3.6.1.2.1.1.3.0 = Timeticks:"), std::string::npos) << text;
}

TEST_F(SnmpTraps, HoldKeepsTheEventsAndAnEventSentIsNeverSentAgain)
{
    TTestAgent agent;
    Connect(agent.Port());
    SetHold(true);
    Change(pumpIn, true);
    Run(500);
    SnmpMessage trap;
    EXPECT_FALSE(agent.Take(trap)) << "held";
    EXPECT_EQ(site->CountIndex(), 0);
    SetHold(false);
    ASSERT_TRUE(Until([&] { return agent.Take(trap); }));
    EXPECT_EQ(trap.pdu, kPduTrapV2);
    EXPECT_EQ(trap.community, "public");
    ASSERT_EQ(trap.bindings.size(), 3u);
    EXPECT_EQ(trap.bindings[2].oid, "1.3.6.1.4.1.47812.1.1");
    EXPECT_EQ(SnmpValueText(trap.bindings[2].value), "1");
    EXPECT_EQ(site->CountIndex(), 1);

    // A restart (the site made again, the journal keeping its events): nothing that was sent comes again.
    MakeSite();
    Run(1000);
    EXPECT_FALSE(agent.Take(trap));
    EXPECT_EQ(site->CountIndex(), 0);
    // Two quick changes give two traps on two successive sends.
    Change(pumpIn, false);
    Change(pumpIn, true);
    std::vector<std::string> values;
    ASSERT_TRUE(Until([&] {
        while (agent.Take(trap)) values.push_back(SnmpValueText(trap.bindings.at(2).value));
        return values.size() == 2;
    }));
    EXPECT_EQ(values, (std::vector<std::string> { "0", "1" }));
    // A resource that leaves the list gives no more traps.
    ASSERT_TRUE(site->SetList()->Remove(pump));
    Change(pumpIn, false);
    Run(500);
    EXPECT_FALSE(agent.Take(trap));
    EXPECT_EQ(agent.Received(), 3);
}

TEST_F(SnmpTraps, AnSnmpV1SiteSendsAV1TrapOfTheEnterprise)
{
    TTestAgent agent;
    QodValue v;
    QodSetLong(v, 0);
    ASSERT_TRUE(site->SetPropValue(TSnmpSiteProp::Version, v));
    QodSetLong(v, 7);
    ASSERT_TRUE(site->SetPropValue(TSnmpTrapProp::ResourceNumber, v));
    Connect(agent.Port());
    Change(levelIn, -5);
    SnmpMessage trap;
    ASSERT_TRUE(Until([&] { return agent.Take(trap); }));
    EXPECT_EQ(trap.pdu, kPduTrapV1);
    EXPECT_EQ(trap.version, 0);
    ASSERT_EQ(trap.bindings.size(), 1u);
    EXPECT_EQ(trap.bindings[0].oid, "1.3.6.1.4.1.47812.7.2");
    EXPECT_EQ(SnmpValueText(trap.bindings[0].value), "-5");
}

TEST_F(SnmpTraps, TheMibModuleNamesEveryListedNodeAndSmilintAcceptsIt)
{
    SetText(TSnmpTrapProp::AddNode, ":Plant.Label");
    const std::string mib = site->MibText();
    EXPECT_NE(mib.find("QOR-MIB DEFINITIONS ::= BEGIN"), std::string::npos);
    EXPECT_NE(mib.find("boiler MODULE-IDENTITY"), std::string::npos) << mib;
    EXPECT_NE(mib.find("::= { enterprises 47812 1 }"), std::string::npos) << mib;
    EXPECT_NE(mib.find("pump OBJECT-TYPE\n    SYNTAX  Integer32 (0..1)"), std::string::npos) << mib;
    EXPECT_NE(mib.find("level OBJECT-TYPE\n    SYNTAX  Integer32\n"), std::string::npos) << mib;
    EXPECT_NE(mib.find("label OBJECT-TYPE\n    SYNTAX  OCTET STRING (SIZE (0..255))"), std::string::npos) << mib;
    EXPECT_NE(mib.find("--1.3.6.1.4.1.47812.1.2\n    ::= { boiler 2 }"), std::string::npos) << mib;
    EXPECT_NE(mib.find("levelTrap NOTIFICATION-TYPE"), std::string::npos) << mib;
    EXPECT_EQ(mib.substr(mib.size() - 4), "END\n");
    if (!Installed("/usr/bin/smilint")) GTEST_SKIP() << "smilint is not installed (./dorvan test installs smitools)";
    TTempFolder folder;
    folder.Write("QOR-MIB", mib);
    // Debian carries no IETF modules: a stand-in of the base module, with the names the export imports.
    folder.Write("SNMPv2-SMI",
        "SNMPv2-SMI DEFINITIONS ::= BEGIN\n"
        "org OBJECT IDENTIFIER ::= { iso 3 }\ndod OBJECT IDENTIFIER ::= { org 6 }\n"
        "internet OBJECT IDENTIFIER ::= { dod 1 }\nprivate OBJECT IDENTIFIER ::= { internet 4 }\n"
        "enterprises OBJECT IDENTIFIER ::= { private 1 }\n"
        "MODULE-IDENTITY MACRO ::= BEGIN END\nOBJECT-TYPE MACRO ::= BEGIN END\n"
        "NOTIFICATION-TYPE MACRO ::= BEGIN END\nInteger32 ::= INTEGER (-2147483648..2147483647)\nEND\n");
    // Errors and the warnings of levels up to 3 (level 4 asks for conformance groups); smilint says them
    // on stderr and exits 0.
    TPeerProcess smilint({ "/usr/bin/env", "SMIPATH=" + folder.Path(), "/bin/sh", "-c",
        "exec /usr/bin/smilint -l 3 -s \"$0\" 2>&1", folder.File("QOR-MIB") });
    ASSERT_TRUE(smilint.WaitDone(60)) << "smilint did not end; it wrote: " << smilint.Output();
    EXPECT_EQ(smilint.ExitCode(), 0) << smilint.Output();
    EXPECT_EQ(smilint.Output(), "") << mib;

    // An empty list: the module's head and END.
    for (TNod* node : { static_cast<TNod*>(pump), static_cast<TNod*>(level), static_cast<TNod*>(label) })
        (void)site->SetList()->Remove(node);
    const std::string empty = site->MibText();
    EXPECT_EQ(empty.find("OBJECT-TYPE\n    SYNTAX"), std::string::npos);
    EXPECT_EQ(empty.substr(empty.size() - 4), "END\n");
}

TEST(SnmpDescriptor, NodeNamesBecomeSmiDescriptors)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Pump", "pump" },
        { "Level_2", "level2" },
        { "2nd pump", "n2ndPump" },
        { "Site_two", "siteTwo" },
        { "__x__", "x" },
        { "", "n" },
        { "Cuve\xE9", "cuve" },
    };
    for (const auto& [name, descriptor] : cases) EXPECT_EQ(SnmpDescriptor(name), descriptor) << name;
}
