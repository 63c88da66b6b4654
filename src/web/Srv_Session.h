#pragma once

// Web sessions and login. A session binds a browser to a logged-in user across requests: its number
// travels as the path prefix "/WSID" + 10 digits or in an Authorization header ("#" + number), and a
// login happens through the request parameter "WLOG=<identity>:<password>" or the login form of the
// sessions folder (":System.Session").
//
// Session numbers come from the system's cryptographic random source (getrandom): 1 to 2147483647, the
// whole positive range of the signed 32-bit number that the pages and the controls keep (written as the
// 10 digits of the URL form), unique among live sessions. A number is the only thing that proves a
// browser's login, so it must not be guessable from an address or the clock.
//
// Guarding the logins:
// - a session is bound to the client address it was opened from: a request from another address that
//   names its number finds no session (the settings file's [USERS] SessionBindAddress=0 switches this
//   off, for users behind proxies whose address changes);
// - failed logins and unknown session numbers are counted per client address; past kGuardFreeFailures
//   the address is refused for a delay that doubles with every further failure (at most
//   kGuardMaxDelay): a refused login is not checked at all and a session number from it finds no
//   session; nothing waits, the answer is the one for a wrong password or an unknown number. Each burst
//   is said once on stderr. A good login forgets only the failures of its own account: whoever knows
//   one password (their own) cannot wipe the count of the guesses at another's;
// - the sessions in all and per user are capped: a new session then replaces the one idle the longest.
//
// A session is a TSessionItem: a byte buffer (so it is one of the kernel's live buffers) whose contents
// are the session variables, fixed slots of a name (19 characters) and a value (255). The sessions
// folder owns its sessions; it is also the page builder's session service.

#include "html/HTMLSession.h"
#include "kernel/K2Buffer.h"
#include "tree/Nod.h"
#include "web/Srv_LoginLink.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class THTMLBuffer;
class THTMLRequest;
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

// Store texts of the login form's messages.
constexpr int kTextLoginFailed = 70001;
constexpr int kTextLevelTooLow = 70257;
constexpr int kTextLoginRefused = 70513;
constexpr int kTextSessionEnded = 2463400; // "Session ended: log in again"
// The query parameter with which the login road tells the form that the request came with a session
// that no longer exists (it expired, was ended or went with a restart of the system).
inline constexpr std::string_view kSessionEndedParam = "SessEnd";

// Idle limit of a session: it ends this long after its last request whatever its lifetime.
inline constexpr std::int32_t kSessionIdleLimit = 930;
// Caps of the live sessions, in all and per user.
inline constexpr std::size_t kSessionMaxTotal = 256;
inline constexpr std::size_t kSessionMaxPerUser = 32;
// Failures an address may make before it is slowed down; the longest refusal; how long an address is
// remembered after its last failure.
inline constexpr int kGuardFreeFailures = 5;
inline constexpr std::int32_t kGuardMaxDelay = 300;
inline constexpr std::int32_t kGuardForget = 900;
inline constexpr std::size_t kGuardMaxAddresses = 1024;
// Accounts whose failures an address keeps apart; the failures for further accounts still count for the
// address, and no login clears them.
inline constexpr std::size_t kGuardMaxAccounts = 8;

