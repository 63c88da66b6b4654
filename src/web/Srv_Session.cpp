// Web sessions, login by parameter and by form, the sweep of expired sessions, the sessions pages.

#include "web/Srv_Session.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "ipstack/Net_TCP.h"
#include "kernel/Hard.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "kernel/K2ToolNet.h"
#include "platform/os/Check.h"
#include "store/StoreItems.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_SessionGrid.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

namespace {

constexpr std::int32_t kSweepRearmMs = 59000;

constexpr std::string_view kUsersSection = "USERS";
constexpr std::string_view kSystemSection = "SYSTEM";
// The query parameter that the login road adds when a logged-in user's level was too low.
constexpr std::string_view kLevelTooLowParam = "LowLevel";
// The posted field of the kill buttons of the sessions list: the session number.
constexpr std::string_view kSessKillField = "SessKill";

// A ShortString slot field: length byte, then the bytes.
void PutField(std::uint8_t* at, std::size_t size, std::string_view text)
{
    const std::size_t n = std::min(text.size(), size - 1);
    std::memset(at, 0, size);
    at[0] = static_cast<std::uint8_t>(n);
    std::memcpy(at + 1, text.data(), n);
}

// The names under which the grids keep their state: "G", a letter and "_" ("GP_<id>", "GF_<id>", ...).
bool IsGridName(std::string_view name) { return name.size() > 3 && name[0] == 'G' && name[2] == '_'; }

std::string SlotField(const std::uint8_t* at, std::size_t size)
{
    const std::size_t n = std::min<std::size_t>(at[0], size - 1);
    return std::string(reinterpret_cast<const char*>(at + 1), n);
}

TNodUser* AsUser(TNod* node) { return node != nullptr ? node->As<TNodUser>() : nullptr; }

} // namespace

TWebContext& WebContext()
{
    if (TWebContext* current = TWebContext::Current()) return *current;
    static TWebContext base { TNestedBase {} };
    return base;
}

TNodSessionFolder* SessionFolder() { return WebContext().sessionFolder; }

std::uint32_t WebRandomSessionNumber()
{
    for (;;) {
        std::uint32_t number = 0;
        ssize_t got = 0;
        do got = getrandom(&number, sizeof number, 0);
        while (got < 0 && errno == EINTR);
        // Four bytes never come short once the pool is ready; a source that fails cannot make numbers
        // that guard a login.
        Check(got == static_cast<ssize_t>(sizeof number), "getrandom failed: no random session numbers");
        number &= 0x7FFFFFFFu;
        if (number != 0) return number; // zero means "no session": draw again
    }
}

bool WebParseSessionNumber(std::string_view digits, std::uint32_t& number)
{
    number = 0;
    if (digits.empty() || digits.size() > 10) return false;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value == 0 || value > 0x7FFFFFFFu) return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

bool WebHeaderSafe(std::string_view text)
{
    for (char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b == 0x7F || c == '"') return false;
    }
    return true;
}

std::string WebHeaderSafeText(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b == 0x7F || c == '"') c = '_';
    }
    return out;
}

std::uint32_t WebSessionFromAuthorization(
    std::string_view decoded, bool basic, std::uint32_t current, std::uint32_t& opened)
{
    opened = 0;
    if (!decoded.empty() && decoded.front() == '#') {
        // "#<n>", "#<n>#..." (the text up to a next "#" is the number) or "#<n>:" (the controls send the
        // number as a login without password); nothing looser.
        std::string_view rest = decoded.substr(1);
        std::string_view digits = rest.substr(0, rest.find('#'));
        if (digits.size() == rest.size() && !digits.empty() && digits.back() == ':') digits.remove_suffix(1);
        std::uint32_t number = 0;
        return WebParseSessionNumber(digits, number) ? number : current;
    }
    TNodSessionFolder* sessions = WebContext().sessionFolder;
    TNodFolderUser* users = UsersFolder();
    if (!basic || sessions == nullptr || users == nullptr) return current;
    if (current != 0 && sessions->FindRequestSession(current) != nullptr) return current;
    const std::size_t split = decoded.find(':');
    if (split == std::string_view::npos) return current;
    // Only the first ":" splits: a password may hold one.
    TNodUser* user = sessions->CheckLogin(decoded.substr(0, split), decoded.substr(split + 1));
    TSessionItem* session = user != nullptr ? sessions->OpenSession(user) : nullptr;
    if (session == nullptr) return current;
    opened = session->Number();
    return opened;
}

// ---------------------------------------------------------------------------------------------------
// Client address and page language of the request

