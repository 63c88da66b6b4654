/*
 * Takes publication blocks pushed by peers and turns them into sites, variables, events and trace
 * samples in the resource tree. Receive is the way in: it parses the whole block, checks the
 * sender's address, site and login in that order, and only then applies the buffered lines, so a
 * refused block changes no site. Refusals go through one path that feeds the login guard and a
 * bounded table of journal notes. The line handlers share one pattern: find the target by the
 * line's name, create it only while the site asks for a build, then update it. The last functions
 * serve exchange sessions, which name variables by path.
 */
#include "qop/Srv_QOPImport.h"

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "exchange/Ress_IETyped.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "qop/Ress_IEDorvan.h"
#include "qop/Srv_QOPExport.h"
#include "resources/Ress_Folder.h"
#include "trace/Fnct_Trace.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "web/Srv_Session.h"

#include <algorithm>
#include <vector>

namespace {

namespace TText {
inline constexpr std::int32_t DirectoryCaption = 4752000;
inline constexpr std::int32_t SiteCaption = 4752400;
inline constexpr std::int32_t EventCaption = 4752800;
inline constexpr std::int32_t Events = 4753200;
} // namespace TText

constexpr std::size_t kIdentityMax = 63;
constexpr std::size_t kLineMax = 4096; // a line of a block is at most the block (1,300 bytes); a bound all the same
// kRefused answers a block that could be read but whose sender was not admitted; kBadValue answers
// a value that could not be read as a block at all.
constexpr std::uint8_t kRefused = 3;
constexpr std::uint8_t kBadValue = 8;
constexpr std::string_view kKindRemoteUnit = "2E";

// Equal bytes, in a time that does not tell where they differ.
bool SameSecret(std::string_view a, std::string_view b)
{
    // The size difference must be recorded apart from the bytes: a missing byte is read as 0
    // below, so "ab" and "ab" followed by a NUL would otherwise compare equal.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    const std::size_t n = std::max(a.size(), b.size());
    // Runs to the longer length and has no early exit; adding one would let the time tell where
    // the first difference lies.
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        difference |= x ^ y;
    }
    return difference == 0;
}

// Maps an event's state letter to the journal's state type. The '?' of an event that has had no
// update, like every letter not listed, falls to 1.
std::uint8_t StateType(char letter)
{
    switch (letter) {
    case '#':
        return 4;
    case 'A':
        return 2;
    case 'D':
        return 3;
    default:
        return 1;
    }
}

// An empty text gives 0, the value DateText treats as "no date".
std::uint32_t ParseDate(std::string_view text)
{
    return text.empty() ? 0u : static_cast<std::uint32_t>(TextToSeconds(text, kDateCompactLong));
}

} // namespace

// ---- block reader --------------------------------------------------------------------------------------------

