/*
 * Ties the block store, log, task queue and clock together for the kernel. KernelPump is the step
 * to call repeatedly: it advances the clock, then lets Tick run the tasks and refresh the memory
 * figure.
 */
#include "opcontrol/K1Hard.h"

#include "opcontrol/K1Rtl.h"

namespace corvane {

THardW32::THardW32(const TControlFiles& files, TTempsClock& clock)
    : m_files(files)
    , m_clock(clock)
    , m_eeprom(files)
{
    (void)m_files.LogDelete();
}

THardW32::~THardW32() { Stop(); }

bool THardW32::ReadBlock(int kind, TBuffer& buffer)
{
    if (kind < 1 || kind > 3) return false;
    return m_eeprom.LoadBlock(kind, &buffer);
}

bool THardW32::WriteBlock(int kind, const TBuffer& buffer)
{
    if (kind < 1 || kind > 3) return false;
    return m_eeprom.SaveBlock(kind, &buffer);
}

void THardW32::Log(std::string_view text)
{
    (void)m_files.LogAppend(m_clock.ToText(m_clock.Now(), DateFormat::DateTimeLong), text);
}

void THardW32::SetDeviceHooks(TDeviceHook first, TDeviceHook second)
{
    m_firstDevice = std::move(first);
    m_secondDevice = std::move(second);
}

void THardW32::KernelMarkRunning()
{
    // The hooks run before the flag is set, so on a first start a hook still sees KernelRunning()
    // as false.
    if (m_firstDevice) m_firstDevice();
    if (m_secondDevice) m_secondDevice();
    m_running = true;
}

void THardW32::Tick()
{
    m_tasks.Run();
    // The field starts at -1, so the first tick at uptime 0 already refreshes the figure.
    if (m_clock.Uptime() == m_memorySecond) return;
    m_memorySecond = m_clock.Uptime();
    m_memoryFigure = RtlMemoryStatus().bytesInUse;
}

bool THardW32::KernelPump()
{
    m_clock.Pump();
    // Kept from before the tick: when a task stops the kernel, this call still answers true and
    // the next one false.
    const bool wasRunning = m_running;
    Tick();
    return wasRunning;
}

} // namespace corvane