namespace {
// The client of the request being served: an address given, or the link of a socket whose address is
// read only when a session operation asks for it (the tick of an idle connection reads nothing).

std::string LinkAddressText(const TNetSocket& socket)
{
    const auto* channel = dynamic_cast<const TCvIP*>(socket.Channel());
    if (channel == nullptr) return {};
    const TIPAddr address = channel->Remote().address;
    return address != 0 ? IPAddrToText(address) : std::string();
}
} // namespace

TWebClientScope::TWebClientScope(std::string_view address)
    : m_savedAddress(std::exchange(WebContext().clientAddress, std::string(address.substr(0, 255))))
    , m_savedSocket(std::exchange(WebContext().clientSocket, nullptr))
    , m_savedKept(std::exchange(WebContext().clientAddressKept, nullptr))
{ }

TWebClientScope::TWebClientScope(const TNetSocket& socket)
    : m_savedAddress(std::exchange(WebContext().clientAddress, std::string()))
    , m_savedSocket(std::exchange(WebContext().clientSocket, &socket))
    , m_savedKept(std::exchange(WebContext().clientAddressKept, nullptr))
{ }

TWebClientScope::TWebClientScope(const TNetSocket& socket, std::string& kept)
    : m_savedAddress(std::exchange(WebContext().clientAddress, std::string()))
    , m_savedSocket(std::exchange(WebContext().clientSocket, &socket))
    , m_savedKept(std::exchange(WebContext().clientAddressKept, &kept))
{ }

TWebClientScope::~TWebClientScope()
{
    WebContext().clientAddress = std::move(m_savedAddress);
    WebContext().clientSocket = m_savedSocket;
    WebContext().clientAddressKept = m_savedKept;
}

const std::string& WebClientAddress()
{
    TWebContext& web = WebContext();
    if (web.clientSocket != nullptr) {
        const TNetSocket& socket = *std::exchange(web.clientSocket, nullptr);
        std::string* kept = std::exchange(web.clientAddressKept, nullptr);
        // A link's peer stays the same for the link's life: its text is made once.
        if (kept == nullptr) {
            web.clientAddress = LinkAddressText(socket);
        } else {
            if (kept->empty()) *kept = LinkAddressText(socket);
            web.clientAddress = *kept;
        }
    }
    return web.clientAddress;
}

TWebLanguageScope::TWebLanguageScope(const THTMLRequest& request)
    : m_saved(IntlLanguage())
{
    if (HTMLAutoLanguage()) IntlSetLanguage(request.PageLanguage());
}

TWebLanguageScope::~TWebLanguageScope() { IntlSetLanguage(m_saved); }

// ---------------------------------------------------------------------------------------------------
// TWebLoginGuard

namespace {

// An account as the guard keeps it: the identity cut to the longest a user has (the users folder compares
// identities without case and trailing blanks, which StrSameTextPadded does too).
constexpr std::size_t kGuardAccountMax = 63;
std::string_view GuardAccountKey(std::string_view account) { return account.substr(0, kGuardAccountMax); }

} // namespace

TWebLoginGuard::TEntry* TWebLoginGuard::Find(std::string_view address)
{
    for (TEntry& entry : m_entries)
        if (entry.address == address) return &entry;
    return nullptr;
}

const TWebLoginGuard::TEntry* TWebLoginGuard::Find(std::string_view address) const
{
    return const_cast<TWebLoginGuard*>(this)->Find(address);
}

bool TWebLoginGuard::Refused(std::string_view address) const
{
    const TEntry* entry = Find(address);
    return entry != nullptr && entry->refusedUntil != 0 && Uptime() < entry->refusedUntil;
}

int TWebLoginGuard::Failures(std::string_view address) const
{
    const TEntry* entry = Find(address);
    return entry != nullptr ? entry->failures : 0;
}

TWebLoginGuard::TEntry& TWebLoginGuard::Note(std::string_view address)
{
    if (TEntry* entry = Find(address)) return *entry;
    if (m_entries.size() >= kGuardMaxAddresses) {
        // The table is bounded: the address whose last failure is the oldest makes room.
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
            [](const TEntry& a, const TEntry& b) { return a.lastFailure < b.lastFailure; });
        m_entries.erase(oldest);
    }
    m_entries.push_back(TEntry {});
    m_entries.back().address = std::string(address.substr(0, 255));
    return m_entries.back();
}

