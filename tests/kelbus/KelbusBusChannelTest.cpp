// Protocols PC to PC over the bus. The slave's channel alone first: its block of at most 120 bytes, the answer
// to a data request (the acknowledgement in the toggle bit, the block kept until acknowledged, a repeated request
// answered again without its bytes being taken twice). Then two stations on one socat pseudo-terminal pair: a
// KelBUS master network and a KelBUS slave network, each with its own identifier, and a QOP explore session
// from a connection of the master to the slave's serial channel 1, whose frames are cut to the channel's block.

#include "access/Srv_EKey.h"
#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "comm/Net_Protocol.h"
#include "exchange/Ress_IE.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_IOCom.h"
#include "kelbus/Mess_Visual.h"
#include "kelbus/Net_KelBUS.h"
#include "kelbus/Ress_Visual.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "platform/os/Files.h"
#include "qop/Mess_QOP.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "support/PtyPair.h"
#include "support/TempFolder.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "trsii/Ress_IEQorNet.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

ConnParams BusParams(std::uint8_t channel, std::uint32_t station = 0)
{
    ConnParams params;
    params.ProtocolId = kProtocolQOP;
    params.Kind = TCnxKind::MonoServer;
    KelbusParamsSet(params, channel, station);
    return params;
}

// A data request of a master for this station's serial channel: control 4, length, identifier, the COM
// header (bit 6 the toggle, bit 7 COM 2) and the block.
std::string Request(bool toggle, bool com2, std::string_view block)
{
    std::string data(1, static_cast<char>(0x01 | 0x20 | (toggle ? 0x40 : 0) | (com2 ? 0x80 : 0)));
    data += block;
    return KelbusMakeFrame(0x04, 0x00370001, data);
}

// A handler standing by itself: the channel's Send does not look at it.
TMessagerie& Handler()
{
    static const TProtocolClass protocol(kProtocolQOP);
    static TMessagerie handler(BusParams(1), protocol);
    return handler;
}

struct TAnswer {
    std::uint8_t control = 0;
    std::uint8_t length = 0;
    std::uint8_t header = 0;
    std::string block;
};

TAnswer Read(const std::string& answer)
{
    TAnswer read;
    if (answer.size() < 7) return read;
    read.control = static_cast<std::uint8_t>(answer[0]);
    read.length = static_cast<std::uint8_t>(answer[1]);
    read.header = static_cast<std::uint8_t>(answer[6]);
    read.block = answer.substr(7);
    return read;
}

TEST(KelbusBusChannel, SendTakesOneBlockOfAtMost120BytesAtATime)
{
    TCvKeB channel(BusParams(1));
    EXPECT_EQ(channel.MaxFrame(), 120);
    TBuffer buffer;
    buffer.AddStr(std::string(200, 'a'));
    ASSERT_EQ(channel.Send(buffer, Handler()), TStatus::Ok);
    EXPECT_EQ(channel.OutBlock(), std::string(120, 'a'));
    EXPECT_EQ(buffer.Size(), 80u);
    // The block waits for a master's request: the rest waits in the caller's buffer.
    EXPECT_EQ(channel.Send(buffer, Handler()), TStatus::Wait);
    EXPECT_EQ(buffer.Size(), 80u);
}

TEST(KelbusBusChannel, EachBlockIsTakenOnceAndAnsweredUntilAcknowledged)
{
    TCvKeB channel(BusParams(2));
    TBuffer out;
    out.AddStr("REPLY-1");
    ASSERT_EQ(channel.Send(out, Handler()), TStatus::Ok);

    // A new block (toggle 0): its bytes are taken; the answer turns the toggle bit, keeps COM 2, says all fits,
    // and carries the channel's block.
    TAnswer first = Read(channel.Exchange(Request(false, true, "abc"), 6));
    EXPECT_EQ(first.control, 0x44);
    EXPECT_EQ(first.length, 5 + 7);
    EXPECT_EQ(first.header, 0x80 | 0x40 | 0x21);
    EXPECT_EQ(first.block, "REPLY-1");
    EXPECT_EQ(channel.ReceivedWaiting(), 3u);
    EXPECT_TRUE(channel.OutBlock().empty());

    // The next block may be queued meanwhile; the same request again (its answer was lost) gets the same
    // answer, and its bytes are not taken twice.
    out.AddStr("REPLY-2");
    ASSERT_EQ(channel.Send(out, Handler()), TStatus::Ok);
    TAnswer repeat = Read(channel.Exchange(Request(false, true, "abc"), 6));
    EXPECT_EQ(repeat.header, first.header);
    EXPECT_EQ(repeat.block, "REPLY-1");
    EXPECT_EQ(channel.ReceivedWaiting(), 3u);

    // The toggle turned: the master had the answer; the next block goes.
    TAnswer next = Read(channel.Exchange(Request(true, true, "de"), 6));
    EXPECT_EQ(next.header, 0x80 | 0x21);
    EXPECT_EQ(next.block, "REPLY-2");
    EXPECT_EQ(channel.ReceivedWaiting(), 5u);
    TAnswer empty = Read(channel.Exchange(Request(false, true, ""), 6));
    EXPECT_EQ(empty.length, 5);
    EXPECT_TRUE(empty.block.empty());

    // A master that started again may begin with either toggle bit: after its acceptance the next request
    // is new whatever its bit.
    channel.ForgetToggle();
    (void)channel.Exchange(Request(false, true, "fg"), 6);
    EXPECT_EQ(channel.ReceivedWaiting(), 7u);
}

