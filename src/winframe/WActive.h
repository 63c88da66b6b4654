#pragma once

// The window framework: every window of the program is a TWForm driven by one step operation,
// started only through RunStep, so that the 10 ms main tick can build, refresh, flush, stop and free
// windows without ever running a step inside another step of the same window.
//
//   TWForm           the step dispatcher and the window registry (every built window);
//   TWFormMain       the quit and exception-box flags shared with the main window;
//   TWActiveForm     a tree of owner and child forms, the active-form registry that the main tick
//                    refreshes, deferred closing (a form asked to close is hidden, queued on its
//                    owner and freed at the owner's next refresh step, never in its own handler),
//                    edit mode that holds refreshes back;
//   TWActiveNodForm  a form bound to one node of the tree as its subscriber: it refreshes when the
//                    node changes and closes when the node goes away.
//
// Ownership: a window is a component (its component owner frees its memory); an owner form frees
// its child forms at its own free step or through its deferred-free list; a form frees the objects
// it was given (AddOwnedObject) and never the node it shows. C++ cannot dispatch to a derived class
// from a base constructor or destructor, so building is asked after construction
// (RunStep(TFormStep::Build), ShowForm, or CreateActiveForm with TFormBuild::Now) and a window is
// freed with FreeForm, which runs the stop and free steps before the memory goes. A window freed any
// other way still leaves both registries and its owner's lists, so nothing keeps a dangling pointer.
//
// One thread; re-entry is prevented by InStep, the in-refresh and in-flush flags and the
// unsubscribing flag.

#include "platform/os/NestedContext.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclControls.h"
#include "tree/Nod.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TBuffer;
class TNodRoot;
class TWActiveForm;
class TWForm;
class TWFormMain;

// The window framework's piece of the program context (see kernel/K2Context.h): the window and active-form
// registries and the window that shows the exception box (the shell windows' piece is windows/ShellContext.h).
// The registries hold no ownership: a window leaves them at its stop step and in its destructor. Current from its
// building to its freeing (platform/os/NestedContext.h); the program context owns the program's one, a test builds its
// own, and a control that links this layer keeps its own.
class TWinFrameContext : public TNestedContext<TWinFrameContext> {
public:
    TWinFrameContext() = default;
    explicit TWinFrameContext(TNestedBase base)
        : TNestedContext(base)
    { }

    std::vector<TWForm*> windows; // every built window, in build order
    std::vector<TWActiveForm*> activeForms; // every built active form, in build order
    // The window whose flag tells that the exception box is open: the first window of the family
    // still alive (the main window). The handler itself refers to no window.
    TWFormMain* exceptionWindow = nullptr;
};
// The current window framework context (an empty base one while none exists).
TWinFrameContext& WinFrameContext();

// What the framework asks of the back form, the active form that owns the tree and the main tick (the program's
// main window): whether its tick runs, to pause it while a box is open, and the tree it runs, to name the node
// being run in the exception box. The back form implements it; the framework finds it among the active forms.
class TWBackFormFace {
public:
    [[nodiscard]] virtual bool TickEnabled() const = 0;
    virtual void EnableTick(bool enabled) = 0;
    [[nodiscard]] virtual TNodRoot* Root() const = 0;

protected:
    TWBackFormFace() = default;
    TWBackFormFace(const TWBackFormFace&) = default;
    TWBackFormFace& operator=(const TWBackFormFace&) = default;
    ~TWBackFormFace() = default;
};

// The six steps of a window. Values above Free are ignored by RunStep.
enum class TFormStep : std::uint8_t {
    Build = 0,
    Load = 1, // load and translate
    Refresh = 2, // periodic refresh, from the main tick
    Flush = 3, // controls to node
    Stop = 4,
    Free = 5,
};

enum class TFormBuild : std::uint8_t {
    Later,
    Now,
};

class TWForm : public TForm {
public:
    explicit TWForm(TComponent* owner);
    ~TWForm() override;

    [[nodiscard]] bool Built() const { return m_built; }
    [[nodiscard]] bool InStep() const { return m_inStep; }

    // The only way steps start (the main tick's direct refresh aside).
    void RunStep(TFormStep kind);
    // Builds the window (steps 0, 1 and 2) and shows it.
    virtual void ShowForm();

    // RunStep(kind) on every window of the window registry.
    static void StepAllForms(TFormStep kind);
    // Every built window, in build order.
    [[nodiscard]] static const std::vector<TWForm*>& WindowRegistry();
    // Runs the stop and free steps, then frees the window through its component owner.
    static void FreeForm(TWForm& form);

protected:
    // The step operation; each class runs its base's step first.
    virtual void Step(TFormStep kind) { (void)kind; }
    // Called by FreeForm before the stop and free steps.
    virtual void BeforeFreeForm() { }

private:
    bool m_built = false;
    bool m_inStep = false;
};

class TWFormMain : public TWForm {
public:
    explicit TWFormMain(TComponent* owner);
    ~TWFormMain() override;

    bool inExceptionBox = false;
    bool quitConfirmed = false;
    bool closeRequested = false;

