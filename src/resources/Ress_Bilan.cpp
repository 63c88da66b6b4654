/*
 * Builds periodic summaries of measured values: hourly columns in a daily record, daily columns in
 * weekly, monthly and yearly records, and monthly columns in a second yearly record. Process
 * samples the tracks when the clock minute changes, then compares the stored closing date of the
 * enabled periods with the clock. When a column is due, ClosePeriod finds or creates the record,
 * collects the tracks' values and writes them. SyncTrack matches the child track nodes to the
 * track codes, and the records sit in one folder per period. ConfigurePeriod moves the stored date
 * when a setting changes.
 */
#include "resources/Ress_Bilan.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress_BilanRecord.h"
#include "resources/SpriteBilan.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

namespace TBilanStoreText {
inline constexpr std::int32_t Caption = 3701501; // "Report"
// The ids follow the period order, not their numeric order: the year by days (3701201) stands
// before the year by months (3700901).
inline constexpr std::int32_t PeriodCaption[TBilanPeriod::Count]
    = { 3700001, 3700301, 3700601, 3701201, 3700901 }; // "Daily Summary" .. "Monthly annual summary"
inline constexpr std::int32_t FolderCaption[TBilanPeriod::Count]
    = { 3701801, 3702101, 3702401, 3702701, 3703001 }; // "Daily summaries" .. "Monthly Annual summaries"
inline constexpr std::int32_t Closing[TBilanPeriod::Count]
    = { 3703301, 3703601, 3703901, 3704201, 3704501 }; // "Daily summary closing" ..
inline constexpr std::int32_t Week = 3704801; // "Week"
inline constexpr std::int32_t Column = 3705001; // "Column"
inline constexpr std::int32_t KindCaption[4] = { 3706301, 3706601, 3706901, 3707201 }; // "Input value" ..
inline constexpr std::int32_t FamilyProcess = 1614017; // "Processus"
inline constexpr std::int32_t Archives = 3707501; // "Archives"
} // namespace TBilanStoreText

// The property names of each period, in period order.
constexpr std::string_view kEnableNames[]
    = { "EnableBDay", "EnableBWeek", "EnableBMonth", "EnableBYearD", "EnableBYearM" };
constexpr std::string_view kFolderNames[] = { "BilanDay", "BilanWeek", "BilanMonth", "BilanYearD", "BilanYearM" };
// Records kept: the default and the highest number of each period.
constexpr std::int32_t kMaxDefault[] = { 365, 52, 12, 5, 5 };
// WriteMax limits a written maximum to 1 up to this number: 500 weeks are stored as 110.
constexpr std::int32_t kMaxHighest[] = { 800, 110, 30, 10, 10 };
constexpr bool kEnabledDefault[] = { true, true, false, false, false };

// The longest record name, such as D20240315~txt, has 13 characters, so this cut leaves it whole.
// ClosePeriod compares the stored name with the full one and would see a change at every closing
// if it were shortened.
constexpr std::size_t kLabelMax = 19;
constexpr std::size_t kColourMax = 255;
constexpr std::size_t kLibelleMax = 255;
constexpr std::size_t kUnitMax = 15;
constexpr std::size_t kTitleMax = 31;
constexpr std::size_t kJointNameMax = 255;
constexpr std::size_t kCaptionMax = 63;

// Pads with zeros on the left but does not shorten a longer number: Digits(7, 2) gives 07 and
// Digits(2024, 2) gives 2024.
std::string Digits(int value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// A joint file's name as mail readers and file systems take it: no path, no quote, no control character.
std::string SafeFileName(std::string_view text)
{
    std::string name(text);
    for (char& c : name) {
        // The unsigned value keeps bytes from 128 up, such as those of accented letters in UTF-8;
        // as a signed char they would be negative and count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || c == '/' || c == '\\' || c == '"' || c == '\'' || c == ':' || c == '*'
            || c == '?' || c == '<' || c == '>' || c == '|')
            c = '_';
    }
    // Nor a name that a file system reads as a folder of its own.
    if (name == "." || name == "..") name = "_";
    return name;
}

// Midnight of the day that holds t. The second remainder keeps the subtracted part between 0 and a
// day less one second for negative times too: t = -1 gives -86400, not 0.
TKernelTime DayOf(TKernelTime t) { return t - ((t % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay; }

} // namespace

namespace TBilanText {
std::string PeriodCaption(int period)
{
    if (period < 0 || period >= TBilanPeriod::Count) return {};
    return IntlText(TBilanStoreText::PeriodCaption[period]);
}
} // namespace TBilanText

// ---- the folder with a caption ----------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodFolderWithLibelle, TNodFolder, ClassInfo(0, 2, 4949, 14670))

std::string TNodFolderWithLibelle::GetCaption() const
{
    // MakeFolder sets the text id when it makes the folder; until then the node's own name is
    // shown.
    if (m_captionText > 0) return NodText::Cut(IntlText(m_captionText), kCaptionMax);
    return GetName();
}

// ---- tracks ------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPropIOInBilanTrack::kProps[] = {
    NodProp(TBilanTrackProp::Libelle, "Libelle", TNodPropVirtualString::StaticClass, 0xB7)
        .Member<&TNodPropIOInBilanTrack::m_libelle>()
        .Cut(kLibelleMax),
    NodProp(TBilanTrackProp::MinLimit, "MinLimit", TNodPropVirtualDouble::StaticClass, 0xB7)
        .Get<&TNodPropIOInBilanTrack::m_minLimit>()
        .Set<&TNodPropIOInBilanTrack::WriteLimit>(),
    NodProp(TBilanTrackProp::MaxLimit, "MaxLimit", TNodPropVirtualDouble::StaticClass, 0xB7)
        .Get<&TNodPropIOInBilanTrack::m_maxLimit>()
        .Set<&TNodPropIOInBilanTrack::WriteLimit>(),
    NodProp(TBilanTrackProp::Decimal, "Decimal", TNodPropDecimalCount::StaticClass, 0xB7),
    NodProp(TBilanTrackProp::Digit, "Digit", TNodPropVirtualSmall::StaticClass, 0xB7)
        .Member<&TNodPropIOInBilanTrack::m_digit>(),
    NodProp(TBilanTrackProp::Unit, "Unit", TNodPropVirtualString::StaticClass, 0xB7)
        .Member<&TNodPropIOInBilanTrack::m_unit>()
        .Cut(kUnitMax),
    NodProp(TBilanTrackProp::MinLevel, "MinLevel", TNodPropVirtualDouble::StaticClass, 0xB7)
        .Get<&TNodPropIOInBilanTrack::m_minLevel>()
        .Set<&TNodPropIOInBilanTrack::WriteLimit>(),
    NodProp(TBilanTrackProp::MaxLevel, "MaxLevel", TNodPropVirtualDouble::StaticClass, 0xB7)
        .Get<&TNodPropIOInBilanTrack::m_maxLevel>()
        .Set<&TNodPropIOInBilanTrack::WriteLimit>(),
};
DORVAN_NOD_CLASS_DEF(TNodPropIOInBilanTrack, TNodPropIOInAnalog, ClassInfo(6, 0, kDefaultIcon, 0))

