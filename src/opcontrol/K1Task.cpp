#include "opcontrol/K1Task.h"

#include "platform/os/Check.h"

#include <algorithm>

namespace corvane {

TITTsk::TITTsk(TTaskQueue& queue)
    : m_queue(queue)
{
    m_queue.Add(*this);
}

TITTsk::~TITTsk() { m_queue.Remove(*this); }

TTaskQueue::~TTaskQueue() { Check(Count() == 0, "task queue freed before its tasks"); }

void TTaskQueue::Remove(TITTsk& task)
{
    const auto at = std::find(m_tasks.begin(), m_tasks.end(), &task);
    if (at == m_tasks.end()) return;
    if (m_running)
        *at = nullptr;
    else
        m_tasks.erase(at);
}

std::size_t TTaskQueue::Count() const
{
    return static_cast<std::size_t>(
        std::count_if(m_tasks.begin(), m_tasks.end(), [](const TITTsk* t) { return t != nullptr; }));
}

void TTaskQueue::Run()
{
    if (m_running) return;
    m_running = true;
    // Tasks made during the run join at the end and are stepped in this run already, as a walk of a linked
    // queue would; a task freed during the run leaves a hole.
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        TITTsk* task = m_tasks[i];
        if (task != nullptr && task->m_pending) task->m_pending = task->Step();
    }
    m_running = false;
    std::erase(m_tasks, nullptr);
}

} // namespace corvane
