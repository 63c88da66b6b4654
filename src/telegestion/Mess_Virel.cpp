// The Virel records: check byte, framing, the receive table, the event record.

#include "telegestion/Mess_Virel.h"

#include "comm/Net_Connexion.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "telegestion/Mess_ESPA.h"
#include "telegestion/Mess_TAP.h"
#include "telegestion/Tele_Alarm.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_RTC.h"
#include "tree/NodText.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribSet.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr char kESC = 0x1B;
constexpr char kACK = 0x06;
constexpr char kCR = 0x0D;
// The length counts ESC 5 Q N (4), ten bracketed fields (4+12+8+8+1+1+1+32+16+32 = 115 characters
// and 20 brackets) and the check byte: 4 + 135 + 1 = 140. VirelEventRecord builds this layout and
// VirelReadEvent reads it by fixed positions, so a change of a width must be made in both.
constexpr std::size_t kEventLength = 140;
// The QorNet site, and the TRSII command variable that never stands for a device's source.
constexpr std::int32_t kQorNetSiteCode = 622;
constexpr std::int32_t kTrsIICommandCode = 660;

// The text goes through FramedText before the cut and the padding, so the result is exactly width
// + 2 characters whatever that call does to the length. Padding goes on the right: "7" in a field
// of 4 padded with '0' gives "[7000]", which is why numbers are formatted to their full width
// beforehand.
std::string Field(std::string_view text, std::size_t width, char pad)
{
    std::string field = "[" + FramedText(text, "[]").substr(0, width);
    field.append(width + 1 - field.size(), pad);
    return field + "]";
}

// A field of dots has the same width as a filled one, so the record without event keeps the same
// positions. Its id then reads "....", which OnRecord takes as the end of the events.
std::string Dots(std::size_t width) { return "[" + std::string(width, '.') + "]"; }

} // namespace

char VirelCheck(std::string_view bytes)
{
    // The sum is taken over unsigned bytes; a signed char above 7F hex would subtract from it.
    unsigned sum = 0;
    for (char c : bytes) sum += static_cast<unsigned char>(c);
    // For ESC 5 P N the sum is 27+53+80+78 = 238, 238 mod 64 is 46, so the check is 40 hex + 18 =
    // 52 hex ('R'), and 238 + 82 = 320 = 5 x 64. The outer modulo matters when the sum is already
    // a multiple of 64: it gives 40 hex instead of 80 hex, which would occupy the parity bit.
    return static_cast<char>(0x40 + ((64 - (sum % 64)) % 64));
}

std::string VirelFrame(std::string_view letterAndBody, bool parity)
{
    std::string record = std::string { kESC, '5' } + std::string(letterAndBody);
    // The check covers ESC 5 and the body but not the CR, and it is computed before the parity
    // bits are set, because the receiving side clears bit 7 before it checks.
    record += VirelCheck(record);
    record += kCR;
    if (parity)
        for (char& c : record) c = static_cast<char>(TapEvenParity(static_cast<std::uint8_t>(c)));
    return record;
}

std::size_t VirelRecordLength(char letter, char fourth)
{
    // The lengths count from ESC through the check byte, without the CR: a poll ESC 5 P N and its
    // check is 5, an acknowledgement ESC 5 R and its check is 4.
    switch (letter) {
    case kACK:
        return 3;
    case 'C':
        return 71;
    case 'E':
        return 7;
    case 'F':
        // The F record comes in two lengths told apart by its fourth byte, so the caller must have
        // that byte before it can trust this answer.
        return fourth == 'N' ? 248 : 127;
    case 'H':
        return 14;
    case 'I':
    case 'J':
    case 'K':
    case 'R':
    case 'X':
        return 4;
    case 'P':
        return 5;
    case 'Q':
        return kEventLength;
    default:
        return 0;
    }
}

