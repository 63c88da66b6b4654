/*
 * Serves the station's side of the dialogue: each command line from a client gets one reply,
 * either data or a status line. ServeCommand finds the command in a name table, splits the line
 * into fields and passes them to the method that checks rights and fills the reply. The user set
 * by SetUser, at the start of the session or by ACCES, decides what may be read or written and
 * which event groups the journal commands deliver. The user and modem nodes are held through
 * subscriptions that clear the pointers when the nodes end them. Lifecycle prepares this state,
 * sends keep-alives on dial-up lines and closes the session after repeated refusals.
 */
#include "trsii/TrsII_Serveur.h"

#include "access/Srv_EKey.h"
#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "exchange/Ress_IE.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "line/Net_U.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "tree/NodWriter.h"
#include "tree/Nod_BDClass.h"
#include "trsii/TrsII_ServeurTrace.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The order must follow TTrsIICommand, because TrsIIFindCommand turns a position into the enum
// value. Inserting a name in one place only would send every later command to the wrong handler.
constexpr std::array<std::string_view, kTrsIICommandCount> kCommandNames { "ACCES", "IDENT?", "SERIE?", "MEMOIRE!",
    "DIRAPP?", "D?", "DATE?", "TIME?", "D!", "DATE!", "TIME!", "HELP?", "RESS?", "ETAT?", "ACTIF?", "ACTIF!", "ETAT!",
    "T?", "TP?", "?", "!", "VAR?", "VAR!", "GET?", "J?", "JRNL?", "EVEN?", "EVEN!", "MODEM?", "MODEM!", "APPLIC?",
    "APPLIC!", "BDG?", "BDG!", "BASECLEF?", "BASECLEF!", "CLEF?", "CLEF!", "CLEF2?", "CLEF2!", "DGL?", "DGL!", "DNG!",
    "eRESSL?", "eRESS?", "eRESS!", "eRESS!?", "FSAVE!", "FLOAD?" };

// Highest resource number that the range commands go through; larger first numbers are answered
// with a parameter error by RESS? and ETAT?.
constexpr std::int32_t kNumberMax = 999;
constexpr std::uint8_t kNoModem = TTrsIICode::Status128; // "129 Err.Syntax": no own-stack modem network
constexpr std::uint8_t kJournalKind = 0;
constexpr std::string_view kUnusedResource = "Ressource Non Utilisee...";

// The tele actions, when the telegestion folder answers for them.
TTeleActionLink* Actions() { return CommContext().teleActions; }

// Positions count from 1, and 1 is the command word, so arguments begin at 2. A missing field
// reads as empty; n must not be 0.
std::string Field(const std::vector<std::string>& f, std::size_t n) { return n <= f.size() ? f[n - 1] : std::string(); }

// A request number: digits only, 0..65535; false otherwise.
bool Number(const std::vector<std::string>& f, std::size_t n, std::int32_t& value)
{
    // The limit of five characters keeps the conversion far from overflow, and the last test then
    // rejects values such as 70000. On that failure value has already been written, so callers
    // must go by the result.
    const std::string text = StrTrim(Field(f, n));
    if (text.empty() || text.size() > 5
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = StrToIntS(text);
    return value <= 65535;
}

// Missing, malformed and too large fields all give the fallback, so an optional argument never
// causes an error by itself.
std::int32_t NumberOr(const std::vector<std::string>& f, std::size_t n, std::int32_t fallback)
{
    std::int32_t value = 0;
    return Number(f, n, value) ? value : fallback;
}

void AddTab(TBuffer& reply, std::string_view text) { reply.AddTabStr(text); }

std::string Three(std::int32_t n) { return IntToStrZero(n, 3); }
std::string Four(std::int32_t n) { return IntToStrZero(n, 4); }

// The clean text of an event's site: no control characters, at most 15 characters.
std::string SiteText(const JrnlEventRecord& record) { return StrCut(StrRemoveCtrl(record.Site), 15); }

// The resource number and label of an event's source reference ("000" and the caption when it has none).
void EventSource(const JrnlEventRecord& record, std::string& number, std::string& label)
{
    // The parser may replace label, hence the second fallback to the caption after it. A reference
    // with a negative number is shown as "000".
    std::string path;
    std::int32_t n = 0;
    label = record.Caption;
    if (JrnlParseSourceURL(record.URL, path, n, label) && n >= 0)
        number = Three(n);
    else
        number = "000";
    if (label.empty()) label = record.Caption;
}

// The code character of an event: its own (ToDo) when it has one, otherwise the kind's.
char EventCode(const TJrnlEvent& event)
{
    const std::string& own = event.Record().ToDo;
    return !own.empty() && static_cast<unsigned char>(own[0]) > 32 ? own[0] : event.KindChar();
}

} // namespace

const std::array<std::string_view, kTrsIICommandCount>& TrsIICommandNames() { return kCommandNames; }

bool TrsIIFindCommand(std::string_view name, TTrsIICommand& command)
{
    for (std::size_t i = 0; i < kCommandNames.size(); ++i)
        if (StrSameText(kCommandNames[i], name)) {
            // The enum starts at 1: "ACCES", at index 0, gives 1. When no name matches, command is
            // left untouched.
            command = static_cast<TTrsIICommand>(i + 1);
            return true;
        }
    return false;
}

std::string TrsIIUnquoted(std::string_view field)
{
    // Drops everything up to and including the first quote; a field without a quote is returned
    // whole. SetClock uses it for dates and times that clients send with a leading quote.
    const std::size_t quote = field.find('"');
    return std::string(quote == std::string_view::npos ? field : field.substr(quote + 1));
}

// ---- the item -----------------------------------------------------------------------------------------

TItemTrsIIServeur::TItemTrsIIServeur(TSocketTrsII& session)
    : TTrsIIItem(session, TTrsIIKind::Start)
{
    // All groups are open while there is no user. The journal commands test m_user first, so this
    // mask alone delivers nothing.
    m_groups.fill(0xFFFFFFFFu);
}

// Both subscriptions call back into this object, so they have to end before it does.
TItemTrsIIServeur::~TItemTrsIIServeur()
{
    (void)SetUser(nullptr);
    WatchModem(nullptr);
}

// Zero means that the session does not serve a tele action, and callers test for it before they
// use the number.
std::uint32_t TItemTrsIIServeur::ActionNumber() const { return Session().Params().TeleActionId; }

void TItemTrsIIServeur::JournalKind(std::uint8_t state)
{
    // The journal commands pass 2 when a reply carries or acknowledges an event, and 3 when none
    // is left for the user.
    Session().SetExchangeKind(kJournalKind, state);
    // A session for a tele action: the journal's part of the action follows (3 ends its delivery).
    if (Actions() != nullptr && ActionNumber() != 0) Actions()->SetPart(ActionNumber(), kJournalKind, state);
}

