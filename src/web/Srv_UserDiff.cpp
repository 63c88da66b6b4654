// The users' alarm diffusion arguments and the choice of a user's active one.

#include "web/Srv_UserDiff.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Status.h"
#include "kernel/K2Tool.h"
#include "kernel/K2ToolStr.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_BDClass.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::uint8_t kPropReadOnly = 0x9E;
// The statuses as the bytes that an argument's Error() returns, so the two compare without a
// conversion.
constexpr std::uint8_t kStatusNo = StatusCode(TStatus::No);
constexpr std::uint8_t kStatusWait = StatusCode(TStatus::Wait);
constexpr std::uint8_t kStatusOk = StatusCode(TStatus::Ok);
constexpr std::uint8_t kStatusErrorParam = StatusCode(TStatus::ErrorParam);

// Store texts of the diffusion tab.
constexpr std::int32_t kTextDiffTab = 3510001; // "Notification"
constexpr std::int32_t kTextDiffCount = 3510201; // "Count of notification periods"
constexpr std::int32_t kTextDiffClear = 3510401; // "Clear"

// Why an argument sends nothing, and what makes it send, said on its row.
constexpr std::int32_t kTextActive = 6732701; // "Active"
constexpr std::int32_t kTextWhyUserOff = 6730801; // "Inactive: the user is disabled (tick Enabled)"
constexpr std::int32_t kTextWhyPlanning = 6731001; // "Inactive: the week planning chooses"
constexpr std::int32_t kTextWhyPriority = 6731201; // "Inactive: by priority the active one is"
constexpr std::int32_t kTextWhyVariable = 6731401; // "Inactive: the variable chooses"
constexpr std::int32_t kTextMakesActive = 6731601; // "makes this one active"
constexpr std::int32_t kTextVariableMust = 6732801; // "the variable must read"
constexpr std::int32_t kTextNoAgent = 6731801; // "No agent: choose one"
constexpr std::int32_t kTextAgentOff = 6732001; // "Agent off: tick Enabled on its page"
constexpr std::int32_t kTextNoParam = 6732201; // "No destination: give the address"
constexpr std::int32_t kTextNoGroups = 6732401; // "No broadcast group: nothing is sent (Log groups tab)"

// Rows of the tab's controls: the count, then argument n on row kRowFirst + n.
constexpr std::int32_t kRowCount = 100;
// The button is written and looked up under the same pair: argument 3's "Clear" is row 100 + 3 =
// 103, column 2.
constexpr std::int32_t kColumnClear = 2;

// The date format of a result's time on the page.
constexpr int kResultDateFormat = 2;

} // namespace

// "Param" is written through SetParamValue, so its text is cleaned and cut on the way in. "Error"
// has a getter and no setter here: SetResult and StateChanged give it its value. "Agent" binds to
// no member, being a child alias that AgentAlias looks up.
constinit const TNodPropDecl TNodPropUserDiffArg::kProps[] = {
    NodProp(TDiffArgProp::Agent, "Agent", TNodAliasTeleAgent::StaticClass, kPropSaved),
    NodProp(TDiffArgProp::Param, "Param", TNodPropVirtualString::StaticClass, kPropSaved)
        .Get<&TNodPropUserDiffArg::m_param>()
        .Set<&TNodPropUserDiffArg::SetParamValue>(),
    NodProp(TDiffArgProp::Error, "Error", TNodPropVirtualSmall::StaticClass, kPropReadOnly)
        .Get<&TNodPropUserDiffArg::m_error>(),
};
// Saved with the code of the 31-character text property it is; made by its user, never from a record.
DORVAN_NOD_CLASS_DEF(TNodPropUserDiffArg, TNodPropStr31, ClassInfo(7, 178, 307, 0))

std::string UserDiffControl(int argument, int column) { return HTMLCtrlName(kRowCount + argument, column); }

// ---------------------------------------------------------------------------------------------------
// The argument

int TNodPropUserDiffArg::Number() const
{
    // ID 21 gives 21 - 18 = 3; IDs 18 and 29 fall outside 1 to 10 and give 0.
    const int n = ID() - kDiffArgIdBase;
    return n >= 1 && n <= kDiffArgMax ? n : 0;
}

// Null when the argument has no parent or hangs under a node of another class, so callers test it
// before use.
TNodUser* TNodPropUserDiffArg::User() const { return Parent() != nullptr ? Parent()->As<TNodUser>() : nullptr; }

