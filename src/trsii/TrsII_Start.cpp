/*
 * Runs the opening dialogue with a remote unit and the later clock checks as a small state
 * machine. Lifecycle queues requests, BuildRequest turns a parameter into text, and Answer either
 * ends the request or sets keep, often after changing parameter, so that one request can walk
 * through date read, date write and time read. A good IDENT reply goes to Identified, which ties
 * the session to a site, creates the exchange items and decides on line numbering. The site's kind
 * selects the joint or separate clock commands.
 */
#include "trsii/TrsII_Start.h"

#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "trsii/Ress_IEQorNet.h"

#include <cstdlib>

namespace {

constexpr std::uint8_t kPeerBrant = TQNPeer::Brant;
constexpr std::uint8_t kPeerVexo = TQNPeer::Vexo;
// BRANT units from release 96 and VEXO units from release 4.0 number their lines.
constexpr std::int32_t kBrantNumberedFrom = 96;
// Compared with the result of VexoRelease, where release 4.0 gives 40.
constexpr std::int32_t kVexoNumberedFrom = 40;

// A VEXO release "a.b...": (a mod 256) x 10 + b.
std::int32_t VexoRelease(std::string_view reference)
{
    // "4.1.7" gives 4 x 10 + 1 = 41, the third part being ignored; "4" without a dot gives 40.
    const std::size_t dot = reference.find('.');
    const std::int32_t major = StrToIntS(reference.substr(0, dot));
    std::int32_t minor = 0;
    if (dot != std::string_view::npos) {
        const std::string_view rest = reference.substr(dot + 1);
        minor = StrToIntS(rest.substr(0, rest.find('.')));
    }
    return (major % 256) * 10 + minor;
}

TNodRessIESite* FindSiteByLabel(std::string_view label)
{
    TNodFolderRessource* folder = ResourceFolder();
    // An empty label is refused here so that a unit sending no identity is not matched to a site
    // whose own label is empty.
    if (folder == nullptr || label.empty()) return nullptr;
    for (TNod* node : folder->Registered()) {
        auto* site = node != nullptr ? node->As<TNodRessIESite>() : nullptr;
        if (site != nullptr && site->GetSiteLabel() == label) return site;
    }
    return nullptr;
}

} // namespace

// BuildRequest and Answer both depend on this: the reply to "D?" is read as two fields, date and
// time, the reply to "DATE?" as one. The two must agree for a given exchange.
bool TItemStart::DateAndTimeTogether() const { return SiteKindIs(kPeerBrant) || SiteKindIs(kPeerVexo); }

std::string TItemStart::DescribeRequest(std::int32_t parameter) const
{
    switch (parameter) {
    case TStartRequest::Ident:
        return "IDENT Read";
    case TStartRequest::Ref:
        return "REF";
    case TStartRequest::Acces:
        return "ACCES";
    case TStartRequest::DateRead:
        return "DATE Read";
    case TStartRequest::DateWrite:
        return "DATE Write";
    case TStartRequest::TimeRead:
        return "TIME Read";
    case TStartRequest::TimeWrite:
    case TStartRequest::Spaces:
    case TStartRequest::Cancel:
        return "TIME Write";
    default:
        return "??? Code" + std::to_string(parameter);
    }
}

void TItemStart::Lifecycle(TTrsIILife kind)
{
    switch (kind) {
    case TTrsIILife::Start: {
        // Identified makes the session tick its items with Start again, so a repeated Start must
        // not queue the opening requests twice.
        if (m_started) return;
        m_started = true;
        TNodRessIESite* site = Site();
        auto* tele = site != nullptr ? site->As<TNodRessIESiteTele>() : nullptr;
        if (tele != nullptr && tele->DateSyncro()) {
            m_nextClock = NowLocal() + kClockPeriod;
            Request(TStartRequest::DateRead, true);
        } else {
            // Zero turns off the hourly test in Step.
            m_nextClock = 0;
        }
        Request(TStartRequest::Acces, true);
        Request(TStartRequest::Ident, true);
        return;
    }
    case TTrsIILife::Step:
        // The next check is set from the present time, not from the missed deadline, so a long
        // pause leads to one request and not to a burst of late ones.
        if (m_nextClock != 0 && NowLocal() >= m_nextClock) {
            m_nextClock = NowLocal() + kClockPeriod;
            Request(TStartRequest::DateRead, false);
        }
        return;
    case TTrsIILife::Closing:
        return;
    }
}