void TNodPropIOInBilanTrack::WriteLimit(std::int32_t id, const QodValue& value)
{
    // One setter serves all four bounds, and the id tells which one is written. A NaN is dropped
    // because the order test below could not hold for it.
    double x = QodGetDouble(value);
    if (std::isnan(x)) return;
    // The limits and the levels are two separate pairs. The pair is picked here, so that writing a
    // limit moves only the other limit and leaves the levels alone.
    double* low = id == TBilanTrackProp::MinLimit || id == TBilanTrackProp::MaxLimit ? &m_minLimit : &m_minLevel;
    double* high = low == &m_minLimit ? &m_maxLimit : &m_maxLevel;
    const bool isLow = id == TBilanTrackProp::MinLimit || id == TBilanTrackProp::MinLevel;
    double& field = isLow ? *low : *high;
    // With bounds 0 and 10, writing 20 to the lower one moves the upper one to 21. Writing 5 to
    // the upper bound when the lower is 20 stores 5, then replaces it by 21, and both steps are
    // reported.
    if (field != x) {
        field = x;
        ChangedById(id);
    }
    // The upper bound stays at or above the lower one.
    if (!(*high >= *low)) {
        *high = *low + 1;
        // The bound that was moved along is reported under its own id, since the caller wrote the
        // other one.
        ChangedById(low == &m_minLimit ? TBilanTrackProp::MaxLimit : TBilanTrackProp::MaxLevel);
    }
}

// The Digit property is declared without a range, so the bounds are applied here, at the point of
// use.
int TNodPropIOInBilanTrack::DigitCount() const { return std::clamp<int>(m_digit, 0, 15); }

int TNodPropIOInBilanTrack::DecimalCount()
{
    // Decimal is the one property of the track table without a member or accessor; its value is
    // read from the child node. Without that node two decimals are used.
    TNod* child = ChildById(TBilanTrackProp::Decimal);
    const int n = child != nullptr ? child->GetSmall() : 2;
    // 9 is "no decimals" in the decimal count's choices.
    return n < 0 || n > 8 ? 0 : n;
}

std::string TNodPropIOInBilanTrack::Title(int number) const
{
    // A track without a label is titled by its number, with two digits: number 3 gives the word
    // for column followed by 03.
    if (!m_libelle.empty()) return NodText::Cut(m_libelle, kTitleMax);
    return IntlText(TBilanStoreText::Column) + " " + Digits(number, 2);
}

std::string TNodPropIOInBilanTrack::ValueText(double value)
{
    // The number is cut first and the unit is appended after it, so when the text is too long the
    // unit loses its end and not the number.
    std::string text = NodText::Cut(FloatToStrZero(DigitCount(), DecimalCount(), value), kTitleMax);
    if (!m_unit.empty()) text = NodText::Cut(text + " " + m_unit, kTitleMax);
    return text;
}

// The reading that all four kinds start from, held within the limits.
double TNodPropIOInBilanTrack::ReadTrack()
{
    double v = Read();
    // Two zero limits mean no limiting. One zero alone is a real bound: with 0 and 100 a reading
    // of 120 becomes 100 and one of -5 becomes 0. A NaN reading passes through, as both
    // comparisons fail.
    if (m_minLimit != 0 || m_maxLimit != 0) {
        if (v < m_minLimit) v = m_minLimit;
        if (v > m_maxLimit) v = m_maxLimit;
    }
    return v;
}

// ---- the four kinds

DORVAN_NOD_CLASS_DEF(TNodPropIOInBilanAbsolute, TNodPropIOInBilanTrack,
    ClassInfo(6, TBilanTrackCode::Absolute, kDefaultIcon, TBilanStoreText::KindCaption[0]))

double TNodPropIOInBilanAbsolute::PeriodValue(int /*period*/) { return ReadTrack(); }

namespace {

// Reads and stores one of the five per-period Doubles of the Relative and RelCum kinds (properties 10 to 14).
bool ReadPeriodDouble(const std::array<double, TBilanPeriod::Count>& values, std::int32_t id, QodValue& value)
{
    // The index is the distance from the first per-period id, with no range check: the property
    // tables must pass only the five ids from PeriodValue0 on.
    QodSetDouble(value, values[static_cast<std::size_t>(id - TBilanTrackProp::PeriodValue0)]);
    return true;
}
void WritePeriodDouble(
    TNod& owner, std::array<double, TBilanPeriod::Count>& values, std::int32_t id, const QodValue& value)
{
    double& field = values[static_cast<std::size_t>(id - TBilanTrackProp::PeriodValue0)];
    const double x = QodGetDouble(value);
    // A stored NaN would turn the next difference into NaN. An unchanged value is not reported.
    if (std::isnan(x) || x == field) return;
    field = x;
    owner.ChangedById(id);
}

} // namespace

// For this kind the stored doubles are the readings taken at the previous closing of each period.
bool TNodPropIOInBilanRelative::ReadPeriodValue(std::int32_t id, QodValue& value)
{
    return ReadPeriodDouble(m_last, id, value);
}
void TNodPropIOInBilanRelative::WritePeriodValue(std::int32_t id, const QodValue& value)
{
    WritePeriodDouble(*this, m_last, id, value);
}
// For this kind the stored doubles are the readings taken at the start of each period, from which
// its columns count.
bool TNodPropIOInBilanRelCum::ReadPeriodValue(std::int32_t id, QodValue& value)
{
    return ReadPeriodDouble(m_first, id, value);
}
void TNodPropIOInBilanRelCum::WritePeriodValue(std::int32_t id, const QodValue& value)
{
    WritePeriodDouble(*this, m_first, id, value);
}

// The ids 10 to 14 must stay in period order: the accessors derive the array index from the id,
// and PeriodValue reports a change as 10 + period. A row out of place would show another period's
// reference.
constinit const TNodPropDecl TNodPropIOInBilanRelative::kProps[] = {
    NodProp(10, "LastValueBDay", TNodPropVirtualDouble::StaticClass, 0xBF)
        .Get<&TNodPropIOInBilanRelative::ReadPeriodValue>()
        .Set<&TNodPropIOInBilanRelative::WritePeriodValue>(),
    NodProp(11, "LastValueBWeek", TNodPropVirtualDouble::StaticClass, 0xBF)
        .Get<&TNodPropIOInBilanRelative::ReadPeriodValue>()
        .Set<&TNodPropIOInBilanRelative::WritePeriodValue>(),
    NodProp(12, "LastValueBMonth", TNodPropVirtualDouble::StaticClass, 0xBF)
        .Get<&TNodPropIOInBilanRelative::ReadPeriodValue>()
        .Set<&TNodPropIOInBilanRelative::WritePeriodValue>(),
    NodProp(13, "LastValueBYearD", TNodPropVirtualDouble::StaticClass, 0xBF)
        .Get<&TNodPropIOInBilanRelative::ReadPeriodValue>()
        .Set<&TNodPropIOInBilanRelative::WritePeriodValue>(),
    NodProp(14, "LastValueBYearM", TNodPropVirtualDouble::StaticClass, 0xBF)
        .Get<&TNodPropIOInBilanRelative::ReadPeriodValue>()
        .Set<&TNodPropIOInBilanRelative::WritePeriodValue>(),
};
DORVAN_NOD_CLASS_DEF(TNodPropIOInBilanRelative, TNodPropIOInBilanTrack,
    ClassInfo(6, TBilanTrackCode::Relative, kDefaultIcon, TBilanStoreText::KindCaption[1]))

double TNodPropIOInBilanRelative::PeriodValue(int period)
{
    // Gives the change since the previous closing of the same period and moves the reference on,
    // so it must be called once per closing. Readings of 100 and then 130 give 30, and 130 becomes
    // the new reference. A second call with an unchanged reading would give 0.
    if (period < 0 || period >= TBilanPeriod::Count) return 0;
    const double v = ReadTrack();
    const double result = v - m_last[static_cast<std::size_t>(period)];
    // Each period has its own reference; an hourly closing of the day leaves the one of the week
    // as it was.
    if (v != m_last[static_cast<std::size_t>(period)]) {
        m_last[static_cast<std::size_t>(period)] = v;
        ChangedById(10 + period);
    }
    return result;
}