TNodAliasTeleAgent* TNodPropUserDiffArg::AgentAlias()
{
    // A child with this ID but of another class counts as no alias.
    TNod* child = ChildById(TDiffArgProp::Agent);
    return child != nullptr ? child->As<TNodAliasTeleAgent>() : nullptr;
}

TNod* TNodPropUserDiffArg::Agent()
{
    // The chain is followed at each call and nothing is kept, so a new target is seen by the next
    // caller.
    TNodAliasTeleAgent* alias = AgentAlias();
    return alias != nullptr ? AliasFinalTarget(alias) : nullptr;
}

void TNodPropUserDiffArg::SetParamValue(const QodValue& value)
{
    // The destination reaches protocol lines and mail headers: no control character is kept.
    QodValue clean;
    QodSetString(clean, StrReplaceCtrl(QodValueToText(value), ' '));
    StorePropStrCut(TDiffArgProp::Param, clean, m_param, kDiffParamMax);
}

void TNodPropUserDiffArg::SetResult(std::uint8_t status, std::string_view text)
{
    // The property holds a signed byte and Error() casts it back, so no code is lost: 200 is
    // stored as -56 and reads as 200 again. Comparing in the signed form keeps codes above 127
    // from looking changed each time.
    const auto code = static_cast<std::int8_t>(status);
    if (code != m_error) {
        m_error = code;
        ChangedById(TDiffArgProp::Error);
    }
    // The text is copied, so the caller's view need not outlive the call. An empty view is fine
    // and clears the former text.
    m_resultText = std::string(text.substr(0, kDiffResultTextMax));
    // The time moves on even when the status is the same as before: two identical failures show
    // the time of the second.
    m_resultTime = NowLocal();
    // This comes last because the user reads the new status back from the argument and may move
    // the selection at once.
    if (TNodUser* user = User()) user->OnDiffArgResult(*this);
}

bool TNodPropUserDiffArg::IsActive(bool excludeParamErrors)
{
    // The selection is a mark left by the user's last SelectDiffArg, while the user's enabling is
    // read at the time of the call. With excludeParamErrors, an argument whose destination was
    // refused counts as inactive until another status replaces that one.
    TNodUser* user = User();
    if (!m_selected || user == nullptr || !user->Enabled()) return false;
    return !excludeParamErrors || Error() != kStatusErrorParam;
}

void TNodPropUserDiffArg::StateChanged(TNodCommand kind)
{
    TNodPropStr31::StateChanged(kind);
    // A new argument starts with no result and unselected. The members are set directly, without
    // SetResult, so the user's priority choice is not touched; SelectDiffArg marks the argument
    // later if it is the chosen one.
    if (kind == TNodCommand::Create) {
        m_error = static_cast<std::int8_t>(kStatusNo);
        m_selected = false;
    }
}

void TNodPropUserDiffArg::PropChanged(TNod& node)
{
    TNodPropStr31::PropChanged(node);
    // Only the "Agent" child matters here: a change of "Param" or "Error" leaves the result and
    // the choice as they are.
    if (node.ID() != TDiffArgProp::Agent || &node == this) return;
    // Another agent: the old result says nothing of it.
    SetResult(kStatusNo, {});
    // The No status just set makes OnDiffArgResult return without moving the choice, so the search
    // is asked for here. It restarts from argument 1 because the new agent may make an argument of
    // higher priority usable.
    TNodUser* user = User();
    if (user != nullptr && user->DiffType() == TDiffType::ByPriority) user->NextPriorityArg(true);
}

// ---------------------------------------------------------------------------------------------------
// The user's side

TNodPropUserDiffArg* TNodUser::DiffArg(int n)
{
    // Callers may pass a choice of 0, meaning none, and get null. Without the test, 0 would look
    // up ID 18, which is not an argument's.
    if (n < 1 || n > kDiffArgMax) return nullptr;
    TNod* child = ChildById(kDiffArgIdBase + n);
    return child != nullptr ? child->As<TNodPropUserDiffArg>() : nullptr;
}

TNodPropUserDiffArg* TNodUser::ActiveDiffArg()
{
    // Reads the marks without working out the choice again, and without looking at whether the
    // user is enabled; IsActive adds that test. SelectDiffArg marks at most one argument, so the
    // first one found is enough.
    for (int n = 1; n <= kDiffArgMax; ++n)
        if (TNodPropUserDiffArg* arg = DiffArg(n); arg != nullptr && arg->Selected()) return arg;
    return nullptr;
}

