/*
 * Connects a remote Dorvan unit to the resource tree through a site node, one appointment variable
 * and ordinary resource variables, all exchanged as delimited text. A proposed appointment waits
 * as pending, is exported in a short semicolon form, and becomes the current one when that export
 * is acknowledged. Imports then bring back its status, followed by the five appointments held by
 * the unit, with a cursor deciding both the address to read and where the answer goes. Resource
 * variables split each import at '|' into kind, class, code, value and info, and export their own
 * input text.
 */
#include "qop/Ress_IEDorvan.h"

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "kernel/Hard.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_PPC.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <vector>

namespace {

namespace TText {
inline constexpr std::int32_t SiteCaption = 4950000; // "Dorvan Site"
inline constexpr std::int32_t ResourceCaption = 4950300; // "Dorvan resource"
// FillCatalogEntry adds 300 for each kind above Signalisation, so these captions must keep their
// even spacing and the order of the kinds.
inline constexpr std::int32_t KindCaption0 = 4950600; // "Signalisation Input" .. "Flowrate calculation", by 300
inline constexpr std::int32_t Appointment = 4952400; // "Appointment"
inline constexpr std::int32_t AppointmentCaption = 4952700; // "Appointment Dorvan"
inline constexpr std::int32_t CycleBroken = 4953000; // "When the Meeting cycle is broken"
inline constexpr std::int32_t CodeWitness = 4953300; // When "DNCode" = (A,-,+)
inline constexpr std::int32_t Simulation = 4953600; // "Simulation"
inline constexpr std::int32_t Forcing = 4953900; // "Forcing the variables"
inline constexpr std::int32_t TagDNValue = 3314601; // "DNValue Variable Value"
inline constexpr std::int32_t TagDNCode = 3315001; // "DNCode Variable Value"
inline constexpr std::int32_t TagDNInfo = 3315401; // "DNInfo Variable Value"
inline constexpr std::int32_t Agent = 4954200; // "Agent"
inline constexpr std::int32_t Kept = 4954500; // "Rendez-vous réussi"
inline constexpr std::int32_t Lost = 4954800; // "Rendez-vous perdu"
inline constexpr std::int32_t Succeeded = 4955100; // "Succeeded"
inline constexpr std::int32_t LostCount = 4955400; // "Lost"
inline constexpr std::int32_t Broken = 4955700; // "Perte des Rendez-vous"
inline constexpr std::int32_t Respected = 4956000; // "Rendez-vous respectés"
inline constexpr std::int32_t TheNext = 4956300; // "Le prochain"
inline constexpr std::int32_t Clock = 4956600; // "Clock"
inline constexpr std::int32_t NextRow = 4956900; // "Prochain Rendez-vous"
inline constexpr std::int32_t ToTakeRow = 4957200; // "Rendez-vous à prendre"
inline constexpr std::int32_t UnitRows = 4957500; // "Les Rendez-vous du Dorvan"
inline constexpr std::int32_t BySms = 4957800; // "Rendez-vous pris par SMS"
inline constexpr std::int32_t ResetButton = 4958100; // "Réinitialisé les Rendez-vous"
inline constexpr std::int32_t EventHeading = 4958400; // "Evènement sur Rendez-vous"
inline constexpr std::int32_t StatusRegistered = 4958700; // "Rendez-vous enregistré" .. "Erreur de diffusion"
inline constexpr std::int32_t StatusEnded = 4958900;
inline constexpr std::int32_t StatusUnderWay = 4959100;
inline constexpr std::int32_t StatusCorrect = 4959300;
inline constexpr std::int32_t StatusToTake = 4959500;
inline constexpr std::int32_t StatusError = 4959700;
inline constexpr std::int32_t StatusBadCode = 4959900; // "Error"
} // namespace TText

constexpr std::size_t kIdentityMax = 63;
// Format number given to SecondsToText for dates on the page and in the value text; PostEvent
// passes the same 2 directly.
constexpr int kDateShown = 2;
constexpr std::uint8_t kOutput = 0x97; // readable, neither written nor saved
constexpr std::int32_t kSmsImage = 1620420;
constexpr int kButtonBack = 19;
// Level needed for the appointment reset, both to see its button and to have it carried out, and
// for the rows of the simulation page.
constexpr std::uint8_t kInstallerLevel = 3;
constexpr std::uint8_t kSimulationLevel = 4;
constexpr std::uint8_t kProtocolQop = 3;
// Agent looked up at each start of a site. The appointment agent, chosen on the communication
// page, goes by another code.
constexpr std::int32_t kAgentTeleReleveCode = 116;

// Trims, converts and then limits, so a number out of range is pulled to the nearest bound instead
// of being refused: "120" within 0 to 99 gives 99. low must not exceed high, as std::clamp
// requires.
std::int32_t Clamped(std::string_view text, std::int32_t low, std::int32_t high)
{
    return std::clamp(StrToIntS(StrTrim(text)), low, high);
}

// Zero stands for "no date" in the records, so it gives an empty text and not the first instant of
// the clock.
std::string DateText(std::uint32_t date, int format)
{
    return date == 0 ? std::string() : SecondsToText(static_cast<TKernelTime>(date), format);
}

// Keeps the last two digits and pads with a zero: 7 gives "07", 45 gives "45" and 123 gives "23".
std::string TwoDigits(unsigned value)
{
    const std::string digits = std::to_string(value % 100);
    return digits.size() < 2 ? "0" + digits : digits;
}

// A clock reading below zero is raised to 0 before the cast; converted as it is, it would wrap to
// a date far in the future.
std::uint32_t NowUtc() { return static_cast<std::uint32_t>(std::max<TKernelTime>(Now(), 0)); }

// Padded with blanks or cut to n characters.
std::string Fit(std::string_view text, std::size_t n)
{
    // substr accepts a text shorter than n, and resize then adds the missing blanks, so the result
    // has exactly n chars whatever came in.
    std::string out(text.substr(0, n));
    out.resize(n, ' ');
    return out;
}

} // namespace

// ---- one appointment ---------------------------------------------------------------------------------------

std::string TDorvanAppointment::ShortText() const
{
    // An empty record becomes an empty text, which ParseAppointment turns back into an empty
    // record.
    if (date == 0) return {};
    // The field order is a contract with ParseAppointment: date;kind;delay;label;phone;status.
    // With kind 1, delay 5, label "Pump", phone "123" and status 6, the text after the date is
    // ";1;05;Pump;123;6".
    const std::string text = SecondsToText(static_cast<TKernelTime>(date), kDateCompactLong) + ";"
        + std::to_string(kind) + ";" + TwoDigits(delay) + ";" + label + ";" + phone + ";" + std::to_string(status);
    return text.substr(0, kTextMax);
}

