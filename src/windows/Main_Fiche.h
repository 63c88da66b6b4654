#pragma once

// The program body and the one loop that drives the whole system.
//
// TWActiveBackForm owns the platform layer (THard_Win), the class registry, the object tree and one
// window timer. The timer first runs StartTick every 2 ms until the start deadline has passed, then
// MainTick every 10 ms: the platform pump, one scheduler pass of the tree, close and restart
// requests, then the refresh step of every registered active form in registration order. A kernel
// stop (the platform layer's Restart) closes the child forms and, on the following tick, frees and
// makes again the platform layer and the tree from the saved configuration; the program keeps
// running. The tick never runs inside itself (tick guard), StartKernel never inside itself (start
// guard) and the back form's step never inside itself (step guard).
//
// TMainFiche is the main window: it asks before quitting, saves the tree on request once its child
// forms are gone, keeps its position in the settings file, and takes SIGINT and SIGTERM as the
// operator's confirmed quit with the save.
//
// Construction calls virtual operations (StartTree, SetCaptions), which C++ dispatches to the
// derived class only from its own constructor: the most derived class calls StartBackForm at the end
// of its constructor. One thread; everything runs in handlers of the event loop.

#include "kernel/Hard_Win.h"
#include "kernel/K2Time.h"
#include "platform/vcl/VclStdCtrls.h"
#include "platform/vcl/VclTimer.h"
#include "tree/Nod_BDClass.h"
#include "winframe/WActive.h"

#include <memory>
#include <string>

class TApplication;

class TWActiveBackForm : public TWActiveNodForm, public TWBackFormFace {
public:
    static constexpr int kStartTickMs = 2;
    static constexpr int kMainTickMs = 10;
    static constexpr std::uint16_t kStartDelayMs = 1000;
    static constexpr int kHintHidePauseMs = 25000;

    TWActiveBackForm(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm);
    ~TWActiveBackForm() override;

    // InitBackForm, Translate, StartKernel: called last by the most derived constructor.
    void StartBackForm();
    void InitBackForm();

    void SetTickInterval(int ms);
    void SetRestartRequest(bool flag);
    void TryStartTree();
    void StartKernel();
    void StartTick();
    void MainTick();
    // Makes the start deadline read as passed: the first timer event switches to the main tick.
    void CancelStartDelay() { MsTimerStop(m_startDeadline); }

    [[nodiscard]] bool TickEnabled() const override { return m_tickTimer != nullptr && m_tickTimer->Enabled(); }
    void EnableTick(bool enabled) override
    {
        if (m_tickTimer != nullptr) m_tickTimer->SetEnabled(enabled);
    }
    [[nodiscard]] TTimer* TickTimer() const { return m_tickTimer; }
    [[nodiscard]] bool KernelIsRunning() const { return m_kernelRunning; }
    [[nodiscard]] bool RestartRequested() const { return m_restartRequested; }
    [[nodiscard]] bool TreeStarted() const { return m_started; }
    [[nodiscard]] bool BuiltOnce() const { return m_builtOnce; }
    [[nodiscard]] bool InTick() const { return m_tickGuard; }
    [[nodiscard]] bool SkipFirstPass() const { return m_skipFirstPass; }
    [[nodiscard]] TNodRoot* Root() const override { return m_root.get(); }
    [[nodiscard]] THard_Win* Hard() const { return m_hard.get(); }
    [[nodiscard]] const TNodClassRegistry& Registry() const { return m_registry; }
    // How many full kernel starts have run (the first start counts).
    [[nodiscard]] int KernelStarts() const { return m_kernelStarts; }

    // Whether the trees this program builds may open sockets (on by default; a switch of the shell's
    // context). Tests switch it off, so that the base tree's servers do not take the machine's service
    // ports.
    static void SetSocketsEnabled(bool enabled);

    [[nodiscard]] virtual bool IsStartDelayed() { return false; }
    virtual void StartTree();
    virtual void FirstPassDone() { m_skipFirstPass = false; }
    virtual void SetCaptions() { }

protected:
    void Step(TFormStep kind) final;
    // The derived windows' part of the step operation, run under the step guard after the back
    // form's own part.
    virtual void BackStep(TFormStep kind) { (void)kind; }
    void BeforeFreeForm() override;

private:
    void FullStart();
    void RefreshActiveForms();

    bool m_stepGuard = false;
    bool m_startGuard = false;
    bool m_kernelRunning = false;
    MsTimer m_startDeadline = kMsTimerStopped;
    TTimer* m_tickTimer = nullptr; // a component of the form
    bool m_restartRequested = false;
    bool m_started = false;
    bool m_startDelayed = false;
    bool m_builtOnce = false;
    bool m_tickGuard = false;
    bool m_skipFirstPass = false;
    int m_kernelStarts = 0;

    TNodClassRegistry m_registry;
    std::unique_ptr<THard_Win> m_hard;
    TNodRootOwner m_root;
};

class TMainFiche : public TWActiveBackForm {
public:
    static constexpr std::string_view kCaption = "Dorvan-Tool v4.3.0 (03/08/2011)";
    static constexpr std::string_view kTitle = "Dorvan-Tool";
    static constexpr std::string_view kWindowKey = "Main";

    explicit TMainFiche(TComponent* owner);
    ~TMainFiche() override;

    TPanel& PanelTopMenu;
    TPanel& PanelMain;
    bool savePending = false;

    void StartTree() override;
    void SetCaptions() override;
    void CloseChildForms() override;
    void ConfirmQuit(bool& canClose) override;
    void FormCloseQuery(bool& canClose) { ConfirmQuit(canClose); }

    // SIGINT or SIGTERM: the operator's quit, confirmed, with the save. A second signal while the
    // quit runs changes nothing.
    void QuitFromSignal(int signalNumber);
    [[nodiscard]] bool QuittingBySignal() const { return m_quitBySignal; }

protected:
    void BackStep(TFormStep kind) override;

private:
    // How long the start waits for the web servers to bind before it says what it found.
    static constexpr int kWebWatchTicks = 300;

    void SaveWindowPosition();
    void SaveOnQuit();
    // Once, after the first ticks of the first start: the addresses of the web servers whose ports are
    // bound, or, when none listens, why and the settings line that switches the server on again.
    void WatchWebServers();

    bool m_quitBySignal = false;
    bool m_webWatchDone = false;
    int m_webWatchTicks = 0;
};

// The program body: makes the main window on the application, sets the title, takes SIGINT and
// SIGTERM as the quit and SIGUSR1 as a click on "View & Control", runs the message loop until the main window closes,
// and frees the window (its position is written, the tree and the platform layer are freed). Answers the exit code.
int RunApplication(TApplication& application);
