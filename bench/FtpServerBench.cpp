// bench-libs: dorvan_web
// The FTP server on a Multi-Server connection of the socket network, on 127.0.0.1, for bench/ftp_transfer.sh.
//
// Run as "--serve <megabytes> <seconds>" it serves the tree for that many seconds with a web file "/WEB/big.bin"
// of that many megabytes (pseudo-random bytes) and the administrator "Admin" with the password "bench";
// "ready <port>" is printed once it listens on a port the system chose. Uploads land in "/WEB". Without
// arguments it does nothing: the script measures it beside vsftpd.

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "tcpip/Net_TCP.h"
#include "tcpip/Net_TCPWin.h"
#include "tcpip/TCPIP.h"
#include "tree/Nod.h"
#include "web/K2QIL.h"
#include "web/Mess_FTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class TFtpServer {
public:
    explicit TFtpServer(std::size_t megabytes)
    {
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        ProtocolRegistry().Clear();
        (void)RegisterFTPProtocols(ProtocolRegistry());
        TNodNetIPWindows::AttachLoop(&m_loop);
        m_root = TNodRoot::Create(false);
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *m_root);
        auto* users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        (void)TNod::Create(TNodSessionFolder::StaticClass(), "Session", *system);
        users->AdminUser()->SetPassword("bench");
        TNod* web = TNod::Create(TNodFolderWEB::StaticClass(), "WEB", *m_root);
        std::vector<std::uint8_t> bytes(megabytes * 1024 * 1024);
        std::uint32_t x = 2463534242u;
        for (auto& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<std::uint8_t>(x);
        }
        if (TNodWEBFile* file = WebFileCreate("big.bin", *web)) (void)file->SetBytes(bytes);
        (void)TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *m_root);
        m_net = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *m_root));
        m_net->SetSystemChosenPorts(true);
        (void)m_net->SetBool(true);
        m_server = static_cast<TNodConnexionTCP*>(TNod::Create(TNodConnexionTCP::StaticClass(), "FTP", *m_net));
        m_server->Setup(true, 4, ":", "", "", kProtocolFTP, TCnxKind::MultiServer);
        m_server->SetHotePort(0);
        m_server->SetDestIP("127.0.0.1");
        (void)m_server->SetBool(true);
        m_root->Run();
        m_server->SetStatus(TRunState::Start);
        m_nextTick = std::chrono::steady_clock::now();
    }
    ~TFtpServer()
    {
        m_root.reset();
        TNodNetIPWindows::AttachLoop(nullptr);
        ProtocolRegistry().Clear();
    }
    std::uint16_t Port() const
    {
        for (const auto& channel : m_net->Channels())
            if (!channel->IsClosed() && channel->Kind() == TCnxKind::MultiServer)
                return static_cast<const TCvTCPWin*>(channel.get())->Local().port;
        return 0;
    }
    // One pass of the main loop, the ticks on a 10 ms cadence as in the program.
    void Pump(int waitMs)
    {
        const auto untilTick
            = std::chrono::ceil<std::chrono::milliseconds>(m_nextTick - std::chrono::steady_clock::now()).count();
        (void)m_loop.RunOnce(static_cast<int>(std::clamp<long long>(untilTick, 0, waitMs)));
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_nextTick) {
            m_nextTick += std::chrono::milliseconds(10);
            if (m_nextTick < now) m_nextTick = now + std::chrono::milliseconds(10);
            ClockUpdate();
            m_root->Run();
        }
    }

private:
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TNodRootOwner m_root;
    TNodNetIPWindows* m_net = nullptr;
    TNodConnexionTCP* m_server = nullptr;
    std::chrono::steady_clock::time_point m_nextTick;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[1], "--serve") != 0) return 0;
    TFtpServer server(static_cast<std::size_t>(std::atoi(argv[2])));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    bool ready = false;
    while (std::chrono::steady_clock::now() < end) {
        server.Pump(10);
        if (!ready && server.Port() != 0) {
            std::printf("ready %u\n", static_cast<unsigned>(server.Port()));
            std::fflush(stdout);
            ready = true;
        }
    }
    return 0;
}
