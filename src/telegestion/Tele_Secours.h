#pragma once

// The tele-backup agent (class 115, "TeleBackup LAN->PSTN/IP"): it watches one connection of the site (a
// LAN or IP link to a peer) and, when that link falls silent, carries the traffic over a switched-line call
// instead: it dials through a modem network and opens there a connection of the same protocol to the same
// peer. Other nodes point at the agent's CnxOnUse, an alias the agent keeps on the connection in use (the
// watched one, or the dialled one during a backup), so that they follow the switch.
//
// In surveillance the agent opens the watched connection itself (AutoStart off): every buffer received
// moves the silence deadline (LineOffDelay seconds on), a silence past it makes the agent close the link,
// and it reopens it after a 30 s guard. The second close without traffic in between starts the backup call
// when one is wanted (every close makes one wanted, or only a discrimination: a witness change of a
// resource of the agent's groups, or items pending in the push publication tied to CnxOnUse). Traffic on
// the watched link again, or the end of the discrimination, ends the backup and switches the users back.
//
// A second agent may be chained behind a first one (ASupervise): it calls only when the first agent's own
// backup has failed.
//
// The backup call carries IP on the dialled line: its channel is a socket of the program's own TCP/IP stack
// (without the IP hub the call cannot open, and the action's text says "Error Media" after its end).
// Disabling the agent ends a call under way at once with "End" and hangs the line up, whatever attempt it is.
//
// The agent never owns the watched connection, the push publication or the primary agent: it watches
// them (a node that goes is forgotten). Its backup action is owned by the telegestion folder; the agent
// keeps a reference that the action clears when it goes.

#include "comm/Net.h"
#include "kernel/K2ToolNet.h"
#include "telegestion/Tele_Modem.h"
#include "telegestion/Tele_Ress.h"
#include "tree/Nod_AttribSet.h"

#include <cstdint>
#include <string>
#include <vector>

class TCv;
class TNodConnexion;
class TNodRessQOPExport;
class TATActionTeleSecours;

namespace TAgentProp {
inline constexpr std::int32_t SecoursPhone = 11;
inline constexpr std::int32_t SecoursDestIP = 12;
inline constexpr std::int32_t SecoursDestPort = 13;
inline constexpr std::int32_t SecoursUser = 14;
inline constexpr std::int32_t SecoursPSW = 15;
inline constexpr std::int32_t SecoursCnx = 16;
inline constexpr std::int32_t LineOffDelay = 17;
inline constexpr std::int32_t SecoursGroup = 18;
inline constexpr std::int32_t LOnlyOnChange = 19;
inline constexpr std::int32_t ROnlyOnChange = 20;
inline constexpr std::int32_t CnxOnUse = 21;
inline constexpr std::int32_t ASupervise = 22;
inline constexpr std::int32_t DelayDiscr = 23;
} // namespace TAgentProp

class TNodAgentTeleSecours final : public TNodAgentTelegestion {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentTeleSecours);
    static constexpr std::int32_t kClassCode = 115;
    // The guard between two openings of the watched connection, and the window of a LAN link opened under
    // LOnlyOnChange (s).
    static constexpr std::int32_t kReopenGuard = 30;
    static constexpr std::int32_t kLanWindow = 300;

    TNodAgentTeleSecours();
    ~TNodAgentTeleSecours() override;

    TNodConnexion* Watched() const { return m_watched; }
    TNodAgentTeleSecours* Primary() const { return m_primary; }
    TNodRessQOPExport* Publication() const { return m_publication; }
    TATActionTeleSecours* BackupAction() const { return m_backup; }
    std::int32_t LineOffDelay() const { return m_lineOffDelay; }
    std::int32_t LineOffAt() const { return m_lineOffAt; }
    std::int32_t ReopenGuardAt() const { return m_reopenGuardAt; }
    std::int16_t DelayDiscr() const { return m_delayDiscr; }
    std::uint8_t CloseCount() const { return m_closeCount; }
    [[nodiscard]] bool BackupWanted() const { return m_backupWanted; }
    [[nodiscard]] bool BackupWantedNow() { return m_backupWanted && !IsPrimaryOk(); }
    [[nodiscard]] bool ROnly() const { return m_rOnly; }
    [[nodiscard]] bool LOnly() const { return m_lOnly; }
    [[nodiscard]] bool ChannelOpen() const { return m_channelOpen; }
    const std::string& PhoneNumber() const { return m_phone; }
    const std::string& DestIP() const { return m_destIP; }
    std::int16_t DestPort() const { return m_destPort; }
    const std::string& Login() const { return m_user; }
    const std::string& Password() const { return m_password; }
    // The resources whose Witness the agent watches for discrimination.
    const std::vector<TNod*>& Discriminants() const { return m_discriminants; }
    // True while a backup action exists whose phase is neither Confirmed nor Failed.
    [[nodiscard]] bool InBackup() const;

    // Whether the primary chain needs no backup from this agent (and the stored state, updated).
    [[nodiscard]] bool IsPrimaryOk();
    // Points CnxOnUse at the node (empty: none).
    void SetCnxOnUse(const TNod* node);
    // The node CnxOnUse names now, nil when none.
    TNod* CnxOnUseTarget();
    void ReopenPrimary(bool always);
    [[nodiscard]] bool StartBackup();
    void WatchDiscriminants(bool on);

    // ---- for the backup action
    void BackupActionGone(TATActionTeleSecours& action);
    void ClearBackupWanted() { m_backupWanted = false; }
    // Closes the watched connection unless the primary agent watches the same one.
    void CloseWatched();

    // ---- TNodAgentTelegestion
    void Poll() override;
    TProtocolSet GetActionKinds() const override;
    void WriteMenuLinks(THTMLPage& html) override;
    void WritePageBody(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, int code) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