TEST(KelbusBusChannel, AStationWithAFullReceiveBufferSaysItIsNotReady)
{
    TCvKeB channel(BusParams(1));
    bool toggle = false;
    TAnswer answer;
    // Nobody takes the bytes: past the hold, bit 3 tells the master to keep its blocks.
    while (channel.ReceivedWaiting() <= TCvKeB::kReceiveHold) {
        answer = Read(channel.Exchange(Request(toggle, false, std::string(120, 'x')), 6));
        toggle = !toggle;
        if (channel.ReceivedWaiting() <= TCvKeB::kReceiveHold) {
            EXPECT_EQ(answer.header & 0x08, 0);
        }
    }
    EXPECT_EQ(answer.header & 0x08, 0x08);
}

TEST(KelbusBusChannel, TheRecordCarriesTheChannelAndTheStation)
{
    ConnParams params;
    KelbusParamsSet(params, 2, 0x12345678);
    EXPECT_EQ(KelbusParamsChannel(params), 2);
    EXPECT_EQ(KelbusParamsStation(params), 0x12345678u);
    EXPECT_EQ(params.FieldBus[1], 0x12);
    EXPECT_EQ(params.FieldBus[4], 0x78);
}

// ---- two stations on one line ---------------------------------------------------------------------------

constexpr std::uint32_t kMasterId = 0x00420042;
constexpr std::uint32_t kSlaveId = 0x00370001;