std::optional<TVirelRecord> VirelNextRecord(std::string& input, bool& badCheck)
{
    // The flag is cleared on every call, so the caller can loop and test it after each one.
    badCheck = false;
    // Leading bytes go until the data begins with ESC 5 (while more than two bytes remain).
    while (input.size() > 2 && !(input[0] == kESC && input[1] == '5')) input.erase(0, 1);
    // One or two bytes stay in the input, as they may be the start of a record whose rest has not
    // arrived.
    if (input.size() <= 2 || input[0] != kESC || input[1] != '5') return std::nullopt;
    const char letter = input[2];
    const std::size_t length = VirelRecordLength(letter, input.size() > 3 ? input[3] : '\0');
    if (length == 0) return std::nullopt;
    if (letter == 'F' && input.size() <= 3) return std::nullopt;
    // An incomplete record stays whole in the input and is looked at again from its ESC when more
    // bytes have come.
    if (input.size() < length) return std::nullopt;
    TVirelRecord record { letter, input.substr(0, length) };
    // The bare acknowledgement has no check byte of its own.
    if (letter != kACK && VirelCheck(std::string_view(record.bytes).substr(0, length - 1)) != record.bytes.back()) {
        // The whole input goes, with any records behind the bad one, and the exchange goes on with
        // what arrives next.
        input.clear();
        badCheck = true;
        return std::nullopt;
    }
    // A CR that has not arrived yet does no harm: it comes in later as a leading byte and is
    // dropped when the search for ESC 5 runs over it.
    input.erase(0, length);
    // The CR after a record is not part of it.
    if (!input.empty() && input[0] == kCR) input.erase(0, 1);
    return record;
}

std::string VirelEventRecord(const TVirelEvent* event)
{
    // The string is built from a list of characters, with no terminator, and every branch below
    // must append the same ten fields in the same order to keep the 140 bytes.
    std::string record = std::string { kESC, '5', 'Q', 'N' };
    if (event == nullptr) {
        for (std::size_t width : { 4, 12, 8, 8, 1, 1, 1, 32, 16, 32 }) record += Dots(width);
    } else {
        record += Field(event->id, 4, '0');
        record += Field(event->date, 12, '0');
        record += Dots(8);
        record += Dots(8);
        record += "[D]";
        record += std::string("[") + event->kind + "]";
        record += std::string("[") + event->group + "]";
        record += Field(event->source, 32, ' ');
        record += Field(event->state, 16, ' ');
        record += Field(event->caption, 32, ' ');
    }
    // The check byte makes this a complete record of its own. OnRecord takes it off again, with
    // ESC 5, before it hands the rest to VirelFrame.
    record += VirelCheck(record);
    return record;
}

std::optional<TVirelEvent> VirelReadEvent(std::string_view record)
{
    // The length test comes first, so every fixed position read below lies inside the record. The
    // check byte is not verified here; VirelNextRecord has done that for received records.
    if (record.size() != kEventLength || record[0] != kESC || record[1] != '5' || record[2] != 'Q') return std::nullopt;
    // Positions are 1-based in the record's description: substr(p - 1, n).
    auto at = [&](std::size_t position, std::size_t n) { return std::string(record.substr(position - 1, n)); };
    TVirelEvent event;
    event.id = at(6, 4);
    event.date = at(12, 12);
    // These two indexes are 0-based, unlike the positions given to at(): 48 is position 49, the
    // character after the "[" of the kind field, and 51 is position 52 for the group.
    event.kind = record[48];
    event.group = record[51];
    event.source = at(55, 32);
    event.state = at(89, 16);
    event.caption = at(107, 31);
    return event;
}

int VirelSourceNumber(std::string_view source)
{
    // Exactly three leading digits are required: "007 Door" gives 7, while "12 Door" gives -1
    // because its third character is a blank.
    if (source.size() < 3) return -1;
    int number = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (source[i] < '0' || source[i] > '9') return -1;
        number = number * 10 + (source[i] - '0');
    }
    return number;
}

// ---------------------------------------------------------------------------------------------------
// The exchange

