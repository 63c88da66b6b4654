#include "platform/loop/EventLoop.h"
#include "platform/os/Clock.h"
#include "platform/os/MessageProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// A clock the test moves by hand.
class TManualClock final : public TLoopClock {
public:
    std::int64_t NowMs() const override { return m_now; }
    void Advance(std::int64_t ms) { m_now += ms; }

private:
    std::int64_t m_now = 1000;
};

// A pipe whose read end is readable once a byte is written to it.
class TPipe {
public:
    TPipe() { EXPECT_EQ(::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~TPipe()
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    int ReadEnd() const { return m_fds[0]; }
    void Signal() const { ASSERT_EQ(::write(m_fds[1], "x", 1), 1); }

private:
    int m_fds[2] = { -1, -1 };
};

class EventLoopTest : public ::testing::Test {
protected:
    // Moves the clock in steps and runs one non-waiting pass after each, as the real loop would.
    void Advance(int ms, int step = 1)
    {
        for (int t = 0; t < ms; t += step) {
            m_clock.Advance(step);
            m_loop.RunOnce(0);
        }
    }

    TManualClock m_clock;
    TEventLoop m_loop { m_clock };
};

TEST_F(EventLoopTest, TimersFireOnTheDrivenClock)
{
    int ticks = 0;
    int starts = 0;
    m_loop.AddTimer(10, [&] { ++ticks; });
    m_loop.AddTimer(2, [&] { ++starts; });
    EXPECT_EQ(m_loop.MsUntilNextTimer(), 2);
    m_loop.RunOnce(0);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(starts, 0);
    Advance(100);
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(starts, 50);
}

TEST_F(EventLoopTest, ALateTimerFiresOnceAndKeepsItsCadence)
{
    std::vector<std::int64_t> firedAt;
    m_loop.AddTimer(10, [&] { firedAt.push_back(m_clock.NowMs()); });
    m_clock.Advance(15); // 5 ms late: fires, next due at 20 ms on the original cadence
    m_loop.RunOnce(0);
    m_clock.Advance(5);
    m_loop.RunOnce(0);
    m_clock.Advance(100); // ten intervals behind: one firing, no burst
    m_loop.RunOnce(0);
    m_loop.RunOnce(0);
    EXPECT_EQ(firedAt, (std::vector<std::int64_t> { 1015, 1020, 1120 }));
    EXPECT_EQ(m_loop.MsUntilNextTimer(), 10);
}

TEST_F(EventLoopTest, IntervalChangeInsideTheHandlerRestartsFromNow)
{
    // The main form's start timer runs at 2 ms and switches itself to the 10 ms tick.
    int fired = 0;
    TTimerId timer = 0;
    timer = m_loop.AddTimer(2, [&] {
        if (++fired == 1) m_loop.SetTimerInterval(timer, 10);
    });
    Advance(2);
    EXPECT_EQ(fired, 1);
    Advance(9);
    EXPECT_EQ(fired, 1);
    Advance(1);
    EXPECT_EQ(fired, 2);
}

TEST_F(EventLoopTest, OnceTimerAndRemovalInsideHandlers)
{
    int once = 0;
    int selfRemoving = 0;
    int victim = 0;
    TTimerId selfId = 0;
    TTimerId victimId = 0;
    const TTimerId onceId = m_loop.AddTimer(
        5, [&] { ++once; }, TTimerMode::Once);
    selfId = m_loop.AddTimer(5, [&] {
        ++selfRemoving;
        m_loop.RemoveTimer(selfId);
        m_loop.RemoveTimer(victimId); // due in the same pass: must not run
    });
    victimId = m_loop.AddTimer(5, [&] { ++victim; });
    Advance(30);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(selfRemoving, 1);
    EXPECT_EQ(victim, 0);
    EXPECT_FALSE(m_loop.HasTimer(onceId));
    EXPECT_FALSE(m_loop.HasTimer(selfId));
    EXPECT_EQ(m_loop.MsUntilNextTimer(), -1);
}

TEST_F(EventLoopTest, WatchesChangedDuringDispatchFollowTheSnapshot)
{
    TPipe first, second, third;
    std::vector<std::string> ran;
    TWatchId secondId = 0;
    TWatchId firstId = 0;
    TWatchId addedId = 0;
    firstId = m_loop.AddWatch(first.ReadEnd(), POLLIN, [&](TPollEvents revents) {
        EXPECT_NE(revents & POLLIN, 0);
        ran.push_back("first");
        m_loop.RemoveWatch(firstId); // itself, while running
        m_loop.RemoveWatch(secondId); // noted ready in this pass, removed before its turn
        addedId = m_loop.AddWatch(third.ReadEnd(), POLLIN, [&](TPollEvents) { ran.push_back("third"); });
    });
    secondId = m_loop.AddWatch(second.ReadEnd(), POLLIN, [&](TPollEvents) { ran.push_back("second"); });
    first.Signal();
    second.Signal();
    third.Signal();
    m_loop.RunOnce(0);
    EXPECT_EQ(ran, (std::vector<std::string> { "first" })); // the added watch was not in the snapshot
    m_loop.RunOnce(0);
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "third" }));
    EXPECT_FALSE(m_loop.HasWatch(firstId));
    EXPECT_FALSE(m_loop.HasWatch(secondId));
    EXPECT_TRUE(m_loop.HasWatch(addedId));
}

