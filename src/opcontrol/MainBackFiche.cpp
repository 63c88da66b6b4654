/*
 * Runs the start sequence on the form's own event loop: a one-shot delay timer hands over to a
 * repeating one, which looks at the shared control state until parameters are there, then starts
 * the kernel and removes itself.
 */
#include "opcontrol/MainBackFiche.h"

#include "opcontrol/K1Rtl.h"

namespace corvane {

TBackFiche::TBackFiche(TControlState& state, const void* owner)
    : m_state(state)
    , m_owner(owner)
    , m_loop(m_clock)
{
    m_startTimer = m_loop.AddTimer(
        kStartDelayMs, [this] { StartDelayOver(); }, TTimerMode::Once);
}

TBackFiche::~TBackFiche()
{
    // StartTick zeroes the id after removing its timer, so a form that has begun removes nothing
    // here.
    if (m_startTimer != 0) m_loop.RemoveTimer(m_startTimer);
}

void TBackFiche::Host(void* window, std::int32_t width, std::int32_t height)
{
    m_window = window;
    m_width = window != nullptr ? width : 0;
    m_height = window != nullptr ? height : 0;
}

void TBackFiche::StartDelayOver()
{
    m_delayOver = true;
    m_startTimer = m_loop.AddTimer(kStartTickMs, [this] { StartTick(); });
}

void TBackFiche::StartTick()
{
    ++m_startLooks;
    if (m_state.acxParamsText.empty()) return;
    ControlKernelStart();
    m_begun = true;
    m_loop.RemoveTimer(m_startTimer);
    m_startTimer = 0;
}

} // namespace corvane
