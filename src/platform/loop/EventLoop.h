#pragma once

#include "platform/loop/LoopClock.h"

#include <csignal>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

// Poll event bits (POLLIN, POLLOUT, POLLRDHUP, ...) as poll(2) takes and reports them; epoll uses the
// same values (EPOLLIN == POLLIN, ...), so they pass through unchanged.
using TPollEvents = short;
using TWatchId = std::uint64_t;
using TTimerId = std::uint64_t;

// What a pass found ready: a watch and the events it reported.
using TReadyWatch = std::pair<TWatchId, TPollEvents>;

// A second source of events that shares the loop's one wait: a toolkit's main context, whose descriptors
// the sharer keeps as watches of the loop. Before the wait the loop asks it how long it may wait; after
// the wait, before any handler of the pass runs, it shows it what was found ready, so that the sharer
// takes and runs its own events there. The toolkit then never waits on its own: one wait serves both.
class TWaitSharer {
public:
    virtual ~TWaitSharer() = default;
    // The longest wait the sharer allows, in ms: -1 without limit, 0 when it has work now.
    [[nodiscard]] virtual int BeforeWait() = 0;
    // The watches the wait found ready (the sharer's and the others); the handlers run after.
    virtual void AfterWait(std::span<const TReadyWatch> ready) = 0;
};

enum class TTimerMode : std::uint8_t {
    Repeat, // fires every interval until removed (a window timer)
    Once, // fires once, then removes itself
};

// The one loop of the program. It owns the watches of file descriptors, the timers and the queue
// of posted messages; it owns no descriptor the caller watches (the caller closes what it watches)
// and it never runs a handler while it scans: one pass waits once (epoll), notes which watches are
// ready, then runs their handlers on that snapshot, then the messages posted so far, then the timers
// that are due. A handler may add or remove watches and timers (its own too): removal only marks,
// and the marked entries are freed once the pass is over.
//
// The watches live in the kernel's interest list: a pass costs what its ready descriptors cost, not
// what the idle ones would (thousands of idle connections wake nothing). Changing a watch's events
// to the ones it already has costs nothing.
//
// The loop also looks after the program's descriptor budget: the first loop raises the soft limit
// of open descriptors to the hard one, and each loop holds one reserve descriptor, given back when
// Run ends (or on ReleaseReserve), so that the save at quit can open its files even when the
// connections have used up every other descriptor.
//
// One thread only: nothing here is locked, and a handler runs to its end before the next starts.
class TEventLoop {
public:
    using TWatchHandler = std::function<void(TPollEvents revents)>;
    using TTimerHandler = std::function<void()>;
    using TMessage = std::function<void()>;
    using TSignalHandler = std::function<void(int signalNumber)>;
    using TExceptionHandler = std::function<void(std::exception_ptr)>;

    explicit TEventLoop(TLoopClock& clock);
    ~TEventLoop();
    TEventLoop(const TEventLoop&) = delete;
    TEventLoop& operator=(const TEventLoop&) = delete;

    [[nodiscard]] TLoopClock& Clock() const { return m_clock; }

    // Watches, at most one per descriptor. A watch whose events are 0 stays registered but is left
    // out of the wait (the kernel would report a hang-up on it whatever it asks for).
    TWatchId AddWatch(int fd, TPollEvents events, TWatchHandler handler);
    void SetWatchEvents(TWatchId watch, TPollEvents events);
    void RemoveWatch(TWatchId watch);
    // The same for a descriptor the caller closes right after: closing takes it out of the kernel's
    // interest list, so no call is made to do it (one system call less per connection closed). Only
    // for a descriptor that is not shared (no dup, close-on-exec).
    void RemoveWatchBeforeClose(TWatchId watch);
    [[nodiscard]] bool HasWatch(TWatchId watch) const;

    // Timers read the loop's clock. A repeating timer that falls behind fires once and keeps its
    // cadence; it never fires twice in one pass to catch up.
    TTimerId AddTimer(int intervalMs, TTimerHandler handler, TTimerMode mode = TTimerMode::Repeat);
    void SetTimerInterval(TTimerId timer, int intervalMs); // restarts the interval from now
    void RemoveTimer(TTimerId timer);
    [[nodiscard]] bool HasTimer(TTimerId timer) const;