void TItemTrsIIServeur::Trace(std::string_view text) { Session().TraceText(TTraceKind::Event, text); }

// Replaces the session's user, null for none, and loads what depends on it: the event groups and
// the event cursor. The result tells whether a user is set afterwards, which is false when the
// subscription to the new one fails.
bool TItemTrsIIServeur::SetUser(TNodUser* user)
{
    if (user != m_user) {
        if (m_user != nullptr && m_userWatch != nullptr) {
            // The pointer is cleared before unsubscribing because the callback compares the node
            // with m_user; by then there is nothing left for it to change. The subscriber object
            // itself must outlive the Unsubscribe call, so it is reset only afterwards.
            TNodUser* old = m_user;
            m_user = nullptr;
            old->Unsubscribe(*m_userWatch);
        }
        m_user = nullptr;
        m_userWatch.reset();
        if (user != nullptr) {
            m_userWatch = std::make_unique<TNodCallbackSubscriber>([this](TNod& node, TNodReason reason) {
                // When the node ends the subscription itself, the session falls back to having no
                // user, and commands that need one are refused from then on.
                if (reason == TNodReason::Unsubscribed && &node == m_user) m_user = nullptr;
            });
            // The user is kept only if the subscription took, since without it nothing would clear
            // the pointer when the node goes.
            if (user->Subscribe(*m_userWatch))
                m_user = user;
            else
                m_userWatch.reset();
        }
    }
    // Reached also when the user is unchanged, which refreshes its groups and returns the cursor
    // to its working event.
    if (m_user != nullptr) {
        m_groups = RessUserSet(m_user, TUserProp::GroupDiff);
        m_eventCursor = m_user->WorkingEventId();
    } else {
        m_groups.fill(0xFFFFFFFFu);
        m_eventCursor = 0;
    }
    return m_user != nullptr;
}

// Follows the same pattern as SetUser: clear the pointer, unsubscribe, then keep the new node only
// if it accepts the subscription. Passing null just lets go of the current modem.
void TItemTrsIIServeur::WatchModem(TNodNetU* modem)
{
    if (modem == m_modem) return;
    if (m_modem != nullptr && m_modemWatch != nullptr) {
        TNodNetU* old = m_modem;
        m_modem = nullptr;
        old->Unsubscribe(*m_modemWatch);
    }
    m_modem = nullptr;
    m_modemWatch.reset();
    if (modem == nullptr) return;
    m_modemWatch = std::make_unique<TNodCallbackSubscriber>([this](TNod& node, TNodReason reason) {
        if (reason == TNodReason::Unsubscribed && &node == m_modem) m_modem = nullptr;
    });
    if (modem->Subscribe(*m_modemWatch))
        m_modem = modem;
    else
        m_modemWatch.reset();
}

void TItemTrsIIServeur::Lifecycle(TTrsIILife kind)
{
    switch (kind) {
    case TTrsIILife::Start: {
        TNodUser* user = nullptr;
        // The tele action's target user comes first, then the system account if the connection has
        // SYSAcces on. Otherwise the session starts without a user and waits for ACCES.
        if (Actions() != nullptr && ActionNumber() != 0) user = Actions()->TargetUser(ActionNumber());
        if (user == nullptr) {
            const TNodConnexion* connection = Connexion();
            TNodFolderUser* users = UsersFolder();
            if (connection != nullptr && connection->SYSAcces() && users != nullptr) user = users->SystemUser();
        }
        (void)SetUser(user);
        m_keepAlive = true;
        // A zero delay makes the first step test the keep-alive at once.
        TimerSet(m_keepAliveTimer, 0);
        // The own-stack modem network: the first one among the hardware folder's networks.
        TNodNetU* modem = nullptr;
        if (TNodRoot* root = Session().Owner() != nullptr ? Session().Owner()->Root() : nullptr) {
            TNod* found = root->NextInTreeOfClass(root, TNodNetU::StaticClass());
            modem = found != nullptr ? found->As<TNodNetU>() : nullptr;
        }
        WatchModem(modem);
        return;
    }
    case TTrsIILife::Closing:
        (void)SetUser(nullptr);
        WatchModem(nullptr);
        return;
    case TTrsIILife::Step:
        // Set by Acces after too many refusals. Closing waits for a step so that the status reply
        // is written first.
        if (m_closing) {
            Session().Close(TStatus::Refused);
            return;
        }
        // Keep-alives run on dial-up lines only, and stop for good at the first ACCES, which
        // clears m_keepAlive.
        if (!m_keepAlive || !Session().DialUp() || !TimerExpired(m_keepAliveTimer)) return;
        if (Actions() != nullptr && ActionNumber() != 0 && Actions()->IsTorvel(ActionNumber())) {
            (void)Session().SendText("\x05");
            TimerSet(m_keepAliveTimer, kKeepAlive);
        } else {
            // The session serves no action of this sort, so the check is switched off for the
            // steps that follow.
            m_keepAlive = false;
        }
        return;
    }
}

// General right to write, from kind 2 upwards. Commands on a resource also need MayCommand for
// that resource.
bool TItemTrsIIServeur::WriteAllowed() const { return m_user != nullptr && m_user->Kind() > 1; }

bool TItemTrsIIServeur::Administrator() const
{
    // Kind 3 and above, or the system role whatever its kind. Only the key box commands ask for
    // this level.
    return m_user != nullptr && (m_user->Kind() >= 3 || m_user->Role() == TUserRole::System);
}

bool TItemTrsIIServeur::MayRead(TNodRess& resource) const
{
    // Without a user the answer is false, so a caller that gets true may use m_user without
    // testing it again.
    return m_user != nullptr && resource.CanView(m_user->Kind(), m_user);
}

bool TItemTrsIIServeur::MayCommand(TNodRess& resource) const
{
    return m_user != nullptr && resource.CanCommand(m_user->Kind(), m_user);
}

void TItemTrsIIServeur::Status(TBuffer& reply, std::uint8_t code)
{
    // Clearing first lets a method give up after it has begun a data reply: the client then sees
    // the status alone, as in ERessList when nothing was listed.
    reply.Clear();
    reply.AddStr(TrsIIReply(code));
}

