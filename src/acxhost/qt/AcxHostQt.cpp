#include "acxhost/qt/AcxHostQt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

// The caption as the operator reads it (without the shortcut's "&").
QString Caption(const QAbstractButton* button)
{
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    return text;
}

// A box, answered by a test's hook when one is given.
int RunBox(QMessageBox& box, const std::string& answer)
{
    if (!answer.empty()) {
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
        box.setDefaultButton(QMessageBox::No);
        return RunBox(box, m_hooks.answer) == QMessageBox::Yes;
    }

    void Refuse(const std::string& why) override
    {
        std::fprintf(stderr, "DorvanAcxHost: %s\n", why.c_str());
        std::fflush(stderr);
        QMessageBox box(
            QMessageBox::Critical, QStringLiteral("Dorvan control host"), QString::fromStdString(why), QMessageBox::Ok);
        (void)RunBox(box, m_hooks.answer);
    }

private:
    const TAcxWindowHooks& m_hooks;
};

// The container: tells the control its size whenever it changes.
class TContainer final : public QWidget {
public:
    explicit TContainer(TAcxLoadedControl& control)
        : m_control(control)
    { }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        (void)m_control.SetContainer(this, width(), height());
    }

private:
    TAcxLoadedControl& m_control;
};

} // namespace

struct TAcxQtHost::TState {
    TAcxWindowHooks hooks;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<TBoxOperator> boxes;
};

TAcxQtHost::TAcxQtHost(std::unique_ptr<TState> state)
    : m_state(std::move(state))
{ }

TAcxQtHost::~TAcxQtHost() = default;

std::unique_ptr<TAcxQtHost> TAcxQtHost::Open(int& argc, char** argv, TAcxWindowHooks hooks)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr
        || (platform != nullptr && *platform != '\0');
    if (!display) return nullptr;
    auto state = std::make_unique<TState>();
    state->hooks = std::move(hooks);
    state->application = std::make_unique<QApplication>(argc, argv);
    state->application->setQuitOnLastWindowClosed(false);
    state->boxes = std::make_unique<TBoxOperator>(state->hooks);
    return std::unique_ptr<TAcxQtHost>(new TAcxQtHost(std::move(state)));
}

void TAcxQtHost::WhenShown(std::function<void(const std::string&, int, int)> shown, bool close)
{
    m_state->hooks.shown = std::move(shown);
    m_state->hooks.closeWhenShown = close;
}

TAcxOperator& TAcxQtHost::Operator() { return *m_state->boxes; }

bool TAcxQtHost::Run(TAcxLoadedControl& control, const std::string& title, int width, int height, std::string& why)
{
    TContainer window(control);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setWindowTitle(QString::fromStdString(title));
    window.resize(width, height);
    if (control.SetContainer(&window, width, height) < 0) {
        why = "the control refused its window";
        return false;
    }
    window.show();

    QEventLoop loop;
    bool failed = false;
    bool shownOnce = false;
    std::unique_ptr<QSocketNotifier> notifier;
    int watched = -1;
    QTimer deadline;
    deadline.setSingleShot(true);

    // Reads the control's descriptor and deadline again after each pump.
    std::function<void()> rearm;
    const auto pump = [&] {
        if (control.Pump() < 0) {
            failed = true;
            why = "the control failed";
            window.close();
            return;
        }
        if (!shownOnce && window.isVisible()) {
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
        const int descriptor = control.LoopDescriptor();
        if (descriptor != watched) {
            notifier.reset();
            watched = descriptor;
            if (descriptor >= 0) {
                notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
                QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&] { pump(); });
            }
        }
        const int next = control.NextDeadline();
        if (next >= 0)
            deadline.start(next);
        else
            deadline.stop();
    };
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { pump(); });

    // The loop ends when the operator closes the window.
    class TCloseWatch final : public QObject {
    public:
        explicit TCloseWatch(QEventLoop& loop)
            : m_loop(loop)
        { }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Close) QTimer::singleShot(0, &m_loop, [this] { m_loop.quit(); });
            return QObject::eventFilter(watched, event);
        }

    private:
        QEventLoop& m_loop;
    } closeWatch(loop);
    window.installEventFilter(&closeWatch);

    QTimer::singleShot(0, &loop, [&] { pump(); });
    loop.exec();
    deadline.stop();
    notifier.reset();
    window.removeEventFilter(&closeWatch);
    (void)control.SetContainer(nullptr, 0, 0);
    return !failed;
}