// Adds the two fields that stay local and are not exported: the SMS mark and the entry date.
// Without SMS its field is left empty, not omitted, so the entry date stays at index 7 where the
// parser looks for it.
std::string TDorvanAppointment::FullText() const
{
    if (date == 0) return {};
    const std::string text = ShortText() + ";" + (sms ? "SMS" : "") + ";" + DateText(entry, kDateCompactLong);
    return text.substr(0, kTextMax);
}

// Reads both forms, which share their first six fields. The full form takes the SMS mark and entry
// date from the text; the short form takes the entry date from the caller and leaves the SMS mark
// at its default.
TDorvanAppointment ParseAppointment(std::string_view text, TAppointmentForm form, std::uint32_t entry)
{
    TDorvanAppointment record;
    const auto fields = StrSplitViews(text, ';');
    const std::string first = StrTrim(StrSplitAt(fields, 0));
    const TKernelTime date = first.empty() ? 0 : TextToSeconds(first, kDateCompactLong);
    // Without a usable date the other fields are ignored and the record is returned as
    // constructed. Writing an empty text to a record property therefore empties that record.
    if (date <= 0) return record;
    record.date = static_cast<std::uint32_t>(date);
    // The limits come before the narrowing cast: a kind of "7" becomes 2, and a negative one
    // becomes 0 instead of wrapping to a large byte.
    record.kind = static_cast<std::uint8_t>(Clamped(StrSplitAt(fields, 1), 0, 2));
    record.delay = static_cast<std::uint8_t>(Clamped(StrSplitAt(fields, 2), 0, 99));
    record.label = NodText::Cut(StrSplitAt(fields, 3), TDorvanAppointment::kLabelMax);
    record.phone = NodText::Cut(StrSplitAt(fields, 4), TDorvanAppointment::kPhoneMax);
    record.status = static_cast<std::uint8_t>(Clamped(StrSplitAt(fields, 5), 0, 99));
    if (form == TAppointmentForm::Full) {
        record.sms = StrSplitAt(fields, 6).find("SMS") != std::string_view::npos;
        const std::string entered = StrTrim(StrSplitAt(fields, 7));
        const TKernelTime at = entered.empty() ? 0 : TextToSeconds(entered, kDateCompactLong);
        // A missing or unusable entry date becomes 0, which the pages show as blank; the
        // appointment itself is still accepted.
        record.entry = static_cast<std::uint32_t>(std::max<TKernelTime>(at, 0));
    } else {
        // An entry argument of 0 asks for the present time. The full form never looks at this
        // argument.
        record.entry = entry != 0 ? entry : NowUtc();
    }
    return record;
}

// Gives the number and its wording, joined by a colon: 0 gives "00:---", while 16, 17 and 18 share
// the error wording and differ only by their number. A code with no case keeps the wording set
// before the switch.
std::string AppointmentStatusText(std::uint8_t status)
{
    std::int32_t text = TText::StatusBadCode;
    switch (status) {
    case 0:
        return TwoDigits(status) + ":---";
    case 1:
    case 2:
        text = TText::StatusRegistered;
        break;
    case 3:
        text = TText::StatusEnded;
        break;
    case 4:
        text = TText::StatusUnderWay;
        break;
    case 5:
        text = TText::StatusCorrect;
        break;
    case 6:
        text = TText::StatusToTake;
        break;
    case 16:
    case 17:
    case 18:
        text = TText::StatusError;
        break;
    default:
        break;
    }
    return TwoDigits(status) + ":" + IntlText(text);
}

// ---- the appointment variable ------------------------------------------------------------------------------