bool TItemTrsIIServeur::ServeCommand(std::string_view command, TBuffer& reply, std::string_view line)
{
    TTrsIICommand which {};
    // False is returned for an unknown name only. A command that is known but refused returns
    // true, with the refusal in the reply.
    if (!TrsIIFindCommand(command, which)) return false;
    if (Actions() != nullptr && ActionNumber() != 0) Actions()->KeepAlive(ActionNumber());
    // What the client writes is its logged-in user's (none before ACCES): the tree's per-user checks read it.
    const TNodWriterScope writer(m_user);
    const std::vector<std::string> f = TrsIIFields(line);
    switch (which) {
    case TTrsIICommand::Acces:
        Acces(f, reply);
        break;
    case TTrsIICommand::Ident:
        Ident(reply);
        break;
    case TTrsIICommand::Serie:
        reply.AddStr("SERIE=");
        AddTab(reply, IdToStr(KernelConfig().ID));
        break;
    case TTrsIICommand::Memoire:
        Memoire(reply);
        break;
    case TTrsIICommand::DirApp:
        if (m_modem == nullptr) {
            Status(reply, TTrsIICode::End);
        } else {
            reply.AddStr("DIRAPP=");
            AddTab(reply, "1");
        }
        break;
    case TTrsIICommand::D:
    case TTrsIICommand::DateQ:
    case TTrsIICommand::TimeQ:
        Dates(which, reply);
        break;
    case TTrsIICommand::DSet:
    case TTrsIICommand::DateSet:
    case TTrsIICommand::TimeSet:
        SetClock(which, f, reply);
        break;
    case TTrsIICommand::Help:
        Help(reply);
        break;
    case TTrsIICommand::Ress:
        Ress(f, reply);
        break;
    case TTrsIICommand::Etat:
        Etat(f, reply);
        break;
    case TTrsIICommand::ActifQ:
        ActifQ(f, reply);
        break;
    case TTrsIICommand::ActifSet:
        ActifSet(1, f, reply);
        break;
    case TTrsIICommand::EtatSet:
        ActifSet(0, f, reply);
        break;
    case TTrsIICommand::Trace:
    case TTrsIICommand::TraceList:
        if (m_user == nullptr) {
            Status(reply, TTrsIICode::Refused);
        } else if (const std::uint8_t code = TrsIIServeTrace(which == TTrsIICommand::TraceList, f, reply); code != 0) {
            Status(reply, code);
        }
        break;
    case TTrsIICommand::ValueQ:
        Value(false, false, f, reply);
        break;
    case TTrsIICommand::ValueSet:
        Value(true, false, f, reply);
        break;
    case TTrsIICommand::VarQ:
        Value(false, true, f, reply);
        break;
    case TTrsIICommand::VarSet:
        Value(true, true, f, reply);
        break;
    case TTrsIICommand::Get:
        Publication(f, reply);
        break;
    case TTrsIICommand::Jrnl:
        Journal(f, reply);
        break;
    case TTrsIICommand::JrnlWalk:
        JournalWalk(f, reply);
        break;
    case TTrsIICommand::EvenQ:
        EvenQ(reply);
        break;
    case TTrsIICommand::EvenSet:
        EvenSet(reply);
        break;
    case TTrsIICommand::ModemQ:
        ModemQ(reply);
        break;
    case TTrsIICommand::ModemSet:
        ModemSet(f, reply);
        break;
    case TTrsIICommand::ApplicQ:
        if (m_modem == nullptr || m_modem->SharedConnexion() == nullptr)
            Status(reply, kNoModem);
        else
            reply.AddStr("APPLIC=\tX\t05\t");
        break;
    case TTrsIICommand::ApplicSet:
        ApplicSet(reply);
        break;
    case TTrsIICommand::BadgeQ:
    case TTrsIICommand::BadgeSet:
        Badge(which == TTrsIICommand::BadgeSet, f, reply);
        break;
    // These names are known and listed by HELP?, but every one of them is refused, whoever the
    // user is.
    case TTrsIICommand::BaseClefQ:
    case TTrsIICommand::BaseClefSet:
    case TTrsIICommand::ClefQ:
    case TTrsIICommand::ClefSet:
    case TTrsIICommand::Clef2Q:
    case TTrsIICommand::Clef2Set:
    case TTrsIICommand::DglQ:
    case TTrsIICommand::DglSet:
    case TTrsIICommand::DngSet:
    case TTrsIICommand::FSave:
    case TTrsIICommand::FLoad:
        Status(reply, TTrsIICode::Refused);
        break;
    case TTrsIICommand::ERessList:
        ERessList(f, reply);
        break;
    case TTrsIICommand::ERessQ:
    case TTrsIICommand::ERessSet:
    case TTrsIICommand::ERessSetQ:
        ERess(which, f, reply);
        break;
    }
    return true;
}

// ---- login and identity -------------------------------------------------------------------------------

namespace {

// Every password an "ACCES" tries goes through the program's login guard when it has one (the check the
// consoles, QOP and the pages share): failures count per client address and account across connections,
// and an address being slowed down is refused unchecked. True when the guard lets the login through (or
// there is none); the caller still checks the account itself.
bool GuardAllows(std::string_view identity, std::string_view password, const TNetSocket& link)
{
    const TConsoleLinkLogin& check = CommContext().consoleLogin;
    return !check || check(identity, password, &link) != 0;
}

} // namespace

void TItemTrsIIServeur::Acces(const std::vector<std::string>& f, TBuffer& reply)
{
    // The client has spoken, so the line no longer needs keep-alive characters.
    m_keepAlive = false;
    const std::string given = Field(f, 2);
    TNodUser* found = nullptr;
    bool accepted = false;
    if (given.empty()) {
        // Keeps the user the session already has; nobody is let in by an empty password.
        accepted = m_user != nullptr;
        found = m_user;
    } else {
        TNodFolderUser* users = UsersFolder();
        // The first colon separates the two parts, so a password may contain colons but an
        // identity may not: "op:a:b" is identity "op" with password "a:b".
        const std::size_t colon = given.find(':');
        // With a tele action, a password without a colon is checked against this target user and
        // not against the system account.
        TNodUser* target
            = Actions() != nullptr && ActionNumber() != 0 ? Actions()->TargetUser(ActionNumber()) : nullptr;
        if (colon != std::string::npos) {
            const std::string_view identity = std::string_view(given).substr(0, colon);
            const std::string_view password = std::string_view(given).substr(colon + 1);
            if (users != nullptr && GuardAllows(identity, password, Session()))
                found = users->FindLogin(identity, password);
        } else if (target != nullptr) {
            // The order counts: the login guard is asked before the password is compared, so a
            // login it holds back is never compared.
            if (target->Enabled() && GuardAllows(target->Identity(), given, Session()) && target->PasswordEquals(given))
                found = target;
        } else if (users != nullptr && Connexion() != nullptr && Connexion()->SYSAcces()) {
            // The password alone names the system account, on a connection that allows it only.
            TNodUser* system = users->SystemUser();
            if (system != nullptr && GuardAllows(system->Identity(), given, Session()) && system->PasswordEquals(given))
                found = system;
        }
        // A session that already has a user accepts only that same user again. Changing to another
        // account takes a new connection, even with the right password.
        accepted = found != nullptr && (m_user == nullptr || m_user == found);
    }
    if (!accepted) {
        Trace("ACCES refused");
        // The third refusal ends the session once its reply has gone: guessing costs a new connection.
        if (++m_refusals >= kRefusalsMax) m_closing = true;
        Status(reply, TTrsIICode::Refused);
        return;
    }
    // The count covers refusals in a row; a successful login starts it again from zero.
    m_refusals = 0;
    if (found != m_user) (void)SetUser(found);
    Session().LoadExchangeKinds();
    Status(reply, TTrsIICode::Ok);
}

