#pragma once

#include "platform/vcl/VclControls.h"

#include <cstdint>
#include <functional>

class TEventLoop;

// A window timer: fires OnTimer every Interval milliseconds while it is enabled, from the event
// loop of its application, on the one thread. It runs only while it is enabled, its interval is
// above 0 and it has a handler. Changing the interval, the handler or Enabled starts the interval
// again from now, so a timer switched from 2 ms to 10 ms inside its own handler next fires 10 ms
// later. A timer that fell behind fires once, not once per missed interval.
//
// The handler may change or free the timer: the call runs on a copy of the handler.
class TTimer : public TComponent {
public:
    // The loop is the application's (found through the owners, else the current application);
    // a timer with neither is a bug.
    explicit TTimer(TComponent* owner);
    // A timer on a given loop, for code that has no application.
    TTimer(TComponent* owner, TEventLoop& loop);
    ~TTimer() override;

    [[nodiscard]] int Interval() const { return m_interval; }
    void SetInterval(int ms);
    [[nodiscard]] bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    [[nodiscard]] const std::function<void()>& OnTimer() const { return m_onTimer; }
    void SetOnTimer(std::function<void()> handler);
    // Whether the loop holds a timer for it now.
    [[nodiscard]] bool Running() const { return m_loopTimer != 0; }

private:
    void Update();
    void Fire();

    TEventLoop& m_loop;
    int m_interval = 1000;
    bool m_enabled = true;
    std::function<void()> m_onTimer;
    std::uint64_t m_loopTimer = 0;
};