TEST_F(EventLoopTest, AWatchWithoutEventsIsLeftOutOfThePoll)
{
    TPipe pipe;
    int calls = 0;
    const TWatchId id = m_loop.AddWatch(pipe.ReadEnd(), 0, [&](TPollEvents) { ++calls; });
    pipe.Signal();
    m_loop.RunOnce(0);
    EXPECT_EQ(calls, 0);
    m_loop.SetWatchEvents(id, POLLIN);
    m_loop.RunOnce(0);
    EXPECT_EQ(calls, 1);
}

TEST_F(EventLoopTest, AWatchRemovedBeforeItsDescriptorClosesLeavesNothingBehind)
{
    // Closing takes the descriptor out of the kernel's poll: the number, taken again at once by a new
    // descriptor, is watched afresh, and the old handler never runs again.
    int oldRuns = 0;
    int newRuns = 0;
    int fds[2] = { -1, -1 };
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    const int number = fds[0];
    const TWatchId old = m_loop.AddWatch(fds[0], POLLIN, [&](TPollEvents) { ++oldRuns; });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    m_loop.RemoveWatchBeforeClose(old);
    EXPECT_FALSE(m_loop.HasWatch(old));
    ::close(fds[0]);
    ::close(fds[1]);
    m_loop.RunOnce(0);
    EXPECT_EQ(oldRuns, 0);

    TPipe again;
    ASSERT_EQ(again.ReadEnd(), number) << "the lowest free number comes back";
    const TWatchId fresh = m_loop.AddWatch(again.ReadEnd(), POLLIN, [&](TPollEvents) { ++newRuns; });
    again.Signal();
    m_loop.RunOnce(0);
    EXPECT_EQ(newRuns, 1);
    EXPECT_EQ(oldRuns, 0);
    m_loop.RemoveWatch(fresh);
}

TEST_F(EventLoopTest, AWatchRemovedBeforeCloseOfASharedDescriptorIsIgnoredWhileTheCopyLives)
{
    // A copy of the descriptor (here a dup) keeps its entry in the kernel's poll after the close: the
    // readiness it still reports names a watch that is gone, and nothing runs.
    int runs = 0;
    int fds[2] = { -1, -1 };
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    const int copy = ::dup(fds[0]);
    ASSERT_GE(copy, 0);
    const TWatchId watch = m_loop.AddWatch(fds[0], POLLIN, [&](TPollEvents) { ++runs; });
    m_loop.RemoveWatchBeforeClose(watch);
    ::close(fds[0]);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    for (int i = 0; i < 3; ++i) m_loop.RunOnce(0);
    EXPECT_EQ(runs, 0);
    // Removed during a pass (from a handler), it is freed once the pass is over.
    TPipe other;
    TWatchId self = 0;
    self = m_loop.AddWatch(other.ReadEnd(), POLLIN, [&](TPollEvents) {
        ++runs;
        m_loop.RemoveWatchBeforeClose(self);
    });
    other.Signal();
    m_loop.RunOnce(0);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(m_loop.HasWatch(self));
    ::close(copy);
    ::close(fds[1]);
}