bool QopParseBlock(
    std::string_view block, TQopBlockHeader& header, const std::function<void(const TQopBlockLine&)>& line)
{
    const std::size_t headerEnd = block.find('\r');
    // An empty first line is no header either, so a block that starts with CR is refused as a
    // whole.
    if (headerEnd == std::string_view::npos || headerEnd == 0) return false;
    const auto fields = StrSplitViews(block.substr(0, std::min(headerEnd, kLineMax)), '\t');
    header.identity = NodText::Cut(StrTrim(StrSplitAt(fields, 0)), kIdentityMax);
    header.login = std::string(StrSplitAt(fields, 1).substr(0, 255));
    header.kind = std::string(StrSplitAt(fields, 2).substr(0, 2));
    // One record lives through the whole loop and is handed out again for each line, which is how
    // empty fields inherit. A receiver that wants to keep a line must copy it, as Receive does
    // with push_back.
    TQopBlockLine current;
    std::size_t start = headerEnd + 1;
    while (start < block.size()) {
        const std::size_t end = block.find('\r', start);
        if (end == std::string_view::npos) break; // a line cut short is not applied
        std::string_view text = block.substr(start, end - start);
        start = end + 1;
        while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
        // An empty or overlong line is passed over before anything is stored, so it leaves the
        // inherited fields as they were.
        if (text.empty() || text.size() > kLineMax) continue;
        const auto f = StrSplitViews(text, '\t');
        // An empty field means "as before", so a line cannot blank a field. After a line with name
        // A, label Lab and descriptor "V1-R-", a line giving only name B and value 7 is still a
        // type 1 'V' line with label Lab.
        const auto keep = [&f](std::size_t n, std::string& field) {
            if (!StrSplitAt(f, n).empty()) field = std::string(StrSplitAt(f, n));
        };
        const std::string_view descriptor = StrSplitAt(f, 3);
        if (!descriptor.empty()) {
            // The five fixed characters are kind, type digit, W, R and F. "V5-R-" gives kind 'V',
            // type 5, r set, w and f clear. An optional count follows a bar: "V1W--|12" gives
            // count 12.
            if (descriptor.size() > 4) {
                current.kind = descriptor[0];
                const int type = descriptor[1] - '0';
                // A descriptor whose kind is a NUL byte is no descriptor: its lines are skipped like those of
                // a type out of range.
                current.type = type >= 1 && type <= 7 && current.kind != 0 ? static_cast<std::uint8_t>(type) : 0;
                current.w = descriptor[2] == 'W';
                current.r = descriptor[3] == 'R';
                current.f = descriptor[4] == 'F';
                // The count belongs to its descriptor: a new descriptor without a bar resets it
                // instead of inheriting the former one.
                current.count = 0;
                if (descriptor.size() > 5 && descriptor[5] == '|') {
                    const auto parts = StrSplitViews(descriptor, '|');
                    current.count = StrToIntS(StrSplitAt(parts, 1));
                }
            } else {
                // A descriptor too short to read turns off this line and those after it, until a
                // line brings a valid one. Keeping the former type would apply the values under
                // the wrong descriptor.
                current.type = 0;
            }
        }
        // The fields are kept before the type is tested, so a skipped line still supplies the
        // date, name or label that later lines inherit.
        keep(0, current.date);
        keep(1, current.name);
        keep(2, current.label);
        keep(4, current.value);
        keep(5, current.qorNetLabel);
        if (current.type == 0) continue;
        line(current);
    }
    return true;
}

// ---- QOP site and event resource -----------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIESiteQOP::kProps[] = {
    NodProp(TQOPSiteProp::QOPEvtEnable, "QOPEvtEnable", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteQOP::m_eventsEnabled>(),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessIESiteQOP, TNodRessIESiteTeleQOPImport, ClassInfo(1, 621, kDefaultIcon, TText::SiteCaption))

TNodRessIESiteQOP::TNodRessIESiteQOP()
{
    // The LogIn row; QOP connections and agents only.
    AddSiteOptions(TIESiteOption::LogIn);
    SetSiteProtocols(TProtocolSet { 3 });
}

namespace {
constexpr std::uint8_t kOutput = 0x97;
} // namespace