// The failures of the logins per client address (times in seconds of Uptime). All of an address's
// failures count towards its refusal, whatever account they were for; each is also kept by account (the
// identity as typed, compared as the users folder compares identities), so that a good login clears its
// own account's failures and no other.
class TWebLoginGuard {
public:
    // The address is refused now: a login from it is not checked.
    [[nodiscard]] bool Refused(std::string_view address) const;
    // A wrong identity or password; account: the identity given (empty for a failure that names none,
    // such as a spent login link).
    void NoteFailedLogin(std::string_view address, std::string_view account);
    // An unknown session number; the same number again counts once (a browser's frames repeat it).
    void NoteUnknownSession(std::string_view address, std::uint32_t number);
    // A good login of the account: its failures from the address are forgotten; those of other accounts
    // and the unknown session numbers still count.
    void NoteSuccess(std::string_view address, std::string_view account);
    // Forgets the addresses whose last failure is older than kGuardForget.
    void Sweep();
    std::size_t AddressCount() const { return m_entries.size(); }
    // The failures that count for the address, all accounts together.
    int Failures(std::string_view address) const;

private:
    struct TAccountFailures {
        std::string account;
        int failures = 0;
    };
    struct TEntry {
        std::string address;
        int failures = 0; // all of them: the accounts' and those that name none
        std::vector<TAccountFailures> accounts;
        std::int32_t lastFailure = 0;
        std::int32_t refusedUntil = 0;
        bool said = false;
        std::array<std::uint32_t, 8> unknown {}; // the last unknown session numbers
        std::uint8_t unknownNext = 0;
    };
    TEntry* Find(std::string_view address);
    const TEntry* Find(std::string_view address) const;
    TEntry& Note(std::string_view address);
    void Fail(TEntry& entry, std::string_view what);

    std::vector<TEntry> m_entries;
};

// The client address of the request being served, for the session operations: set by the web server for
// the handling of a request (dotted IPv4 text; empty when the link gives none).
class TWebClientScope {
public:
    explicit TWebClientScope(std::string_view address);
    // The address of the link the socket talks over.
    explicit TWebClientScope(const class TNetSocket& socket);
    // The same, read once for the link: `kept` holds its text from one request to the next (empty until
    // a session operation first asks for it).
    TWebClientScope(const class TNetSocket& socket, std::string& kept);
    ~TWebClientScope();
    TWebClientScope(const TWebClientScope&) = delete;
    TWebClientScope& operator=(const TWebClientScope&) = delete;

private:
    std::string m_savedAddress;
    const class TNetSocket* m_savedSocket;
    std::string* m_savedKept;
};
const std::string& WebClientAddress();

// The page language of the request for the whole writing of its page (when the pages follow the
// browser's language), the program's language again afterwards.
class TWebLanguageScope {
public:
    explicit TWebLanguageScope(const THTMLRequest& request);
    ~TWebLanguageScope();
    TWebLanguageScope(const TWebLanguageScope&) = delete;
    TWebLanguageScope& operator=(const TWebLanguageScope&) = delete;

private:
    int m_saved;
};

class TSessionItem final : public TBuffer, public THTMLSessionRecord {
public:
    static constexpr std::size_t kNameSize = 20; // length byte + 19
    static constexpr std::size_t kValueSize = 256; // length byte + 255
    static constexpr std::size_t kSlotSize = kNameSize + kValueSize;
    // Values a session holds at most (the pages' grids add a few per page they show): a new value beyond
    // them takes the place of the oldest grid value ("G?_" names), else it is refused.
    static constexpr std::size_t kMaxSlots = 128;

    TSessionItem(TNodSessionFolder& folder, TNod* user, std::uint32_t number);
    ~TSessionItem() override;

    // ---- THTMLSessionRecord
    std::uint32_t Number() const override { return m_sessionNumber; }
    TNod* User() const override { return m_user; }
    std::int32_t CreationTime() const override { return m_created; }
    [[nodiscard]] bool SetValue(std::string_view name, std::string_view value) override
    {
        return SessionVarSet(name, value);
    }
    [[nodiscard]] bool GetValue(std::string_view name, std::string& value) const override
    {
        return SessionVarGet(name, {}, 255, value);
    }
    [[nodiscard]] bool ClearValue(std::string_view name) override { return SessionVarRemove(name); }
    [[nodiscard]] bool HasValue(std::string_view name) const override { return SessionVarExists(name); }