private:
    void Tick();
    void OnConnexionEvent(TSocketEvent kind, TNetSocket& socket);
    void InstallHook();
    void RemoveHook();
    void SetPrimaryOk(bool value);
    void TakeWatched();
    void TakePrimary();
    void ForgetPublication();
    [[nodiscard]] TNodRessQOPExport* FindPublication();
    void OnWatchEvent(TNod& node, TNodReason reason);
    void OnDiscriminantEvent(TNod& node, TNodReason reason);
    // The channel of the open watched connection, nil while closed.
    TCv* WatchedChannel() const;
    std::uint32_t TreeStamp() const;

    void WriteLineOffDelay(const QodValue& value);
    void WriteLOnly(const QodValue& value);
    void WriteROnly(const QodValue& value);

    // Properties
    std::string m_phone;
    std::string m_destIP;
    std::int16_t m_destPort = 0;
    std::string m_user;
    std::string m_password;
    std::int32_t m_lineOffDelay = 60;
    bool m_lOnly = false;
    bool m_rOnly = false;
    std::int16_t m_delayDiscr = 300;

    // State
    TNodConnexion* m_watched = nullptr;
    TNodAgentTeleSecours* m_primary = nullptr;
    TNodRessQOPExport* m_publication = nullptr;
    TNod* m_publicationCnx = nullptr; // the PushCnx alias of the publication
    TATActionTeleSecours* m_backup = nullptr;
    TAttribSet m_groups {};
    std::int32_t m_reopenGuardAt = 0;
    std::int32_t m_lineOffAt = 0;
    std::int32_t m_lanWindowAt = 0;
    std::int32_t m_receiveSeen = 0; // the watched channel's last receive time already taken
    bool m_backupWanted = false;
    bool m_changePending = false;
    bool m_primaryOk = false;
    bool m_channelOpen = false;
    bool m_hooked = false;
    std::uint8_t m_closeCount = 0;
    std::vector<TNod*> m_discriminants;
    bool m_discriminantsBuilt = false;
    bool m_groupWatch = false;
    std::uint32_t m_treeStamp = 0;

    TNodCallbackSubscriber m_watch;
    TNodCallbackSubscriber m_discriminantWatch;
};

class TATActionTeleSecours final : public TATActionTeleAlarmData {
public:
    TATActionTeleSecours() = default;
    ~TATActionTeleSecours() override;

    TNodAgentTeleSecours* SecoursAgent() const;
    [[nodiscard]] bool IsAgentsBackup() const;
    // The call came up at least once since it last dialled.
    [[nodiscard]] bool LineUp() const { return m_lineUp; }
    std::int32_t HangUpAt() const { return m_hangUpAt; }
    // The failure that ended the attempts (the result then says "End Tenta"), 0 when none.
    std::uint8_t Cause() const { return m_cause; }
    void Detach() { m_detached = true; }

    void FillParams(ConnParams& params) override;
    void OnLinkEvent(TLinkEvent kind) override;
    void StartPhase() override;
    // The base's text; after "End Tenta" the failure behind it in brackets.
    std::string GetStatusText() const override;

protected:
    void Release() override;

private:
    std::int32_t m_hangUpAt = 0;
    std::uint8_t m_cause = 0;
    bool m_lineUp = false;
    bool m_detached = false;
};

// The monitoring resource (class 352, "Backup Agent Monitoring"): InSecours is true while its agent has a
// backup action under way; its value text says "In backup", "In surveillance" or "Inactive".
class TNodRessTeleSecours final : public TNodRessTelegestion {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessTeleSecours);
    static constexpr std::int32_t kClassCode = 352;
    static constexpr std::int32_t kPropInSecours = 29;

    [[nodiscard]] bool InSecours() const { return m_inSecours; }
    const TNodClass& AcceptedAgentClass() const override { return TNodAgentTeleSecours::StaticClass(); }
    void Process() override;
    std::string GetValueText() override;

private:
    bool m_inSecours = false;
};

void RegisterTeleSecoursClasses(TNodClassRegistry& registry);
