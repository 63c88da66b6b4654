#pragma once

// What the server benchmarks share: the tree of the program as far as a server on the socket network
// needs it (a system folder with its users and sessions, the IP hub, the LAN), a loop of its own, and
// one Multi-Server connection of a given protocol on 127.0.0.1. The scheduler runs every 10 ms of real
// time, as in the program. A benchmark adds its own nodes in the function it passes, before the tree runs.

#include "MainLoopPass.h"
#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "ipnet/Net_TCPWin.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "tree/Nod.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class TBenchServer {
public:
    struct TSetup {
        std::uint8_t protocol = 0;
        std::string connectionName;
        // Port 0: the system chooses one; Port() tells which once the server listens.
        std::uint16_t port = 0;
        // Registers the protocols the server speaks (the registry is emptied first).
        std::function<bool(TProtocolRegistry&)> registerProtocols;
        // Adds the benchmark's own nodes (the users folder is given: a password to set, users to add).
        std::function<void(TNodRoot&, TNodFolderUser&)> addNodes;
    };

    explicit TBenchServer(const TSetup& setup)
    {
        IntlSetLanguage(kLanguageEnglish);
        ClockInit();
        ProtocolRegistry().Clear();
        if (setup.registerProtocols) (void)setup.registerProtocols(ProtocolRegistry());
        TNodNetIPWindows::AttachLoop(&m_loop);
        m_root = TNodRoot::Create(false);
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *m_root);
        auto* users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        (void)TNod::Create(TNodSessionFolder::StaticClass(), "Session", *system);
        if (setup.addNodes) setup.addNodes(*m_root, *users);
        (void)TNod::Create(TNodTCPIP::StaticClass(), "TCPIP", *m_root);
        m_net = static_cast<TNodNetIPWindows*>(TNod::Create(TNodNetIPWindows::StaticClass(), "LAN", *m_root));
        m_net->SetSystemChosenPorts(true);
        (void)m_net->SetBool(true);
        m_server = static_cast<TNodConnexionTCP*>(
            TNod::Create(TNodConnexionTCP::StaticClass(), setup.connectionName, *m_net));
        m_server->Setup(true, 4, ":", "", "", setup.protocol, TCnxKind::MultiServer);
        m_server->SetHotePort(setup.port);
        m_server->SetDestIP("127.0.0.1");
        (void)m_server->SetBool(true);
        m_root->Run();
        m_server->SetStatus(TRunState::Start);
        m_pass.Restart();
    }
    ~TBenchServer()
    {
        m_root.reset();
        TNodNetIPWindows::AttachLoop(nullptr);
        ProtocolRegistry().Clear();
    }
    TBenchServer(const TBenchServer&) = delete;
    TBenchServer& operator=(const TBenchServer&) = delete;

    // The port the server listens on (0 while it does not listen yet).
    std::uint16_t Port() const
    {
        for (const auto& channel : m_net->Channels())
            if (!channel->IsClosed() && channel->Kind() == TCnxKind::MultiServer)
                return static_cast<const TCvTCPWin*>(channel.get())->Local().port;
        return 0;
    }
    // One pass of the main loop: socket events (waiting up to waitMs, and never beyond the next tick),
    // then the tick when it is due; the ticks keep a 10 ms cadence, as the program's timer does.
    void Pump(int waitMs) { m_pass.Run(m_loop, *m_root, waitMs); }

private:
    TPlatformLoopClock m_clock;
    TEventLoop m_loop { m_clock };
    TNodRootOwner m_root;
    TNodNetIPWindows* m_net = nullptr;
    TNodConnexionTCP* m_server = nullptr;
    TMainLoopPass m_pass;
};
