#pragma once

// What the tele-alarm benchmarks do to a user: argument 1 names the agent with its parameter (an address, a
// number), chosen by the planning, and the user is told of group 1's events.

#include "kernel/K2QOD.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribSet.h"
#include "web/Srv_User.h"
#include "web/Srv_UserDiff.h"

#include <string_view>

// False when the tree refuses any of it.
[[nodiscard]] inline bool BenchDiffuse(TNodUser& user, TNod& agent, std::string_view param)
{
    QodValue v;
    QodSetSmall(v, 1);
    bool ok = user.SetPropValue(TUserProp::DiffCount, v);
    TNodPropUserDiffArg* arg = user.DiffArg(1);
    ok = ok && arg != nullptr && arg->AgentAlias()->SetValueText(agent.GetRootPath())
        && arg->ChildById(TDiffArgProp::Param)->SetValueText(param);
    ok = ok && user.SetPropValue(TUserProp::DiffType, v) && user.SetPropValue(TUserProp::DiffPlanning, v);
    if (!ok) return false;
    user.SelectDiffArg();
    auto* set = user.ChildById(TUserProp::GroupDiff)->As<TNodPropAttribSet>();
    if (!arg->Selected() || set == nullptr) return false;
    TAttribSet groups {};
    (void)AttribSetPut(groups, 1, true);
    (void)set->Assign(groups);
    return true;
}
