/*
 * Brings a remote unit's events into the local journal through a request and answer loop.
 * Lifecycle decides at each step whether a request is due, BuildRequest writes its line, and
 * Answer reads the reply and chains the next request by changing its parameter and keeping it
 * alive. Both reply shapes become a record that ends in AddReceivedEvent, which completes it,
 * drops duplicates and files it. m_pending holds the item to one request at a time and m_nextPoll
 * spaces the readings, while m_cursor and m_direction carry the reading position and the filter
 * from one request to the next.
 */
#include "trsii/TrsII_Jrnl.h"

#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "tree/NodText.h"
#include "tree/Nod_Attrib.h"
#include "trsii/Ress_IEQorNet.h"

#include <cstdio>

namespace {

// Index of the journal in the session's exchange states: this item sets it to 2 when a list
// arrives and to 3 when the unit has nothing more.
constexpr std::size_t kKindJournal = 0;
constexpr std::size_t kCaptionMax = 63;

// Pads to at least four digits: 12 gives "0012", while 12345 keeps its five digits.
std::string FourDigits(std::int32_t number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(number));
    return text;
}

// A property that cannot be read counts as false, so a first reading by date then starts from now.
bool EventOld(TNodJrnl& journal)
{
    QodValue value;
    return journal.GetPropValue(TJrnlProp::EventOld, value) && QodGetBool(value);
}

} // namespace

std::string TItemJrnl::DescribeRequest(std::int32_t parameter) const
{
    switch (parameter) {
    case TJrnlRequest::Oldest:
        return "J Plus ancien";
    case TJrnlRequest::ByDate:
        return "J Par date";
    case TJrnlRequest::ByIndex:
        return "J Par index";
    case TJrnlRequest::EventRead:
        return "EVEN Read";
    case TJrnlRequest::EventAck:
        return "EVEN Ack";
    case 6:
        return "JRNL Début";
    case 7:
        return "JRNL Suite";
    case 8:
        return "JRNL Idem";
    default:
        return "??? Code" + std::to_string(parameter);
    }
}

bool TItemJrnl::ListForm() const
{
    if (SiteKindIs(TQNPeer::PC) || SiteKindIs(TQNPeer::Brant) || SiteKindIs(TQNPeer::Vexo)
        || SiteKindIs(TQNPeer::Dorvan))
        return true;
    // The threshold depends on the line: release 81 uses the list form on an ordinary link, but
    // the one by one form with the dial-up network option, which needs 83.
    return SiteVersionAtLeast(Session().DialUpNetOption() ? 83 : 80);
}

void TItemJrnl::Lifecycle(TTrsIILife kind)
{
    TNodRessIESite* site = Site();
    auto* qorNet = site != nullptr ? site->As<TNodRessIESiteQN>() : nullptr;
    switch (kind) {
    case TTrsIILife::Start:
        m_received = 0;
        // Polling is due at once, and the empty cursor below makes the first list request one by
        // date.
        m_nextPoll = NowLocal();
        m_cursor.clear();
        m_pending = false;
        m_direction = qorNet != nullptr ? StrUpper(qorNet->JrnlDir()) : std::string();
        return;
    case TTrsIILife::Step:
        if (qorNet == nullptr || qorNet->Build() || !Session().Started()) return;
        // A request the session dropped (its third failure) leaves the item free again.
        if (m_pending && !HasRequest()) m_pending = false;
        if (m_pending || NowLocal() < m_nextPoll) return;
        // A given-up journal (three failures) waits its retry time without queueing requests that would
        // only be dropped.
        if (KindFinished(kKindJournal)) return;
        // A token still held in the cursor continues the list by index; without one the reading
        // starts again by date.
        Request(
            ListForm() ? (m_cursor.empty() ? TJrnlRequest::ByDate : TJrnlRequest::ByIndex) : TJrnlRequest::EventRead,
            false);
        m_pending = true;
        return;
    case TTrsIILife::Closing:
        return;
    }
}