void TItemStart::BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag)
{
    // Read once, so that the day and the time of a "D!" come from the same instant, even around
    // midnight.
    const TKernelTime now = NowLocal();
    switch (parameter) {
    case TStartRequest::Ident:
        buffer.AddStr("IDENT?");
        flag = 50;
        return;
    case TStartRequest::Ref:
        buffer.AddStr("REF?");
        flag = 50;
        return;
    case TStartRequest::Acces: {
        TNodRessIESite* site = Site();
        auto* tele = site != nullptr ? site->As<TNodRessIESiteTele>() : nullptr;
        // Without a tele-site there is no password to send, and the buffer is left empty.
        if (tele == nullptr) return;
        buffer.AddStr("ACCES");
        buffer.AddTabStr(tele->Password());
        flag = 25;
        return;
    }
    case TStartRequest::DateRead:
        buffer.AddStr(DateAndTimeTogether() ? "D?" : "DATE?");
        flag = 50;
        return;
    case TStartRequest::DateWrite:
        if (DateAndTimeTogether()) {
            buffer.AddStr("D!");
            buffer.AddTabStr(SecondsToText(now, kDateDay));
            buffer.AddTabStr(SecondsToText(now, kDateTimeOfDay));
        } else {
            buffer.AddStr("DATE!");
            buffer.AddTabStr(SecondsToText(now, kDateDayShort));
        }
        flag = 100;
        return;
    case TStartRequest::TimeRead:
        buffer.AddStr("TIME?");
        flag = 20;
        return;
    case TStartRequest::TimeWrite:
        buffer.AddStr("TIME!");
        buffer.AddTabStr(SecondsToText(now, kDateTimeOfDay));
        flag = 20;
        return;
    case TStartRequest::Spaces:
        buffer.AddStr("   ");
        flag = 20;
        return;
    case TStartRequest::Cancel:
        buffer.AddByte(24);
        flag = 20;
        return;
    default:
        return;
    }
}

void TItemStart::Identified(const std::vector<std::string>& fields)
{
    // Field 0 is the reply word, field 1 the identity, field 2 the reference and field 3 the kind.
    // Those that are missing are read as empty.
    const std::string identity = fields.size() > 1 ? fields[1] : std::string();
    TSocketTrsII& session = Session();
    // A site the session already has is kept, whatever identity the unit sends. The label search
    // may find none, hence the test on the site just below.
    if (session.Site() == nullptr) session.AdoptSite(FindSiteByLabel(identity));
    TNodRessIESite* site = Site();
    if (site == nullptr) return;
    // The items must exist before the tick, or they would miss their Start.
    session.CreateExchangeItems();
    session.TickItems(TTrsIILife::Start);
    if (auto* tele = site->As<TNodRessIESiteTele>()) tele->SetIdentity(identity);
    // An empty title, or one holding a question mark, is filled from the unit's identity; other
    // titles are kept.
    if (site->Title().empty() || site->Title().find('?') != std::string::npos)
        (void)site->SetPropText(TRessProp::Title, StrTrim(identity));
    auto* qorNet = site->As<TNodRessIESiteQN>();
    if (qorNet == nullptr) return;
    const std::string reference = fields.size() > 2 ? fields[2] : std::string();
    // For a BRANT unit this value is provisional: the "REF?" queued below replaces it when
    // answered. Numbering is decided from the IDENT reference, without waiting for that answer.
    qorNet->SetReference(reference);
    const std::uint8_t kind = QNPeerKindOf(fields.size() > 3 ? fields[3] : std::string());
    (void)qorNet->SetPropSmall(TIETeleProp::Kind, static_cast<std::int8_t>(kind));
    // Numbering starts when the release is high enough and the session's sequence is still
    // negative; a counter already running is not set back to 0.
    bool numbered = false;
    if (kind == kPeerBrant) {
        // The reference is read as a plain number here: "96" numbers the lines, "95" does not.
        numbered = StrToIntS(reference) >= kBrantNumberedFrom;
        Request(TStartRequest::Ref, true);
    } else if (kind == kPeerVexo) {
        numbered = VexoRelease(reference) >= kVexoNumberedFrom;
    }
    // From here on every request of the session carries a sequence number.
    if (numbered && session.Sequence() < 0) session.SetSequence(0);
}