void TNodUser::SyncDiffArgs()
{
    // The loop runs to the maximum and not to the count, so that surplus arguments are found too.
    // Going from 5 to 3 deletes arguments 4 and 5; calling again with the same count makes and
    // deletes nothing.
    for (int n = 1; n <= kDiffArgMax; ++n) {
        TNodPropUserDiffArg* arg = DiffArg(n);
        if (n <= m_diffCount) {
            if (arg == nullptr) {
                TNod* made = AddProp(kDiffArgIdBase + n, TNodPropUserDiffArg::StaticClass(), kPropSaved, 0);
                arg = made != nullptr ? made->As<TNodPropUserDiffArg>() : nullptr;
            }
            // Only an empty label gets the default, "Diff.4 ?" for argument 4, so a label already
            // given is kept.
            if (arg != nullptr && arg->GetValueText().empty())
                (void)arg->SetValueText("Diff." + std::to_string(n) + " ?");
        } else if (arg != nullptr) {
            (void)DeleteProp(kDiffArgIdBase + n, TNodPropUserDiffArg::StaticClass());
        }
    }
    // The periods take their labels from the arguments, so the arguments must be made and named
    // first.
    SyncPlanningPeriods();
    // Deleting or making arguments can leave the marks out of step with the choice. Before the
    // user runs nothing is selected, which also keeps SelectDiffArg from moving the event marks
    // during a load.
    if (State() == TNodState::Running) SelectDiffArg();
}

TNod* TNodUser::DiffPlanning()
{
    TNod* planning = ChildById(TUserProp::DiffPlanning);
    return planning != nullptr && planning->GetClassCode() == kPlanningWeekCode ? planning : nullptr;
}

void TNodUser::MakeDiffPlanning()
{
    const TNodRoot* root = Root();
    const TNodClassRegistry* registry = root != nullptr ? root->Registry() : nullptr;
    // Any child already under this ID stops the creation, even one that DiffPlanning would not
    // accept.
    if (registry == nullptr || ChildById(TUserProp::DiffPlanning) != nullptr) return;
    const TNodClass& week = registry->NodClassFromCode(kPlanningWeekCode);
    // The base class as an answer is taken to mean that the code is not registered. Nothing is
    // made then, rather than a plain node under the planning's ID.
    if (&week == &TNod::StaticClass()) return;
    (void)AddProp(TUserProp::DiffPlanning, week, kPropSaved, 0);
}

int TNodUser::PlanningChoice()
{
    // The planning's own value is the number of its current period; a user without a planning
    // falls back on the stored number. The bound is the maximum of ten and not the user's count,
    // so a result may exceed the number of arguments.
    TNod* planning = DiffPlanning();
    const std::int32_t period = planning != nullptr ? planning->GetLong() : m_planningNumber;
    return period >= 0 && period <= kDiffArgMax ? period : 0;
}

void TNodUser::SyncPlanningPeriods()
{
    TNod* planning = DiffPlanning();
    const TNodRoot* root = Root();
    const TNodClassRegistry* registry = root != nullptr ? root->Registry() : nullptr;
    if (planning == nullptr || registry == nullptr) return;
    const TNodClass& periodClass = registry->NodClassFromCode(kPlanningPeriodCode);
    if (&periodClass == &TNod::StaticClass()) return;
    // Period 0 stands for "no argument", so the loop starts there. With a count of 3, P0 to P3 are
    // kept or made and P4 to P10 are removed.
    for (int n = 0; n <= kDiffArgMax; ++n) {
        const std::string name = "P" + std::to_string(n);
        TNod* period = planning->ChildByName(name);
        if (n > m_diffCount) {
            if (period != nullptr) (void)planning->DeleteChild(period);
            continue;
        }
        TNodPropUserDiffArg* arg = n == 0 ? nullptr : DiffArg(n);
        // If argument n could not be made, its period still exists with an empty label, so that
        // period numbers and argument numbers stay aligned.
        const std::string label = n == 0 ? std::string("...") : arg != nullptr ? arg->GetValueText() : std::string();
        if (period == nullptr) {
            period = TNod::Create(periodClass, name, *planning);
            if (period == nullptr) continue;
            // In a planning that already runs, a period added now has to be given its Start
            // command here.
            if (planning->State() == TNodState::Running) period->Command(TNodCommand::Start);
        }
        // Writing only a label that differs spares the planning a change at each call, since the
        // page calls this at every display.
        if (period->GetValueText() != label) (void)period->SetValueText(label);
    }
}

