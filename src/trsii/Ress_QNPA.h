#pragma once

// The yearly planning of a BRANT unit as the TRSII state item exchanges it: the whole year read with
// "PA?" n "#0" (answered "PA=" 1..16 first-day value...), written back month by month with "PA!" n
// "#<day offset>" and one value per day. A value v names the unit's day code v - 1 (0: a day without
// code); on the station a day type carries its unit code in its value text, "label=code".
//
// The planning itself (its day types TD0..TD14 and the day type of each day of the year) is reached through
// TQNPlanningDays, so that these rules hold whatever keeps the days.
//
// TNodRessQNPA (496) is the variable of a QOR-NET site that holds such a planning: its child "Planning" (a
// yearly schedule) and its Address (the planning's number on the unit). An operator's edit of the planning
// asks for an export once the unit has answered a planning read, for a read until then; the unit's answers
// never count as edits. Its pages: tab 11 "Years" (the calendar), tab 13 (the number), tab 32 "Days" (the
// day types).

#include "exchange/Ress_IE.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TQNPlanningDays {
public:
    static constexpr int kDayTypesMax = 15;

    virtual ~TQNPlanningDays() = default;
    // Day type i ("TD<i>") exists.
    [[nodiscard]] virtual bool DayTypeExists(int i) const = 0;
    virtual std::string DayTypeCaption(int i) const = 0;
    virtual std::string DayTypeValueText(int i) const = 0;
    virtual void SetDayTypeValueText(int i, std::string_view text) = 0;
    // Adds a day type "TD<count>" with an empty value text while there are fewer than 15; false otherwise.
    [[nodiscard]] virtual bool AddDayType() = 0;
    virtual int DayTypeCount() const = 0;
    // The day type of a day (1..366) of the planning's current year.
    virtual int DayIndex(int dayOfYear) const = 0;
    // Changes nothing for a day the year does not have.
    virtual void SetDayIndex(int dayOfYear, int index) = 0;
};

// The unit's code of a day type's value text: the part after the first "=", kept to its digits; none when
// that part is empty (or has no "=").
std::optional<std::int32_t> QNSiteCode(std::string_view valueText);

// The day type that stands for the unit's value v (code v - 1; v = 0: a day type without code). A code no
// day type carries goes to the first day type after TD0 without a code, which takes it; when none is free,
// a new day type is added for it while there are fewer than 15. With all fifteen taken the code has no day
// type of its own: TD0 stands for it and no day type is rewritten.
int QNDayTypeForCode(TQNPlanningDays& days, std::int32_t v);

// "|"-separated values of the days of month m of the year: the day's day type's code + 1 on three digits
// ("000" without code); a day whose day type is missing gives no value. At most 255 characters.
std::string QNMonthText(const TQNPlanningDays& days, int year, int month);

// A planning answer ("PA=", a number 1..16, the first day s, then one value per day from day s + 1):
// false (and nothing changed) when the number is outside 1..16. Days past 366 change nothing.
[[nodiscard]] bool QNParsePlanning(TQNPlanningDays& days, std::string_view line);

class TNodPlanningYear;

namespace TQNPARequest {
inline constexpr std::int32_t Read = 7; // "PA?" n "#0"
inline constexpr std::int32_t Write = 8; // "PA!" n "#<day offset>" the days of one month
} // namespace TQNPARequest

namespace TQNPAProp {
inline constexpr std::int32_t Planning = 37;
} // namespace TQNPAProp

namespace TQNPAText {
inline constexpr std::int32_t Caption = 4970001; // "BRANT: Yearly planning"
} // namespace TQNPAText

class TNodRessQNPA : public TNodRessImportExport {
public:
    static constexpr std::size_t kTextMax = 255;
    static constexpr int kMonths = 12;

    DORVAN_NOD_CLASS_PROPS(TNodRessQNPA);
    TNodRessQNPA();

    TNodPlanningYear* Planning();
    // The year the unit's planning is read into and written from: the station's local year (2007..2049).
    int CurrentYear() const;
    [[nodiscard]] bool Received() const { return m_received; }
    // The month a write is at: 1..12, 13 once the twelfth is sent.
    int MonthCounter() const { return m_month; }
    // The write goes on with the next month; answers the days of the month just sent (0 past December).
    int NextMonth();
    // "|"-separated values of the days of month m of the current year (empty outside 1..12).
    std::string MonthText(int month);
    // A planning answer: completes the import with the sequence whatever the line, marks the planning
    // received, and takes the days when the line is sound. False when it changed no day.
    [[nodiscard]] bool ParsePlanning(std::string_view line, std::uint16_t seq);
    int DayTypeForCode(std::int32_t v);

    [[nodiscard]] bool GetImportRequest(std::int32_t& code) const override;
    // A write starts again from January.
    [[nodiscard]] bool GetExportRequest(std::int32_t& code) const override;
    [[nodiscard]] bool GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const override;
    // A planning comes in whole, from a planning answer only: a state text (a status summary that meets the
    // planning's number) completes no read of it.
    [[nodiscard]] bool SetImportedFromBool(bool value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromInteger(std::int32_t value, std::uint16_t seq) override;
    [[nodiscard]] bool SetImportedFromReal(std::uint16_t seq, double value) override;
    [[nodiscard]] bool SetImportedFromString(std::string_view text, std::uint16_t seq) override;

    void Process() override;
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void ParameterPage(THTMLPage& html) override;
    void WriteExtraActions(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;

private:
    TNodPlanningYear* m_planning = nullptr;
    bool m_received = false;
    mutable int m_month = 1;
};