constinit const TNodPropDecl TNodPropIOInBilanRelCum::kProps[] = {
    NodProp(10, "FirstValueBDay", TNodPropVirtualDouble::StaticClass, 0xBF)
        .Get<&TNodPropIOInBilanRelCum::ReadPeriodValue>()
        .Set<&TNodPropIOInBilanRelCum::WritePeriodValue>(),
    NodProp(11, "FirstValueBWeek", TNodPropVirtualDouble::StaticClass, 0xBF)
        .Get<&TNodPropIOInBilanRelCum::ReadPeriodValue>()
        .Set<&TNodPropIOInBilanRelCum::WritePeriodValue>(),
    NodProp(12, "FirstValueBMonth", TNodPropVirtualDouble::StaticClass, 0xBF)
        .Get<&TNodPropIOInBilanRelCum::ReadPeriodValue>()
        .Set<&TNodPropIOInBilanRelCum::WritePeriodValue>(),
    NodProp(13, "FirstValueBYearD", TNodPropVirtualDouble::StaticClass, 0xBF)
        .Get<&TNodPropIOInBilanRelCum::ReadPeriodValue>()
        .Set<&TNodPropIOInBilanRelCum::WritePeriodValue>(),
    NodProp(14, "FirstValueBYearM", TNodPropVirtualDouble::StaticClass, 0xBF)
        .Get<&TNodPropIOInBilanRelCum::ReadPeriodValue>()
        .Set<&TNodPropIOInBilanRelCum::WritePeriodValue>(),
};
DORVAN_NOD_CLASS_DEF(TNodPropIOInBilanRelCum, TNodPropIOInBilanTrack,
    ClassInfo(6, TBilanTrackCode::RelCum, kDefaultIcon, TBilanStoreText::KindCaption[2]))

void TNodPropIOInBilanRelCum::PeriodStart(int period, bool start)
{
    // Only the first column of a period sets the reference; ClosePeriod works out the flag from
    // the calendar. On the other columns the reference stays, and the values therefore add up over
    // the period.
    if (!start || period < 0 || period >= TBilanPeriod::Count) return;
    const double v = ReadTrack();
    if (v != m_first[static_cast<std::size_t>(period)]) {
        m_first[static_cast<std::size_t>(period)] = v;
        ChangedById(10 + period);
    }
}

double TNodPropIOInBilanRelCum::PeriodValue(int period)
{
    // Does not move the reference, unlike the Relative kind. With 500 read at the start, later
    // readings of 520 and 560 give 20 and 60.
    if (period < 0 || period >= TBilanPeriod::Count) return 0;
    return ReadTrack() - m_first[static_cast<std::size_t>(period)];
}

DORVAN_NOD_CLASS_DEF(TNodPropIOInBilanIntegral, TNodPropIOInBilanTrack,
    ClassInfo(6, TBilanTrackCode::Integral, kDefaultIcon, TBilanStoreText::KindCaption[3]))

void TNodPropIOInBilanIntegral::SampleMinute(const std::array<bool, TBilanPeriod::Count>& enabled)
{
    // The track is read once, so that all enabled periods add the same sample. A period that is
    // off gathers nothing and its mean has no stale part when it is turned on later.
    const double v = ReadTrack();
    for (std::size_t p = 0; p < enabled.size(); ++p) {
        if (!enabled[p]) continue;
        ++m_count[p];
        m_sum[p] += v;
    }
}

double TNodPropIOInBilanIntegral::PeriodValue(int period)
{
    // The mean of the minute samples since the previous closing of this period: samples of 10, 20
    // and 30 give 20.
    if (period < 0 || period >= TBilanPeriod::Count) return 0;
    const auto p = static_cast<std::size_t>(period);
    // A closing can come before any sample was taken; the column then gets 0 instead of a division
    // by zero.
    const double mean = m_count[p] != 0 ? m_sum[p] / m_count[p] : 0.0;
    // Clearing both here makes the next column start afresh, so a second call in the same closing
    // would return 0.
    m_count[p] = 0;
    m_sum[p] = 0;
    return mean;
}

// ---- the summary resource --------------------------------------------------------------------------

namespace {

using P = TNodRessBilan;

// The row builders are constexpr because the table that calls them is constinit and must be
// complete at compile time.
constexpr TNodPropDecl EnableRow(int period)
{
    return NodProp(TRessBilanProp::Enable(period), kEnableNames[period], TNodPropVirtualBoolean::StaticClass, 0xBF)
        .Get<&P::ReadEnable>()
        .Set<&P::WriteEnable>();
}
constexpr std::string_view kMaxNames[] = { "BilanDMax", "BilanWMax", "BilanMMax", "BilanYDMax", "BilanYMMax" };
constexpr std::string_view kLastNames[] = { "BDLastTime", "BWLastTime", "BMLastTime", "BYDLastTime", "BYMLastTime" };
constexpr std::string_view kEventNames[] = { "EventDay", "EventWeek", "EventMonth", "EventYearD", "EventYearM" };
constexpr std::string_view kJoinNames[] = { "JoinDay", "JoinWeek", "JoinMonth", "JoinYearD", "JoinYearM" };
constexpr std::string_view kLabelNames[] = { "LabelBDay", "LabelBWeek", "LabelBMonth", "LabelBYearD", "LabelBYearM" };
constexpr std::string_view kTrackCodeNames[] = { "TC01", "TC02", "TC03", "TC04", "TC05", "TC06", "TC07", "TC08", "TC09",
    "TC10", "TC11", "TC12", "TC13", "TC14", "TC15", "TC16", "TC17", "TC18", "TC19", "TC20" };

constexpr TNodPropDecl MaxRow(int period)
{
    return NodProp(TRessBilanProp::Max(period), kMaxNames[period], TNodPropVirtualLong::StaticClass, 0xB7)
        .Get<&P::ReadMax>()
        .Set<&P::WriteMax>();
}
constexpr TNodPropDecl LastRow(int period)
{
    return NodProp(TRessBilanProp::LastTime(period), kLastNames[period], TNodPropVirtualLong::StaticClass, 0xBF)
        .Get<&P::ReadLastTime>()
        .Set<&P::WriteLastTime>();
}
// Serves both the event and the join modes; the accessors tell them apart by comparing the id with
// JoinDay.
constexpr TNodPropDecl ModeRow(std::int32_t id, std::string_view name)
{
    return NodProp(id, name, TNodPropVirtualSmall::StaticClass, 0xB7).Get<&P::ReadMode>().Set<&P::WriteMode>();
}
constexpr TNodPropDecl LabelRow(int period)
{
    return NodProp(TRessBilanProp::Label(period), kLabelNames[period], TNodPropVirtualString::StaticClass, 0xBF)
        .Get<&P::ReadLabel>()
        .Set<&P::WriteLabel>();
}
// n counts from 0 here, while SyncTrack, Track and TrackCode count the tracks from 1.
constexpr TNodPropDecl TrackCodeRow(int n)
{
    return NodProp(TRessBilanProp::TC01 + n, kTrackCodeNames[n], TNodPropVirtualLong::StaticClass, 0xB7)
        .Get<&P::ReadTrackCode>()
        .Set<&P::WriteTrackCode>();
}

} // namespace