int TNodUser::DiffSelection()
{
    // Works out the number without changing any mark; 0 means no argument. In priority mode the
    // answer is the number that NextPriorityArg last settled on, not a new search.
    switch (DiffType()) {
    case TDiffType::ByPlanning:
        return PlanningChoice();
    case TDiffType::ByPriority:
        return m_diffId;
    case TDiffType::ByVariable: {
        if (m_path.empty() || Root() == nullptr) return 0;
        TNod* node = Root()->FindPath(m_path);
        // The path may lead to an alias, whose final target holds the value. A path or an alias
        // that leads nowhere chooses no argument.
        if (node != nullptr && node->As<TNodAlias>() != nullptr) node = AliasFinalTarget(node);
        if (node == nullptr) return 0;
        // The value is the argument's number: 3 chooses argument 3, while 0, -1 and 11 choose
        // none.
        const std::int32_t value = node->GetLong();
        return value >= 0 && value <= kDiffArgMax ? value : 0;
    }
    }
    return 0;
}

void TNodUser::SelectDiffArg()
{
    // The choice is worked out once and each argument is set or cleared against it, so the former
    // mark goes in the same pass.
    const int chosen = DiffSelection();
    for (int n = 1; n <= kDiffArgMax; ++n)
        if (TNodPropUserDiffArg* arg = DiffArg(n)) arg->SetSelected(n == chosen);
    if (chosen >= 1 && chosen <= kDiffArgMax) return;
    // No argument active: with AckNoDiff the events of this period are taken as received, so that they
    // are never sent later.
    if (!m_ackNoDiff || WebContext().journalNewestEventId == nullptr) return;
    const std::int32_t newest = WebContext().journalNewestEventId();
    // A negative id gives nothing to acknowledge, and both marks stay where they are.
    if (newest < 0) return;
    if (newest != m_lastEventId) {
        m_lastEventId = newest;
        ChangedById(TUserProp::LastEventId);
    }
    m_workingEventId = newest;
}

bool TNodUser::DiffArgUsable(int n)
{
    // Usable means that the argument exists and its agent resolves and is on. The last status
    // plays no part, so an argument that failed can be chosen again later. Without the agents'
    // service no argument is usable.
    TNodPropUserDiffArg* arg = DiffArg(n);
    TUserDiffusionAgents* agents = WebContext().diffusionAgents;
    if (arg == nullptr || agents == nullptr) return false;
    TNod* agent = arg->Agent();
    return agent != nullptr && agents->IsAlarmAgentOn(*agent);
}

void TNodUser::NextPriorityArg(bool restart)
{
    // The search first steps on from the start. A restart begins at 10, so argument 1 is the first
    // one tried; otherwise, with argument 2 current, the first one tried is 3.
    const int start = restart ? kDiffArgMax : std::clamp<int>(m_diffId, 1, kDiffArgMax);
    int n = start;
    bool found = false;
    do {
        n = n >= kDiffArgMax ? 1 : n + 1;
        if (DiffArg(n) == nullptr) {
            // The arguments are numbered from 1: past the last one, the search goes on at 1.
            n = kDiffArgMax;
            continue;
        }
        if (DiffArgUsable(n)) {
            found = true;
            break;
        }
    } while (n != start);
    // With no usable argument the choice goes to 1, so that priority mode still names an argument.
    if (!found || n > m_diffCount) n = 1;
    if (n != m_diffId) {
        m_diffId = static_cast<std::int8_t>(n);
        ChangedById(TUserProp::DiffID);
    }
    // The marks are set again even when the number has not moved, because the mode may have just
    // changed to priority.
    if (State() == TNodState::Running) SelectDiffArg();
}

