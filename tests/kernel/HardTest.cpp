/*
 * Checks the base behaviour of THard, the platform layer, under a clock that the tests move by
 * hand. THard::Create runs the start sequence and registers the object as HardPlatform until its
 * owner releases it. After that Tick drives the timed work, refreshing the memory figures and
 * carrying out a planned restart, both of which depend on the current second. A counting subclass
 * records which overridable methods the base calls.
 */
#include "kernel/Hard.h"

#include "kernel/K2Kernel.h"
#include "kernel/K2Memory.h"
#include "platform/os/Memory.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace {

// A platform layer that counts what the base class asks of it.
class TCountingHard : public THard {
public:
    // Must pass on to the base, because THard::Init is what calls PlatformInit.
    void Init() override
    {
        ++inits;
        THard::Init();
    }
    void PlatformInit() override { ++platformInits; }
    void SetModeHook(std::uint8_t mode) override { lastHookMode = mode; }
    void TickHook() override { ++tickHooks; }
    void Restart() override { ++restarts; }

    int inits = 0;
    int platformInits = 0;
    int tickHooks = 0;
    int restarts = 0;
    // Starts at -1 so that a hook call with mode 0 during creation can be told from no call at
    // all.
    int lastHookMode = -1;
};

class HardTest : public TFakeClockTest { };

TEST_F(HardTest, CreateRunsTheStartSequenceAndTheFreeClearsThePointer)
{
    SetKernelIdentityText("old identity");
    // Moves the clock before creation, so that a start time equal to Now() shows the time base was
    // restarted.
    m_clock.Advance(5000, {}, 1000);
    auto hard = THard::Create<TCountingHard>();
    EXPECT_EQ(HardPlatform(), hard.get());
    EXPECT_EQ(hard->WinkMode(), THard::kWinkNormal);
    EXPECT_EQ(hard->inits, 1);
    EXPECT_EQ(hard->platformInits, 1) << "the base Init calls PlatformInit";
    EXPECT_EQ(hard->Mode(), 0);
    EXPECT_EQ(hard->lastHookMode, 0);
    EXPECT_EQ(KernelIdentityText(), "") << "KernelReset empties the identity";
    EXPECT_EQ(ClockStartTime(), Now()) << "and restarts the time base";
    hard->SetMode(7);
    EXPECT_EQ(hard->Mode(), 7);
    EXPECT_EQ(hard->lastHookMode, 7);
    hard.reset();
    EXPECT_EQ(HardPlatform(), nullptr);
}

TEST_F(HardTest, TheBaseAnswersNothing)
{
    auto hard = THard::Create<THard>();
    DateRec date;
    TBuffer buffer;
    EXPECT_FALSE(hard->ReadClock(date));
    EXPECT_FALSE(hard->WriteClock(date));
    EXPECT_FALSE(hard->LoadBlock(kBlockConfiguration, &buffer));
    EXPECT_FALSE(hard->SaveBlock(kBlockConfiguration, &buffer));
    EXPECT_FALSE(hard->IsBusy());
    EXPECT_FALSE(hard->CommitSettings());
    // The defaults passed here are true, 5 and "default", yet the base ignores them and returns
    // false, 0 and an empty string.
    EXPECT_FALSE(hard->ReadBool("S", "k", true));
    EXPECT_EQ(hard->ReadInt("S", "k", 5), 0);
    EXPECT_EQ(hard->ReadString("S", "k", "default"), "");
    std::string line = "unchanged";
    EXPECT_FALSE(hard->NextKey("S", line, 255));
    EXPECT_FALSE(hard->DeleteKey("S", "k"));
    EXPECT_EQ(hard->BlockStatusText(kBlockConfiguration), "Ok");
    EXPECT_EQ(hard->StartCause(), 0);
    // The debug text is cut to 255 characters.
    hard->SetDebugText(std::string(300, 'd'));
    EXPECT_EQ(hard->DebugText().size(), 255u);
}

TEST_F(HardTest, MemoryFiguresAreRefreshedOnceASecond)
{
    auto hard = THard::Create<TCountingHard>();
    hard->Tick();
    // Taken before the allocation below, so the later figure can be compared with it: one more
    // live block must raise the count by exactly one.
    const std::uint32_t busy = hard->MemoryStatus().busyCount;
    EXPECT_EQ(hard->MemoryStatus().totalSize, OsMemoryFigures().totalBytes);
    EXPECT_GT(hard->MemoryStatus().totalSize, 64ull << 20);
    std::uint8_t* block = KernelAlloc(1000);
    ASSERT_NE(block, nullptr);
    m_clock.Advance(500);
    hard->Tick();
    EXPECT_EQ(hard->MemoryStatus().busyCount, busy) << "same second: not fetched again";
    m_clock.Advance(500);
    hard->Tick();
    EXPECT_EQ(hard->MemoryStatus().busyCount, busy + 1);
    // The hook runs on each of the three ticks, including the one that skipped the refresh.
    EXPECT_EQ(hard->tickHooks, 3);
    KernelFree(block);
}

TEST(HardFreePercentTest, Table)
{
    EXPECT_EQ(THard::FreePercent(2000000000, 20000000), 99);
    EXPECT_EQ(THard::FreePercent(2000000000, 0), 100);
    EXPECT_EQ(THard::FreePercent(2000000000, 2000000000), 0);
    EXPECT_EQ(THard::FreePercent(100, 101), 0) << "busy above the total";
    EXPECT_EQ(THard::FreePercent(50, 0), 100) << "a total below 100";
    EXPECT_EQ(THard::FreePercent(0, 0), 100);
    // Both values are multiples of 4 GiB, so cut to 32 bits they would become 0 and 0 and give 100
    // instead of 50.
    EXPECT_EQ(THard::FreePercent(24ull << 30, 12ull << 30), 50) << "more than 4 GiB is not wrapped";
}

TEST_F(HardTest, RestartInZeroSecondsRestartsOnTheNextSecond)
{
    auto hard = THard::Create<TCountingHard>();
    m_clock.Advance(5000, {}, 1000);
    ASSERT_EQ(Uptime(), 5);
    // Requested in second 5, the restart is held back for the rest of that second and comes with
    // the first tick in second 6. Carrying it out sets the deadline back to 0, and the further
    // tick in second 6 does not restart again.
    hard->RestartIn(0);
    hard->Tick();
    EXPECT_EQ(hard->restarts, 0) << "not in second 5";
    m_clock.Advance(1000, {}, 1000);
    hard->Tick();
    EXPECT_EQ(hard->restarts, 1);
    EXPECT_EQ(hard->RestartDeadline(), 0);
    hard->Tick();
    EXPECT_EQ(hard->restarts, 1) << "once";
}

} // namespace