// Day ends at 28 so that the start day exists in every month, February included; the date
// arithmetic in ClosePeriod depends on it. State 0 selects no period, and 1 to 5 select the five
// periods in order.
constinit const TNodPropDecl TNodRessBilan::kProps[] = {
    EnableRow(0),
    EnableRow(1),
    EnableRow(2),
    EnableRow(3),
    EnableRow(4),
    NodProp(TRessBilanProp::Hour, "Hour", TNodPropVirtualSmall::StaticClass, 0xB7).Member<&P::m_hour>().Range(0, 23),
    NodProp(TRessBilanProp::DayOfWeek, "DayOfWeek", TNodPropVirtualSmall::StaticClass, 0xB7)
        .Member<&P::m_dayOfWeek>()
        .Range(1, 7),
    NodProp(TRessBilanProp::Day, "Day", TNodPropVirtualSmall::StaticClass, 0xB7).Member<&P::m_day>().Range(1, 28),
    NodProp(TRessBilanProp::Month, "Month", TNodPropVirtualSmall::StaticClass, 0xB7).Member<&P::m_month>().Range(1, 12),
    MaxRow(0),
    LastRow(0),
    MaxRow(1),
    LastRow(1),
    MaxRow(2),
    LastRow(2),
    MaxRow(3),
    LastRow(3),
    MaxRow(4),
    LastRow(4),
    NodProp(TRessBilanProp::Config, "Config", TNodPropVirtualSmall::StaticClass, 0xB7)
        .Member<&P::m_config>()
        .Range(1, 20),
    NodProp(TRessBilanProp::State, "State", TNodPropVirtualSmall::StaticClass, 0xB7).Member<&P::m_state>().Range(0, 5),
    NodProp(TRessBilanProp::Archives, "Archives", TNodPropVirtualSmall::StaticClass, 0xB7)
        .Member<&P::m_archives>()
        .Range(0, 5),
    NodProp(TRessBilanProp::ColName, "ColName", TNodPropVirtualBoolean::StaticClass, 0xB7).Member<&P::m_colName>(),
    NodProp(TRessBilanProp::RowName, "RowName", TNodPropVirtualBoolean::StaticClass, 0xB7).Member<&P::m_rowName>(),
    NodProp(TRessBilanProp::TextColor, "TextColor", TNodPropVirtualString::StaticClass, 0xB7)
        .Member<&P::m_textColor>()
        .Cut(kColourMax),
    NodProp(TRessBilanProp::BackColor, "BackColor", TNodPropVirtualString::StaticClass, 0xB7)
        .Member<&P::m_backColor>()
        .Cut(kColourMax),
    NodProp(TRessBilanProp::ColorLevelMin, "ColorLevelMin", TNodPropVirtualString::StaticClass, 0xB7)
        .Member<&P::m_colorLevelMin>()
        .Cut(kColourMax),
    NodProp(TRessBilanProp::ColorLevelMax, "ColorLevelMax", TNodPropVirtualString::StaticClass, 0xB7)
        .Member<&P::m_colorLevelMax>()
        .Cut(kColourMax),
    ModeRow(TRessBilanProp::Event(0), kEventNames[0]),
    ModeRow(TRessBilanProp::Event(1), kEventNames[1]),
    ModeRow(TRessBilanProp::Event(2), kEventNames[2]),
    ModeRow(TRessBilanProp::Event(3), kEventNames[3]),
    ModeRow(TRessBilanProp::Event(4), kEventNames[4]),
    ModeRow(TRessBilanProp::Join(0), kJoinNames[0]),
    ModeRow(TRessBilanProp::Join(1), kJoinNames[1]),
    ModeRow(TRessBilanProp::Join(2), kJoinNames[2]),
    ModeRow(TRessBilanProp::Join(3), kJoinNames[3]),
    ModeRow(TRessBilanProp::Join(4), kJoinNames[4]),
    LabelRow(0),
    LabelRow(1),
    LabelRow(2),
    LabelRow(3),
    LabelRow(4),
    TrackCodeRow(0),
    TrackCodeRow(1),
    TrackCodeRow(2),
    TrackCodeRow(3),
    TrackCodeRow(4),
    TrackCodeRow(5),
    TrackCodeRow(6),
    TrackCodeRow(7),
    TrackCodeRow(8),
    TrackCodeRow(9),
    TrackCodeRow(10),
    TrackCodeRow(11),
    TrackCodeRow(12),
    TrackCodeRow(13),
    TrackCodeRow(14),
    TrackCodeRow(15),
    TrackCodeRow(16),
    TrackCodeRow(17),
    TrackCodeRow(18),
    TrackCodeRow(19),
};
DORVAN_NOD_CLASS_DEF(TNodRessBilan, TNodRess, ClassInfo(1, 331, kDefaultIcon, TBilanStoreText::Caption))

TNodRessBilan::TNodRessBilan()
{
    // No witness, and its events are pulses (the closings).
    AddClassOptions(TRessOption::NoWitness | TRessOption::PulseJournal);
    SetExtraTabTexts(TBilanStoreText::Archives, 0);
    m_backColor = HTMLSkinColorText(23);
    // The defaults go straight into the fields, without the setters and their notifications, so no
    // folder is made or freed at this point.
    for (int k = 0; k < TBilanPeriod::Count; ++k) {
        m_periods[Index(k)].enabled = kEnabledDefault[k];
        m_periods[Index(k)].maxRecords = kMaxDefault[k];
    }
}

// ---- property accessors

bool TNodRessBilan::ReadEnable(std::int32_t id, QodValue& value)
{
    QodSetBool(value, m_periods[Index(id - TRessBilanProp::EnableBDay)].enabled);
    return true;
}

void TNodRessBilan::WriteEnable(std::int32_t id, const QodValue& value)
{
    TPeriodState& period = m_periods[Index(id - TRessBilanProp::EnableBDay)];
    const bool on = QodGetBool(value);
    // Writing the same value must not be reported: PropChanged would call ConfigurePeriod, which
    // moves the stored date and clears the last record name.
    if (on == period.enabled) return;
    period.enabled = on;
    // The folder follows in PropChanged (a load stores the flag without making or freeing anything).
    ChangedById(id);
}

bool TNodRessBilan::ReadMax(std::int32_t id, QodValue& value)
{
    // The ids of the maxima and of the last times alternate, hence the division by two: BilanDMax
    // + 4 is period 2, the month.
    QodSetLong(value, m_periods[Index((id - TRessBilanProp::BilanDMax) / 2)].maxRecords);
    return true;
}

void TNodRessBilan::WriteMax(std::int32_t id, const QodValue& value)
{
    const int k = (id - TRessBilanProp::BilanDMax) / 2;
    // The lower bound of 1 leaves room for the record being filled.
    const std::int32_t n = std::clamp<std::int32_t>(QodGetLong(value), 1, kMaxHighest[k]);
    UpdateLong(id, n, m_periods[Index(k)].maxRecords);
}

bool TNodRessBilan::ReadLastTime(std::int32_t id, QodValue& value)
{
    QodSetLong(value, DateToSeconds(m_periods[Index((id - TRessBilanProp::BDLastTime) / 2)].last));
    return true;
}

void TNodRessBilan::WriteLastTime(std::int32_t id, const QodValue& value)
{
    TPeriodState& period = m_periods[Index((id - TRessBilanProp::BDLastTime) / 2)];
    // ConfigurePeriod may leave fields that are no real date, such as day 0. A date made from
    // seconds cannot bring those back, which is why the test below leaves them alone when the time
    // is the same.
    const DateRec date = SecondsToDate(QodGetLong(value));
    // A time that names the stored date (a never-closed period reads as the calendar's first second) keeps
    // the stored fields as they are.
    if (DateToSeconds(period.last) == QodGetLong(value)) return;
    period.last = date;
    ChangedById(id);
}

