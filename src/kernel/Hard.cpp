/*
 * Keeps the single platform pointer in the kernel context and runs the parts of the platform layer
 * that do not depend on the system. Start installs the layer and initialises it, Tick then drives
 * the memory figures and the restart deadline, and the destructor takes the pointer back.
 */
#include "kernel/Hard.h"

#include "kernel/K2Context.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Tool.h"

namespace {

THard*& Platform() { return KernelContext().platform; }

} // namespace

THard* HardPlatform() { return Platform(); }

THard::~THard()
{
    // A layer that has already been replaced must not clear its successor's pointer.
    if (Platform() == this) Platform() = nullptr;
}

void THard::Start()
{
    // The pointer is set first, so code called from Init or KernelReset can already find the layer
    // through HardPlatform.
    Platform() = this;
    m_winkMode = kWinkNormal;
    Init();
    KernelReset();
    SetMode(0);
}

void THard::Init() { PlatformInit(); }

void THard::SetMode(std::uint8_t mode)
{
    m_mode = mode;
    SetModeHook(mode);
}

std::uint8_t THard::FreePercent(std::uint64_t total, std::uint64_t busy)
{
    if (busy > total) return 0;
    // With total 1000 and busy 250 this is 10, and 750 / 10 gives 75. Rounding down can push the
    // result over 100 (total 199, busy 0 gives 199), hence the clamp.
    const std::uint64_t hundredth = total / 100;
    if (hundredth == 0) return busy == 0 ? 100 : 0;
    const std::uint64_t percent = (total - busy) / hundredth;
    return static_cast<std::uint8_t>(percent > 100 ? 100 : percent);
}

void THard::Tick()
{
    TickHook();
    const std::int32_t second = Uptime();
    if (second != m_memorySecond) {
        TKernelMemStats stats;
        KernelMemStats(stats);
        m_memoryStatus.totalSize = stats.heapSize;
        m_memoryStatus.freeCount = stats.freeCount;
        m_memoryStatus.busyCount = stats.busyCount;
        m_memoryStatus.busySize = stats.busySize;
        m_memoryStatus.errorCount = stats.errorCount;
        m_memoryFreePercent = FreePercent(stats.heapSize, stats.busySize);
        m_memorySecond = second;
    }
    if (m_restartDeadline != 0 && second > m_restartDeadline) {
        // Cleared before the call, so one request leads to one restart.
        m_restartDeadline = 0;
        Restart();
    }
}

void THard::RestartIn(std::int32_t seconds)
{
    TimerSet(m_restartDeadline, seconds);
    // 0 means "no deadline": a deadline that lands on second 0 waits one second more.
    if (m_restartDeadline == 0) m_restartDeadline = 1;
}

std::string THard::BlockStatusText(std::uint16_t kind) const { return StatusText(BlockStatus(kind)); }

void THard::SetDebugText(std::string_view text) { m_debugText = StrCut(text, 255); }

void THard::SetFolders(std::string_view programFolder)
{
    m_programFolder = StrCut(programFolder, kFolderMax);
    m_parameterFolder = StrCut(m_programFolder + "Param/", kFolderMax);
}
