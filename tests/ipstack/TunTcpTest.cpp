// The own TCP against the Linux kernel's TCP over the TUN link in a private network namespace: curl
// fetches pages from the program's web server through the own-stack network (with and without
// keep-alive), a Linux client talks to two servers on two ports of one network, and python3 peers
// exchange 10 MB both ways with the own TCP, as client and as server, while the kernel's acknowledgements
// towards the hub are dropped (5 %) and reordered (one in ten comes after the next datagram), and 64 KB
// while all of the kernel's datagrams are: every byte arrives, in order. Every datagram of the link is
// kept and written to a capture that tshark reads back, which must find no malformed segment and no bad
// checksum of the hub's.
//
// Loss and reordering: the test's link drops and reorders the kernel's datagrams itself, with a fixed
// seed. Where every datagram is at stake, only a first sending is: a segment the kernel sends again (the
// same sequence, acknowledgement, flags and length) passes, so that no segment is lost twice in a row. The
// own TCP keeps no segment beyond a gap, so the kernel recovers on its retransmission timer and takes no
// round-trip sample from what it sent again: each repeated loss doubled its timer (the exchange took from
// 2 s to over 90 s, by the timing of the kernel's sendings).

#include "comm/Net_Protocol.h"
#include "ipstack/Net_TCPQor.h"
#include "ipstack/TCPIP_TCP.h"
#include "ipstack/TunLink.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"
#include "web/WebTestPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A page of 100 KB in lines "line <n>", so that an answer spans many segments.
class TBigPage : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TBigPage", &TNodFolder::StaticClass(), ClassInfo(0, 9402, 98, 0),
            &MakeNod<TBigPage> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    std::uint8_t ReadLevel() const override { return 0; }
    static std::string Body()
    {
        std::string text;
        for (int i = 0; text.size() < 100000; ++i) text += "line " + std::to_string(i) + "\n";
        return text;
    }
    void WriteHTMLPage(THTMLPage& html) override
    {
        html.Clear();
        html.AppendRequestBytes(Body());
    }
};

// The bulk protocol of the exchange: sends the exchange's total of pattern A as fast as the channel
// takes them and checks that what arrives is pattern B, in order.
constexpr std::uint8_t kBulkProtocol = 20;
constexpr std::size_t kTenMegabytes = 10 * 1024 * 1024;
inline std::uint8_t PatternA(std::size_t i) { return static_cast<std::uint8_t>(i % 251); }
inline std::uint8_t PatternB(std::size_t i) { return static_cast<std::uint8_t>((i * 13 + 5) % 253); }

struct TBulkResult {
    std::size_t total = kTenMegabytes; // each way
    std::size_t sent = 0;
    std::size_t received = 0;
    std::size_t firstBad = SIZE_MAX;
    bool closed = false;
};

class TBulkSocket : public TSocketMono {
public:
    static inline TBulkResult s_result;
    using TSocketMono::TSocketMono;
    void Event(TTeleEvent kind) override
    {
        if (kind == TTeleEvent::Tick) Pump();
        if (kind == TTeleEvent::Closing) s_result.closed = true;
    }
    TStatus OnReceive(TBuffer& buffer) override
    {
        // Compared a period at a time: byte by byte, 10 MB would cost the test's loop seconds.
        static const std::vector<std::uint8_t> expected = Periods(PatternB, 253, 16);
        std::span<const std::uint8_t> bytes = buffer.Bytes();
        while (!bytes.empty()) {
            const std::size_t n = std::min<std::size_t>(bytes.size(), 253 * 15);
            const std::uint8_t* from = expected.data() + s_result.received % 253;
            if (s_result.firstBad == SIZE_MAX && !std::equal(bytes.begin(), bytes.begin() + static_cast<long>(n), from))
                s_result.firstBad = s_result.received;
            s_result.received += n;
            bytes = bytes.subspan(n);
        }
        buffer.Clear();
        Pump();
        return TStatus::Ok;
    }

private:
    static std::vector<std::uint8_t> Periods(
        std::uint8_t (*pattern)(std::size_t), std::size_t period, std::size_t count)
    {
        std::vector<std::uint8_t> bytes(period * count);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(i);
        return bytes;
    }
    void Pump()
    {
        static const std::vector<std::uint8_t> pattern = Periods(PatternA, 251, 67); // 16384 + a period
        while (s_result.sent < s_result.total && Handler() != nullptr) {
            const std::size_t n = std::min<std::size_t>(16384, s_result.total - s_result.sent);
            TBuffer chunk(n, 1024);
            chunk.Append(pattern.data() + s_result.sent % 251, n);
            if (Handler()->Send(chunk) != TStatus::Ok) return;
            s_result.sent += n;
        }
    }
};