void TWebLoginGuard::Fail(TEntry& entry, std::string_view what)
{
    const std::int32_t now = Uptime();
    ++entry.failures;
    entry.lastFailure = now;
    if (entry.failures <= kGuardFreeFailures) return;
    const int doublings = std::min(entry.failures - kGuardFreeFailures - 1, 20);
    const std::int32_t delay = std::min<std::int32_t>(std::int32_t { 1 } << doublings, kGuardMaxDelay);
    entry.refusedUntil = now + delay;
    if (!entry.said) {
        entry.said = true; // once per burst: the entry is forgotten kGuardForget after its last failure
        std::fprintf(stderr,
            "Dorvan-Tool: web: %d failed logins or unknown sessions from %s (last: %.*s); its logins and "
            "sessions are refused for a growing delay.\n",
            entry.failures, entry.address.empty() ? "an unknown address" : entry.address.c_str(),
            static_cast<int>(what.size()), what.data());
    }
}

void TWebLoginGuard::NoteFailedLogin(std::string_view address, std::string_view account)
{
    TEntry& entry = Note(address);
    Fail(entry, "failed login");
    const std::string_view key = GuardAccountKey(account);
    if (key.empty()) return;
    for (TAccountFailures& failures : entry.accounts)
        if (StrSameTextPadded(failures.account, key)) {
            ++failures.failures;
            return;
        }
    // Beyond the cap the failure counts for the address alone: no login of that account clears it.
    if (entry.accounts.size() < kGuardMaxAccounts) entry.accounts.push_back({ std::string(key), 1 });
}

void TWebLoginGuard::NoteUnknownSession(std::string_view address, std::uint32_t number)
{
    TEntry& entry = Note(address);
    if (std::find(entry.unknown.begin(), entry.unknown.end(), number) != entry.unknown.end()) return;
    entry.unknown[entry.unknownNext] = number;
    entry.unknownNext = static_cast<std::uint8_t>((entry.unknownNext + 1) % entry.unknown.size());
    Fail(entry, "unknown session number");
}

void TWebLoginGuard::NoteSuccess(std::string_view address, std::string_view account)
{
    TEntry* entry = Find(address);
    if (entry == nullptr) return;
    const std::string_view key = GuardAccountKey(account);
    const auto own = std::find_if(entry->accounts.begin(), entry->accounts.end(),
        [&](const TAccountFailures& failures) { return !key.empty() && StrSameTextPadded(failures.account, key); });
    if (own == entry->accounts.end()) return;
    entry->failures -= own->failures;
    entry->accounts.erase(own);
    if (entry->failures <= 0) std::erase_if(m_entries, [&](const TEntry& kept) { return kept.address == address; });
}

void TWebLoginGuard::Sweep()
{
    const std::int32_t now = Uptime();
    std::erase_if(m_entries,
        [&](const TEntry& entry) { return now - entry.lastFailure > kGuardForget && now >= entry.refusedUntil; });
}

TSessionItem* WebSessionFind(std::uint32_t number)
{
    if (WebContext().sessionFolder == nullptr || number == 0) return nullptr;
    return WebContext().sessionFolder->FindSession(number, nullptr);
}

std::string WebSessionPath(std::uint32_t number)
{
    if (number == 0) return {};
    return "/WSID" + IntToStrZero(static_cast<std::int32_t>(number & 0x7FFFFFFFu), 10);
}

std::string_view WebPathWithoutSession(std::string_view path, std::uint32_t& number)
{
    number = 0;
    if (path.size() <= 5 || path.compare(0, 5, "/WSID") != 0) return path;
    // "/WSID<n>/rest": the second "/" field without "WSID".
    const std::size_t slash = path.find('/', 1);
    if (!WebParseSessionNumber(path.substr(5, slash == std::string_view::npos ? slash : slash - 5), number))
        return path;
    return slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
}

std::uint32_t WebSessionFromRequest(THTMLBuffer& html)
{
    std::uint32_t number = 0;
    // The path without its session part is written over the path it lies in.
    const std::string_view rest = WebPathWithoutSession(html.RequestPath(), number);
    if (number != 0) {
        html.SetRequestPath(rest);
        return number;
    }
    std::string login;
    if (!html.FindQueryParam("WLOG", login)) return 0;
    // Removed whatever the outcome: the password must not stay in the query that pages copy into links.
    html.RemoveQueryParam("WLOG");
    TNodSessionFolder* sessions = WebContext().sessionFolder;
    if (sessions == nullptr) return 0;
    TNodUser* user = sessions->CheckLogin(StrExtractField(login, 1, ':'), StrExtractField(login, 2, ':'));
    if (user == nullptr) return 0;
    TSessionItem* session = sessions->OpenSession(user);
    return session != nullptr ? session->Number() : 0;
}

// ---------------------------------------------------------------------------------------------------
// TSessionItem