bool TNodRessBilan::ReadMode(std::int32_t id, QodValue& value)
{
    const bool event = id < TRessBilanProp::JoinDay;
    const TPeriodState& period = m_periods[Index(id - (event ? TRessBilanProp::EventDay : TRessBilanProp::JoinDay))];
    QodSetSmall(value, event ? period.eventMode : period.joinMode);
    return true;
}

void TNodRessBilan::WriteMode(std::int32_t id, const QodValue& value)
{
    const bool event = id < TRessBilanProp::JoinDay;
    TPeriodState& period = m_periods[Index(id - (event ? TRessBilanProp::EventDay : TRessBilanProp::JoinDay))];
    // A join mode above 3 would run past the four file extensions in PostClosingEvent, which takes
    // the mode as its index. Of the event modes, that method acts on 1 and 2 only.
    const auto mode = static_cast<std::int8_t>(std::clamp<std::int32_t>(QodGetLong(value), 0, event ? 5 : 3));
    UpdateSmall(id, mode, event ? period.eventMode : period.joinMode);
}

bool TNodRessBilan::ReadLabel(std::int32_t id, QodValue& value)
{
    QodSetString(value, m_periods[Index(id - TRessBilanProp::LabelBDay)].lastName);
    return true;
}

void TNodRessBilan::WriteLabel(std::int32_t id, const QodValue& value)
{
    UpdateStr(id, QodValueToText(value), kLabelMax, m_periods[Index(id - TRessBilanProp::LabelBDay)].lastName);
}

bool TNodRessBilan::ReadTrackCode(std::int32_t id, QodValue& value)
{
    QodSetLong(value, m_trackCodes[static_cast<std::size_t>(id - TRessBilanProp::TC01)]);
    return true;
}

namespace {

// Any code outside the four kinds gives null, which SyncTrack takes as a slot without a track.
const TNodClass* TrackClassOf(std::int32_t code)
{
    switch (code) {
    case TBilanTrackCode::Absolute:
        return &TNodPropIOInBilanAbsolute::StaticClass();
    case TBilanTrackCode::Relative:
        return &TNodPropIOInBilanRelative::StaticClass();
    case TBilanTrackCode::RelCum:
        return &TNodPropIOInBilanRelCum::StaticClass();
    case TBilanTrackCode::Integral:
        return &TNodPropIOInBilanIntegral::StaticClass();
    default:
        return nullptr;
    }
}

} // namespace

void TNodRessBilan::WriteTrackCode(std::int32_t id, const QodValue& value)
{
    const int n = id - TRessBilanProp::TC01 + 1;
    const std::int32_t code = QodGetLong(value);
    std::int32_t& stored = m_trackCodes[static_cast<std::size_t>(n - 1)];
    // An unchanged code must stop here, because SyncTrack with its fresh flag would free the track
    // together with its link and settings.
    if (code == stored) return;
    stored = code;
    // A load (or a copy) writes the codes while it reads the children, the tracks among them: the tracks are
    // matched to their codes when the resource starts.
    if (State() != TNodState::Created) SyncTrack(n, true);
    ChangedById(id);
}

void TNodRessBilan::SyncTrack(int n, bool fresh)
{
    // Brings the child node of slot n in line with its code: the track is kept, replaced, made or
    // removed. StateChanged calls this for every slot at start, and WriteTrackCode for one slot
    // after a change.
    const TNodClass* cls = TrackClassOf(m_trackCodes[static_cast<std::size_t>(n - 1)]);
    const std::string name = "TR" + Digits(n, 2);
    const std::int32_t id = TRessBilanProp::TR01 + n - 1;
    TNod* old = ChildByName(name);
    // Cleared before anything else, so that no early return below leaves the slot pointing to a
    // freed or unsuitable node.
    m_tracks[static_cast<std::size_t>(n - 1)] = nullptr;
    // A track of the code's kind that a load brought is kept with its link and settings; a change of kind
    // written by a user (fresh) makes a fresh track.
    if (old != nullptr && cls != nullptr && &old->Class() == cls && !fresh) {
        // The child was found by its name, but Track looks it up by id, so the id is set again.
        old->SetID(id);
    } else if (old != nullptr && old->IsOfClass(TNodPropIOInBilanTrack::StaticClass())) {
        // Reached when the kind differs, when the code has no kind, or when a fresh track is asked
        // for.
        FreeChild(*old);
        old = nullptr;
    } else if (old != nullptr) {
        // Another node holds the name: no track.
        return;
    }
    // Without a class for the code nothing is made, and the slot stays empty.
    if (old == nullptr && cls != nullptr)
        old = NodDeclareIOByName(*this, id, *cls, name, true, 1, static_cast<std::int16_t>(n));
    if (old == nullptr) return;
    // Not marked as made by the parent: a saved tree brings its tracks before the values of their codes, and a
    // load keeps only the records of such children that it made itself.
    old->SetAttrib(static_cast<std::uint8_t>(old->Attrib() & ~kAttrByParent));
    // The cast holds because the node is either of the code's own class, checked above, or was
    // just declared with it.
    m_tracks[static_cast<std::size_t>(n - 1)] = static_cast<TNodPropIOInBilanTrack*>(old);
}

// ---- tracks and periods

TNodPropIOInBilanTrack* TNodRessBilan::Track(int number)
{
    // Numbers run from 1 to kBilanTracks; others give null, so callers can loop without checks of
    // their own.
    if (number < 1 || number > kBilanTracks) return nullptr;
    TNodPropIOInBilanTrack*& track = m_tracks[static_cast<std::size_t>(number - 1)];
    // Fills the slot by a search when it is empty, for instance before the start has matched the
    // tracks. Slots with code 0 skip the search, which the cycle would otherwise repeat for every
    // unused column.
    if (track == nullptr && m_trackCodes[static_cast<std::size_t>(number - 1)] != 0) {
        TNod* child = ChildByIdOfClass(TRessBilanProp::TR01 + number - 1, TNodPropIOInBilanTrack::StaticClass());
        track = child != nullptr ? static_cast<TNodPropIOInBilanTrack*>(child) : nullptr;
    }
    return track;
}

std::int32_t TNodRessBilan::TrackCode(int number) const
{
    if (number < 1 || number > kBilanTracks) return 0;
    return m_trackCodes[static_cast<std::size_t>(number - 1)];
}

bool TNodRessBilan::PeriodEnabled(int period) const
{
    return period >= 0 && period < TBilanPeriod::Count && m_periods[Index(period)].enabled;
}

TNodFolderWithLibelle* TNodRessBilan::PeriodFolder(int period)
{
    if (period < 0 || period >= TBilanPeriod::Count) return nullptr;
    // Looked up at each call and not kept, because ConfigurePeriod frees the folder when its
    // period is turned off and a stored pointer would then be left dangling.
    TNod* child = ChildByIdOfClass(TRessBilanProp::Folder(period), TNodFolderWithLibelle::StaticClass());
    return child != nullptr ? static_cast<TNodFolderWithLibelle*>(child) : nullptr;
}

const TNodClass& TNodRessBilan::RecordClass(int period)
{
    // An unknown period falls to the day class, so the result is a valid reference in every case.
    switch (period) {
    case TBilanPeriod::Week:
        return TNodBilanWeek::StaticClass();
    case TBilanPeriod::Month:
        return TNodBilanMonth::StaticClass();
    case TBilanPeriod::YearDay:
        return TNodBilanYearDay::StaticClass();
    case TBilanPeriod::YearMonth:
        return TNodBilanYearMonth::StaticClass();
    default:
        return TNodBilanDay::StaticClass();
    }
}

