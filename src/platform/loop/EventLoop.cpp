#include "platform/loop/EventLoop.h"

#include "platform/os/Check.h"
#include "platform/os/MessageProbe.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

static_assert(EPOLLIN == POLLIN && EPOLLOUT == POLLOUT && EPOLLRDHUP == POLLRDHUP && EPOLLERR == POLLERR
        && EPOLLHUP == POLLHUP && EPOLLPRI == POLLPRI,
    "poll and epoll event bits differ");

constexpr int kMaxEventsPerWait = 256; // more ready descriptors wait for the next pass, in turn

// A server holds one descriptor per connection: the soft limit (often 1024) would cut it off long
// before the machine does. Raised once per process, to the hard limit.
void RaiseDescriptorLimit()
{
    static const bool raised = [] {
        rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        if (limit.rlim_cur >= limit.rlim_max) return true;
        limit.rlim_cur = limit.rlim_max;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }();
    (void)raised;
}

// The write end of the self-pipe of the loop that owns the signals; -1 when none does. A signal
// handler may only touch this and write(2), so it stays a process-wide variable.
volatile sig_atomic_t g_signalWriteFd = -1;

extern "C" void OnSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = g_signalWriteFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds enough wake-ups: dropping this byte loses nothing that matters.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TEventLoop::TEventLoop(TLoopClock& clock)
    : m_clock(clock)
{
    RaiseDescriptorLimit();
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    Check(m_epoll >= 0, "epoll_create1 failed");
    (void)RetakeReserve(); // without one the loop runs all the same: HoldsReserve says so
}

bool TEventLoop::RetakeReserve()
{
    if (m_reserveFd < 0) m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return m_reserveFd >= 0;
}

TEventLoop::~TEventLoop()
{
    StopSignals();
    ReleaseReserve();
    ::close(m_epoll);
}

void TEventLoop::ReleaseReserve()
{
    if (m_reserveFd < 0) return;
    ::close(m_reserveFd);
    m_reserveFd = -1;
}

void TEventLoop::Register(TWatchId id, TWatch& watch, TPollEvents events)
{
    if (watch.registered && events == watch.events) return;
    watch.events = events;
    if (events == 0) {
        if (watch.registered) {
            // The descriptor may already be closed (which took it out of the set): nothing to undo then.
            (void)::epoll_ctl(m_epoll, EPOLL_CTL_DEL, watch.fd, nullptr);
            watch.registered = false;
        }
        return;
    }
    epoll_event event {};
    event.events = static_cast<std::uint32_t>(static_cast<unsigned short>(events));
    event.data.u64 = id;
    const int op = watch.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (::epoll_ctl(m_epoll, op, watch.fd, &event) == 0) {
        watch.registered = true;
        return;
    }
    // A descriptor closed and reused under the same number while still watched loses its old
    // registration with the close: register it afresh.
    if (op == EPOLL_CTL_MOD && errno == ENOENT && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, watch.fd, &event) == 0) {
        watch.registered = true;
        return;
    }
    // The number is still in the interest list under an earlier watch (its descriptor was closed
    // without a removal while another copy of it lived on): the new watch takes the entry over.
    if (op == EPOLL_CTL_ADD && errno == EEXIST && ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, watch.fd, &event) == 0) {
        watch.registered = true;
        return;
    }
    Check(false, "epoll_ctl failed");
}

TWatchId TEventLoop::AddWatch(int fd, TPollEvents events, TWatchHandler handler)
{
    Check(fd >= 0, "watch of a negative descriptor");
    const TWatchId id = m_nextId++;
    TWatch& watch = m_watches.emplace(id, TWatch { fd, 0, false, false, std::move(handler) }).first->second;
    Register(id, watch, events);
    return id;
}

void TEventLoop::SetWatchEvents(TWatchId watch, TPollEvents events)
{
    const auto found = m_watches.find(watch);
    if (found != m_watches.end() && !found->second.removed) Register(watch, found->second, events);
}

void TEventLoop::RemoveWatch(TWatchId watch)
{
    const auto found = m_watches.find(watch);
    if (found == m_watches.end() || found->second.removed) return;
    Register(watch, found->second, 0);
    found->second.removed = true;
    if (m_passDepth == 0)
        m_watches.erase(found);
    else
        m_removedWatches.push_back(watch);
}

