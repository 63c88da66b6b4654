#pragma once

// The summary resource (class code 331): watches up to twenty analog inputs, its tracks, and keeps periodic
// summaries of them in archive records (Ress_BilanRecord.h): a daily summary with one column per hour, a
// weekly and a monthly one with one column per day, a yearly one with one column per day and a yearly one
// with one column per month. Each period has its archive folder, a number of records it keeps, the time of
// its last closing, and optionally a journal event at the end of each summary, with the summary attached as
// an HTML, text or CSV file.
//
// What a track writes into a column depends on its kind: the input value, its change since the previous
// closing, its change since the start of the summary, or the mean of its once-a-minute samples since the
// previous closing.
//
// Closings follow the root's local clock: the Day period on the first cycle of every hour, Week, Month and
// YearDay once a day from the start hour on, YearMonth once a month from the start day and hour on. The
// stored last closing date decides, so that after a restart or a clock change the next cycle whose condition
// holds closes once; the columns of a time the program missed keep what they held.
//
// Owns its property children, its five archive folders and their records (through the tree), and nothing else.

#include "kernel/K2Time.h"
#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;
class TNodBilan;

// The five periods, in their order everywhere (properties, folders, pages).
namespace TBilanPeriod {
inline constexpr int Day = 0;
inline constexpr int Week = 1;
inline constexpr int Month = 2;
inline constexpr int YearDay = 3;
inline constexpr int YearMonth = 4;
inline constexpr int Count = 5;
} // namespace TBilanPeriod

namespace TRessBilanProp {
inline constexpr std::int32_t EnableBDay = 27; // 27..31, one per period
inline constexpr std::int32_t Hour = 32;
inline constexpr std::int32_t DayOfWeek = 33;
inline constexpr std::int32_t Day = 34;
inline constexpr std::int32_t Month = 35;
inline constexpr std::int32_t BilanDMax = 36; // 36, 38, 40, 42, 44: records kept
inline constexpr std::int32_t BDLastTime = 37; // 37, 39, 41, 43, 45: last closing time
inline constexpr std::int32_t Config = 46;
inline constexpr std::int32_t State = 47;
inline constexpr std::int32_t Archives = 48;
inline constexpr std::int32_t ColName = 49;
inline constexpr std::int32_t RowName = 50;
inline constexpr std::int32_t TextColor = 51;
inline constexpr std::int32_t BackColor = 52;
inline constexpr std::int32_t ColorLevelMin = 53;
inline constexpr std::int32_t ColorLevelMax = 54;
inline constexpr std::int32_t BilanDay = 55; // 55..59: the archive folders
inline constexpr std::int32_t EventDay = 60; // 60..64: event modes
inline constexpr std::int32_t JoinDay = 65; // 65..69: joint-file modes
inline constexpr std::int32_t LabelBDay = 70; // 70..74: last record names
inline constexpr std::int32_t TC01 = 75; // 75..94: track codes
inline constexpr std::int32_t TR01 = 95; // 95..114: the tracks
constexpr std::int32_t Enable(int period) { return EnableBDay + period; }
constexpr std::int32_t Max(int period) { return BilanDMax + 2 * period; }
constexpr std::int32_t LastTime(int period) { return BDLastTime + 2 * period; }
constexpr std::int32_t Folder(int period) { return BilanDay + period; }
constexpr std::int32_t Event(int period) { return EventDay + period; }
constexpr std::int32_t Join(int period) { return JoinDay + period; }
constexpr std::int32_t Label(int period) { return LabelBDay + period; }
} // namespace TRessBilanProp

// The number of tracks of a summary.
inline constexpr int kBilanTracks = 20;

// The class codes of the four track kinds.
namespace TBilanTrackCode {
inline constexpr std::int32_t Absolute = 86;
inline constexpr std::int32_t Relative = 87;
inline constexpr std::int32_t RelCum = 88;
inline constexpr std::int32_t Integral = 89;
} // namespace TBilanTrackCode

namespace TBilanTrackProp {
inline constexpr std::int32_t Libelle = 2;
inline constexpr std::int32_t MinLimit = 3;
inline constexpr std::int32_t MaxLimit = 4;
inline constexpr std::int32_t Decimal = 5;
inline constexpr std::int32_t Digit = 6;
inline constexpr std::int32_t Unit = 7;
inline constexpr std::int32_t MinLevel = 8;
inline constexpr std::int32_t MaxLevel = 9;
inline constexpr std::int32_t PeriodValue0 = 10; // 10..14: LastValue or FirstValue per period
} // namespace TBilanTrackProp