TNodBilan* TNodRessBilan::LastRecord(int period)
{
    if (!PeriodEnabled(period)) return nullptr;
    TNodFolderWithLibelle* folder = PeriodFolder(period);
    if (folder == nullptr) return nullptr;
    // Taking the last child as the newest needs the folder to stay in order of creation.
    // ClosePeriod relies on the same order when it drops the first child as the oldest.
    TNod* last = folder->LastChildOfClass(RecordClass(period));
    return last != nullptr ? static_cast<TNodBilan*>(last) : nullptr;
}

std::string TNodRessBilan::PeriodDateText(int period, TKernelTime time)
{
    // The year field counts from 2000: 24 is shown as 2024. The week text carries no year.
    const DateRec d = SecondsToDate(time);
    switch (period) {
    case TBilanPeriod::Day:
        return SecondsToText(time, kDateDay);
    case TBilanPeriod::Week:
        return IntlText(TBilanStoreText::Week) + " " + std::to_string(WeekNumber(time));
    case TBilanPeriod::Month:
        return IntlMonthName(d.month) + " " + std::to_string(2000 + d.year);
    case TBilanPeriod::YearDay:
    case TBilanPeriod::YearMonth:
        return std::to_string(2000 + d.year);
    default:
        return {};
    }
}

std::string TNodRessBilan::PeriodTitle(int period, TKernelTime time)
{
    const std::string date = PeriodDateText(period, time);
    // An unknown period has no date text; without this test the title would be a lone separator.
    if (date.empty()) return {};
    return TBilanText::PeriodCaption(period) + " : " + date;
}

std::string TNodRessBilan::RecordName(int period, const DateRec& start)
{
    // Gives names such as D20240315~txt, W202411~txt, M202403~txt, YD2024~txt and YM2024~txt. The
    // year is the one of the given date, so ClosePeriod builds the week and year names itself,
    // where the year can differ from the calendar's.
    const int year = 2000 + start.year;
    switch (period) {
    case TBilanPeriod::Day:
        return "D" + Digits(year, 4) + Digits(start.month, 2) + Digits(start.day, 2) + "~txt";
    case TBilanPeriod::Week:
        return "W" + Digits(year, 4) + Digits(WeekNumber(DateToSeconds(start)), 2) + "~txt";
    case TBilanPeriod::Month:
        return "M" + Digits(year, 4) + Digits(start.month, 2) + "~txt";
    case TBilanPeriod::YearDay:
        return "YD" + Digits(year, 4) + "~txt";
    default:
        return "YM" + Digits(year, 4) + "~txt";
    }
}

// ---- life cycle

void TNodRessBilan::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Start) {
        // By now the codes and the children have both been loaded, in whatever order they came, so
        // the tracks can be matched and kept.
        for (int n = 1; n <= kBilanTracks; ++n) SyncTrack(n, false);
        return;
    }
    if (kind != TNodCommand::Create) return;
    AddClassOptions(TRessOption::CompactRows);
    // The five folders are made whether their period is on or not; a load fills them with their records.
    for (int k = 0; k < TBilanPeriod::Count; ++k) MakeFolder(k);
}

void TNodRessBilan::MakeFolder(int period)
{
    TPeriodState& state = m_periods[Index(period)];
    // An existing folder is left as it is, which lets ConfigurePeriod call this each time it runs
    // for an enabled period.
    if (PeriodFolder(period) != nullptr) return;
    const std::string_view name = kFolderNames[period];
    TNod* made = nullptr;
    // A node of that name that is not the folder (a user's node, say) keeps it from being made.
    if (ChildByName(name) == nullptr)
        made = AddPropNamed(TRessBilanProp::Folder(period), TNodFolderWithLibelle::StaticClass(), kRessPropSaved, name);
    auto* folder = made != nullptr ? made->As<TNodFolderWithLibelle>() : nullptr;
    if (folder == nullptr) {
        if (made != nullptr) FreeChild(*made);
        // Only this period stops; its flag is cleared without a notification.
        state.enabled = false;
        return;
    }
    folder->SetCaptionText(TBilanStoreText::FolderCaption[period]);
    // A folder made while the resource is still being created is not started here; one made later,
    // when a period is turned on, has to be started at once.
    if (State() != TNodState::Created) folder->Command(TNodCommand::Start);
}

void TNodRessBilan::ChildRemoved(TNod& child)
{
    // The slots hold plain pointers to the children. Process reads them in each cycle, so a
    // pointer must go when its child goes.
    for (auto& track : m_tracks)
        if (track == &child) track = nullptr;
    TNodRess::ChildRemoved(child);
}

void TNodRessBilan::PropChanged(TNod& node)
{
    // Changes in nodes further down, such as a track's own properties, have ids that could equal
    // those tested below, so they go to the base class first.
    if (node.Parent() != this) {
        TNodRess::PropChanged(node);
        return;
    }
    const std::int32_t id = node.ID();
    // Turning a period on or off keeps its current record from being dropped separately. A change
    // of a start setting passes true, because the columns already written were placed by the old
    // start.
    if (id >= TRessBilanProp::EnableBDay && id < TRessBilanProp::EnableBDay + TBilanPeriod::Count) {
        ConfigurePeriod(id - TRessBilanProp::EnableBDay, false);
    } else if (id == TRessBilanProp::Hour) {
        // The start hour is part of every period, the weekday only of the week, the day of the
        // month and both years, and the month of both years.
        for (int k = 0; k < TBilanPeriod::Count; ++k) ConfigurePeriod(k, true);
    } else if (id == TRessBilanProp::DayOfWeek) {
        ConfigurePeriod(TBilanPeriod::Week, true);
    } else if (id == TRessBilanProp::Day) {
        for (int k : { TBilanPeriod::Month, TBilanPeriod::YearDay, TBilanPeriod::YearMonth }) ConfigurePeriod(k, true);
    } else if (id == TRessBilanProp::Month) {
        for (int k : { TBilanPeriod::YearDay, TBilanPeriod::YearMonth }) ConfigurePeriod(k, true);
    } else {
        TNodRess::PropChanged(node);
    }
}