void TItemTrsIIServeur::Ident(TBuffer& reply)
{
    reply.AddStr("IDENT=");
    // The identity is cut and padded so that the field is 15 characters wide whatever the
    // station's name.
    AddTab(reply, StrPadRight(StrCut(TrsIIStationIdentity(), 15), 15));
    AddTab(reply, "4.3.0");
    AddTab(reply, "15");
}

void TItemTrsIIServeur::Memoire(TBuffer& reply)
{
    // Saving the configuration needs the general right to write. A missing root and a failed save
    // are both reported as a parameter error.
    if (!WriteAllowed()) return Status(reply, TTrsIICode::Refused);
    TNodRoot* root = Session().Owner() != nullptr ? Session().Owner()->Root() : nullptr;
    Status(reply, root != nullptr && SaveRootConfig(root) ? TTrsIICode::Ok : TTrsIICode::Parameter);
}

// ---- clock --------------------------------------------------------------------------------------------

void TItemTrsIIServeur::Dates(TTrsIICommand command, TBuffer& reply)
{
    // The clock is read once, so that the day and the time of a "D=" reply belong to the same
    // instant, even around midnight.
    const TKernelTime now = NowLocal();
    switch (command) {
    case TTrsIICommand::D:
        reply.AddStr("D=");
        AddTab(reply, SecondsToText(now, kDateDay));
        AddTab(reply, SecondsToText(now, kDateTimeOfDay));
        return;
    case TTrsIICommand::DateQ:
        reply.AddStr("DATE=");
        AddTab(reply, SecondsToText(now, kDateDayShort));
        return;
    default:
        reply.AddStr("TIME=");
        AddTab(reply, SecondsToText(now, kDateTimeOfDay));
        return;
    }
}

void TItemTrsIIServeur::SetClock(TTrsIICommand command, const std::vector<std::string>& f, TBuffer& reply)
{
    if (!WriteAllowed()) return Status(reply, TTrsIICode::Refused);
    const TKernelTime now = NowLocal();
    std::string text;
    // The missing half is taken from the current clock: DATE! keeps the time of day and TIME!
    // keeps the day, so that one full date text is parsed below.
    if (command == TTrsIICommand::DSet)
        text = TrsIIUnquoted(Field(f, 2)) + " " + TrsIIUnquoted(Field(f, 3));
    else if (command == TTrsIICommand::DateSet)
        text = TrsIIUnquoted(Field(f, 2)) + " " + SecondsToText(now, kDateTimeOfDay);
    else
        text = SecondsToText(now, kDateDay) + " " + TrsIIUnquoted(Field(f, 2));
    const TKernelTime wanted = TextToSeconds(StrTrim(text), kDateLong);
    // Zero stands for a text that could not be read as a date.
    if (wanted == 0) return Status(reply, TTrsIICode::Parameter);
    if (ClockSetFromDate(wanted, 0)) return Status(reply, TTrsIICode::Ok);
    // The platform keeps the system clock: this program never sets it on Linux.
    Trace("Clock not set: the system clock is kept by the system (" + StrTrim(text) + ")");
    Status(reply, TTrsIICode::Refused);
}

void TItemTrsIIServeur::Help(TBuffer& reply)
{
    reply.AddStr("HELP=");
    AddTab(reply, "1");
    for (const std::string_view name : kCommandNames) AddTab(reply, name);
}

// ---- resources ----------------------------------------------------------------------------------------

void TItemTrsIIServeur::Ress(const std::vector<std::string>& f, TBuffer& reply)
{
    if (m_user == nullptr) return Status(reply, TTrsIICode::Refused);
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return Status(reply, TTrsIICode::End);
    std::int32_t first = 0;
    if (!Number(f, 2, first) || first > kNumberMax) return Status(reply, TTrsIICode::Parameter);
    // A missing or malformed count means 1. The loop also stops at the highest number, so first
    // 998 with count 5 gives 998 and 999 only.
    const std::int32_t count = std::clamp(NumberOr(f, 3, 1), 1, kNumberMax);
    reply.AddStr("RESS=");
    AddTab(reply, Three(first));
    for (std::int32_t n = first; n < first + count && n <= kNumberMax; ++n) {
        TNodRess* resource = folder->FindResourceByNumber(n);
        if (resource != nullptr && MayRead(*resource)) {
            AddTab(reply, TNod::ClassCaption(resource->Class()));
            AddTab(reply, "A");
            AddTab(reply, "0");
            AddTab(reply, StrRemoveAccents(resource->GetCaption()));
        } else {
            // A number takes four fields in either case, which keeps the client's counting
            // aligned. A resource the user may not see looks exactly like an unused number.
            AddTab(reply, kUnusedResource);
            AddTab(reply, "");
            AddTab(reply, "");
            AddTab(reply, "");
        }
    }
}

void TItemTrsIIServeur::Etat(const std::vector<std::string>& f, TBuffer& reply)
{
    if (m_user == nullptr) return Status(reply, TTrsIICode::Refused);
    TNodFolderRessource* folder = ResourceFolder();
    std::int32_t first = 0;
    if (folder == nullptr || !Number(f, 2, first) || first > kNumberMax) return Status(reply, TTrsIICode::Parameter);
    // No upper limit is needed here because the loop condition stops at kNumberMax.
    const std::int32_t count = std::max(NumberOr(f, 3, 1), 1);
    reply.AddStr("ETAT=");
    AddTab(reply, Three(first));
    for (std::int32_t n = first; n < first + count && n <= kNumberMax; ++n) {
        TNodRess* resource = folder->FindResourceByNumber(n);
        if (resource != nullptr && MayRead(*resource)) {
            AddTab(reply, resource->GetStateLine(0));
        } else {
            // Empty fields hold the place of a number without a readable resource, so the states
            // after it keep their position in the reply.
            AddTab(reply, "");
            AddTab(reply, "");
        }
    }
}

void TItemTrsIIServeur::ActifQ(const std::vector<std::string>& f, TBuffer& reply)
{
    if (m_user == nullptr) return Status(reply, TTrsIICode::Refused);
    TNodFolderRessource* folder = ResourceFolder();
    std::int32_t n = 0;
    TNodRess* resource = folder != nullptr && Number(f, 2, n) ? folder->FindResourceByNumber(n) : nullptr;
    if (resource == nullptr) return Status(reply, TTrsIICode::Parameter);
    reply.AddStr("ACTIF=");
    AddTab(reply, Three(n));
    // A resource the user may not see is answered with its number and no state, whereas an unknown
    // number gets a parameter error.
    if (MayRead(*resource)) AddTab(reply, resource->GetStateLine(1));
}

