/*
 * Runs windows through a life of steps: Build, Load, Refresh, Flush, Stop and Free. RunStep guards
 * the order and calls Step, where an active form links itself into its owner's child list and a
 * node form handles its snapshot and subscriptions. Requests to close or refresh are flags and
 * queues that a later Refresh step carries out, so a form need not be freed inside its own
 * handlers. A refresh takes data from the node to the controls, a flush takes it back. The window
 * lists live in the current TWinFrameContext, and a form must leave them before it dies.
 */
#include "winframe/WActive.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Version.h"
#include "platform/os/Check.h"
#include "winframe/ShellTexts.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>

namespace {

// Looked up at each call, so the lists are those of the context current at that moment.
std::vector<TWForm*>& Windows() { return WinFrameContext().windows; }
std::vector<TWActiveForm*>& ActiveForms() { return WinFrameContext().activeForms; }

constexpr std::size_t kObjectTextMax = 127;
constexpr std::size_t kBoxTextMax = 255;

} // namespace

TWinFrameContext& WinFrameContext()
{
    // With no current context, one static context made on first use serves as the base.
    if (TWinFrameContext* current = TWinFrameContext::Current()) return *current;
    static TWinFrameContext base { TNestedBase {} };
    return base;
}

// ---- TWForm ----------------------------------------------------------------------------------------

TWForm::TWForm(TComponent* owner)
    : TForm(owner)
{ }

// Covers a window deleted without its Stop or Free step, which would otherwise leave a dead
// pointer in the registry.
TWForm::~TWForm() { std::erase(Windows(), this); }

const std::vector<TWForm*>& TWForm::WindowRegistry() { return Windows(); }

// Build leads straight on to Load, and Load to Refresh. Load, Refresh, Flush and Stop are dropped,
// not queued, when the window is not built or is already inside one of these steps.
void TWForm::RunStep(TFormStep kind)
{
    switch (kind) {
    case TFormStep::Build:
        if (m_built) return;
        Windows().push_back(this);
        Step(TFormStep::Build);
        // Set only after the step, so a Load, Refresh, Flush or Stop asked for during Build is
        // refused.
        m_built = true;
        m_inStep = false;
        RunStep(TFormStep::Load);
        return;
    case TFormStep::Load:
        if (!m_built || m_inStep) return;
        m_inStep = true;
        Step(TFormStep::Load);
        m_inStep = false;
        RunStep(TFormStep::Refresh);
        return;
    case TFormStep::Refresh:
    case TFormStep::Flush:
        if (!m_built || m_inStep) return;
        m_inStep = true;
        Step(kind);
        m_inStep = false;
        return;
    case TFormStep::Stop:
        if (!m_built || m_inStep) return;
        m_inStep = true;
        Step(TFormStep::Stop);
        m_inStep = false;
        // From here a second Stop or a late Refresh does nothing, while Build could run again.
        m_built = false;
        std::erase(Windows(), this);
        return;
    case TFormStep::Free:
        // Does nothing for a window that was not built or has already stopped; the free step below
        // runs in either case.
        RunStep(TFormStep::Stop);
        Step(TFormStep::Free);
        std::erase(Windows(), this);
        return;
    }
}

void TWForm::ShowForm()
{
    RunStep(TFormStep::Build);
    Show();
}

void TWForm::StepAllForms(TFormStep kind)
{
    // A step may build or free windows: walk a snapshot and skip those that left meanwhile.
    const std::vector<TWForm*> snapshot = Windows();
    for (TWForm* form : snapshot)
        if (std::find(Windows().begin(), Windows().end(), form) != Windows().end()) form->RunStep(kind);
}

// BeforeFreeForm runs first, while the window has not yet been stopped. The caller must not use
// the reference afterwards, as Free() may have destroyed the window.
void TWForm::FreeForm(TWForm& form)
{
    form.BeforeFreeForm();
    form.RunStep(TFormStep::Free);
    // A window that no component owns belongs to whoever holds it: only its steps run here.
    (void)form.Free();
}