TSessionItem::TSessionItem(TNodSessionFolder& folder, TNod* user, std::uint32_t number)
    : TBuffer(0, 256)
    , m_sessionNumber(number)
    , m_user(user)
    , m_folder(&folder)
{
    m_created = NowLocal();
    m_lifeTime = 1800;
    Touch(true);
    if (TNodUser* account = AsUser(m_user)) account->SessionOpened();
}

TSessionItem::~TSessionItem()
{
    if (TNodUser* account = AsUser(m_user)) account->SessionClosed();
}

void TSessionItem::Touch(bool renew)
{
    const TNodUser* account = AsUser(m_user);
    m_lifeTime = account != nullptr ? std::int32_t { account->SessionTL() } * 60 : 0;
    const std::int32_t now = NowLocal();
    m_lastActivity = now;
    if (renew) m_lifeStart = now;
    // Bound sessions keep the address they were opened from (a request from another finds no session).
    if (!WebClientAddress().empty()) SetClientAddress(WebClientAddress());
}

std::string TSessionItem::SlotName(std::size_t offset) const { return SlotField(Data() + offset, kNameSize); }

std::string TSessionItem::SlotValue(std::size_t offset) const
{
    return SlotField(Data() + offset + kNameSize, kValueSize);
}

std::size_t TSessionItem::FindSlot(std::string_view name) const
{
    if (name.empty()) return std::string::npos;
    const std::string_view cut = name.substr(0, kNameSize - 1);
    for (std::size_t offset = 0; offset + kSlotSize <= Size(); offset += kSlotSize) {
        const std::string slot = SlotName(offset);
        if (!slot.empty() && StrSameText(slot, cut)) return offset;
    }
    return std::string::npos;
}

bool TSessionItem::SessionVarExists(std::string_view name) const { return FindSlot(name) != std::string::npos; }

bool TSessionItem::SessionVarSet(std::string_view name, std::string_view value)
{
    if (name.empty()) return false;
    std::size_t offset = FindSlot(name);
    if (offset == std::string::npos) {
        for (std::size_t at = 0; at + kSlotSize <= Size(); at += kSlotSize)
            if (Data()[at] == 0) {
                offset = at;
                break;
            }
    }
    if (offset == std::string::npos && SlotCount() >= kMaxSlots) {
        // Full: a grid's state is the only value that may be forgotten (the grid starts again on its
        // first page); the first grid slot is the oldest one, as slots are taken in order.
        for (std::size_t at = 0; at + kSlotSize <= Size(); at += kSlotSize)
            if (IsGridName(SlotName(at))) {
                offset = at;
                break;
            }
        if (offset == std::string::npos) return false;
    }
    if (offset == std::string::npos) {
        offset = Size();
        Resize(offset + kSlotSize);
    }
    PutField(Data() + offset, kNameSize, name);
    PutField(Data() + offset + kNameSize, kValueSize, value);
    return true;
}

bool TSessionItem::SessionVarGet(
    std::string_view name, std::string_view defaultValue, std::size_t width, std::string& value) const
{
    const std::size_t offset = FindSlot(name);
    const bool found = offset != std::string::npos;
    value = found ? SlotValue(offset) : std::string(defaultValue);
    if (value.size() > width) value.resize(width);
    return found;
}

bool TSessionItem::SessionVarRemove(std::string_view name)
{
    if (name.empty()) {
        Clear();
        return true;
    }
    const std::size_t offset = FindSlot(name);
    if (offset == std::string::npos) return false;
    std::memset(Data() + offset, 0, kSlotSize);
    return true;
}

