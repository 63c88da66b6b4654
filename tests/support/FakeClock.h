#pragma once

#include "kernel/K2Time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

// Puts the platform clock into fake mode for the life of the object and restarts the kernel's
// time base on it, as if the program had just started at that instant. Time moves only when the
// test moves it; nothing sleeps.
//
//   TFakeClock clock;                       // 2007-05-15 05:33:29.000 UTC
//   clock.Advance(120000, [&] { hub.Tick(); });   // two minutes in 10 ms main-loop steps
class TFakeClock {
public:
    static constexpr std::int64_t kDefaultUtcMs = 1179207209000; // 2007-05-15 05:33:29.000 UTC

    explicit TFakeClock(std::int64_t utcMs = kDefaultUtcMs);
    ~TFakeClock();
    TFakeClock(const TFakeClock&) = delete;
    TFakeClock& operator=(const TFakeClock&) = delete;

    // Starts on a kernel time (UTC seconds since 2000), milliseconds 0.
    static std::int64_t UtcMsOf(TKernelTime t);

    // Moves time on in steps of at most stepMs (the main loop's 10 ms by default), reading the
    // kernel clock after each step and then calling eachStep (a pump, a scheduler pass).
    void Advance(std::int64_t ms, const std::function<void()>& eachStep = {}, std::int64_t stepMs = 10);
    // Moves time on in one step with a single reading afterwards, as a stalled main loop would see
    // it (the tick then counts only the change of the millisecond field).
    void Jump(std::int64_t ms);
    // Sets the wall clock (as an operator or a time service would); elapsed time does not move.
    void SetUtcMs(std::int64_t utcMs);
    void SetKernelTime(TKernelTime t) { SetUtcMs(UtcMsOf(t)); }
    std::int64_t UtcMs() const;
};

// A test whose clock is a TFakeClock.
class TFakeClockTest : public ::testing::Test {
protected:
    TFakeClock m_clock;
};