class KelbusPcToPc : public ::testing::Test {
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
        RegisterIEClasses(registry);
        RegisterQorNetClasses(registry);
        RegisterKelbusClasses(registry);
        RegisterKelbusNetClasses(registry);
        RegisterEKeyClasses(registry);
        RegisterVisualClasses(registry);
        RegisterVisualStdClasses(registry);
        (void)RegisterQopProtocols(ProtocolRegistry());
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *root);
        auto* users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        users->CreateUser("Admin", TUserLevel::Administrator)->SetPassword(kAdminPassword);
        TNod* plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *root);
        level = TNod::Create(TNodVarLong::StaticClass(), "Level", *plant);
        (void)level->SetLong(42);
        note = TNod::Create(TNodVarString::StaticClass(), "Note", *plant);
        (void)note->SetValueText(kNote);
        root->Run();
        Run(100);
    }
    void TearDown() override
    {
        for (TNodConnexion* cnx : { masterCnx, slaveCnx })
            if (cnx != nullptr) cnx->SetStatus(TRunState::Stop);
        for (TNodNetKeB* net : { static_cast<TNodNetKeB*>(master), static_cast<TNodNetKeB*>(slave) })
            if (net != nullptr) (void)net->SetBool(false);
        Run(20);
        line.reset();
        root.reset();
        m_hard.reset();
        SetProgramFolder("");
    }
    // The slave on one end of the pair, the master on the other; each takes the station identifier it is
    // opened with.
    void StartStations()
    {
        line = std::make_unique<TPtyPair>(m_folder.Path() + "bus");
        ASSERT_TRUE(line->Ready()) << "socat did not start";
        m_hard->WriteString("TELECOM", "COM4", line->ProgramEnd());
        m_hard->WriteString("TELECOM", "COM5", line->PeerEnd());
        KernelConfig().ID = kSlaveId;
        slave = static_cast<TNodNetKeBSlave*>(TNod::Create(TNodNetKeBSlave::StaticClass(), "KELBUS_S", *root));
        slave->Command(TNodCommand::Start);
        ASSERT_TRUE(slave->SetPropText(TKelbusNetProp::Format, "COM5|19200"));
        (void)slave->SetBool(true);
        Run(20);
        ASSERT_NE(slave->Port(), nullptr);
        KernelConfig().ID = kMasterId;
        master = static_cast<TNodNetKeBMaster*>(TNod::Create(TNodNetKeBMaster::StaticClass(), "KELBUS_M", *root));
        master->Command(TNodCommand::Start);
        ASSERT_TRUE(master->SetPropText(TKelbusNetProp::Format, "COM4|19200"));
        (void)master->SetBool(true);
        Run(20);
        ASSERT_NE(master->Port(), nullptr);
    }
    TNodConnexionKeB* AddConnection(TNodNet& net, std::string_view name, TCnxKind kind, std::uint32_t station)
    {
        auto* cnx = static_cast<TNodConnexionKeB*>(TNod::Create(TNodConnexionKeB::StaticClass(), name, net));
        cnx->Command(TNodCommand::Start);
        cnx->SetProtocol(kProtocolQOPExplore);
        cnx->SetKind(kind);
        cnx->SetChannel(1);
        cnx->SetStation(station);
        cnx->SetAutoStart(true);
        cnx->SetTentaTempo(1);
        (void)cnx->SetBool(true);
        return cnx;
    }
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    bool Pump(const std::function<bool()>& done, int seconds = 60)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            Run(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    TNodRessKelBusSite* SlaveSite() const
    {
        return master != nullptr && master->ModuleFolder() != nullptr ? master->ModuleFolder()->SiteById(kSlaveId)
                                                                      : nullptr;
    }

    static constexpr const char* kAdminPassword = "Secr3t!";
    static constexpr const char* kNote
        = "A note long enough to need several blocks of the bus: 0123456789 0123456789 0123456789 0123456789 "
          "0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 end.";

    TTempFolder m_folder;
    TKernelContext kernelContext;
    TWebContext webContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    std::unique_ptr<THard_Win> m_hard;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderRessource* folder = nullptr;
    TNod* level = nullptr;
    TNod* note = nullptr;
    TNodNetKeBMaster* master = nullptr;
    TNodNetKeBSlave* slave = nullptr;
    TNodConnexionKeB* masterCnx = nullptr;
    TNodConnexionKeB* slaveCnx = nullptr;
    std::unique_ptr<TPtyPair> line;
    // What the master's explore session asks next, and what it got back; the networks' monitor lines.
    std::vector<std::pair<std::uint16_t, std::string>> requests;
    std::vector<std::string> values;
    std::vector<std::uint8_t> statuses;
    std::vector<std::string> monitor;
};