void TNodUser::OnDiffArgResult(TNodPropUserDiffArg& arg)
{
    if (DiffType() != TDiffType::ByPriority) return;
    const std::uint8_t status = arg.Error();
    // A success sends the choice back to the top. If 1 failed and 2 then sent, the next event goes
    // to 1 again, provided its agent is on.
    if (status == kStatusOk) {
        NextPriorityArg(true);
        return;
    }
    // No result, or a sending still under way, is not a failure.
    if (status == kStatusNo || status == kStatusWait) return;
    // A failure reported by an argument that is no longer the selected one must not push the
    // choice past the current one.
    if (arg.Selected()) NextPriorityArg(false);
}

void TNodUser::AdvanceLastEventId(std::int32_t id)
{
    // Both marks only ever move forward: an event received is never offered again.
    m_workingEventId = std::max(m_workingEventId, id);
    m_lastEventId = std::max(m_lastEventId, id);
}

// Moves the working mark alone and never backwards: with the mark at 50, an id of 40 changes
// nothing. m_lastEventId is left as it is.
void TNodUser::SetWorkingEventId(std::int32_t id) { m_workingEventId = std::max(m_workingEventId, id); }

std::string TNodUser::PlanningArgLabel()
{
    // PlanningChoice is bounded by ten only, so the count is tested here: a choice of 7 with 3
    // arguments gives "...".
    const int n = PlanningChoice();
    if (m_value && n >= 1 && n <= m_diffCount)
        if (TNodPropUserDiffArg* arg = DiffArg(n)) return arg->GetValueText();
    return "...";
}

void TNodUser::SetDiffCountValue(const QodValue& value)
{
    const std::int8_t before = m_diffCount;
    StorePropSmallRange(TUserProp::DiffCount, value, m_diffCount, 1, kDiffArgMax);
    // Made while the tree loads too: the saved arguments' records follow the count's.
    SyncDiffArgs();
    if (m_diffCount < before && DiffType() == TDiffType::ByPriority && m_diffId > m_diffCount) NextPriorityArg(false);
}

void TNodUser::SetDiffTypeValue(const QodValue& value)
{
    const std::int8_t before = m_diffType;
    StorePropSmallRange(TUserProp::DiffType, value, m_diffType, 0, 2);
    // Writing the same mode again must not restart the priority search and lose the current
    // fall-back.
    if (m_diffType == before) return;
    // NextPriorityArg refreshes the marks itself when the user runs; the other modes have no
    // search to do and need only the marks.
    if (DiffType() == TDiffType::ByPriority)
        NextPriorityArg(true);
    else if (State() == TNodState::Running)
        SelectDiffArg();
}

void TNodUser::SetLastEventIdValue(const QodValue& value)
{
    // Written as a whole (a load, the journal's clearing): the working mark follows.
    StorePropLong(TUserProp::LastEventId, value, m_lastEventId);
    // A plain assignment, where AdvanceLastEventId takes the larger value: this is the road by
    // which the working mark can go back.
    m_workingEventId = m_lastEventId;
}

// ---------------------------------------------------------------------------------------------------
// The diffusion tab of the user page

void UserDiffApply(THTMLBuffer& html, TNodUser& user, bool manage)
{
    // A display of the page, a post of another sub-page or a request without the right to manage
    // changes nothing.
    if (!manage || html.PageMode() != kUserDiffPage || !html.IsPostRequest()) return;
    std::string posted;
    for (int n = 1; n <= kDiffArgMax; ++n) {
        TNodPropUserDiffArg* arg = user.DiffArg(n);
        // The presence of the button's field is the command; the posted value is not looked at.
        // Clearing sets the No status, which leaves the priority choice where it is.
        if (arg != nullptr && html.FindPostedField(UserDiffControl(n, kColumnClear), posted, 15))
            arg->SetResult(kStatusNo, {});
    }
}

