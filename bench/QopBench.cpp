// bench-libs: dorvan_qop dorvan_ipnet
// QOP, in one run:
// - the frame codec (cutting a message into fragments of a TCP link's 8192-byte frames, the CRC-16 of each,
//   stuffing, then cutting, unstuffing, checking and reassembling them again) in MB of message per second,
//   beside the kernel's CRC-16 alone over the same bytes (the goal: at least 0.5 of it). Each direction runs
//   the CRC over the message once, so the round trip (codec_to_crc16) is bound to stay under 0.5; the
//   directions are also timed alone, each beside the same CRC (encode_to_crc16: what the send step does for
//   every fragment of the message: headers, the CRC of headers and message bytes, stuffing into the frame
//   buffer, the frames appended one after the other; decode_to_crc16: what the receive step does with the
//   received bytes, all of them waiting in the input: the search for each frame's ETX and STX, the message
//   bytes unescaped straight into the reassembly with the CRC check, fragment headers, the input emptied
//   once all read, the reassembly's growth in the first round), each part timed on
//   the thread's processor time. Neither counts the channel: the copy of received bytes into the input, or
//   the hand-over of a frame to the socket;
// - ReadValue round trips per second over loopback TCP: the program's QOP server (made as the IP network
//   makes its services) on its real 10 ms scheduler and event loop, a client thread of the benchmark that
//   logs in and asks one value after the other, beside the pace of one frame decoded per tick (100 per
//   second; the goal: at least 0.9 of it);
// - a ReadQOD of about 60 KB: the time from the request to the whole reply, beside fragments x tick (the
//   goal: within 1.1 of it).

#include "MainLoopPass.h"
#include "QopServer.h"
#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Context.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "platform/loop/EventLoop.h"
#include "qop/Mess_QOP.h"
#include "qopframe/QopFrame.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

constexpr std::size_t kCodecBytes = 4 * 1024 * 1024;
constexpr int kRoundTrips = 300;
constexpr const char* kPassword = "bench";

