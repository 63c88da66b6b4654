// bench-libs: dorvan_telegestion dorvan_resources dorvan_journal dorvan_line dorvan_bench_peer
// The pagers' and the journal printer's pace, on the real 10 ms scheduler and event loop of the program, over
// socat pseudo-terminal pairs. Figures:
// - BM_EspaPages/baud/users: an ESPA 4.4.4 agent pages one or three users, the paging system
// (tests/peers/paging_system.py)
//   on the far end of the pair, made as slow as a line of that many baud: it takes in a byte, and lets one go,
//   only once its ten bits would have crossed the line. Each round adds kPages events at once and waits for
//   their transfers, one per user and event (with three users the agent's round visits three arguments, one
//   a 100 ms tick, so a user's next page waits for its turn). Per transfer the peer tells the bytes each way, the times
//   the program answered it (turnarounds) and the seconds from the selection's first byte to the EOT. Reported:
//   pages_per_min (from the events added to the last EOT), line_ms_per_page (bytes x 10 / baud), turnarounds_per_page,
//   exchange_ms_per_page (selection to EOT, what the line carried) and goal_ms_per_page (the line time plus
//   one 10 ms tick per turnaround); ratio_exchange = goal / exchange and ratio_page = goal / the whole time
//   per page (the agent's poll of its user's argument and the connection's opening included), both at least
//   1 when the goal is met; outside_exchange_ms_per_page is the part of a page spent off the line: the agent
//   comes back to its user's argument on its 100 ms round, the connection opens, the handler starts;
// - BM_TapPages/baud/events and BM_UcpPages/baud: the TAP and the EMI-UCP agents call a paging centre
//   (tests/peers/pager_centres.py) through the scripted modem (tests/peers/fake_modem.py), both paced at the
//   line's baud rate. Each round adds `events` events (UCP: one, a call carries one message) and waits for the
//   call's end. The centre tells, per call, the bytes each way, the turnarounds and the seconds from the modem's
//   CONNECT to the end of the conversation (TAP: its ESC EOT CR; UCP: its result): the dialling is left out,
//   the modem's dial waits are no line's. The same figures as ESPA's, per page; TAP adds blocks_ms_per_page,
//   blocks_goal_ms_per_page and ratio_blocks for the conversation up to the last block's ACK, since after it
//   the terminal sends its EOT only once the 12 s answer deadline of that block has passed (the conversation
//   stays open for events that come meanwhile);
// - BM_PrinterPace: the journal printer on a 9,600-baud line whose far end socat captures into a file, PrintAll
//   of kPrinted journal events; ms_per_event from the first event printed to the last, beside the printer's
//   own 100 ms per event (ratio_to_pace = 100 / ms_per_event, goal at least 0.95), the captured bytes checked.

#include "MainLoopPass.h"
#include "TeleUsers.h"
#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Serial.h"
#include "kernel/K2Time.h"
#include "line/Net_U.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Files.h"
#include "resources/Ress_Folder.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "telegestion/Mess_EMI_UCP.h"
#include "telegestion/Mess_ESPA.h"
#include "telegestion/Mess_TAP.h"
#include "telegestion/Ress_PrintJrnl.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Agent.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_RTC.h"
#include "telegestion/Tele_Registry.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_User.h"
#include "web/Srv_UserDiff.h"
#include "web/WebContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TSteady = std::chrono::steady_clock;

constexpr int kPages = 5;
constexpr int kPrinted = 40;
constexpr double kTickMs = 10.0;

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "PagerBench: %s\n", why.c_str());
    std::abort();
}

