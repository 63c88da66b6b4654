#include "windows/Main_Fiche.h"

#include "ipnet/Net_TCPWin.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "platform/loop/EventLoop.h"
#include "platform/vcl/VclApplication.h"
#include "system/Main_Explore.h"
#include "system/Srv_AutoConfSites.h"
#include "system/SystemContext.h"
#include "windows/DragDrop.h"
#include "windows/WServer.h"
#include "windows/WTopMenu.h"

#include <csignal>
#include <cstdio>

namespace {

// Sets a flag for the life of the object, also when an exception leaves the scope.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~TFlagScope() { m_flag = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& m_flag;
};

TWindowBounds BoundsOf(const TControl& form)
{
    return { form.Left(), form.Top(), form.Width(), form.Height(), form.Visible() };
}

} // namespace

// ---- TWActiveBackForm ------------------------------------------------------------------------------

TWActiveBackForm::TWActiveBackForm(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm)
    : TWActiveNodForm(owner, parentControl, ownerForm, nullptr, nullptr)
{
    RegisterProgramClasses(m_registry);
    ShellDragDropStart();
}

TWActiveBackForm::~TWActiveBackForm()
{
    // Freed without its free step: the tree and the platform layer still go, the tree first.
    SetNode(nullptr);
    m_root.reset();
    RemoveAutoConfSites(TcpipContext());
    m_hard.reset();
}

void TWActiveBackForm::SetSocketsEnabled(bool enabled) { SystemContext().socketsEnabled = enabled; }

void TWActiveBackForm::StartBackForm()
{
    InitBackForm();
    Translate();
    StartKernel();
}

void TWActiveBackForm::InitBackForm()
{
    ClockInit();
    if (TApplication* application = Application()) application->SetHintHidePause(kHintHidePauseMs);
    m_stepGuard = false;
    MsTimerSet(m_startDeadline, kStartDelayMs);
    if (m_tickTimer == nullptr) m_tickTimer = &Make<TTimer>();
    m_tickTimer->SetInterval(kStartTickMs);
    m_tickTimer->SetOnTimer([this] { StartTick(); });
    m_tickTimer->SetEnabled(true);
    SetCaptions();
}

void TWActiveBackForm::SetTickInterval(int ms)
{
    if (m_tickTimer != nullptr) m_tickTimer->SetInterval(ms);
}

void TWActiveBackForm::SetRestartRequest(bool flag)
{
    m_restartRequested = flag;
    if (flag) m_started = false;
}

void TWActiveBackForm::TryStartTree()
{
    m_startDelayed = IsStartDelayed();
    if (m_startDelayed) return;
    StartTree();
    m_started = true;
}

void TWActiveBackForm::StartTree()
{
    if (m_root == nullptr) return;
    m_root->Command(TNodCommand::Start);
    KernelStart();
}

void TWActiveBackForm::FullStart()
{
    // The old tree goes before the platform layer it saves through; the form leaves it first so
    // that the tree's end does not close the window.
    SetNode(nullptr);
    m_root.reset();
    m_hard.reset();
    KernelInit();
    m_hard = THard::Create<THard_Win>();
    (void)m_hard->EnsureSettingsFile();
    ClockInit();
    RegisterProgramProtocols();
    if (TApplication* application = Application()) {
        TNodNetIPWindows::AttachLoop(SystemContext().socketsEnabled ? &application->Loop() : nullptr);
        TCom::AttachLoop(&application->Loop());
        TNodNetIPWindows::SetExceptionHook([](std::exception_ptr error) {
            if (TApplication* current = TApplication::Current()) current->HandleException(error);
        });
    }
    m_root = CreateExploreRoot(m_registry);
    SetNode(m_root.get());
    SetRestartRequest(false);
    m_kernelRunning = true;
    ++m_kernelStarts;
    // A restart made the window stopped; the new tree runs under a window that works again.
    SetStopped(false);
    if (Built()) SetActive(true);
    TryStartTree();
}