// Answers a line with the name of its port's server and the line, then ends the conversation: two
// servers of this protocol on two ports tell which one answered.
constexpr std::uint8_t kAnswerProtocol = 23;
class TAnswerSocket : public TSocketMono {
public:
    using TSocketMono::TSocketMono;
    TStatus OnReceive(TBuffer& buffer) override
    {
        const std::size_t end = buffer.View().find('\n');
        if (end == std::string_view::npos) return TStatus::Ok;
        const std::string line(buffer.View().substr(0, end));
        buffer.Clear();
        const auto* link = dynamic_cast<const TCvIP*>(Channel());
        TBuffer answer;
        answer.AddStr("port " + std::to_string(link != nullptr ? link->Local().port : 0) + " " + line + "\n");
        (void)Handler()->Send(answer);
        Close(TStatus::Ok);
        return TStatus::Ok;
    }
};

class TunTcp : public TTunLinkTest {
protected:
    const TNodClass& LinkClass() const override { return TNodNetIPQor::StaticClass(); }
    void SetUp() override
    {
        TTunLinkTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(RegisterWebProtocols(ProtocolRegistry()));
        ASSERT_TRUE(
            ProtocolRegistry().Register(TProtocolClassOf<kBulkProtocol, TMessagerieMono, TBulkSocket>::Instance()));
        ASSERT_TRUE(
            ProtocolRegistry().Register(TProtocolClassOf<kAnswerProtocol, TMessagerieMono, TAnswerSocket>::Instance()));
        TBulkSocket::s_result = {};
        auto* system = Add<TNodFolder>(*root, "System");
        users = Add<TNodFolderUser>(*system, "User");
        (void)Add<TNodSessionFolder>(*system, "Session");
        users->AdminUser()->SetPassword("Secret1");
        (void)Add<TTestPage>(*root, "Net");
        (void)Add<TBigPage>(*root, "Big");
        tun.SetReceiveHandler([this](std::span<const std::uint8_t> datagram) { FromKernel(datagram); });
        // The program's clock runs ten times as fast as real time (TcpPass): the kernel's timers towards
        // the hub are made ten times shorter too (200 ms before it sends again becomes 20 ms; no delayed
        // acknowledgements), so that both ends keep the proportions they have on a real link.
        ASSERT_TRUE(TNetNamespace::Run(
            { "ip", "route", "replace", "10.9.0.0/24", "dev", "dtun0", "rto_min", "20ms", "quickack", "1" }));
        m_start = std::chrono::steady_clock::now();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
            std::printf(
                "TUN link: %zu datagrams in, %zu out, %zu dropped, %zu reordered, %.1f s, %zu ticks of %.2f ms\n", m_in,
                m_out, m_dropped, m_reordered, seconds, m_ticks, m_ticks != 0 ? m_tickTime * 1000 / m_ticks : 0.0);
        }
        TTunLinkTest::TearDown();
    }

    TNodConnexionTCP* Connexion(std::string_view name, std::uint8_t protocol, TCnxKind kind, std::uint16_t hotePort,
        std::uint16_t destPort = 0, std::string_view destIP = "")
    {
        auto* cnx = Add<TNodConnexionTCP>(*link, name);
        cnx->Setup(kind != TCnxKind::Customer, 4, ":", "", "", protocol, kind);
        cnx->SetHotePort(hotePort);
        cnx->SetDestPort(destPort);
        cnx->SetDestIP(destIP);
        (void)cnx->SetBool(true);
        cnx->SetStatus(TRunState::Start);
        return cnx;
    }

    // Loss and reordering of the kernel's datagrams: all of them (netem on the device, or this link's own),
    // or only those that carry no bytes, its acknowledgements (this link's own).
    enum class TLossOf {
        AllDatagrams,
        Acknowledgements
    };
    void MakeLinkLossy(TLossOf what)
    {
        if (std::getenv("DORVAN_TCP_NOLOSS") != nullptr) return;
        m_lossOfAll = what == TLossOf::AllDatagrams;
        m_lossy = true;
        std::printf("loss and reordering of %s\n", m_lossOfAll ? "every datagram's first sending" : "acknowledgements");
    }
    // What tells a TCP segment sent again from a new one: its sequence, acknowledgement, flags and length
    // (the whole datagram for another protocol).
    static std::string SendingKey(std::span<const std::uint8_t> d)
    {
        if (d.size() < 40 || d[9] != 6) return { d.begin(), d.end() };
        const std::size_t ipHeader = static_cast<std::size_t>(d[0] & 0x0F) * 4;
        if (ipHeader + 20 > d.size()) return { d.begin(), d.end() };
        std::string key(d.begin() + static_cast<std::ptrdiff_t>(ipHeader + 4),
            d.begin() + static_cast<std::ptrdiff_t>(ipHeader + 14)); // sequence, acknowledgement, offset, flags
        key.append(d.begin() + 2, d.begin() + 4); // the datagram's length
        return key;
    }
    // A TCP segment without bytes (SYN and FIN included: they carry none either).
    static bool CarriesNoBytes(std::span<const std::uint8_t> d)
    {
        if (d.size() < 40 || d[9] != 6) return false;
        const std::size_t ipHeader = static_cast<std::size_t>(d[0] & 0x0F) * 4;
        const std::size_t total = static_cast<std::size_t>(d[2] << 8 | d[3]);
        if (ipHeader + 20 > d.size() || total > d.size()) return false;
        const std::size_t tcpHeader = static_cast<std::size_t>(d[ipHeader + 12] >> 4) * 4;
        return ipHeader + tcpHeader >= total;
    }

    void FromKernel(std::span<const std::uint8_t> datagram)
    {
        ++m_in;
        Keep(datagram);
        const bool sentAgain = m_lossOfAll && !m_sendings.insert(SendingKey(datagram)).second;
        if (m_lossy && !sentAgain && (m_lossOfAll || CarriesNoBytes(datagram))) {
            if (m_random() % 100 < 5) {
                ++m_dropped;
                return;
            }
            // One datagram in ten waits and comes after the next one.
            if (m_held.empty() && m_random() % 10 == 0) {
                m_held.assign(datagram.begin(), datagram.end());
                ++m_reordered;
                return;
            }
        }
        (void)hub->ReceiveDatagram(datagram, index);
        if (!m_held.empty()) {
            std::vector<std::uint8_t> late;
            late.swap(m_held);
            (void)hub->ReceiveDatagram(late, index);
        }
    }
    // The device as the fast link it is: the hub hands it every frame as soon as it is queued.
    void MakeLinkFast()
    {
        hub->SetLinkWriter(index, [this](std::span<const std::uint8_t> frame) {
            ++m_out;
            Keep(frame);
            (void)tun.Send(frame);
        });
    }
    void FlushFrames()
    {
        std::uint8_t frame[2048];
        while (std::size_t n = hub->WriteNextFrame(index, frame)) {
            ++m_out;
            Keep({ frame, n });
            (void)tun.Send({ frame, n });
        }
    }
    // One tick of the program: the device's datagrams in while the tick is not due, the tick, a datagram
    // held back for reordering, the hub's frames out. The program's clock runs at most ten times as fast
    // as real time (a tick of 10 ms every millisecond or more). Faster, and the own TCP's timers (whole
    // seconds) would fire long before the kernel's, which run in real time (200 ms and more before it
    // sends again, its delayed acknowledgements): the own TCP would give up on a peer that is only
    // waiting for its own timer, which no real link does (a test that let ticks follow each other as soon
    // as the kernel had answered stalled that way). Ten times still lets 10 MB cross in seconds.
    // The ticks keep their cadence: a wait for the device lasts a whole millisecond or more past the
    // moment that was due (the loop waits in whole milliseconds, longer on a loaded machine), and a tick
    // that comes late lets the next ones come at once, up to kCatchUp behind. Restarting the cadence from
    // each late tick made a tick cost 1.5 ms and more instead of one: the slow path writes one segment a
    // tick, so 10 MB take some 8,300 ticks, which were most of this suite's time.
    void TcpPass()
    {
        using namespace std::chrono;
        constexpr auto kRealTick = microseconds(1000);
        constexpr auto kCatchUp = microseconds(5000);
        for (auto now = steady_clock::now(); now < m_nextTick; now = steady_clock::now()) (void)loop.RunOnce(1);
        (void)loop.RunOnce(0);
        m_nextTick = std::max(m_nextTick, steady_clock::now() - kCatchUp) + kRealTick;
        const auto t0 = steady_clock::now();
        clock.Advance(10, [this] { root->Run(); });
        m_tickTime += duration<double>(steady_clock::now() - t0).count();
        ++m_ticks;
        if (!m_held.empty()) {
            // Nothing came after it within the tick: it is only late.
            std::vector<std::uint8_t> late;
            late.swap(m_held);
            (void)hub->ReceiveDatagram(late, index);
        }
        FlushFrames();
    }
    bool RunTcpPeer(TPeerProcess& peer, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!peer.Done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            TcpPass();
        }
        for (int i = 0; i < 50; ++i) TcpPass(); // what the peer's end left in flight
        return true;
    }

    // The hub's socket lines and the network's channel lines, for failure messages.
    std::string SocketsText() const
    {
        std::string text;
        for (std::size_t i = 0; i < hub->SocketCount(); ++i) text += hub->SocketAt(i)->GetStatusText() + "\n";
        for (const auto& channel : link->Channels()) text += channel->StatusText() + "\n";
        return text;
    }
    void Keep(std::span<const std::uint8_t> datagram)
    {
        // The first 16 MB of the link: enough for tshark to judge every kind of segment.
        if (m_captureBytes > 16 * 1024 * 1024) return;
        m_captureBytes += datagram.size();
        m_capture.emplace_back(datagram.begin(), datagram.end());
    }
    // The datagrams seen so far as a capture file (raw IPv4 link type) for tshark.
    std::string WriteCapture(const std::string& name)
    {
        const std::string path = "/tmp/dorvan-tcp-" + std::to_string(::getpid()) + "-" + name + ".pcap";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return {};
        const std::uint32_t head[6] = { 0xA1B2C3D4, 0x00040002, 0, 0, 65535, 101 };
        std::fwrite(head, sizeof head, 1, file);
        std::uint32_t second = 1;
        for (const auto& d : m_capture) {
            const std::uint32_t record[4]
                = { second++, 0, static_cast<std::uint32_t>(d.size()), static_cast<std::uint32_t>(d.size()) };
            std::fwrite(record, sizeof record, 1, file);
            std::fwrite(d.data(), 1, d.size(), file);
        }
        std::fclose(file);
        return path;
    }
    // tshark's verdict on the capture: the frames it read, those it finds malformed, and the hub's with
    // a bad IP or TCP checksum (the kernel may write a TCP checksum of 0 as 0xFFFF, which tshark flags).
    // The bulk ports carry plain bytes: tshark would take 9100 for a printer stream and reassemble it, and
    // its reassembly, fed the kernel's retransmissions around lost acknowledgements, sometimes reports
    // an overlap of its own making. Plain data is judged segment by segment. One reading gives all three
    // (tshark's reading of a 16 MB capture is a good part of this suite's processor time): a line a frame,
    // its number, the malformed mark, the sources and the checksum statuses (0 bad), each field listing
    // every occurrence of the field in the frame (an ICMP error carries the datagram it answers).
    void CheckCapture(const std::string& name)
    {
        const std::string path = WriteCapture(name);
        ASSERT_FALSE(path.empty());
        const std::size_t written = m_capture.size(); // the link goes on while tshark reads
        TPeerProcess all({ "tshark", "-n", "-r", path, "-d", "tcp.port==9000,data", "-d", "tcp.port==9100,data", "-o",
            "tcp.check_checksum:TRUE", "-o", "ip.check_checksum:TRUE", "-T", "fields", "-E", "separator=|", "-e",
            "frame.number", "-e", "_ws.malformed", "-e", "ip.src", "-e", "tcp.checksum.status", "-e",
            "ip.checksum.status" });
        ASSERT_TRUE(RunPeer(all, 6000)) << "tshark did not end";
        EXPECT_EQ(all.ExitCode(), 0);
        const auto fields = [](std::string_view line) {
            std::vector<std::string> parts;
            std::size_t from = 0;
            for (std::size_t bar = line.find('|');; bar = line.find('|', from)) {
                parts.emplace_back(
                    line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
                if (bar == std::string_view::npos) break;
                from = bar + 1;
            }
            return parts;
        };
        const auto holds = [](std::string_view list, std::string_view value) {
            std::size_t from = 0;
            for (std::size_t comma = list.find(',');; comma = list.find(',', from)) {
                if (list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from) == value)
                    return true;
                if (comma == std::string_view::npos) return false;
                from = comma + 1;
            }
        };
        std::size_t frames = 0;
        std::string wrong;
        std::size_t start = 0;
        const std::string& lines = all.Output();
        while (start < lines.size()) {
            std::size_t end = lines.find('\n', start);
            if (end == std::string::npos) end = lines.size();
            const std::string line = lines.substr(start, end - start);
            start = end + 1;
            const std::vector<std::string> part = fields(line);
            if (part.size() != 5 || part[0].empty() || part[0].find_first_not_of("0123456789") != std::string::npos)
                continue;
            ++frames;
            const bool malformed = !part[1].empty();
            const bool badFromHub = holds(part[2], "10.9.0.1") && (holds(part[3], "0") || holds(part[4], "0"));
            if ((malformed || badFromHub) && wrong.size() < 2000) wrong += line + "\n";
        }
        EXPECT_EQ(frames, written) << all.Output().substr(0, 400);
        EXPECT_EQ(wrong, "") << "segments tshark finds wrong (number|malformed|sources|TCP checksum|IP checksum)";
        if (!HasFailure()) std::remove(path.c_str()); // kept for a look when something is wrong
    }

    // A python3 client exchanges `total` bytes both ways with the program's bulk server through the link.
    void ServerExchange(TLossOf lossOf, std::size_t total, const std::string& captureName)
    {
        MakeLinkLossy(lossOf);
        TBulkSocket::s_result.total = total;
        (void)Connexion("BULK", kBulkProtocol, TCnxKind::MultiServer, 9000);
        for (int i = 0; i < 5; ++i) TcpPass();
        const std::string script = "TOTAL = " + std::to_string(total) + R"(
import socket, threading, sys
s = socket.create_connection(("10.9.0.1", 9000), timeout=150)
out = bytes((i * 13 + 5) % 253 for i in range(253)) * (TOTAL // 253 + 1)
def send():
    s.sendall(out[:TOTAL])
sender = threading.Thread(target=send, daemon=True)
sender.start()
pattern = bytes(i % 251 for i in range(251)) * 8
got = 0
bad = -1
while got < TOTAL:
    data = s.recv(262144)
    if not data:
        break
    for k in range(0, len(data), 251 * 4):
        piece = data[k:k + 251 * 4]
        o = (got + k) % 251
        if piece != pattern[o:o + len(piece)] and bad < 0:
            bad = got + k
    got += len(data)
print("received", got, "bad", bad)
sender.join()
s.shutdown(socket.SHUT_WR)
rest = s.recv(16)
print("end", len(rest))
sys.stdout.flush()
)";
        TPythonPeer peer(script);
        ASSERT_TRUE(RunTcpPeer(peer, 240)) << "the exchange did not end in time; " << TBulkSocket::s_result.received
                                           << " bytes received, " << TBulkSocket::s_result.sent << " sent\n"
                                           << SocketsText() << peer.Output();
        EXPECT_EQ(peer.ExitCode(), 0) << peer.Output();
        EXPECT_NE(peer.Output().find("received " + std::to_string(total) + " bad -1"), std::string::npos)
            << peer.Output();
        EXPECT_NE(peer.Output().find("end 0"), std::string::npos) << "the program's FIN after its last byte";
        EXPECT_EQ(TBulkSocket::s_result.received, total);
        EXPECT_EQ(TBulkSocket::s_result.firstBad, SIZE_MAX) << "every byte in order";
        if (m_lossy) {
            EXPECT_GT(m_dropped, 0u);
            EXPECT_GT(m_reordered, 0u);
        }
        CheckCapture(captureName);
    }
    // The program's bulk client connects to a python3 server and exchanges `total` bytes both ways with it.
    void ClientExchange(TLossOf lossOf, std::size_t total, const std::string& captureName)
    {
        MakeLinkLossy(lossOf);
        TBulkSocket::s_result.total = total;
        const std::string script = "TOTAL = " + std::to_string(total) + R"(
import socket, threading, sys
l = socket.socket()
l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(("10.9.0.2", 9100))
l.listen(1)
print("listening")
sys.stdout.flush()
l.settimeout(150)
s, peer = l.accept()
s.settimeout(150)
out = bytes((i * 13 + 5) % 253 for i in range(253)) * (TOTAL // 253 + 1)
def send():
    s.sendall(out[:TOTAL])
    s.shutdown(socket.SHUT_WR)
threading.Thread(target=send, daemon=True).start()
pattern = bytes(i % 251 for i in range(251)) * 8
got = 0
bad = -1
while got < TOTAL:
    data = s.recv(262144)
    if not data:
        break
    for k in range(0, len(data), 251 * 4):
        piece = data[k:k + 251 * 4]
        o = (got + k) % 251
        if piece != pattern[o:o + len(piece)] and bad < 0:
            bad = got + k
    got += len(data)
print("received", got, "bad", bad, "from", peer[0])
rest = s.recv(16)
print("end", len(rest))
sys.stdout.flush()
)";
        TPythonPeer peer(script);
        for (int i = 0; i < 3000 && peer.Output().find("listening") == std::string::npos && !peer.Done(); ++i) {
            (void)peer.Done();
            TcpPass();
            ::usleep(1000);
        }
        ASSERT_NE(peer.Output().find("listening"), std::string::npos) << peer.Output();
        (void)Connexion("BULK", kBulkProtocol, TCnxKind::Customer, 0, 9100, kTunKernelAddress);
        ASSERT_TRUE(RunTcpPeer(peer, 240)) << "the exchange did not end in time; " << TBulkSocket::s_result.received
                                           << " bytes received, " << TBulkSocket::s_result.sent << " sent\n"
                                           << SocketsText() << peer.Output();
        EXPECT_EQ(peer.ExitCode(), 0) << peer.Output();
        EXPECT_NE(peer.Output().find("received " + std::to_string(total) + " bad -1 from 10.9.0.1"), std::string::npos)
            << peer.Output();
        EXPECT_NE(peer.Output().find("end 0"), std::string::npos) << peer.Output();
        EXPECT_EQ(TBulkSocket::s_result.received, total);
        EXPECT_EQ(TBulkSocket::s_result.firstBad, SIZE_MAX) << "every byte in order";
        if (m_lossy) {
            EXPECT_GT(m_dropped, 0u);
            EXPECT_GT(m_reordered, 0u);
        }
        CheckCapture(captureName);
    }

    TNodFolderUser* users = nullptr;
    TWebContext webContext;
    bool m_lossy = false;
    bool m_lossOfAll = true;
    std::mt19937 m_random { 20261214 };
    std::vector<std::uint8_t> m_held;
    std::set<std::string> m_sendings; // of the kernel's datagrams, where every one may be lost
    std::size_t m_in = 0, m_out = 0, m_dropped = 0, m_reordered = 0;
    std::chrono::steady_clock::time_point m_nextTick;
    double m_tickTime = 0;
    std::size_t m_ticks = 0;
    std::vector<std::vector<std::uint8_t>> m_capture;
    std::size_t m_captureBytes = 0;
    std::chrono::steady_clock::time_point m_start;
};