std::vector<std::uint8_t> RandomBytes(std::size_t n)
{
    std::mt19937 random(5);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// The thread's processor time in seconds: the codec rows time work that never waits, and on a loaded machine
// the wall clock would also count the time the thread waits for a processor.
double ThreadSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_QopCodec(benchmark::State& state)
{
    const std::vector<std::uint8_t> message = RandomBytes(kCodecBytes);
    double encodeSeconds = 0;
    double decodeSeconds = 0;
    double crcSeconds = 0;
    std::uint16_t sink = 0;
    // The buffers live from message to message, as the handler's do.
    TBuffer frames(kCodecBytes * 2 + 1024, 1024 * 1024);
    TQopReassembly reassembly;
    for (auto _ : state) {
        frames.Clear();
        reassembly.Reset();
        double begin = ThreadSeconds();
        QopFrameMessage(message, TQopAnnouncement::WhenFragmented, TCvTCPWin::kMaxFrame, frames);
        encodeSeconds += ThreadSeconds() - begin;
        begin = ThreadSeconds();
        TQopTake take = TQopTake::Dropped;
        std::size_t at = 0; // as the handler cuts its input and takes each frame's fragment
        while (reassembly.Cut(frames, at) == TQopCut::Frame) {
            TQopFragment fragment;
            if (!reassembly.ParseCut(fragment)) break;
            take = reassembly.TakeCut(fragment);
        }
        decodeSeconds += ThreadSeconds() - begin;
        if (take != TQopTake::Complete || reassembly.Message().Size() != message.size()
            || std::memcmp(reassembly.Message().Data(), message.data(), message.size()) != 0) {
            state.SkipWithError("the message did not come back whole");
            return;
        }
        begin = ThreadSeconds();
        sink ^= Crc16Of(message, TCrc16Start::Ones);
        crcSeconds += ThreadSeconds() - begin;
    }
    benchmark::DoNotOptimize(sink);
    const double megabytes = static_cast<double>(kCodecBytes) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["codec_MB_per_s"] = megabytes / (encodeSeconds + decodeSeconds);
    state.counters["encode_MB_per_s"] = megabytes / encodeSeconds;
    state.counters["decode_MB_per_s"] = megabytes / decodeSeconds;
    state.counters["kernel_crc16_MB_per_s"] = megabytes / crcSeconds;
    state.counters["codec_to_crc16"] = crcSeconds / (encodeSeconds + decodeSeconds);
    state.counters["encode_to_crc16"] = crcSeconds / encodeSeconds;
    state.counters["decode_to_crc16"] = crcSeconds / decodeSeconds;
}
BENCHMARK(BM_QopCodec)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

// ---- over loopback TCP --------------------------------------------------------------------------------------

std::string PStr(std::string_view text) { return std::string(1, static_cast<char>(text.size())) + std::string(text); }

// The benchmark's client: blocking socket, messages framed as one frame each (they are small), answers read
// until a whole message is there.
class TClient {
public:
    explicit TClient(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        int one = 1;
        (void)::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~TClient()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    // Sends the message; the answer with the same sequence (the program's own Pings are answered on the way).
    std::string Ask(const std::string& message)
    {
        Send(message);
        const auto sequence = static_cast<std::uint8_t>(message[0]) & 15;
        for (;;) {
            std::string answer = Receive();
            if (answer.empty()) return answer;
            const auto header = static_cast<std::uint8_t>(answer[0]);
            if (header >> 4 == TQopCode::Ping) {
                Send(std::string(1, static_cast<char>(QopHeader(TQopCode::Pong, header & 15))) + PStr("BENCH")
                    + std::string(1, '\0'));
                continue;
            }
            if ((header & 15) == sequence) return answer;
        }
    }

private:
    void Send(const std::string& message)
    {
        TBuffer frames;
        QopFrameMessage(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
            TQopAnnouncement::WhenFragmented, TCvTCPWin::kMaxFrame, frames);
        (void)::send(m_fd, frames.Data(), frames.Size(), MSG_NOSIGNAL);
    }
    std::string Receive()
    {
        TBuffer frame(16384, 16384);
        for (;;) {
            while (QopCutFrame(m_input, frame) != TQopCut::NeedMore) {
                if (frame.IsEmpty()) continue;
                TQopFragment fragment;
                if (!QopParseFragment(frame.Bytes(), fragment)) continue;
                if (m_reassembly.Take(fragment, frame.Bytes().subspan(fragment.payload)) == TQopTake::Complete) {
                    std::string message = m_reassembly.Message().ToString();
                    m_reassembly.Reset();
                    return message;
                }
            }
            char bytes[65536];
            const ssize_t got = ::recv(m_fd, bytes, sizeof bytes, 0);
            if (got <= 0) return {};
            m_input.Append(bytes, static_cast<std::size_t>(got));
        }
    }
    int m_fd = -1;
    TBuffer m_input { 65536, 65536 };
    TQopReassembly m_reassembly;
};

void BM_QopReadValueOverTcp(benchmark::State& state)
{
    KernelInit();
    for (auto _ : state) {
        TKernelContext kernelContext;
        TCommContext commContext;
        TTcpipContext tcpipContext;
        TWebContext webContext;
        (void)RegisterQopProtocols(ProtocolRegistry());
        TPlatformLoopClock clock;
        TEventLoop loop(clock);
        TNodNetIPWindows::AttachLoop(&loop);
        {
            TNodRootOwner root = TNodRoot::Create(false);
            TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *root);
            auto* users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
            users->CreateUser("Admin", TUserLevel::Administrator)->SetPassword(kPassword);
            TNod* plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *root);
            (void)TNod::Create(TNodVarLong::StaticClass(), "Level", *plant)->SetLong(42);
            TNod* big = TNod::Create(TNodFolder::StaticClass(), "Big", *root);
            for (int i = 0; i < 600; ++i)
                (void)TNod::Create(TNodVarStr63::StaticClass(), "V" + std::to_string(i), *big)
                    ->SetValueText(std::string(90, static_cast<char>('a' + i % 26)));
            TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *root);
            auto* ip = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *root));
            TNodConnexionTCP* server = nullptr;
            const std::uint16_t port = ListenQop(loop, *root, *ip, server);
            TMainLoopPass pass;
            if (port == 0) {
                state.SkipWithError("the QOP server did not listen");
                TNodNetIPWindows::AttachLoop(nullptr);
                return;
            }
            std::atomic<bool> done { false };
            std::atomic<int> answered { 0 };
            double roundTripSeconds = 0;
            double qodSeconds = 0;
            std::size_t qodBytes = 0;
            std::thread client([&] {
                TClient link(port);
                if (link.Ok()) {
                    const std::string login = "Admin:" + std::string(kPassword);
                    std::uint8_t sequence = 1;
                    (void)link.Ask(std::string(1, static_cast<char>(QopHeader(TQopCode::Ping, sequence)))
                        + PStr("BENCH") + PStr(login) + PStr(""));
                    const auto begin = std::chrono::steady_clock::now();
                    for (int n = 0; n < kRoundTrips; ++n) {
                        sequence = static_cast<std::uint8_t>((sequence + 1) & 15);
                        const std::string answer
                            = link.Ask(std::string(1, static_cast<char>(QopHeader(TQopCode::ReadValue, sequence)))
                                + PStr(":Plant.Level"));
                        if (answer.empty() || static_cast<std::uint8_t>(answer[0]) >> 4 != TQopCode::RepValue) break;
                        ++answered;
                    }
                    roundTripSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
                    sequence = static_cast<std::uint8_t>((sequence + 1) & 15);
                    const auto qodBegin = std::chrono::steady_clock::now();
                    const std::string qod
                        = link.Ask(std::string(1, static_cast<char>(QopHeader(TQopCode::ReadQOD, sequence)))
                            + std::string(1, static_cast<char>(TQopFlag::Records)) + PStr(":Big"));
                    qodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - qodBegin).count();
                    qodBytes = qod.size();
                }
                done = true;
            });
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!done && std::chrono::steady_clock::now() < limit) pass.Run(loop, *root, 1);
            client.join();
            const double fragments = std::ceil(static_cast<double>(qodBytes) / QopFragmentLimit(TCvTCPWin::kMaxFrame));
            state.counters["readvalue_per_s"] = answered / roundTripSeconds;
            state.counters["frame_per_tick_pace_per_s"] = 100;
            state.counters["readvalue_to_pace"] = answered / roundTripSeconds / 100;
            state.counters["readqod_bytes"] = static_cast<double>(qodBytes);
            state.counters["readqod_ms"] = qodSeconds * 1000;
            state.counters["fragments_x_tick_ms"] = fragments * 10;
            state.counters["readqod_to_fragments_x_tick"] = qodSeconds * 1000 / (fragments * 10);
            server->SetStatus(TRunState::Stop);
        }
        TNodNetIPWindows::AttachLoop(nullptr);
    }
}
BENCHMARK(BM_QopReadValueOverTcp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