void TWActiveBackForm::StartKernel()
{
    if (m_startGuard) return;
    TFlagScope guard(m_startGuard);
    if (m_hard == nullptr || m_restartRequested) {
        FullStart();
        return;
    }
    // A kernel stop seen by the main tick: the child forms close now and the kernel starts again
    // on the following tick. Only the child forms: the main window's own close with save is the
    // quit, not a restart.
    SetRestartRequest(true);
    TWActiveForm::CloseChildForms();
    SetStopped(true);
    m_kernelRunning = false;
}

void TWActiveBackForm::StartTick()
{
    (void)ClockPoll();
    if (!MsTimerExpired(m_startDeadline)) return;
    if (m_tickTimer != nullptr) m_tickTimer->SetOnTimer([this] { MainTick(); });
    ShowForm();
}

void TWActiveBackForm::MainTick()
{
    if (m_tickGuard) return;
    TFlagScope guard(m_tickGuard);
    if (m_startDelayed) TryStartTree();
    if (!m_startDelayed && m_kernelRunning && m_root != nullptr) {
        if (!KernelPump()) {
            StartKernel();
            return;
        }
        m_root->Run();
    }
    if (closeRequested) {
        closeRequested = false;
        (void)Close();
        return;
    }
    if (m_restartRequested) StartKernel();
    if (m_skipFirstPass) {
        FirstPassDone();
        return;
    }
    RefreshActiveForms();
}

void TWActiveBackForm::RefreshActiveForms()
{
    // A refresh may free forms (closed children) or make new ones: walk a snapshot, skip the forms
    // that left the registry meanwhile, stop when the window stops the tick.
    const std::vector<TWActiveForm*> snapshot = ActiveRegistry();
    for (TWActiveForm* form : snapshot) {
        if (!TickEnabled()) return;
        if (!IsRegistered(form)) continue;
        form->Step(TFormStep::Refresh);
    }
}

void TWActiveBackForm::Step(TFormStep kind)
{
    if (m_stepGuard) return;
    TFlagScope guard(m_stepGuard);
    TWActiveNodForm::Step(kind);
    switch (kind) {
    case TFormStep::Build:
        m_builtOnce = true;
        m_skipFirstPass = true;
        break;
    case TFormStep::Load:
        Translate();
        break;
    case TFormStep::Stop:
        EnableTick(false);
        break;
    case TFormStep::Refresh:
    case TFormStep::Flush:
    case TFormStep::Free:
        break;
    }
    BackStep(kind);
    if (kind != TFormStep::Free) return;
    m_kernelRunning = false;
    while (!ActiveRegistry().empty()) {
        TWActiveForm* last = ActiveRegistry().back();
        FreeForm(*last);
        // A form that its stop step could not take off the registry (a step of its own running).
        if (IsRegistered(last)) Unregister(*last);
    }
    SetNode(nullptr);
    m_root.reset();
    // The program's end: the lines reach no tree any more.
    RemoveAutoConfSites(TcpipContext());
    m_hard.reset();
    if (m_tickTimer != nullptr) {
        TTimer* timer = m_tickTimer;
        m_tickTimer = nullptr;
        FreeComponent(*timer);
    }
}

void TWActiveBackForm::BeforeFreeForm()
{
    if (m_builtOnce) return;
    // Never built: build the child forms and the window, so that their stop and free steps run.
    for (TWActiveForm* child = FirstChildForm(); child != nullptr; child = child->NextSiblingForm())
        if (!child->Built()) child->RunStep(TFormStep::Build);
    RunStep(TFormStep::Build);
}

// ---- TMainFiche ------------------------------------------------------------------------------------

TMainFiche::TMainFiche(TComponent* owner)
    : TWActiveBackForm(owner, nullptr, nullptr)
    , PanelTopMenu(Make<TPanel>())
    , PanelMain(Make<TPanel>())
{
    SetName("MainFiche");
    SetColor(kClWhite);
    PanelTopMenu.SetName("PanelTopMenu");
    PanelTopMenu.SetParent(this);
    PanelTopMenu.SetAlign(TAlign::Top);
    PanelTopMenu.SetHeight(20);
    PanelTopMenu.SetColor(kClWhite);
    PanelMain.SetName("PanelMain");
    PanelMain.SetParent(this);
    PanelMain.SetAlign(TAlign::Client);
    PanelMain.SetColor(kClWhite);
    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
    StartBackForm();
}