TEST_F(TunTcp, CurlFetchesPagesThroughTheOwnTcpWithAndWithoutKeepAlive)
{
    (void)Connexion("HTTP", kProtocolHTTP, TCnxKind::MultiServer, 80);
    for (int i = 0; i < 5; ++i) TcpPass();

    TPeerProcess one({ "curl", "-s", "--max-time", "20", "-i", "http://10.9.0.1/Net-2" });
    ASSERT_TRUE(RunTcpPeer(one, 30));
    EXPECT_EQ(one.ExitCode(), 0) << one.Output();
    EXPECT_EQ(one.Output().substr(0, 17), "HTTP/1.1 200 Ok\r\n") << one.Output();
    EXPECT_NE(one.Output().find("PAGE Net mode=2 query= level=0"), std::string::npos) << one.Output();

    // A page of 100 KB, every byte.
    TPeerProcess big({ "curl", "-s", "--max-time", "30", "http://10.9.0.1/Big" });
    ASSERT_TRUE(RunTcpPeer(big, 40));
    EXPECT_EQ(big.ExitCode(), 0);
    EXPECT_TRUE(big.Output() == TBigPage::Body())
        << "got " << big.Output().size() << " bytes: " << big.Output().substr(0, 300) << "\n"
        << SocketsText();

    // Keep-alive: the second transfer rides on the first's connection; without it, two connections.
    TPeerProcess kept({ "curl", "-s", "--max-time", "20", "-w", "%{num_connects} ", "-H", "Connection: Keep-Alive",
        "-o", "/dev/null", "http://10.9.0.1/Net", "-o", "/dev/null", "http://10.9.0.1/Net-1" });
    ASSERT_TRUE(RunTcpPeer(kept, 30));
    EXPECT_EQ(kept.Output(), "1 0 ");
    TPeerProcess closed({ "curl", "-s", "--max-time", "20", "-w", "%{num_connects} ", "-o", "/dev/null",
        "http://10.9.0.1/Net", "-o", "/dev/null", "http://10.9.0.1/Net-1" });
    ASSERT_TRUE(RunTcpPeer(closed, 30));
    EXPECT_EQ(closed.Output(), "1 1 ");

    // The links have gone (the kept-alive one when curl closed it).
    for (int i = 0; i < 200; ++i) TcpPass();
    std::size_t accepted = 0;
    for (const auto& channel : link->Channels()) accepted += channel->Kind() == TCnxKind::Accepted ? 1 : 0;
    EXPECT_EQ(accepted, 0u);
    CheckCapture("curl");
}