std::string TSessionItem::SessionVarText() const
{
    std::string text;
    for (std::size_t offset = 0; offset + kSlotSize <= Size(); offset += kSlotSize) {
        const std::string name = SlotName(offset);
        if (name.empty()) continue;
        text += name + "=" + StrReplaceCtrl(SlotValue(offset), '_') + "\r";
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> TSessionItem::GridValues() const
{
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t offset = 0; offset + kSlotSize <= Size(); offset += kSlotSize) {
        std::string name = SlotName(offset);
        if (IsGridName(name)) values.emplace_back(std::move(name), SlotValue(offset));
    }
    return values;
}

// ---------------------------------------------------------------------------------------------------
// TNodSessionFolder

DORVAN_NOD_CLASS_DEF(TNodSessionFolder, TNodFolder, ClassInfo(4, 557, TStoreItem::IconSessions, 0))

TNodSessionFolder::~TNodSessionFolder()
{
    // No longer the folder first: sessions freed now hand their recordings to nobody.
    if (WebContext().sessionFolder == this) {
        WebContext().sessionFolder = nullptr;
        if (HTMLSessionService() == this) HTMLSetSessionService(nullptr);
    }
    m_sessions.clear();
}

void TNodSessionFolder::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        if (WebContext().sessionFolder == nullptr) {
            WebContext().sessionFolder = this;
            HTMLSetSessionService(this);
        }
        ReadSettings();
        if (!WebContext().languageHookInstalled && !HTMLEnvironment().autoLanguage) {
            // Until the system node carries the setting, the sessions folder answers it.
            HTMLEnvironment().autoLanguage
                = [] { return WebContext().sessionFolder != nullptr && WebContext().sessionFolder->AutoLanguage(); };
            WebContext().languageHookInstalled = true;
        }
        break;
    case TNodCommand::Start:
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        Sweep();
        break;
    case TNodCommand::Stop:
        KillAllBut(0);
        m_loginLinks.Clear();
        break;
    case TNodCommand::Destroy:
        if (WebContext().sessionFolder == this) {
            WebContext().sessionFolder = nullptr;
            if (HTMLSessionService() == this) HTMLSetSessionService(nullptr);
        }
        m_sessions.clear();
        break;
    default:
        break;
    }
}

bool TNodSessionFolder::GetValue(QodValue& value)
{
    QodSetLong(value, static_cast<std::int32_t>(m_sessions.size()));
    return true;
}

void TNodSessionFolder::ChildRemoved(TNod& child)
{
    if (&child == m_compactHome) m_compactHome = nullptr;
}

void TNodSessionFolder::ReadSettings()
{
    THard* hard = HardPlatform();
    if (hard == nullptr) return;
    const std::string bind = hard->ReadString(kUsersSection, "SessionBindAddress", "");
    if (!bind.empty()) m_bindAddress = StrToBool(bind);
    const std::string language = hard->ReadString(kSystemSection, "AutoLanguage", "");
    if (!language.empty()) m_autoLanguage = StrToBool(language);
}

std::uint32_t TNodSessionFolder::NewNumber() const
{
    for (;;) {
        const std::uint32_t number = WebRandomSessionNumber();
        if (FindSession(number, nullptr) == nullptr) return number;
    }
}

TSessionItem* TNodSessionFolder::OpenSession(TNodUser* user)
{
    if (user == nullptr) return nullptr;
    const auto ofUser = static_cast<std::size_t>(std::count_if(
        m_sessions.begin(), m_sessions.end(), [&](const auto& session) { return session->User() == user; }));
    if (ofUser >= kSessionMaxPerUser) FreeMostIdle(user);
    if (m_sessions.size() >= kSessionMaxTotal) FreeMostIdle(nullptr);
    m_sessions.push_back(std::make_unique<TSessionItem>(*this, user, NewNumber()));
    RestoreGridView(*m_sessions.back());
    return m_sessions.back().get();
}

void TNodSessionFolder::FreeMostIdle(const TNod* user)
{
    std::size_t found = m_sessions.size();
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        if (user != nullptr && m_sessions[i]->User() != user) continue;
        if (found == m_sessions.size() || m_sessions[i]->LastActivity() < m_sessions[found]->LastActivity()) found = i;
    }
    if (found == m_sessions.size()) return;
    FreeSession(found);
}

TSessionItem* TNodSessionFolder::FindRequestSession(std::uint32_t number)
{
    if (number == 0) return nullptr;
    const std::string& address = WebClientAddress();
    if (m_guard.Refused(address)) return nullptr;
    TSessionItem* session = FindSession(number, nullptr);
    if (session != nullptr && (!m_bindAddress || session->ClientAddress() == address)) return session;
    // A number of this program's own that ended (expired, logged off, killed) is no guess: a browser
    // still shows its pages.
    if (session == nullptr && std::find(m_ended.begin(), m_ended.end(), number) != m_ended.end()) return nullptr;
    m_guard.NoteUnknownSession(address, number);
    return nullptr;
}

TNodUser* TNodSessionFolder::CheckLogin(std::string_view identity, std::string_view password)
{
    const std::string& address = WebClientAddress();
    if (m_guard.Refused(address)) return nullptr; // not checked: no answer tells a password right
    TNodFolderUser* users = UsersFolder();
    TNodUser* user = users != nullptr ? users->FindLogin(identity, password) : nullptr;
    if (user == nullptr)
        m_guard.NoteFailedLogin(address, identity);
    else
        m_guard.NoteSuccess(address, identity);
    return user;
}

