#pragma once

#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclHeadless.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A clock the test moves by hand.
class TVclTestClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override { return now; }
    std::int64_t now = 1000;
};

// An application on a loop with a hand-driven clock and the headless backend, whose message boxes
// are written into `terminal` instead of stderr.
class VclFixture : public ::testing::Test {
protected:
    VclFixture()
    {
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        headless->SetTerminal([this](std::string_view text) { terminal += text; });
        app = std::make_unique<TApplication>(loop, std::move(backend));
        app->SetTitle("Dorvan-Tool");
    }

    // Moves the clock one millisecond at a time and runs one loop pass after each step, as a
    // loop that is never late would.
    void Advance(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            ++clock.now;
            loop.RunOnce(0);
        }
    }

    TVclTestClock clock;
    TEventLoop loop { clock };
    THeadlessBackend* headless = nullptr;
    std::string terminal;
    std::unique_ptr<TApplication> app;
};