// Two Multi-Server connections on two ports of one network, each with its own listening channel: a
// Linux client's connections to either port, in turn and at once, are each answered by the server of
// their port, and both keep listening. A server whose protocol the program does not have (none is
// registered for the text printer here) refuses its client at once.
TEST_F(TunTcp, TwoMultiServersOnTwoPortsOfOneNetworkEachAnswerTheirOwnClients)
{
    constexpr std::uint8_t kUnregisteredProtocol = 24;
    ASSERT_EQ(&ProtocolRegistry().ClassOf(kUnregisteredProtocol), &BaseProtocolClass());
    (void)Connexion("ANSWER1", kAnswerProtocol, TCnxKind::MultiServer, 9001);
    (void)Connexion("ANSWER2", kAnswerProtocol, TCnxKind::MultiServer, 9002);
    (void)Connexion("HTTP", kProtocolHTTP, TCnxKind::MultiServer, 80);
    (void)Connexion("NONE", kUnregisteredProtocol, TCnxKind::MultiServer, 9003);
    for (int i = 0; i < 5; ++i) TcpPass();

    const std::string script = R"(
import socket, sys
def ask(port, line):
    s = socket.create_connection(("10.9.0.1", port), timeout=10)
    s.sendall(line.encode() + b"\n")
    got = b""
    while True:
        data = s.recv(256)
        if not data:
            break
        got += data
    s.close()
    return got.decode().strip()
for round in range(3):
    for port in (9002, 9001):
        print(ask(port, "ask%d" % round))
# Both at once: the second SYN comes while the first connection is still open.
a = socket.create_connection(("10.9.0.1", 9001), timeout=10)
b = socket.create_connection(("10.9.0.1", 9002), timeout=10)
b.sendall(b"b\n")
a.sendall(b"a\n")
print(b.recv(256).decode().strip(), "/", a.recv(256).decode().strip())
try:
    socket.create_connection(("10.9.0.1", 9003), timeout=10)
    print("9003 connected")
except ConnectionRefusedError:
    print("9003 refused")
except OSError as e:
    print("9003", e)
sys.stdout.flush()
)";
    TPythonPeer peer(script);
    ASSERT_TRUE(RunTcpPeer(peer, 60)) << "the client did not end in time\n" << SocketsText() << peer.Output();
    EXPECT_EQ(peer.ExitCode(), 0) << SocketsText();
    EXPECT_EQ(peer.Output(),
        "port 9002 ask0\nport 9001 ask0\nport 9002 ask1\nport 9001 ask1\nport 9002 ask2\nport 9001 ask2\n"
        "port 9002 b / port 9001 a\n9003 refused\n");

    // And a third server, of another protocol, beside them.
    TPeerProcess page({ "curl", "-s", "--max-time", "10", "http://10.9.0.1/Net-2" });
    ASSERT_TRUE(RunTcpPeer(page, 20));
    EXPECT_NE(page.Output().find("PAGE Net mode=2"), std::string::npos) << page.Output();

    for (int i = 0; i < 200; ++i) TcpPass();
    std::vector<std::uint16_t> listening;
    for (const auto& channel : link->Channels()) {
        const auto* server = dynamic_cast<const TCvTCPQor*>(channel.get());
        if (server == nullptr || server->IsClosed() || server->Kind() != TCnxKind::MultiServer) continue;
        if (server->Socket() != nullptr && server->Socket()->State() == TTcpState::Listen)
            listening.push_back(server->Socket()->Local().port);
    }
    std::sort(listening.begin(), listening.end());
    EXPECT_EQ(listening, (std::vector<std::uint16_t> { 80, 9001, 9002, 9003 })) << SocketsText();
    CheckCapture("two-servers");
}