TMainFiche::~TMainFiche() = default;

void TMainFiche::SetCaptions()
{
    SetCaption(std::string(kCaption));
    if (TApplication* application = Application()) application->SetTitle(std::string(kTitle));
    CancelStartDelay();
}

void TMainFiche::StartTree()
{
    TWActiveBackForm::StartTree();
    if (THard_Win* hard = Hard()) {
        TWindowBounds bounds = BoundsOf(*this);
        (void)hard->LoadWindowPos(&bounds, kWindowKey);
        SetBounds(bounds.left, bounds.top, bounds.width, bounds.height);
    }
    // The page shown in the main panel sets the constraints; without one the window keeps the
    // smallest size.
    SetWidth(Constraints().minWidth);
    SetHeight(Constraints().minHeight);
}

void TMainFiche::WatchWebServers()
{
    TNodRoot* root = Root();
    // Not before the first scheduler pass: the configuration node applies the settings there.
    if (m_webWatchDone || root == nullptr || KernelStarts() > 1 || SkipFirstPass()) return;
    const std::vector<TWebServerState> servers = WebServers(*root);
    bool waiting = false;
    for (const TWebServerState& server : servers)
        waiting = waiting || (server.enabled && !server.listening && !server.failed);
    if (waiting && ++m_webWatchTicks < kWebWatchTicks) return;
    m_webWatchDone = true;

    std::string addresses;
    for (const TWebServerState& server : servers) {
        if (!server.listening) continue;
        if (!addresses.empty()) addresses += ", ";
        addresses += "http://localhost" + (server.port != 80 ? ":" + std::to_string(server.port) : std::string()) + "/";
    }
    if (!addresses.empty()) {
        std::fprintf(stderr,
            "Dorvan-Tool: the web server answers on %s (open it in a browser and log in as \"Admin\").\n",
            addresses.c_str());
        std::fflush(stderr);
        return;
    }
    const std::string settings = Hard() != nullptr ? Hard()->SettingsFile() : std::string("Param/Dorvan-Tool.INI");
    std::string lines;
    std::string why;
    for (const TWebServerState& server : servers) {
        if (!server.enabled) {
            lines += "  " + server.path + "=1\n";
            why += (why.empty() ? "" : "; ") + server.path + " is switched off in the saved configuration";
        } else if (server.failed) {
            why += (why.empty() ? "" : "; ") + server.path + " on port " + std::to_string(server.port) + ": "
                + server.errorText + " (see the message above)";
        } else {
            why += (why.empty() ? "" : "; ") + server.path + " on port " + std::to_string(server.port)
                + " has not started listening";
        }
    }
    if (servers.empty()) why = "the tree holds no HTTP server connection";
    std::fprintf(stderr, "Dorvan-Tool: no web server listens: %s.\n", why.c_str());
    if (!lines.empty())
        std::fprintf(stderr,
            "Dorvan-Tool: to switch it on again, add these lines to %s and start the program again (the "
            "configuration node applies them at every start; remove them once the pages work again):\n"
            "  [USER]\n%s",
            settings.c_str(), lines.c_str());
    std::fflush(stderr);
}

void TMainFiche::CloseChildForms()
{
    TWActiveForm::CloseChildForms();
    savePending = true;
    closeRequested = false;
    quitConfirmed = false;
}

void TMainFiche::ConfirmQuit(bool& canClose)
{
    if (m_quitBySignal && !quitConfirmed && !savePending) {
        // The operator's quit by signal: confirmed, and the save answered with its default (Yes).
        quitConfirmed = true;
        closeRequested = true;
        CloseChildForms();
        canClose = false;
        return;
    }
    TWFormMain::ConfirmQuit(canClose);
}

