/*
 * Checks when TTimer fires, stops and restarts, using a clock that moves only when a test moves
 * it, so firing times are exact. Advance, or a manual push of the clock followed by RunOnce, lets
 * the loop call the handlers, which record the time in a list that the test compares. The harder
 * cases change, free or throw from the timer while its own handler is running.
 */
#include "platform/vcl/VclTimer.h"

#include "platform/VclFixture.h"
#include "platform/vcl/VclControls.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class VclTimerTest : public VclFixture {
protected:
    // The times (ms since the fixture's start) at which the handler ran.
    std::vector<std::int64_t> fired;
    // The 1000 is the starting value of TVclTestClock and has to change together with it.
    std::int64_t Since() const { return clock.now - 1000; }
};

TEST_F(VclTimerTest, FiresEveryIntervalFromWhenItStarted)
{
    TTimer& timer = app->Make<TTimer>();
    timer.SetInterval(2);
    timer.SetOnTimer([&] { fired.push_back(Since()); });
    // Stops at 7, between the event at 6 and the next one due at 8.
    Advance(7);
    EXPECT_EQ(fired, (std::vector<std::int64_t> { 2, 4, 6 }));
}

// The start tick of the main window: a 2 ms timer whose first event swaps in the main tick and
// sets 10 ms; from then on it runs every 10 ms, counted from the switch.
TEST_F(VclTimerTest, IntervalAndHandlerChangedInsideTheHandlerTakeEffect)
{
    TForm& form = app->CreateForm<TForm>();
    TTimer& tick = form.Make<TTimer>();
    std::vector<std::int64_t> mainTicks;
    tick.SetInterval(2);
    tick.SetOnTimer([&] {
        fired.push_back(Since());
        // Replaces the handler that is running at this moment. The next line still uses what that
        // handler captured, so the timer must keep it alive until it returns.
        tick.SetOnTimer([&] { mainTicks.push_back(Since()); });
        tick.SetInterval(10);
    });
    // The switch happens at 2, so the main ticks fall at 2 + 10 = 12, then 22 and 32; the next, at
    // 42, lies beyond the 35 ms.
    Advance(35);
    EXPECT_EQ(fired, (std::vector<std::int64_t> { 2 }));
    EXPECT_EQ(mainTicks, (std::vector<std::int64_t> { 12, 22, 32 }));
    EXPECT_EQ(tick.Interval(), 10);
}

TEST_F(VclTimerTest, RunsOnlyWhenEnabledWithIntervalAndHandler)
{
    TTimer& timer = app->Make<TTimer>();
    EXPECT_FALSE(timer.Running()) << "no handler yet";
    timer.SetOnTimer([&] { fired.push_back(Since()); });
    // A handler is enough to start it, as a new timer is already enabled with an interval of 1000
    // ms.
    EXPECT_TRUE(timer.Running());
    EXPECT_EQ(timer.Interval(), 1000);

    timer.SetInterval(5);
    timer.SetEnabled(false);
    Advance(12);
    EXPECT_TRUE(fired.empty());

    // The time spent disabled does not count: 12 + 5 = 17 is the one event before the clock
    // reaches 18.
    timer.SetEnabled(true); // starts again from now (12)
    Advance(6);
    EXPECT_EQ(fired, (std::vector<std::int64_t> { 17 }));

    // A zero interval stops the timer although it is still enabled and has a handler.
    timer.SetInterval(0);
    EXPECT_FALSE(timer.Running());
    Advance(20);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(VclTimerTest, ATimerThatFellBehindFiresOnce)
{
    TTimer& timer = app->Make<TTimer>();
    timer.SetInterval(10);
    timer.SetOnTimer([&] { fired.push_back(Since()); });
    // The events due at 10, 20, 30, 40 and 50 collapse into one at 55. The next is counted from
    // that late event, so it comes at 65 and not at 60.
    clock.now += 55; // the loop was held up (a modal box, a slow pass)
    loop.RunOnce(0);
    EXPECT_EQ(fired, (std::vector<std::int64_t> { 55 }));
    Advance(10);
    EXPECT_EQ(fired, (std::vector<std::int64_t> { 55, 65 }));
}

TEST_F(VclTimerTest, AHandlerMayFreeItsOwnTimer)
{
    TForm& form = app->CreateForm<TForm>();
    TTimer& timer = form.Make<TTimer>();
    timer.SetInterval(3);
    timer.SetOnTimer([&] {
        fired.push_back(Since());
        // The timer is gone when this call returns, so neither the rest of the handler nor the
        // code that called it may touch it.
        form.FreeComponent(timer); // the form's free step drops its timer inside the tick
    });
    Advance(10);
    EXPECT_EQ(fired, (std::vector<std::int64_t> { 3 }));
    EXPECT_EQ(form.ComponentCount(), 0u);
}

TEST_F(VclTimerTest, FreeingTheOwnerStopsItsTimers)
{
    TForm& form = app->CreateForm<TForm>();
    TTimer& timer = form.Make<TTimer>();
    timer.SetInterval(2);
    timer.SetOnTimer([&] { fired.push_back(Since()); });
    // Lets it fire once first, which proves that it was running before its owner is freed.
    Advance(2);
    app->FreeComponent(form);
    Advance(10);
    EXPECT_EQ(fired, (std::vector<std::int64_t> { 2 }));
    // The -1 means that no timer is left waiting in the loop.
    EXPECT_EQ(loop.MsUntilNextTimer(), -1);
}

TEST_F(VclTimerTest, AnExceptionInAHandlerReachesTheApplicationAndTheTimerGoesOn)
{
    std::vector<std::string> errors;
    app->OnException = [&](const std::string& message) { errors.push_back(message); };
    TTimer& timer = app->Make<TTimer>();
    timer.SetInterval(5);
    timer.SetOnTimer([&] {
        fired.push_back(Since());
        // The time is recorded before the throw, so both runs appear in fired while just the first
        // reaches OnException.
        if (fired.size() == 1) throw std::runtime_error("node fault");
    });
    Advance(10);
    EXPECT_EQ(errors, (std::vector<std::string> { "node fault" }));
    EXPECT_EQ(fired, (std::vector<std::int64_t> { 5, 10 }));
}

TEST_F(VclTimerTest, ATimerOnAGivenLoopNeedsNoApplication)
{
    TVclTestClock otherClock;
    TEventLoop otherLoop { otherClock };
    // Has no owner and is tied to otherLoop. It is declared after the loop and the clock, so it is
    // destroyed before them.
    TTimer timer(nullptr, otherLoop);
    timer.SetInterval(4);
    timer.SetOnTimer([&] { fired.push_back(otherClock.now); });
    otherClock.now += 4;
    otherLoop.RunOnce(0);
    // The handler stores the clock's raw value here and not Since(), hence 1000 + 4.
    EXPECT_EQ(fired, (std::vector<std::int64_t> { 1004 }));
}

} // namespace
