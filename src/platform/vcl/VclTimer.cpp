#include "platform/vcl/VclTimer.h"

#include "platform/loop/EventLoop.h"
#include "platform/os/Check.h"
#include "platform/vcl/VclApplication.h"

namespace {

TEventLoop& LoopOf(TComponent* owner)
{
    TApplication* application = owner != nullptr ? owner->Application() : TApplication::Current();
    Check(application != nullptr, "a window timer needs an application or a loop");
    return application->Loop();
}

} // namespace

TTimer::TTimer(TComponent* owner)
    : TComponent(owner)
    , m_loop(LoopOf(owner))
{ }

TTimer::TTimer(TComponent* owner, TEventLoop& loop)
    : TComponent(owner)
    , m_loop(loop)
{ }

TTimer::~TTimer()
{
    if (m_loopTimer != 0) m_loop.RemoveTimer(m_loopTimer);
}

void TTimer::SetInterval(int ms)
{
    if (ms < 0) ms = 0;
    if (ms == m_interval) return;
    m_interval = ms;
    Update();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    Update();
}

void TTimer::SetOnTimer(std::function<void()> handler)
{
    m_onTimer = std::move(handler);
    Update();
}

void TTimer::Update()
{
    // As a window timer does: every change starts the interval again from now.
    if (m_loopTimer != 0) {
        m_loop.RemoveTimer(m_loopTimer);
        m_loopTimer = 0;
    }
    if (m_enabled && m_interval > 0 && m_onTimer) m_loopTimer = m_loop.AddTimer(m_interval, [this] { Fire(); });
}

void TTimer::Fire()
{
    // The handler may change the handler or free the timer: it runs on a copy, and nothing of the
    // timer is touched after it.
    const std::function<void()> handler = m_onTimer;
    handler();
}