void TMainFiche::QuitFromSignal(int signalNumber)
{
    if (m_quitBySignal || savePending) {
        std::fprintf(stderr, "Dorvan-Tool: signal %d: the quit with save is already under way.\n", signalNumber);
        return;
    }
    m_quitBySignal = true;
    std::fprintf(stderr, "Dorvan-Tool: signal %d: quitting; the configuration is saved first.\n", signalNumber);
    std::fflush(stderr);
    (void)Close();
}

void TMainFiche::BackStep(TFormStep kind)
{
    switch (kind) {
    case TFormStep::Build:
        SetTickInterval(kMainTickMs);
        if (FindChildFormOf<TTopMenuForm>() == nullptr) (void)BuildMainMenu(*this, PanelTopMenu, PanelMain, Root());
        return;
    case TFormStep::Refresh:
        WatchWebServers();
        if (savePending && FirstChildForm() == nullptr) SaveOnQuit();
        if (quitConfirmed) (void)Close();
        return;
    case TFormStep::Stop:
        SetWidth(Constraints().minWidth);
        SetHeight(Constraints().minHeight);
        SaveWindowPosition();
        return;
    case TFormStep::Load:
    case TFormStep::Flush:
    case TFormStep::Free:
        return;
    }
}

void TMainFiche::SaveOnQuit()
{
    savePending = false;
    // The loop keeps one descriptor in reserve for this save: a program out of descriptors can still
    // write its tree.
    TApplication* application = Application();
    if (application != nullptr) application->Loop().ReleaseReserve();
    const bool saved = SaveRootConfig(Root());
    // None to be had now: the next save runs without the reserve, as the loop's HoldsReserve shows.
    if (application != nullptr) (void)application->Loop().RetakeReserve();
    if (saved) {
        ConfigurationSaved();
        quitConfirmed = true;
        return;
    }
    // Quitting now would lose every change since the start: the program keeps running, so that the
    // operator can remove the cause and quit again.
    THard_Win* hard = Hard();
    const std::string file = hard != nullptr ? hard->ConfigurationFile() : std::string("the configuration file");
    std::string reason = hard != nullptr ? hard->LastBlockError() : std::string("no platform layer");
    if (reason.empty()) reason = "the tree could not be written";
    std::fprintf(stderr,
        "Dorvan-Tool: the configuration could not be saved to %s (%s); the program keeps running so that "
        "nothing is lost: remove the cause and quit again (Ctrl-C or SIGTERM), or end it with SIGKILL to "
        "drop the changes.\n",
        file.c_str(), reason.c_str());
    std::fflush(stderr);
    quitConfirmed = false;
    closeRequested = false;
    m_quitBySignal = false;
}

void TMainFiche::SaveWindowPosition()
{
    THard_Win* hard = Hard();
    if (hard == nullptr) return;
    const TWindowBounds bounds = BoundsOf(*this);
    hard->SaveWindowPos(&bounds, kWindowKey);
}

// ---- the program body ------------------------------------------------------------------------------

int RunApplication(TApplication& application)
{
    TMainFiche& main = application.CreateForm<TMainFiche>();
    application.SetTitle(std::string(TMainFiche::kTitle));
    // SIGUSR1 is the menu's "View & Control" for a program without a window to click (--headless on a
    // desktop): the browser opens on the program, logged in by a one-time link.
    const bool signalsWatched
        = application.Loop().WatchSignals({ SIGINT, SIGTERM, SIGUSR1 }, [&main](int signalNumber) {
              if (signalNumber != SIGUSR1) {
                  main.QuitFromSignal(signalNumber);
                  return;
              }
              if (auto* menu = main.FindChildFormOf<TTopMenuForm>()) (void)menu->OpenBrowserEntry();
          });
    if (!signalsWatched) std::fprintf(stderr, "Dorvan-Tool: SIGINT, SIGTERM and SIGUSR1 cannot be caught.\n");
    application.Run();
    if (signalsWatched) application.Loop().StopSignals();
    TWForm::FreeForm(main);
    return 0;
}
