#pragma once

// One pass of the program's main loop for the benchmarks that run on real time: socket events (waiting up to
// waitMs, and never beyond the next tick), then the scheduler's tick when it is due; the ticks keep a 10 ms
// cadence, as the program's timer does.

#include "kernel/K2Time.h"
#include "platform/loop/EventLoop.h"
#include "tree/Nod.h"

#include <algorithm>
#include <chrono>

class TMainLoopPass {
public:
    // The first tick is due at once.
    void Restart() { m_nextTick = std::chrono::steady_clock::now(); }
    void Run(TEventLoop& loop, TNodRoot& root, int waitMs)
    {
        // Rounded up: a wait cut short of the tick would spin until it comes.
        const auto untilTick
            = std::chrono::ceil<std::chrono::milliseconds>(m_nextTick - std::chrono::steady_clock::now()).count();
        (void)loop.RunOnce(static_cast<int>(std::clamp<long long>(untilTick, 0, waitMs)));
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_nextTick) {
            m_nextTick += std::chrono::milliseconds(10);
            if (m_nextTick < now) m_nextTick = now + std::chrono::milliseconds(10);
            ClockUpdate();
            root.Run();
        }
    }

private:
    std::chrono::steady_clock::time_point m_nextTick = std::chrono::steady_clock::now();
};