namespace {

// N must be 0 to 4, as it indexes kNames. The five rows share one getter and one setter, which
// receive the property id and find the record from it. The first I/O argument grows by two for
// each row: 10 for APT0, 12 for APT1, up to 18 for APT4.
template <int N> constexpr TNodPropDecl UnitRow()
{
    constexpr std::string_view kNames[] = { "APT0", "APT1", "APT2", "APT3", "APT4" };
    return NodProp(TAppointProp::APT0 + N, kNames[N], TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .template Get<&TNodRessIEDorvanAppointment::ReadRecordValue>()
        .template Set<&TNodRessIEDorvanAppointment::WriteRecordValue>()
        .Io(static_cast<std::int16_t>(10 + 2 * N), 1);
}

} // namespace

// The record properties hold no text of their own: they are formatted from, and parsed into, the
// record structures through RecordOf. The two counters go through setters that limit what is
// written, while Hold has no accessor here and is read through its child node.
constinit const TNodPropDecl TNodRessIEDorvanAppointment::kProps[] = {
    NodProp(TAppointProp::EventOnAck, "EventOnAck", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDorvanAppointment::m_eventOnAck>(),
    NodProp(TAppointProp::EventOnLost, "EventOnLost", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDorvanAppointment::m_eventOnLost>(),
    NodProp(TAppointProp::CptAck, "CptAck", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEDorvanAppointment::CptAckNumber>()
        .Set<&TNodRessIEDorvanAppointment::WriteCptAck>(),
    NodProp(TAppointProp::CptLost, "CptLost", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEDorvanAppointment::CptLostNumber>()
        .Set<&TNodRessIEDorvanAppointment::WriteCptLost>(),
    NodProp(TAppointProp::Hold, "Hold", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(6),
    NodProp(TAppointProp::Schedule, "Schedule", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEDorvanAppointment::ReadRecordValue>()
        .Set<&TNodRessIEDorvanAppointment::WriteRecordValue>()
        .Io(6, 1),
    NodProp(TAppointProp::ToMake, "ToMake", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEDorvanAppointment::ReadRecordValue>()
        .Set<&TNodRessIEDorvanAppointment::WriteRecordValue>()
        .Io(8, 1),
    UnitRow<0>(),
    UnitRow<1>(),
    UnitRow<2>(),
    UnitRow<3>(),
    UnitRow<4>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessIEDorvanAppointment, TNodRessImportExport,
    ClassInfoFixed(1, TNodRessIEDorvanAppointment::kClassCode, kDefaultIcon, TText::AppointmentCaption))

TNodRessIEDorvanAppointment::TNodRessIEDorvanAppointment()
{
    AddClassOptions(
        TRessOption::CaptionReadOnly | TRessOption::NoDelays | TRessOption::CompactCommands | TRessOption::CompactRows);
    AddVariableOptions(TIEOption::NoInLink | TIEOption::Protected | TIEOption::NoModeSection | TIEOption::NoAddressRows
        | TIEOption::NoStatusFormat);
    // The witness input follows m_fault, so this is the text that explains the witness to the
    // user.
    SetWitnessSourceText(TText::CycleBroken);
}

void TNodRessIEDorvanAppointment::StateChanged(TNodCommand kind)
{
    TNodRessImportExport::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        (void)RessSetIOEnable(*this, TRessProp::Fault, false, 0, 0);
        (void)RessSetIOEnable(*this, TRessProp::Synchro, false, 1, 4);
        break;
    case TNodCommand::Start:
        // A proposal still waiting is dropped at start. The fault is then worked out from the
        // current appointment alone, and must be known before it is handed to the witness on the
        // last step.
        m_pending.Clear();
        UpdateAppointmentFault();
        SetWitnessInput(m_fault);
        break;
    default:
        break;
    }
}

// If the Hold child is missing or of another class, the answer is "not held", so
// ProposeAppointment is not blocked by it.
bool TNodRessIEDorvanAppointment::Held() const
{
    auto* hold = const_cast<TNodRessIEDorvanAppointment*>(this)->ChildById(TAppointProp::Hold);
    auto* input = hold != nullptr ? hold->As<TNodPropIOInBoolean>() : nullptr;
    return input != nullptr && input->Read();
}

void TNodRessIEDorvanAppointment::WriteCptAck(const QodValue& value)
{
    // Limited while still signed: -5 becomes 0, where a direct cast to unsigned would give a huge
    // count.
    m_cptAck = static_cast<std::uint32_t>(std::clamp<std::int32_t>(QodGetLong(value), 0, kIECountMax));
}

void TNodRessIEDorvanAppointment::WriteCptLost(const QodValue& value)
{
    m_cptLost = static_cast<std::uint32_t>(std::clamp<std::int32_t>(QodGetLong(value), 0, kIECountMax));
}

// Single mapping from property id to record, used for reading, writing and display. APT0 + 3 gives
// m_units[3]; an id outside the seven known ones gives null, which callers must test. The pointer
// leads into this object, so a write through it changes the live record.
TDorvanAppointment* TNodRessIEDorvanAppointment::RecordOf(std::int32_t id)
{
    if (id == TAppointProp::Schedule) return &m_current;
    if (id == TAppointProp::ToMake) return &m_pending;
    if (id >= TAppointProp::APT0 && id <= TAppointProp::APT0 + 4)
        return &m_units[static_cast<std::size_t>(id - TAppointProp::APT0)];
    return nullptr;
}

const TDorvanAppointment* TNodRessIEDorvanAppointment::RecordOf(std::int32_t id) const
{
    // The cast only lets both versions share one mapping; the result is const again on return, so
    // a const caller cannot write to the record.
    return const_cast<TNodRessIEDorvanAppointment*>(this)->RecordOf(id);
}

std::string TNodRessIEDorvanAppointment::ReadRecord(std::int32_t id) const
{
    const TDorvanAppointment* record = RecordOf(id);
    return record != nullptr ? record->FullText() : std::string();
}

// Reports success for an unknown id too, with an empty text, whereas WriteRecordValue refuses such
// an id.
bool TNodRessIEDorvanAppointment::ReadRecordValue(std::int32_t id, QodValue& value)
{
    QodSetString(value, ReadRecord(id));
    return true;
}

// Parses the full form, the one ReadRecord produces, so that the SMS mark and entry date survive a
// write followed by a read.
bool TNodRessIEDorvanAppointment::WriteRecordValue(std::int32_t id, const QodValue& value)
{
    TDorvanAppointment* record = RecordOf(id);
    if (record == nullptr) return false;
    *record = ParseAppointment(QodValueToText(value), TAppointmentForm::Full, 0);
    return true;
}

// The address is not stored: it is built from m_cursor when asked for, by way of
// TNodPropIEAddressDorvan::AddressText. With the cursor on APT0 + 2 it is ":Appoint.APT2"; once
// the cursor has passed the last unit appointment it is empty.
std::string TNodRessIEDorvanAppointment::GetImportAddress()
{
    if (m_cursor == TAppointProp::ToMake) return ":Appoint.Cmd";
    if (m_cursor >= TAppointProp::APT0 && m_cursor <= TAppointProp::APT0 + 4)
        return ":Appoint.APT" + std::to_string(m_cursor - TAppointProp::APT0);
    return {};
}

// The base class decides the pending flag, sequence number and address; only the value is
// replaced. It is the short form, so the SMS mark and entry date are not sent to the unit.
bool TNodRessIEDorvanAppointment::GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address)
{
    const bool pending = TNodRessImportExport::GetExportAsRecord(value, seq, address);
    QodSetString(value, m_pending.ShortText());
    return pending;
}

void TNodRessIEDorvanAppointment::RequestImport()
{
    // Rewinds to the first unit appointment, so a request made through this override starts the
    // whole series. The steps inside the series call the base version instead, otherwise they
    // would go back to APT0 each time.
    m_cursor = TAppointProp::APT0;
    TNodRessImportExport::RequestImport();
}

// Takes the date and SMS mark from m_current, so it has to be called before that record is cleared
// or replaced.
void TNodRessIEDorvanAppointment::PostEvent(std::int32_t textNumber)
{
    const std::string text = IntlText(textNumber) + ": " + SecondsToText(static_cast<TKernelTime>(m_current.date), 2)
        + (m_current.sms ? " UTC (SMS)" : " UTC");
    (void)JournalWitnessEvent(1, JrnlMode(), false, 0, text);
}

// Closes one appointment and opens the next. The old current record is judged first, since
// promoting the pending one overwrites it.
bool TNodRessIEDorvanAppointment::ExportAcknowledged(std::uint16_t seq)
{
    if (!TNodRessImportExport::ExportAcknowledged(seq)) return false;
    const std::int64_t now = NowUtc();
    // The appointment counts as kept if the acknowledgement comes within kKeptWindow seconds of
    // its date, on either side. The subtraction is done on 64-bit signed values: for now 100 and
    // date 160 it gives -60, thus 60, where unsigned values would wrap.
    if (!m_current.Empty() && std::llabs(now - static_cast<std::int64_t>(m_current.date)) < kKeptWindow) {
        // The change is announced only if IECountUp reports that the counter moved.
        if (IECountUp(m_cptAck)) ChangedById(TAppointProp::CptAck);
        m_fault = false;
        if (m_eventOnAck) PostEvent(TText::Kept);
    }
    m_current = m_pending;
    // The pending record carried status 6; as current it starts at 1, one of the two statuses
    // UpdateAppointmentFault accepts, until the unit's own status is imported.
    m_current.status = 1;
    m_pending.Clear();
    ChangedById(TAppointProp::Schedule);
    ChangedById(TAppointProp::ToMake);
    // This call leaves the cursor on APT0, so ToMake must be set after it. The status at
    // ":Appoint.Cmd" is thus read first, and its arrival starts the five unit appointments; in the
    // reverse order the status would be skipped.
    RequestImport();
    m_cursor = TAppointProp::ToMake;
    return true;
}

// Imports of another type are turned into text so that the cursor logic exists once, in
// SetImportedFromString. A boolean arrives there as "True" or "False".
bool TNodRessIEDorvanAppointment::SetImportedFromBool(bool value, std::uint16_t seq)
{
    return SetImportedFromString(value ? "True" : "False", seq);
}

bool TNodRessIEDorvanAppointment::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    return SetImportedFromString(std::to_string(value), seq);
}

bool TNodRessIEDorvanAppointment::SetImportedFromReal(std::uint16_t seq, double value)
{
    return SetImportedFromString(FloatToStrS(value), seq);
}

// The text carries no sign of what it answers: the cursor tells. On ToMake it is a status number,
// on APT0 to APT4 a unit appointment in short form, and anywhere else it is accepted without being
// stored here.
bool TNodRessIEDorvanAppointment::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    if (!TNodRessImportExport::SetImportedFromString(text, seq)) return false;
    if (m_cursor == TAppointProp::ToMake) {
        // Limited to what a byte can hold before the cast: "300" is kept as 255, where a plain
        // cast would make it 44.
        m_current.status = static_cast<std::uint8_t>(std::clamp(StrToIntS(StrTrim(text)), 0, 255));
        ChangedById(TAppointProp::Schedule);
        // Moves the cursor from ToMake back to APT0, so the next answer is taken as the unit's
        // first appointment and not as another status.
        RequestImport();
        // Must follow the status change, since the fault depends on it.
        UpdateAppointmentFault();
        return true;
    }
    if (m_cursor >= TAppointProp::APT0 && m_cursor <= TAppointProp::APT0 + 4) {
        // The short form has no entry date, so the time of reception takes its place.
        m_units[static_cast<std::size_t>(m_cursor - TAppointProp::APT0)]
            = ParseAppointment(text, TAppointmentForm::Short, NowUtc());
        ChangedById(m_cursor);
        // Moved on only after the record is stored and announced under its own id. After APT4 the
        // cursor leaves the range, which ends the series until RequestImport rewinds it.
        ++m_cursor;
        // The unit's five appointments are read in turn, one import each.
        if (m_cursor <= TAppointProp::APT0 + 4) TNodRessImportExport::RequestImport();
    }
    return true;
}

// Puts an appointment in the pending record and asks for its export; it becomes current only in
// ExportAcknowledged. A new proposal overwrites one still waiting. False means refused, with the
// pending record left as it was.
bool TNodRessIEDorvanAppointment::ProposeAppointment(
    std::uint32_t date, std::uint8_t kind, bool sms, std::string_view phone, std::string_view label, std::uint8_t delay)
{
    const std::int64_t now = NowUtc();
    // The date must lie strictly in the future and less than kHorizon seconds ahead: now itself is
    // refused, and so is now + kHorizon. The "not in the future" test comes before the subtraction
    // result is compared, so a past date cannot pass as a small distance.
    if (date == 0 || static_cast<std::int64_t>(date) <= now || static_cast<std::int64_t>(date) - now >= kHorizon
        || label.empty() || Held())
        return false;
    m_pending.date = date;
    m_pending.kind = std::min<std::uint8_t>(kind, 2);
    m_pending.delay = std::min<std::uint8_t>(delay, 99);
    m_pending.label = NodText::Cut(label, TDorvanAppointment::kLabelMax);
    m_pending.phone = NodText::Cut(phone, TDorvanAppointment::kPhoneMax);
    // Status 6 is the "to take" wording; an entry date of 0 shows as blank for as long as the
    // proposal waits.
    m_pending.status = 6;
    m_pending.entry = 0;
    m_pending.sms = sms;
    ChangedById(TAppointProp::ToMake);
    RequestExport();
    RequestImport();
    return true;
}

// The loss is counted even without a current appointment, but the event is posted only if there is
// one, as its text needs the date. That is why the records are cleared after the event. The fault
// raised here lasts until an acknowledgement or a new evaluation lowers it.
void TNodRessIEDorvanAppointment::LoseAppointment()
{
    m_fault = true;
    if (IECountUp(m_cptLost)) ChangedById(TAppointProp::CptLost);
    if (!m_current.Empty() && m_eventOnLost) PostEvent(TText::Lost);
    m_current.Clear();
    m_pending.Clear();
    ChangedById(TAppointProp::Schedule);
    ChangedById(TAppointProp::ToMake);
}

void TNodRessIEDorvanAppointment::ResetAppointments()
{
    m_current.Clear();
    m_pending.Clear();
    for (auto& unit : m_units) unit.Clear();
    // A counter already at zero is left alone, so no change is announced for it.
    if (m_cptAck > 0) {
        m_cptAck = 0;
        ChangedById(TAppointProp::CptAck);
    }
    if (m_cptLost > 0) {
        m_cptLost = 0;
        ChangedById(TAppointProp::CptLost);
    }
    ResetExchange();
    // Comes last because it judges the current record as the reset has left it.
    UpdateAppointmentFault();
}

// A date already reached, or an appointment marked SMS, is a fault whatever its status. Otherwise
// only statuses 1 and 2 are good: for a date 60 seconds ahead, status 1 gives no fault and status
// 6 gives one. A date of 0 always counts as reached, so having no appointment is a fault.
void TNodRessIEDorvanAppointment::UpdateAppointmentFault()
{
    const std::int64_t now = NowUtc();
    if (now >= static_cast<std::int64_t>(m_current.date) || m_current.sms)
        m_fault = true;
    else
        m_fault = m_current.status != 1 && m_current.status != 2;
}

void TNodRessIEDorvanAppointment::Process()
{
    TNodRessImportExport::Process();
    // Passes the fault on without working it out again. It changes at start, on a status import,
    // on a reset, on a loss and on an acknowledgement in time, and this call carries the result to
    // the witness.
    SetWitnessInput(m_fault);
}

std::string TNodRessIEDorvanAppointment::GetValueText()
{
    // With no current appointment there is no date to show, so the dashes stand for the whole
    // text, even while the fault is set.
    if (m_current.Empty()) return "---";
    return IntlText(m_fault ? TText::Broken : TText::Respected) + ", " + IntlText(TText::TheNext) + ": "
        + SecondsToText(static_cast<TKernelTime>(m_current.date), kDateShown) + " UTC"
        + (m_current.sms ? " (SMS)" : "");
}

// Always exactly 16 characters: "Fault" is followed by 11 blanks.
std::string TNodRessIEDorvanAppointment::GetLabel16() { return Fit(m_fault ? "Fault" : "Normal", 16); }

// With a site label "North" the caption is the appointment wording followed by "North" in quotes.
// Without a site or a label the quotes are left out too. Either way it is cut at 63.
std::string TNodRessIEDorvanAppointment::GetCaption() const
{
    const TNodRessIESite* site = OwnerSite();
    const std::string label = site != nullptr ? site->GetSiteLabel() : std::string();
    if (label.empty()) return NodText::Cut(IntlText(TText::Appointment), 63);
    return NodText::Cut(IntlText(TText::Appointment) + " \"" + label + "\"", 63);
}

// Writes one ten-cell row. Kind, delay and status are left blank for an empty record, because
// their zeros would read as real values; the two date cells blank themselves through DateText.
void TNodRessIEDorvanAppointment::WriteRecordRow(THTMLPage& html, std::int32_t id, std::string_view caption)
{
    const TDorvanAppointment* record = RecordOf(id);
    if (record == nullptr) return;
    html.Tag("<tr><td>").Text(caption).Tag("</td><td>").Text(GetPropName(id)).Tag("</td><td>");
    if (!record->Empty() && record->sms) html.WriteLibImageAltIntl(kSmsImage, TText::BySms);
    html.Tag("</td><td>").Text(DateText(record->date, kDateShown));
    html.Tag("</td><td>").Text(record->label);
    html.Tag("</td><td>").Text(record->phone);
    html.Tag("</td><td>").Text(record->Empty() ? std::string() : std::to_string(record->kind));
    html.Tag("</td><td>").Text(record->Empty() ? std::string() : TwoDigits(record->delay) + "s");
    html.Tag("</td><td>").Text(record->Empty() ? std::string() : AppointmentStatusText(record->status));
    html.Tag("</td><td>").Text(DateText(record->entry, kDateShown));
    html.Tag("</td></tr>");
}

void TNodRessIEDorvanAppointment::WriteHTMLPage(THTMLPage& html)
{
    // Checked before the form is read, so a user who may not view the page cannot trigger its
    // actions either; the answer is an empty page.
    if (!CanView(html.Request())) {
        html.Clear();
        return;
    }
    const bool writer = html.MayWrite(*this);
    // Posted actions are handled before anything is drawn, so the tables below already show the
    // records as a reset left them.
    if (html.BeginFormRead()) {
        std::string value;
        int code = 0;
        while (html.NextPostedAction(value, 255, code)) {
            if (code == kButtonBack && Parent() != nullptr) {
                // Leaves at once: actions posted after the Back button are not read, and the
                // redirect is not followed by page content.
                html.WriteRedirectPage(Parent(), 0, {});
                return;
            }
            // Only a POST of the page's own form by an installer resets the appointments.
            if (code == kWebReset && html.IsPostRequest() && writer && html.UserLevel() >= kInstallerLevel)
                ResetAppointments();
        }
    }
    html.Clear();
    html.SetEditMode(writer);
    html.FormBeginHeader(GetCaption(), GetIcon(),
        writer ? HeaderButtons({ THTMLButton::Validate, THTMLButton::Cancel, THTMLButton::Back })
               : HeaderButtons({ THTMLButton::Back }),
        html.PageMode(), this);
    html.FormTableBeginDefault();
    html.WriteTextRow(HTMLIntlText(TIEText::Status), GetDisplayValue());
    html.WriteTextRow(IntlText(TText::Clock) + " UTC", SecondsToText(Now(), kDateShown));
    html.TableEnd();
    html.Tag("<table id=\"Appointments\" class=\"grid\" cellspacing=\"1\" cellpadding=\"2\">");
    WriteRecordRow(html, TAppointProp::Schedule, IntlText(TText::NextRow));
    WriteRecordRow(html, TAppointProp::ToMake, IntlText(TText::ToTakeRow));
    // Only the first of the five rows carries the group caption; the others can be told apart by
    // the property name in the second cell.
    for (int n = 0; n < 5; ++n)
        WriteRecordRow(html, TAppointProp::APT0 + n, n == 0 ? IntlText(TText::UnitRows) : std::string());
    html.Tag("</table>");
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TText::Appointment);
    html.WriteTextRow(HTMLIntlText(TText::Succeeded), std::to_string(m_cptAck));
    html.WriteTextRow(HTMLIntlText(TText::LostCount), std::to_string(m_cptLost));
    html.WriteSectionRowIntl(TText::EventHeading);
    html.WriteNodCheckBoxRow(HTMLIntlText(TText::Succeeded), writer, ChildById(TAppointProp::EventOnAck));
    html.WriteNodCheckBoxRow(HTMLIntlText(TText::LostCount), writer, ChildById(TAppointProp::EventOnLost));
    // The same rights are tested again when the button is posted, since hiding it does not stop a
    // request from carrying its code.
    if (writer && html.UserLevel() >= kInstallerLevel)
        html.WriteButtonRow("", IntlText(TText::ResetButton), 200, kWebReset);
    html.TableEnd();
    WriteStatistics(html);
}

void TNodRessIEDorvanAppointment::WriteCompactRows(THTMLPage& html)
{
    // The kept and lost counts as they stand: the reset is an installer's, on the full page.
    PPCLabelValueIntl(html, ChildById(TAppointProp::CptAck), TText::Succeeded, false, 10);
    PPCGridFullRow(html);
    PPCLabelValueIntl(html, ChildById(TAppointProp::CptLost), TText::LostCount, false, 10);
}

// ---- a resource of the unit --------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIEDorvan::kProps[] = {
    NodProp(TDorvanProp::InLink, "InLink", TNodPropIOInString::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(TDorvanProp::Input, "Input", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDorvan::m_input>()
        .Cut(kTextMax)
        .Io(18, 1),
    NodProp(TDorvanProp::DNKind, "DNKind", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDorvan::m_dnKind>(),
    NodProp(TDorvanProp::DNValue, "DNValue", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDorvan::m_dnValue>()
        .Cut(kTextMax)
        .Io(6, 1),
    NodProp(TDorvanProp::DNCode, "DNCode", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEDorvan::CodeText>()
        .Set<&TNodRessIEDorvan::WriteCode>()
        .Io(8, 1),
    NodProp(TDorvanProp::DNInfo, "DNInfo", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEDorvan::m_dnInfo>()
        .Cut(kTextMax)
        .Io(10, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessIEDorvan, TNodRessIEProcessClass,
    ClassInfoFixed(1, TNodRessIEDorvan::kClassCode, kDefaultIcon, TText::ResourceCaption))

TNodRessIEDorvan::TNodRessIEDorvan()
{
    AddClassOptions(TRessOption::NoJournal | TRessOption::NoDelays);
    AddVariableOptions(TIEOption::NoModeSection);
    // Matches the witness condition in Process, which looks at the same three codes.
    SetWitnessSourceText(TText::CodeWitness);
}

void TNodRessIEDorvan::StateChanged(TNodCommand kind)
{
    TNodRessIEProcessClass::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        SetExtraTabTexts(TIEText::Statistics, 0);
        (void)RessSetIOEnable(*this, TRessProp::Fault, false, 1, 13);
        (void)RessSetIOEnable(*this, TRessProp::Synchro, false, 1, 15);
    }
    // Done at both moments because PropChanged only refreshes the enables when the kind changes,
    // and they must already agree with it before that.
    if (kind == TNodCommand::Create || kind == TNodCommand::Start) UpdateEnables();
}

// Kind 1 is the import-only case, so the link, input and synchro points are disabled for it; the
// other kinds have something to send and show them.
void TNodRessIEDorvan::UpdateEnables()
{
    const std::uint8_t shown = Kind() != 1 ? 1 : 0;
    (void)NodSetIOEnable(*this, TRessProp::Synchro, shown);
    (void)NodSetIOEnable(*this, TDorvanProp::InLink, shown);
    (void)NodSetIOEnable(*this, TDorvanProp::Input, shown);
}

// Only the first character counts: "+5" is kept as '+', and an empty text as a blank. An unchanged
// code announces nothing.
bool TNodRessIEDorvan::WriteCode(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    const char code = text.empty() ? ' ' : text.front();
    if (code != m_dnCode) {
        m_dnCode = code;
        ChangedById(TDorvanProp::DNCode);
    }
    return true;
}

// As for the appointment, typed values become text so that the splitting into fields is written
// once.
bool TNodRessIEDorvan::SetImportedFromBool(bool value, std::uint16_t seq)
{
    return SetImportedFromString(value ? "True" : "False", seq);
}

bool TNodRessIEDorvan::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    return SetImportedFromString(std::to_string(value), seq);
}

bool TNodRessIEDorvan::SetImportedFromReal(std::uint16_t seq, double value)
{
    return SetImportedFromString(FloatToStrS(value), seq);
}

bool TNodRessIEDorvan::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    if (!TNodRessIEProcessClass::SetImportedFromString(text, seq)) return false;
    // Expected order is kind|class|code|value|info. "3|2|+|12.5|bar" gives kind 3, class 2, code
    // '+', value "12.5" and info "bar"; a class of 15 would be limited to 9. The fields are
    // written as properties, not as members, and DNKind has a handler in PropChanged that sets the
    // variable's kind from it.
    const auto fields = StrSplitViews(text, '|');
    (void)SetPropLong(TDorvanProp::DNKind, Clamped(StrSplitAt(fields, 0), 0, 10000));
    (void)SetPropLong(TRessProp::Class, Clamped(StrSplitAt(fields, 1), 0, 9));
    (void)SetPropText(TDorvanProp::DNCode, StrSplitAt(fields, 2));
    (void)SetPropText(TDorvanProp::DNValue, NodText::Cut(StrSplitAt(fields, 3), kTextMax));
    (void)SetPropText(TDorvanProp::DNInfo, NodText::Cut(StrSplitAt(fields, 4), kTextMax));
    return true;
}

// The base class supplies the flag, sequence number and address, and only the value is set here.
// What goes out is the input text, not the imported value.
bool TNodRessIEDorvan::GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address)
{
    const bool pending = TNodRessIEProcessClass::GetExportAsRecord(value, seq, address);
    QodSetString(value, m_input);
    return pending;
}

// Rebuilds the text in the order SetImportedFromString splits it, so a field added or moved in one
// must be changed in the other.
std::string TNodRessIEDorvan::GetImportText() const
{
    return std::to_string(m_dnKind) + "|" + std::to_string(ClassNumber()) + "|" + CodeText() + "|" + m_dnValue + "|"
        + m_dnInfo;
}

void TNodRessIEDorvan::Process()
{
    TNodRessIEProcessClass::Process();
    // Kinds 0 and 2 are the ones that send; for kind 1 the link is not read.
    if (Kind() == 0 || Kind() == 2) {
        auto* link = ChildById(TDorvanProp::InLink);
        auto* input = link != nullptr ? link->As<TNodPropIOInString>() : nullptr;
        if (input != nullptr) {
            const std::string text = input->Read();
            // The link is compared with the last stored input on each pass, and a difference
            // stores the text, announces it and asks for an export. The store comes before the
            // request because GetExportAsRecord sends m_input.
            if (text != m_input) {
                m_input = NodText::Cut(text, kTextMax);
                ChangedById(TDorvanProp::Input);
                RequestExport();
            }
        }
    }
    // Worked out on every pass for every kind, so a code that returns to any other character
    // lowers the witness again.
    SetWitnessInput(m_dnCode == '+' || m_dnCode == '-' || m_dnCode == 'A');
}

// The parent is tested along with the id, so that a property of another node bearing the same
// number is not taken for one of this resource's own.
void TNodRessIEDorvan::PropChanged(TNod& node)
{
    if (node.Parent() == this && node.ID() == TIEProp::Kind) {
        UpdateEnables();
        TNodRessIEProcessClass::PropChanged(node);
        return;
    }
    if (node.Parent() == this && node.ID() == TDorvanProp::DNKind) {
        // The unit's kind decides the direction: a remote control becomes kind 0, which sends, and
        // everything else kind 1, which only imports. The base class is not told of the DNKind
        // change.
        SetKind(m_dnKind == TDorvanKind::RemoteControl ? 0 : 1);
        return;
    }
    TNodRessIEProcessClass::PropChanged(node);
}

// Slots 0, 1 and 2 are written ^1, ^2 and ^3 in a status format. They are filled after the base
// class has run, so these values win over any it put there.
void TNodRessIEDorvan::FillStatusTags(TStrParams& params)
{
    TNodRessIEProcessClass::FillStatusTags(params);
    params[0] = m_dnValue;
    params[1] = CodeText();
    params[2] = m_dnInfo;
}

// Without a format of its own the variable shows value and info: "12.5" and "bar" give "12.5 bar".
// The format is kept in a local string because the view passed on points into it and needs it
// alive during the call.
std::string TNodRessIEDorvan::GetValueText()
{
    TStrParams params;
    StrParamsClear(params);
    FillStatusTags(params);
    const std::string hyper = GetPropText(TIEProp::HyperStatus);
    return StrExpandParams(hyper.empty() ? std::string_view("^1 ^3") : std::string_view(hyper), params);
}

// Each layout is sized for a 16-character display. A schedule uses 13 + 1 + 2 and a counter 5 + 1
// + 10; a measure or flowrate takes 15 besides its code, so a one-character code fills the line
// exactly.
std::string TNodRessIEDorvan::GetLabel16()
{
    std::string label;
    switch (m_dnKind) {
    case TDorvanKind::Signalisation:
    case TDorvanKind::RemoteControl:
        label = m_dnInfo;
        break;
    case TDorvanKind::Schedule:
        label = Fit(m_dnInfo, 13) + ":" + Fit(m_dnValue, 2);
        break;
    case TDorvanKind::Measure:
    case TDorvanKind::Flowrate:
        label = CodeText() + " " + Fit(m_dnInfo, 3) + ":" + Fit(m_dnValue, 10);
        break;
    case TDorvanKind::Counter:
        label = Fit(m_dnInfo, 5) + ":" + Fit(m_dnValue, 10);
        break;
    default:
        label = m_dnValue + " " + m_dnInfo;
        break;
    }
    // Accents are removed before the final cut, so the width is measured on the text that will
    // really be shown.
    return Fit(StrRemoveAccents(label), 16);
}

// Writes to the link input and not to m_input, so that Process sees the difference and handles the
// change and the export. A linked input is left alone, because its value is meant to come from the
// link.
void TNodRessIEDorvan::SetFromText(int flag, std::string_view text)
{
    if (flag != 0) return;
    auto* link = ChildById(TDorvanProp::InLink);
    auto* input = link != nullptr ? link->As<TNodPropIOInString>() : nullptr;
    if (input != nullptr && !input->IsLinked()) (void)input->SetValueText(text);
}

void TNodRessIEDorvan::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRessIEProcessClass::FillCatalogEntry(entry);
    // Works only while the kinds from Signalisation to Flowrate are consecutive. The third of
    // them, for example, gives 4950600 + 600 = 4951200; a kind outside the range takes the general
    // caption.
    if (m_dnKind >= TDorvanKind::Signalisation && m_dnKind <= TDorvanKind::Flowrate)
        entry.caption = TText::KindCaption0 + 300 * (m_dnKind - TDorvanKind::Signalisation);
    else
        entry.caption = TText::ResourceCaption;
}

void TNodRessIEDorvan::WriteExtraActions(THTMLPage& html)
{
    TNodRessIEProcessClass::WriteExtraActions(html);
    if (html.UserLevel() >= kSimulationLevel) html.WriteNodTabIntl(TText::Simulation, this, 0, "", TIEPage::Simulation);
}

void TNodRessIEDorvan::ParameterPage(THTMLPage& html)
{
    if (html.PageMode() != TIEPage::Simulation) return TNodRessIEProcessClass::ParameterPage(html);
    // The tab is offered to administrators; its rows are an installer's to change.
    if (html.UserLevel() < kInstallerLevel) return;
    // Without edit mode or the right to write, the rows still appear but cannot be changed.
    const bool editable = html.EditMode() && html.MayWrite(*this);
    html.FormTableBegin(300, 23);
    // The forced properties are the ones an import fills, so a value entered here lasts only until
    // the next accepted import.
    html.WriteSectionRowIntl(TText::Forcing);
    html.WriteNodValueRow("DNValue", 30, {}, ChildById(TDorvanProp::DNValue), editable, false);
    html.WriteNodValueRow("DNCode", 2, {}, ChildById(TDorvanProp::DNCode), editable, false);
    html.WriteNodValueRow("DNInfo", 30, {}, ChildById(TDorvanProp::DNInfo), editable, false);
    html.TableEnd();
}

// The numbers must agree with FillStatusTags, where slot 0 is ^1, slot 1 is ^2 and slot 2 is ^3.
void TNodRessIEDorvan::WriteTagHelp(THTMLPage& html)
{
    html.WriteTextRow("^1", HTMLIntlText(TText::TagDNValue));
    html.WriteTextRow("^2", HTMLIntlText(TText::TagDNCode));
    html.WriteTextRow("^3", HTMLIntlText(TText::TagDNInfo));
    html.WriteTextRow("^T", HTMLIntlText(TIEText::TagTabulation));
}

// ---- the address ---------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropIEAddressDorvan, TNodPropIEAddressQOP,
    ClassInfoFixed(static_cast<std::uint8_t>(TQodType::String), 0, kDefaultIcon, 0))

std::string TNodPropIEAddressDorvan::AddressText() const
{
    // The class of the parent decides: an appointment supplies the address its cursor points to,
    // while any other parent, or none, falls back on the stored address.
    auto* appointment = Parent() != nullptr ? Parent()->As<TNodRessIEDorvanAppointment>() : nullptr;
    if (appointment == nullptr) return TNodPropIEAddressQOP::AddressText();
    return appointment->GetImportAddress();
}

void TNodPropIEAddressDorvan::ParseAddress(std::string_view text)
{
    // The appointment's address follows its cursor: a written path is ignored.
    if (Parent() != nullptr && Parent()->As<TNodRessIEDorvanAppointment>() != nullptr) return;
    TNodPropIEAddressQOP::ParseAddress(text);
}

// ---- the site ------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIESiteDorvan::kProps[] = {
    NodProp(TDorvanSiteProp::APTAgent, "APTAgent", TNodAliasTeleAgent::StaticClass, kRessPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodRessIESiteDorvan, TNodRessIESiteTeleQOPImport,
    ClassInfo(1, TNodRessIESiteDorvan::kClassCode, kDefaultIcon, TText::SiteCaption))

std::string DorvanSiteLogin()
{
    // The same default serves when there is no hardware platform to ask and when the setting is
    // read without a value of its own.
    THard* hard = HardPlatform();
    return hard != nullptr ? hard->ReadString("DORVAN", "SiteLogin", "SYSTEM") : std::string("SYSTEM");
}

std::string DorvanSitePassword()
{
    THard* hard = HardPlatform();
    return hard != nullptr ? hard->ReadString("DORVAN", "SitePassword", "0") : std::string("0");
}

TNodRessIESiteDorvan::TNodRessIESiteDorvan()
{
    SetTeleOptions(TIETeleOption::ClassOutputs);
    // The shift turns the kind number into its bit in the mask, leaving Dorvan as the only peer
    // kind set.
    SetPeerKindMask(1u << kPeerKindDorvan);
    SetSiteProtocols(TProtocolSet { kProtocolQop });
}

void TNodRessIESiteDorvan::StateChanged(TNodCommand kind)
{
    TNodRessIESiteTeleQOPImport::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        (void)RessSetIOEnable(*this, TRessProp::Fault, false, 0, 0);
        (void)RessSetIOEnable(*this, TRessProp::Synchro, false, 0, 0);
        (void)SetPropText(TIETeleProp::Login, NodText::Cut(DorvanSiteLogin(), kIdentityMax));
        SetPassword(DorvanSitePassword());
        (void)SetPropLong(TIETeleProp::Kind, kPeerKindDorvan);
        // A site that already has its appointment does not get a second one.
        if (Appointment() == nullptr) {
            TNodFolderRessource* folder = ResourceFolder();
            // Without a resource folder the site exists but has no appointment, which is why
            // Appointment() may return null and its callers test for it.
            TNodRess* made = folder != nullptr
                ? folder->CreateResourceNamed(TNodRessIEDorvanAppointment::StaticClass(), this, "Appoint")
                : nullptr;
            if (made != nullptr) {
                made->SetID(TNodRessIEDorvanAppointment::kId);
                (void)made->SetPropText(TRessProp::Title, IntlText(TText::Appointment));
            }
        }
        break;
    }
    case TNodCommand::Start:
        // The tele-reading agent is the first of the folder, at every start (none: the alias stays).
        if (TTeleActionLink* actions = CommContext().teleActions) {
            if (TNod* agent = actions->FirstAgentOfCode(kAgentTeleReleveCode)) {
                if (TNod* alias = ChildById(TIETeleProp::Agent)) (void)alias->SetValueText(agent->GetRootPath());
            }
        }
        break;
    default:
        break;
    }
}

// Finds the child by class and not by name or id, so a renamed appointment is still found. The
// first match is returned, or null if there is none.
TNodRessIEDorvanAppointment* TNodRessIESiteDorvan::Appointment()
{
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* appointment = child->As<TNodRessIEDorvanAppointment>()) return appointment;
    return nullptr;
}