// On the fast link the kernel's clients are answered on the device's events alone: the program's clock
// stands still (not one tick) while a python3 client asks its questions, one connection each, and every
// answer comes with its FIN. The client reuses its ports while the own TCP waits out TIME_WAIT for the
// earlier connections: a reused port opens a new connection.
TEST_F(TunTcp, OnTheFastLinkClientsAreAnsweredWithoutATick)
{
    (void)Connexion("ANSWER", kAnswerProtocol, TCnxKind::MultiServer, 9001);
    for (int i = 0; i < 5; ++i) TcpPass();
    MakeLinkFast();
    const std::string script = R"(
import socket, sys
answers = 0
for i in range(100):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.settimeout(10)
    s.bind(("10.9.0.2", 45000 + i % 5))
    s.connect(("10.9.0.1", 9001))
    s.sendall(b"ask%d\n" % i)
    got = b""
    while True:
        data = s.recv(256)
        if not data:
            break
        got += data
    s.close()
    if got == b"port 9001 ask%d\n" % i:
        answers += 1
print("answers", answers)
sys.stdout.flush()
)";
    TPythonPeer peer(script);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!peer.Done() && std::chrono::steady_clock::now() < end) (void)loop.RunOnce(1);
    ASSERT_TRUE(peer.Done()) << "the client did not end in time\n" << SocketsText() << peer.Output();
    EXPECT_EQ(peer.Output(), "answers 100\n") << SocketsText();
    CheckCapture("fast-answers");
}