// A folder with a translated caption. It is saved as a plain folder (its class code is the folder's), so a
// loaded tree's records go into the folder of that name that the summary made when it was created.
class TNodFolderWithLibelle : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodFolderWithLibelle);
    std::string GetCaption() const override;
    std::int32_t CaptionText() const { return m_captionText; }
    void SetCaptionText(std::int32_t text) { m_captionText = text; }

private:
    std::int32_t m_captionText = 0;
};

// One track: an analog input with its title, clamps, display format and display thresholds. The kinds
// below say what it contributes to a column.
class TNodPropIOInBilanTrack : public TNodPropIOInAnalog {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPropIOInBilanTrack);

    const std::string& Libelle() const { return m_libelle; }
    double MinLimit() const { return m_minLimit; }
    double MaxLimit() const { return m_maxLimit; }
    double MinLevel() const { return m_minLevel; }
    double MaxLevel() const { return m_maxLevel; }
    const std::string& Unit() const { return m_unit; }
    // Integer digits and decimals as the tables and exports use them (0 to 15 digits, 0 to 8 decimals).
    int DigitCount() const;
    int DecimalCount();
    // The column title: the legend cut to 31 characters, or "Column" and the two-digit track number.
    std::string Title(int number) const;
    // A value as the tables and exports write it: the number, then a blank and the unit when there is one.
    std::string ValueText(double value);

    // The input value, clamped by MinLimit and MaxLimit unless both are 0.
    double ReadTrack();
    virtual void SampleMinute(const std::array<bool, TBilanPeriod::Count>& enabled) { (void)enabled; }
    virtual double PeriodValue(int period)
    {
        (void)period;
        return 0;
    }
    virtual void PeriodStart(int period, bool start)
    {
        (void)period;
        (void)start;
    }

private:
    void WriteLimit(std::int32_t id, const QodValue& value);

    std::string m_libelle;
    double m_minLimit = 0;
    double m_maxLimit = 0;
    std::int8_t m_digit = 0;
    std::string m_unit;
    double m_minLevel = 0;
    double m_maxLevel = 90;
};

class TNodPropIOInBilanAbsolute : public TNodPropIOInBilanTrack {
public:
    DORVAN_NOD_CLASS(TNodPropIOInBilanAbsolute);
    double PeriodValue(int period) override;
};

class TNodPropIOInBilanRelative : public TNodPropIOInBilanTrack {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPropIOInBilanRelative);
    double PeriodValue(int period) override;

private:
    bool ReadPeriodValue(std::int32_t id, QodValue& value);
    void WritePeriodValue(std::int32_t id, const QodValue& value);
    std::array<double, TBilanPeriod::Count> m_last {};
};

class TNodPropIOInBilanRelCum : public TNodPropIOInBilanTrack {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPropIOInBilanRelCum);
    double PeriodValue(int period) override;
    void PeriodStart(int period, bool start) override;

private:
    bool ReadPeriodValue(std::int32_t id, QodValue& value);
    void WritePeriodValue(std::int32_t id, const QodValue& value);
    std::array<double, TBilanPeriod::Count> m_first {};
};

class TNodPropIOInBilanIntegral : public TNodPropIOInBilanTrack {
public:
    DORVAN_NOD_CLASS(TNodPropIOInBilanIntegral);
    void SampleMinute(const std::array<bool, TBilanPeriod::Count>& enabled) override;
    double PeriodValue(int period) override;

private:
    std::array<std::int32_t, TBilanPeriod::Count> m_count {};
    std::array<double, TBilanPeriod::Count> m_sum {};
};