TVirelEvent VirelEventOf(const TJrnlEvent& event)
{
    const JrnlEventRecord& record = event.Record();
    TVirelEvent fields;
    char text[32];
    // The record has room for four digits, so the id is cut to its last four: 123456 goes out as
    // "3456". The full id is kept apart in m_pendingId for the acknowledgement.
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(event.Id() % 10000));
    fields.id = text;
    // The event's own date is preferred, and the date of its recording stands in when there is
    // none. 5 March 2024 at 07:08:09 becomes "050324070809".
    const DateRec date = SecondsToDate(record.DateOrg != 0 ? record.DateOrg : record.DateRec);
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", date.day % 100, date.month % 100, date.year % 100,
        date.hour % 100, date.minute % 100, date.second % 100);
    fields.date = text;
    switch (record.Kind) {
    case JrnlEventKind::None:
        fields.kind = '?';
        break;
    case JrnlEventKind::Pulse:
        fields.kind = '.';
        break;
    case JrnlEventKind::Appearance:
        fields.kind = 'A';
        break;
    case JrnlEventKind::Disappearance:
        fields.kind = 'D';
        break;
    case JrnlEventKind::System:
        fields.kind = '#';
        break;
    }
    // One character holds one group, so an event in several groups shows the lowest numbered of
    // them; '0' also stays when none of the sixteen is set.
    fields.group = '0';
    for (int g = 0; g < 16; ++g)
        if (AttribSetHas(record.GroupSet, g)) {
            fields.group = static_cast<char>('0' + g);
            break;
        }
    const TNod* source = event.Source();
    const std::string caption = source != nullptr && source->IsOfClass(TNodRess::StaticClass())
        ? std::string(IntlText(source->Class().Info().caption))
        : std::string("???");
    // The three-digit number of the source, from the event's source URL ("...?number&label").
    std::string path;
    std::string label;
    std::int32_t number = 0;
    (void)JrnlParseSourceURL(record.URL, path, number, label);
    // The clamp keeps the number at three digits, because the source field is read back by its
    // first three characters: 7 gives "007" and 1500 gives "999".
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(std::clamp<std::int32_t>(number, 0, 999)));
    fields.source = std::string(text) + " " + caption;
    fields.state = record.State;
    fields.caption = record.Caption;
    return fields;
}

bool TSocketVirel::ServerRole() const
{
    const TCnxKind kind = Params().Kind;
    return kind == TCnxKind::MultiServer || kind == TCnxKind::MonoServer || kind == TCnxKind::Accepted;
}

TNodUser* TSocketVirel::ServedUser() const
{
    // A call names its user as the target of its action. When there is no call, or its action is
    // not found or has no target, control goes on to the system user below.
    if (TNodFolderTelegestion* folder = TelegestionFolder(); folder != nullptr && Params().TeleActionId != 0)
        if (TATAction* action = folder->FindAction(Params().TeleActionId))
            if (action->Target() != nullptr) return action->Target()->As<TNodUser>();
    // Without a call, the system user's events go out only where the installer gave that right.
    TNod* owner = Owner();
    QodValue right;
    if (owner == nullptr || !owner->GetPropValue(TCnxProp::SYSAcces, right) || !QodGetBool(right)) return nullptr;
    TNodFolderUser* users = UsersFolder();
    return users != nullptr ? users->SystemUser() : nullptr;
}

void TSocketVirel::SendRecord(std::string_view bytes)
{
    // The trace shows at most the first 80 bytes; the line gets the whole record.
    Trace(TTraceKind::Sent, FramedText(bytes.substr(0, 80)));
    TBuffer buffer;
    buffer.AddStr(bytes);
    // A line that takes nothing ends the wait in progress at the next tick.
    if (Handler()->Send(buffer) != TStatus::Ok) m_deadline = Uptime();
}

// The conversation advances by ticks: this method sends the client's polls and ends the waits,
// while OnReceive and OnRecord handle the answers and set the state that the next tick acts on.
// Opened resets everything that a former link may have left.
void TSocketVirel::Event(TTeleEvent kind)
{
    if (kind == TTeleEvent::Opened) {
        m_state = TVirelState::Start;
        m_polls = 0;
        m_pendingId = 0;
        m_input.clear();
        return;
    }
    if (kind != TTeleEvent::Tick) return;
    // The comparison is strict, so a deadline set for second 15 ends the wait at second 16.
    const bool expired = Uptime() > m_deadline;
    switch (m_state) {
    case TVirelState::Start:
        m_state = ServerRole() ? TVirelState::ServerWait : TVirelState::ClientPoll;
        m_deadline = Uptime() + kServerSeconds;
        return;
    case TVirelState::ServerWait:
        if (expired) Close(TStatus::TimeOut);
        return;
    case TVirelState::ClientPoll:
        // The counter rises with each poll and OnRecord clears it on any Q record. Three polls
        // without one bring it to 3, and the visit after the third wait closes the link instead of
        // polling again.
        if (m_polls > 2) {
            Close(TStatus::EndTenta);
            return;
        }
        SendRecord(VirelFrame("PN"));
        m_deadline = Uptime() + kPollSeconds;
        ++m_polls;
        m_state = TVirelState::ClientWait;
        return;
    case TVirelState::ClientWait:
        // Only the state changes here; the poll itself goes out at the next tick.
        if (expired) m_state = TVirelState::ClientPoll;
        return;
    case TVirelState::ClientEnd:
        // The literal is split because "\x1B9" would be read as one longer hexadecimal escape.
        // These bytes go out as they are, without check byte, CR or parity, since they do not pass
        // through VirelFrame.
        SendRecord("    \x1B"
                   "9g");
        m_deadline = Uptime() + 4;
        m_state = TVirelState::Closing;
        return;
    case TVirelState::Closing:
        // The link stays open for the seconds set in ClientEnd after the closing bytes were handed
        // over, and closes then as a normal end.
        if (expired) Close(TStatus::End);
        return;
    }
}

