#pragma once

// The QOP server of a benchmark's tree on a port the system chooses: the LAN's QOP service made and switched
// on, the tree passed until its server listens.

#include "MainLoopPass.h"
#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "ipnet/Net_TCPWin.h"
#include "platform/loop/EventLoop.h"
#include "qop/Mess_QOP.h"
#include "tree/Nod.h"

#include <cstdint>

// The port the server listens on (its connection in server); 0 when it did not listen within 500 passes.
inline std::uint16_t ListenQop(TEventLoop& loop, TNodRoot& root, TNodNetIPWindows& ip, TNodConnexionTCP*& server)
{
    ip.SetSystemChosenPorts(true);
    ip.CreateServices(TProtocolSet { kProtocolQOP }, TProtocolSet { kProtocolQOP });
    (void)ip.SetBool(true);
    root.Run();
    server = ip.ChildByNameOfClass("QOP", TNodConnexionTCP::StaticClass())->As<TNodConnexionTCP>();
    server->SetStatus(TRunState::Start);
    TMainLoopPass pass;
    std::uint16_t port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
        pass.Run(loop, root, 1);
        for (const auto& channel : ip.Channels())
            if (channel->Kind() == TCnxKind::MultiServer && !channel->IsClosed())
                port = static_cast<const TCvTCPWin*>(channel.get())->Local().port;
    }
    return port;
}
