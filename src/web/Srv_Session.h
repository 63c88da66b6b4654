#pragma once

// Web sessions and login. A session binds a browser to a logged-in user across requests: its number
// travels as the path prefix "/WSID" + 10 digits or in an Authorization header ("#" + number), and a
// login happens through the request parameter "WLOG=<identity>:<password>" or the login form of the
// sessions folder (":System.Session").
//
// Session numbers come from the kernel's cryptographic random source (31 bits, never 0, unique among
// live sessions): a number is the only thing that proves a browser's login, so it must not be guessable
// from an address or the clock.
//
// A session is a TSessionItem: a byte buffer (so it is one of the kernel's live buffers) whose contents
// are the session variables, fixed slots of a name (19 characters) and a value (255). The sessions
// folder owns its sessions; it is also the page builder's session service.

#include "html/HTMLSession.h"
#include "kernel/K2Buffer.h"
#include "tree/Nod.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class THTMLBuffer;
class TNodSessionFolder;
class TNodUser;

// Store texts of the session pages.
constexpr int kTextIdentificationRequest = 64865;
constexpr int kTextSession = 65121;
constexpr int kTextSessionList = 65377;
constexpr int kTextRecording = 65633;
constexpr int kTextCancelSessions = 65889;
constexpr int kTextSeeSessionVars = 66145;
constexpr int kTextExport = 66401;
constexpr int kTextEnableButton = 40001; // "Enable"

// Idle limit of a session: it ends this long after its last request whatever its lifetime.
inline constexpr std::int32_t kSessionIdleLimit = 930;

class TSessionItem final : public TBuffer, public THTMLSessionRecord {
public:
    static constexpr std::size_t kNameSize = 20; // length byte + 19
    static constexpr std::size_t kValueSize = 256; // length byte + 255
    static constexpr std::size_t kSlotSize = kNameSize + kValueSize;

    TSessionItem(TNodSessionFolder& folder, TNod* user, std::uint32_t number);
    ~TSessionItem() override;

    // ---- THTMLSessionRecord
    std::uint32_t Number() const override { return m_sessionNumber; }
    TNod* User() const override { return m_user; }
    std::int32_t CreationTime() const override { return m_created; }
    bool SetValue(std::string_view name, std::string_view value) override { return SessionVarSet(name, value); }
    bool GetValue(std::string_view name, std::string& value) const override
    {
        return SessionVarGet(name, {}, 255, value);
    }
    bool ClearValue(std::string_view name) override { return SessionVarRemove(name); }
    bool HasValue(std::string_view name) const override { return SessionVarExists(name); }

    // ---- variables (names compare ignoring ASCII case; a name is cut to 19 characters)
    bool SessionVarExists(std::string_view name) const;
    bool SessionVarSet(std::string_view name, std::string_view value);
    bool SessionVarGet(
        std::string_view name, std::string_view defaultValue, std::size_t width, std::string& value) const;
    // An empty name removes every variable.
    bool SessionVarRemove(std::string_view name);
    // "name=value" CR per used slot, control characters of the value as "_".
    std::string SessionVarText() const;
    std::size_t SlotCount() const { return Size() / kSlotSize; }

    // Lifetime := the user's SessionTL x 60; last activity := now; with renew, the lifetime starts again.
    void Touch(bool renew);

    std::int32_t Created() const { return m_created; }
    std::int32_t LastActivity() const { return m_lastActivity; }
    std::int32_t LifeStart() const { return m_lifeStart; }
    std::int32_t LifeTime() const { return m_lifeTime; }
    bool PocketPC() const { return m_pocketPC; }
    void SetPocketPC(bool on) { m_pocketPC = on; }
    bool TouchScreen() const { return m_touchScreen; }
    bool SmallScreen() const { return m_smallScreen; }
    void SetScreenFlags(bool touch, bool small)
    {
        m_touchScreen = touch;
        m_smallScreen = small;
    }
    const std::string& ClientAddress() const { return m_clientAddress; }
    void SetClientAddress(std::string_view address) { m_clientAddress = std::string(address.substr(0, 255)); }
    // The user node is going away: the session forgets it (the folder frees the session).
    void ForgetUser() { m_user = nullptr; }

private:
    // Offset of the slot holding the name, or npos.
    std::size_t FindSlot(std::string_view name) const;
    std::string SlotName(std::size_t offset) const;
    std::string SlotValue(std::size_t offset) const;

    std::uint32_t m_sessionNumber;
    TNod* m_user;
    TNodSessionFolder* m_folder;
    std::int32_t m_created = 0;
    std::int32_t m_lastActivity = 0;
    std::int32_t m_lifeStart = 0;
    std::int32_t m_lifeTime = 1800;
    bool m_pocketPC = false;
    bool m_touchScreen = false;
    bool m_smallScreen = false;
    std::string m_clientAddress;
};

class TNodSessionFolder : public TNodFolder, public THTMLSessionService {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    ~TNodSessionFolder() override;

    // ---- sessions
    TSessionItem* OpenSession(TNodUser* user);
    // The first session (newest first) with that number and user; 0 or no user matches any.
    TSessionItem* FindSession(std::uint32_t number, const TNod* user) const;
    bool KillSession(std::uint32_t number);
    void KillAllBut(std::uint32_t number);
    void KillUserSessions(const TNod* user);
    std::size_t SessionCount() const { return m_sessions.size(); }
    // Newest first.
    std::vector<TSessionItem*> Sessions() const;
    // One sweep step (the folder's tick): frees at most one expired session.
    void Sweep();

    // ---- recordings
    void ClearRecordings();
    void StoreRecording(TNodUser* user, TBuffer& recording);

    // The compact-page home node that the GUI node registers (none when absent).
    TNod* CompactHome() const { return m_compactHome; }
    void SetCompactHome(TNod* node) { m_compactHome = node; }

    // ---- THTMLSessionService
    std::uint32_t OpenSession(TNod& user) override;
    bool CloseSession(std::uint32_t number) override { return KillSession(number); }
    THTMLSessionRecord* FindSession(std::uint32_t number) override { return FindSession(number, nullptr); }
    THTMLUserInfo UserInfo(const TNod& node) const override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    bool GetValue(QodValue& value) override;
    void ChildRemoved(TNod& child) override;
    void WriteHTMLPage() override;

private:
    void FreeSession(std::size_t index);
    std::uint32_t NewNumber() const;
    void WriteLoginForm(THTMLBuffer& html);
    void WriteLoginRoad(THTMLBuffer& html);
    void WriteSessionList(THTMLBuffer& html);
    void WriteVariablesPage(THTMLBuffer& html);

    std::vector<std::unique_ptr<TSessionItem>> m_sessions; // oldest first
    std::int32_t m_lastSweepMinute = -1;
    TNod* m_compactHome = nullptr;
};

// The one sessions folder, nullptr when there is none.
TNodSessionFolder* SessionFolder();
// The session of a number; nullptr for 0, an unknown number or without folder.
TSessionItem* WebSessionFind(std::uint32_t number);
// "/WSID" + the number in 10 digits; empty for 0.
std::string WebSessionPath(std::uint32_t number);
// The session number a request names by its path prefix "/WSID<n>" (removed from the request path), or
// the session its "WLOG" parameter logs in (the parameter removed from the query whatever the outcome);
// 0 otherwise.
std::uint32_t WebSessionFromRequest(THTMLBuffer& html);
// A random session number: 31 bits, never 0.
std::uint32_t WebRandomSessionNumber();