void TItemJrnl::BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag)
{
    if (KindFinished(kKindJournal)) return;
    TNodRessIESite* site = Site();
    if (site == nullptr || site->As<TNodRessIESiteQN>() == nullptr) return;
    const bool netOption = Session().DialUpNetOption();
    if (parameter >= TJrnlRequest::Oldest && parameter <= TJrnlRequest::ByIndex) {
        if (netOption) {
            // m_lastLocalDate is nonzero once a request by date has been built. From then on "Q3"
            // becomes "Q*", and anything not led by Q, even an empty direction, becomes "D*".
            if (parameter == TJrnlRequest::ByDate || m_lastLocalDate != 0)
                m_direction = m_direction.size() >= 2 && m_direction[0] == 'Q' ? "Q*" : "D*";
            else
                m_direction.clear();
        } else if (m_direction.size() >= 2 && (m_direction[1] == 'I' || m_direction[1] == 'X')) {
            if (m_direction[0] == 'D')
                m_direction.clear();
            else if (m_direction[0] == 'Q')
                m_direction = "Q12345";
        }
        TNodJrnl* journal = Journal();
        if (journal == nullptr) return;
        if (parameter == TJrnlRequest::ByDate) {
            // The label is cut to the length AddReceivedEvent stores, otherwise a long site label
            // would never match its own events and each reading by date would miss the newest one.
            TKernelTime date = 0;
            if (const TJrnlEvent* last = journal->LastEventOfSite(NodText::Cut(site->GetSiteLabel(), kCaptionMax)))
                date = last->Record().DateOrg;
            else
                date = EventOld(*journal) ? 0 : NowLocal();
            if (date > 0) {
                m_cursor = SecondsToText(date, kDateCompactLong);
                m_lastLocalDate = date;
            } else {
                // Nonzero on purpose: it records that a request by date was made although no date
                // was available.
                m_lastLocalDate = -1;
            }
        }
        buffer.AddStr("J?");
        buffer.AddTabStr(m_cursor);
        buffer.AddTabStr(m_direction);
        if (parameter == TJrnlRequest::ByIndex) buffer.AddTabStr("5");
        flag = parameter == TJrnlRequest::ByIndex ? 1000 : 200;
        // A token serves for one request. If the answer brings no new one, the next step goes back
        // to reading by date.
        m_cursor.clear();
        return;
    }
    if (parameter != TJrnlRequest::EventRead && parameter != TJrnlRequest::EventAck) return;
    if (netOption && m_direction.empty()) m_direction = "X";
    // The one by one form takes the second character alone: "D3" becomes "3" and "QX" becomes "X",
    // while "D*" is left as it is.
    if (m_direction.size() >= 2 && (m_direction[0] == 'D' || m_direction[0] == 'Q')
        && std::string_view("12345IX").find(m_direction[1]) != std::string_view::npos)
        m_direction = m_direction.substr(1, 1);
    const bool fjrnl = SiteVersionAtLeast(77);
    if (parameter == TJrnlRequest::EventRead)
        buffer.AddStr(fjrnl ? "FJRNL?" : "EVEN?");
    else
        buffer.AddStr(fjrnl ? "FJRNL!" : "EVEN!");
    buffer.AddTabStr(m_direction);
    flag = 200;
}

