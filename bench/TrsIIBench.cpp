// bench-libs: dorvan_trsii dorvan_ipnet dorvan_bench_postgres
// The TRSII client on the program's real 10 ms scheduler and event loop. Figures:
// - BM_TrsIIRequestsOverTcp: requests over loopback TCP: a TRSII client session of the program's IP network
//   asks a remote unit (tests/peers/trsii_unit.py) one request after the other ("REF?", each waiting for its
//   answer). Reported beside it, in the same run: the same exchanges asked of the same unit by a plain
//   blocking socket (the unit's own turnaround, with no scheduler in between), and the exchanges the session
//   made per 10 ms tick (the goal: at least 0.9).
// - BM_TrsIISummaryAt9600/max: a summary pass of 1,000 QOR-NET resources (numbers 0 to 999) of a QOR-NET site
//   on a COM network at 9,600 baud, the unit on the far end of a socat pseudo-terminal pair made as slow as
//   the line (--baud: it takes in a byte, and lets one go, only once its ten bits would have crossed the
//   line), the site asking at most `max` resources a request (20, as a new site asks, and 100). Reported:
//   pass_s (from the pass's first request to its last answer taken), line_s (the bytes the unit counted each
//   way during the pass, ten bits a byte at 9,600 baud), requests, and line_use = line_s / pass_s (the goal:
//   at least 0.9).

#include "MainLoopPass.h"
#include "comm/CommContext.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "html/HTMLContext.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/Ress_IEQorNet.h"
#include "trsii/TrsII_Etat.h"
#include "trsii/TrsII_Start.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kExchanges = 300;

std::string Framed(std::string_view body)
{
    std::string line = std::string(body) + "\t";
    unsigned sum = 0;
    for (const char c : line) sum += static_cast<unsigned char>(c);
    line += static_cast<char>(sum % 64 == 0 ? 64 : 128 - sum % 64);
    return "\r" + line + "\r";
}

// The unit's own turnaround: a blocking socket asks and waits, kExchanges times; seconds per exchange.
double RawTurnaround(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;
    }
    const std::string request = Framed("REF?");
    char answer[512];
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kExchanges; ++n) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0) break;
        // An answer is one line: read until its CR.
        for (;;) {
            const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
            if (got <= 0
                || std::string_view(answer, static_cast<std::size_t>(got)).find('\r') != std::string_view::npos)
                break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return seconds / kExchanges;
}

