#pragma once

// The TRSII server item: what a remote client (a supervision PC, another station, a maintainer's tool)
// may ask of the station on a TRSII line in server mode. A server session makes one item; the session hands
// it every command line and sends the reply the item wrote (a data line "WORD=" TAB fields, or a status
// line). The 49 commands are listed by "HELP?"; a command the table does not know is answered
// "STATUT 133 Err.Parameter" by the session.
//
// Rights, from the session's user (nobody until "ACCES" succeeds, or the tele action's target user, or the
// system account when the connection's "Rights of user SYSTEM" is on):
//   - write allowed: a user of level 2 or more;
//   - administrator: a user of level 3 or more, or the system account;
//   - a resource is read (or commanded) when the user's view (command) groups meet the resource's groups,
//     or the user's level is 3 or more, as on the resource pages.
//
// Safety choices of this server:
//   - "?", "!", "VAR?" and "VAR!" reach only nodes inside a resource the user may view (command for a
//     write), never a secret property (a password, a PIN), and a write needs the node's write level;
//   - "ACCES" with an empty password keeps a user the session already has (the tele action's target or the
//     system account the connection allows) and is refused otherwise; a password alone logs in as the
//     system account only when the connection's "Rights of user SYSTEM" is on; the third refused "ACCES" of
//     a session closes it; the password never reaches a trace;
//   - "MODEM!" and "APPLIC!" need a user allowed to write;
//   - "D!", "DATE!" and "TIME!" never set the system clock on Linux: the platform layer refuses, the reply is
//     "Err.Acces" and a trace line says why.

#include "tree/Nod_AttribSet.h"
#include "trsii/Mess_TRSII.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TNodUser;
class TNodNetU;
class TNodRess;
class TNod;

// The server's commands in their table order (the number is the position "HELP?" lists).
enum class TTrsIICommand : std::uint8_t {
    Acces = 1,
    Ident,
    Serie,
    Memoire,
    DirApp,
    D,
    DateQ,
    TimeQ,
    DSet,
    DateSet,
    TimeSet,
    Help,
    Ress,
    Etat,
    ActifQ,
    ActifSet,
    EtatSet,
    Trace,
    TraceList,
    ValueQ,
    ValueSet,
    VarQ,
    VarSet,
    Get,
    Jrnl,
    JrnlWalk,
    EvenQ,
    EvenSet,
    ModemQ,
    ModemSet,
    ApplicQ,
    ApplicSet,
    BadgeQ,
    BadgeSet,
    BaseClefQ,
    BaseClefSet,
    ClefQ,
    ClefSet,
    Clef2Q,
    Clef2Set,
    DglQ,
    DglSet,
    DngSet,
    ERessList,
    ERessQ,
    ERessSet,
    ERessSetQ,
    FSave,
    FLoad,
};
inline constexpr std::size_t kTrsIICommandCount = 49;

// The command names in table order ("ACCES" ... "FLOAD?").
const std::array<std::string_view, kTrsIICommandCount>& TrsIICommandNames();
// The command of a request's first field, ignoring case; false when the table does not hold it.
[[nodiscard]] bool TrsIIFindCommand(std::string_view name, TTrsIICommand& command);

// The value field of a request: the text after its first double quote, or the field itself without one.
std::string TrsIIUnquoted(std::string_view field);

class TItemTrsIIServeur final : public TTrsIIItem {
public:
    static constexpr std::int32_t kKeepAlive = 2; // s between two ENQ bytes to a Torvel receiver
    static constexpr std::int32_t kTraceRecordMax = 200;
    static constexpr int kRefusalsMax = 3;
    static constexpr std::size_t kModemNumberMax = 47;

    explicit TItemTrsIIServeur(TSocketTrsII& session);
    ~TItemTrsIIServeur() override;

    void Lifecycle(TTrsIILife kind) override;
    [[nodiscard]] bool ServeCommand(std::string_view command, TBuffer& reply, std::string_view line) override;

    // Takes the user (nil: none) by subscription, its broadcast groups and its working event id.
    bool SetUser(TNodUser* user);
    TNodUser* User() const { return m_user; }
    const TAttribSet& Groups() const { return m_groups; }
    std::int32_t EventCursor() const { return m_eventCursor; }
    [[nodiscard]] bool KeepAliveOn() const { return m_keepAlive; }
    TNodNetU* ModemNetwork() const { return m_modem; }
    std::uint32_t ConnectedCount() const { return m_connectedCount; }

    // ---- rights
    [[nodiscard]] bool WriteAllowed() const;
    [[nodiscard]] bool Administrator() const;
    [[nodiscard]] bool MayRead(TNodRess& resource) const;
    [[nodiscard]] bool MayCommand(TNodRess& resource) const;

private:
    // One function per command (or per group of commands that share their work).
    void Acces(const std::vector<std::string>& f, TBuffer& reply);
    void Ident(TBuffer& reply);
    void Memoire(TBuffer& reply);
    void Dates(TTrsIICommand command, TBuffer& reply);
    void SetClock(TTrsIICommand command, const std::vector<std::string>& f, TBuffer& reply);
    void Help(TBuffer& reply);
    void Ress(const std::vector<std::string>& f, TBuffer& reply);
    void Etat(const std::vector<std::string>& f, TBuffer& reply);
    void ActifQ(const std::vector<std::string>& f, TBuffer& reply);
    void ActifSet(int flag, const std::vector<std::string>& f, TBuffer& reply);
    void Value(bool write, bool var, const std::vector<std::string>& f, TBuffer& reply);
    void Publication(const std::vector<std::string>& f, TBuffer& reply);
    void Journal(const std::vector<std::string>& f, TBuffer& reply);
    void JournalWalk(const std::vector<std::string>& f, TBuffer& reply);
    void EvenQ(TBuffer& reply);
    void EvenSet(TBuffer& reply);
    void ModemQ(TBuffer& reply);
    void ModemSet(const std::vector<std::string>& f, TBuffer& reply);
    void ApplicSet(TBuffer& reply);
    void ERessList(const std::vector<std::string>& f, TBuffer& reply);
    void ERess(TTrsIICommand command, const std::vector<std::string>& f, TBuffer& reply);
    void Badge(bool write, const std::vector<std::string>& f, TBuffer& reply);
    static void Status(TBuffer& reply, std::uint8_t code);

    // The node of a path for "?" and "!" (the tree's path, or the site variable form "A.B.SITE.Var.12...");
    // nil when none.
    TNod* FindValueNode(std::string_view path);
    // The resource a node lies in (itself or an ancestor), nil when none.
    static TNodRess* ResourceOf(TNod& node);
    void WatchModem(TNodNetU* modem);
    std::uint32_t ActionNumber() const;
    // The journal's exchange kind of the session (and the tele action's part 0): 2 under way, 3 done.
    void JournalKind(std::uint8_t state);
    void Trace(std::string_view text);

    TNodUser* m_user = nullptr;
    std::unique_ptr<TNodCallbackSubscriber> m_userWatch;
    TAttribSet m_groups {};
    std::int32_t m_eventCursor = 0;
    bool m_journalEnd = false;
    std::int32_t m_walkId = 0; // the event "JRNL?" stands on; 0: the user's mark
    bool m_exportStarted = false;
    bool m_keepAlive = false;
    std::int32_t m_keepAliveTimer = 0;
    TNodNetU* m_modem = nullptr;
    std::unique_ptr<TNodCallbackSubscriber> m_modemWatch;
    std::uint32_t m_connectedCount = 0;
    int m_refusals = 0;
    bool m_closing = false;
};