void TNodRessBilan::ConfigurePeriod(int period, bool drop)
{
    TPeriodState& state = m_periods[Index(period)];
    // Without a root there is no shared clock to ask, so the local system time is used.
    const TKernelTime now = Root() != nullptr ? Root()->ClockLocal() : NowLocal();
    const DateRec today = SecondsToDate(now);
    if (drop) {
        if (TNodFolderWithLibelle* folder = PeriodFolder(period)) {
            // The current record, named from the date as it stands, without the closings' shifts.
            std::string name = RecordName(period, today);
            if (TNod* record = folder->ChildByNameOfClass(name, RecordClass(period))) folder->FreeChild(*record);
        }
    }
    if (state.enabled) {
        MakeFolder(period);
        // A stored date that can never be the current one makes the next cycle close.
        DateRec& last = state.last;
        switch (period) {
        case TBilanPeriod::Day:
            // Process compares the stored hour with the current one. With Hour 6 the stored hour
            // becomes 5, which is older than any hour from 6 on. Hour 0 has no lower hour, so the
            // day is moved instead.
            if (m_hour > 0)
                last.hour = static_cast<std::uint8_t>(m_hour - 1);
            else
                last.day = last.day > 1 ? static_cast<std::uint8_t>(last.day - 1) : 0; // day 0 is no day
            break;
        case TBilanPeriod::Week:
            // Becomes the day before the start day in the current week: with start day 3 and today
            // 5 it goes back three days, to day 2.
            last = SecondsToDate(now + (m_dayOfWeek - 1 - WeekDay(now)) * kSecondsPerDay);
            break;
        case TBilanPeriod::Month:
            // With Day 1 this is day 0, lower than every real day, so the comparison in Process
            // finds a later day.
            last.day = static_cast<std::uint8_t>(m_day - 1);
            break;
        case TBilanPeriod::YearDay:
            // The day before the start date in the current calendar year. A start on 1 January
            // gives 31 December of the year before, and the different year alone makes a closing
            // due.
            last = SecondsToDate(PartsToSeconds(2000 + today.year, m_month, m_day, 0, 0, 0, 0) - kSecondsPerDay);
            break;
        default:
            // A start in January gives month 0, which is lower than every real month.
            last.month = static_cast<std::uint8_t>(m_month - 1);
            break;
        }
    } else if (TNodFolderWithLibelle* folder = PeriodFolder(period)) {
        // Turning a period off removes its folder, and the records it holds go with it.
        FreeChild(*folder);
    }
    // With no last name PostClosingEvent returns at once, so the dropped or interrupted record is
    // not announced as a completed one.
    state.lastName.clear();
}

// ---- the cycle

void TNodRessBilan::Process()
{
    if (Uptime() < 6) return;
    bool any = false;
    std::array<bool, TBilanPeriod::Count> enabled {};
    // Each flag is copied and gathered in any in one step; the copy is what SampleMinute takes.
    for (int k = 0; k < TBilanPeriod::Count; ++k) any |= enabled[Index(k)] = m_periods[Index(k)].enabled;
    if (!any || Root() == nullptr) return;
    const TKernelTime now = Root()->ClockLocal();
    const auto& clock = Root()->ClockDate();
    DateRec d;
    d.year = clock[0];
    d.month = clock[1];
    d.day = clock[2];
    d.hour = clock[3];
    d.minute = clock[4];
    d.second = clock[5];
    // Any change of the minute gives one sample, however many cycles run within it. Minutes missed
    // by a clock jump are not made up.
    if (d.minute != m_lastMinute) {
        m_lastMinute = d.minute;
        // Sampling comes before the closings, so the reading of the minute in which a column
        // closes still counts in that column.
        for (int n = 1; n <= kBilanTracks; ++n)
            if (TNodPropIOInBilanTrack* track = Track(n)) track->SampleMinute(enabled);
    }
    const int h = m_hour;
    for (int k = 0; k < TBilanPeriod::Count; ++k) {
        const TPeriodState& state = m_periods[Index(k)];
        if (!state.enabled) continue;
        const DateRec& l = state.last;
        bool close = false;
        switch (k) {
        case TBilanPeriod::Day:
            // One column per hour: a closing at 14 makes the next one due at 15 or on another day.
            // Setting the clock back within the same day does not close again.
            close = l.hour < d.hour || l.day != d.day;
            break;
        case TBilanPeriod::Week:
            // At most one column per calendar day, and none before the start hour.
            if (d.hour < h || (l.day == d.day && l.month == d.month && l.year == d.year)) break;
            {
                const TKernelTime lt = DateToSeconds(l);
                // The weekday finds a later day of the same week; the week number catches the
                // change of week, where the weekday falls back.
                close = WeekDay(lt) < WeekDay(now) || WeekNumber(lt) != WeekNumber(now);
            }
            break;
        case TBilanPeriod::Month:
            // The month test is needed at the turn of the month, when the day falls from 31 to 1
            // and is no longer the higher one.
            close = (l.day < d.day || l.month != d.month) && d.hour >= h;
            break;
        case TBilanPeriod::YearDay:
            // Month 0 and day 0 are tested before DayOfYear is called, since they name no real
            // date to count from.
            close = d.hour >= h && (l.year != d.year || l.month == 0 || l.day == 0 || DayOfYear(l) < DayOfYear(d));
            break;
        default:
            // One column per month, from the start day and hour on. The year test covers January
            // after December, when the month number falls.
            close = (l.month < d.month || l.year != d.year) && d.hour >= h && d.day >= m_day;
            break;
        }
        if (!close) continue;
        ClosePeriod(k, d, now);
        // Reported even when no column was written, because ClosePeriod stores the closing time
        // before it looks for the folder.
        ChangedById(TRessBilanProp::LastTime(k));
    }
}

