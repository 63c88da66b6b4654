#pragma once

// The users' alarm diffusion arguments. A user (web/Srv_User.h) holds up to ten of them as its property
// children "DIFF01" to "DIFF10" (IDs 19 to 28); each names a tele-alarm agent through its "Agent" alias and
// gives the agent the destination to use ("Param": a phone number, a mail address). One argument at most
// is the user's active one, chosen by the user's DiffType: by the value of a variable (0), by the week
// planning (1), or by priority with fall-back to the next argument when one fails (2). The agents report
// every sending back into the argument (SetResult), which in priority mode moves the choice on.
//
// The agents and the journal live above the web server: what the arguments ask of them goes through the
// web context (TUserDiffusionAgents, given by the telegestion folder; the journal's newest event id, given
// by the journal). An argument owns its texts; it never owns its agent.

#include "kernel/K2Time.h"
#include "tree/Nod_Property.h"

#include <cstdint>
#include <string>
#include <string_view>

class THTMLBuffer;
class TNodAlias;
class TNodAliasTeleAgent;
class TNodUser;

namespace TDiffArgProp {
inline constexpr std::int32_t Agent = 1;
inline constexpr std::int32_t Param = 2;
inline constexpr std::int32_t Error = 3;
} // namespace TDiffArgProp

// Argument n (1 to 10) is the user's property child of ID kDiffArgIdBase + n.
inline constexpr std::int32_t kDiffArgIdBase = 18;
inline constexpr int kDiffArgMax = 10;
// The class codes of the weekly schedule and of a schedule's period: the users' week plannings are made and
// labelled through the class registry (the schedules live above this layer).
inline constexpr std::int32_t kPlanningWeekCode = 163;
inline constexpr std::int32_t kPlanningPeriodCode = 161;
// A weekly schedule's day plans, Monday to Sunday, and their texts of 96 digits (a period a quarter-hour).
inline constexpr std::int32_t kPlanningMondayId = 9;
inline constexpr std::size_t kDiffParamMax = 63;
inline constexpr std::size_t kDiffResultTextMax = 127;

// Modes of a user's DiffType.
enum class TDiffType : std::uint8_t {
    ByVariable = 0,
    ByPlanning = 1,
    ByPriority = 2,
};

// What the users' diffusion asks of the tele-alarm agents (implemented above the web server).
class TUserDiffusionAgents {
public:
    virtual ~TUserDiffusionAgents() = default;
    // The node is a tele-alarm agent and it is on.
    [[nodiscard]] virtual bool IsAlarmAgentOn(TNod& node) = 0;
    // The agent wants a destination in its arguments' "Param" (a mail address, a number).
    [[nodiscard]] virtual bool AsksParam(TNod& agent) = 0;
    // The select of the tele-alarm agents bound to the alias: named by the alias's path, "..." first.
    virtual void WriteAgentSelect(THTMLBuffer& html, TNodAlias& alias) = 0;
};

class TNodPropUserDiffArg : public TNodPropStr31 {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPropUserDiffArg);

    // 1 to 10 from the ID; 0 for a node out of place.
    int Number() const;
    TNodUser* User() const;
    TNodAliasTeleAgent* AgentAlias();
    // The node at the end of the "Agent" chain; nil when unset, unresolved or looping.
    TNod* Agent();
    const std::string& Param() const { return m_param; }
    std::uint8_t Error() const { return static_cast<std::uint8_t>(m_error); }
    [[nodiscard]] bool Selected() const { return m_selected; }
    void SetSelected(bool on) { m_selected = on; }
    const std::string& ResultText() const { return m_resultText; }
    TKernelTime ResultTime() const { return m_resultTime; }

    // The outcome of a sending: "Error" := status (notified only when it differs), the text (127
    // characters) and the local time; then the user's reaction in priority mode.
    void SetResult(std::uint8_t status, std::string_view text);
    // Selected, its user enabled, and, when asked, its status not 8 "Error Param".
    [[nodiscard]] bool IsActive(bool excludeParamErrors);

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

private:
    void SetParamValue(const QodValue& value);

    std::string m_param;
    std::int8_t m_error = 1;
    bool m_selected = false;
    std::string m_resultText;
    TKernelTime m_resultTime = 0;
};

// The diffusion tab of the user page (sub-page 1): its posted "Clear" buttons applied by a request that
// may manage the user, then its rows. The count, the labels, the agents and the destinations post under
// their nodes' paths (the form's own road, which checks the levels); argument n's "Clear" button posts the
// command of row 100 + n, column 2.
inline constexpr std::int32_t kUserDiffPage = 1;
void UserDiffApply(THTMLBuffer& html, TNodUser& user, bool manage);
void UserDiffWrite(THTMLBuffer& html, TNodUser& user, bool manage);

// The planning tab of the user page (sub-page 2, offered while DiffType is 1): the week planning's editor, its
// periods labelled "..." and the arguments' labels. Its posts go to the planning for a POST of a request that
// may manage the user; the periods' count and labels stay the arguments' whatever is posted.
inline constexpr std::int32_t kUserPlanningPage = 2;
[[nodiscard]] bool UserPlanningOffered(TNodUser& user);
void UserPlanningApply(THTMLBuffer& html, TNodUser& user, bool manage);
void UserPlanningWrite(THTMLBuffer& html, TNodUser& user, bool manage);
// The control name of an argument's command (column 2: "Clear").
std::string UserDiffControl(int argument, int column);
// The caption of the tab.
std::int32_t UserDiffTabText();
// What an argument's row says of it: "Active", or why it sends nothing and what makes it send (no agent, the
// agent off, no destination, the user disabled, another argument chosen by the mode and what chooses this one).
std::string UserDiffArgReason(TNodUser& user, TNodPropUserDiffArg& arg);

// The "Broadcast" section of the user page's first tab: the row "Mode de diffusion" (the choice of DiffType,
// posted under its node's path) and, while a variable chooses, its path and the argument it chooses now.
void UserDiffModeWrite(THTMLBuffer& html, TNodUser& user, bool manage);

// The texts of the modes: the row's caption and the choices, French in every language.
inline constexpr std::int32_t kTextDiffTypeMode = 6730301; // "Mode de diffusion"
inline constexpr std::int32_t kTextDiffTypeVariable = 6730401; // "Suivant variable"
inline constexpr std::int32_t kTextDiffTypePlanning = 3861201; // "Weekly planning"
inline constexpr std::int32_t kTextDiffTypePriority = 6730501; // "Par priorité"
inline constexpr std::int32_t kTextDiffTypeChosen = 6730601; // "ID et libellé de la diffusion"