TNod* TNodRessIESiteDorvan::AppointmentAgent() { return AliasFinalTarget(ChildById(TDorvanSiteProp::APTAgent)); }

void TNodRessIESiteDorvan::BeginBuild()
{
    TNodRessIESiteTeleQOPImport::BeginBuild();
    // A remote description never lists the appointment: it is kept by every build.
    if (TNodRessIEDorvanAppointment* appointment = Appointment()) AddFound(*appointment);
}

// The agent row has three outcomes: a choice list if the page is editable and both the alias and
// the agent service exist, otherwise the caption of the chosen agent, and dashes if there is none.
void TNodRessIESiteDorvan::WriteCommunicationRows(THTMLPage& html, bool editable)
{
    TNodRessIESiteTeleQOPImport::WriteCommunicationRows(html, editable);
    html.WriteSectionRowIntl(TText::Appointment);
    auto* alias = ChildById(TDorvanSiteProp::APTAgent);
    auto* agentAlias = alias != nullptr ? alias->As<TNodAlias>() : nullptr;
    TTeleActionLink* actions = CommContext().teleActions;
    html.FieldRowBegin(HTMLIntlText(TText::Agent));
    if (agentAlias != nullptr && actions != nullptr && editable)
        actions->WriteAgentSelectOfCode(html, *agentAlias, kAgentTeleDorvanCode, SiteProtocols());
    else if (TNod* agent = AppointmentAgent())
        html.Text(agent->GetCaption());
    else
        html.Text("---");
    html.FieldRowEnd();
}

