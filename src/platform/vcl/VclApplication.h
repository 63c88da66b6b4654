#pragma once

#include "platform/os/NestedContext.h"
#include "platform/vcl/VclBackend.h"
#include "platform/vcl/VclControls.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TEventLoop;

// The application object: its title, its main form, its message loop and its exception box.
// It owns the backend and the forms made with it as owner; the event loop belongs to the caller
// (main builds the loop, then the application on it). The message loop is the event loop: window
// timers are loop timers, posted calls are loop messages, and an exception that escapes a handler
// is caught by the loop and handed to HandleException.
//
// The application is the window library's piece of the program context (see kernel/K2Context.h):
// it is current (Current()) from its building to its freeing, one at a time; components that have
// no application among their owners use that one.
class TApplication : public TComponent, public TNestedContext<TApplication> {
public:
    using TExceptionEvent = std::function<void(const std::string& message)>;

    TApplication(TEventLoop& loop, std::unique_ptr<TVclBackend> backend);
    ~TApplication() override;

    [[nodiscard]] TEventLoop& Loop() const { return m_loop; }
    [[nodiscard]] TVclBackend& Backend() const { return *m_backend; }

    [[nodiscard]] const std::string& Title() const { return m_title; }
    void SetTitle(std::string title) { m_title = std::move(title); }
    [[nodiscard]] int HintHidePause() const { return m_hintHidePause; }
    void SetHintHidePause(int ms) { m_hintHidePause = ms; }

    // Builds a form owned by the application; the first one becomes the main form.
    template <class T, class... Args> T& CreateForm(Args&&... args)
    {
        T& form = Make<T>(std::forward<Args>(args)...);
        if (m_mainForm == nullptr) m_mainForm = &form;
        return form;
    }
    [[nodiscard]] TCustomForm* MainForm() const { return m_mainForm; }
    void SetMainForm(TCustomForm* form) { m_mainForm = form; }

    // Runs the message loop until Terminate (closing the main form terminates).
    void Run();
    void Terminate();
    [[nodiscard]] bool Terminated() const { return m_terminated; }
    // Handles what is waiting (descriptors, posted calls, due timers) without waiting, then calls
    // the process-messages hook. Called inside a handler, it may run other handlers (a window timer
    // too), as a modal box would: handlers that must not nest guard themselves.
    void ProcessMessages();
    void SetProcessMessagesHook(std::function<void()> hook) { m_processMessagesHook = std::move(hook); }
    // Runs the call after the current event, from the message loop.
    void Post(std::function<void()> call);

    // Runs an operator event that a backend delivers outside the loop's own handlers, so that an
    // exception it throws reaches HandleException like one from a timer or a posted call.
    void Deliver(const std::function<void()>& event);

    // An exception that reached the message loop: OnException when set, else the error box.
    TExceptionEvent OnException;
    void HandleException(const std::string& message);
    void HandleException(std::exception_ptr error);
    // The standard error box: the message with an OK button.
    void ShowException(const std::string& message);

    // A message box with the application's title as caption when the request has none.
    TModalResult MessageBox(TMessageBoxRequest request);

    [[nodiscard]] TSize ScreenSize() const { return m_backend->ScreenSize(); }

private:
    friend class TCustomForm;
    void FormDestroyed(TCustomForm& form);
    void ReleaseLater(TCustomForm& form);
    void FreeReleased();

    TEventLoop& m_loop;
    std::unique_ptr<TVclBackend> m_backend;
    std::string m_title;
    int m_hintHidePause = 2500;
    TCustomForm* m_mainForm = nullptr;
    bool m_terminated = false;
    bool m_freeReleasedPosted = false;
    std::vector<TCustomForm*> m_released;
    std::function<void()> m_processMessagesHook;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