TEST_F(KelbusPcToPc, AQopSessionRunsFromTheMasterToTheSlavesSerialChannel)
{
    ASSERT_NO_FATAL_FAILURE(StartStations());
    // The master finds the slave station: an Ethernet station with two serial channels.
    ASSERT_TRUE(Pump([&] { return SlaveSite() != nullptr && SlaveSite()->Connected(); }));
    EXPECT_EQ(SlaveSite()->Row(), 37);
    EXPECT_TRUE(slave->Connected());

    slaveCnx = AddConnection(*slave, "Served", TCnxKind::MonoServer, 0);
    masterCnx = AddConnection(*master, "Explore", TCnxKind::Customer, kSlaveId);
    masterCnx->SetLogin("Admin");
    masterCnx->SetPassword(kAdminPassword);
    // The first read is refused (Not Permitted) and the session logs in with the connection's login.
    TNod* source = TNod::Create(TNodVarLong::StaticClass(), "Source", *root);
    (void)source->SetLong(77);
    requests = { { TQopExchangeKind::ReadValue, ":Plant.Level" }, { TQopExchangeKind::ReadValue, ":Plant.Note" },
        { TQopExchangeKind::WriteValue, ":Plant.Level" }, { TQopExchangeKind::ReadValue, ":Plant.Level" } };
    masterCnx->SetCallback(
        [this, source](TNodConnexion&, TNetSocket& socket, TSocketReport&, TSocketEvent kind) {
            auto* session = dynamic_cast<TSocketQOP*>(&socket);
            if (kind != TSocketEvent::DataRequest || session == nullptr) return;
            TQopExchange& exchange = session->Exchange();
            if (exchange.kind == TQopExchangeKind::RepValue) values.push_back(QodValueToText(exchange.value));
            if (exchange.kind == TQopExchangeKind::Status) statuses.push_back(exchange.byte);
            if (exchange.kind == TQopExchangeKind::Idle && !requests.empty()) {
                exchange.kind = requests.front().first;
                exchange.path = requests.front().second;
                if (exchange.kind == TQopExchangeKind::WriteValue) exchange.node = source;
                requests.erase(requests.begin());
            }
        },
        1);
    for (TNodNet* net : { static_cast<TNodNet*>(master), static_cast<TNodNet*>(slave) }) {
        (void)net->SetPropBool(6, true);
        net->SetMonitorHook([this](TNodNet& from, TTraceKind, TNodConnexion*, int, std::string_view text) {
            monitor.push_back(from.GetName() + ": " + std::string(text));
        });
    }
    masterCnx->SetStatus(TRunState::Start);
    slaveCnx->SetStatus(TRunState::Start);

    ASSERT_TRUE(Pump([&] { return values.size() >= 2 && requests.empty(); }, 90))
        << "statuses " << ::testing::PrintToString(statuses) << " master " << int(masterCnx->Status()) << "/"
        << int(StatusCode(masterCnx->Error())) << " slave " << int(slaveCnx->Status()) << "/"
        << int(StatusCode(slaveCnx->Error())) << ::testing::PrintToString(monitor);
    // The long text came back whole, in frames cut to the block, and the write reached the slave's tree.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], kNote);
    EXPECT_EQ(values[1], "77");
    EXPECT_NE(std::find(monitor.begin(), monitor.end(), "KELBUS_M: 03 QOP_Ping       *|Admin:****|"), monitor.end())
        << ::testing::PrintToString(monitor);
    EXPECT_EQ(level->GetLong(), 77);

    auto* masterChannel = dynamic_cast<TCvKeBMaster*>(master->ChannelAt(1));
    ASSERT_NE(masterChannel, nullptr);
    EXPECT_EQ(masterChannel->MaxFrame(), 120);
    EXPECT_EQ(masterChannel->Station(), kSlaveId);
    auto* slaveChannel = dynamic_cast<TCvKeB*>(slave->ChannelAt(1));
    ASSERT_NE(slaveChannel, nullptr);
    EXPECT_EQ(slaveChannel->MaxFrame(), 120);
    // The site's serial channel carries the link: its own network is left off.
    auto* com = dynamic_cast<TNodKelBUS_COM*>(SlaveSite()->ChildByName("COM1"));
    ASSERT_NE(com, nullptr);
    EXPECT_TRUE(com->CarriesBusChannel());
    EXPECT_EQ(master->Port()->LineStats().crc, 0u);
}

TEST_F(KelbusPcToPc, ChannelsAreMadeOnlyToAConnectedStationThatHasTheSerialChannel)
{
    ASSERT_NO_FATAL_FAILURE(StartStations());
    ConnParams record = BusParams(1, kSlaveId);
    // Before the station is found, neither end makes a channel: the open fails with Error Media and the
    // connection tries again.
    EXPECT_EQ(master->Open(nullptr, record), TStatus::ErrorMedia);
    EXPECT_EQ(slave->Open(nullptr, BusParams(1)), TStatus::ErrorMedia);
    ASSERT_TRUE(Pump([&] { return SlaveSite() != nullptr && SlaveSite()->Connected() && slave->Connected(); }));
    // A third channel, or a station that is not there, gives none either.
    EXPECT_EQ(master->Open(nullptr, BusParams(3, kSlaveId)), TStatus::ErrorMedia);
    EXPECT_EQ(master->Open(nullptr, BusParams(1, 0x01020304)), TStatus::ErrorMedia);
    EXPECT_EQ(slave->Open(nullptr, BusParams(3)), TStatus::ErrorMedia);
    // The master's own record names no channel of its own.
    EXPECT_EQ(master->CreateChannel(BusParams(1)), nullptr);
    // A network on the site's serial channel holds its port: the channel over the bus is refused (Busy),
    // and takes it once that network lets it go.
    auto* com = dynamic_cast<TNodKelBUS_COM*>(SlaveSite()->ChildByName("COM2"));
    ASSERT_NE(com, nullptr);
    ASSERT_NE(com->Network(), nullptr);
    ASSERT_TRUE(com->SetBool(true));
    Run(20);
    ASSERT_NE(com->Port(), nullptr);
    std::unique_ptr<TCv> made = master->CreateChannel(BusParams(2, kSlaveId));
    ASSERT_NE(made, nullptr);
    TCv& channel = master->AdoptChannel(std::move(made));
    EXPECT_EQ(channel.Open(nullptr, BusParams(2, kSlaveId)), TStatus::Busy);
    EXPECT_FALSE(com->CarriesBusChannel());
}

} // namespace
