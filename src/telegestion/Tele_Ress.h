#pragma once

// The resource that watches a telegestion agent: its witness is on while the agent is in error (its state
// neither 0 nor 2), and its output "Status" is the agent's run state (0 off, 1 on, 2 on with actions).
// Abstract: a concrete class says which agents it accepts (AcceptedAgentClass); an "Agent" that names a node
// of another class is kept as written and watched as none. It never owns the agent. Its page chooses the agent
// among those of the telegestion folder; the choice is a posted field, applied at the alias's write level.

#include "resources/Ress.h"

namespace TRessTeleProp {
inline constexpr std::int32_t Agent = 27;
inline constexpr std::int32_t Status = 28;
} // namespace TRessTeleProp

class TNodAgentTelegestion;

class TNodRessTelegestion : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessTelegestion);
    TNodRessTelegestion();

    // The agents this resource accepts.
    virtual const TNodClass& AcceptedAgentClass() const = 0;
    // The agent watched: the final target of "Agent" when it is of the accepted class; nil otherwise.
    TNodAgentTelegestion* Agent() const { return m_agent; }
    std::int32_t AgentRunState() const { return m_status; }

    // ---- TNodRess
    void Process() override;
    std::string GetValueText() override;
    // Tab 10 shows "Status:" and the value text; installers get tab 13 "Parameters", whose "Link" section
    // holds the select of the folder's agents of the accepted class.
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

private:
    void ResolveAgent();

    TNodAgentTelegestion* m_agent = nullptr;
    std::int32_t m_status = 0;
};