    // ---- variables (names compare ignoring ASCII case; a name is cut to 19 characters)
    [[nodiscard]] bool SessionVarExists(std::string_view name) const;
    [[nodiscard]] bool SessionVarSet(std::string_view name, std::string_view value);
    [[nodiscard]] bool SessionVarGet(
        std::string_view name, std::string_view defaultValue, std::size_t width, std::string& value) const;
    // An empty name removes every variable.
    [[nodiscard]] bool SessionVarRemove(std::string_view name);
    // "name=value" CR per used slot, control characters of the value as "_".
    std::string SessionVarText() const;
    std::size_t SlotCount() const { return Size() / kSlotSize; }
    // The values that hold the state of the pages' grids ("G?_" names), in slot order.
    std::vector<std::pair<std::string, std::string>> GridValues() const;

    // Lifetime := the user's SessionTL x 60; last activity := now; with renew, the lifetime starts again.
    // The client address of the request becomes the session's when it is known.
    void Touch(bool renew);

    std::int32_t Created() const { return m_created; }
    std::int32_t LastActivity() const { return m_lastActivity; }
    std::int32_t LifeStart() const { return m_lifeStart; }
    std::int32_t LifeTime() const { return m_lifeTime; }
    [[nodiscard]] bool PocketPC() const { return m_pocketPC; }
    void SetPocketPC(bool on) { m_pocketPC = on; }
    [[nodiscard]] bool TouchScreen() const { return m_touchScreen; }
    [[nodiscard]] bool SmallScreen() const { return m_smallScreen; }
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
    DORVAN_NOD_CLASS(TNodSessionFolder);
    ~TNodSessionFolder() override;

    // ---- sessions
    // A new session of the user, bound to the client address of the request; when the sessions of the
    // user or all sessions are at their cap, the one idle the longest goes first.
    TSessionItem* OpenSession(TNodUser* user);
    // The first session (newest first) with that number and user; 0 or no user matches any. No binding
    // check: the sessions pages name other sessions this way.
    TSessionItem* FindSession(std::uint32_t number, const TNod* user) const;
    // The session a request names: the number's session when it exists and is bound to the request's
    // client address (or binding is off); an unknown number counts as a failure of the address, and a
    // refused address finds none.
    TSessionItem* FindRequestSession(std::uint32_t number);
    // A login check of the request's client: none without checking while the address is refused; a
    // failure is counted, a success clears the address.
    TNodUser* CheckLogin(std::string_view identity, std::string_view password);
    // The user of a one-time login link's token (spent), counted by the guard as a login is; none while
    // the request's address is refused, for a wrong, spent or expired token, or a user switched off.
    TNodUser* RedeemLoginLink(std::string_view token);
    TWebLoginGuard& Guard() { return m_guard; }
    // The pending one-time login links (web/Srv_LoginLink.h); the login form spends them.
    TWebLoginLinks& LoginLinks() { return m_loginLinks; }
    [[nodiscard]] bool BindAddress() const { return m_bindAddress; }
    void SetBindAddress(bool on) { m_bindAddress = on; }
    // Whether the pages follow the browser's language ([SYSTEM] AutoLanguage of the settings file).
    [[nodiscard]] bool AutoLanguage() const { return m_autoLanguage; }
    void SetAutoLanguage(bool on) { m_autoLanguage = on; }
    [[nodiscard]] bool KillSession(std::uint32_t number);
    void KillAllBut(std::uint32_t number);
    void KillUserSessions(const TNod* user);
    std::size_t SessionCount() const { return m_sessions.size(); }
    // Newest first.
    std::vector<TSessionItem*> Sessions() const;
    // The sweep (the folder's tick, once a minute): frees every expired session.
    void Sweep();

    // ---- recordings
    void ClearRecordings();
    void StoreRecording(TNodUser* user, TBuffer& recording);

    // The compact-page home node that the GUI node registers (none when absent).
    TNod* CompactHome() const { return m_compactHome; }
    void SetCompactHome(TNod* node) { m_compactHome = node; }