double Ms(TSteady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The program's tree as far as the pagers and the printer need it: users, the journal in memory and a source
// of events, the resource folder, the COM network on the program's end of a pseudo-terminal pair (unless
// the pair is a modem's, see AddModem), the telegestion folder.
class TPagerTree {
public:
    explicit TPagerTree(const std::string& format, bool com = true)
    {
        char folderTemplate[] = "/tmp/dorvan-pager-bench-XXXXXX";
        if (::mkdtemp(folderTemplate) == nullptr) Fail("no temporary folder");
        m_folder = std::string(folderTemplate) + "/";
        SetProgramFolder(m_folder + "app");
        KernelInit();
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        m_hard = THard::Create<THard_Win>();
        TCom::AttachLoop(&m_loop);
        (void)RegisterEspaProtocol(m_commContext.protocols);
        (void)RegisterTextPrinterProtocol(m_commContext.protocols);
        (void)RegisterTapProtocol(m_commContext.protocols);
        (void)RegisterUcpProtocol(m_commContext.protocols);
        RegisterTreeClasses(m_registry);
        RegisterTeleClasses(m_registry);
        RegisterAttribClasses(m_registry);
        RegisterRessClasses(m_registry);
        m_root = TNodRoot::Create(false);
        m_root->SetRegistry(&m_registry);
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *m_root);
        m_users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        TNod* plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *m_root);
        m_source = TNod::Create(TNodVarBoolean::StaticClass(), "Pump", *plant);
        m_journal = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *m_root));
        (void)Start(TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *m_root));
        m_ress = static_cast<TNodFolderRessource*>(
            Start(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *m_root)));
        m_root->Run();
        m_root->Run();
        if (!m_journal->JrnlReady()) Fail("the journal is not ready");
        m_folder_ = static_cast<TNodFolderTelegestion*>(
            Start(TNod::Create(TNodFolderTelegestion::StaticClass(), "Telegestion", *m_root)));

        m_pair = std::make_unique<TPtyPair>(m_folder + "tty");
        if (!m_pair->Ready()) Fail("socat did not start");
        m_hard->WriteString("TELECOM", "COM2", m_pair->ProgramEnd());
        if (com) OpenCom(format);
        m_pass.Restart();
    }
    ~TPagerTree()
    {
        m_peer.reset();
        m_root.reset();
        m_pair.reset();
        TCom::AttachLoop(nullptr);
        m_hard.reset();
        SetProgramFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    TPagerTree(const TPagerTree&) = delete;
    TPagerTree& operator=(const TPagerTree&) = delete;

    // The peer on the far end of the pair, started once its "READY" is said (when it says one).
    void StartPeer(std::vector<std::string> argv, bool ready = true)
    {
        argv.insert(argv.begin() + 2, m_pair->PeerEnd());
        m_peer = std::make_unique<TPeerProcess>(std::move(argv));
        if (!ready) return;
        for (int i = 0; i < 1000 && PeerOutput().find("READY") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (PeerOutput().find("READY") == std::string::npos) Fail("the peer did not start: " + PeerOutput());
    }
    const std::string& PeerOutput()
    {
        (void)m_peer->Done();
        return m_peer->Output();
    }
    // A switched-line network on the pair, its Hayes driver talking to the scripted modem, with one line to
    // call out on.
    TNodNetU& AddModem(const std::string& format)
    {
        auto* modem = static_cast<TNodNetU*>(Start(TNod::Create(TNodNetU::StaticClass(), "PSTN", *m_root)));
        if (!modem->SetPropText(TNodNetU::kPropFormat, format)) Fail("the modem's format was refused");
        (void)modem->SetPropText(TNodNetU::kPropKind, "0");
        (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
        auto* line = static_cast<TNodConnexion*>(TNod::Create(TNodConnexion::StaticClass(), "CALL", *modem));
        line->Setup(false, 4, ":", "", "", 2, TCnxKind::Customer);
        (void)line->SetBool(true);
        (void)modem->SetBool(true);
        return *modem;
    }
    // No call under way (an ended action may stay listed a while).
    bool NoCall() const
    {
        bool none = true;
        m_folder_->ForEachAction([&](const TATAction& action) { none = none && !action.Pending(); });
        return none;
    }
    TNodUser* MakeUser(TNod& agent, std::string_view param)
    {
        TNodUser* user = m_users->CreateUser("U" + std::to_string(++m_userCount), TUserLevel::User);
        if (user == nullptr) Fail("no user");
        if (!BenchDiffuse(*user, agent, param)) Fail("the user's argument was refused");
        return user;
    }
    TJrnlEvent* AddEvent(std::string_view state)
    {
        JrnlEventRecord record;
        JrnlEventClear(record);
        record.State = std::string(state);
        record.Kind = JrnlEventKind::Appearance;
        (void)AttribSetPut(record.GroupSet, 1, true);
        record.Diff = true;
        TJrnlEvent* event = m_journal->AddEvent(m_source, record);
        if (event == nullptr) Fail("the journal refused the event");
        return event;
    }
    static TAttribSet GroupOne()
    {
        TAttribSet groups {};
        (void)AttribSetPut(groups, 1, true);
        return groups;
    }
    void Pump() { m_pass.Run(m_loop, *m_root, 2); }
    // Passes until the condition holds; false after `seconds` of real time.
    bool PumpUntil(const std::function<bool()>& done, int seconds)
    {
        const TSteady::time_point limit = TSteady::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (TSteady::now() >= limit) return false;
            Pump();
        }
        return true;
    }

    TNodFolderTelegestion& Folder() { return *m_folder_; }
    THard_Win& Hard() { return *m_hard; }
    TNodRoot& Root() { return *m_root; }
    TNodFolderRessource& Ress() { return *m_ress; }
    TNodConnexion& Cnx() { return *m_cnx; }
    TNodJrnl& Journal() { return *m_journal; }
    const std::string& Path() const { return m_folder; }

private:
    // The COM network on the pair, with its connection.
    void OpenCom(const std::string& format)
    {
        m_com = static_cast<TNodNetCom*>(Start(TNod::Create(TNodNetCom::StaticClass(), "COM", *m_root)));
        if (!m_com->SetPropText(TNodNetCom::kPropFormat, format)) Fail("the COM format was refused");
        (void)m_com->SetBool(true);
        for (int i = 0; i < 10; ++i) Pump();
        if (m_com->Port() == nullptr) Fail("the COM network did not open its port");
        m_cnx = static_cast<TNodConnexion*>(m_com->ChildById(TNodNetCom::kConnexionId));
        if (m_cnx == nullptr) Fail("no connection");
    }

    static TNod* Start(TNod* node)
    {
        if (node == nullptr) Fail("a node was not made");
        if (node->State() != TNodState::Running) node->Command(TNodCommand::Start);
        return node;
    }

    std::string m_folder;
    std::unique_ptr<THard_Win> m_hard;
    TWebContext m_webContext;
    TJrnlContext m_jrnlContext;
    TTeleContext m_teleContext;
    TCommContext m_commContext;
    TNodClassRegistry m_registry;
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TMainLoopPass m_pass;
    TNodRootOwner m_root;
    TNodFolderUser* m_users = nullptr;
    TNod* m_source = nullptr;
    TNodJrnl* m_journal = nullptr;
    TNodFolderRessource* m_ress = nullptr;
    TNodFolderTelegestion* m_folder_ = nullptr;
    std::unique_ptr<TPtyPair> m_pair;
    std::unique_ptr<TPeerProcess> m_peer;
    TNodNetCom* m_com = nullptr;
    TNodConnexion* m_cnx = nullptr;
    int m_userCount = 0;
};

// One transfer as the paging system measured it.
struct TTransfer {
    long in = 0;
    long out = 0;
    long turns = 0;
    double seconds = 0;
};

std::vector<TTransfer> Transfers(const std::string& said)
{
    std::vector<TTransfer> all;
    std::istringstream lines(said);
    std::string line;
    while (std::getline(lines, line)) {
        TTransfer t;
        if (std::sscanf(line.c_str(), "LINE %ld %ld %ld %lf", &t.in, &t.out, &t.turns, &t.seconds) == 4)
            all.push_back(t);
    }
    return all;
}

void BM_EspaPages(benchmark::State& state)
{
    const auto baud = static_cast<int>(state.range(0));
    TPagerTree tree("COM2|" + std::to_string(baud) + "|N|8|1");
    TNodConnexion& cnx = tree.Cnx();
    cnx.SetProtocol(kProtocolESPA);
    cnx.SetKind(TCnxKind::Customer);
    (void)cnx.SetBool(true);
    auto* agent = static_cast<TNodAgentTAESPA*>(tree.Folder().CreateAgentChild(TNodAgentTAESPA::StaticClass()));
    if (agent == nullptr) Fail("no ESPA agent");
    (void)agent->SetBool(true);
    if (!agent->ChildById(TAgentProp::EspaCnx)->SetValueText(cnx.GetRootPath())) Fail("Cnx was refused");
    const auto users = static_cast<int>(state.range(1));
    for (int u = 0; u < users; ++u) (void)tree.MakeUser(*agent, "061" + std::to_string(u));
    tree.StartPeer({ "/usr/bin/python3", PeerScriptPath("paging_system.py"), "baud=" + std::to_string(baud) });

    double wholeMs = 0;
    long pages = 0;
    std::size_t seen = 0;
    for (auto _ : state) {
        const TSteady::time_point start = TSteady::now();
        for (int i = 0; i < kPages; ++i) (void)tree.AddEvent("Pump stopped, pressure low");
        const std::size_t round = static_cast<std::size_t>(kPages) * static_cast<std::size_t>(users);
        if (!tree.PumpUntil([&] { return Transfers(tree.PeerOutput()).size() >= seen + round; }, 120))
            Fail("the pages did not all go within 120 s: " + tree.PeerOutput());
        wholeMs += Ms(TSteady::now() - start);
        seen += round;
        pages += static_cast<long>(round);
        // The line closes before the next round.
        if (!tree.PumpUntil([&] { return cnx.Status() == TRunState::Stop; }, 30)) Fail("the line stayed open");
    }
    const std::string said = tree.PeerOutput();
    if (said.find("BADBCC") != std::string::npos || said.find("JUNK") != std::string::npos)
        Fail("the paging system refused bytes: " + said);
    double lineMs = 0;
    double exchangeMs = 0;
    long turns = 0;
    long bytes = 0;
    for (const TTransfer& t : Transfers(said)) {
        bytes += t.in + t.out;
        lineMs += static_cast<double>(t.in + t.out) * 10.0 * 1000.0 / baud;
        exchangeMs += t.seconds * 1000.0;
        turns += t.turns;
    }
    const auto n = static_cast<double>(pages);
    const double goalMs = (lineMs + kTickMs * static_cast<double>(turns)) / n;
    state.counters["pages_per_min"] = 60000.0 * n / wholeMs;
    state.counters["bytes_per_page"] = static_cast<double>(bytes) / n;
    state.counters["line_ms_per_page"] = lineMs / n;
    state.counters["turnarounds_per_page"] = static_cast<double>(turns) / n;
    state.counters["exchange_ms_per_page"] = exchangeMs / n;
    state.counters["whole_ms_per_page"] = wholeMs / n;
    state.counters["outside_exchange_ms_per_page"] = (wholeMs - exchangeMs) / n;
    state.counters["goal_ms_per_page"] = goalMs;
    state.counters["ratio_exchange"] = goalMs / (exchangeMs / n);
    state.counters["ratio_page"] = goalMs / (wholeMs / n);
}
BENCHMARK(BM_EspaPages)
    ->ArgNames({ "baud", "users" })
    ->Args({ 1200, 1 })
    ->Args({ 9600, 1 })
    ->Args({ 9600, 3 })
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One call's conversation as the paging centre measured it: from the modem's CONNECT to its end, and (TAP)
// up to the last block's ACK.
struct TCall {
    TTransfer whole;
    TTransfer blocks;
};

std::vector<TCall> Calls(const std::string& said)
{
    std::vector<TCall> all;
    std::istringstream lines(said);
    std::string line;
    while (std::getline(lines, line)) {
        TCall c;
        const int n = std::sscanf(line.c_str(), "LINE %ld %ld %ld %lf %ld %ld %ld %lf", &c.whole.in, &c.whole.out,
            &c.whole.turns, &c.whole.seconds, &c.blocks.in, &c.blocks.out, &c.blocks.turns, &c.blocks.seconds);
        if (n == 4 || n == 8) all.push_back(c);
    }
    return all;
}

// The line time of a part of the conversations (bytes x 10 / baud) plus one tick per turnaround.
double GoalMs(long bytes, long turns, int baud)
{
    return static_cast<double>(bytes) * 10.0 * 1000.0 / baud + kTickMs * static_cast<double>(turns);
}

// A switched-line pager agent of class cls pages through the scripted modem and the centre named: `events`
// events a round, one call a round.
void RtcPages(benchmark::State& state, const TNodClass& cls, const std::string& centre, int events)
{
    const auto baud = static_cast<int>(state.range(0));
    const std::string rate = std::to_string(baud);
    TPagerTree tree("", false);
    tree.StartPeer({ "/usr/bin/python3", PeerScriptPath("fake_modem.py"), "pstn", "seconds=3600", "centre=" + centre,
                       "password=Secr3t", "baud=" + rate },
        false);
    TNodNetU& modem = tree.AddModem("COM2|" + rate + "|N|8|1");
    TNodAgentTelegestion* agent = tree.Folder().CreateAgentChild(cls);
    if (agent == nullptr) Fail("no " + centre + " agent");
    (void)agent->SetBool(true);
    if (!agent->SetPropText(TAgentProp::PhoneNumber, "0123") || !agent->SetPropText(TAgentProp::RtcHyperText, "^5"))
        Fail("the agent's number or text was refused");
    if (centre == "tap" && !agent->SetPropText(TAgentProp::TapPSW, "Secr3t")) Fail("the password was refused");
    (void)tree.MakeUser(*agent, "555");
    if (!tree.PumpUntil([&] { return modem.CanDial(); }, 60)) Fail("the modem did not come up: " + tree.PeerOutput());

    double wholeMs = 0;
    long pages = 0;
    std::size_t seen = 0;
    for (auto _ : state) {
        const TSteady::time_point start = TSteady::now();
        for (int i = 0; i < events; ++i) (void)tree.AddEvent("Pump stopped, pressure low");
        if (!tree.PumpUntil([&] { return Calls(tree.PeerOutput()).size() > seen; }, 120))
            Fail("the call did not end within 120 s: " + tree.PeerOutput());
        wholeMs += Ms(TSteady::now() - start);
        ++seen;
        pages += events;
        // The call ends and the modem hangs up before the next round.
        if (!tree.PumpUntil([&] { return tree.NoCall() && modem.CanDial(); }, 60))
            Fail(std::string("the call did not end (") + (tree.NoCall() ? "no action" : "an action") + ", "
                + (modem.CanDial() ? "can dial" : "cannot dial") + "): " + tree.PeerOutput());
    }
    const std::string said = tree.PeerOutput();
    if (said.find(" BAD") != std::string::npos) Fail("the centre refused bytes: " + said);
    const std::string page = centre == "tap" ? "TAP PAGE " : "UCP MSG ";
    long paged = 0;
    for (std::size_t at = said.find(page); at != std::string::npos; at = said.find(page, at + 1)) ++paged;
    if (paged != pages) Fail("the centre took " + std::to_string(paged) + " pages of " + std::to_string(pages));

    long bytes = 0;
    long turns = 0;
    double exchangeMs = 0;
    long blockBytes = 0;
    long blockTurns = 0;
    double blocksMs = 0;
    for (const TCall& c : Calls(said)) {
        bytes += c.whole.in + c.whole.out;
        turns += c.whole.turns;
        exchangeMs += c.whole.seconds * 1000.0;
        blockBytes += c.blocks.in + c.blocks.out;
        blockTurns += c.blocks.turns;
        blocksMs += c.blocks.seconds * 1000.0;
    }
    const auto n = static_cast<double>(pages);
    const double goalMs = GoalMs(bytes, turns, baud) / n;
    state.counters["pages_per_min"] = 60000.0 * n / wholeMs;
    state.counters["bytes_per_page"] = static_cast<double>(bytes) / n;
    state.counters["line_ms_per_page"] = GoalMs(bytes, 0, baud) / n;
    state.counters["turnarounds_per_page"] = static_cast<double>(turns) / n;
    state.counters["exchange_ms_per_page"] = exchangeMs / n;
    state.counters["whole_ms_per_page"] = wholeMs / n;
    state.counters["outside_exchange_ms_per_page"] = (wholeMs - exchangeMs) / n;
    state.counters["goal_ms_per_page"] = goalMs;
    state.counters["ratio_exchange"] = goalMs / (exchangeMs / n);
    if (blocksMs > 0) {
        const double blocksGoalMs = GoalMs(blockBytes, blockTurns, baud) / n;
        state.counters["blocks_ms_per_page"] = blocksMs / n;
        state.counters["blocks_goal_ms_per_page"] = blocksGoalMs;
        state.counters["ratio_blocks"] = blocksGoalMs / (blocksMs / n);
    }
}

void BM_TapPages(benchmark::State& state)
{
    RtcPages(state, TNodATARTCMessTAP::StaticClass(), "tap", static_cast<int>(state.range(1)));
}
BENCHMARK(BM_TapPages)
    ->ArgNames({ "baud", "events" })
    ->Args({ 1200, 5 })
    ->Args({ 9600, 5 })
    ->Args({ 9600, 1 })
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_UcpPages(benchmark::State& state) { RtcPages(state, TNodATARTCMessEMI_UCP::StaticClass(), "ucp", 1); }
BENCHMARK(BM_UcpPages)
    ->ArgNames({ "baud" })
    ->Arg(1200)
    ->Arg(9600)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::size_t FileSize(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

void BM_PrinterPace(benchmark::State& state)
{
    TPagerTree tree("COM2|9600|N|8|1");
    // The printer's line: its own pseudo-terminal, whose far end socat writes into a file.
    const std::string programEnd = tree.Path() + "ttyp";
    const std::string captured = tree.Path() + "printed.txt";
    TPeerProcess capture({ "socat", "-u", "pty,raw,echo=0,link=" + programEnd, "CREATE:" + captured });
    for (int i = 0; i < 500 && !std::filesystem::exists(programEnd); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The COM network of the tree is on the pager pair; the printer gets a network of its own.
    tree.Hard().WriteString("TELECOM", "COM3", programEnd);
    auto* com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COMP", tree.Root()));
    if (com->State() != TNodState::Running) com->Command(TNodCommand::Start);
    if (!com->SetPropText(TNodNetCom::kPropFormat, "COM3|9600|N|8|1")) Fail("the printer's COM format was refused");
    (void)com->SetBool(true);
    for (int i = 0; i < 10; ++i) tree.Pump();
    if (com->Port() == nullptr) Fail("the printer's COM network did not open its port");
    auto* cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
    cnx->SetProtocol(kProtocolTextPrinter);
    cnx->SetKind(TCnxKind::Customer);
    (void)cnx->SetBool(true);
    cnx->SetStatus(TRunState::Start);

    std::vector<TJrnlEvent*> events;
    for (int i = 0; i < kPrinted; ++i) events.push_back(tree.AddEvent("State " + std::to_string(i)));
    std::size_t oneRound = 0;
    for (TJrnlEvent* event : events) // "^4 ^5^R^L": the caption, a space, the state, CR LF
        oneRound += event->Record().Caption.size() + 1 + event->Record().State.size() + 2;

    auto* printer = static_cast<TNodRessPrintJrnl*>(
        tree.Ress().CreateResourceNamed(TNodRessPrintJrnl::StaticClass(), nullptr, "PRN"));
    if (printer == nullptr) Fail("no printer");
    if (!printer->ChildById(TRessPrintProp::Connexion)->SetValueText(cnx->GetRootPath())) Fail("Connexion refused");
    if (!printer->SetPropText(TRessPrintProp::HyperText, "^4 ^5^R^L")) Fail("the text was refused");
    (void)printer->ChildById(TRessProp::Group)->As<TNodPropAttribSet>()->Assign(TPagerTree::GroupOne());
    if (!tree.PumpUntil([&] { return printer->PassRunning(); }, 20)) Fail("the printer's pass did not start");

    const std::int32_t first = events.front()->Id();
    const std::int32_t last = events.back()->Id();
    double paceMs = 0;
    double startMs = 0;
    std::size_t wanted = 0;
    for (auto _ : state) {
        QodValue v;
        QodSetBool(v, false);
        (void)printer->ChildById(TRessPrintProp::PrintAll)->SetValue(v);
        tree.Pump();
        const TSteady::time_point asked = TSteady::now();
        QodSetBool(v, true);
        (void)printer->ChildById(TRessPrintProp::PrintAll)->SetValue(v);
        if (!tree.PumpUntil([&] { return printer->LastPrinted() == first; }, 30)) Fail("PrintAll printed nothing");
        const TSteady::time_point firstPrinted = TSteady::now();
        if (!tree.PumpUntil([&] { return printer->LastPrinted() == last; }, 60)) Fail("PrintAll did not end");
        const TSteady::time_point lastPrinted = TSteady::now();
        startMs += Ms(firstPrinted - asked);
        paceMs += Ms(lastPrinted - firstPrinted) / (kPrinted - 1);
        wanted += oneRound;
    }
    if (!tree.PumpUntil([&] { return FileSize(captured) >= wanted; }, 10))
        Fail("the capture has " + std::to_string(FileSize(captured)) + " bytes, " + std::to_string(wanted)
            + " were printed");
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["ms_per_event"] = paceMs / rounds;
    state.counters["pace_ms"] = TNodRessPrintJrnl::kPrintedMs;
    state.counters["ratio_to_pace"] = TNodRessPrintJrnl::kPrintedMs / (paceMs / rounds);
    state.counters["start_ms"] = startMs / rounds;
    state.counters["bytes_captured"] = static_cast<double>(FileSize(captured));
}
BENCHMARK(BM_PrinterPace)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