std::uint16_t PeerPort(TPeerProcess& peer)
{
    for (int i = 0; i < 500; ++i) {
        (void)peer.Done();
        const std::size_t at = peer.Output().find("PORT ");
        if (at != std::string::npos && peer.Output().find('\n', at) != std::string::npos)
            return static_cast<std::uint16_t>(std::stoi(peer.Output().substr(at + 5)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void BM_TrsIIRequestsOverTcp(benchmark::State& state)
{
    KernelInit();
    double sessionSeconds = 0;
    double rawSeconds = 0;
    double ticks = 0;
    int answered = 0;
    for (auto _ : state) {
        TKernelContext kernelContext;
        TCommContext commContext;
        TTcpipContext tcpipContext;
        (void)RegisterTrsIIProtocols(ProtocolRegistry());
        TPeerProcess peer({ "/usr/bin/python3", PeerScriptPath("trsii_unit.py"), "tcp", "--lifetime=120" });
        const std::uint16_t port = PeerPort(peer);
        if (port == 0) {
            state.SkipWithError("the unit did not start");
            return;
        }
        TPlatformLoopClock clock;
        TEventLoop loop(clock);
        TNodNetIPWindows::AttachLoop(&loop);
        {
            TNodRootOwner root = TNodRoot::Create(false);
            TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *root);
            auto* ip = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "IP", *root));
            (void)ip->SetBool(true);
            auto* cnx = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "UNIT", *ip));
            cnx->Setup(false, 4, ":", "", "", kProtocolTrsII, TCnxKind::Customer);
            cnx->SetDestPort(port);
            cnx->SetDestIP("127.0.0.1");
            (void)cnx->SetBool(true);
            root->Run();
            cnx->SetStatus(TRunState::Start);

            // The program's main loop: socket events between the 10 ms ticks.
            auto nextTick = std::chrono::steady_clock::now();
            int tickCount = 0;
            const auto pass = [&] {
                (void)loop.RunOnce(1);
                const auto now = std::chrono::steady_clock::now();
                if (now < nextTick) return;
                nextTick += std::chrono::milliseconds(10);
                if (nextTick < now) nextTick = now + std::chrono::milliseconds(10);
                ClockUpdate(); // the kernel's time, read once per pass as the program's pump does
                root->Run();
                ++tickCount;
            };
            const auto session = [&] { return dynamic_cast<TSocketTrsII*>(cnx->Socket()); };
            // Logged in as far as it goes without a site: the identification is answered.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < until
                && (session() == nullptr || session()->FindItem<TItemStart>() == nullptr || session()->Pending()
                    || session()->QueueLength() != 0))
                pass();
            TSocketTrsII* trs = session();
            if (trs == nullptr || trs->FindItem<TItemStart>() == nullptr) {
                (void)peer.Done();
                std::fprintf(stderr, "connection status %d error %d, session %p, unit said:\n%s\n",
                    static_cast<int>(cnx->Status()), static_cast<int>(StatusCode(cnx->Error())),
                    static_cast<void*>(trs), peer.Output().c_str());
                state.SkipWithError("the session did not start");
                TNodNetIPWindows::AttachLoop(nullptr);
                return;
            }
            TItemStart& start = *trs->FindItem<TItemStart>();
            for (int n = 0; n < kExchanges; ++n) start.Request(TStartRequest::Ref, false);
            tickCount = 0;
            const auto begin = std::chrono::steady_clock::now();
            const auto limit = begin + std::chrono::seconds(60);
            while (session() == trs && trs->QueueLength() != 0 && std::chrono::steady_clock::now() < limit) pass();
            sessionSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            ticks += tickCount;
            answered += session() == trs ? kExchanges - static_cast<int>(trs->QueueLength()) : 0;
            cnx->SetStatus(TRunState::Stop);
        }
        TNodNetIPWindows::AttachLoop(nullptr);
        rawSeconds += RawTurnaround(port) * kExchanges;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["session_exchanges_per_s"] = answered / sessionSeconds;
    state.counters["unit_exchanges_per_s"] = kExchanges * iterations / rawSeconds;
    state.counters["exchanges_per_tick"] = answered / ticks;
}
BENCHMARK(BM_TrsIIRequestsOverTcp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- a summary pass at 9,600 baud -----------------------------------------------------------------------

constexpr int kSummaryResources = 1000;
constexpr int kBaud = 9600;

// The last "BYTES <in> <out>" the unit said: the bytes carried each way so far.
std::pair<long, long> UnitBytes(TPeerProcess& peer)
{
    (void)peer.Done();
    const std::string& said = peer.Output();
    const std::size_t at = said.rfind("BYTES ");
    if (at == std::string::npos) return { 0, 0 };
    long in = 0;
    long out = 0;
    if (std::sscanf(said.c_str() + at, "BYTES %ld %ld", &in, &out) != 2) return { 0, 0 };
    return { in, out };
}

void BM_TrsIISummaryAt9600(benchmark::State& state)
{
    const auto most = static_cast<std::int32_t>(state.range(0));
    double passSeconds = 0;
    double lineSeconds = 0;
    double requests = 0;
    for (auto _ : state) {
        char folderTemplate[] = "/tmp/dorvan-trsii-bench-XXXXXX";
        if (::mkdtemp(folderTemplate) == nullptr) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const std::string folder = std::string(folderTemplate) + "/";
        SetProgramFolder(folder + "app");
        KernelInit();
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        bool failed = false;
        {
            TKernelContext kernelContext;
            THTMLContext htmlContext;
            TCommContext commContext;
            TJrnlContext journalContext;
            TResourcesContext resourcesContext;
            std::unique_ptr<THard_Win> hard = THard::Create<THard_Win>();
            (void)RegisterTrsIIProtocols(ProtocolRegistry());
            TPlatformLoopClock clock;
            TEventLoop loop(clock);
            TCom::AttachLoop(&loop);
            TNodClassRegistry registry;
            RegisterTreeClasses(registry);
            RegisterAttribClasses(registry);
            RegisterRessClasses(registry);
            RegisterIEClasses(registry);
            RegisterQorNetClasses(registry);
            auto pair = std::make_unique<TPtyPair>(folder + "tty");
            std::unique_ptr<TPeerProcess> peer;
            {
                TNodRootOwner root = TNodRoot::Create(false);
                root->SetRegistry(&registry);
                TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root)->Command(TNodCommand::Start);
                auto* ress = static_cast<TNodFolderRessource*>(
                    TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
                ress->Command(TNodCommand::Start);
                auto* site = ress->CreateResourceNamed(TNodRessIESiteQN::StaticClass(), nullptr, "SITE")
                                 ->As<TNodRessIESiteQN>();
                site->SetIdentity("UNIT1");
                site->SetPassword("Pw1234");
                (void)site->SetPropBool(TIETeleProp::DateSyncro, false);
                (void)site->SetPropBool(TIETeleProp::RecordStatus, true);
                (void)site->SetPropBool(TIESiteProp::Build, false);
                (void)site->SetPropLong(TQNSiteProp::MaxReadRess, most);
                for (int n = 0; n < kSummaryResources; ++n) {
                    TNodRess* made
                        = ress->CreateResourceNamed(TNodRessIEQorNet::StaticClass(), site, "Q" + std::to_string(n));
                    (void)made->As<TNodRessIEQorNet>()->AddressProp()->SetPropLong(
                        TNodPropIEAddressQN::kPropAddress, n);
                }
                root->Run();
                TMainLoopPass pass;
                const auto pump = [&] { pass.Run(loop, *root, 2); };

                hard->WriteString("TELECOM", "COM2", pair->ProgramEnd());
                auto* com = static_cast<TNodNetCom*>(TNod::Create(TNodNetCom::StaticClass(), "COM", *root));
                com->Command(TNodCommand::Start);
                (void)com->SetPropText(TNodNetCom::kPropFormat, "COM2|9600|N|8|1");
                (void)com->SetBool(true);
                for (int i = 0; i < 10; ++i) pump();
                peer = std::make_unique<TPeerProcess>(
                    std::vector<std::string> { "/usr/bin/python3", PeerScriptPath("trsii_unit.py"), "pty",
                        pair->PeerEnd(), "--parity", "--states=" + std::to_string(kSummaryResources),
                        "--baud=" + std::to_string(kBaud), "--lifetime=600" });
                for (int i = 0; i < 1000 && peer->Output().find("READY") == std::string::npos; ++i) {
                    (void)peer->Done();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                auto* cnx = static_cast<TNodConnexion*>(com->ChildById(TNodNetCom::kConnexionId));
                if (com->Port() == nullptr || cnx == nullptr) {
                    state.SkipWithError("the COM network did not open its port");
                    failed = true;
                } else {
                    cnx->SetProtocol(kProtocolTrsII);
                    cnx->SetKind(TCnxKind::Customer);
                    (void)cnx->SetPropBool(TCnxProp::ParityEven, true);
                    (void)site->ChildById(TIESiteProp::Connexion)->SetValueText(cnx->GetRootPath());
                    (void)cnx->SetBool(true);
                    cnx->SetStatus(TRunState::Start);
                    const auto item = [&]() -> TItemEtat* {
                        auto* session = dynamic_cast<TSocketTrsII*>(cnx->Socket());
                        return session != nullptr && session->Started() ? session->FindItem<TItemEtat>() : nullptr;
                    };
                    // The first pass begins once the session is started: its first request leaves at once.
                    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (std::chrono::steady_clock::now() < limit && (item() == nullptr || !item()->Busy())) pump();
                    const std::pair<long, long> before = UnitBytes(*peer);
                    const auto begin = std::chrono::steady_clock::now();
                    const auto passLimit = begin + std::chrono::seconds(300);
                    // On a COM line the next pass follows at once, in the tick that took the last answer: the
                    // pass has ended when the next number has passed the last or gone back to the lowest.
                    std::int32_t previous = item() != nullptr ? item()->NextNumber() : -1;
                    bool ended = false;
                    while (!ended && std::chrono::steady_clock::now() < passLimit && item() != nullptr) {
                        pump();
                        const std::int32_t next = item() != nullptr ? item()->NextNumber() : -1;
                        ended = next > item()->LastNumber() || next < previous;
                        previous = next;
                    }
                    const auto end = std::chrono::steady_clock::now();
                    if (!ended) {
                        (void)peer->Done();
                        std::fprintf(stderr, "the pass did not end; the unit said:\n%s\n",
                            peer->Output().substr(0, 6000).c_str());
                        state.SkipWithError("the summary pass did not end");
                        failed = true;
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        const std::pair<long, long> after = UnitBytes(*peer);
                        const long bytes = (after.first - before.first) + (after.second - before.second);
                        passSeconds += std::chrono::duration<double>(end - begin).count();
                        lineSeconds += static_cast<double>(bytes) * 10.0 / kBaud;
                        requests += static_cast<double>((kSummaryResources + most - 1) / most);
                    }
                    cnx->SetStatus(TRunState::Stop);
                }
            }
            peer.reset();
            pair.reset();
            TCom::AttachLoop(nullptr);
            hard.reset();
        }
        SetProgramFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (failed) return;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pass_s"] = passSeconds / iterations;
    state.counters["line_s"] = lineSeconds / iterations;
    state.counters["requests"] = requests / iterations;
    state.counters["line_use"] = lineSeconds / passSeconds;
}
BENCHMARK(BM_TrsIISummaryAt9600)
    ->ArgName("max")
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
