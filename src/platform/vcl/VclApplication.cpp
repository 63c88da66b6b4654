/*
 * Drives a program through one event loop: Run and ProcessMessages both hand that loop to the
 * backend, the first waiting for something to happen, the second not. Exceptions from the loop's
 * handlers and from events passed through Deliver meet in HandleException, which calls OnException
 * or else shows an error box through the backend. Forms to be released are queued and freed by a
 * message posted to the loop.
 */
#include "platform/vcl/VclApplication.h"

#include "platform/loop/EventLoop.h"
#include "platform/os/Check.h"

#include <algorithm>

TApplication::TApplication(TEventLoop& loop, std::unique_ptr<TVclBackend> backend)
    : TComponent(nullptr)
    , m_loop(loop)
    , m_backend(std::move(backend))
{
    Check(m_backend != nullptr, "an application needs a backend");
    Check(Outer() == nullptr, "one application at a time");
    m_loop.SetExceptionHandler([this](std::exception_ptr error) { HandleException(error); });
}

TApplication::~TApplication()
{
    // The forms use the backend and the loop while they go.
    DestroyComponents();
    // The handler set in the constructor captures this, so it must not stay in a loop that lives
    // on.
    m_loop.SetExceptionHandler({});
}

void TApplication::Run()
{
    while (!m_terminated) (void)m_backend->RunOnce(m_loop, -1);
}

void TApplication::Terminate() { m_terminated = true; }

void TApplication::ProcessMessages()
{
    (void)m_backend->RunOnce(m_loop, 0);
    if (m_processMessagesHook) m_processMessagesHook();
}

void TApplication::Post(std::function<void()> call) { m_loop.Post(std::move(call)); }

void TApplication::Deliver(const std::function<void()>& event)
{
    try {
        event();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TApplication::HandleException(const std::string& message)
{
    if (OnException) {
        // The copy keeps the callable alive while it runs, even when the handler assigns
        // OnException.
        const TExceptionEvent handler = OnException;
        handler(message);
        return;
    }
    ShowException(message);
}

void TApplication::HandleException(std::exception_ptr error)
{
    // This text stays for a null pointer and for a thrown value that is not a std::exception.
    std::string message = "Unknown exception";
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        message = exception.what();
    } catch (...) { }
    HandleException(message);
}

void TApplication::ShowException(const std::string& message)
{
    TMessageBoxRequest request;
    request.text = message;
    request.type = TMsgDlgType::Error;
    (void)MessageBox(std::move(request));
}

TModalResult TApplication::MessageBox(TMessageBoxRequest request)
{
    if (request.caption.empty()) request.caption = m_title;
    Check(request.buttons.Has(request.defaultButton), "the default button of a message box is one of its buttons");
    return m_backend->MessageBox(request);
}

void TApplication::FormDestroyed(TCustomForm& form)
{
    if (m_mainForm == &form) m_mainForm = nullptr;
    std::erase(m_released, &form);
}

void TApplication::ReleaseLater(TCustomForm& form)
{
    if (std::find(m_released.begin(), m_released.end(), &form) != m_released.end()) return;
    m_released.push_back(&form);
    if (m_freeReleasedPosted) return;
    // One message serves every form queued before it runs.
    m_freeReleasedPosted = true;
    // The loop may outlive the application: the message checks that the application is still there.
    m_loop.Post([this, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired()) FreeReleased();
    });
}

void TApplication::FreeReleased()
{
    m_freeReleasedPosted = false;
    // A form freed here leaves the list in its destructor; a form that no component owns cannot
    // be freed by us and is only dropped from the list.
    while (!m_released.empty()) {
        // Free can change the list, so the front is read anew on each pass. A pass must take its
        // form off the list, or the loop would not end.
        TCustomForm* form = m_released.front();
        if (!form->Free()) std::erase(m_released, form);
    }
}
