#pragma once

#include <cstdint>

// The platform clock: the one source of wall-clock and elapsed time for the whole program. The
// kernel's time base reads it once per pass of the main loop; the event loop reads it to size its
// waits. Tests switch it to a fake that stands still until they advance it, so a two-minute
// time-out is tested in microseconds and no test sleeps. Both readings move together in fake mode.
//
// It never sets the machine's clock: the program runs as an ordinary user.
class TPlatformClock {
public:
    // Milliseconds since 1970-01-01 00:00:00 UTC.
    static std::int64_t UtcMs();
    // Milliseconds on a clock that never goes back, whatever happens to the wall clock. Its origin
    // is arbitrary; only differences mean something.
    static std::int64_t MonotonicMs();

    // Freezes the clock at the given UTC time (milliseconds since 1970); the monotonic reading
    // keeps its value and from now on moves only with Advance.
    static void SetFake(std::int64_t utcMs);
    // Moves a fake clock forward (or, for the wall clock only, back with SetFake). Fake mode only.
    static void Advance(std::int64_t ms);
    // Back to the machine's clocks.
    static void UseSystem();
    [[nodiscard]] static bool IsFake();
};

// Seconds from 1970-01-01 to 2000-01-01, both UTC: the kernel's own epoch.
constexpr std::int64_t kUnixSecondsAt2000 = 946684800;

// The machine's time zone: its offset from UTC outside summer time, in whole hours (the nearest), and
// whether it moves to summer time in the year of the clock's reading. Read from the zone the C library
// knows (TZ, else /etc/localtime); a zone that cannot be read answers UTC without summer time.
struct TOsTimeZone {
    int standardHours = 0;
    bool summerTime = false;
};
TOsTimeZone OsMachineTimeZone();