void UserDiffWrite(THTMLBuffer& html, TNodUser& user, bool manage)
{
    // May be null. The page then shows the agents' captions in place of the selects, and no
    // destination fields.
    TUserDiffusionAgents* agents = WebContext().diffusionAgents;
    html.FormTableBeginDefault();
    html.FieldRowBegin(IntlText(kTextDiffCount));
    html.WriteNodValue(user.ChildById(TUserProp::DiffCount), manage, 3);
    html.FieldRowEnd();
    html.TableEnd();
    html.Tag("<table id=\"DiffArgs\" cellspacing=\"1\" cellpadding=\"2\">");
    for (int n = 1; n <= user.DiffCountValue(); ++n) {
        TNodPropUserDiffArg* arg = user.DiffArg(n);
        if (arg == nullptr) continue;
        html.Tag("<tr");
        html.Attr("id", "DIFF" + IntToStrZero(n, 2));
        // The tag is still open here, so this adds attributes to the row; the next line closes it.
        if (arg->Selected()) html.Tag(" class=\"DiffSelected\" style=\"background-color:#C8E6C8\"");
        html.Tag("><td>").Int(n).Tag("</td><td>");
        html.WriteNodValue(arg, manage, 25);
        html.Tag("</td><td>");
        TNodAliasTeleAgent* alias = arg->AgentAlias();
        TNod* agent = arg->Agent();
        // The select posts under the alias's path, so it needs the alias as well as the right and
        // the service. Otherwise the agent's caption is shown, or an empty cell when there is
        // none.
        if (alias != nullptr && manage && agents != nullptr)
            agents->WriteAgentSelect(html, *alias);
        else if (agent != nullptr)
            html.Text(agent->GetCaption());
        if (agent != nullptr && agents != nullptr && agents->AsksParam(*agent)) {
            html.Tag("<br>");
            html.WriteNodValue(arg->ChildById(TDiffArgProp::Param), manage, 25);
        }
        // Why it sends nothing, and what makes it send.
        html.Tag("</td><td class=\"DiffWhy\">");
        html.Text(UserDiffArgReason(user, *arg));
        html.Tag("</td><td>");
        // The test is on the path and not on the agent: an alias whose target is not found still
        // shows its last status.
        if (alias != nullptr && !alias->GetTargetPath().empty()) {
            if (arg->Error() > kStatusNo && manage)
                html.WriteCommandButton(kRowCount + n, kColumnClear, 0, 0, IntlText(kTextDiffClear));
            html.Text(StatusText(arg->Error()));
            // SetResult stamps a time on a clearing too, so text and time are shown only for a
            // real status.
            if (arg->Error() != kStatusNo) {
                if (!arg->ResultText().empty()) html.Text(", " + arg->ResultText());
                html.Text(" (" + SecondsToText(arg->ResultTime(), kResultDateFormat) + ")");
            }
        }
        html.Tag("</td></tr>");
    }
    html.Tag("</table>");
    // The events a user receives are those of his broadcast groups: none, and nothing is sent.
    TNod* groups = user.ChildById(TUserProp::GroupDiff);
    auto* set = groups != nullptr ? groups->As<TNodPropAttribSet>() : nullptr;
    // The warning needs a set that exists and is empty; a user without this property gets none.
    if (set != nullptr && AttribSetIsEmpty(set->Set())) {
        html.Tag("<p id=\"DiffNoGroups\">");
        html.Text(IntlText(kTextNoGroups));
        html.Tag("</p>");
    }
}

std::string UserDiffArgReason(TNodUser& user, TNodPropUserDiffArg& arg)
{
    TUserDiffusionAgents* agents = WebContext().diffusionAgents;
    // The reasons add up rather than exclude each other, so the reader sees everything to put
    // right at once, the agent's faults before the user's and the mode's.
    std::vector<std::string> why;
    TNod* agent = arg.Agent();
    if (agent == nullptr)
        why.push_back(IntlText(kTextNoAgent));
    else if (agents != nullptr && !agents->IsAlarmAgentOn(*agent))
        why.push_back(IntlText(kTextAgentOff));
    // A destination made of blanks counts as missing.
    if (agent != nullptr && agents != nullptr && agents->AsksParam(*agent) && StrTrim(arg.Param()).empty())
        why.push_back(IntlText(kTextNoParam));
    // While the user is disabled no argument is active, so the mode's choice is not explained on
    // top of it.
    if (!user.Enabled()) {
        why.push_back(IntlText(kTextWhyUserOff));
    } else if (!arg.Selected()) {
        const int chosen = user.DiffChoice();
        const std::string chosenText = chosen >= 1 && chosen <= kDiffArgMax ? std::to_string(chosen) : "...";
        const std::string priority = IntlText(kTextMakesActive);
        switch (user.DiffType()) {
        case TDiffType::ByPlanning:
            // The planning's choice, and the mode that needs none.
            why.push_back(IntlText(kTextWhyPlanning) + " " + chosenText + "; \"" + IntlText(kTextDiffTypeMode)
                + "\" = \"" + IntlText(kTextDiffTypePriority) + "\" " + priority);
            break;
        case TDiffType::ByPriority:
            why.push_back(IntlText(kTextWhyPriority) + " " + chosenText);
            break;
        case TDiffType::ByVariable:
            // For argument 2 while the variable reads 5, the row names 5 as the choice and then 2
            // as the value needed.
            why.push_back(IntlText(kTextWhyVariable) + " " + chosenText + "; " + IntlText(kTextVariableMust) + " "
                + std::to_string(arg.Number()));
            break;
        }
    }
    std::string text;
    // The separator comes before each reason but the first, so a single reason stands alone.
    for (const std::string& each : why) text += (text.empty() ? "" : " - ") + each;
    return text.empty() ? IntlText(kTextActive) : text;
}