TEST_F(EventLoopTest, PostedMessagesRunInOrderAndNeverInsidePost)
{
    std::vector<int> ran;
    m_loop.Post([&] {
        ran.push_back(1);
        m_loop.Post([&] { ran.push_back(3); }); // posted by a message: next pass
    });
    m_loop.Post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    // No descriptor, no timer: the pending message alone must keep the pass from waiting.
    EXPECT_EQ(m_loop.RunOnce(-1), 2);
    EXPECT_EQ(ran, (std::vector<int> { 1, 2 }));
    m_loop.RunOnce(-1);
    EXPECT_EQ(ran, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(m_loop.PendingMessages(), 0u);
}

TEST_F(EventLoopTest, DescriptorsFirstThenMessagesThenTimers)
{
    TPipe pipe;
    std::vector<std::string> ran;
    m_loop.AddTimer(1, [&] { ran.push_back("timer"); });
    m_loop.AddWatch(pipe.ReadEnd(), POLLIN, [&](TPollEvents) {
        ran.push_back("watch");
        m_loop.Post([&] { ran.push_back("posted by the watch"); });
    });
    m_loop.Post([&] { ran.push_back("message"); });
    pipe.Signal();
    m_clock.Advance(1);
    m_loop.RunOnce(0);
    EXPECT_EQ(ran, (std::vector<std::string> { "watch", "message", "posted by the watch", "timer" }));
}

// A second source of events (a toolkit's main context) in the loop's wait: it bounds the wait and is
// shown what the wait found before any handler runs.
class TRecordingSharer final : public TWaitSharer {
public:
    explicit TRecordingSharer(std::vector<std::string>& log)
        : m_log(log)
    { }
    int BeforeWait() override
    {
        m_log.push_back("before wait");
        return allowedMs;
    }
    void AfterWait(std::span<const TReadyWatch> ready) override
    {
        std::string line = "after wait:";
        for (const auto& [watch, revents] : ready)
            line += " " + std::to_string(watch) + ((revents & POLLIN) != 0 ? " in" : " other");
        m_log.push_back(line);
    }
    int allowedMs = -1;

private:
    std::vector<std::string>& m_log;
};

TEST_F(EventLoopTest, AWaitSharerBoundsTheWaitAndSeesWhatIsReadyBeforeTheHandlers)
{
    TPipe pipe;
    std::vector<std::string> log;
    TRecordingSharer sharer(log);
    const TWatchId watch = m_loop.AddWatch(pipe.ReadEnd(), POLLIN, [&](TPollEvents) { log.push_back("watch"); });

    // No timer, nothing ready: the sharer's work alone keeps the pass from waiting for ever.
    sharer.allowedMs = 0;
    EXPECT_EQ(m_loop.RunOnce(-1, &sharer), 0);
    EXPECT_EQ(log, (std::vector<std::string> { "before wait", "after wait:" }));

    log.clear();
    sharer.allowedMs = -1;
    pipe.Signal();
    m_loop.AddTimer(
        0, [&] { log.push_back("timer"); }, TTimerMode::Once);
    m_loop.RunOnce(-1, &sharer);
    EXPECT_EQ(log,
        (std::vector<std::string> { "before wait", "after wait: " + std::to_string(watch) + " in", "watch", "timer" }));

    // A pass given no sharer leaves it out.
    log.clear();
    m_loop.RunOnce(0);
    EXPECT_EQ(log, (std::vector<std::string> { "watch" }));
}

TEST_F(EventLoopTest, RunStopsOnQuit)
{
    int passes = 0;
    m_loop.AddTimer(0, [&] {
        m_clock.Advance(1); // time moves on between passes
        if (++passes == 3) m_loop.Post([&] { m_loop.Quit(); });
    });
    m_loop.Run();
    EXPECT_TRUE(m_loop.QuitRequested());
    EXPECT_EQ(passes, 4);
}

TEST_F(EventLoopTest, ExceptionsGoToTheHandlerAndTheLoopCarriesOn)
{
    std::vector<std::string> caught;
    m_loop.SetExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            caught.push_back(e.what());
        }
    });
    int after = 0;
    m_loop.Post([] { throw std::runtime_error("node failed"); });
    m_loop.Post([&] { ++after; });
    m_loop.RunOnce(0);
    EXPECT_EQ(caught, (std::vector<std::string> { "node failed" }));
    EXPECT_EQ(after, 1);
}