// ---- TWFormMain ------------------------------------------------------------------------------------

TWFormMain::TWFormMain(TComponent* owner)
    : TWForm(owner)
{
    InstallExceptionHandler(*this);
}

TWFormMain::~TWFormMain()
{
    if (WinFrameContext().exceptionWindow == this) WinFrameContext().exceptionWindow = nullptr;
}

void TWFormMain::InstallExceptionHandler(TWFormMain& form)
{
    // The first window to come here stays the exception window until it is destroyed; later ones
    // only set the application's handler again.
    if (WinFrameContext().exceptionWindow == nullptr) WinFrameContext().exceptionWindow = &form;
    if (TApplication* application = form.Application())
        application->OnException = [](const std::string& message) { OnAppException(message); };
}

namespace {

// Whether the node is one of the running tree's: the node being run is only named when it is, so
// that a node left named by an unwound pass (and freed since) is never read.
bool InRunningTree(const TNod* node, TNodRoot* root)
{
    for (TNod* walk = root; walk != nullptr; walk = TNod::NextInTree(walk, root, false))
        if (walk == node) return true;
    return false;
}

} // namespace

// Goes from the back form to its root and on to the node being run, and answers "Object:?" where a
// link is absent. The limit of 127 includes the 7 characters of "Object:", which leaves 120 for
// the path.
std::string TWFormMain::GetCurrentObjectText()
{
    auto* back = dynamic_cast<TWBackFormFace*>(TWActiveForm::FindBackForm());
    TNodRoot* root = back != nullptr ? back->Root() : nullptr;
    TNod* node = root != nullptr ? root->CurrentNode() : nullptr;
    if (node == nullptr || !InRunningTree(node, root)) return "Object:?";
    std::string text = "Object:" + node->GetRootPath();
    if (text.size() > kObjectTextMax) text.resize(kObjectTextMax);
    return text;
}

void TWFormMain::OnAppException(const std::string& message)
{
    TWFormMain* window = WinFrameContext().exceptionWindow;
    if (window != nullptr) window->inExceptionBox = true;
    std::string text = ShellText(TShellText::FatalError) + "\r\n" + GetCurrentObjectText() + "\r\n" + message + "\r\n"
        + ShellText(TShellText::WouldYouQuit) + " " + std::string(kProductName) + " ?";
    if (text.size() > kBoxTextMax) text.resize(kBoxTextMax);
    const bool quit = DlgYesNoDefNo(text);
    if (quit) {
        if (TApplication* application = TApplication::Current()) {
            // The box text was cut to 255 characters; this shows the message at full length before
            // the program ends. Any other answer lets the program go on.
            application->ShowException(message);
            application->Terminate();
        }
    }
    // The window may have gone while the box was open.
    if (window != nullptr && WinFrameContext().exceptionWindow == window) window->inExceptionBox = false;
}

// Works in two passes. A user who quits without saving leaves at once. One who saves gets canClose
// false for now: the children are asked to close, which flushes those that are ready, and
// closeRequested makes the next Refresh step close this window.
void TWFormMain::ConfirmQuit(bool& canClose)
{
    if (quitConfirmed) {
        // The confirmation serves for one close only; the next one asks again.
        quitConfirmed = false;
        canClose = true;
        return;
    }
    TApplication* application = Application();
    const std::string title = application != nullptr ? application->Title() : std::string(kProductName);
    canClose = DlgYesNoDefNo(ShellText(TShellText::ReallyQuit) + " " + title + " ?");
    if (!canClose) return;
    if (DlgYesNo(ShellText(TShellText::SaveChanges))) {
        quitConfirmed = true;
        closeRequested = true;
        CloseChildForms();
        canClose = false;
    }
}

// ---- TWActiveForm ----------------------------------------------------------------------------------