TStatus TSocketVirel::OnReceive(TBuffer& buffer)
{
    // Outside the two waiting states the received bytes are thrown away, so a late answer is not
    // taken for the answer to the next poll.
    const bool reading = m_state == TVirelState::ServerWait || m_state == TVirelState::ClientWait;
    if (!reading) {
        buffer.Clear();
        return TStatus::Ok;
    }
    // Bit 7 must go before the search and the check, as both work on plain seven-bit bytes: 'Q'
    // (51 hex) arrives with even parity as D1 hex.
    for (char c : buffer.View()) m_input += static_cast<char>(c & 0x7F);
    buffer.Clear();
    // The oldest bytes go first, so the input keeps the latest kInputMax bytes.
    if (m_input.size() > kInputMax) m_input.erase(0, m_input.size() - kInputMax);
    if (m_input.size() <= 2) return TStatus::Wait;
    if (TNodFolderTelegestion* folder = TelegestionFolder(); folder != nullptr && Params().TeleActionId != 0)
        if (TATAction* action = folder->FindAction(Params().TeleActionId)) action->ArmExchangeWatchdog();
    bool bad = false;
    // One delivery may hold several records. OnRecord can close the link, so the loop tests for
    // that before it takes the next one.
    while (!IsClosed()) {
        std::optional<TVirelRecord> record = VirelNextRecord(m_input, bad);
        if (bad) Trace(TTraceKind::Error, "## Error Check");
        if (!record) break;
        Trace(TTraceKind::Received, FramedText(record->bytes.substr(0, 80)));
        OnRecord(*record);
    }
    return m_input.empty() ? TStatus::Ok : TStatus::Wait;
}

void TSocketVirel::OnRecord(const TVirelRecord& record)
{
    if (m_state == TVirelState::ServerWait) {
        // Any record with a good check renews the wait, even one whose letter is ignored below.
        // This comes before any answer is sent, because SendRecord shortens the deadline when the
        // line refuses the bytes.
        m_deadline = Uptime() + kServerSeconds;
        TNodUser* user = ServedUser();
        TATAction* action = nullptr;
        if (TNodFolderTelegestion* folder = TelegestionFolder(); folder != nullptr && Params().TeleActionId != 0)
            action = folder->FindAction(Params().TeleActionId);
        if (record.letter == 'P') {
            TJrnlEvent* event = nullptr;
            const TNodJrnl* journal = JrnlContext().journal;
            if (user != nullptr && journal != nullptr) {
                // The search starts at the user's working position and keeps to the groups of that
                // user. A poll moves nothing by itself.
                const TAttribSet groups = UserDiffGroups(*user);
                event = journal->NewerEventSince(user->WorkingEventId(), 0, groups, nullptr);
                // A call routed for one site carries only the events of that site.
                if (const auto* routing = dynamic_cast<const TATActionTeleAlarmRTCRouting*>(action))
                    while (event != nullptr && !routing->Carries(event->Source()))
                        event = journal->NewerEvent(event, nullptr, groups);
            }
            if (event != nullptr) {
                const TVirelEvent fields = VirelEventOf(*event);
                m_pendingId = event->Id();
                if (action != nullptr) action->SetPart(0, 2);
                const std::string q = VirelEventRecord(&fields);
                // VirelFrame adds ESC 5 and the check itself, so the first two bytes and the last
                // one are taken off: 137 of the 140 remain, and the frame comes to 141 with its
                // CR.
                SendRecord(VirelFrame(std::string_view(q).substr(2, q.size() - 3)));
            } else {
                if (action != nullptr) {
                    action->SetPart(0, 3);
                    // The call succeeds only at the poll that finds nothing left, not at each
                    // event delivered.
                    action->Succeed();
                }
                const std::string q = VirelEventRecord(nullptr);
                SendRecord(VirelFrame(std::string_view(q).substr(2, q.size() - 3)));
            }
        } else if (record.letter == 'R' || record.letter == 'X') {
            // The user's position is raised only here, on the device's acknowledgement, so that an
            // event which was sent but not confirmed is not counted as received. Before the first
            // event of the link the pending id is 0 and there is nothing to raise.
            if (user != nullptr && m_pendingId != 0) user->AdvanceLastEventId(m_pendingId);
            // The answer is the single byte ACK without a frame. It has two bits set, so even
            // parity would leave it unchanged.
            SendRecord(std::string(1, '\x06'));
        }
        return;
    }
    if (m_state == TVirelState::ClientWait && record.letter == 'Q') {
        // Any Q record proves that the device answers, so the count of unanswered polls starts
        // again.
        m_polls = 0;
        const std::optional<TVirelEvent> event = VirelReadEvent(record.bytes);
        if (!event || event->id == "....") {
            m_state = TVirelState::ClientEnd;
            return;
        }
        // Only a QorNet site takes the device's events into the journal; for any other the exchange ends.
        TNodRessIESiteTele* site = QorNetSite();
        if (site == nullptr) {
            m_state = TVirelState::ClientEnd;
            return;
        }
        if (!JournalEvent(*site, *event)) Trace(TTraceKind::Event, "Event already in the journal");
        // A repeated event is acknowledged as well, or the device would go on sending it. The next
        // tick then polls for the following event.
        SendRecord(VirelFrame("R"));
        m_state = TVirelState::ClientPoll;
    }
}