void TItemTrsIIServeur::ActifSet(int flag, const std::vector<std::string>& f, TBuffer& reply)
{
    if (m_user == nullptr) return Status(reply, TTrsIICode::Refused);
    TNodFolderRessource* folder = ResourceFolder();
    std::int32_t n = 0;
    TNodRess* resource = folder != nullptr && Number(f, 2, n) ? folder->FindResourceByNumber(n) : nullptr;
    if (resource == nullptr) return Status(reply, TTrsIICode::Parameter);
    // Both rights are needed: the user's general right to write and the right to command this
    // resource.
    if (!WriteAllowed() || !MayCommand(*resource)) return Status(reply, TTrsIICode::Refused);
    resource->SetFromText(flag, Field(f, 3));
    Status(reply, TTrsIICode::Ok);
}

// Climbs from the node, itself included, to the nearest resource. Null means that the node lies
// outside any resource, which Value treats as a refusal.
TNodRess* TItemTrsIIServeur::ResourceOf(TNod& node)
{
    for (TNod* at = &node; at != nullptr; at = at->Parent())
        if (auto* resource = at->As<TNodRess>()) return resource;
    return nullptr;
}

// Tries the path as a real tree path first and reads it as the site and variable form only when
// that fails, so a real node wins over an alias spelled the same way.
TNod* TItemTrsIIServeur::FindValueNode(std::string_view path)
{
    TNodRoot* root = Session().Owner() != nullptr ? Session().Owner()->Root() : nullptr;
    if (root == nullptr || path.empty()) return nullptr;
    if (TNod* node = root->FindPath(path)) return node;
    // "A.B.SITE.Var.12[.rest]": variable 12 of the site labelled SITE.
    std::vector<std::string> parts;
    // Empty parts are kept, so "A..B" gives three parts and positions stay fixed for the tests
    // below.
    for (std::size_t from = 0;;) {
        const std::size_t dot = path.find('.', from);
        parts.emplace_back(path.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    // The first two parts are not compared with anything; the site label in third place and the
    // variable number in fifth do the work.
    if (parts.size() < 5 || !StrSameText(parts[3], "Var")) return nullptr;
    std::string digits;
    // Other characters around the number are ignored, so "[12]" reads as 12.
    for (const char c : parts[4])
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ',') digits += c;
    const std::int32_t number = StrToIntS(digits);
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return nullptr;
    TNodRessIESite* site = nullptr;
    // The first site in tree order with this label is taken, and the search stops there.
    for (TNod* node = TNod::NextInTree(folder, folder, false); node != nullptr && site == nullptr;
         node = TNod::NextInTree(node, folder, false)) {
        auto* candidate = node->As<TNodRessIESite>();
        if (candidate != nullptr && StrSameText(candidate->GetSiteLabel(), parts[2])) site = candidate;
    }
    TNodRessImportExport* variable = site != nullptr ? site->FindVariableByNumber(number) : nullptr;
    if (variable == nullptr) return nullptr;
    // The variable's real path replaces the first five parts. "A.B.SITE.Var.12" ends in ".InLink"
    // by default, while "A.B.SITE.Var.12.X.Y" ends in ".X.Y".
    std::string again = variable->GetRootPath();
    if (parts.size() > 5) {
        for (std::size_t i = 5; i < parts.size(); ++i) again += "." + parts[i];
    } else {
        again += ".InLink";
    }
    return root->FindPath(again);
}

// Handles four commands: write tells setting from reading, and var selects the "VAR=" form of the
// reply over the "=" form. A successful write goes on into the reading part, so the client gets
// back the value the node now holds.
void TItemTrsIIServeur::Value(bool write, bool var, const std::vector<std::string>& f, TBuffer& reply)
{
    if (write && !WriteAllowed()) return Status(reply, TTrsIICode::Refused);
    if (m_user == nullptr || ResourceFolder() == nullptr) return Status(reply, TTrsIICode::Refused);
    const std::string path = Field(f, 2);
    TNod* node = FindValueNode(path);
    if (node == nullptr) return Status(reply, TTrsIICode::Parameter);
    // Only inside a resource the user may see (command, to write), never a secret, never above the node's
    // own levels.
    TNodRess* resource = ResourceOf(*node);
    const std::uint8_t level = m_user->Kind();
    if (resource == nullptr || node->IsSecret() || !MayRead(*resource) || level < node->ReadLevel())
        return Status(reply, TTrsIICode::Refused);
    if (write) {
        if (!MayCommand(*resource) || level < node->WriteLevel()) return Status(reply, TTrsIICode::Refused);
        // The node decides whether the text suits it; a text it rejects is reported as a parameter
        // error, not as a refusal.
        if (!node->SetValueText(Field(f, 3))) return Status(reply, TTrsIICode::Parameter);
    }
    reply.AddStr(var ? "VAR=" : "=");
    AddTab(reply, path);
    reply.AddByte('\t');
    // Escaped, because a raw tab inside the value would be read as the start of another field.
    reply.AddEscapedStr(node->GetValueText());
}

void TItemTrsIIServeur::ERessList(const std::vector<std::string>& f, TBuffer& reply)
{
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return Status(reply, TTrsIICode::End);
    // Without a class code in field 4, resources of all classes are listed. A code that is not
    // registered is an error and not an empty list.
    const TNodClass* filter = &TNodRess::StaticClass();
    const std::string code = StrTrim(Field(f, 4));
    if (!code.empty()) {
        const TNodClassRegistry* registry = folder->Root() != nullptr ? folder->Root()->Registry() : nullptr;
        const std::int32_t value = StrToIntS(code);
        if (registry == nullptr || value <= 0 || !registry->IsRegistered(value))
            return Status(reply, TTrsIICode::Parameter);
        filter = &registry->NodClassFromCode(value);
    }
    const std::int32_t first = NumberOr(f, 2, 0);
    // Zero, a missing count and a malformed one all mean as many as possible.
    std::int32_t count = std::clamp(NumberOr(f, 3, 0), 0, kNumberMax);
    if (count == 0) count = kNumberMax;
    reply.AddStr("eRESSL=");
    std::int32_t listed = 0;
    for (std::int32_t n = first; n < kNumberMax && listed < count; ++n) {
        TNodRess* resource = folder->FindResourceByNumber(n);
        if (resource == nullptr || !resource->IsOfClass(*filter) || !MayRead(*resource)) continue;
        AddTab(reply, std::to_string(n) + "|" + std::to_string(TNod::ClassCode(resource->Class())));
        // The count limits the resources listed, not the numbers tried: with resources 3, 7 and 9
        // and a count of 2, the reply holds 3 and 7.
        ++listed;
    }
    // Replaces the "eRESSL=" already written. This is also the outcome without a user, since
    // MayRead then turns down every resource.
    if (listed == 0) Status(reply, TTrsIICode::End);
}

// Reads or writes several properties of one resource in a single line. "eRESS?" returns values,
// "eRESS!" returns one status for the whole line, and "eRESS!?" writes and then returns each value
// as read back.
void TItemTrsIIServeur::ERess(TTrsIICommand command, const std::vector<std::string>& f, TBuffer& reply)
{
    const bool write = command != TTrsIICommand::ERessQ;
    if (write && !WriteAllowed()) return Status(reply, TTrsIICode::Refused);
    TNodFolderRessource* folder = ResourceFolder();
    std::int32_t n = 0;
    TNodRess* resource = folder != nullptr && Number(f, 2, n) ? folder->FindResourceByNumber(n) : nullptr;
    // Tested for writes as well, and answered like an unknown number, so the reply does not tell
    // that a hidden resource exists.
    if (resource == nullptr || !MayRead(*resource)) return Status(reply, TTrsIICode::Parameter);
    if (write && !MayCommand(*resource)) return Status(reply, TTrsIICode::Refused);
    TNodRoot* root = resource->Root();
    // m_user cannot be null here, because MayRead above has already failed without a user.
    const std::uint8_t level = m_user->Kind();
    // A property below the resource that this user may reach: never a secret, never above its levels.
    const auto property = [&](std::string_view name) -> TNod* {
        TNod* node = root != nullptr && !name.empty()
            ? root->FindPath(resource->GetRootPath() + "." + std::string(name))
            : nullptr;
        if (node == nullptr || node->IsSecret() || level < node->ReadLevel()) return nullptr;
        if (write && level < node->WriteLevel()) return nullptr;
        return node;
    };
    if (command != TTrsIICommand::ERessSet) {
        reply.AddStr("eRESS=");
        AddTab(reply, std::to_string(n));
    }
    bool all = true;
    // The list ends at the first empty field, and anything after it is ignored.
    for (std::size_t i = 3; i <= f.size() && !f[i - 1].empty(); ++i) {
        const std::string& item = f[i - 1];
        const std::size_t equal = item.find('=');
        const std::string name = item.substr(0, equal);
        TNod* node = property(name);
        if (command == TTrsIICommand::ERessQ) {
            // A property that is missing or out of reach shows as its name followed by "?", and
            // the remaining ones are still answered.
            AddTab(reply, item + (node != nullptr ? "=" + node->GetValueText() : std::string("?")));
            continue;
        }
        std::string value = equal == std::string::npos ? std::string() : item.substr(equal + 1);
        // The value ends at a second equal sign: "Level=5=x" writes "5".
        if (const std::size_t more = value.find('='); more != std::string::npos) value.resize(more);
        // Writes take effect one by one and are not undone. An error status therefore means that
        // at least one property failed, while the others may have changed.
        const bool done = node != nullptr && node->SetValueText(value);
        all = all && done;
        if (command == TTrsIICommand::ERessSetQ)
            AddTab(reply, name + (done ? "=" + node->GetValueText() : std::string("?")));
    }
    if (command == TTrsIICommand::ERessSet) Status(reply, all ? TTrsIICode::Ok : TTrsIICode::Parameter);
}

// ---- journal ------------------------------------------------------------------------------------------

// "GET?": the records of the push publication whose connection is this session's, pulled as "GET=" lines.
// Pulled records are acknowledged at once, so a session without a user gets nothing, as for the journal.
void TItemTrsIIServeur::Publication(const std::vector<std::string>& f, TBuffer& reply)
{
    TNodConnexion* connection = Connexion();
    const auto& pull = CommContext().publicationPull;
    if (connection == nullptr || !pull || m_user == nullptr) return Status(reply, TTrsIICode::Refused);
    const std::string start = StrTrim(Field(f, 2));
    std::int32_t fromRecord = 0;
    std::uint32_t fromDate = 0;
    // "#12" resumes after or at a record by its number; any other text is taken as a date. What is
    // not given stays 0.
    if (!start.empty() && start[0] == '#')
        fromRecord = StrToIntS(start.substr(1));
    else
        fromDate = static_cast<std::uint32_t>(TextToSeconds(start, kDateCompactLong));
    std::string text;
    // The second argument marks the session's first pull. m_exportStarted is set only once a pull
    // has succeeded, so a refused attempt still counts as the first.
    if (!pull(*connection, !m_exportStarted, fromRecord, fromDate, text, NumberOr(f, 3, 1)))
        return Status(reply, TTrsIICode::Refused);
    m_exportStarted = true;
    // A publication that writes nothing (disabled, or stopped by refusals): as for a request it cannot serve.
    if (text.empty()) return Status(reply, TTrsIICode::Parameter);
    // The text already contains its "GET=" lines, so no heading is added.
    reply.Clear();
    reply.AddStr(text);
}

// Sends journal records in the list form, ten fields each, and each begins with a "#id" token that
// the client can send back to continue. The start is that token, the session's cursor for a tele
// action, or a date otherwise.
void TItemTrsIIServeur::Journal(const std::vector<std::string>& f, TBuffer& reply)
{
    // The qualified name is required: inside this class, Journal alone means the member function.
    TNodJrnl* journal = ::Journal();
    if (journal == nullptr || m_user == nullptr) return Status(reply, TTrsIICode::Refused);
    const std::string start = Field(f, 2);
    std::int32_t after = 0;
    std::uint32_t from = 0;
    bool byId = false;
    if (!start.empty() && start[0] == '#') {
        byId = true;
        after = StrToIntS(start.substr(1));
    } else if (ActionNumber() != 0) {
        // The cursor starts from the user's working event and moves with each reply, so a tele
        // action client goes on without sending a token.
        after = m_eventCursor;
    } else {
        from = static_cast<std::uint32_t>(TextToSeconds(StrTrim(start), kDateCompactLong));
    }
    const std::int32_t count = std::clamp(NumberOr(f, 4, 1), 1, 100);
    TJrnlEvent* event = journal->NewerEventSince(after, from, m_groups, nullptr);
    if (event == nullptr) {
        // The user's own mark moves here and not while records are being sent. A client that drops
        // out before reading to the end leaves the mark where it was.
        if (m_eventCursor > 0) m_user->AdvanceLastEventId(m_eventCursor);
        JournalKind(3);
        // A token whose event is no longer in the journal gets its own code, which lets the client
        // start again by date instead of believing that it has read everything.
        const bool unknown = byId && journal->FindEvent(after) == nullptr;
        return Status(reply, unknown ? TTrsIICode::Token : TTrsIICode::End);
    }
    reply.AddStr("J=");
    for (std::int32_t i = 0; i < count && event != nullptr; ++i) {
        const JrnlEventRecord& r = event->Record();
        std::string number;
        std::string label;
        EventSource(r, number, label);
        AddTab(reply, "#" + std::to_string(r.Id));
        AddTab(reply, SecondsToText(r.DateOrg, kDateCompactLong));
        AddTab(reply, "0000");
        AddTab(reply, SiteText(r));
        AddTab(reply, number);
        AddTab(reply, label);
        AddTab(reply, std::string(1, event->KindChar()));
        AddTab(reply, r.State);
        AddTab(reply, "C" + std::to_string(r.Class) + "|ZA|E" + std::string(1, EventCode(*event)));
        AddTab(reply, "");
        // The larger number is kept, so a client that asks again for older records does not pull
        // the cursor back.
        m_eventCursor = std::max(m_eventCursor, r.Id);
        event = journal->NewerEvent(event, nullptr, m_groups);
    }
    JournalKind(2);
}

// Moves through the journal one event at a time: '+' newer, '-' older, '<' oldest, '>' newest, and
// any other character or none for the current event again. The steps keep to the user's groups.
void TItemTrsIIServeur::JournalWalk(const std::vector<std::string>& f, TBuffer& reply)
{
    TNodJrnl* journal = ::Journal();
    if (journal == nullptr || m_user == nullptr) return Status(reply, TTrsIICode::Refused);
    const std::string field = Field(f, 2);
    const char direction = field.empty() ? '=' : field[0];
    // The walk keeps its own place: the user's mark only moves forward (moving it back would send the
    // events again to the user's tele-alarms).
    TJrnlEvent* current = journal->FindEvent(m_walkId != 0 ? m_walkId : m_user->LastEventId());
    TJrnlEvent* event = nullptr;
    switch (direction) {
    case '+':
        event = current != nullptr ? journal->NewerEvent(current, nullptr, m_groups) : nullptr;
        break;
    case '-':
        event = current != nullptr ? journal->OlderEvent(current, nullptr, m_groups) : nullptr;
        break;
    case '<':
        event = journal->NewerEventSince(0, 0, m_groups, nullptr);
        break;
    case '>':
        // Goes back from the newest event to the first one that shares a group with the user.
        for (TJrnlEvent* e = journal->NewestEvent(); e != nullptr && event == nullptr; e = e->Older())
            if (AttribSetIntersects(e->Record().GroupSet, m_groups)) event = e;
        break;
    default:
        // After a step that ran off the journal there is no current event to repeat until another
        // step succeeds.
        event = m_journalEnd ? nullptr : current;
        break;
    }
    if (event == nullptr) {
        // m_walkId is left alone, so after reaching one end the client can still turn round from
        // the last event it was shown.
        m_journalEnd = true;
        return Status(reply, TTrsIICode::End);
    }
    m_journalEnd = false;
    m_walkId = event->Id();
    m_user->AdvanceLastEventId(event->Id());
    const JrnlEventRecord& r = event->Record();
    std::string number;
    std::string label;
    EventSource(r, number, label);
    reply.AddStr("JRNL=");
    AddTab(reply, std::string(1, direction));
    AddTab(reply, Four(r.Id));
    AddTab(reply, SecondsToText(r.DateRec, kDateDayShort));
    AddTab(reply, SecondsToText(r.DateRec, kDateTimeOfDay));
    AddTab(reply, "?");
    AddTab(reply, SiteText(r));
    AddTab(reply, "x");
    AddTab(reply, "Evenement");
    AddTab(reply, Four(r.Id));
    AddTab(reply, SecondsToText(r.DateOrg, kDateDayShort));
    AddTab(reply, SecondsToText(r.DateOrg, kDateTimeOfDay));
    AddTab(reply, number);
    AddTab(reply, std::to_string(r.Class));
    AddTab(reply, std::string(1, EventCode(*event)));
    AddTab(reply, r.State);
    AddTab(reply, label);
    AddTab(reply, "?");
}

void TItemTrsIIServeur::EvenQ(TBuffer& reply)
{
    TNodJrnl* journal = ::Journal();
    if (journal == nullptr || m_user == nullptr) return Status(reply, TTrsIICode::Refused);
    // The search starts at the user's working event, and the position it returns is stored even
    // when it finds nothing. The mark of the last delivered event does not move here; that is left
    // to EvenSet.
    std::int32_t last = m_user->WorkingEventId();
    TJrnlEvent* event = journal->NextEventToDiffuse(m_groups, last);
    m_user->SetWorkingEventId(last);
    if (event == nullptr) {
        JournalKind(3);
        return Status(reply, TTrsIICode::End);
    }
    const JrnlEventRecord& r = event->Record();
    std::string number;
    std::string label;
    EventSource(r, number, label);
    reply.AddStr("EVEN=");
    AddTab(reply, Four(r.Id));
    AddTab(reply, SecondsToText(r.DateOrg, kDateDayShort) + " " + SecondsToText(r.DateOrg, kDateTimeOfDay));
    AddTab(reply, number);
    AddTab(reply, std::string(1, EventCode(*event)));
    AddTab(reply, r.State);
    JournalKind(2);
}

// Acknowledges the event that EvenQ presents. The command carries no number, so the event is found
// again by the same search, and a client should therefore read with "EVEN?" before each "EVEN!".
void TItemTrsIIServeur::EvenSet(TBuffer& reply)
{
    TNodJrnl* journal = ::Journal();
    if (journal == nullptr || m_user == nullptr) return Status(reply, TTrsIICode::Refused);
    std::int32_t last = m_user->WorkingEventId();
    TJrnlEvent* event = journal->NextEventToDiffuse(m_groups, last);
    m_user->SetWorkingEventId(last);
    if (event == nullptr) {
        JournalKind(3);
        return Status(reply, TTrsIICode::End);
    }
    // The three marks move together: the session's cursor, the user's last event and its working
    // event. The next "EVEN?" then starts after this one.
    m_eventCursor = event->Id();
    m_user->AdvanceLastEventId(event->Id());
    m_user->SetWorkingEventId(event->Id());
    JournalKind(2);
    Status(reply, TTrsIICode::Ok);
}

// ---- modem and application relay ----------------------------------------------------------------------

void TItemTrsIIServeur::ModemQ(TBuffer& reply)
{
    if (m_modem == nullptr || m_modem->SharedConnexion() == nullptr) return Status(reply, kNoModem);
    // Shown as they are if the modem does not set them.
    char letter = 'V';
    char detail = 'X';
    m_modem->GetLineState(letter, detail);
    // Counts successive queries that find the line connected. The first two answer "00" and the
    // third and later ones "05"; any other state starts the count again.
    if (letter == 'C')
        ++m_connectedCount;
    else
        m_connectedCount = 0;
    const std::string shown = letter == 'C' ? std::string(m_connectedCount <= 2 ? "00" : "05")
        : letter == 'R'                     ? std::string(".")
                                            : std::string(1, detail);
    reply.AddStr("MODEM=");
    AddTab(reply, std::string(1, letter));
    AddTab(reply, shown);
    AddTab(reply, "");
}

// "A" dials, "V" hangs up, and "C" is accepted without doing anything. Every action needs the
// right to write and a modem with a shared connection, even "C".
void TItemTrsIIServeur::ModemSet(const std::vector<std::string>& f, TBuffer& reply)
{
    if (!WriteAllowed()) return Status(reply, TTrsIICode::Refused);
    TNodConnexion* connection = m_modem != nullptr ? m_modem->SharedConnexion() : nullptr;
    if (connection == nullptr) return Status(reply, kNoModem);
    const std::string action = StrUpper(StrTrim(Field(f, 2)));
    if (action == "A") {
        if (!m_modem->CanDial()) return Status(reply, TTrsIICode::Busy);
        std::string number = Field(f, 3);
        // What follows a star is not dialled: "12*34" dials "12". The length limit applies after
        // this cut.
        if (const std::size_t star = number.find('*'); star != std::string::npos) number.resize(star);
        number = StrCut(number, kModemNumberMax);
        ConnParams params = ConnParamsInit(
            TNod::ClassCode(m_modem->Class()), 7, TrsIIStationIdentity(), static_cast<TCnxKind>(1), 2, "", "", "");
        params.DialNumber = number;
        // An error left by an earlier call is cleared before the new one begins.
        m_modem->SetError(TStatus::Ok);
        connection->OpenWithParams(10, params);
        // Ok means that the connection has left its stopped state, not that the call is through;
        // the client follows the progress with "MODEM?".
        return Status(reply, connection->Status() != TRunState::Stop ? TTrsIICode::Ok : TTrsIICode::Command);
    }
    if (action == "C") return Status(reply, TTrsIICode::Ok);
    if (action == "V") {
        m_modem->RequestClose(TStatus::End);
        return Status(reply, TTrsIICode::Ok);
    }
    Status(reply, TTrsIICode::Parameter);
}

void TItemTrsIIServeur::ApplicSet(TBuffer& reply)
{
    if (!WriteAllowed()) return Status(reply, TTrsIICode::Refused);
    TNodConnexion* connection = m_modem != nullptr ? m_modem->SharedConnexion() : nullptr;
    if (connection == nullptr) return Status(reply, kNoModem);
    // The relay starts only on an established call, so "MODEM!" has to come first and succeed.
    if (!m_modem->IsConnected()) return Status(reply, TTrsIICode::Refused);
    // The relay's greeting waits in the incoming buffer for the application on the modem line.
    Session().Trs()->QueueRelayLine("\r     \x1bW06");
    Status(reply, TTrsIICode::Ok);
}

// ---- key box ------------------------------------------------------------------------------------------

void TItemTrsIIServeur::Badge(bool write, const std::vector<std::string>& f, TBuffer& reply)
{
    TEKeyBox* box = KeyBox();
    if (box == nullptr || !Administrator()) return Status(reply, TTrsIICode::Refused);
    const std::string key = Field(f, 2);
    // Tested before the "#n" form, which would otherwise try to read this word as a slot number.
    if (key == "#CLEAR_ALL#") {
        box->Clear();
        return Status(reply, TTrsIICode::Ok);
    }
    std::int32_t slot = 0;
    if (!key.empty() && key[0] == '#') {
        const std::int32_t n = StrToIntS(key.substr(1));
        // "#0" is slot 1. A number outside the capacity gives 0 and is treated as a key that was
        // not found.
        slot = n >= 0 && n < box->Capacity() ? n + 1 : 0;
    } else {
        slot = box->FindKey(key);
    }
    if (write) {
        const std::string label = Field(f, 3);
        // A label that starts with character 127 asks for the key to be deleted, and the fields
        // after it are not read.
        if (!label.empty() && static_cast<unsigned char>(label[0]) == 127) {
            return Status(reply, slot != 0 && box->DeleteKey(slot) ? TTrsIICode::Ok : TTrsIICode::Refused);
        }
        TEKeyRecord* record = slot != 0 ? box->KeyByIndex(slot) : nullptr;
        // Only a real code can create a key; "#n" must point to an existing record. A new key is
        // enabled at once, whereas an existing one keeps its status.
        if (record == nullptr && !KeyCodeClean(key).empty() && key[0] != '#') {
            // A new key for this user; a code that belongs to another owner is refused.
            record = box->FindOrAddKey(key, m_user);
            if (record != nullptr) record->KeyStatus = TKeyStatus::Enabled;
        }
        if (record == nullptr) return Status(reply, TTrsIICode::Refused);
        // Empty fields change nothing here or below, so a client can update the label, the groups
        // or the rights separately.
        if (const std::string clean = StrRemoveCtrl(label); !clean.empty())
            record->Label = StrCut(clean, TEKeyRecord::kLabelMax);
        if (!Field(f, 4).empty()) {
            // The mask is hexadecimal, with bit n for group n, and it replaces all 32 groups: "5"
            // sets groups 0 and 2 and clears the others.
            const std::uint32_t groups = static_cast<std::uint32_t>(std::strtoul(Field(f, 4).c_str(), nullptr, 16));
            for (int id = 0; id < 32; ++id) (void)AttribSetPut(record->Group, id, (groups >> id) & 1u);
        }
        if (!Field(f, 5).empty())
            record->KeyApplic
                = KeyRightsFromMask(static_cast<std::uint32_t>(std::strtoul(Field(f, 5).c_str(), nullptr, 16)));
        return Status(reply, TTrsIICode::Ok);
    }
    if (slot == 0) return Status(reply, TTrsIICode::Refused);
    reply.AddStr("BDG=");
    reply.AddByte('\t');
    const std::int32_t count = std::max(NumberOr(f, 3, 1), 1);
    // Goes on through the slots that follow the one found, up to the end of the box, so "#0" with
    // a large count reads all of it.
    for (std::int32_t n = slot; n < slot + count && n <= box->Capacity(); ++n) {
        const TEKeyRecord* record = box->KeyByIndex(n);
        if (record == nullptr) {
            reply.AddStr("\t\t\t\t\t\t\t\t");
            continue;
        }
        std::uint32_t groups = 0;
        // Builds the same mask that the write form takes, so a client can send back what it has
        // read.
        for (int id = 0; id < 32; ++id)
            if (AttribSetHas(record->Group, id)) groups |= 1u << id;
        for (const std::string& text : { StrRemoveCtrl(record->Code), StrRemoveCtrl(record->Label),
                 IntToHexS(groups, 8), IntToHexS(KeyRightsToMask(record->KeyApplic), 8) }) {
            reply.AddStr(text);
            reply.AddByte('\t');
        }
    }
}
