#pragma once

// The planning resource's form: its mode (weekly or monthly), type (standard, crisis, GSM listening), the
// labels of its period values, the days it runs on, and the one-day grid of 96 quarter-hour cells that the
// operator paints with the mouse.
//
// The day's programme ("Quart") holds two bits a quarter in 48 hexadecimal digits: quarter q in digit
// q / 2, an even quarter in bits 2 and 3, an odd one in bits 0 and 1. A digit that is missing or not
// hexadecimal leaves its quarters unpaintable (drawn as value 0); the text is written back as it was read
// but for the digits the operator painted.

#include "windows/WFormUnit.h"

#include <cstdint>
#include <string>
#include <string_view>

// ---- the quarter-hour programme -------------------------------------------------------------------------

constexpr int kQuarters = 96;
// The value (0 to 3) of quarter q; -1 when the programme has no hexadecimal digit for it.
[[nodiscard]] int QuartValue(std::string_view quart, int q);
// Sets quarter q to value (0 to 3) as one upper-case digit; false (and the text unchanged) when the text has
// no hexadecimal digit for it.
bool SetQuartValue(std::string& quart, int q, int value);

// ---- the grid's drawing ---------------------------------------------------------------------------------

struct TPlanningPicture {
    std::string quart;
    int type = 0; // 0 standard, 1 crisis, 2 GSM listening
    bool version2 = true; // unit version 2.01.00 or later
    int selected = 0; // the value the operator paints with
    int current = -1; // the unit's current quarter
    int x0 = 20; // the cells' left edge and top, in the area
    int y0 = 0;
};
// The colour of a value for the planning type and the unit's version.
[[nodiscard]] TColor PlanningColour(int type, bool version2, int value);
// The legend's number of cells: 2 for GSM listening, else 4.
[[nodiscard]] int PlanningLegendCells(int type);
// Draws the hour scale, the 96 cells (the current one sunken), and the legend (the selected value sunken).
void PaintPlanning(TCanvas& canvas, const TPlanningPicture& picture);
// The unit's current quarter from a local time and the clock offset (PC local time minus unit time).
[[nodiscard]] int CurrentQuarter(std::int64_t localSeconds, std::int32_t clockOffset);

// ---- the form -------------------------------------------------------------------------------------------

class TWFormRess_Plan : public TWFormRess {
public:
    using TWFormRess::TWFormRess;

    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;
    void RowChanged(ParamRow& row) override;
    void NodeToControls() override;
    void ControlsToNode() override;

    [[nodiscard]] TPaintBox* Grid() const { return m_grid; }
    [[nodiscard]] const std::string& Programme() const { return m_quart; }
    [[nodiscard]] int PlanningType() const { return m_type; }
    [[nodiscard]] int Selected() const { return m_selected; }
    [[nodiscard]] bool Monthly() const { return m_monthly; }
    [[nodiscard]] TEdit* MonthDay() const { return m_day; }
    [[nodiscard]] TCheckBox* WeekDay(int n) const { return n >= 1 && n <= 7 ? m_weekDays[n - 1] : nullptr; }
    // The picture the grid shows now.
    [[nodiscard]] TPlanningPicture Picture() const;
    // The local time the current quarter is read from (a test sets it; by default the PC's).
    void SetLocalTime(std::int64_t seconds) { m_localTime = seconds; }

protected:
    [[nodiscard]] std::vector<ParamRow> ParameterRows() override;
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
    void RowsBuilt() override;

private:
    [[nodiscard]] ParamRow* TypeRow();
    void ApplyMode(bool operatorChange);
    void ApplyType(int type);
    void GridMouse(int x, int y);

    TPaintBox* m_grid = nullptr;
    TEdit* m_day = nullptr;
    TCheckBox* m_weekDays[7] = {};
    std::string m_quart;
    int m_type = 0;
    int m_selected = 0;
    bool m_monthly = false;
    std::int64_t m_localTime = -1;
    int m_gridX0 = 20;
    bool m_loading = false;
};
