#pragma once

#include <cstdint>

// The time the event loop reads: milliseconds on a steady count that never goes back. The loop
// reads it once before it waits and once before it fires its timers; it never reads the wall clock.
// The platform clock of the program implements this interface, and tests give the loop a clock they
// set and advance by hand, so that a timer of two minutes fires in microseconds.
class TLoopClock {
public:
    virtual ~TLoopClock() = default;
    [[nodiscard]] virtual std::int64_t NowMs() const = 0;
};

// The program's platform clock (its monotonic reading): the loop's clock in the program, and in
// every test that fakes the platform clock and advances it.
class TPlatformLoopClock final : public TLoopClock {
public:
    [[nodiscard]] std::int64_t NowMs() const override;
};