// Kind and date pass through text getters and setters because they are held as a character and as
// seconds. The status maps straight to its member, with the same cut at 63 that Update makes.
constinit const TNodPropDecl TNodRessIEQOPEvent::kProps[] = {
    NodProp(TQOPEventProp::EventKind, "EventKind", TNodPropIOOutVirtualString::StaticClass, kOutput)
        .Get<&TNodRessIEQOPEvent::KindText>()
        .Set<&TNodRessIEQOPEvent::WriteKindText>()
        .Io(8, 1),
    NodProp(TQOPEventProp::EventStatus, "EventStatus", TNodPropIOOutVirtualString::StaticClass, kOutput)
        .Member<&TNodRessIEQOPEvent::m_status>()
        .Cut(63)
        .Io(6, 1),
    NodProp(TQOPEventProp::EventDate, "EventDate", TNodPropIOOutVirtualString::StaticClass, kOutput)
        .Get<&TNodRessIEQOPEvent::DateText>()
        .Set<&TNodRessIEQOPEvent::WriteDateText>()
        .Io(10, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessIEQOPEvent, TNodRessIEProcessClass, ClassInfo(1, 371, kDefaultIcon, TText::EventCaption))

TNodRessIEQOPEvent::TNodRessIEQOPEvent() { AddClassOptions(TRessOption::NoJournal | TRessOption::NoDelays); }

// Only the first character of the text counts, and an empty text becomes '?'. The witness input is
// not touched here; Process derives it from the kind.
bool TNodRessIEQOPEvent::WriteKindText(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    const char kind = text.empty() ? '?' : text.front();
    if (kind != m_kind) {
        m_kind = kind;
        ChangedById(TQOPEventProp::EventKind);
    }
    return true;
}

std::string TNodRessIEQOPEvent::DateText() const { return m_date != 0 ? SecondsToText(m_date, kDateCompactLong) : ""; }

bool TNodRessIEQOPEvent::WriteDateText(const QodValue& value)
{
    m_date = ParseDate(QodValueToText(value));
    return true;
}

// The witness is recomputed from the kind on each pass: on for '.' and 'A', off for any other
// letter. Update applies the same test, and the two must stay alike or the witness would flip
// between them.
void TNodRessIEQOPEvent::Process()
{
    TNodRessIEProcessClass::Process();
    SetWitnessInput(m_kind == '.' || m_kind == 'A');
}

void TNodRessIEQOPEvent::Update(std::uint32_t date, char letter, std::string_view text)
{
    // The text is cut before it is compared; otherwise a status longer than 63 would differ from
    // the stored one each time and be announced as a change on every update.
    const std::string status = NodText::Cut(text, 63);
    if (status != m_status) {
        m_status = status;
        ChangedById(TQOPEventProp::EventStatus);
    }
    if (date != m_date) {
        m_date = date;
        ChangedById(TQOPEventProp::EventDate);
    }
    // The kind comes last, so status and date already belong to this event when the witness moves.
    // The witness is stamped with the event's own date, turned from local time to UTC, and moves
    // only when the letter changes: a repeated 'A' with a new date updates the date alone.
    if (letter != m_kind) {
        m_kind = letter;
        ChangedById(TQOPEventProp::EventKind);
        SetWitnessInputAt(m_kind == '.' || m_kind == 'A', static_cast<std::uint32_t>(LocalToUtc(date)));
    }
}

// ---- directory ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodQOPImport::kProps[] = {
    NodProp(TQOPImportProp::AutoCreate, "AutoCreate", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodQOPImport::m_autoCreate>(),
};
DORVAN_NOD_CLASS_DEF(TNodQOPImport, TNodFolder, ClassInfo(0, 427, kDefaultIcon, TText::DirectoryCaption))

TNodQOPImport::~TNodQOPImport()
{
    // The shared pointer is cleared only if it names this directory, so that removing a second
    // directory does not unhook the one in use.
    if (CommContext().qopImportDirectory == this) CommContext().qopImportDirectory = nullptr;
}

TNodQOPImport* TNodQOPImport::Current()
{
    TNod* directory = CommContext().qopImportDirectory;
    return directory != nullptr ? directory->As<TNodQOPImport>() : nullptr;
}

void TNodQOPImport::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    // The first directory created takes the shared pointer; a later one leaves it alone. Current
    // therefore keeps answering the same directory until that one is destroyed.
    if (kind == TNodCommand::Create && CommContext().qopImportDirectory == nullptr)
        CommContext().qopImportDirectory = this;
    if (kind == TNodCommand::Start) AddMenuEntry();
    if (kind == TNodCommand::Destroy && CommContext().qopImportDirectory == this)
        CommContext().qopImportDirectory = nullptr;
}

// Walks the resource tree and returns the first site whose label matches, so with duplicate labels
// the later ones are not reached. An empty identity finds nothing, which keeps it from matching a
// site without a label.
TNodRessIESiteTeleQOPImport* TNodQOPImport::FindSite(std::string_view identity)
{
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr || identity.empty()) return nullptr;
    for (TNod* node = folder->NextInTreeOfClass(folder, TNodRessIESiteTeleQOPImport::StaticClass()); node != nullptr;
         node = node->NextInTreeOfClass(folder, TNodRessIESiteTeleQOPImport::StaticClass())) {
        auto* site = node->As<TNodRessIESiteTeleQOPImport>();
        if (site != nullptr && StrSameText(site->GetSiteLabel(), identity)) return site;
    }
    return nullptr;
}