void TItemStart::Answer(
    std::string_view text, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line)
{
    // Setting keep with parameter unchanged repeats the request; changing parameter as well moves
    // on to another step. With keep left alone, the exchange ends here.
    const bool data = code == TTrsIICode::Data;
    const bool silent = code == TTrsIICode::NoAnswer;
    const std::vector<std::string> fields = TrsIIFields(line);
    const auto field = [&](std::size_t n) { return n < fields.size() ? fields[n] : std::string(); };
    const TKernelTime now = NowLocal();
    switch (parameter) {
    case TStartRequest::Ident:
        // A silent unit is asked again after a pause. Any other reply that is not "IDENT=" data
        // ends the attempt without adopting a site.
        if (silent) {
            Wake(6);
            keep = true;
        } else if (data && StrSameText(text, "IDENT=")) {
            Identified(fields);
        }
        return;
    case TStartRequest::Ref:
        // "REF?" is not repeated on silence. The request turns into blanks, then a cancel byte,
        // and alternates between the two until the unit answers something, whatever the code.
        if (silent) {
            Wake(1);
            parameter = TStartRequest::Spaces;
            keep = true;
        } else if (data && StrSameText(text, "REF=")) {
            if (auto* qorNet = Site() != nullptr ? Site()->As<TNodRessIESiteQN>() : nullptr)
                qorNet->SetReference(field(1));
        }
        return;
    case TStartRequest::Acces:
        // A refusal matches neither branch: the request ends and the session is not marked as
        // started here. Only silence brings a new try.
        if (code == TTrsIICode::Ok) {
            Session().SetStarted();
        } else if (silent) {
            Wake(6);
            keep = true;
        }
        return;
    case TStartRequest::DateRead:
        if (!data) return;
        if (DateAndTimeTogether()) {
            const TKernelTime unit = TextToSeconds(field(1) + " " + field(2), kDateLong);
            // A unit 59 s off is left alone, one 60 s off is written, whether it is ahead or
            // behind.
            if (std::llabs(static_cast<long long>(unit) - now) >= kClockTolerance) {
                parameter = TStartRequest::DateWrite;
                keep = true;
            }
        } else {
            // The separate form compares the day as text. A differing day is written first and an
            // equal one goes straight to the time, so the time is read in both cases.
            parameter
                = field(1) != SecondsToText(now, kDateDayShort) ? TStartRequest::DateWrite : TStartRequest::TimeRead;
            keep = true;
        }
        return;
    case TStartRequest::DateWrite:
        // "D!" has already carried the time, so the joint form stops here. The separate form goes
        // on to the time whatever code the date write received.
        if (!DateAndTimeTogether()) {
            parameter = TStartRequest::TimeRead;
            keep = true;
        }
        return;
    case TStartRequest::TimeRead:
        if (!data) return;
        {
            // The reply holds a time of day alone, so the station's date is put in front to make
            // it comparable. At 14:00:00, a unit answering 14:01:05 is 65 s off and gets a
            // "TIME!".
            const TKernelTime unit = TextToSeconds(SecondsToText(now, kDateDayShort) + " " + field(1), kDateShort);
            if (std::llabs(static_cast<long long>(unit) - now) >= kClockTolerance) {
                parameter = TStartRequest::TimeWrite;
                keep = true;
            }
        }
        return;
    case TStartRequest::Spaces:
        // Silence swaps Spaces for Cancel, and Cancel swaps back; an answer to either one ends the
        // alternation.
        if (silent) {
            parameter = TStartRequest::Cancel;
            keep = true;
        }
        return;
    case TStartRequest::Cancel:
        if (silent) {
            parameter = TStartRequest::Spaces;
            keep = true;
        }
        return;
    default:
        return;
    }
}
