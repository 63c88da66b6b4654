#pragma once

// The telegestion folder: the one folder of the agents (the process folder's child 14 "Telegestion"), which
// owns every remote action of every agent in one list, newest first, and steps one of them per scheduler
// pass. It frees an action when the action's deadline has passed or when its agent or target went; the
// pages list, abort and delete actions through it. It also answers the users' diffusion (which agents are
// tele-alarm agents that are on, the agent picker of the user page) for the web server below it.
//
// Freeing is marked, then done at the folder's next tick (its safe point): an action may ask for the
// freeing of others, or of itself, from inside its own step.

#include "comm/Net_TeleLink.h"
#include "telegestion/Tele_Agent.h"
#include "web/Srv_UserDiff.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class TNodAlias;

class TNodFolderTelegestion : public TNodMajor, public TUserDiffusionAgents, public TTeleActionLink {
public:
    DORVAN_NOD_CLASS(TNodFolderTelegestion);
    ~TNodFolderTelegestion() override;

    static constexpr std::uint8_t kManageLevel = 3;

    // ---- the actions
    std::uint32_t ActionCounter() const { return m_counter; }
    // The action with that number; nil for 0 or when there is none.
    TATAction* FindAction(std::uint32_t number) const;
    // The first action, newest first, whose agent and target match (nil matches any; both nil gives nil)
    // and whose phase is in the set (empty: any).
    TATAction* FindActionOf(const TNodAgentTelegestion* agent, const TNod* target, TPhaseSet phases) const;
    // Fail(17) on every matching pending action (nil matches any; both nil does nothing); an ended action
    // stays as it ended.
    void AbortActions(const TNodAgentTelegestion* agent, const TNod* target);
    // Frees every matching action (same matching). Called when an agent or a target goes.
    void FreeActions(const TNodAgentTelegestion* agent, const TNod* target);
    // The listed actions, newest first (those marked to be freed are left out).
    template <class F> void ForEachAction(F&& f) const
    {
        for (const auto& action : m_actions)
            if (!action->m_doomed) f(*action);
    }
    std::size_t ActionCountOf(const TNodAgentTelegestion* agent) const;
    // Makes and starts a child agent of the class named "T" and the first free three-digit number; nil
    // when the class is no concrete agent class (one with a class code).
    TNodAgentTelegestion* CreateAgentChild(const TNodClass& cls);

    // ---- the modem search's memory
    const std::string& LastModemPath() const { return m_lastModemPath; }
    void SetLastModemPath(std::string_view path);
    [[nodiscard]] bool SearchResources() const { return m_searchResources; }
    void SetSearchResources(bool on) { m_searchResources = on; }

    // ---- pages
    // A select named by the alias's path: "..." (value "0"), then the agents of the class (value: path,
    // text: caption, selected when the alias names it), leaving out those whose action kinds share nothing
    // with a non-empty protocol set; then a link to the alias's agent.
    void WriteAgentSelect(THTMLPage& html, TNodAlias& alias, const TNodClass& cls, const TProtocolSet& protocols);

    // ---- TUserDiffusionAgents
    [[nodiscard]] bool IsAlarmAgentOn(TNod& node) override;
    [[nodiscard]] bool AsksParam(TNod& agent) override;
    void WriteAgentSelect(THTMLBuffer& html, TNodAlias& alias) override;

    // ---- TTeleActionLink: what the line protocols (the TRSII server) ask of the action of a conversation
    TNodUser* TargetUser(std::uint32_t action) override;
    void KeepAlive(std::uint32_t action) override;
    [[nodiscard]] bool IsTorvel(std::uint32_t action) override;
    void SetPart(std::uint32_t action, int part, std::uint8_t mark) override;
    [[nodiscard]] bool ReadingParts(std::uint32_t action, std::array<std::uint8_t, 8>& parts) override;
    TNod* ActionTarget(std::uint32_t action) override;
    TNod* FirstAgentOfCode(std::int32_t classCode) override;
    void WriteAgentSelectOfCode(
        THTMLPage& html, TNodAlias& alias, std::int32_t classCode, const TProtocolSet& protocols) override;

    // ---- TNod
    // The agents and their actions are the installers' (level 3), as the folder's menu entry.
    std::uint8_t ReadLevel() const override { return kManageLevel; }
    std::uint8_t WriteLevel() const override { return kManageLevel; }
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void WriteHTMLPage(THTMLPage& html) override;
    std::string WriteHTMLMenu(THTMLPage& html) override;

private:
    friend TATAction* TeleAdoptAction(std::unique_ptr<TATAction>, TNodAgentTelegestion&, TNod&);
    using TActionList = std::list<std::unique_ptr<TATAction>>;

    TATAction* Adopt(std::unique_ptr<TATAction> action, TNodAgentTelegestion& agent, TNod& target);
    [[nodiscard]] static bool Matches(const TATAction& action, const TNodAgentTelegestion* agent, const TNod* target);
    // Marks the action to be freed (its Release done now).
    void Doom(TATAction& action);
    void Reap();
    void Tick();
    void FreeAll();

    TActionList m_actions; // newest first
    TActionList::iterator m_cursor = m_actions.end(); // where the next pass starts its turn; end: the head
    bool m_anyDoomed = false;
    std::uint32_t m_counter = 0;
    std::string m_lastModemPath;
    bool m_searchResources = false;
};
