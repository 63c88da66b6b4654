/*
 * Drives the static platform clock for a test. Each move changes the platform time first and then
 * calls ClockUpdate, so the kernel's time has caught up before the test's own code runs.
 */
#include "support/FakeClock.h"

#include "platform/os/Clock.h"

#include <algorithm>

TFakeClock::TFakeClock(std::int64_t utcMs)
{
    TPlatformClock::SetFake(utcMs);
    ClockResetForTests();
}

TFakeClock::~TFakeClock()
{
    TPlatformClock::UseSystem();
    ClockResetForTests();
}

std::int64_t TFakeClock::UtcMsOf(TKernelTime t) { return (static_cast<std::int64_t>(t) + kUnixSecondsAt2000) * 1000; }

void TFakeClock::Advance(std::int64_t ms, const std::function<void()>& eachStep, std::int64_t stepMs)
{
    // A step of zero or less would never use up ms, so the smallest is 1. Advance(25) with the
    // default step moves 10, 10 and 5.
    stepMs = std::max<std::int64_t>(stepMs, 1);
    while (ms > 0) {
        const std::int64_t step = std::min(ms, stepMs);
        TPlatformClock::Advance(step);
        ClockUpdate();
        if (eachStep) eachStep();
        ms -= step;
    }
}

void TFakeClock::Jump(std::int64_t ms)
{
    TPlatformClock::Advance(ms);
    ClockUpdate();
}

void TFakeClock::SetUtcMs(std::int64_t utcMs)
{
    TPlatformClock::SetFake(utcMs);
    ClockUpdate();
}

std::int64_t TFakeClock::UtcMs() const { return TPlatformClock::UtcMs(); }