TNodRessIESiteTele* TSocketVirel::QorNetSite() const
{
    TNod* linked = FindLinked(TNodRessIESite::StaticClass(), 0);
    if (linked == nullptr) return nullptr;
    // The class chain is walked to its root, so a site of a class derived from the QorNet one is
    // accepted too.
    for (const TNodClass* cls = &linked->Class(); cls != nullptr; cls = cls->Base())
        if (cls->Info().code == kQorNetSiteCode) return linked->As<TNodRessIESiteTele>();
    return nullptr;
}

bool TSocketVirel::JournalEvent(TNodRessIESiteTele& site, const TVirelEvent& event)
{
    TNodJrnl* journal = JrnlContext().journal;
    if (journal == nullptr || site.State() != TNodState::Running) return false;
    // The source: the site's variable of that QorNet number (TRSII command variables excepted), else the site.
    const int number = VirelSourceNumber(event.source);
    TNodRess* source = &site;
    site.ForEachVariable([&](TNodRessImportExport& variable) {
        // The walk has no early exit; the test that the source is still the site makes the first
        // matching variable win. A source without a number (-1) matches no variable and leaves the
        // site as the source.
        if (source == &site && number >= 0 && variable.QNVarNumber() == number
            && variable.Class().Info().code != kTrsIICommandCode)
            source = &variable;
    });
    const std::string caption = StrTrimRight(event.caption);
    JrnlEventRecord record;
    JrnlEventClear(record);
    // Only appearance and disappearance keep their kind; every other letter is journalled as a
    // pulse.
    record.Kind = event.kind == 'A' ? JrnlEventKind::Appearance
        : event.kind == 'D'         ? JrnlEventKind::Disappearance
                                    : JrnlEventKind::Pulse;
    record.Site = site.Identity();
    record.Caption = caption;
    record.State = StrTrimRight(event.state);
    record.DateOrg = static_cast<std::uint32_t>(TextToSeconds(event.date, kDateCompactDayFirst));
    // The URL needs a number of 0 or more, so a source field without digits is written as 0.
    record.URL = JrnlSourceURL(source, std::max(number, 0), caption);
    // Groups, equipment, zones and class come from the local source found above, not from the
    // record; the group character sent by the device is not used.
    record.GroupSet = source->GetAttribSet();
    const TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(source);
    // The equipment index is kept only when it lies inside the folder's list; otherwise -1 stands
    // for none.
    record.Family = equipment != nullptr && source->Equipment() >= 0 && source->Equipment() < equipment->Count()
        ? source->Equipment()
        : std::int16_t { -1 };
    record.Zones = NodText::Cut(source->GetZonePath(), 127);
    record.Class = source->ClassNumber();
    // The cut comes after the last field is set and before the search, so the search and the
    // journal get the same record.
    JrnlEventCut(record);
    // The device sends an event again until it has the acknowledgement: it is journalled once.
    if (journal->ContainsEvent(record)) return false;
    return journal->AddEvent(source, record) != nullptr;
}

bool RegisterVirelProtocol(TProtocolRegistry& registry)
{
    return registry.Register(TProtocolClassOf<kProtocolVirel, TMessagerieVirel, TSocketVirel>::Instance());
}
