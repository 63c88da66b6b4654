#pragma once

#include "opcontrol/ActiveGraphImpl.h"
#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"

#include <cstdint>

// The operating control's back form, as far as its start: one per loaded library, made by the first control
// instance (its owner) and shared by every instance of the process, freed with the last one. It lives as the
// borderless child that fills its owner's client area, and it drives the control from its own event loop, which
// the container runs through the control interface (descriptor, next deadline, pump): one thread, so a property
// put never races with a tick.
//
// Its start: 1,000 ms after it is made, a start tick looks at the control-wide AcxParams once a second; the
// first tick that finds it non-empty begins the control's work (and the tick stops). An empty AcxParams leaves
// it waiting.
namespace corvane {

class TBackFiche {
public:
    static constexpr int kStartDelayMs = 1000;
    static constexpr int kStartTickMs = 1000;

    TBackFiche(TControlState& state, const void* owner);
    ~TBackFiche();
    TBackFiche(const TBackFiche&) = delete;
    TBackFiche& operator=(const TBackFiche&) = delete;

    [[nodiscard]] const void* Owner() const { return m_owner; }
    // An instance hosting the back form after its owner went.
    void Adopt(const void* owner) { m_owner = owner; }
    // The owner went while other instances stay: the back form is hosted nowhere until the next owner.
    void OwnerGone()
    {
        m_owner = nullptr;
        Host(nullptr, 0, 0);
    }
    [[nodiscard]] TEventLoop& Loop() { return m_loop; }

    // The owner's client area, which the back form fills; parentless forms hosted in it.
    void Host(void* window, std::int32_t width, std::int32_t height);
    [[nodiscard]] void* Window() const { return m_window; }
    [[nodiscard]] std::int32_t Width() const { return m_width; }
    [[nodiscard]] std::int32_t Height() const { return m_height; }
    [[nodiscard]] bool HostsForms() const { return m_window != nullptr; }

    // True once the start delay is over and until AcxParams arrives.
    [[nodiscard]] bool WaitingForParams() const { return m_delayOver && !m_begun; }
    // True once a start tick found AcxParams set.
    [[nodiscard]] bool Begun() const { return m_begun; }
    // How many times the start tick looked at AcxParams.
    [[nodiscard]] int StartLooks() const { return m_startLooks; }

private:
    void StartDelayOver();
    void StartTick();

    TControlState& m_state;
    const void* m_owner;
    TPlatformLoopClock m_clock;
    TEventLoop m_loop;
    TTimerId m_startTimer = 0;
    bool m_delayOver = false;
    bool m_begun = false;
    int m_startLooks = 0;
    void* m_window = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};

} // namespace corvane
