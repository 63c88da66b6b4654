#pragma once

#include "opcontrol/CEeprom.h"
#include "opcontrol/K1Pipe.h"
#include "opcontrol/K1Task.h"
#include "opcontrol/Temps.h"

#include <functional>
#include <string_view>

// The operating control's platform object: what its kernel asks of the machine. It owns the block store and
// the task queue, keeps the log file, and holds the kernel-running flag that the main tick reads. It never
// sets the machine's clock (both clock operations answer no).
namespace corvane {

class THardW32 {
public:
    using TDeviceHook = std::function<void()>;

    // Deletes the log file of an earlier run.
    THardW32(const TControlFiles& files, TTempsClock& clock);
    ~THardW32();
    THardW32(const THardW32&) = delete;
    THardW32& operator=(const THardW32&) = delete;

    [[nodiscard]] TTaskQueue& Tasks() { return m_tasks; }
    [[nodiscard]] TEeprom& Eeprom() { return m_eeprom; }

    // Blocks of kinds 1 to 3; any other kind is refused without asking the file system.
    [[nodiscard]] bool ReadBlock(int kind, TBuffer& buffer);
    [[nodiscard]] bool WriteBlock(int kind, const TBuffer& buffer);
    [[nodiscard]] bool EraseBlocks() { return m_eeprom.EraseBlocks(); }
    [[nodiscard]] std::string BlockStatusText() const { return m_eeprom.StatusText(); }
    [[nodiscard]] std::int32_t LastBlockSize() const { return m_eeprom.LastBlockSize(); }

    // A line of the log: the date in style 2, a TAB, the text.
    void Log(std::string_view text);

    [[nodiscard]] static bool ReadClock(DateRec&) { return false; }
    [[nodiscard]] static bool WriteClock(const DateRec&) { return false; }

    // The two device hooks asked to start when the kernel starts running.
    void SetDeviceHooks(TDeviceHook first, TDeviceHook second);

    // The kernel-running flag: marked when the kernel starts its devices, cleared when the platform stops.
    void KernelMarkRunning();
    void KernelMarkStopped() { m_running = false; }
    [[nodiscard]] bool KernelRunning() const { return m_running; }
    // Pumps the time base, runs the tick (the task queue) and answers the flag as it was before the tick.
    [[nodiscard]] bool KernelPump();
    // The tick: the task queue on every call and, once a second of uptime, the memory figure.
    void Tick();
    // The bytes in use of the runtime's memory status, as the last refresh found them (status displays).
    [[nodiscard]] std::uint32_t MemoryFigure() const { return m_memoryFigure; }
    // Clears the kernel-running flag; the blocks are written whole at every save, nothing is left to flush.
    void Stop() { KernelMarkStopped(); }

private:
    const TControlFiles& m_files;
    TTempsClock& m_clock;
    TTaskQueue m_tasks;
    TEeprom m_eeprom;
    TDeviceHook m_firstDevice;
    TDeviceHook m_secondDevice;
    bool m_running = false;
    std::uint32_t m_memoryFigure = 0;
    std::int64_t m_memorySecond = -1;
};

} // namespace corvane