void TItemJrnl::AddReceivedEvent(JrnlEventRecord& record, std::int32_t number, bool oneByOne, char code)
{
    TNodJrnl* journal = Journal();
    auto* qorNet = Site() != nullptr ? Site()->As<TNodRessIESiteQN>() : nullptr;
    if (journal == nullptr || qorNet == nullptr) return;
    // DiffQN 1 announces events except system ones and disappearances, 2 announces disappearances
    // too, and other values announce nothing.
    const std::uint8_t diffQN = qorNet->DiffQN();
    record.Diff = (diffQN == 1 || diffQN == 2) && record.Kind != JrnlEventKind::System
        && !(diffQN == 1 && record.Kind == JrnlEventKind::Disappearance);
    record.Site = NodText::Cut(qorNet->GetSiteLabel(), kCaptionMax);
    // A number that matches no resource of the site is still recorded, with the site itself as
    // source.
    TNodRess* source = qorNet->FindByResourceNumber(number);
    if (source == nullptr) source = qorNet;
    // An "EVEN=" answer carries no label, so its caption "0012" is completed with the source's
    // caption; the other forms bring their own.
    if (oneByOne) record.Caption += " " + source->GetCaption();
    record.Caption = NodText::Cut(StrTrim(record.Caption), kCaptionMax);
    record.URL = JrnlSourceURL(source, number, record.Caption);
    const TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(source);
    record.Family = equipment != nullptr && source->Equipment() >= 0 && source->Equipment() < equipment->Count()
        ? source->Equipment()
        : std::int16_t { -1 };
    record.Class = source->ClassNumber();
    record.GroupSet = source->GetAttribSet();
    record.Zones = source->GetZonePath();
    // Cutting comes before the duplicate test, so that the test sees the record exactly as it
    // would be added.
    JrnlEventCut(record);
    // Leaving here also skips the resource update below, so an event received twice cannot set an
    // old state again.
    if (journal->ContainsEvent(record)) return;
    if (journal->AddEvent(source, record) == nullptr) return;
    qorNet->SetLastEventDate(record.DateOrg);
    auto* resource = source->As<TNodRessIEQorNet>();
    if (qorNet->Correlation() && resource != nullptr && code != '\0')
        resource->UpdateFromEvent(record.DateOrg, code, record.State);
}

void TItemJrnl::ListAnswer(const std::vector<std::string>& fields, std::int32_t& parameter)
{
    SetKindState(kKindJournal, 2);
    m_cursor.clear();
    const TKernelTime now = NowLocal();
    // Field 0 is the "J=" word, so records start at fields 1, 11, 21 and so on. Fields past the
    // end read as empty, which lets a truncated last record through without reading out of range.
    for (std::size_t at = 1; at < fields.size(); at += kRecordFields) {
        const auto f = [&](std::size_t n) { return at + n < fields.size() ? fields[at + n] : std::string(); };
        if (f(0).size() < 2) break;
        // The token of the last record that carries one is where the next list starts.
        if (f(0)[0] == '#') {
            m_cursor = NodText::Cut(f(0), 255);
            // Answer keeps the request alive, so this turns the same request into the one for the
            // next part of the list.
            parameter = TJrnlRequest::ByIndex;
        }
        JrnlEventRecord record;
        JrnlEventClear(record);
        const std::string when = f(1).substr(0, 14);
        // The lower bound of 0 stops a negative time from becoming a huge unsigned date.
        record.DateOrg = static_cast<std::uint32_t>(std::max<TKernelTime>(TextToSeconds(when, kDateCompactLong), 0));
        record.DateRec = static_cast<std::uint32_t>(now);
        const std::int32_t number = StrToIntS(f(4));
        record.Caption = FourDigits(number) + " " + f(5);
        record.Kind = JrnlKindFromStateText(f(6), true);
        record.Action = f(9);
        // The code is the last of the first eight characters: "C5|ZA|EA" gives 'A'.
        const std::string coded = f(8).substr(0, 8);
        const char code = coded.empty() ? '\0' : coded.back();
        if (code != '\0') record.ToDo = std::string(1, code);
        record.State = StrTrim(f(7));
        AddReceivedEvent(record, number, false, code);
        ++m_received;
    }
}