TNodRessIESiteQOP* TNodQOPImport::CreateQOPSite(std::string_view name, TNodConnexion* connection)
{
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return nullptr;
    TNodRess* made = folder->CreateResourceAutoName(TNodRessIESiteQOP::StaticClass());
    auto* site = made != nullptr ? made->As<TNodRessIESiteQOP>() : nullptr;
    if (site == nullptr) return nullptr;
    // The identity must be set before the title, which is read back from the site. It is also what
    // lets FindSite recognise the sender's next block instead of creating another site.
    site->SetIdentity(name);
    (void)site->SetPropText(TRessProp::Title, site->Identity());
    if (connection != nullptr) {
        if (TNod* link = site->ChildById(TIESiteProp::Connexion)) (void)link->SetValueText(connection->GetRootPath());
    }
    return site;
}

void TNodQOPImport::JournalRefusal(std::string_view identity, std::string_view login, std::string_view address,
    std::string_view why, std::uint32_t before)
{
    TNodJrnl* journal = JrnlContext().journal;
    if (journal == nullptr) return;
    JrnlEventRecord record;
    JrnlEventClear(record);
    record.Site = NodText::Cut(identity, 63);
    record.Caption = NodText::Cut(IntlText(TText::DirectoryCaption), 63);
    // The login's identity part only: the password never reaches the journal.
    const std::string user(login.substr(0, login.find(':')));
    // Empty parts are left out. With identity North, login name bob, no address and 7 earlier
    // refusals, the text reads: Unknown sender refused: "North" (bob), 7 more refused before.
    record.State = std::string(why);
    if (!identity.empty()) record.State += " \"" + std::string(identity) + "\"";
    if (!user.empty()) record.State += " (" + user + ")";
    if (!address.empty()) record.State += " from " + std::string(address);
    if (before != 0) record.State += ", " + std::to_string(before) + " more refused before";
    record.Kind = JrnlEventKind::System;
    JrnlEventCut(record);
    (void)journal->AddEvent(this, record);
}

std::uint8_t TNodQOPImport::Refuse(std::string_view identity, std::string_view login, std::string_view address,
    std::string_view why, bool countAsFailure)
{
    // The address's failure, as a wrong password's: an address that goes on is slowed down with the logins of
    // the pages and the consoles.
    if (countAsFailure)
        if (TNodSessionFolder* sessions = SessionFolder())
            sessions->Guard().NoteFailedLogin(address, login.substr(0, login.find(':')));
    // The journal hears of one sender from one address once a minute at most: a flood of blocks is one event
    // and a count, and never pushes the journal's other events out.
    const std::int32_t now = Uptime();
    // Upper case makes spellings of one identity share a note, as FindSite ignores case too. The
    // newline keeps identity and address apart, so that two different pairs do not join into the
    // same key.
    std::string key = StrUpper(identity);
    key.push_back('\n');
    key.append(address);
    auto it = m_refusals.find(key);
    // The time of the last note is not renewed here, so a steady sender is still journalled about
    // once a minute. With refusals at 100, 110, 130 and 165 seconds, the first is journalled, the
    // next two are counted, and the one at 165 is journalled with 2 refused before.
    if (it != m_refusals.end() && now - it->second.said < kRefusalNoteSeconds) {
        ++it->second.since;
        return kRefused;
    }
    std::uint32_t before = 0;
    if (it != m_refusals.end()) {
        before = it->second.since;
    } else {
        // Reached only for a new key, so a sender already in the table never costs another its
        // note. The search is linear but bounded by kRefusalNotesMax.
        if (m_refusals.size() >= kRefusalNotesMax) {
            // The table is bounded: the note told longest ago makes room (its count, if any, goes untold).
            auto oldest = std::min_element(m_refusals.begin(), m_refusals.end(),
                [](const auto& a, const auto& b) { return a.second.said < b.second.said; });
            m_refusals.erase(oldest);
        }
        it = m_refusals.emplace(std::move(key), TRefusalNote {}).first;
    }
    // The note starts afresh with this refusal; the old count was saved in before and is told just
    // below.
    it->second = TRefusalNote { now, 0 };
    JournalRefusal(identity, login, address, why, before);
    return kRefused;
}