void TEventLoop::RemoveWatchBeforeClose(TWatchId watch)
{
    const auto found = m_watches.find(watch);
    if (found == m_watches.end() || found->second.removed) return;
    found->second.registered = false;
    found->second.events = 0;
    found->second.removed = true;
    if (m_passDepth == 0)
        m_watches.erase(found);
    else
        m_removedWatches.push_back(watch);
}

bool TEventLoop::HasWatch(TWatchId watch) const
{
    const auto found = m_watches.find(watch);
    return found != m_watches.end() && !found->second.removed;
}

TTimerId TEventLoop::AddTimer(int intervalMs, TTimerHandler handler, TTimerMode mode)
{
    Check(intervalMs >= 0, "negative timer interval");
    const TTimerId id = m_nextId++;
    m_timers.emplace(id, TTimer { intervalMs, m_clock.NowMs() + intervalMs, mode, false, std::move(handler) });
    return id;
}

void TEventLoop::SetTimerInterval(TTimerId timer, int intervalMs)
{
    Check(intervalMs >= 0, "negative timer interval");
    const auto found = m_timers.find(timer);
    if (found == m_timers.end() || found->second.removed) return;
    found->second.intervalMs = intervalMs;
    found->second.dueMs = m_clock.NowMs() + intervalMs;
}

void TEventLoop::RemoveTimer(TTimerId timer)
{
    const auto found = m_timers.find(timer);
    if (found == m_timers.end()) return;
    found->second.removed = true;
    if (m_passDepth == 0) m_timers.erase(found);
}

bool TEventLoop::HasTimer(TTimerId timer) const
{
    const auto found = m_timers.find(timer);
    return found != m_timers.end() && !found->second.removed;
}

void TEventLoop::Post(TMessage message)
{
    Check(static_cast<bool>(message), "posted an empty message");
    m_messages.push_back(std::move(message));
}

int TEventLoop::MsUntilNextTimer() const
{
    const std::int64_t now = m_clock.NowMs();
    std::int64_t best = -1;
    for (const auto& [id, timer] : m_timers) {
        if (timer.removed) continue;
        const std::int64_t wait = std::max<std::int64_t>(0, timer.dueMs - now);
        if (best < 0 || wait < best) best = wait;
    }
    return static_cast<int>(std::min<std::int64_t>(best, INT_MAX));
}

template <class F> void TEventLoop::Guarded(F&& call)
{
    if (!m_exceptionHandler) {
        call();
        return;
    }
    try {
        call();
    } catch (...) {
        m_exceptionHandler(std::current_exception());
    }
}

int TEventLoop::RunOnce(int maxWaitMs, TWaitSharer* sharer)
{
    // The depth guard keeps entries alive while any pass (a nested one too) may still walk them.
    struct TDepth {
        TEventLoop& loop;
        explicit TDepth(TEventLoop& l)
            : loop(l)
        {
            ++loop.m_passDepth;
        }
        ~TDepth()
        {
            if (--loop.m_passDepth == 0) loop.Reap();
        }
    } depth(*this);

    int wait = maxWaitMs;
    if (!m_messages.empty()) {
        wait = 0;
    } else {
        const int untilTimer = MsUntilNextTimer();
        if (untilTimer >= 0 && (wait < 0 || untilTimer < wait)) wait = untilTimer;
    }
    if (sharer != nullptr) {
        const int allowed = sharer->BeforeWait();
        if (allowed >= 0 && (wait < 0 || allowed < wait)) wait = allowed;
    }

    ++m_passes;
    epoll_event events[kMaxEventsPerWait];
    const int polled = ::epoll_wait(m_epoll, events, kMaxEventsPerWait, wait);
    Check(polled >= 0 || errno == EINTR, "epoll_wait failed");

    // Readiness first, on a snapshot; the handlers after.
    TReadyWatch ready[kMaxEventsPerWait];
    const int readyCount = std::max(polled, 0);
    for (int i = 0; i < readyCount; ++i)
        ready[i] = { TWatchId { events[i].data.u64 }, static_cast<TPollEvents>(events[i].events & 0xFFFF) };

    int ran = 0;
    if (sharer != nullptr) Guarded([&] { sharer->AfterWait(std::span<const TReadyWatch>(ready, readyCount)); });
    for (int i = 0; i < readyCount; ++i) {
        const auto& entry = ready[i];
        const auto found = m_watches.find(entry.first);
        if (found == m_watches.end() || found->second.removed) continue;
        ++ran;
        TWatch& watch = found->second; // stays put: removal during the pass only marks
        const TPollEvents revents = entry.second;
        Guarded([&] { watch.handler(revents); });
    }

    // The messages posted until now; those their handlers post wait for the next pass.
    for (std::size_t count = m_messages.size(); count > 0 && !m_messages.empty(); --count) {
        TMessage message = std::move(m_messages.front());
        m_messages.pop_front();
        ++ran;
        Guarded([&] { message(); });
    }

    const std::int64_t now = m_clock.NowMs();
    std::vector<TTimerId> due;
    for (const auto& [id, timer] : m_timers)
        if (!timer.removed && timer.dueMs <= now) due.push_back(id);
    for (const TTimerId id : due) {
        const auto found = m_timers.find(id);
        if (found == m_timers.end() || found->second.removed) continue;
        TTimer& timer = found->second;
        if (timer.mode == TTimerMode::Once) {
            timer.removed = true;
        } else {
            // Keep the cadence; a timer that fell behind by a whole interval or more restarts from now.
            timer.dueMs += std::max(timer.intervalMs, 1);
            if (timer.dueMs <= now) timer.dueMs = now + std::max(timer.intervalMs, 1);
        }
        ++ran;
        Guarded([&] { timer.handler(); });
    }
    return ran;
}