void TItemJrnl::OneAnswer(std::string_view text, const std::vector<std::string>& fields)
{
    // Positions count from 1 here and the answer word is field 1, unlike the record offsets in
    // ListAnswer.
    const auto f = [&](std::size_t n) { return n >= 1 && n - 1 < fields.size() ? fields[n - 1] : std::string(); };
    JrnlEventRecord record;
    JrnlEventClear(record);
    record.DateRec = static_cast<std::uint32_t>(NowLocal());
    std::int32_t number = -1;
    char code = '\0';
    const bool even = StrSameText(text, "EVEN=");
    if (StrSameText(text, "FJRNL=")) {
        record.DateOrg = static_cast<std::uint32_t>(std::max<TKernelTime>(TextToSeconds(f(11), kDateLong), 0));
        number = StrToIntS(f(12));
        record.Caption = FourDigits(number) + " " + f(16);
        record.State = StrTrim(f(15));
        code = f(14).empty() ? '\0' : f(14)[0];
        record.Kind = JrnlKindFromStateText(f(14), false);
        record.Action = f(17);
    } else if (even) {
        // "DD/MM/YY HH:MM:SS" rebuilt as "YYMMDDHHMMSS".
        const std::string when = f(3);
        // Stays empty when the text has fewer than 17 characters, so that no substr starts past
        // its end.
        std::string compact;
        if (when.size() >= 17)
            compact = when.substr(6, 2) + when.substr(3, 2) + when.substr(0, 2) + when.substr(9, 2) + when.substr(12, 2)
                + when.substr(15, 2);
        record.DateOrg = static_cast<std::uint32_t>(std::max<TKernelTime>(TextToSeconds(compact, kDateCompact), 0));
        number = StrToIntS(f(4));
        record.Caption = FourDigits(number);
        record.State = StrTrim(f(6));
        code = f(5).empty() ? '\0' : f(5)[0];
        record.Kind = JrnlKindFromStateText(f(5), SiteKindIs(TQNPeer::Vexo) || SiteKindIs(TQNPeer::EVirel));
    } else {
        return;
    }
    if (code != '\0') record.ToDo = std::string(1, code);
    if (number >= 0) {
        AddReceivedEvent(record, number, even, code);
        ++m_received;
    }
}

void TItemJrnl::Answer(
    std::string_view text, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line)
{
    const bool data = code == TTrsIICode::Data;
    const std::vector<std::string> fields = TrsIIFields(line);
    switch (parameter) {
    case TJrnlRequest::Oldest:
    case TJrnlRequest::ByDate:
    case TJrnlRequest::ByIndex:
        if (data) {
            if (StrSameText(text, "J=")) ListAnswer(fields, parameter);
            keep = true;
        } else if (code == TTrsIICode::End) {
            SetKindState(kKindJournal, 3);
            m_nextPoll = NowLocal() + Session().ConnexionCycle(TTrsIICnxProp::JrnlCycle);
        } else if (code == TTrsIICode::Status137 || code == TTrsIICode::Token) {
            // Dropping the cursor is what makes the next step choose a request by date; keep is
            // false so that this step waits for m_nextPoll.
            m_cursor.clear();
            parameter = TJrnlRequest::ByDate;
            m_nextPoll = NowLocal() + kRetryPoll;
            keep = false;
        }
        break;
    case TJrnlRequest::EventRead:
        if (data) {
            if (StrSameText(text, "FJRNL=") || StrSameText(text, "EVEN=")) {
                // The event is filed before it is acknowledged. If the link breaks in between, the
                // unit can send it again and the duplicate test absorbs it.
                OneAnswer(text, fields);
                parameter = TJrnlRequest::EventAck;
                keep = true;
            }
        } else if (code == TTrsIICode::End) {
            SetKindState(kKindJournal, 3);
            m_nextPoll = NowLocal() + kRetryPoll;
        }
        break;
    case TJrnlRequest::EventAck:
        if (code == TTrsIICode::Ok) {
            // Reading and acknowledging alternate in this way until the unit answers that nothing
            // is left.
            parameter = TJrnlRequest::EventRead;
            keep = true;
        }
        break;
    default:
        break;
    }
    // When the request is not kept, the item is free and Lifecycle may queue a new one as soon as
    // m_nextPoll is reached.
    m_pending = keep;
}