void UserDiffModeWrite(THTMLBuffer& html, TNodUser& user, bool manage)
{
    TNod* mode = user.ChildById(TUserProp::DiffType);
    if (mode == nullptr) return;
    // The position in the list is both the posted value and the TDiffType, so the order must
    // follow the enum: option "2" is ByPriority.
    static constexpr std::array<std::int32_t, 3> kModes { kTextDiffTypeVariable, kTextDiffTypePlanning,
        kTextDiffTypePriority };
    const int current = static_cast<int>(user.DiffType());
    html.WriteSectionRowIntl(TAttribText::Broadcast);
    html.FieldRowBegin(IntlText(kTextDiffTypeMode));
    if (manage) {
        // The select is named by the node's path, so the choice is posted to DiffType itself.
        html.SelectBegin(1, 0, false, mode->GetRootPath());
        for (std::size_t i = 0; i < kModes.size(); ++i)
            html.WriteOption(std::to_string(i), IntlText(kModes[i]), static_cast<int>(i) == current);
        html.SelectEnd();
    } else if (current >= 0 && static_cast<std::size_t>(current) < kModes.size()) {
        html.Text(IntlText(kModes[static_cast<std::size_t>(current)]));
    }
    html.FieldRowEnd();
    if (user.DiffType() != TDiffType::ByVariable) return;
    html.FieldRowBegin(IntlText(kTextDiffTypeVariable));
    html.WriteNodValue(user.ChildById(TUserProp::Path), manage, 40);
    html.FieldRowEnd();
    const int chosen = user.DiffChoice();
    // A choice of 0 gives a null argument and the row reads "0 : ..."; a chosen argument 3 reads
    // "3 : " and its label.
    TNodPropUserDiffArg* arg = user.DiffArg(chosen);
    html.WriteInfoRow(IntlText(kTextDiffTypeChosen),
        std::to_string(chosen) + " : " + (arg != nullptr ? arg->GetValueText() : std::string("...")));
}

std::int32_t UserDiffTabText() { return kTextDiffTab; }

bool UserPlanningOffered(TNodUser& user)
{
    // Asked again when a post arrives, since the mode may have changed after the page was shown.
    return (user.Role() == TUserRole::Ordinary || user.Role() == TUserRole::Administrator)
        && user.DiffType() == TDiffType::ByPlanning && user.DiffPlanning() != nullptr
        && WebContext().userPlanningWrite != nullptr;
}

void UserPlanningApply(THTMLBuffer& html, TNodUser& user, bool manage)
{
    TNod* planning = user.DiffPlanning();
    // BeginFormRead stands last, so the reading of the form starts only once the other tests have
    // passed.
    if (!manage || html.PageMode() != kUserPlanningPage || !html.IsPostRequest() || planning == nullptr
        || WebContext().userPlanningPost == nullptr || !UserPlanningOffered(user) || !html.BeginFormRead())
        return;
    std::string value;
    int code = 0;
    // Each posted action is handed to the planning's editor in turn; value and code are filled
    // anew for each one.
    while (html.NextPostedAction(value, kHTMLTextMax, code))
        WebContext().userPlanningPost(html, *planning, value, code);
    // Periods added, removed or renamed by the editor's buttons go back to the arguments'.
    user.SyncPlanningPeriods();
}

void UserPlanningWrite(THTMLBuffer& html, TNodUser& user, bool manage)
{
    TNod* planning = user.DiffPlanning();
    if (planning == nullptr || WebContext().userPlanningWrite == nullptr) return;
    // Done before the editor is written, so that it shows the arguments' present count and labels.
    user.SyncPlanningPeriods();
    WebContext().userPlanningWrite(html, *planning, manage);
}