class TNodRessBilan : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessBilan);
    TNodRessBilan();

    // The resource page's own tabs.
    static constexpr std::int32_t kPageTable = 32;
    static constexpr std::int32_t kPageColumns = 33;
    static constexpr std::int32_t kPagePresentation = 34;

    // ---- settings
    [[nodiscard]] bool PeriodEnabled(int period) const;
    std::int8_t StartHour() const { return m_hour; }
    std::int8_t StartWeekDay() const { return m_dayOfWeek; }
    std::int8_t StartDay() const { return m_day; }
    std::int8_t StartMonth() const { return m_month; }
    [[nodiscard]] bool ColName() const { return m_colName; }
    [[nodiscard]] bool RowName() const { return m_rowName; }
    const std::string& TextColor() const { return m_textColor; }
    const std::string& BackColor() const { return m_backColor; }
    const std::string& ColorLevelMin() const { return m_colorLevelMin; }
    const std::string& ColorLevelMax() const { return m_colorLevelMax; }
    std::int8_t EventMode(int period) const { return m_periods[Index(period)].eventMode; }
    std::int8_t JoinMode(int period) const { return m_periods[Index(period)].joinMode; }
    const std::string& LastRecordName(int period) const { return m_periods[Index(period)].lastName; }
    const DateRec& LastClosing(int period) const { return m_periods[Index(period)].last; }
    // Closings whose record could not be made (the column of that closing is lost).
    std::uint32_t LostColumns() const { return m_lostColumns; }

    // ---- tracks (1 to 20)
    TNodPropIOInBilanTrack* Track(int number);
    std::int32_t TrackCode(int number) const;

    // ---- periods
    TNodFolderWithLibelle* PeriodFolder(int period);
    // The last child of the period's record class in its folder; nil when disabled or empty.
    TNodBilan* LastRecord(int period);
    // The period caption, " : " and the date text; empty when the date text is.
    static std::string PeriodTitle(int period, TKernelTime time);
    static std::string PeriodDateText(int period, TKernelTime time);
    static const TNodClass& RecordClass(int period);
    // The record name of a summary of the period whose summary start date is given (Day: that day; Week:
    // the week's number; the others: the start's month or year).
    static std::string RecordName(int period, const DateRec& start);

    // ---- the cycle and the closing (public for the tests and the benchmark)
    void Process() override;
    void ClosePeriod(int period, const DateRec& date, TKernelTime now);
    void ConfigurePeriod(int period, bool drop);

    // ---- TNodRess / TNod
    std::string GetValueText() override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void ParameterPage(THTMLPage& html) override;
    void WriteExtraActions(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    // The summary's rows of the compact page: a link to each enabled period's last record and its title.
    void WriteCompactRows(THTMLPage& html) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

    // Accessors of the property table's rows (bound by the table, not called by others).
    bool ReadEnable(std::int32_t id, QodValue& value);
    void WriteEnable(std::int32_t id, const QodValue& value);
    bool ReadMax(std::int32_t id, QodValue& value);
    void WriteMax(std::int32_t id, const QodValue& value);
    bool ReadLastTime(std::int32_t id, QodValue& value);
    void WriteLastTime(std::int32_t id, const QodValue& value);
    bool ReadMode(std::int32_t id, QodValue& value);
    void WriteMode(std::int32_t id, const QodValue& value);
    bool ReadLabel(std::int32_t id, QodValue& value);
    void WriteLabel(std::int32_t id, const QodValue& value);
    bool ReadTrackCode(std::int32_t id, QodValue& value);
    void WriteTrackCode(std::int32_t id, const QodValue& value);

private:
    struct TPeriodState {
        bool enabled = false;
        std::int32_t maxRecords = 0;
        DateRec last { 0, 0, 0, 0, 0, 0, 0 }; // all zero until the first closing
        std::int8_t eventMode = 0;
        std::int8_t joinMode = 0;
        std::string lastName;
    };
    static std::size_t Index(int period) { return static_cast<std::size_t>(period); }

    // Makes track n fit its code: keeps a track of that kind (fresh: a user changed the kind, so no), frees
    // another, makes one when missing.
    void SyncTrack(int n, bool fresh);
    void MakeFolder(int period);
    void PostClosingEvent(int period, TNodFolderWithLibelle& folder);
    void WriteStatusSection(THTMLPage& html);
    void WriteArchivesSection(THTMLPage& html);
    void WriteParametersSection(THTMLPage& html);
    void WriteTableSection(THTMLPage& html);
    void WriteColumnsSection(THTMLPage& html);
    void WritePresentationSection(THTMLPage& html);

    std::array<TPeriodState, TBilanPeriod::Count> m_periods {};
    std::int8_t m_hour = 8;
    std::int8_t m_dayOfWeek = 1;
    std::int8_t m_day = 1;
    std::int8_t m_month = 1;
    std::int8_t m_config = 1;
    std::int8_t m_state = 1;
    std::int8_t m_archives = 1;
    bool m_colName = true;
    bool m_rowName = true;
    std::string m_textColor = "#000000";
    std::string m_backColor;
    std::string m_colorLevelMin = "#7777FF";
    std::string m_colorLevelMax = "#FF7777";
    std::array<std::int32_t, kBilanTracks> m_trackCodes {};
    std::array<TNodPropIOInBilanTrack*, kBilanTracks> m_tracks {};
    // Runtime only: 0xFF until the first cycle samples.
    std::uint8_t m_lastMinute = 0;
    std::uint32_t m_lostColumns = 0;
};

// The store texts of the summaries that the record pages share.
namespace TBilanText {
std::string PeriodCaption(int period); // "Daily Summary" .. "Monthly annual summary"
} // namespace TBilanText

void RegisterRessBilanClasses(TNodClassRegistry& registry);