// 10 MB each way on the fast link, the kernel's acknowledgements lost and reordered as above.
TEST_F(TunTcp, OnTheFastLinkAPythonClientExchanges10MegabytesBothWays)
{
    MakeLinkFast();
    ServerExchange(TLossOf::Acknowledgements, kTenMegabytes, "bulk-server-fast");
}

// Every byte both ways, in order, while the kernel's acknowledgements are dropped and reordered: the own
// TCP sends again what was not acknowledged, takes acknowledgements that come late or out of order, and
// keeps its connection.
TEST_F(TunTcp, APythonClientExchanges10MegabytesBothWaysWhileAcknowledgementsAreLostAndReordered)
{
    ServerExchange(TLossOf::Acknowledgements, kTenMegabytes, "bulk-server");
}

// The Python server shuts its side first and the program answers on: the own TCP's LAST_ACK still takes
// the acknowledgements of its last segments, so the end of its bytes and its FIN leave.
TEST_F(TunTcp, TheOwnTcpConnectsToAPythonServerAndExchanges10MegabytesBothWaysWhileAcknowledgementsAreLost)
{
    ClientExchange(TLossOf::Acknowledgements, kTenMegabytes, "bulk-client");
}

// With the kernel's data segments lost and reordered too, every byte still arrives in order, but the
// kernel's bytes towards the own TCP crawl (a few KB/s): the own TCP keeps no segment that comes beyond
// a gap, so every loss costs the kernel the rest of its window, sent again mostly on its retransmission
// timer. Hence 64 KB each way, not 10 MB. (Their own suite: a time-out of their own.)
using TunTcpThroughLoss = TunTcp;
constexpr std::size_t kThroughLossBytes = 64 * 1024;

TEST_F(TunTcpThroughLoss, APythonClientExchanges64KilobytesBothWaysThroughLossAndReordering)
{
    ServerExchange(TLossOf::AllDatagrams, kThroughLossBytes, "bulk-server-all");
}

TEST_F(TunTcpThroughLoss, TheOwnTcpConnectsToAPythonServerAndExchanges64KilobytesBothWaysThroughLoss)
{
    ClientExchange(TLossOf::AllDatagrams, kThroughLossBytes, "bulk-client-all");
}

} // namespace