std::uint8_t TNodQOPImport::Receive(TNodConnexion* connection, const QodValue& value, const TNetSocket* link)
{
    if (value.type != TQodType::Blob || value.blob == nullptr) return kBadValue;
    const auto bytes = value.blob->Bytes();
    const std::string_view block(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TQopBlockHeader header;
    // The lines are only collected while parsing. Applying them straight from the reader would
    // change the tree before the sender is checked.
    std::vector<TQopBlockLine> lines;
    if (!QopParseBlock(block, header, [&lines](const TQopBlockLine& line) { lines.push_back(line); })) return kBadValue;
    if (header.identity.empty()) return kBadValue;
    // Stays empty when there is no link. The address is read while the scope object built from the
    // link is alive.
    std::string address;
    if (link != nullptr) {
        const TWebClientScope client(*link);
        address = WebClientAddress();
    }
    // An address the login guard slows down is refused unread: its sender is not believed, and no name it
    // gives makes a note of its own.
    if (TNodSessionFolder* sessions = SessionFolder(); sessions != nullptr && sessions->Guard().Refused(address))
        return Refuse({}, {}, address, "Blocks refused while slowed down after failed logins", false);
    // From here the sender's name decides. An unknown sender gets a site only with AutoCreate on,
    // and created then lets the login branch below treat that site as made for this block.
    TNodRessIESiteTeleQOPImport* site = FindSite(header.identity);
    bool created = false;
    if (site == nullptr) {
        if (!m_autoCreate) return Refuse(header.identity, header.login, address, "Unknown sender refused:");
        // A remote unit of the family names its kind "2E" and gets a remote-unit site.
        if (header.kind == kKindRemoteUnit)
            site = CreateDorvanSite(header.identity, connection);
        else
            site = CreateQOPSite(header.identity, connection);
        if (site == nullptr) return kRefused;
        created = true;
    }
    const auto login = StrSplitViews(header.login, ':');
    // One of the two being set is enough to require both: a site with a password but no login
    // accepts only a sender whose identity part is empty as well.
    if (!site->GetLogin().empty() || !site->Password().empty()) {
        // Both parts are compared before either result is used, and one text covers both failures,
        // so the answer and the journal do not tell which part was wrong.
        const bool identityOk = StrSameText(StrSplitAt(login, 0), site->GetLogin());
        const bool passwordOk = SameSecret(StrSplitAt(login, 1), site->Password());
        if (!identityOk || !passwordOk) return Refuse(header.identity, header.login, address, "Wrong login refused:");
        if (TNodSessionFolder* sessions = SessionFolder()) sessions->Guard().NoteSuccess(address, StrSplitAt(login, 0));
    } else if (!header.login.empty()) {
        // A site the installer made without login is not the first comer's: it takes a login only where its
        // page allows it (once), or when it was made for this very block.
        // A login it could not check again whole (no identity, a password past what the site keeps) is no
        // login to adopt.
        const bool adoptable = !StrSplitAt(login, 0).empty()
            && StrSplitAt(login, 0).size() <= TNodRessIESiteTele::kLoginMax
            && StrSplitAt(login, 1).size() <= TNodRessIESiteTele::kPasswordMax;
        if (!created && (!site->AdoptLogin() || !adoptable))
            return Refuse(header.identity, header.login, address, "Login to a site without login refused:");
        // Once stored, the login sends the sender's next block through the comparison above.
        // Clearing the adoption switch makes it a single use, even if the login is emptied later.
        site->SetLogin(StrSplitAt(login, 0));
        site->SetPassword(NodText::Cut(StrSplitAt(login, 1), TNodRessIESiteTele::kPasswordMax));
        site->SetAdoptLogin(false);
    }
    // Only a sender taken re-points its site's connection.
    if (connection != nullptr) {
        // Written only when the path differs, so a block arriving over the usual connection leaves
        // the property untouched.
        TNod* connexion = site->ChildById(TIESiteProp::Connexion);
        if (connexion != nullptr && connexion->GetValueText() != connection->GetRootPath())
            (void)connexion->SetValueText(connection->GetRootPath());
    }
    // Comes after every refusal, so a refused block does not count as an exchange with the site.
    site->OnExchange();
    m_lastSite = NodText::Cut(site->GetRootPath(), 127);
    // Block order matters: a SITE line drives the site's build, and the lines after it ask
    // BuildAsked whether they may create what they do not find.
    for (const TQopBlockLine& line : lines) ApplyLine(*site, line);
    return 0;
}

void TNodQOPImport::ApplyLine(TNodRessIESiteTeleQOPImport& site, const TQopBlockLine& line)
{
    // Tested by name before the kind, so a SITE line works under whatever valid descriptor is in
    // force.
    if (line.name == "SITE") {
        site.SiteLine(line.label, line.value, line.count, ParseDate(line.date));
        return;
    }
    switch (line.kind) {
    case 'E':
    case 'J':
        ApplyEvent(site, line);
        return;
    case 'T':
        ApplyTrace(site, line);
        return;
    case 'V':
        ApplyValue(site, line);
        return;
    default:
        return;
    }
}

void TNodQOPImport::ApplyEvent(TNodRessIESiteTeleQOPImport& site, const TQopBlockLine& line)
{
    // The value reads date|text|letter. "date|Door open|A" gives the text "Door open" and letter
    // 'A', journalled as state 2 and setting the event's witness. A missing letter counts as '#',
    // which gives state 4.
    const auto fields = StrSplitViews(line.value, '|');
    const std::uint32_t date = ParseDate(StrSplitAt(fields, 0));
    const std::string_view text = StrSplitAt(fields, 1);
    const char letter = StrSplitAt(fields, 2).empty() ? '#' : StrSplitAt(fields, 2).front();
    auto* qopSite = site.As<TNodRessIESiteQOP>();
    // Without event resources an 'E' line goes to the journal in the site's name, with no event
    // attached, and a 'J' line has no effect. With them both kinds update the event, but still
    // only 'E' is journalled.
    if (qopSite == nullptr || !qopSite->EventsEnabled()) {
        if (line.kind == 'E') (void)site.JournalReceivedEvent(line.label, nullptr, StateType(letter), text, date);
        return;
    }
    TNod* events = site.ChildByNameOfClass("Events", TNodRessFolder::StaticClass());
    if (events == nullptr) {
        events = TNod::Create(TNodRessFolder::StaticClass(), "Events", site);
        if (events == nullptr) return;
        (void)events->SetValueText(IntlText(TText::Events));
        events->Command(TNodCommand::Start);
    }
    TNodRessIEQOPEvent* event = nullptr;
    for (TNod* node = events->NextInTreeOfClass(events, TNodRessIEQOPEvent::StaticClass()); node != nullptr;
         node = node->NextInTreeOfClass(events, TNodRessIEQOPEvent::StaticClass())) {
        auto* candidate = node->As<TNodRessIEQOPEvent>();
        TNodPropIEAddress* address = candidate != nullptr ? candidate->AddressProp() : nullptr;
        // The address is compared exactly, case included, whereas trace and value lines find their
        // targets with StrSameText.
        if (address != nullptr && address->AddressText() == line.name) {
            event = candidate;
            break;
        }
    }
    if (event == nullptr && site.BuildAsked()) {
        if (TNodFolderRessource* folder = ResourceFolder()) {
            TNodRess* made = folder->CreateResourceAutoName(TNodRessIEQOPEvent::StaticClass(), events);
            event = made != nullptr ? made->As<TNodRessIEQOPEvent>() : nullptr;
            if (event != nullptr) {
                // The address is what the search above looks for; without it the next block would
                // not find this event and would create another.
                if (TNodPropIEAddress* address = event->AddressProp()) address->ParseAddress(line.name);
            }
        }
    }
    if (event == nullptr) return;
    // The label fills only a title that is empty or still holds a '?', so a title given by hand
    // survives later blocks.
    if (event->Title().empty() || event->Title().find('?') != std::string::npos)
        (void)event->SetPropText(TRessProp::Title, NodText::Cut(line.label, 63));
    // While the site is building, events are found or created but take no state from the line.
    if (!site.IsBuilding()) event->Update(date, letter, text);
    if (line.kind == 'E' && event->Enabled())
        (void)site.JournalReceivedEvent(event->Title(), event, StateType(letter), text, date);
}

void TNodQOPImport::ApplyTrace(TNodRessIESiteTeleQOPImport& site, const TQopBlockLine& line)
{
    TNod* fnct = site.ChildById(TRessProp::FNCT);
    if (fnct == nullptr) return;
    TNodFnctTraceIE* trace = nullptr;
    for (TNod* child = fnct->FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* candidate = child->As<TNodFnctTraceIE>();
        if (candidate != nullptr && StrSameText(candidate->Address(), line.name)) {
            trace = candidate;
            break;
        }
    }
    if (trace == nullptr && site.BuildAsked()) {
        int counter = 0;
        const std::string name = fnct->NextFreeName("F", 4, counter);
        // Only type 1 makes a digital trace; all other types make an analog one. The type matters
        // at creation alone, and a trace that already exists keeps its class.
        const TNodClass& cls
            = line.type == 1 ? TNodFnctTraceIEDigital::StaticClass() : TNodFnctTraceIEAnalog::StaticClass();
        if (TNod* made = TNod::Create(cls, name, *fnct)) {
            trace = made->As<TNodFnctTraceIE>();
            made->Command(TNodCommand::Start);
        }
    }
    // The address is written below for a found trace as well as a new one. A new one needs it to
    // be found by the next block.
    if (trace == nullptr) return;
    (void)trace->SetPropText(TNodFnctTraceIE::kPropAddress, line.name);
    // "date|value" from a pull; a pushed trace line carries the value alone, dated by the line.
    const auto fields = StrSplitViews(line.value, '|');
    // A bar in the value decides: "date|12.5" gives 12.5 with the value's own date, while "12.5"
    // alone takes the date of the line.
    const bool dated = fields.size() > 1;
    const std::string_view valueText = dated ? StrSplitAt(fields, 1) : StrSplitAt(fields, 0);
    const std::uint32_t date = ParseDate(dated ? StrSplitAt(fields, 0) : std::string_view(line.date));
    trace->ReceiveRemoteSamples(valueText, line.label, date);
}

void TNodQOPImport::ApplyValue(TNodRessIESiteTeleQOPImport& site, const TQopBlockLine& line)
{
    TNodRessImportExport* variable = nullptr;
    site.ForEachVariable([&](TNodRessImportExport& candidate) {
        // The walk cannot be stopped from the callback, so this test keeps the first match and
        // makes the remaining calls return at once.
        if (variable != nullptr) return;
        TNodPropIEAddress* address = candidate.AddressProp();
        auto* qop = address != nullptr ? address->As<TNodPropIEAddressQOP>() : nullptr;
        if (qop != nullptr && StrSameText(qop->GetPath(), line.name)) variable = &candidate;
    });
    if (variable == nullptr && site.BuildAsked()) {
        // Stays null for a type outside 1 to 7, and nothing is created then. The reader already
        // skips such lines, so this covers a type added there but not here.
        const TNodClass* cls = nullptr;
        switch (line.type) {
        case 1:
            cls = &TNodRessIEDigital::StaticClass();
            break;
        case 2:
        case 3:
        case 4:
            cls = &TNodRessIEInteger::StaticClass();
            break;
        case 5:
        case 6:
            cls = &TNodRessIEReal::StaticClass();
            break;
        case 7:
            // A remote unit's state lines are its resources.
            cls = site.As<TNodRessIESiteDorvan>() != nullptr && StrContainsText(".Status", line.name)
                ? &TNodRessIEDorvan::StaticClass()
                : &TNodRessIEString::StaticClass();
            break;
        default:
            break;
        }
        TNodFolderRessource* folder = ResourceFolder();
        TNodRess* made = cls != nullptr && folder != nullptr ? folder->CreateResourceAutoName(*cls, &site) : nullptr;
        variable = made != nullptr ? made->As<TNodRessImportExport>() : nullptr;
        if (variable != nullptr) {
            // Readable only gives 1, writable only gives 2, both or neither gives 0: "V5-R-" makes
            // a variable of kind 1, "V5WR-" one of kind 0.
            variable->SetKind(line.r && !line.w ? 1 : (line.w && !line.r ? 2 : 0));
            TNodPropIEAddress* address = variable->AddressProp();
            if (auto* qop = address != nullptr ? address->As<TNodPropIEAddressQOP>() : nullptr) {
                qop->SetPath(line.name);
                (void)variable->SetPropText(TRessProp::Title, NodText::Cut(line.label, 63));
            } else {
                // A variable without a QOP address could not be matched by a later line, so it is
                // removed from the site at once; left in place, each further block would add
                // another.
                site.FreeChild(*variable);
                variable = nullptr;
            }
        }
    }
    // A name that is unknown while no build is asked ends here: the line is dropped without an
    // error to the sender.
    if (variable == nullptr) return;
    site.AddFound(*variable);
    variable->UpdateFromSource(line.value, line.qorNetLabel, line.label, line.f, line.w);
    // Passes the value on to the export directory when that one exists and is on. It comes after
    // the update, so the variable has already taken the line.
    if (TNodQOPExport* directory = TNodQOPExport::Current(); directory != nullptr && directory->IsOn())
        directory->RouteImported(*variable, line.value, ParseDate(line.date), line.type);
}

namespace {

// Looks the path up afresh on each call instead of holding a pointer across an exchange. A
// variable removed in the meantime gives null, and its late answer is dropped.
TNodRessImportExport* VariableAt(std::string_view path)
{
    TNodQOPImport* directory = TNodQOPImport::Current();
    TNod* node = directory != nullptr && !path.empty() ? directory->FindPath(path) : nullptr;
    return node != nullptr ? node->As<TNodRessImportExport>() : nullptr;
}

} // namespace

void TNodQOPImport::DeliverResult(std::string_view path, std::uint8_t status, bool wasRead, std::uint16_t sequence)
{
    TNodRessImportExport* variable = VariableAt(path);
    if (variable == nullptr) return;
    // An answer to a read is taken as an import error whatever its status; a value that was read
    // arrives through DeliverImport.
    if (wasRead) {
        (void)variable->ImportError();
        variable->SetImportErrorCode(status);
        return;
    }
    if (status == 0)
        (void)variable->ExportAcknowledged(sequence);
    else
        (void)variable->ExportError();
    // Stored on success too, so an acknowledged write puts the export's error code back to 0.
    variable->SetExportErrorCode(status);
}

void TNodQOPImport::DeliverImport(std::string_view path, const QodValue& value, std::uint16_t sequence)
{
    if (TNodRessImportExport* variable = VariableAt(path)) (void)IEDispatchImportedValue(*variable, value, sequence);
}

// The caller keeps position between calls, and each call looks at five variables at most, so a
// large site does not hold up its caller. Null has two meanings: position 0 says the end was
// reached and the next call starts over; any other position says to go on from there. With 12
// variables and none pending, three calls leave 6, 11 and 0.
TNodRessImportExport* TNodQOPImport::NextPendingVariable(TNodRessIESite& site, std::int32_t& position)
{
    if (position <= 0) position = 1;
    for (int looked = 0; looked < 5; ++looked) {
        TNod* node = site.InTreeOfClassAt(TNodRessImportExport::StaticClass(), position);
        if (node == nullptr) {
            position = 0;
            return nullptr;
        }
        // Moved on before the test, so a variable just returned is not looked at again until the
        // walk has gone round.
        ++position;
        auto* variable = node->As<TNodRessImportExport>();
        if (variable != nullptr && variable->Synchro()) return variable;
    }
    return nullptr;
}

// Covers the classes defined with DORVAN_NOD_CLASS_DEF above; one added there needs its line here
// as well.
void RegisterQOPImportClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodQOPImport::StaticClass());
    registry.Register(TNodRessIESiteQOP::StaticClass());
    registry.Register(TNodRessIEQOPEvent::StaticClass());
}