    // A message posted now runs in this pass's message step (when posted by a descriptor handler)
    // or in the next pass; never inside the call to Post.
    void Post(TMessage message);
    [[nodiscard]] std::size_t PendingMessages() const { return m_messages.size(); }

    // The given signals are caught and turned into posted messages (self-pipe), so that SIGINT
    // and SIGTERM reach the program as an ordinary message between ticks. One loop at a time may
    // own the signals; the previous dispositions come back in StopSignals and in the destructor.
    [[nodiscard]] bool WatchSignals(std::initializer_list<int> signals, TSignalHandler handler);
    void StopSignals();

    // When set, an exception escaping a handler is given to it and the loop carries on; when not,
    // the exception leaves RunOnce.
    void SetExceptionHandler(TExceptionHandler handler) { m_exceptionHandler = std::move(handler); }

    // One pass. maxWaitMs bounds the wait (-1: until a descriptor or the next timer; 0: no wait).
    // Answers the number of handlers and messages run. A sharer given takes part in this pass's wait.
    int RunOnce(int maxWaitMs = -1, TWaitSharer* sharer = nullptr);
    // Passes until Quit. While it runs, the loop answers the platform's message probe (the
    // kernel's long loops ask it whether they hold up the program). The reserve descriptor is given
    // back when it returns.
    void Run();
    void Quit() { m_quit = true; }
    void ClearQuit() { m_quit = false; }
    [[nodiscard]] bool QuitRequested() const { return m_quit; }

    // Whether a descriptor is ready or a message is posted, without running anything.
    [[nodiscard]] bool HasPendingWork() const;

    // Milliseconds until the first timer is due (0 when one is due now), -1 without timers.
    [[nodiscard]] int MsUntilNextTimer() const;

    // Passes run so far (tests count them: a loop that spins runs passes without end).
    [[nodiscard]] std::uint64_t PassCount() const { return m_passes; }
    [[nodiscard]] std::size_t WatchCount() const { return m_watches.size(); }
    // The epoll descriptor: readable while a watched descriptor is ready, so that a toolkit that waits
    // in its own loop can wait for ours too (and then run one pass without waiting).
    [[nodiscard]] int PollDescriptor() const { return m_epoll; }

    // The descriptor kept back for the program's last needs (the save at quit): release it just
    // before them, so that one descriptor is free however many connections hold the rest, and take
    // it back after (false when none could be had).
    void ReleaseReserve();
    [[nodiscard]] bool RetakeReserve();
    [[nodiscard]] bool HoldsReserve() const { return m_reserveFd >= 0; }

private:
    struct TWatch {
        int fd = -1;
        TPollEvents events = 0;
        bool removed = false;
        bool registered = false; // in the kernel's interest list (events != 0)
        TWatchHandler handler;
    };
    struct TTimer {
        int intervalMs = 0;
        std::int64_t dueMs = 0;
        TTimerMode mode = TTimerMode::Repeat;
        bool removed = false;
        TTimerHandler handler;
    };

    template <class F> void Guarded(F&& call);
    void ReadSignalPipe();
    void Reap();
    void Register(TWatchId id, TWatch& watch, TPollEvents events);

    TLoopClock& m_clock;
    int m_epoll = -1;
    int m_reserveFd = -1;
    std::uint64_t m_passes = 0;
    std::unordered_map<TWatchId, TWatch> m_watches;
    std::vector<TWatchId> m_removedWatches;
    std::map<TTimerId, TTimer> m_timers;
    std::deque<TMessage> m_messages;
    std::uint64_t m_nextId = 1;
    int m_passDepth = 0;
    bool m_quit = false;
    TExceptionHandler m_exceptionHandler;

    // Signals.
    int m_signalPipe[2] = { -1, -1 };
    TWatchId m_signalWatch = 0;
    TSignalHandler m_signalHandler;
    std::vector<int> m_signals;
    std::vector<struct sigaction> m_previousActions;
};
