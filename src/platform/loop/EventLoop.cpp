#include "platform/loop/EventLoop.h"

#include "platform/os/Check.h"
#include "platform/os/MessageProbe.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The write end of the self-pipe of the loop that owns the signals; -1 when none does. A signal
// handler may only touch this and write(2).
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
{ }

TEventLoop::~TEventLoop() { StopSignals(); }

TWatchId TEventLoop::AddWatch(int fd, TPollEvents events, TWatchHandler handler)
{
    Check(fd >= 0, "watch of a negative descriptor");
    const TWatchId id = m_nextId++;
    m_watches.emplace(id, TWatch { fd, events, false, std::move(handler) });
    return id;
}

void TEventLoop::SetWatchEvents(TWatchId watch, TPollEvents events)
{
    const auto found = m_watches.find(watch);
    if (found != m_watches.end() && !found->second.removed) found->second.events = events;
}

void TEventLoop::RemoveWatch(TWatchId watch)
{
    const auto found = m_watches.find(watch);
    if (found == m_watches.end()) return;
    found->second.removed = true;
    found->second.events = 0;
    if (m_passDepth == 0) m_watches.erase(found);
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

int TEventLoop::RunOnce(int maxWaitMs)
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

    std::vector<pollfd> fds;
    std::vector<TWatchId> ids;
    fds.reserve(m_watches.size());
    ids.reserve(m_watches.size());
    for (const auto& [id, watch] : m_watches) {
        if (watch.removed || watch.events == 0) continue;
        fds.push_back(pollfd { watch.fd, watch.events, 0 });
        ids.push_back(id);
    }

    const int polled = ::poll(fds.data(), fds.size(), wait);
    Check(polled >= 0 || errno == EINTR, "poll failed");

    // Readiness first, on a snapshot; the handlers after.
    std::vector<std::pair<TWatchId, TPollEvents>> ready;
    for (std::size_t i = 0; polled > 0 && i < fds.size(); ++i)
        if (fds[i].revents != 0) ready.emplace_back(ids[i], fds[i].revents);

    int ran = 0;
    for (const auto& entry : ready) {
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
}

bool TEventLoop::HasPendingWork() const
{
    if (!m_messages.empty()) return true;
    std::vector<pollfd> fds;
    for (const auto& [id, watch] : m_watches)
        if (!watch.removed && watch.events != 0) fds.push_back(pollfd { watch.fd, watch.events, 0 });
    return !fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0;
}

void TEventLoop::Reap()
{
    std::erase_if(m_watches, [](const auto& entry) { return entry.second.removed; });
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
