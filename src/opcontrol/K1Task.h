#pragma once

#include <cstddef>
#include <vector>

// The periodic task queue of the operating control's platform: tasks are stepped, in the order they were
// made, on every platform tick while they are pending. A field-bus port does its frame work in one.
namespace corvane {

class TTaskQueue;

class TITTsk {
public:
    // Joins the queue; leaves it when freed.
    explicit TITTsk(TTaskQueue& queue);
    virtual ~TITTsk();
    TITTsk(const TITTsk&) = delete;
    TITTsk& operator=(const TITTsk&) = delete;

    void Wake() { m_pending = true; }
    [[nodiscard]] bool Pending() const { return m_pending; }
    // One step of work; the answer is whether the task stays pending.
    [[nodiscard]] virtual bool Step() { return false; }

private:
    friend class TTaskQueue;
    TTaskQueue& m_queue;
    bool m_pending = false;
};

class TTaskQueue {
public:
    TTaskQueue() = default;
    TTaskQueue(const TTaskQueue&) = delete;
    TTaskQueue& operator=(const TTaskQueue&) = delete;
    ~TTaskQueue();

    // Steps every pending task once. A task freed by a step of another is skipped; a call made from inside a
    // step does nothing.
    void Run();
    [[nodiscard]] std::size_t Count() const;

private:
    friend class TITTsk;
    void Add(TITTsk& task) { m_tasks.push_back(&task); }
    void Remove(TITTsk& task);

    std::vector<TITTsk*> m_tasks; // nullptr marks a task freed during a run, removed after it
    bool m_running = false;
};

} // namespace corvane
