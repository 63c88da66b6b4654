#include "platform/os/Clock.h"

#include "platform/os/Check.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

struct TFakeState {
    bool active = false;
    std::int64_t utcMs = 0;
    std::int64_t monotonicMs = 0;
};

// Process-wide by nature: the process has one clock, and a test that fakes it fakes it for every
// reader (the kernel clock, the event loop's timers).
TFakeState& Fake()
{
    static TFakeState state;
    return state;
}

struct TTestClockState {
    bool enabled = false;
    std::int64_t shiftedMs = 0; // in every reading
    std::int64_t pendingMs = 0; // asked for, not yet taken
};

// Process-wide for the same reason: the shift moves the one clock of the process.
TTestClockState& TestClock()
{
    static TTestClockState state;
    return state;
}

std::int64_t ReadClock(clockid_t id)
{
    timespec now {};
    ::clock_gettime(id, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

std::int64_t TPlatformClock::UtcMs()
{
    const std::int64_t base = Fake().active ? Fake().utcMs : ReadClock(CLOCK_REALTIME);
    return base + TestClock().shiftedMs;
}

std::int64_t TPlatformClock::MonotonicMs()
{
    const std::int64_t base = Fake().active ? Fake().monotonicMs : ReadClock(CLOCK_MONOTONIC);
    return base + TestClock().shiftedMs;
}

void TPlatformClock::SetFake(std::int64_t utcMs)
{
    TFakeState& fake = Fake();
    if (!fake.active) fake.monotonicMs = ReadClock(CLOCK_MONOTONIC);
    fake.active = true;
    fake.utcMs = utcMs;
}

void TPlatformClock::Advance(std::int64_t ms)
{
    TFakeState& fake = Fake();
    Check(fake.active, "TPlatformClock::Advance needs the fake clock");
    Check(ms >= 0, "TPlatformClock::Advance cannot go back");
    fake.utcMs += ms;
    fake.monotonicMs += ms;
}

void TPlatformClock::UseSystem() { Fake().active = false; }

bool TPlatformClock::IsFake() { return Fake().active; }

void TPlatformClock::EnableTestClock() { TestClock().enabled = true; }

void TPlatformClock::DisableTestClock() { TestClock() = TTestClockState {}; }

bool TPlatformClock::TestClockEnabled() { return TestClock().enabled; }

bool TPlatformClock::ShiftTestClock(std::int64_t seconds)
{
    TTestClockState& test = TestClock();
    if (!test.enabled || seconds < 1 || seconds > kTestClockMaxShiftSeconds) return false;
    const std::int64_t ms = seconds * 1000;
    // Shifts add up, but not without end: what is pending stays within two of the longest.
    if (test.pendingMs + ms > 2 * kTestClockMaxShiftSeconds * 1000) return false;
    test.pendingMs += ms;
    return true;
}

std::int64_t TPlatformClock::TestClockPendingMs() { return TestClock().pendingMs; }

std::int64_t TPlatformClock::TestClockShiftedMs() { return TestClock().shiftedMs; }

std::int64_t TPlatformClock::TakeTestClockStep()
{
    TTestClockState& test = TestClock();
    const std::int64_t step = std::min(test.pendingMs, kTestClockStepMs);
    test.pendingMs -= step;
    test.shiftedMs += step;
    return step;
}

TOsTimeZone OsMachineTimeZone()
{
    ::tzset();
    const std::time_t now = static_cast<std::time_t>(TPlatformClock::UtcMs() / 1000);
    std::tm today {};
    if (::gmtime_r(&now, &today) == nullptr) return {};
    // Mid-January and mid-July of this year: one of them is summer time wherever the zone has one, north
    // or south; the smaller offset is the standard one.
    long offsets[2] = { 0, 0 };
    for (int i = 0; i < 2; ++i) {
        std::tm probe {};
        probe.tm_year = today.tm_year;
        probe.tm_mon = i == 0 ? 0 : 6;
        probe.tm_mday = 15;
        probe.tm_hour = 12;
        const std::time_t when = ::timegm(&probe);
        std::tm local {};
        if (when == static_cast<std::time_t>(-1) || ::localtime_r(&when, &local) == nullptr) return {};
        offsets[i] = local.tm_gmtoff;
    }
    TOsTimeZone zone;
    zone.standardHours = static_cast<int>(std::lround(static_cast<double>(std::min(offsets[0], offsets[1])) / 3600.0));
    zone.summerTime = offsets[0] != offsets[1];
    return zone;
}
