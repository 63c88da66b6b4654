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

std::int64_t ReadClock(clockid_t id)
{
    timespec now {};
    ::clock_gettime(id, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

std::int64_t TPlatformClock::UtcMs()
{
    if (Fake().active) return Fake().utcMs;
    return ReadClock(CLOCK_REALTIME);
}

std::int64_t TPlatformClock::MonotonicMs()
{
    if (Fake().active) return Fake().monotonicMs;
    return ReadClock(CLOCK_MONOTONIC);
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
