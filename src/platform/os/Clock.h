#pragma once

#include <cstdint>

// The platform clock: the one source of wall-clock and elapsed time for the whole program. The
// kernel's time base reads it once per pass of the main loop; the event loop reads it to size its
// waits. Tests switch it to a fake that stands still until they advance it, so a two-minute
// time-out is tested in microseconds and no test sleeps. Both readings move together in fake mode.
//
// It never sets the machine's clock: the program runs as an ordinary user.
//
// The test clock: off unless the program was started with "--test-clock" (never a setting). Once on,
// a walk asks for a shift forward (the console's CLOCKSHIFT) and the shift is taken in steps of
// kTestClockStepMs, one for each pass of the main loop (ClockPump), into both readings: the program
// sees the time pass a second a pass, so that its timers, watchdogs and periods fall due in their
// order, at a hundred times the real pace, without a pass more than the main loop makes anyway.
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

    // The test clock. Enabled once, at the start of the program; the tests disable it again.
    static void EnableTestClock();
    static void DisableTestClock();
    [[nodiscard]] static bool TestClockEnabled();
    // Adds a shift forward of that many seconds (1 to kTestClockMaxShiftSeconds, and as much again
    // pending at most) to the one under way; false, and nothing asked, when the test clock is off or
    // the seconds are out of that range.
    [[nodiscard]] static bool ShiftTestClock(std::int64_t seconds);
    // Milliseconds of the shifts asked for and not yet taken.
    [[nodiscard]] static std::int64_t TestClockPendingMs();
    // Milliseconds the readings are ahead of the machine's clocks (or of the fake).
    [[nodiscard]] static std::int64_t TestClockShiftedMs();
    // Takes the next step of a pending shift into the readings: the milliseconds taken (0 when none
    // is pending, kTestClockStepMs at most, always whole seconds).
    static std::int64_t TakeTestClockStep();
};

// One step of a shift of the test clock: a second, well under the ten seconds past a deadline after
// which a millisecond timer (set at most 50 s ahead on a tick that wraps at 60 s) would read as not
// yet due.
constexpr std::int64_t kTestClockStepMs = 1000;
// The longest shift one request may ask for: a day, taken in 86,400 passes (some fifteen minutes).
constexpr std::int64_t kTestClockMaxShiftSeconds = 86400;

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
