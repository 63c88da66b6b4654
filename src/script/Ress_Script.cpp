/*
 * Drives a resource's script task from the node's ticks and carries line state between the two.
 * Start stops the cycle timer and enables ticks; once the start delay is over, a tick runs one
 * slice whenever the timer is stopped or expired. Link activity is handed down to the task, while
 * end requests from the task and the resource are merged on the way up.
 */
#include "script/Ress_Script.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "script/Nod_Script.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::uint8_t kInstallerLevel = 3;
// The tool bar picture of the "Script..." button.
constexpr std::int32_t kImageScript = 14569;

} // namespace

constinit const TNodPropDecl TNodRessScript::kProps[] = {
    NodProp(TScriptProp::Script, "Script", TNodScriptTsk::StaticClass, kFlagsSaved),
};
DORVAN_NOD_CLASS_DEF(TNodRessScript, TNodFolder, ClassInfo(0, 306, kDefaultIcon, kTextScriptCaption))

void TNodRessScript::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Start:
        MsTimerStop(m_cycle);
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        // One slice per cycle, once the program has settled.
        if (Uptime() > kStartDelay && (m_cycle == kMsTimerStopped || MsTimerExpired(m_cycle))) {
            // Set before the slice runs, so the slice's own time counts within the 100 ms instead
            // of adding to it.
            MsTimerSet(m_cycle, kCycleMs);
            if (TNodScriptTsk* task = Task()) task->RunSlice();
        }
        break;
    default:
        break;
    }
}

// Nil when the child is absent and also when it is of another class, so callers need one test.
TNodScriptTsk* TNodRessScript::Task()
{
    TNod* task = ChildById(TScriptProp::Script);
    return task != nullptr ? dynamic_cast<TNodScriptTsk*>(task) : nullptr;
}

void TNodRessScript::SetLinkActive(bool on)
{
    m_linkActive = on;
    if (TNodScriptTsk* task = Task()) task->SetLinkActive(on);
}

bool TNodRessScript::TakeEndRequest()
{
    bool asked = m_endRequest;
    m_endRequest = false;
    // The task's call stands left of the || on purpose: if asked came first, a true value would
    // skip the call and leave the task's own request pending.
    if (TNodScriptTsk* task = Task()) asked = task->TakeEndRequest() || asked;
    return asked;
}

void TNodRessScript::WriteScriptButton(THTMLPage& html)
{
    TNod* task = TaskNod();
    if (task == nullptr || html.UserLevel() < kInstallerLevel) return;
    html.ToolbarAdd(kImageScript, IntlText(kTextScriptButton),
        html.NodWindowOpenScript(task, 0, TResizable::Yes, 700, 1000, "WF" + task->GetName(), ""));
}

void TNodRessScript::WriteHTMLPage(THTMLPage& html)
{
    const std::string title = TNod::ClassCaption(Class()) + " \"" + GetName() + "\"";
    html.PageBegin(title, 0);
    WriteScriptButton(html);
    html.FormBeginHeader(title, 0, THeaderButtons(), 0, this);
    html.WriteTextRow("Status:", TaskNod() != nullptr ? TaskNod()->GetValueText() : std::string());
    html.PageEnd();
}
