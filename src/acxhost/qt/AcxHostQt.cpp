/*
 * Gives the host its Qt face: boxes that ask or tell the operator something, and the one window in
 * which the controls run. Open builds the state that everything else leans on, and the box
 * operator reads its hooks from there by reference. Run places each control in a container, then
 * turns a local event loop in which two closures alternate: pump runs the controls, and rearm sets
 * the notifiers and the timer that bring the next pump. WhenShown has to be called before Run to
 * take effect, since its hooks are read in the first pump that finds the window ready.
 */
#include "acxhost/qt/AcxHostQt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// The caption as the operator reads it (without the shortcut's "&").
QString Caption(const QAbstractButton* button)
{
    // A button labelled "&Yes" gives "Yes", so a hook's answer matches whether or not the style
    // adds a shortcut.
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    return text;
}

// A box, answered by a test's hook when one is given.
int RunBox(QMessageBox& box, const std::string& answer)
{
    if (!answer.empty()) {
        // exec blocks until a button is pressed, so the click is queued to run inside its loop.
        // With several buttons and no caption that matches, nothing is pressed and the box goes on
        // waiting.
        QTimer::singleShot(0, &box, [&box, answer] {
            const QList<QAbstractButton*> buttons = box.buttons();
            for (QAbstractButton* button : buttons) {
                if (buttons.size() == 1 || Caption(button) == QString::fromStdString(answer)) {
                    button->click();
                    return;
                }
            }
        });
    }
    return box.exec();
}

class TBoxOperator final : public TAcxOperator {
public:
    explicit TBoxOperator(const TAcxWindowHooks& hooks)
        : m_hooks(hooks)
    { }

    bool ConfirmServer(const std::string& server) override
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Dorvan control host"),
            QStringLiteral("Open the controls of the server %1?\n\nThis server was not opened before: its pages will "
                           "run a control on this computer. Answer Yes only if you know and trust it.")
                .arg(QString::fromStdString(server)),
            QMessageBox::Yes | QMessageBox::No);
        // Enter on an unread box refuses, and whatever exec returns other than Yes counts as a
        // refusal too.
        box.setDefaultButton(QMessageBox::No);
        return RunBox(box, m_hooks.answer) == QMessageBox::Yes;
    }

    void Refuse(const std::string& why) override
    {
        // The reason goes out and is flushed before the box blocks, so it can be read on stderr
        // while the box still waits for its answer.
        std::fprintf(stderr, "DorvanAcxHost: %s\n", why.c_str());
        std::fflush(stderr);
        QMessageBox box(
            QMessageBox::Critical, QStringLiteral("Dorvan control host"), QString::fromStdString(why), QMessageBox::Ok);
        (void)RunBox(box, m_hooks.answer);
    }

private:
    // Refers to the hooks inside TState, which therefore must not move or die before this object.
    const TAcxWindowHooks& m_hooks;
};

// A control's container: tells the control its size whenever it changes. Framed when the page holds several
// controls, so that the operator tells their areas apart.
class TContainer final : public QFrame {
public:
    TContainer(TAcxLoadedControl& control, bool framed)
        : m_control(control)
    {
        if (framed) setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The result is dropped here because a resize has no caller to tell; Run checks the answer
        // when it first hands the container over.
        QFrame::resizeEvent(event);
        (void)m_control.SetContainer(this, width(), height());
    }

private:
    TAcxLoadedControl& m_control;
};

} // namespace

// Members are destroyed from the last to the first: the boxes go before the application, and both
// before the hooks that the boxes refer to.
struct TAcxQtHost::TState {
    TAcxWindowHooks hooks;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<TBoxOperator> boxes;
};

TAcxQtHost::TAcxQtHost(std::unique_ptr<TState> state)
    : m_state(std::move(state))
{ }

// Defined here, where TState is complete, because the header only declares it and unique_ptr needs
// the full type to delete it.
TAcxQtHost::~TAcxQtHost() = default;

std::unique_ptr<TAcxQtHost> TAcxQtHost::Open(int& argc, char** argv, TAcxWindowHooks hooks)
{
    // The environment is asked first because the QApplication constructor ends the process when it
    // finds no display, which would leave the caller nothing to handle. A platform named in
    // QT_QPA_PLATFORM is enough without either display variable.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr
        || (platform != nullptr && *platform != '\0');
    if (!display) return nullptr;
    auto state = std::make_unique<TState>();
    state->hooks = std::move(hooks);
    state->application = std::make_unique<QApplication>(argc, argv);
    // By default Qt asks the application to quit once its last window closes, and a box answered
    // before Run would count as one. Run ends its own loop instead.
    state->application->setQuitOnLastWindowClosed(false);
    state->boxes = std::make_unique<TBoxOperator>(state->hooks);
    return std::unique_ptr<TAcxQtHost>(new TAcxQtHost(std::move(state)));
}

void TAcxQtHost::WhenShown(std::function<void(const std::string&, int, int)> shown, bool close)
{
    // Only these two hooks are replaced; the answer, the picture's path and the running time stay
    // as Open received them.
    m_state->hooks.shown = std::move(shown);
    m_state->hooks.closeWhenShown = close;
}

TAcxOperator& TAcxQtHost::Operator() { return *m_state->boxes; }

