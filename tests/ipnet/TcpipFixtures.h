#pragma once

// Fixtures of the IP network tests: a tree with the IP hub and a socket network on a loop of the test's
// own (its clock is the faked platform clock), test protocols (an echo server and a client that keeps what
// it receives), real peers on 127.0.0.1 (raw sockets, python3 scripts) and a pump that runs the loop and
// the scheduler side by side, as the program's main loop does.

#include "comm/CommContext.h"
#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "html/HTMLContext.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "support/FakeClock.h"
#include "support/PeerProcess.h"
#include "tree/Nod.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// ---- test protocols ------------------------------------------------------------------------------------

// What every test socket saw: bytes, the close reason and how many bytes it had when it closed.
struct TSocketLog {
    std::string received;
    bool closed = false;
    TStatus reason = TStatus::Ok;
    std::size_t receivedAtClose = 0;
    int opened = 0;
};

// Sends back everything it receives; keeps a log per socket (in creation order).
class TEchoSocket : public TSocketMono {
public:
    static inline std::vector<std::shared_ptr<TSocketLog>> s_logs;
    static inline bool s_echo = true;
    static inline bool s_throw = false; // a handler that fails on its next bytes
    static inline bool s_closeAfterEcho = false; // a conversation of one exchange (the server ends it)

    explicit TEchoSocket(const ConnParams& params)
        : TSocketMono(params)
        , m_log(std::make_shared<TSocketLog>())
    {
        s_logs.push_back(m_log);
    }
    void Event(TTeleEvent kind) override
    {
        if (kind == TTeleEvent::Opened) ++m_log->opened;
        if (kind == TTeleEvent::Closing) {
            m_log->closed = true;
            m_log->reason = Report().CloseReason;
            m_log->receivedAtClose = m_log->received.size();
        }
    }
    TStatus OnReceive(TBuffer& buffer) override
    {
        m_log->received.append(buffer.View());
        if (s_throw) {
            s_throw = false;
            throw std::runtime_error("handler failed");
        }
        if (s_echo) {
            TBuffer out(buffer.Size() + 16, 1024);
            out.Append(buffer.Bytes());
            buffer.Clear();
            const TStatus status = Handler()->Send(out);
            if (s_closeAfterEcho) Close(TStatus::Ok);
            return status;
        }
        buffer.Clear();
        return TStatus::Ok;
    }
    // Queues bytes of its own (a client that speaks first).
    TStatus Say(std::string_view text)
    {
        TBuffer out;
        out.AddStr(text);
        return Handler()->Send(out);
    }

private:
    std::shared_ptr<TSocketLog> m_log;
};

class TEchoMessagerie : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};
// The DNS client's page flags: UDP always, no address row.
class TUdpMessagerie : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    static std::uint16_t ConnexionParamFlags() { return 0xC3; }
};
class TUdpChoiceMessagerie : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    static std::uint16_t ConnexionParamFlags() { return 0x100; }
};

constexpr std::uint8_t kEchoProtocol = 8; // takes the HTTP number in these tests
constexpr std::uint8_t kClientProtocol = 2;
constexpr std::uint8_t kUdpProtocol = 12;
constexpr std::uint8_t kUdpChoiceProtocol = 35;

// ---- peers ---------------------------------------------------------------------------------------------

// A plain TCP socket of the test (the peer side), non-blocking once connected.
class TRawPeer {
public:
    TRawPeer() = default;
    ~TRawPeer() { Close(); }
    TRawPeer(const TRawPeer&) = delete;
    TRawPeer& operator=(const TRawPeer&) = delete;

    // A blocking connect: on loopback the kernel completes it without the server's accept.
    bool Connect(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            m_error = errno;
            Close();
            return false;
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        return true;
    }
    // A listener that never accepts (a destination for clients of the program), on a port of 127.0.0.1
    // that the system chooses: Port() tells which.
    bool Listen() { return Bind() && ::listen(m_fd, 5) == 0; }
    // A port of 127.0.0.1 held without listening: a connect to it is refused, and no other socket takes
    // it while the peer lives.
    bool Bind()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        return ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // The local port of the socket (0 without one).
    std::uint16_t Port() const
    {
        sockaddr_in a {};
        socklen_t length = sizeof a;
        if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
        return ntohs(a.sin_port);
    }
    int AcceptOne()
    {
        int fd = ::accept(m_fd, nullptr, nullptr);
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }
    bool Send(std::string_view bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // What has arrived so far; sets PeerClosed once the end is read.
    std::string Drain()
    {
        std::string out;
        char chunk[65536];
        for (;;) {
            ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0)
                out.append(chunk, static_cast<std::size_t>(n));
            else {
                if (n == 0) m_peerClosed = true;
                break;
            }
        }
        return out;
    }
    void ShutdownSend() { ::shutdown(m_fd, SHUT_WR); }
    void Close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int Fd() const { return m_fd; }
    int Error() const { return m_error; }
    bool PeerClosed() const { return m_peerClosed; }

private:
    int m_fd = -1;
    int m_error = 0;
    bool m_peerClosed = false;
};

// ---- the tree ------------------------------------------------------------------------------------------

class TTcpipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        ASSERT_TRUE(
            ProtocolRegistry().Register(TProtocolClassOf<kEchoProtocol, TEchoMessagerie, TEchoSocket>::Instance()));
        ASSERT_TRUE(
            ProtocolRegistry().Register(TProtocolClassOf<kClientProtocol, TEchoMessagerie, TEchoSocket>::Instance()));
        ASSERT_TRUE(
            ProtocolRegistry().Register(TProtocolClassOf<kUdpProtocol, TUdpMessagerie, TEchoSocket>::Instance()));
        ASSERT_TRUE(ProtocolRegistry().Register(
            TProtocolClassOf<kUdpChoiceProtocol, TUdpChoiceMessagerie, TEchoSocket>::Instance()));
        TEchoSocket::s_logs.clear();
        TEchoSocket::s_echo = true;
        TEchoSocket::s_throw = false;
        TEchoSocket::s_closeAfterEcho = false;
        QodBlobBufferReset();
        TNodNetIPWindows::AttachLoop(&loop);
        root = TNodRoot::Create(false);
        hub = Add<TNodTCPIP>(*root, "TCPIP");
        net = Add<TNodNetIPWindows>(*root, "LAN");
        // Servers of the tests listen on port 0 and read back the port the system chose: no race for a
        // free port with the other suites running beside.
        net->SetSystemChosenPorts(true);
        (void)net->SetBool(true);
        QodValue on;
        QodSetBool(on, true);
        (void)net->SetPropValue(6, on);
        Run(20);
    }
    void TearDown() override { root.reset(); }

    template <class T> T* Add(TNod& parent, std::string_view name)
    {
        TNod* node = TNod::Create(T::StaticClass(), name, parent);
        // A node added to a running tree starts as the program's own additions do.
        if (node != nullptr && parent.State() == TNodState::Running && node->State() != TNodState::Running)
            node->Command(TNodCommand::Start);
        return static_cast<T*>(node);
    }

    // A connection of the network, enabled, not yet opened.
    TNodConnexionTCP* AddConnexion(std::string_view name, std::uint8_t protocol, TCnxKind kind, std::uint16_t hotePort,
        std::uint16_t destPort, std::string_view destIP, bool autoStart = false)
    {
        auto* cnx = Add<TNodConnexionTCP>(*net, name);
        cnx->Setup(autoStart, 4, ":", "", "", protocol, kind);
        cnx->SetHotePort(hotePort);
        cnx->SetDestPort(destPort);
        cnx->SetDestIP(destIP);
        (void)cnx->SetBool(true);
        return cnx;
    }
    // A server of the echo protocol on 127.0.0.1, on a port the system chooses (ListenPort), opened now.
    TNodConnexionTCP* EchoServer(TCnxKind kind = TCnxKind::MultiServer)
    {
        TNodConnexionTCP* cnx = AddConnexion("ECHO", kEchoProtocol, kind, 0, 0, "127.0.0.1", true);
        cnx->SetStatus(TRunState::Start);
        return cnx;
    }
    // The port a server connection listens on: that of its open listening channel (0 when it has none).
    std::uint16_t ListenPort(const TNodConnexionTCP* server) const
    {
        for (const auto& channel : net->Channels()) {
            const auto* link = static_cast<const TCvTCPWin*>(channel.get());
            if (!channel->IsClosed() && link->Opener() == server
                && (channel->Kind() == TCnxKind::MultiServer || channel->Kind() == TCnxKind::MonoServer))
                return link->Local().port;
        }
        return 0;
    }

    // One pass of the program's main loop: socket events (waiting up to waitMs for one), then 10 ms of
    // the scheduler on the faked clock.
    void Step(int waitMs = 0)
    {
        (void)loop.RunOnce(waitMs);
        clock.Advance(10, [this] { root->Run(); });
        (void)loop.RunOnce(0);
    }
    // Scheduler time only (no waiting for sockets).
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] {
            (void)loop.RunOnce(0);
            root->Run();
        });
    }
    // Passes until the condition holds (a bounded wait for real sockets).
    bool Until(const std::function<bool()>& done, int passes = 600)
    {
        for (int i = 0; i < passes; ++i) {
            if (done()) return true;
            Step(5);
        }
        return done();
    }

    // What each peer receives until every one of them read its end (or the passes run out).
    std::vector<std::string> DrainUntilClosed(const std::vector<std::unique_ptr<TRawPeer>>& peers, int passes)
    {
        std::vector<std::string> got(peers.size());
        Until(
            [&] {
                bool all = true;
                for (std::size_t i = 0; i < peers.size(); ++i) {
                    got[i] += peers[i]->Drain();
                    all = all && peers[i]->PeerClosed();
                }
                return all;
            },
            passes);
        return got;
    }

    std::vector<TCvTCPWin*> Links(TCnxKind kind) const
    {
        std::vector<TCvTCPWin*> out;
        for (const auto& channel : net->Channels())
            if (!channel->IsClosed() && channel->Kind() == kind) out.push_back(static_cast<TCvTCPWin*>(channel.get()));
        return out;
    }

    // Built first, freed last: the language, the protocols, the loop the networks use, the IP hub and
    // the service ports are the test's own.
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TTcpipContext tcpipContext;
    TFakeClock clock;
    TPlatformLoopClock loopClock;
    TEventLoop loop { loopClock };
    TNodRootOwner root;
    TNodTCPIP* hub = nullptr;
    TNodNetIPWindows* net = nullptr;
};
