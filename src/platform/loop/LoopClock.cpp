/*
 * Supplies the loop's time by forwarding to the platform's monotonic clock.
 */
#include "platform/loop/LoopClock.h"

#include "platform/os/Clock.h"

std::int64_t TPlatformLoopClock::NowMs() const { return TPlatformClock::MonotonicMs(); }