// Returns null if there is no resource folder or the node cannot be made. The connection is
// optional: without one the site is still created and its connection property is left untouched.
TNodRessIESiteDorvan* CreateDorvanSite(std::string_view identity, TNodConnexion* connection)
{
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return nullptr;
    TNodRess* made = folder->CreateResourceAutoName(TNodRessIESiteDorvan::StaticClass());
    auto* site = made != nullptr ? made->As<TNodRessIESiteDorvan>() : nullptr;
    if (site == nullptr) return nullptr;
    // Comes before the title, which is taken from site->Identity() and not from the argument, so
    // the title shows the identity as the site holds it, cut to 63.
    site->SetIdentity(identity);
    (void)site->SetPropText(TRessProp::Title, NodText::Cut(site->Identity(), kIdentityMax));
    (void)site->SetPropLong(TIETeleProp::Kind, kPeerKindDorvan);
    site->SetBuildQuietly();
    if (connection != nullptr) {
        // The link is stored as the path of the connection, not as a pointer, so the site does not
        // own it.
        if (TNod* link = site->ChildById(TIESiteProp::Connexion)) (void)link->SetValueText(connection->GetRootPath());
    }
    return site;
}

// Covers each node class defined above; a class added there needs its own line here to be known to
// the registry.
void RegisterRemoteUnitClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropIEAddressDorvan::StaticClass());
    registry.Register(TNodRessIEDorvanAppointment::StaticClass());
    registry.Register(TNodRessIEDorvan::StaticClass());
    registry.Register(TNodRessIESiteDorvan::StaticClass());
}
