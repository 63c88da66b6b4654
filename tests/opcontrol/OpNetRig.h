#pragma once

// What the tests of the control's network share: a loop clock they move, and the control's tree on the real
// event loop (a root knowing the tree's, the network's and the synchronisation's classes, with "Net.LAN"
// switched on and attached to the loop), which waits on real sockets while the tree's clock moves 10 ms a pass.

#include "opcontrol/CNSynchro.h"
#include "opcontrol/NetTCPNodes.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "tree/Nod_BDClass.h"
#include "tree/TreeFixtures.h"

#include <chrono>

namespace corvane {

// A loop clock the test moves by hand, or along with real time.
class TTestClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return ms; }
    // Moves on by the real time passed since the last call (jumps the test makes stay added).
    void Follow()
    {
        const auto now = std::chrono::steady_clock::now();
        ms += std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last).count();
        m_last = now;
    }
    std::int64_t ms = 1000000;

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

struct TOpNetRig {
    // Makes the tree (a test that must first set up its peers, or a namespace, calls it after them).
    void Build()
    {
        RegisterTreeClasses(registry);
        RegisterNetTCPClasses(registry);
        RegisterSynchroClasses(registry);
        root = TNodRoot::Create(false);
        root->SetClock(clock);
        root->SetRegistry(&registry);
        TNod* net = TNod::Create(TNodFolder::StaticClass(), "Net", *root);
        lan = static_cast<TNodNetTCPEthernet*>(TNod::Create(TNodNetTCPEthernet::StaticClass(), "LAN", *net));
        lan->AttachLoop(loop);
        (void)lan->SetBool(true);
    }

    // Runs the loop and the tree until the condition holds (false after that many seconds of real time).
    template <class F> bool PumpUntil(F&& done, int seconds = 20)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop.RunOnce(10);
            clock.Advance(10);
            root->Run();
        }
        return true;
    }

    TPlatformLoopClock loopClock;
    TEventLoop loop { loopClock };
    TFakeTreeClock clock;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodNetTCPEthernet* lan = nullptr;
};

} // namespace corvane