    // Asks the child windows to close; nothing in this class.
    virtual void CloseChildForms() { }

    // The close query of the main windows: the quit question, then the save question (see the
    // main window). Answers through canClose.
    virtual void ConfirmQuit(bool& canClose);

    // The application's exception box: "Fatal Error", the node being run, the message and the
    // question whether to quit (default No).
    static void OnAppException(const std::string& message);
    // "Object:" and the root path of the node being run, or "Object:?".
    [[nodiscard]] static std::string GetCurrentObjectText();

private:
    static void InstallExceptionHandler(TWFormMain& form);
};

using TFormFreeEvent = std::function<void(TWActiveForm& form)>;

class TWActiveForm : public TWFormMain {
public:
    // parentControl: the control the form is embedded in (none: a window of its own).
    // ownerForm: the form that owns this one (none: a top-level form).
    TWActiveForm(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm);
    ~TWActiveForm() override;

    // ---- state
    [[nodiscard]] bool Closing() const { return m_closing; }
    [[nodiscard]] bool Stopped() const { return m_stopped; }
    void SetStopped(bool stopped) { m_stopped = stopped; }
    [[nodiscard]] bool IsActive() const { return m_active; }
    [[nodiscard]] bool RefreshedOnce() const { return m_refreshedOnce; }
    [[nodiscard]] bool RefreshRequested() const { return m_refreshRequested; }
    [[nodiscard]] bool FlushRequested() const { return m_flushRequested; }
    void RequestFlush(bool flag) { m_flushRequested = flag; }
    [[nodiscard]] bool NoFlushAtStop() const { return m_noFlushAtStop; }
    void SetNoFlushAtStop(bool flag) { m_noFlushAtStop = flag; }
    [[nodiscard]] bool EditMode() const { return m_editMode; }
    [[nodiscard]] bool Cascade() const { return m_cascade; }
    void SetCascade(bool flag) { m_cascade = flag; }
    void SetFreeEvent(TFormFreeEvent event) { m_freeEvent = std::move(event); }

    // ---- the form tree
    [[nodiscard]] TWActiveForm* OwnerForm() const { return m_ownerForm; }
    [[nodiscard]] TWActiveForm* FirstChildForm() const { return m_firstChild; }
    [[nodiscard]] TWActiveForm* NextSiblingForm() const { return m_nextSibling; }
    [[nodiscard]] TWActiveForm* PrevSiblingForm() const { return m_prevSibling; }
    [[nodiscard]] const std::vector<TWActiveForm*>& ClosedChildForms() const { return m_deferredFree; }

    // Every built active form, in the order of their builds.
    [[nodiscard]] static const std::vector<TWActiveForm*>& ActiveRegistry();
    [[nodiscard]] static bool IsRegistered(const TWActiveForm* form);
    // The main window (the first back form of the registry: the first active form with a TWBackFormFace), or none.
    [[nodiscard]] static TWActiveForm* FindBackForm();
    // Disables (true) or enables (false) the main tick; modal questions are framed with it.
    static void PauseMainTick(bool pause);

    // ---- operations
    void RequestRefresh(bool flag) { m_refreshRequested = flag; }
    void SetEditMode(bool flag);
    void SetActive(bool flag);
    [[nodiscard]] bool IsClosing() const { return closeRequested || m_stopped || m_closing; }
    // Direct children only.
    [[nodiscard]] TWActiveForm* FindChildForm(const std::function<bool(const TWActiveForm&)>& isOfClass) const;
    // First child; its next sibling; inside that sibling; inside the first child (see the source).
    [[nodiscard]] TWActiveForm* FindFormOfClass(const std::function<bool(const TWActiveForm&)>& isOfClass) const;
    template <class T> [[nodiscard]] T* FindChildFormOf() const
    {
        return static_cast<T*>(FindChildForm([](const TWActiveForm& f) { return dynamic_cast<const T*>(&f); }));
    }
    template <class T> [[nodiscard]] T* FindFormOf() const
    {
        return static_cast<T*>(FindFormOfClass([](const TWActiveForm& f) { return dynamic_cast<const T*>(&f); }));
    }

    void RequestClose();
    void CloseChildForms() override;
    void RefreshNow();
    void FlushNow();

    // Objects freed at the free step, last added first.
    template <class T> T& AddOwnedObject(std::unique_ptr<T> object)
    {
        T& ref = *object;
        m_owned.push_back(std::make_unique<TOwnedOf<T>>(std::move(object)));
        return ref;
    }
    // Hands an owned object back to the caller; nullptr when the form does not own it.
    template <class T> std::unique_ptr<T> RemoveOwnedObject(T& object)
    {
        std::unique_ptr<TOwnedObject> owned = TakeOwned(&object);
        if (owned == nullptr) return nullptr;
        owned->Release(); // the object is the caller's from here
        return std::unique_ptr<T>(&object);
    }