void TNodRessBilan::ClosePeriod(int period, const DateRec& date, TKernelTime now)
{
    TPeriodState& state = m_periods[Index(period)];
    // Stored first, so that a missing folder or a record that cannot be made does not bring the
    // same closing back in every cycle.
    state.last = date;
    TNodFolderWithLibelle* folder = PeriodFolder(period);
    if (folder == nullptr) return;
    const int h = m_hour;
    std::string name;
    // The day counts its columns from 0 to 23, by hours after the start hour. The other periods
    // count from 1.
    int column = 0;
    TKernelTime start = 0;
    bool periodStart = false;
    switch (period) {
    case TBilanPeriod::Day: {
        // Moving the time back by the start hour puts the early hours in the previous day's
        // record. With Hour 6, 05:00 on 16 March 2024 becomes 23:00 on the 15th: record D20240315,
        // column 23. At 06:00 column 0 of the next record begins.
        const DateRec p = SecondsToDate(now - h * 3600);
        name = RecordName(period, p);
        column = p.hour;
        start = PartsToSeconds(2000 + p.year, p.month, p.day, h, 0, 0, 0);
        periodStart = date.hour == h;
        break;
    }
    case TBilanPeriod::Week: {
        // Moved back by the start day less one, so the start day itself gets column 1: with start
        // day 3, weekday 5 becomes 3 and lands in column 3.
        const TKernelTime t = now - (m_dayOfWeek - 1) * kSecondsPerDay;
        const DateRec p = SecondsToDate(t);
        const int week = WeekNumber(t);
        // The calendar year is only a first guess. A date of 29 December 2025 in week 1 is named
        // W202601, and one of 1 January 2023 in week 52 is named W202252.
        int year = 2000 + p.year;
        // The days of week 1 in late December belong to the next year, those of week 52 or 53 in early
        // January to the previous one.
        if (week == 1 && p.day > 28) ++year;
        if (week >= 52 && p.day < 4) --year;
        name = "W" + Digits(year, 4) + Digits(week, 2) + "~txt";
        column = WeekDay(t);
        // Days since the latest start day. Adding 7 keeps the remainder from going negative:
        // weekday 2 with start day 5 gives 4.
        const int back = (WeekDay(now) - m_dayOfWeek + 7) % 7;
        const TKernelTime first = DayOf(now) - back * kSecondsPerDay;
        start = first + h * 3600;
        // The start lies at most six days back, so an equal day of the month can only be the same
        // date.
        periodStart = date.day == SecondsToDate(first).day;
        break;
    }
    case TBilanPeriod::Month: {
        // With start day 10, 10 March becomes the 1st and gets column 1, while 5 March 2024
        // becomes 25 February: record M202402, column 25.
        const DateRec p = SecondsToDate(now - (m_day - 1) * kSecondsPerDay);
        name = RecordName(period, p);
        column = p.day;
        start = PartsToSeconds(2000 + p.year, p.month, m_day, h, 0, 0, 0);
        periodStart = date.day == m_day;
        break;
    }
    case TBilanPeriod::YearDay: {
        // The summary year begins on its start day (Day/Month); its days are counted from there, so that
        // every calendar day has a column of its own, 29 February included, and a summary year is one
        // record named after the year it begins in.
        const bool beforeStart = date.month < m_month || (date.month == m_month && date.day < m_day);
        // A date before the start day belongs to the summary year that began in the previous
        // calendar year. The lower bound keeps the year field from going below 2000.
        const int year = std::max(0, date.year - (beforeStart ? 1 : 0));
        const TKernelTime first = PartsToSeconds(2000 + year, m_month, m_day, 0, 0, 0, 0);
        // Both times are midnights, so the division gives whole days. With a start on 1 July, 30
        // June 2024 lies 365 days after 1 July 2023 and gets column 366 of YD2023.
        column = std::clamp(static_cast<int>((DayOf(now) - first) / kSecondsPerDay) + 1, 1, 366);
        name = "YD" + Digits(2000 + year, 4) + "~txt";
        start = first + h * 3600;
        periodStart = date.month == m_month && date.day == m_day;
        break;
    }
    default: {
        const int year = std::max(0, date.year - (date.month < m_month ? 1 : 0));
        // Months counted from the start month, which is column 1. With a start in April, February
        // gives (2 - 4 + 12) % 12 + 1 = 11, in the record of the previous year.
        column = (date.month - m_month + 12) % 12 + 1;
        name = "YM" + Digits(2000 + year, 4) + "~txt";
        start = PartsToSeconds(2000 + year, m_month, m_day, h, 0, 0, 0);
        periodStart = date.month == m_month;
        break;
    }
    }
    const TNodClass& cls = RecordClass(period);
    TNod* found = folder->ChildByNameOfClass(name, cls);
    // A new summary begins: the previous one is complete.
    if (found == nullptr) PostClosingEvent(period, *folder);
    // Changed only after PostClosingEvent has run, which finds the completed record by the old
    // name.
    if (state.lastName != name) {
        state.lastName = NodText::Cut(name, kLabelMax);
        ChangedById(TRessBilanProp::Label(period));
    }
    if (found == nullptr) found = folder->CreateChild(cls, name, true);
    auto* record = found != nullptr ? found->As<TNodBilan>() : nullptr;
    if (record == nullptr) {
        // The closing time is stored already: this column is lost, and counted.
        ++m_lostColumns;
        return;
    }
    record->SetDate(start);
    // Must run before the values are read below: a RelCum track takes its reference here, so the
    // first column of a period counts from this closing and not from the previous period's start.
    for (int n = 1; n <= kBilanTracks; ++n)
        if (TNodPropIOInBilanTrack* track = Track(n)) track->PeriodStart(period, periodStart);
    // One old record at most goes per closing: the first of the class in the folder.
    if (folder->CountChildrenOfClass(cls) > state.maxRecords) {
        // After the maximum is lowered, the folder therefore shrinks by one record per closing.
        // The test against the current record keeps it from being freed just before its column is
        // written.
        TNod* oldest = folder->FirstChildOfClass(cls);
        if (oldest != nullptr && oldest != record) folder->FreeChild(*oldest);
    }
    // Starts at zero, so a slot without a track writes 0 in its column.
    double values[kBilanTracks] {};
    // Asked once per track and closing, since reading a value also resets the mean or moves the
    // reference of some kinds.
    for (int n = 1; n <= kBilanTracks; ++n)
        if (TNodPropIOInBilanTrack* track = Track(n)) values[n - 1] = track->PeriodValue(period);
    record->SetRows(static_cast<std::int16_t>(column));
    record->WriteColumn(column, values);
}

void TNodRessBilan::PostClosingEvent(int period, TNodFolderWithLibelle& folder)
{
    const TPeriodState& state = m_periods[Index(period)];
    TNodJrnl* journal = JrnlContext().journal;
    // Modes other than 1 and 2 post nothing. An empty last name means that no earlier record is
    // known, as after ConfigurePeriod has run.
    if (journal == nullptr || (state.eventMode != 1 && state.eventMode != 2) || state.lastName.empty()) return;
    // The completed record may have been deleted in the meantime; there is then nothing to
    // announce.
    TNod* found = folder.ChildByNameOfClass(state.lastName, RecordClass(period));
    auto* previous = found != nullptr ? found->As<TNodBilan>() : nullptr;
    if (previous == nullptr) return;
    const std::string text
        = IntlText(TBilanStoreText::Closing[period]) + " : " + SecondsToText(previous->Date(), kDateShort);
    std::int32_t id = 0;
    // The event must exist before its file: the id it fills in ties the joint file to it below.
    if (!JournalEvent(TRessEventKind::Pulse, text, id, state.eventMode == 2)) return;
    if (state.joinMode == 0) return;
    static constexpr std::string_view kExtensions[] = { "", ".htm", ".txt", ".csv" };
    // Takes the part before the tilde, so D20240315~txt gives D20240315. A name without a tilde is
    // kept whole.
    const std::string recordName = previous->GetName().substr(0, previous->GetName().find('~'));
    // The extension is added after the cleaning and the caption is cut beforehand, which leaves it
    // room. A caption Boiler with join mode 3 gives Boiler_D20240315.csv.
    const std::string name = NodText::Cut(SafeFileName(NodText::Cut(GetCaption(), kCaptionMax) + "_" + recordName)
            + std::string(kExtensions[state.joinMode]),
        kJointNameMax);
    TBuffer content(0, 4096);
    if (state.joinMode == 1) {
        // A builder of its own: the one of a request being served is never touched by the cycle.
        THTMLBuffer html(64 * 1024);
        html.SetCompact();
        html.PageBegin(name, 0);
        previous->WriteTable(html, 400, true);
        html.PageEnd();
        content.AddStr(html.View());
    } else {
        // Join modes 2 and 3 share one export; the flag is true for the csv file only.
        previous->WriteExport(content, state.joinMode == 3);
    }
    (void)journal->AddJointFile(id, name, content);
}

// ---- value and commands

std::string TNodRessBilan::GetValueText()
{
    // The state is one higher than the period it shows: 1 is the day and 5 the year by months.
    // State 0 shows no text.
    if (m_state < 1 || m_state > TBilanPeriod::Count) return {};
    TNodBilan* record = LastRecord(m_state - 1);
    if (record == nullptr) return {};
    return PeriodTitle(m_state - 1, record->Date());
}

void TNodRessBilan::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    // The base class fills the entry first, so that the family and height set here are the ones
    // that stay.
    TNodRess::FillCatalogEntry(entry);
    entry.family = TBilanStoreText::FamilyProcess;
    entry.height = 22;
}

void RegisterRessBilanClasses(TNodClassRegistry& registry)
{
    // The common track base is left out, as TrackClassOf hands out only the four kinds registered
    // here.
    registry.Register(TNodRessBilan::StaticClass());
    registry.Register(TNodPropIOInBilanAbsolute::StaticClass());
    registry.Register(TNodPropIOInBilanRelative::StaticClass());
    registry.Register(TNodPropIOInBilanRelCum::StaticClass());
    registry.Register(TNodPropIOInBilanIntegral::StaticClass());
    RegisterBilanRecordClasses(registry);
}

// ---- the sprite

const TNodClass* TNodRessBilan::SpriteClass() const { return &TNodSpriteBilan::StaticClass(); }

void TNodRessBilan::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    // A sprite of another class gives null and nothing is drawn.
    if (auto* own = sprite.As<TNodSpriteBilan>()) own->WriteBilanSprite(html, *this);
}