TNodUser* TNodSessionFolder::RedeemLoginLink(std::string_view token)
{
    const std::string& address = WebClientAddress();
    if (m_guard.Refused(address)) return nullptr; // not checked: the token stays until it expires
    TNodUser* user = m_loginLinks.Redeem(token);
    // The user may have been switched off since the link was made.
    if (user != nullptr && !user->Enabled()) user = nullptr;
    // A token names no account: its failures stay with the address; a good one clears its user's.
    if (user == nullptr)
        m_guard.NoteFailedLogin(address, {});
    else
        m_guard.NoteSuccess(address, user->Identity());
    return user;
}

std::uint32_t TNodSessionFolder::OpenSession(TNod& user)
{
    TSessionItem* session = OpenSession(AsUser(&user));
    return session != nullptr ? session->Number() : 0;
}

TSessionItem* TNodSessionFolder::FindSession(std::uint32_t number, const TNod* user) const
{
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it) {
        TSessionItem* session = it->get();
        if ((number == 0 || session->Number() == number) && (user == nullptr || session->User() == user))
            return session;
    }
    return nullptr;
}

std::vector<TSessionItem*> TNodSessionFolder::Sessions() const
{
    std::vector<TSessionItem*> list;
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it) list.push_back(it->get());
    return list;
}

void TNodSessionFolder::FreeSession(std::size_t index)
{
    // Out of the list first, so the user's bookkeeping that runs in the destructor sees a consistent
    // folder.
    std::unique_ptr<TSessionItem> session = std::move(m_sessions[index]);
    m_sessions.erase(m_sessions.begin() + static_cast<std::ptrdiff_t>(index));
    KeepGridView(*session);
    m_ended[m_endedNext] = session->Number();
    m_endedNext = (m_endedNext + 1) % m_ended.size();
    session.reset();
}

bool TNodSessionFolder::KillSession(std::uint32_t number)
{
    if (number == 0) return false;
    for (std::size_t i = m_sessions.size(); i-- > 0;)
        if (m_sessions[i]->Number() == number) {
            FreeSession(i);
            return true;
        }
    return false;
}

void TNodSessionFolder::KillAllBut(std::uint32_t number)
{
    for (std::size_t i = m_sessions.size(); i-- > 0;)
        if (i < m_sessions.size() && m_sessions[i]->Number() != number) FreeSession(i);
}

void TNodSessionFolder::KillUserSessions(const TNod* user)
{
    if (user == nullptr) return;
    for (std::size_t i = m_sessions.size(); i-- > 0;)
        if (i < m_sessions.size() && m_sessions[i]->User() == user) FreeSession(i);
    // The user is going: nothing of it stays (another node may come at its place in memory).
    std::erase_if(m_gridViews, [user](const TGridView& view) { return view.user == user; });
    m_loginLinks.ForgetUser(user);
}

void TNodSessionFolder::KeepGridView(const TSessionItem& session)
{
    const TNod* user = session.User();
    if (user == nullptr) return;
    std::vector<std::pair<std::string, std::string>> values = session.GridValues();
    std::erase_if(m_gridViews, [user](const TGridView& view) { return view.user == user; });
    if (values.empty()) return;
    if (m_gridViews.size() >= kGridViewsMax) m_gridViews.erase(m_gridViews.begin());
    m_gridViews.push_back(TGridView { user, std::move(values) });
}

void TNodSessionFolder::RestoreGridView(TSessionItem& session) const
{
    const TNod* user = session.User();
    for (const TGridView& view : m_gridViews) {
        if (user == nullptr || view.user != user) continue;
        for (const auto& [name, value] : view.values) {
            // A value that finds no room is dropped: its grid starts again on its first page.
            (void)session.SessionVarSet(name, value);
        }
        return;
    }
}

void TNodSessionFolder::Sweep()
{
    const TNodRoot* root = Root();
    const std::int32_t local = root != nullptr ? root->ClockLocal() : NowLocal();
    const std::int32_t minute = (local / 60) % 60;
    if (minute == m_lastSweepMinute) return;
    m_lastSweepMinute = minute;
    const std::int32_t now = NowLocal();
    // Every expired session goes in the same sweep (the list may lose any element while a user's
    // bookkeeping runs, so the index is checked again).
    for (std::size_t i = m_sessions.size(); i-- > 0;) {
        if (i >= m_sessions.size()) continue;
        const TSessionItem& session = *m_sessions[i];
        if (session.LifeTime() == 0) continue;
        if (now - session.LastActivity() > kSessionIdleLimit || now - session.LifeStart() > session.LifeTime())
            FreeSession(i);
    }
    m_guard.Sweep();
    TickIn(kSweepRearmMs);
}