    // ---- virtual operations
    [[nodiscard]] virtual bool IsReady();
    virtual void Refresh();
    virtual void Flush();
    virtual void DoRefresh() { }
    virtual void DoFlush() { }
    virtual void ChildFormAdded(TWActiveForm& child) { (void)child; }
    virtual void ChildFormRemoved(TWActiveForm& child) { (void)child; }
    virtual void ActiveChanged() { }
    virtual void BeforeClose() { }
    virtual void BeforeStop() { }
    virtual void EditModeChanged() { }
    virtual void Arrange();
    virtual void Translate();

protected:
    friend class TWActiveBackForm;
    void Step(TFormStep kind) override;
    // Refresh and Flush once the form is ready; node forms add the node transfer.
    virtual void RefreshReady() { DoRefresh(); }
    virtual void FlushReady();
    // Frees the child forms that asked to close.
    void FreeClosedChildForms();
    // Takes a form off the active-form registry (its stop step does it normally).
    static void Unregister(TWActiveForm& form);

private:
    // An owned object of any type; freeing the holder frees the object.
    struct TOwnedObject {
        virtual ~TOwnedObject() = default;
        virtual const void* Address() const = 0;
        virtual void Release() = 0; // gives up the object without freeing it
    };
    template <class T> struct TOwnedOf final : TOwnedObject {
        explicit TOwnedOf(std::unique_ptr<T> owned)
            : object(std::move(owned))
        { }
        const void* Address() const override { return object.get(); }
        void Release() override { (void)object.release(); }
        std::unique_ptr<T> object;
    };
    // Takes the holder of the object off the list; nullptr when the form does not own it.
    std::unique_ptr<TOwnedObject> TakeOwned(const void* object);
    void FreeOwnedObjects();
    void ForEachChildCascade(void (TWActiveForm::*operation)());
    void LinkToOwner();
    void UnlinkFromOwner();
    void FormClosed(TCloseAction& action);

    bool m_closing = false;
    bool m_refreshedOnce = false;
    std::vector<TWActiveForm*> m_deferredFree;
    TWActiveForm* m_ownerForm = nullptr;
    TWActiveForm* m_firstChild = nullptr;
    TWActiveForm* m_nextSibling = nullptr;
    TWActiveForm* m_prevSibling = nullptr;
    bool m_stopped = false;
    bool m_refreshRequested = false;
    bool m_flushRequested = false;
    bool m_noFlushAtStop = false;
    std::vector<std::unique_ptr<TOwnedObject>> m_owned;
    bool m_active = false;
    bool m_inRefresh = false;
    bool m_inFlush = false;
    bool m_editMode = false;
    bool m_cascade = false;
    bool m_closingByStep = false;
    TFormFreeEvent m_freeEvent;
};

class TWActiveNodForm : public TWActiveForm, public TNodSubscriber {
public:
    // requiredClass: the class the node must be of (none: any node). snapshot: the form keeps a QOD
    // image of the node's subtree taken at its build.
    TWActiveNodForm(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm,
        const TNodClass* requiredClass, TNod* node, bool snapshot = false);
    ~TWActiveNodForm() override;

    [[nodiscard]] TNod* Node() const { return m_node; }
    [[nodiscard]] const std::vector<TNod*>& WatchedNodes() const { return m_watched; }
    [[nodiscard]] TBuffer* Snapshot() const { return m_snapshot; }
    [[nodiscard]] bool Unsubscribing() const { return m_unsubscribing; }

    void SetNode(TNod* node);
    void WatchNode(TNod& node);
    void UnwatchNode(TNod& node);
    void TakeSnapshot();

    [[nodiscard]] bool IsReady() override;

    virtual void NodeToControls() { }
    virtual void ControlsToNode() { }
    virtual void NodeSet() { }
    virtual void NodeEvent(TNod& node, TNodReason reason)
    {
        (void)node;
        (void)reason;
    }

    // The subscriber callback.
    void NodNotify(TNod& node, TNodReason reason) override;

protected:
    void Step(TFormStep kind) override;
    void RefreshReady() override;
    void FlushReady() override;

private:
    void UnsubscribeFrom(TNod& node);

    std::vector<TNod*> m_watched;
    const TNodClass* m_requiredClass = nullptr;
    TBuffer* m_snapshot = nullptr; // among the owned objects
    bool m_unsubscribing = false;
    TNod* m_node = nullptr;
};

// Makes an active form of class T (constructor: TComponent* owner, TWinControl* parentControl,
// TWActiveForm* ownerForm, further arguments). Its component owner is the parent control, else the
// owner form, else the current application. With TFormBuild::Now it is built at once.
template <class T, class... TArgs>
T& CreateActiveForm(TWinControl* parentControl, TWActiveForm* ownerForm, TFormBuild build, TArgs&&... args)
{
    TComponent* holder = parentControl != nullptr ? static_cast<TComponent*>(parentControl)
        : ownerForm != nullptr                    ? static_cast<TComponent*>(ownerForm)
                                                  : static_cast<TComponent*>(TApplication::Current());
    T& form = holder->Make<T>(parentControl, ownerForm, std::forward<TArgs>(args)...);
    if (build == TFormBuild::Now) form.RunStep(TFormStep::Build);
    return form;
}
