/*
 * Builds a small node tree for form tests. The classes are registered first, the root then gets
 * its clock and registry, a folder, the network and two connections are created below it, and the
 * root runs last, when the set-up is complete. The pointers lan, client and server refer to nodes
 * of that tree, so they must not be used once the fixture is gone.
 */
#pragma once

// A tree with the control's network "LAN" (its proxy set), a client connection and a server connection, for
// the network form's tests on either backend.

#include "opcontrol/NetTCPNodes.h"
#include "opcontrol/WNetTCP.h"
#include "platform/loop/EventLoop.h"
#include "tree/Nod_BDClass.h"
#include "tree/TreeFixtures.h"

#include <memory>

namespace net_form_test {

struct TNetTree {
    explicit TNetTree(TEventLoop& loop)
    {
        RegisterTreeClasses(registry);
        corvane::RegisterNetTCPClasses(registry);
        root = TNodRoot::Create(false);
        root->SetClock(clock);
        root->SetRegistry(&registry);
        TNod* net = TNod::Create(TNodFolder::StaticClass(), "Net", *root);
        lan = static_cast<corvane::TNodNetTCPEthernet*>(
            TNod::Create(corvane::TNodNetTCPEthernet::StaticClass(), "LAN", *net));
        lan->AttachLoop(loop);
        (void)lan->SetBool(true);
        (void)lan->SetPropBool(corvane::TNodNetTCP::kProxyUsed, true);
        (void)lan->SetPropText(corvane::TNodNetTCP::kProxyHIP, "10.0.0.1");
        (void)lan->SetPropLong(corvane::TNodNetTCP::kProxyHPort, 3128);
        client = static_cast<corvane::TNodConnexionTCP*>(
            TNod::Create(corvane::TNodConnexionTCP::StaticClass(), "HTTPC", *lan));
        client->Setup(false, 3, "", "", "", 8, corvane::kModeClient);
        client->SetDestPort(8080);
        client->SetDestIP(0xC0A8010A);
        server = static_cast<corvane::TNodConnexionTCP*>(
            TNod::Create(corvane::TNodConnexionTCP::StaticClass(), "QOP", *lan));
        server->Setup(true, 4, ":", "", "", 3, corvane::kModeMultiServer);
        server->SetHotePort(81);
        root->Run();
    }

    // Declared before root: members are destroyed in reverse order, so the clock and the registry
    // outlast the tree that was given them.
    TFakeTreeClock clock;
    TNodClassRegistry registry;
    TNodRootOwner root;
    corvane::TNodNetTCPEthernet* lan = nullptr;
    corvane::TNodConnexionTCP* client = nullptr;
    corvane::TNodConnexionTCP* server = nullptr;
};

} // namespace net_form_test