THTMLUserInfo TNodSessionFolder::UserInfo(const TNod& node) const
{
    THTMLUserInfo info;
    const auto* user = const_cast<TNod&>(node).As<TNodUser>();
    if (user == nullptr) return info;
    info.isUser = true;
    info.kind = user->Kind();
    info.expert = user->Expert();
    info.accountKind = static_cast<std::uint8_t>(user->Role());
    return info;
}

void TNodSessionFolder::ClearRecordings()
{
    for (TNod* child = FirstChild(); child != nullptr;) {
        TNod* next = child->NextSibling();
        if (child->IsOfClass(TNodVarBLOBText::StaticClass())) FreeChild(*child);
        child = next;
    }
}

void TNodSessionFolder::StoreRecording(TNodUser* /*user*/, TBuffer& recording)
{
    if (recording.IsEmpty()) return;
    const std::string name = "SR" + StrLeft(SecondsToText(NowLocal(), 8), 8) + "~txt";
    TNod* child = ChildByNameOfClass(name, TNodVarBLOBText::StaticClass());
    if (child == nullptr) child = CreateChild(TNodVarBLOBText::StaticClass(), name, true);
    auto* text = child != nullptr ? child->As<TNodVarBLOBText>() : nullptr;
    if (text == nullptr) return;
    recording.AddByte('\r');
    text->Append(&recording);
}

// ---------------------------------------------------------------------------------------------------
// Pages

void TNodSessionFolder::WriteHTMLPage(THTMLPage& html)
{
    switch (html.PageMode()) {
    case 0:
        WriteLoginRoad(html);
        break;
    case 1:
        WriteLoginForm(html);
        break;
    case 4:
        html.Clear();
        html.Tag("<html><body></body></html>");
        break;
    case 5:
        WriteVariablesPage(html);
        break;
    default:
        WriteSessionList(html);
        break;
    }
}

void TNodSessionFolder::WriteLoginRoad(THTMLBuffer& html)
{
    // A logged-in user whose level is too low for the page asked is told so on the form.
    if (html.UserNod() != nullptr) html.SetQueryParam(kLevelTooLowParam, "1");
    html.EndSession(); // ends the session the request came with
    html.Clear();
    if (html.CompactLayout()) {
        html.SetPageMode(1);
        WriteLoginForm(html);
        return;
    }
    // The top window shows the login form and keeps "LINK" in its query.
    const std::string url = html.NodPageUrl(this, 1, html.Query());
    html.PageBegin(IntlText(kTextIdentificationRequest), 0);
    html.AddOnLoadScriptLine("window.open(\"" + JSStrEscape(url) + "\",\"_top\");");
}