TEST_F(EventLoopTest, SignalsArriveAsPostedMessages)
{
    std::vector<int> received;
    ASSERT_TRUE(m_loop.WatchSignals({ SIGINT, SIGTERM }, [&](int signalNumber) {
        received.push_back(signalNumber);
        m_loop.Quit();
    }));
    TEventLoop other { m_clock };
    EXPECT_FALSE(other.WatchSignals({ SIGINT }, [](int) {})); // one owner at a time

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(received.empty()); // never inside the signal handler
    m_loop.Run(); // the pipe's readiness wakes the poll; the message quits
    m_loop.RunOnce(0);
    EXPECT_EQ(received, (std::vector<int> { SIGTERM, SIGINT }));

    m_loop.StopSignals();
    struct sigaction current { };
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    EXPECT_TRUE(other.WatchSignals({ SIGUSR1 }, [](int) {}));
}

TEST_F(EventLoopTest, WhileRunningTheLoopAnswersTheMessageProbe)
{
    TPipe pipe;
    std::vector<bool> answers;
    m_loop.AddWatch(pipe.ReadEnd(), POLLIN, [](TPollEvents) {});
    m_loop.Post([&] {
        answers.push_back(MessagePending()); // nothing waiting
        pipe.Signal();
        answers.push_back(MessagePending()); // a ready descriptor
        m_loop.Post([&] { m_loop.Quit(); });
        answers.push_back(MessagePending()); // a posted message
    });
    m_loop.Run();
    EXPECT_EQ(answers, (std::vector<bool> { false, true, true }));
    EXPECT_FALSE(MessagePending()); // the probe goes when Run ends
}

TEST(EventLoopPlatformClock, TheFakedPlatformClockDrivesTheTimers)
{
    TPlatformClock::SetFake(1700000000000);
    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    int fired = 0;
    loop.AddTimer(
        120000, [&] { ++fired; }, TTimerMode::Once); // a two-minute time-out
    TPlatformClock::Advance(119999);
    loop.RunOnce(0);
    EXPECT_EQ(fired, 0);
    TPlatformClock::Advance(1);
    loop.RunOnce(0);
    EXPECT_EQ(fired, 1);
    TPlatformClock::UseSystem();
}

} // namespace

namespace {

TEST(EventLoopDescriptors, TheReserveGivesTheLastNeedsADescriptorWhenAllOthersAreTaken)
{
    TManualClock clock;
    TEventLoop loop { clock };
    ASSERT_TRUE(loop.HoldsReserve());
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(saved.rlim_cur, saved.rlim_max) << "the loop raised the soft limit to the hard one";

    // Every descriptor below the limit is taken: a file cannot be opened ...
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const int refused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int refusedErrno = errno;
    // ... until the reserve is let go.
    loop.ReleaseReserve();
    EXPECT_FALSE(loop.HoldsReserve());
    const int savedFile = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (savedFile >= 0) ::close(savedFile);
    const bool retaken = loop.RetakeReserve();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(refusedErrno, EMFILE);
    EXPECT_GE(savedFile, 0);
    EXPECT_TRUE(retaken);
}

TEST(EventLoopDescriptors, ManyIdleWatchesWakeNothing)
{
    TManualClock clock;
    TEventLoop loop { clock };
    std::vector<std::unique_ptr<TPipe>> pipes;
    int calls = 0;
    for (int i = 0; i < 200; ++i) {
        pipes.push_back(std::make_unique<TPipe>());
        (void)loop.AddWatch(pipes.back()->ReadEnd(), POLLIN, [&](TPollEvents) { ++calls; });
    }
    EXPECT_EQ(loop.RunOnce(0), 0);
    pipes[137]->Signal();
    EXPECT_EQ(loop.RunOnce(0), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(loop.WatchCount(), 200u);
}

} // namespace