bool TAcxQtHost::Run(std::span<const TAcxShownControl> controls, const std::string& title, std::string& why)
{
    QWidget window;
    // The window is a local variable and is still used after it closes, so Qt must not delete it.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setWindowTitle(QString::fromStdString(title));
    auto* row = new QHBoxLayout(&window);
    const bool several = controls.size() > 1;
    row->setContentsMargins(0, 0, 0, 0);
    // Two controls 300 and 200 pixels wide make a row of 300 + 6 + 200 = 506 pixels.
    row->setSpacing(several ? 6 : 0);
    std::vector<TContainer*> containers;
    for (const TAcxShownControl& shown : controls) {
        auto* container = new TContainer(*shown.control, several);
        // A control alone fills the window, which the operator may resize; several keep their OBJECTs' sizes.
        if (several) container->setFixedSize(shown.width, shown.height);
        // Adding the container to the layout makes it a child of the window, which then owns it;
        // the vector keeps plain pointers.
        row->addWidget(container, 0, several ? Qt::AlignTop : Qt::Alignment());
        containers.push_back(container);
    }
    // The branch for a single control reads controls[0], so the caller has to pass at least one.
    if (several)
        window.adjustSize();
    else
        window.resize(controls[0].width, controls[0].height);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // When the third control refuses (i = 2), the first two are detached before returning,
        // because their container widgets are destroyed with the window.
        if (controls[i].control->SetContainer(containers[i], controls[i].width, controls[i].height) < 0) {
            why = "a control refused its window";
            for (std::size_t j = 0; j < i; ++j) (void)controls[j].control->SetContainer(nullptr, 0, 0);
            return false;
        }
    }
    window.show();

    QEventLoop loop;
    bool failed = false;
    bool shownOnce = false;
    QElapsedTimer running;
    running.start();
    std::map<int, std::unique_ptr<QSocketNotifier>> notifiers; // by descriptor: controls may share one loop
    QTimer deadline;
    deadline.setSingleShot(true);
    QTimer hold;
    hold.setSingleShot(true);
    // Qt's default timers may be off by some five percent, too coarse for a running time given in
    // milliseconds.
    hold.setTimerType(Qt::PreciseTimer);

    // Reads the controls' descriptors and deadlines again after each pump.
    std::function<void()> rearm;
    const auto pump = [&] {
        // After a failure the loop still turns until the queued quit arrives, and a notifier or
        // timer firing meanwhile must not pump again.
        if (failed) return;
        for (const TAcxShownControl& shown : controls) {
            if (shown.control->Pump() < 0) {
                failed = true;
                why = "the control failed";
                window.close();
                return;
            }
        }
        const int runMs = m_state->hooks.runMs;
        // With runMs 500 and 120 ms elapsed, hold is set to 381 ms, so a pump comes even if no
        // control asks for one.
        if (!shownOnce && running.elapsed() < runMs) {
            // A timer may fire a little early; the moment waits for the whole time, pumps or not.
            hold.start(static_cast<int>(runMs - running.elapsed()) + 1);
        } else if (!shownOnce && window.isVisible()) {
            // Set before the picture and the callback, so that later pumps do not repeat them.
            shownOnce = true;
            if (!m_state->hooks.shotPath.empty())
                (void)window.grab().save(QString::fromStdString(m_state->hooks.shotPath), "PNG");
            if (m_state->hooks.shown)
                m_state->hooks.shown(window.windowTitle().toStdString(), window.width(), window.height());
            if (m_state->hooks.closeWhenShown) {
                window.close();
                return;
            }
        }
        rearm();
    };
    rearm = [&] {
        std::map<int, std::unique_ptr<QSocketNotifier>> watched;
        int next = -1;
        for (const TAcxShownControl& shown : controls) {
            const int descriptor = shown.control->LoopDescriptor();
            // Two controls that answer the same descriptor get a single notifier; a notifier from
            // the last round is carried over with its connection.
            if (descriptor >= 0 && !watched.contains(descriptor)) {
                auto kept = notifiers.find(descriptor);
                if (kept != notifiers.end()) {
                    watched[descriptor] = std::move(kept->second);
                } else {
                    auto notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
                    QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&] { pump(); });
                    watched[descriptor] = std::move(notifier);
                }
            }
            const int ms = shown.control->NextDeadline();
            // A negative answer means no deadline: from -1, 40 and 15 the timer gets 15 ms.
            if (ms >= 0 && (next < 0 || ms < next)) next = ms;
        }
        notifiers = std::move(watched);
        if (next >= 0)
            deadline.start(next);
        else
            deadline.stop();
    };
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { pump(); });
    QObject::connect(&hold, &QTimer::timeout, &loop, [&] { pump(); });

    // The loop ends when the operator closes the window.
    class TCloseWatch final : public QObject {
    public:
        explicit TCloseWatch(QEventLoop& loop)
            : m_loop(loop)
        { }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // The quit is queued so that the window finishes handling its close event before Run
            // goes on to take it apart.
            if (event->type() == QEvent::Close) QTimer::singleShot(0, &m_loop, [this] { m_loop.quit(); });
            return QObject::eventFilter(watched, event);
        }

    private:
        QEventLoop& m_loop;
    } closeWatch(loop);
    window.installEventFilter(&closeWatch);

    // Queued so that the first pump runs inside exec: a quit requested before exec starts would be
    // lost.
    QTimer::singleShot(0, &loop, [&] { pump(); });
    loop.exec();
    deadline.stop();
    hold.stop();
    // Watching stops before the controls lose their containers, and they lose them before the
    // window destroys the widgets.
    notifiers.clear();
    window.removeEventFilter(&closeWatch);
    for (const TAcxShownControl& shown : controls) (void)shown.control->SetContainer(nullptr, 0, 0);
    return !failed;
}