void TNodSessionFolder::WriteLoginForm(THTMLBuffer& html)
{
    html.EndSession();
    std::string identity;
    std::string password;
    std::string submit;
    const bool posted = html.FindPostedField("BP_12", submit, 15);
    int message = 0;
    // A one-time login link (web/Srv_LoginLink.h): out of the query before the form copies the query
    // into its action; a token that opens no session shows the plain form.
    std::string token;
    const bool linked = !posted && html.FindQueryParam(kLoginLinkParam, token);
    if (linked) html.RemoveQueryParam(kLoginLinkParam);
    if (posted || linked) {
        TNodUser* user = nullptr;
        const bool refused = m_guard.Refused(WebClientAddress());
        if (linked) {
            user = RedeemLoginLink(token);
        } else {
            (void)html.FindPostedField(kIdentityControl, identity, 63);
            (void)html.FindPostedField(kPasswordControl, password, 15);
            user = CheckLogin(identity, password);
            message = user != nullptr ? 0 : refused ? kTextLoginRefused : kTextLoginFailed;
        }
        if (user != nullptr && html.SetSessionUser(user)) {
            html.Clear();
            std::string start = user->URLPref().empty() ? WebStartPagePath() : user->URLPref();
            if (start.empty() || start.front() != '/') start.insert(start.begin(), '/');
            std::string link;
            // Back to the page that asked for the login, when it is one of ours.
            if (html.FindQueryParam("LINK", link) && !link.empty() && link.front() == '/'
                && link.find("//") == std::string::npos)
                start = link;
            html.PageBegin(IntlText(kTextIdentificationRequest), 0);
            const std::string target = WebSessionPath(html.SessionNumber()) + start;
            if (html.CompactLayout()) {
                // The compact layout runs no script: the page moves on by itself, and offers the link.
                html.RefreshTo(target, 0);
                html.Tag("<a");
                html.Attr("href", target);
                html.Tag(">").Text(start).Tag("</a>");
                return;
            }
            html.AddOnLoadScriptLine("window.location=\"" + JSStrEscape(target) + "\";");
            return;
        }
    }
    if (message == 0 && html.HasQueryParam(kLevelTooLowParam)) message = kTextLevelTooLow;
    if (message == 0 && html.HasQueryParam(kSessionEndedParam)) message = kTextSessionEnded;
    // Said once: the form posts back without them.
    html.RemoveQueryParam(kLevelTooLowParam);
    html.RemoveQueryParam(kSessionEndedParam);
    html.Clear();
    html.PageBegin(IntlTextView(kTextIdentificationRequest), 0);
    if (html.TScreen()) html.UseScriptLibs(THTMLLib::Keyboard);
    html.FocusElementOnLoad(kIdentityControl);
    html.Tag("<form method=\"post\"");
    html.Attr("action", html.NodPageUrl(this, 1, html.Query()));
    html.Tag("><table><tr><th colspan=\"2\">");
    html.Text(IntlTextView(kTextIdentificationRequest));
    html.Tag("</th></tr>\r");
    if (message != 0) {
        html.Tag("<tr><td colspan=\"2\" id=\"LoginMessage\" style=\"color:#C00000;font-weight:bold\">");
        html.Text(IntlTextView(message));
        html.Tag("</td></tr>\r");
    }
    html.Tag("<tr><td>");
    html.Text(IntlTextView(kTextIdentity));
    html.Tag("</td><td><input type=\"text\"");
    html.Attr("name", kIdentityControl);
    html.Attr("id", kIdentityControl);
    html.Tag(" size=\"64\"></td></tr>\r<tr><td>");
    html.Text(IntlTextView(kTextPassword));
    html.Tag("</td><td><input type=\"password\"");
    html.Attr("name", kPasswordControl);
    html.Tag(" size=\"16\"></td></tr>\r<tr><td colspan=\"2\"><input type=\"submit\" name=\"BP_12\"");
    html.Attr("value", IntlTextView(kTextEnableButton));
    html.Tag(" style=\"width:410px\"></td></tr></table></form>");
}

void TNodSessionFolder::WriteSessionList(THTMLBuffer& html)
{
    // Ending sessions and clearing the recordings are a manager's, by a POST of the page's own form: a
    // link, a reload or a GET changes nothing.
    const bool manager = html.UserLevel() >= LevelNumber(TUserLevel::Installer) && html.IsPostRequest();
    std::string kill;
    std::uint32_t killNumber = 0;
    if (manager && html.FindPostedField(kSessKillField, kill, 10) && WebParseSessionNumber(kill, killNumber))
        (void)KillSession(killNumber); // a number ended meanwhile has nothing left to end
    const int code = html.ProcessPostedForm();
    if (code == 2 && manager) ClearRecordings();
    if (code == 15 && manager) KillAllBut(html.SessionNumber());
    // The list is a grid: its search is read before the page is written.
    const bool mayKill = html.UserLevel() >= LevelNumber(TUserLevel::Installer);
    auto& grid = html.MakeControl<THTMLGridSessions>(*this, mayKill, NowLocal());
    (void)grid.ApplyPost();
    grid.Prepare();
    html.Clear();
    html.FormBeginHeader(IntlText(kTextSession) + " (" + std::to_string(m_sessions.size()) + ")", GetIcon(),
        THeaderButtons(), html.PageMode(), this);
    grid.Render();
    if (mayKill) {
        html.ButtonBarBegin();
        html.WritePostButton(15, IntlText(kTextCancelSessions));
        html.ButtonBarEnd();
    }
}

void TNodSessionFolder::WriteVariablesPage(THTMLBuffer& html)
{
    const std::int32_t id = html.GetQueryParamInt("ID");
    TSessionItem* session = FindSession(static_cast<std::uint32_t>(std::max(id, 0)), nullptr);
    const std::string identity
        = session != nullptr && session->User() != nullptr ? session->User()->GetCaption() : std::string();
    const std::string text = session != nullptr ? session->SessionVarText() : std::string();
    const int code = html.ProcessPostedForm();
    html.Clear();
    if (code == 25) {
        html.SetAttachment(2, WebHeaderSafeText(IntlText(kTextSession) + "_" + identity), true, "Txt");
        html.AppendRequestBytes(text); // plain text, not markup
        return;
    }
    html.FormBeginHeader(
        IntlText(kTextSession) + " \"" + identity + "\"", GetIcon(), THeaderButtons(), html.PageMode(), this);
    html.ToolbarAddPost(0, IntlText(kTextExport), 25);
    html.WriteTextAreaReadOnly(50, 40, text);
}
