// The operating control's platform object: blocks by kind, the log of the run, the kernel-running flag and the
// tick that runs the task queue.

#include "opcontrol/K1Hard.h"
#include "opcontrol/K1Rtl.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

class PlatformTest : public TFakeClockTest {
protected:
    TTempFolder m_folder;
    TControlFiles m_files { TPathMapper(m_folder.Path() + "data", m_folder.Path() + "config") };
    TTempsClock m_temps;
};

TEST_F(PlatformTest, TheLogStartsEmptyAtEveryStart)
{
    m_folder.Write("data/c/Qor/Corvane/K1Log.Txt", "an earlier run\r\n");
    m_clock.SetKernelTime(32869230);
    m_temps.Init();
    THardW32 hard(m_files, m_temps);
    EXPECT_EQ(m_folder.Read("data/c/Qor/Corvane/K1Log.Txt"), "");
    hard.Log("kernel start");
    EXPECT_EQ(m_folder.Read("data/c/Qor/Corvane/K1Log.Txt"),
        m_temps.ToText(m_temps.Now(), DateFormat::DateTimeLong) + "\tkernel start\r\n");
}

TEST_F(PlatformTest, BlocksOfKindsOneToThree)
{
    THardW32 hard(m_files, m_temps);
    TBuffer block;
    block.AddStr("snapshot");
    EXPECT_TRUE(hard.WriteBlock(3, block));
    EXPECT_EQ(hard.LastBlockSize(), 8);
    TBuffer back;
    EXPECT_TRUE(hard.ReadBlock(3, back));
    EXPECT_EQ(back.View(), "snapshot");
    EXPECT_FALSE(hard.ReadBlock(4, back));
    EXPECT_FALSE(hard.WriteBlock(0, block));
    EXPECT_FALSE(m_folder.Exists("data/c/Qor/Corvane/Param/Ondrell_0004.QOD"));
    EXPECT_TRUE(hard.EraseBlocks());
    EXPECT_EQ(hard.BlockStatusText(), "Ok");
    DateRec date;
    EXPECT_FALSE(THardW32::ReadClock(date));
    EXPECT_FALSE(THardW32::WriteClock(date));
}

TEST_F(PlatformTest, ThePumpAnswersTheFlagFromBeforeItsTick)
{
    THardW32 hard(m_files, m_temps);
    int started = 0;
    hard.SetDeviceHooks([&] { ++started; }, [&] { ++started; });
    struct TStopper : TITTsk {
        TStopper(TTaskQueue& queue, THardW32& hard)
            : TITTsk(queue)
            , hard(hard)
        { }
        bool Step() override
        {
            hard.KernelMarkStopped();
            return false;
        }
        THardW32& hard;
    };
    EXPECT_FALSE(hard.KernelPump());
    hard.KernelMarkRunning();
    EXPECT_EQ(started, 2);
    EXPECT_TRUE(hard.KernelRunning());
    TStopper stopper(hard.Tasks(), hard);
    stopper.Wake();
    EXPECT_TRUE(hard.KernelPump()) << "the flag as it was before the tick stopped the kernel";
    EXPECT_FALSE(hard.KernelRunning());
    EXPECT_FALSE(hard.KernelPump());
}

TEST_F(PlatformTest, TheMemoryFigureIsRefreshedOnceASecond)
{
    m_temps.Init();
    THardW32 hard(m_files, m_temps);
    hard.Tick();
    const std::uint32_t before = hard.MemoryFigure();
    EXPECT_EQ(before, RtlMemoryStatus().bytesInUse);
    void* block = RtlAllocate(1000);
    m_clock.Advance(500, [&] { (void)hard.KernelPump(); });
    EXPECT_EQ(hard.MemoryFigure(), before) << "not within the same second";
    m_clock.Advance(600, [&] { (void)hard.KernelPump(); });
    EXPECT_EQ(hard.MemoryFigure(), before + 1000U);
    RtlFree(block);
}

} // namespace
} // namespace corvane