    // ---- THTMLSessionService
    std::uint32_t OpenSession(TNod& user) override;
    [[nodiscard]] bool CloseSession(std::uint32_t number) override { return KillSession(number); }
    THTMLSessionRecord* FindSession(std::uint32_t number) override { return FindRequestSession(number); }
    THTMLUserInfo UserInfo(const TNod& node) const override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    void ChildRemoved(TNod& child) override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    void FreeSession(std::size_t index);
    // Frees the session idle the longest among those of the user (all when none), if there is one.
    void FreeMostIdle(const TNod* user);
    std::uint32_t NewNumber() const;
    void ReadSettings();
    void WriteLoginForm(THTMLBuffer& html);
    void WriteLoginRoad(THTMLBuffer& html);
    void WriteSessionList(THTMLBuffer& html);
    void WriteVariablesPage(THTMLBuffer& html);

    // The grids of a user as their last session left them (page, sort, filter, search, fitted rows): a
    // new session of the user starts with them, so that a login finds the lists as they were. Kept in
    // memory only, never in the tree; forgotten with the user.
    struct TGridView {
        const TNod* user = nullptr;
        std::vector<std::pair<std::string, std::string>> values;
    };
    static constexpr std::size_t kGridViewsMax = 64;
    void KeepGridView(const TSessionItem& session);
    void RestoreGridView(TSessionItem& session) const;
    std::vector<TGridView> m_gridViews; // the oldest first

    std::vector<std::unique_ptr<TSessionItem>> m_sessions; // oldest first
    std::int32_t m_lastSweepMinute = -1;
    TNod* m_compactHome = nullptr;
    TWebLoginGuard m_guard;
    TWebLoginLinks m_loginLinks;
    std::array<std::uint32_t, 64> m_ended {}; // numbers of the sessions that ended last
    std::size_t m_endedNext = 0;
    bool m_bindAddress = true;
    bool m_autoLanguage = true;
};

// The one sessions folder, nullptr when there is none.
TNodSessionFolder* SessionFolder();
// The session of a number; nullptr for 0, an unknown number or without folder.
TSessionItem* WebSessionFind(std::uint32_t number);
// "/WSID" + the number in 10 digits; empty for 0.
std::string WebSessionPath(std::uint32_t number);
// A request path without its session prefix "/WSID<n>" ("/" when nothing follows it), and the number the
// prefix names (0 and the path as it is without one).
std::string_view WebPathWithoutSession(std::string_view path, std::uint32_t& number);
// The session number a request names by its path prefix "/WSID<n>" (removed from the request path), or
// the session its "WLOG" parameter logs in (the parameter removed from the query whatever the outcome);
// 0 otherwise.
std::uint32_t WebSessionFromRequest(THTMLBuffer& html);
// A random session number: 1 to 2147483647. A random source that fails is a fatal fault.
std::uint32_t WebRandomSessionNumber();
// A session number as the URL and the Authorization header write it: 1 to 10 decimal digits and nothing
// else, 1 to 2147483647; false for anything else.
[[nodiscard]] bool WebParseSessionNumber(std::string_view digits, std::uint32_t& number);
// The session number an Authorization header gives (the value after the name: scheme and Base64 word).
// A decoded text "#<n>", "#<n>#..." or "#<n>:" names session n; Basic credentials "<identity>:<password>"
// log in for this request alone when `current` names no session (the session opened is given in
// `opened`, for the server to end with the answer). Otherwise `current` stays.
std::uint32_t WebSessionFromAuthorization(
    std::string_view decoded, bool basic, std::uint32_t current, std::uint32_t& opened);
// Identities and names that may reach a response header (an attachment name) hold no control character
// and no double quotation mark.
[[nodiscard]] bool WebHeaderSafe(std::string_view text);
// The text with those characters replaced by "_".
std::string WebHeaderSafeText(std::string_view text);