void TEventLoop::Run()
{
    struct TProbe {
        explicit TProbe(TEventLoop& loop)
        {
            SetMessageProbe([&loop] { return loop.HasPendingWork(); });
        }
        ~TProbe() { SetMessageProbe({}); }
    } probe(*this);
    while (!m_quit) RunOnce(-1);
    ReleaseReserve();
}

bool TEventLoop::HasPendingWork() const
{
    if (!m_messages.empty()) return true;
    // Level-triggered readiness is only looked at, not taken: the next pass sees it again.
    epoll_event event {};
    return ::epoll_wait(m_epoll, &event, 1, 0) > 0;
}

void TEventLoop::Reap()
{
    for (const TWatchId id : m_removedWatches) {
        const auto found = m_watches.find(id);
        if (found != m_watches.end() && found->second.removed) m_watches.erase(found);
    }
    m_removedWatches.clear();
    std::erase_if(m_timers, [](const auto& entry) { return entry.second.removed; });
}

bool TEventLoop::WatchSignals(std::initializer_list<int> signals, TSignalHandler handler)
{
    if (m_signalPipe[0] >= 0 || g_signalWriteFd >= 0) return false; // one owner at a time
    if (::pipe2(m_signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        m_signalPipe[0] = m_signalPipe[1] = -1;
        return false;
    }
    m_signalHandler = std::move(handler);
    g_signalWriteFd = m_signalPipe[1];
    m_signalWatch = AddWatch(m_signalPipe[0], POLLIN, [this](TPollEvents) { ReadSignalPipe(); });
    for (const int signalNumber : signals) {
        struct sigaction action { };
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous { };
        if (::sigaction(signalNumber, &action, &previous) != 0) continue;
        m_signals.push_back(signalNumber);
        m_previousActions.push_back(previous);
    }
    return true;
}

void TEventLoop::StopSignals()
{
    if (m_signalPipe[0] < 0) return;
    for (std::size_t i = 0; i < m_signals.size(); ++i) ::sigaction(m_signals[i], &m_previousActions[i], nullptr);
    m_signals.clear();
    m_previousActions.clear();
    g_signalWriteFd = -1;
    RemoveWatch(m_signalWatch);
    m_signalWatch = 0;
    ::close(m_signalPipe[0]);
    ::close(m_signalPipe[1]);
    m_signalPipe[0] = m_signalPipe[1] = -1;
}

void TEventLoop::ReadSignalPipe()
{
    unsigned char bytes[64];
    for (;;) {
        const ssize_t count = ::read(m_signalPipe[0], bytes, sizeof bytes);
        if (count <= 0) return;
        for (ssize_t i = 0; i < count; ++i) {
            const int signalNumber = bytes[i];
            Post([this, signalNumber] {
                if (m_signalHandler) m_signalHandler(signalNumber);
            });
        }
    }
}