TWActiveForm::TWActiveForm(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm)
    : TWFormMain(owner)
    , m_ownerForm(ownerForm)
{
    // Given a parent control, the form becomes a borderless panel filling it. The owner form is
    // only remembered here; the link into its child list is made in the Build step.
    if (parentControl != nullptr) {
        SetParent(parentControl);
        SetBorderStyle(TFormBorderStyle::None);
        SetAlign(TAlign::Client);
    }
}

TWActiveForm::~TWActiveForm()
{
    // Freed without its steps (an owner component going): leave every list that names it.
    std::erase(ActiveForms(), this);
    // The children outlive this form, so they must forget it, or their own UnlinkFromOwner would
    // write into freed memory.
    for (TWActiveForm* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
        child->m_ownerForm = nullptr;
    m_firstChild = nullptr;
    for (TWActiveForm* child : m_deferredFree) child->m_ownerForm = nullptr;
    m_deferredFree.clear();
    UnlinkFromOwner();
    FreeOwnedObjects();
}

const std::vector<TWActiveForm*>& TWActiveForm::ActiveRegistry() { return ActiveForms(); }

bool TWActiveForm::IsRegistered(const TWActiveForm* form)
{
    // Compares addresses only, so the pointer may name a form that is already gone.
    return std::find(ActiveForms().begin(), ActiveForms().end(), form) != ActiveForms().end();
}

void TWActiveForm::Unregister(TWActiveForm& form) { std::erase(ActiveForms(), &form); }

TWActiveForm* TWActiveForm::FindBackForm()
{
    for (TWActiveForm* form : ActiveForms())
        if (dynamic_cast<TWBackFormFace*>(form) != nullptr) return form;
    return nullptr;
}

void TWActiveForm::PauseMainTick(bool pause)
{
    if (auto* back = dynamic_cast<TWBackFormFace*>(FindBackForm())) back->EnableTick(!pause);
}

void TWActiveForm::SetEditMode(bool flag)
{
    if (flag == m_editMode) return;
    m_editMode = flag;
    EditModeChanged();
}

void TWActiveForm::SetActive(bool flag)
{
    // A form that is not built cannot become active, whatever the caller asks for.
    flag = flag && Built();
    if (flag == m_active) return;
    m_active = flag;
    ActiveChanged();
}

TWActiveForm* TWActiveForm::FindChildForm(const std::function<bool(const TWActiveForm&)>& isOfClass) const
{
    // Looks at direct children only, the last one linked first, since LinkToOwner inserts at the
    // head.
    for (TWActiveForm* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
        if (isOfClass(*child)) return child;
    return nullptr;
}

TWActiveForm* TWActiveForm::FindFormOfClass(const std::function<bool(const TWActiveForm&)>& isOfClass) const
{
    // The search order the forms have always used: it does not reach every form of the subtree
    // (further siblings of the first level are not visited).
    TWActiveForm* first = m_firstChild;
    // With children A, B and C the order is A, B, B's subtree, then A's subtree; C is not asked.
    if (first == nullptr) return nullptr;
    if (isOfClass(*first)) return first;
    if (TWActiveForm* sibling = first->m_nextSibling) {
        if (isOfClass(*sibling)) return sibling;
        if (TWActiveForm* found = sibling->FindFormOfClass(isOfClass)) return found;
    }
    return first->FindFormOfClass(isOfClass);
}

void TWActiveForm::RequestClose()
{
    // The chain of first children closes with this form (each request closes its own subtree).
    const auto anyForm = [](const TWActiveForm&) { return true; };
    std::vector<TWActiveForm*> asked;
    // As the test accepts any form, each search answers the first child, and the loop walks down
    // that chain.
    for (TWActiveForm* found = FindFormOfClass(anyForm); found != nullptr; found = found->FindFormOfClass(anyForm)) {
        if (std::find(asked.begin(), asked.end(), found) != asked.end()) break;
        asked.push_back(found);
        found->RequestClose();
    }
    // A form without an owner is closed by its own next Refresh step. An owned one is queued on
    // its owner, which frees it in its next Refresh or Stop step.
    if (m_ownerForm == nullptr) {
        closeRequested = !m_closing;
    } else if (!m_closing) {
        std::vector<TWActiveForm*>& queue = m_ownerForm->m_deferredFree;
        if (std::find(queue.begin(), queue.end(), this) == queue.end()) queue.push_back(this);
        BeforeClose();
        if (IsReady() && !m_noFlushAtStop) Flush();
        // Set after the flush, because IsReady() is false for a closing form and the last edits
        // would not be written. It also makes a repeated request harmless.
        m_closing = true;
    }
    m_active = false;
}

void TWActiveForm::CloseChildForms()
{
    TWActiveForm* child = m_firstChild;
    while (child != nullptr) {
        TWActiveForm* next = child->m_nextSibling;
        child->RequestClose();
        child = next;
    }
}

void TWActiveForm::RefreshNow()
{
    // Edit mode holds the refresh back, so that what the user is typing is not overwritten.
    // m_refreshRequested is not cleared on this path, so a waiting request is carried out by a
    // Refresh step after edit mode ends.
    if (m_inRefresh || m_inFlush || m_editMode) return;
    Refresh();
}

void TWActiveForm::FlushNow()
{
    // Edit mode is no obstacle here: a flush is what writes the edits and then ends that mode.
    if (m_inFlush || m_inRefresh) return;
    Flush();
}

bool TWActiveForm::IsReady()
{
    const bool ready = !closeRequested && m_active && !m_closing;
    // The question has a side effect: a form that is active but closing is switched off here, with
    // its ActiveChanged call.
    if (!ready && m_active) SetActive(false);
    return ready;
}

// Applies the operation to the direct children if this form cascades. Each child's m_cascade is
// forced on for the call, so the operation goes on to the grandchildren, then restored. The child
// must therefore still exist when the operation returns.
void TWActiveForm::ForEachChildCascade(void (TWActiveForm::*operation)())
{
    if (!m_cascade) return;
    for (TWActiveForm* child = m_firstChild; child != nullptr;) {
        TWActiveForm* next = child->m_nextSibling;
        const bool saved = child->m_cascade;
        child->m_cascade = true;
        (child->*operation)();
        child->m_cascade = saved;
        child = next;
    }
}

void TWActiveForm::Refresh()
{
    // Cleared first, so that a request made during the refresh survives for the next step. The
    // children are refreshed before the form itself.
    m_refreshRequested = false;
    m_inRefresh = true;
    ForEachChildCascade(&TWActiveForm::Refresh);
    if (IsReady()) {
        RefreshReady();
        // Only a refresh that filled the controls allows a flush: an unfilled form never writes
        // its empty controls over the node.
        m_refreshedOnce = true;
    }
    m_inRefresh = false;
}

void TWActiveForm::Flush()
{
    m_flushRequested = false;
    m_inFlush = true;
    ForEachChildCascade(&TWActiveForm::Flush);
    // A form not yet refreshed since its Build step has nothing of its own to write, though its
    // children have been flushed above.
    if (IsReady() && m_refreshedOnce) FlushReady();
    m_inFlush = false;
}

void TWActiveForm::FlushReady()
{
    DoFlush();
    SetEditMode(false);
}

void TWActiveForm::Arrange()
{
    if (m_firstChild == nullptr) return;
    // The recursion covers the first child and its next sibling, each with its own children.
    m_firstChild->Arrange();
    if (m_firstChild->m_nextSibling != nullptr) m_firstChild->m_nextSibling->Arrange();
}

void TWActiveForm::Translate() { ForEachChildCascade(&TWActiveForm::Translate); }

void TWActiveForm::FreeClosedChildForms()
{
    while (!m_deferredFree.empty()) {
        TWActiveForm* child = m_deferredFree.front();
        // The child's free step normally takes it off this list through UnlinkFromOwner, so the
        // front is read anew on each turn.
        FreeForm(*child);
        // A child that its free step did not take off the list (not ours any more) goes anyway.
        if (!m_deferredFree.empty() && m_deferredFree.front() == child) m_deferredFree.erase(m_deferredFree.begin());
    }
}

// Ownership passes to the caller, and dropping the result destroys the object. An address the form
// does not own gives null.
std::unique_ptr<TWActiveForm::TOwnedObject> TWActiveForm::TakeOwned(const void* object)
{
    auto it = std::find_if(m_owned.begin(), m_owned.end(),
        [object](const std::unique_ptr<TOwnedObject>& o) { return o->Address() == object; });
    if (it == m_owned.end()) return nullptr;
    std::unique_ptr<TOwnedObject> owned = std::move(*it);
    m_owned.erase(it);
    return owned;
}

void TWActiveForm::FreeOwnedObjects()
{
    // Last added first; an object's destructor may still reach the form's other objects.
    while (!m_owned.empty()) {
        std::unique_ptr<TOwnedObject> owned = std::move(m_owned.back());
        // Off the list before it is destroyed, so a destructor that looks through the form does
        // not find the object itself.
        m_owned.pop_back();
        owned.reset();
    }
}

void TWActiveForm::LinkToOwner()
{
    if (m_ownerForm == nullptr) {
        m_nextSibling = nullptr;
        m_prevSibling = nullptr;
        return;
    }
    // The owner hears of the child before it is in the list. The child then goes in at the head:
    // adding B to a list holding A gives B, A.
    m_ownerForm->ChildFormAdded(*this);
    m_prevSibling = nullptr;
    m_nextSibling = m_ownerForm->m_firstChild;
    if (m_nextSibling != nullptr) m_nextSibling->m_prevSibling = this;
    m_ownerForm->m_firstChild = this;
}

void TWActiveForm::UnlinkFromOwner()
{
    if (m_ownerForm == nullptr) return;
    // A form that was never built is not first and has no previous sibling, so the chain is left
    // alone and only the owner's queue is cleaned. The links are nulled below, which makes a
    // second call harmless.
    const bool linked = m_ownerForm->m_firstChild == this || m_prevSibling != nullptr;
    if (linked) {
        if (m_prevSibling != nullptr)
            m_prevSibling->m_nextSibling = m_nextSibling;
        else
            m_ownerForm->m_firstChild = m_nextSibling;
        if (m_nextSibling != nullptr) m_nextSibling->m_prevSibling = m_prevSibling;
    }
    m_nextSibling = nullptr;
    m_prevSibling = nullptr;
    std::erase(m_ownerForm->m_deferredFree, this);
}

void TWActiveForm::FormClosed(TCloseAction& action)
{
    // Closing only hides the window; the free step does the rest later.
    action = TCloseAction::Hide;
    // The close that the refresh step carries out is the end of a request, not a new one.
    if (!m_closingByStep) RequestClose();
}

// The base class goes first. The cases rely on RunStep for the order and for keeping most steps
// from nesting.
void TWActiveForm::Step(TFormStep kind)
{
    TWFormMain::Step(kind);
    switch (kind) {
    case TFormStep::Build:
        m_refreshedOnce = false;
        if (!IsRegistered(this)) ActiveForms().push_back(this);
        LinkToOwner();
        OnClose = [this](TCloseAction& action) { FormClosed(action); };
        OnResize = [this] {
            // A resize caused by Show() during the Build step stops here; the Load step translates
            // and arranges anyway.
            if (!Built()) return;
            Translate();
            Arrange();
        };
        Show();
        // Set directly, because SetActive would refuse: Built() is still false inside this step.
        m_active = true;
        return;
    case TFormStep::Load:
        Translate();
        Arrange();
        // RunStep goes on to Refresh right after Load, and this request makes that the first
        // filling of the controls.
        m_refreshRequested = true;
        return;
    case TFormStep::Refresh:
        FreeClosedChildForms();
        if (closeRequested) {
            closeRequested = false;
            // Close() may come back through FormClosed; without this flag a form that has no owner
            // would set closeRequested again and close at every Refresh step.
            m_closingByStep = true;
            (void)Close();
            m_closingByStep = false;
            return;
        }
        // The flush comes before the refresh, so edits reach the node before the controls are read
        // from it again.
        if (m_flushRequested && IsReady()) FlushNow();
        if (m_refreshRequested && IsReady()) RefreshNow();
        return;
    case TFormStep::Flush:
        FlushNow();
        return;
    case TFormStep::Stop:
        // Set first, so that the IsReady() call below answers false and switches an active form
        // off through SetActive, with its ActiveChanged call. Setting m_active alone would skip
        // that call.
        m_closing = true;
        FreeClosedChildForms();
        BeforeStop();
        (void)IsReady();
        m_active = false;
        // Tells a node form that its later unsubscriptions belong to the freeing and must not
        // request another close.
        m_stopped = true;
        Hide();
        std::erase(ActiveForms(), this);
        return;
    case TFormStep::Free: {
        if (m_freeEvent) {
            // Called through a copy, since the handler may replace m_freeEvent while it runs.
            const TFormFreeEvent event = m_freeEvent;
            event(*this);
        }
        while (m_firstChild != nullptr) {
            TWActiveForm* child = m_firstChild;
            FreeForm(*child);
            // A child whose free step could not unlink it (freed otherwise) is dropped here.
            if (m_firstChild == child) {
                m_firstChild = child->m_nextSibling;
                child->m_ownerForm = nullptr;
            }
        }
        FreeOwnedObjects();
        TWActiveForm* owner = m_ownerForm;
        UnlinkFromOwner();
        // The owner is told once the form is out of its lists, so it does not find the form there.
        if (owner != nullptr) owner->ChildFormRemoved(*this);
        return;
    }
    }
}

// ---- TWActiveNodForm -------------------------------------------------------------------------------

TWActiveNodForm::TWActiveNodForm(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm,
    const TNodClass* requiredClass, TNod* node, bool snapshot)
    : TWActiveForm(owner, parentControl, ownerForm)
    , m_requiredClass(requiredClass)
{
    // The form is not built yet, so this only attaches the node; the controls are filled after the
    // Load step.
    SetNode(node);
    // The form owns the buffer; m_snapshot is a plain pointer, valid until FreeOwnedObjects.
    if (snapshot) m_snapshot = &AddOwnedObject(std::make_unique<TBuffer>());
}

TWActiveNodForm::~TWActiveNodForm()
{
    // ~TNodSubscriber leaves every node still watched, without calls.
}

void TWActiveNodForm::UnsubscribeFrom(TNod& node)
{
    const bool saved = m_unsubscribing;
    // Marks the departure as the form's own wish, so that NodNotify does not take it for a
    // vanished node and close the form. The old value is put back to allow nested calls.
    m_unsubscribing = true;
    node.Unsubscribe(*this);
    m_unsubscribing = saved;
}

// Leaves the old node completely before taking the new one: its watched children go first, then
// pending edits are flushed to it, then the subscription ends. The same node again does nothing,
// and null just detaches.
void TWActiveNodForm::SetNode(TNod* node)
{
    if (node == m_node) return;
    if (m_node != nullptr) {
        TNod* current = m_node;
        // A copy, because UnwatchNode erases from m_watched during the loop.
        const std::vector<TNod*> watched = m_watched;
        for (TNod* other : watched)
            if (other->Parent() == current) UnwatchNode(*other);
        if (!NoFlushAtStop()) Flush();
        // The flush may have led the node to leave by itself, and then there is nothing left to
        // unsubscribe.
        if (m_node == current) UnsubscribeFrom(*current);
        m_node = nullptr;
    }
    // Assigned before Subscribe, because the Subscribed notice activates the form only if the node
    // is already m_node.
    m_node = node;
    if (node != nullptr) {
        const bool fits = m_requiredClass == nullptr || node->IsOfClass(*m_requiredClass)
            || node->RegisteredClass().InheritsFrom(*m_requiredClass);
        if (!fits) {
            // Not subscribed: the node is simply forgotten.
            m_node = nullptr;
        } else if (!node->Subscribe(*this)) {
            // A stopped node takes no subscriber: the form shows nothing rather than a node that
            // could go without telling it.
            m_node = nullptr;
        }
    }
    // Called for a null or refused node too, so NodeSet must allow for m_node being null.
    NodeSet();
    if (Built()) {
        RefreshNow();
        Translate();
    }
}

void TWActiveNodForm::WatchNode(TNod& node)
{
    if (&node == m_node) return;
    if (std::find(m_watched.begin(), m_watched.end(), &node) != m_watched.end()) return;
    // Listed before subscribing and taken off again if the node refuses. The form's main node and
    // nodes already watched returned above, which avoids a second subscription.
    m_watched.push_back(&node);
    if (!node.Subscribe(*this)) std::erase(m_watched, &node);
}

void TWActiveNodForm::UnwatchNode(TNod& node)
{
    auto it = std::find(m_watched.begin(), m_watched.end(), &node);
    // A node not in the list is left alone, so this cannot end the main node's subscription by
    // mistake.
    if (it == m_watched.end()) return;
    m_watched.erase(it);
    UnsubscribeFrom(node);
}

void TWActiveNodForm::TakeSnapshot()
{
    if (m_snapshot == nullptr) return;
    // Emptied even without a node, so an old node's data does not stay behind.
    m_snapshot->Clear();
    if (m_node != nullptr) (void)m_node->WriteQOD(*m_snapshot, false);
}

// The base is asked first, so its switching off of a closing form happens with or without a node.
bool TWActiveNodForm::IsReady() { return TWActiveForm::IsReady() && m_node != nullptr; }

void TWActiveNodForm::RefreshReady()
{
    NodeToControls();
    DoRefresh();
}

void TWActiveNodForm::FlushReady()
{
    TWActiveForm::FlushReady();
    // Asked again because DoFlush may have closed the form or lost the node.
    if (IsReady()) ControlsToNode();
}

void TWActiveNodForm::NodNotify(TNod& node, TNodReason reason)
{
    // Runs before the state changes below, so on Unsubscribed NodeEvent can still find the node in
    // m_node.
    if (Built()) NodeEvent(node, reason);
    switch (reason) {
    case TNodReason::Subscribed:
        if (&node == m_node) SetActive(true);
        return;
    case TNodReason::Unsubscribed:
        if (&node == m_node) {
            m_node = nullptr;
            SetActive(false);
            // The node went by itself, so the form has nothing to show and asks to close. A
            // stopped form, or one that is unsubscribing itself, does not.
            if (!Stopped() && !m_unsubscribing) RequestClose();
        }
        std::erase(m_watched, &node);
        return;
    case TNodReason::Changed:
        // Watched nodes come here as well as the main one.
        RequestRefresh(true);
        return;
    case TNodReason::ChildAdded:
    case TNodReason::ChildRemoved:
        return;
    }
}

void TWActiveNodForm::Step(TFormStep kind)
{
    TWActiveForm::Step(kind);
    switch (kind) {
    case TFormStep::Build:
        // Taken in the Build step, before the first refresh and any flush of the controls, so it
        // holds the node as it was when the form opened.
        TakeSnapshot();
        return;
    case TFormStep::Free: {
        // The base step has already freed the children and owned objects; now the subscriptions
        // end, again over a copy because UnwatchNode changes the list.
        const std::vector<TNod*> watched = m_watched;
        for (TNod* other : watched)
            if (other != m_node) UnwatchNode(*other);
        m_watched.clear();
        if (m_node != nullptr) UnsubscribeFrom(*m_node);
        m_node = nullptr;
        return;
    }
    case TFormStep::Load:
    case TFormStep::Refresh:
    case TFormStep::Flush:
    case TFormStep::Stop:
        return;
    }
}
