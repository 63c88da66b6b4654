// The schedules' browser editors: day plans as rows of 96 coloured cells, the yearly calendar as twelve rows
// of days, a palette of periods (or day types), the manual select and the buttons. The painting happens in the
// browser (the planning script library of the store, flag 0x0010), which keeps each row in a hidden field
// named by its control code; "Enable" posts the form and the schedule applies the fields it knows.
#include "html/HTMLBuffer.h"
#include "html/HTMLPageFrame.h"
#include "html/HTMLRequest.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "schedule/Planning.h"
#include "schedule/PlanningTexts.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

namespace C {
// The codes of the editor's named fields lie at 9989 and above, clear of the row codes. The kinds'
// OnWebCommand methods take command 7 codes below 9000 as rows and hand the rest to
// TNodPlanning::OnWebCommand, so a new named field needs a code of at least 9000.
inline constexpr int Sunday = 9989;
inline constexpr int Saturday = 9990;
inline constexpr int Year = 9993;
inline constexpr int ReturnAuto = 9994;
inline constexpr int Manual = 9995;
inline constexpr int PeriodText = 9996;
inline constexpr int All = 9997;
inline constexpr int Enable = 9998;
inline constexpr int Palette = 9999;
} // namespace C

// Must stay equal to kPlanningCommand in the header, because a posted field whose command differs
// is dropped by the handlers below.
constexpr int kCommand = 7;
// Button commands, not field codes: OnWebCommand tests them before it looks at any code. The
// period pair is handled for every kind that reaches the base handler, the day type pair only by
// the yearly schedule.
constexpr int kAddPeriod = 25;
constexpr int kRemovePeriod = 26;
constexpr int kAddDayType = 27;
constexpr int kRemoveDayType = 28;
// Values compared with the page mode. The day type buttons are obeyed only in mode 32;
// WriteEditorBody of the yearly kind draws modes 11 and 12 and treats any other mode as the status
// tab.
constexpr std::int32_t kTabDays = 32;
constexpr std::int32_t kTabStatus = 10;
constexpr std::int32_t kTabCalendar = 11;
constexpr std::int32_t kTabDayTypes = 12;

// The fixed colours of the periods and day types 0 to 14, the same in the script library.
constexpr std::uint32_t kColours[15] = { 0xC0C0C0, 0x00FF00, 0xFF0000, 0x0000FF, 0xFFFF00, 0x808080, 0x80FF80, 0xFF8080,
    0x00FFFF, 0xFFFF80, 0x606060, 0x008000, 0x800000, 0x000080, 0xD5D500 };

std::string ColourText(std::uint32_t colour)
{
    // The text needs exactly 8 bytes, a "#", six digits and the terminator; the mask keeps a
    // larger number from needing more digits. 0x0000FF gives "#0000FF", with its leading zeros.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFF);
    return text;
}

// Numbers outside 0 to 14 give white, and that includes 255, the automatic mark, which
// WriteCompact passes here when nothing is held.
std::string PeriodColour(int n) { return ColourText(n >= 0 && n < 15 ? kColours[n] : 0xFFFFFF); }

// The mask keeps the index inside the 16 digits, so 16 wraps round to "0" instead of reading past
// the string.
char HexDigit(int n) { return "0123456789ABCDEF"[n & 15]; }

// A hexadecimal digit of either case; other characters read 0.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Fixed width lets two numbers stand side by side in an element id without a separator: code 304
// and control 0 give "03040000". The clamp keeps the result at four digits.
std::string Four(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04d", std::clamp(n, 0, 9999));
    return text;
}

std::string Two(int n)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02d", std::clamp(n, 0, 99));
    return text;
}

// The script of one editor: WPInit<n> colours every row from its field after loading, WPSA<n> paints every
// row with the palette's entry and colours again.
struct TInitScript {
    // Must be the control number of the TEditor that writes the rows, since both build the names
    // of the same browser functions and fields from it.
    int control = 0;
    std::string init;
    std::string paintAll;
    void AddRow(const std::string& rowId, const std::string& special, const std::string& rowName)
    {
        // Both function bodies grow by one call per row, so a row has to be added when it is drawn
        // and before Close writes the functions out. `special` carries the weekend marks of a
        // calendar month and is empty for a day plan.
        init += "WDA('" + rowId + "','" + special + "','','');";
        paintAll += "WPDA('" + rowName + "','" + std::to_string(control) + "');";
    }
    void Close(THTMLPage& html)
    {
        // Call once, after the last row. The number in the function names lets several editors
        // share a page. With no rows the functions are written with nothing to paint, so the calls
        // to them still find a definition.
        const std::string n = std::to_string(control);
        html.AddScriptLine("function WPInit" + n + "(){" + init + "}");
        html.AddScriptLine("function WPSA" + n + "(){" + paintAll + "WPInit" + n + "();}");
        html.AddOnLoadScriptLine("WPInit" + n + "();");
    }
};

// The legend texts padded on both sides to the longest one.
std::string Padded(const std::string& text, std::size_t longest)
{
    // The min keeps the unsigned subtraction from wrapping when a text is longer than `longest`.
    // Each side gets half the gap, rounded down: 7 characters against 10 get one space on each
    // side, 9 in total. The cells need white-space:pre for these spaces to show.
    return std::string((longest - std::min(longest, text.size())) / 2, ' ') + text
        + std::string((longest - std::min(longest, text.size())) / 2, ' ');
}

// Writes the pieces of one editor into one page. It holds references to the page and the schedule,
// so it must not outlive the call that made it, and MakeEditor fills it by position, so the order
// of the fields matters.
struct TEditor {
    THTMLPage& html;
    TNodPlanning& schedule;
    int control;
    bool editable;
    bool compact;
    // The one name that ties the change handlers to the button: the script calls receive it, and
    // the Enable button carries it as its name and, where the script has to find it, as its id.
    std::string ValidateName() const { return HTMLCtrlName(C::Enable, control); }
    std::string N() const { return std::to_string(control); }

    // Leaves the row and its first cell open. The day-plan tables go straight on with the hour
    // cells, while the calendar (firstId 1) puts the year select into that cell and closes it.
    // firstId also picks a different pair of ids for the two kinds of table.
    void HourHeader(int fontSize, int firstId)
    {
        html.Tag("<tr");
        html.Attr("onmouseover", "WPS(0,'')");
        html.Attr("style", "background-color:#336699;color:#FFFFFF;font-size:" + std::to_string(fontSize) + "px");
        html.Tag("><td width=80");
        html.Attr("id", (firstId == 0 ? "CD" : "CA") + N());
        html.Tag(">&nbsp;<input type=\"hidden\" value=\"\"");
        html.Attr("id", (firstId == 0 ? "Qor" : "QorA") + N());
        html.Tag(">");
    }

    void RowBegin(int fontSize)
    {
        // Pressing the button passes 1 to WPS and releasing it passes 0, and entering the heading
        // or a palette cell passes 0 as well, so a drag that leaves the rows that way is ended
        // too. The row stays open for the caller's cells.
        html.Tag("<tr");
        html.Attr("onmouseup", "WPS(0,'')");
        html.Attr("onmousedown", "WPS(1,'" + ValidateName() + "')");
        html.Attr("style", "font-size:" + std::to_string(fontSize) + "px;cursor:pointer");
        html.Tag(">");
    }

    void Cell(const std::string& cssClass, const std::string& id, const std::string& border)
    {
        html.Tag("<td");
        html.Attr("class", cssClass);
        html.Attr("id", id);
        // An empty border means no border at all; a colour marks the cell of the current moment or
        // day.
        std::string style = "width:7px;height:16px";
        if (!border.empty()) style += ";border:2px solid " + border;
        html.Attr("style", style);
        // Without these handlers a cell only displays. A read-only or compact editor therefore has
        // cells that do not react to the mouse, although the row around them still has its own.
        if (editable && !compact) {
            html.Attr("onclick", "WPC(this,'" + ValidateName() + "')");
            html.Attr("onmouseover", "WPA(this,0)");
            html.Attr("onmouseout", "WPA(this,1)");
        }
        html.Tag("></td>");
    }

    void HiddenRowField(int rowCode, const std::string& value)
    {
        // A compact editor writes no row fields, so its post carries no plan and leaves the stored
        // ones as they are; painting from it goes through the "All" button, which the schedule
        // itself carries out.
        if (compact) return;
        html.Tag("<input type=\"hidden\" class=\"WHD\"");
        html.Attr("name", HTMLCtrlName(rowCode, control));
        html.Attr("value", value);
        html.Tag(">");
    }

    std::string TodayBorder()
    {
        // The automatic mark has to be tested first, because PeriodColour would turn 255 into
        // white. A schedule held on period 2 frames the current cell in red, an automatic one in
        // black.
        const std::uint8_t manual = schedule.Manual();
        return manual == kPlanningAutomatic ? std::string("#000000") : PeriodColour(manual);
    }

    // One day-plan row: the label, 96 cells, the hidden field.
    void DayRow(TInitScript& script, TNodPropPlanningDay& plan, int row, const std::string& label, bool today,
        int labelDigit, int fontSize)
    {
        // SplitRowCode reverses this when the row is posted: row 3 becomes 304, which splits into
        // row 3 and month 0. The row id joins the code and the control number, and each cell
        // appends ":" and its quarter-hour, such as "03040000:33" for 08:00.
        const int code = row * 100 + 4;
        const std::string rowId = Four(code) + Four(control);
        RowBegin(fontSize);
        // A digit of 0 or more makes the label itself a coloured palette entry, as the yearly
        // kind's day types need; the daily and weekly rows pass -1 and get plain text.
        if (labelDigit >= 0) {
            html.Tag("<td");
            html.Attr("class", "CHT" + N());
            html.Attr("style", "background-color:" + PeriodColour(labelDigit));
            if (editable && !compact) html.Attr("onclick", std::string("WPM(this,'") + HexDigit(labelDigit) + "')");
            html.Tag(">").Text(label).Tag("</td>");
        } else {
            html.Tag("<td nowrap>").Text(label.empty() ? std::string(" ") : label).Tag("</td>");
        }
        // Without a root there is no site clock, so the local system time stands in.
        const TKernelTime now = schedule.Root() != nullptr ? schedule.Root()->ClockLocal() : NowLocal();
        const int quarter = PlanningQuarterOf(now);
        std::string text(kPlanningQuarters, '0');
        for (int q = 1; q <= kPlanningQuarters; ++q) {
            // Quarter-hours count from 1 and characters from 0, hence the q - 1. The same loop
            // draws the cell and fills the text, which keeps both in step; a stored 15 is shown as
            // 14, the last entry of the palette.
            text[static_cast<std::size_t>(q - 1)] = HexDigit(std::min<int>(plan.Get(q), 14));
            Cell("WHR" + N(), rowId + ":" + std::to_string(q), today && q == quarter ? TodayBorder() : std::string());
        }
        html.Tag("<td>");
        HiddenRowField(code, text);
        html.Tag("</td></tr>");
        // The script finds the row by its id and the posted text by its field name, so both must
        // be built from the same code and control number as above.
        script.AddRow(rowId + ":0", "", HTMLCtrlName(code, control));
    }

    void Legend()
    {
        // The hidden field holds the palette's choice as one hexadecimal digit. When posted it
        // comes back as C::Palette and becomes the schedule's paint state, so the next page starts
        // with the same choice.
        html.Tag("<table border=0 cellspacing=2 cellpadding=2><tr><td><input type=\"hidden\"");
        html.Attr("id", "CCH" + N());
        html.Attr("name", HTMLCtrlName(C::Palette, control));
        html.Attr("value", std::string(1, HexDigit(std::min<int>(schedule.PaintState(), 14))));
        html.Tag("></td>");
        std::size_t longest = 0;
        // The longest legend has to be known before the first cell is written, hence two passes
        // over the periods.
        for (int p = 0; p < 15; ++p) longest = std::max(longest, schedule.LegendText(p).size());
        for (int p = 0; p < 15; ++p) {
            const std::string legend = schedule.LegendText(p);
            // An empty legend means there is nothing to offer, so the palette shows just the
            // periods that have a text. ManualSelect skips by the same test and the two lists
            // agree.
            if (legend.empty()) continue;
            const std::string colour = PeriodColour(p);
            html.Tag("<td align=center");
            html.Attr("class", "CHM" + N());
            html.Attr("style", "background-color:" + colour + ";cursor:pointer;white-space:pre");
            if (editable && !compact) {
                html.Attr("onclick", std::string("WPM(this,'") + HexDigit(p) + "')");
                html.Attr("onmouseout", "this.style.backgroundColor='" + colour + "'");
                // The mask clears the top bit of each colour channel to darken the cell under the
                // pointer: 0xC0C0C0 becomes 0x404040 and 0x00FF00 becomes 0x007F00. Leaving the
                // cell restores the full colour.
                html.Attr(
                    "onmouseover", "this.style.backgroundColor='" + ColourText(kColours[p] & 0x7F7F7F) + "';WPS(0,'')");
            }
            html.Tag(">").Text(Padded(legend, longest)).Tag("</td>");
        }
        html.Tag("</tr></table>");
    }

    // The editors post the choice as their own code and arm their Validate on a change; the compact page
    // (`field`: the Manual node's path) has neither the editors' script nor their codes, and posts the choice
    // as the node's value with its own Enable.
    void ManualSelect(const std::string& field = {})
    {
        const std::uint8_t manual = schedule.Manual();
        html.Tag("<select");
        html.Attr("name", field.empty() ? HTMLCtrlName(C::Manual, control) : field);
        // Browsers leave a disabled select out of the post, so a read-only editor sends no choice
        // for it.
        if (!editable)
            html.Tag(" disabled");
        else if (field.empty())
            html.Attr("onchange", "WAV('" + ValidateName() + "')");
        // Automatic is held as 255 but travels as -1; OnWebCommand turns it back. The periods
        // travel as their decimal number.
        html.Tag("><option value=\"-1\"");
        if (manual == kPlanningAutomatic) html.Tag(" selected");
        html.Tag(">").Text(IntlText(TPlanningText::Automatic)).Tag("</option>");
        for (int p = 0; p < 15; ++p) {
            const std::string legend = schedule.LegendText(p);
            if (legend.empty()) continue;
            html.Tag("<option");
            html.Attr("value", std::to_string(p));
            html.Attr("style", "background-color:" + PeriodColour(p));
            if (manual == p) html.Tag(" selected");
            html.Tag(">").Text(legend).Tag("</option>");
        }
        html.Tag("</select>");
    }

    // `all` adds the button that paints everything. The daily and weekly editors ask for it; both
    // yearly tables pass false.
    void ButtonBar(bool validate, bool manualControls, bool all)
    {
        html.Tag("<table border=0 cellspacing=2 cellpadding=2 style=\"font-size:12px\"><tr>");
        if (manualControls) {
            html.Tag("<td>").Text(IntlText(TPlanningText::CurrentPeriod)).Tag("</td><td>");
            ManualSelect();
            html.Tag("</td><td>").Text(IntlText(TPlanningText::ReturnAuto)).Tag("</td><td><input type=\"checkbox\"");
            html.Attr("value", "TRUE");
            const std::string field = HTMLCtrlName(C::ReturnAuto, control);
            if (schedule.ReturnAuto()) html.Tag(" checked");
            if (editable)
                html.Attr("onclick",
                    "WAV('" + ValidateName() + "');document.getElementsByName('" + field
                        + "')[0].value=this.checked?'TRUE':'FALSE'");
            else
                html.Tag(" disabled");
            // A browser does not submit an unchecked box, so the box has no name and this hidden
            // field carries the answer. The click handler copies TRUE or FALSE into it, which lets
            // switching the option off reach the schedule too.
            html.Tag("><input type=\"hidden\"");
            html.Attr("name", field);
            html.Attr("value", schedule.ReturnAuto() ? "TRUE" : "FALSE");
            html.Tag("></td>");
        }
        if (editable) {
            if (all) {
                html.Tag("<td>");
                // The compact form posts C::All and lets the schedule paint its plans, since it
                // has no row fields to change in the browser. The full form paints the rows in the
                // browser and stores nothing until Enable is pressed.
                if (compact) {
                    html.Tag("<input type=\"submit\"");
                    html.Attr("name", HTMLCtrlName(C::All, control));
                    html.Attr("value", IntlText(TPlanningText::All));
                    html.Tag(">");
                } else {
                    html.Tag("<input type=\"button\" style=\"background-color:#336699;color:#FFFFFF\"");
                    html.Attr("value", IntlText(TPlanningText::All));
                    html.Attr("onclick", "WPSA" + N() + "();WAV('" + ValidateName() + "')");
                    html.Tag(">");
                }
                html.Tag("</td>");
            }
            if (validate) {
                // Starts disabled and waits for a change: every handler that alters something
                // passes this id to the script.
                html.Tag("<td><input type=\"submit\" disabled");
                html.Attr("id", ValidateName());
                html.Attr("name", ValidateName());
                html.Attr("value", IntlText(TPlanningText::Enable));
                html.Tag("></td>");
            }
        }
        html.Tag("</tr></table>");
    }
};

TEditor MakeEditor(THTMLPage& html, TNodPlanning& schedule, int control, bool editable)
{
    // Compact() is read here once, so whatever sets it for a drawing must do so before the editor
    // is made.
    return TEditor { html, schedule, control, editable, schedule.Compact() };
}

} // namespace

// ---- shared ---------------------------------------------------------------------------------------------

bool TNodPlanning::MayEdit(const THTMLRequest& request) const { return request.UserLevel() >= WriteLevel(); }

void TNodPlanning::WriteEditor(THTMLPage& html, const TPlanningActor* actor)
{
    // Evaluate first, so that the period and the advance shown belong to this minute and not to
    // the last tick.
    Recompute();
    html.UseScriptLibs(THTMLLib::Planning);
    if (actor != nullptr) {
        // The actor's display mode is lent to the schedule for the length of the drawing, because
        // MakeEditor and the calendar's palette ask the schedule for it. Putting the old value
        // back keeps one actor's mode out of the next drawing.
        const bool compact = m_compact;
        m_compact = actor->compact;
        WriteEditorBody(html, actor, actor->editable, actor->number, actor->validate, actor->manualControls);
        m_compact = compact;
        return;
    }
    // On the schedule's own page both conditions must hold, the page's edit mode and the user's
    // write level. An actor brings its own `editable` instead, and then neither is looked at here.
    const bool editable = html.EditMode() && MayEdit(html.Request());
    WriteEditorBody(html, nullptr, editable, 0, true, true);
}

// A kind that does not override the body draws nothing.
void TNodPlanning::WriteEditorBody(THTMLPage&, const TPlanningActor*, bool, int, bool, bool) { }

namespace {

// The daily and weekly editors: hour header, rows, palette, button bar.
void WriteDayPlanEditor(
    TNodPlanning& schedule, THTMLPage& html, int control, bool editable, bool validate, bool manualControls, int rows)
{
    TEditor editor = MakeEditor(html, schedule, control, editable);
    TInitScript script { control, {}, {} };
    const TKernelTime now = schedule.Root() != nullptr ? schedule.Root()->ClockLocal() : NowLocal();
    html.Tag("<table border=0 cellspacing=1 cellpadding=0 style=\"font-size:12px\">");
    editor.HourHeader(12, 0);
    for (int hour = 0; hour < 24; ++hour) html.Tag("<td colspan=4>").Text(Two(hour)).Tag("</td>");
    html.Tag("<td></td></tr>");
    for (int row = 1; row <= rows; ++row) {
        // Row r asks for the plan at (r + 1) days of 86400 seconds: row 1 at 172800, row 7 at
        // 691200. The times fall on seven successive days, and the labels beside them count from
        // Monday, so the offset and the labels must be changed together. The daily kind draws just
        // row 1.
        TNodPropPlanningDay* plan = schedule.DayPlanAt(static_cast<TKernelTime>(row) * 86400 + 86400);
        // A missing plan gets no row and no field, while the other rows keep their numbers and so
        // their codes.
        if (plan == nullptr) continue;
        const std::string label
            = rows == 1 ? std::string() : IntlText(TPlanningText::Monday + (row - 1) * TPlanningText::kNameStep);
        // A single plan applies on any day, so its current quarter-hour is marked whatever the
        // weekday.
        const bool today = rows == 1 || WeekDay(now) == row;
        editor.DayRow(script, *plan, row, label, today, -1, 12);
    }
    html.Tag("</table>");
    // The rows must be complete here, as the functions are written from what they added.
    script.Close(html);
    editor.Legend();
    editor.ButtonBar(validate, manualControls, true);
}

} // namespace

void TNodPlanningDay::WriteEditorBody(
    THTMLPage& html, const TPlanningActor*, bool editable, int control, bool validate, bool manualControls)
{
    // One row, code 104, is also the only row code that the daily kind's OnWebCommand accepts.
    WriteDayPlanEditor(*this, html, control, editable, validate, manualControls, 1);
}

void TNodPlanningWeek::WriteEditorBody(
    THTMLPage& html, const TPlanningActor*, bool editable, int control, bool validate, bool manualControls)
{
    // Seven rows give the codes 104 to 704, which OnWebCommand maps back to the weekdays 1 to 7.
    WriteDayPlanEditor(*this, html, control, editable, validate, manualControls, 7);
}

void TNodPlanning::ApplyDayRow(TNodPropPlanningDay& plan, std::string_view text)
{
    // The writes report nothing themselves, so one report covers the whole row, and a row posted
    // back unchanged reports nothing. A text shorter than 96 leaves the remaining quarter-hours as
    // they were, and anything beyond 96 is ignored: "0011" sets quarter-hours 1 and 2 to period 0,
    // 3 and 4 to period 1.
    bool changed = false;
    for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(kPlanningQuarters); ++i)
        changed |= PlanningDaySet(plan, static_cast<int>(i) + 1, DigitValue(text[i]));
    if (changed) plan.Changed();
}

void TNodPlanning::OnWebCommand(THTMLPage& html, std::string_view text, int command, int code, int control)
{
    (void)control;
    // Buttons come first since they have no field code. Everything after them must be command 7
    // and is then sorted by code; an unknown code is ignored.
    if (command == kAddPeriod) {
        AddOrRemovePeriod({}, true);
        NoteEdit();
        return;
    }
    if (command == kRemovePeriod) {
        AddOrRemovePeriod({}, false);
        NoteEdit();
        return;
    }
    if (command != kCommand) return;
    switch (code) {
    case C::Sunday:
    case C::Saturday:
        // Only a yearly schedule has the weekend marks; for another kind the cast gives null and
        // the field has no effect.
        if (auto* year = As<TNodPlanningYear>())
            (void)year->SetPropBool(
                code == C::Sunday ? TPlanningProp::YearSunday : TPlanningProp::YearSaturday, StrToBool(text));
        return;
    case C::Year: {
        // The year travels as an offset from 2000, so "07" is 2007. It is kept in the browser
        // session and not in the schedule: two users can look at different years, and the month
        // rows a session posts are stored into the year held here.
        const int year = StrToIntS(text);
        if (year < kPlanningFirstYear || year > kPlanningLastYear) return;
        const int previous = html.GetSessionVarInt("PlanningYear", SecondsToDate(LocalNow()).year);
        (void)html.SetSessionVarInt("PlanningYear", year);
        if (year != previous) html.Clear();
        return;
    }
    case C::ReturnAuto:
        // A kind without manual controls may use this id for something else or not at all, so it
        // is ruled out before the child is looked up.
        if (TNod* node = HasManualControls() ? ChildById(TPlanningProp::ReturnAuto) : nullptr)
            (void)node->SetBool(StrToBool(text));
        return;
    case C::Manual: {
        if (!HasManualControls()) return;
        // -1 stands for automatic and becomes 255. 255 itself is refused, so automatic can be
        // asked for in one way only.
        const int manual = StrToIntS(text);
        if (manual < -1 || manual > 254) return;
        SetManual(manual < 0 ? kPlanningAutomatic : static_cast<std::uint8_t>(manual));
        return;
    }
    case C::PeriodText:
        // Here the control number is the number of the period whose text is set, not the number of
        // an editor.
        if (control < 256) SetPeriodText(control, StrTrimLeft(text));
        return;
    case C::All: {
        // The empty dates are not used because `whole` is true. The paint state must already hold
        // the posted palette choice; the palette field stands before the button in the page, and
        // browsers submit fields in page order.
        FillStates(m_paintState, {}, true, {});
        MarkDirty();
        NoteEdit();
        return;
    }
    case C::Enable:
        // The rows arrive as fields of their own, so Enable only asks for a fresh evaluation and,
        // by MarkDirty's default, restarts the advance.
        MarkDirty();
        return;
    case C::Palette: {
        // The palette keeps a hexadecimal digit (the script writes one); a longer text is a decimal number.
        const int state = text.size() == 1 ? DigitValue(text[0]) : StrToIntS(text);
        if (state < 0 || state > 14) return;
        m_paintState = static_cast<std::uint8_t>(state);
        return;
    }
    default:
        break;
    }
}

namespace {

// A row code r * 100 + m + 4: the row and the month (or 0); false when the month part is out of range.
bool SplitRowCode(int code, int& row, int& month)
{
    // Code 104 gives row 1 and month 0, a day plan; code 5 gives row 0 and month 1, January; code
    // 16 is December. Code 103 would give month -1 and is refused. Codes below 4 leave both
    // outputs untouched.
    if (code < 4) return false;
    row = code / 100;
    month = code - row * 100 - 4;
    return month >= 0 && month <= 255;
}

} // namespace

void TNodPlanningDay::OnWebCommand(THTMLPage& html, std::string_view text, int command, int code, int control)
{
    int row = 0;
    int month = 0;
    // The limit of 9000 is needed because the named codes would split as well: 9989 reads as row
    // 99 and month 85 and would never reach the base handler.
    if (command == kCommand && code < 9000 && SplitRowCode(code, row, month)) {
        if (month != 0 || row != 1) return;
        // The daily kind has one plan for any moment, so the time passed does not matter.
        if (TNodPropPlanningDay* plan = DayPlanAt(0)) ApplyDayRow(*plan, text);
        return;
    }
    TNodPlanning::OnWebCommand(html, text, command, code, control);
}

void TNodPlanningWeek::OnWebCommand(THTMLPage& html, std::string_view text, int command, int code, int control)
{
    int row = 0;
    int month = 0;
    if (command == kCommand && code < 9000 && SplitRowCode(code, row, month)) {
        if (month != 0) return;
        // The row number is the weekday, so 704 writes Sunday's plan. A row without a plan is
        // ignored.
        if (TNodPropPlanningDay* plan = WeekdayPlan(row)) ApplyDayRow(*plan, text);
        return;
    }
    TNodPlanning::OnWebCommand(html, text, command, code, control);
}

void TNodPlanning::WriteAdvanceTimes(THTMLPage& html)
{
    TPlanningOwner* owner = Owner();
    // Pairs each time property with the owner's input that can supply it. While that input is
    // linked the time is shown as text, since a value typed here would compete with the input;
    // users below level 2 see text as well.
    const struct {
        std::int32_t label;
        std::int32_t prop;
        std::int32_t input;
    } rows[] = { { TPlanningText::AdvanceStartTime, TPlanningProp::AdvTimeStart, 27 },
        { TPlanningText::AdvanceStopTime, TPlanningProp::AdvTimeStop, 28 } };
    for (const auto& row : rows) {
        const bool linked = owner != nullptr && owner->PlanningInputLinked(row.input);
        if (html.UserLevel() < 2 || linked) {
            html.WriteTextRow(HTMLIntlText(row.label), ": " + std::to_string(GetPropLong(row.prop)));
        } else {
            html.WriteNodFieldRowIntl(row.label, ChildById(row.prop), false);
        }
    }
}

void TNodPlanning::WriteParameters(THTMLPage& html)
{
    html.FormTableBegin(300, 23);
    // Only the schedule by time ranges has this setting, and it has none of the manual ones; the
    // two conditions split the page between the kinds.
    if (!HasManualControls()) html.WriteNodFieldRowIntl(TPlanningText::SlotsPerPeriod, ChildById(10), false);
    if (HasManualControls()) {
        if (TNod* kind = ChildById(TPlanningProp::Kind)) {
            html.FieldRowBegin(IntlText(TPlanningText::LegendChoice));
            // The select is named by the node's path, so the choice is posted as the node's value
            // and does not pass through OnWebCommand. The option values 0, 1 and 2 are what the
            // node stores.
            html.SelectBegin(1, 250, false, kind->GetRootPath());
            const std::int32_t texts[]
                = { TPlanningText::LegendBoth, TPlanningText::LegendLabel, TPlanningText::LegendValue };
            for (int k = 0; k < 3; ++k) html.WriteOption(std::to_string(k), IntlText(texts[k]), kind->GetSmall() == k);
            html.SelectEnd();
            html.FieldRowEnd();
        }
    }
    html.WriteSectionRowIntl(TPlanningText::PeriodList);
    if (html.UserLevel() >= 2) {
        html.FieldRowBegin("");
        // Each button disappears at its limit. With the default limits, 2 periods offer only the
        // add button, 15 only the remove button, and any number between them both.
        if (PeriodCount() < PeriodsMax()) html.WritePostButton(kAddPeriod, IntlText(TPlanningText::AddOne));
        if (PeriodCount() > PeriodsMin()) html.WritePostButton(kRemovePeriod, IntlText(TPlanningText::RemoveOne));
        html.FieldRowEnd();
    }
    for (int p = 0; p < PeriodCount(); ++p) {
        // Kinds with manual controls count from 0, where period 0 is the off period; the schedule
        // by time ranges shows the same nodes counted from 1.
        std::string label = IntlText(TPlanningText::Period) + " " + std::to_string(HasManualControls() ? p : p + 1);
        if (p == 0 && HasManualControls()) label += IntlText(TPlanningText::Off);
        html.WriteNodFieldRow(label, Period(p), false);
    }
    if (HasManualControls()) {
        html.WriteSectionRowIntl(TPlanningText::Anticipation);
        html.WriteNodFieldRowIntl(TPlanningText::WithAnticipation, ChildById(TPlanningProp::Advance), false);
        // The period and the times of the advance are offered only while the advance is switched
        // on.
        if (m_advance) {
            if (TNod* period = ChildById(TPlanningProp::AdvPeriod)) {
                html.FieldRowBegin(IntlText(TPlanningText::PeriodToAnticipate));
                html.SelectBegin(1, 250, false, period->GetRootPath());
                for (int p = 0; p < PeriodCount(); ++p)
                    html.WriteOption(std::to_string(p),
                        IntlText(TPlanningText::Period) + " " + std::to_string(p) + ":  " + PeriodText(p),
                        m_advPeriod == p);
                html.SelectEnd();
                html.FieldRowEnd();
            }
            WriteAdvanceTimes(html);
        }
    }
    html.TableEnd();
}

void TNodPlanning::WriteCompact(THTMLPage& html)
{
    // Reuses the editor for its select alone. The page does not load the planning scripts here, so
    // ManualSelect gets the node's path and leaves out the change handler.
    TEditor editor = MakeEditor(html, *this, 0, html.EditMode() && MayEdit(html.Request()));
    html.Tag("<b>").Text(IntlText(TPlanningText::CurrentPeriod) + ": ").Tag("</b>");
    if (!HasManualControls()) {
        // The schedule by time ranges has no override: its current period is shown as it is.
        html.Text(StateText());
        return;
    }
    if (TNod* node = ChildById(TPlanningProp::Manual); editor.editable && node != nullptr) {
        editor.ManualSelect(node->GetRootPath());
    } else {
        const std::uint8_t manual = Manual();
        html.Tag("<span");
        html.Attr("style", "background-color:" + PeriodColour(manual));
        // A number above 14 can only mean automatic here, which has no legend of its own; its
        // background is white by PeriodColour.
        html.Tag(">").Text(manual > 14 ? IntlText(TPlanningText::Automatic) : LegendText(manual)).Tag("</span>");
    }
    html.Tag("<br>").Text(IntlText(TPlanningText::ReturnAuto)).Tag(" ");
    html.WriteNodValue(ChildById(TPlanningProp::ReturnAuto), editor.editable, 0);
}

// ---- the yearly schedule ----------------------------------------------------------------------------------

namespace {

int DisplayedYear(THTMLPage& html, TKernelTime now)
{
    // A session that has not chosen a year sees the current one. The clamp keeps the calendar
    // inside the table: a clock in 2055 shows 2049.
    const int year = html.GetSessionVarInt("PlanningYear", SecondsToDate(now).year);
    return std::clamp(year, kPlanningFirstYear, kPlanningLastYear);
}

} // namespace

void TNodPlanningYear::WriteEditorBody(
    THTMLPage& html, const TPlanningActor* actor, bool editable, int control, bool validate, bool manualControls)
{
    std::int32_t tab = html.PageMode();
    // An actor chooses between the two tables and never sees the status tab; on the schedule's own
    // page the page mode decides.
    if (actor != nullptr) tab = actor->viewDayKind ? kTabDayTypes : kTabCalendar;
    TEditor editor = MakeEditor(html, *this, control, editable);
    const TKernelTime now = LocalNow();
    if (tab == kTabDayTypes) {
        TInitScript script { control, {}, {} };
        // More than ten day types on the schedule's own page get a smaller font; an actor keeps
        // the normal size.
        const int font = actor == nullptr && DayTypeCount() > 10 ? 9 : 12;
        html.Tag("<table border=0 cellspacing=1 cellpadding=0>");
        editor.HourHeader(font, 0);
        for (int hour = 0; hour < 24; ++hour) html.Tag("<td colspan=4>").Text(Two(hour)).Tag("</td>");
        html.Tag("<td></td></tr>");
        // Compared by address with each day type's plan, which marks the current quarter-hour only
        // in the row that applies today.
        const TNodPropPlanningDay* todays = DayPlanAt(now);
        for (int n = 0; n < kPlanningPeriodsMax; ++n) {
            TNodPlanningDayType* dayType = DayTypeNode(n);
            if (dayType == nullptr || dayType->Day() == nullptr) continue;
            // Rows start at 1 because row 0 belongs to the calendar's months: day type 0 has code
            // 104, and OnWebCommand subtracts the 1 again. Day types that do not exist are skipped
            // without shifting the numbers of the others.
            editor.DayRow(script, *dayType->Day(), n + 1, dayType->GetValueText(), dayType->Day() == todays, n, font);
        }
        html.Tag("</table>");
        script.Close(html);
        editor.Legend();
        if (actor != nullptr) editor.ButtonBar(validate, manualControls, false);
        // The schedule's own page has its manual controls on the status tab, so here it needs only
        // the submit button, and this one starts enabled.
        if (actor == nullptr && editable) {
            html.Tag("<input type=\"submit\"");
            html.Attr("id", editor.ValidateName());
            html.Attr("name", editor.ValidateName());
            html.Attr("value", IntlText(TPlanningText::Enable));
            html.Tag(">");
        }
        return;
    }
    if (tab == kTabCalendar) {
        const int year = DisplayedYear(html, now);
        const DateRec today = SecondsToDate(now);
        TInitScript script { control, {}, {} };
        html.Tag("<table border=0 cellspacing=1 cellpadding=0>");
        editor.HourHeader(12, 1);
        html.Tag("<select");
        html.Attr("name", HTMLCtrlName(C::Year, control));
        html.Tag(" onchange=\"this.form.submit()\">");
        for (int y = kPlanningFirstYear; y <= kPlanningLastYear; ++y) {
            html.Tag("<option");
            html.Attr("value", Two(y));
            if (y == year) html.Tag(" selected");
            html.Tag(">").Text(std::to_string(2000 + y)).Tag("</option>");
        }
        html.Tag("</select></td>");
        for (int day = 1; day <= 31; ++day) html.Tag("<td>").Text(Two(day)).Tag("</td>");
        html.Tag("<td></td></tr>");
        for (int month = 1; month <= 12; ++month) {
            // January to December become 5 to 16, that is row 0 with the month as the remainder,
            // so they cannot meet the day types' codes, which start at 104.
            const int code = month + 4;
            const std::string rowId = Four(code) + Four(control);
            editor.RowBegin(12);
            html.Tag("<td nowrap>")
                .Text(IntlText(TPlanningText::January + (month - 1) * TPlanningText::kNameStep))
                .Tag("</td>");
            const int days = DaysInMonth(2000 + year, month);
            // The table is indexed by the day of the year in that year's own calendar, so 1 March
            // is day 61 in 2008 but day 60 in 2009.
            const int first = DayOfYearOf(2000 + year, month, 1);
            std::string text;
            std::string special;
            for (int day = 1; day <= days; ++day) {
                text += HexDigit(DayType(year, first + day - 1));
                // Noon of the day is used, well away from either midnight.
                const int weekday = WeekDay(PartsToSeconds(2000 + year, month, day, 12, 0, 0, 0));
                // Each weekend day adds two digits, a Saturday its number and a Sunday its number
                // plus 32: Saturday the 6th and Sunday the 7th give "0639". Saturdays stay within
                // 1 to 31 and Sundays within 33 to 63, so the two cannot be confused and both fit
                // in two digits.
                if (weekday == 6) special += Two(day);
                if (weekday == 7) special += Two(day + 32);
                // The year is an offset from 2000 on both sides of the comparison.
                const bool isToday = today.year == year && today.month == month && today.day == day;
                editor.Cell("WHA" + editor.N(), rowId + ":" + std::to_string(day), isToday ? "#000000" : "");
            }
            // Short months are filled up to 31 columns so that the hidden field falls under the
            // last, empty heading cell.
            for (int day = days; day < 31; ++day) html.Tag("<td></td>");
            html.Tag("<td>");
            editor.HiddenRowField(code, text);
            html.Tag("</td></tr>");
            script.AddRow(rowId + ":0", special, HTMLCtrlName(code, control));
        }
        html.Tag("</table>");
        script.Close(html);
        // The palette of the day types.
        html.Tag("<table border=0 cellspacing=2 cellpadding=2><tr>");
        std::size_t longest = 0;
        for (int n = 0; n < kPlanningPeriodsMax; ++n)
            if (TNodPlanningDayType* dayType = DayTypeNode(n))
                longest = std::max(longest, dayType->GetValueText().size());
        for (int n = 0; n < kPlanningPeriodsMax; ++n) {
            TNodPlanningDayType* dayType = DayTypeNode(n);
            if (dayType == nullptr) continue;
            html.Tag("<td align=center");
            html.Attr("class", "CHT" + editor.N());
            html.Attr("style", "background-color:" + PeriodColour(n) + ";cursor:pointer;white-space:pre");
            // The calendar paints with day types, so the digit handed over is a day type's number,
            // not a period's.
            if (editable && !Compact()) html.Attr("onclick", std::string("WPM(this,'") + HexDigit(n) + "')");
            html.Tag(">").Text(Padded(dayType->GetValueText(), longest)).Tag("</td>");
        }
        html.Tag("</tr></table>");
        // The schedule's own page needs the two hidden fields as well, since they tell the script
        // whether to show the weekends; only an actor gets the boxes to change them.
        const bool showWeekEnds = actor == nullptr || actor->showWeekEnds;
        if (showWeekEnds) {
            const struct {
                int code;
                std::int32_t label;
                bool on;
                const char* suffix;
            } boxes[] = { { C::Saturday, TPlanningText::ViewSaturdays, ShowSaturday(), ":32" },
                { C::Sunday, TPlanningText::ViewSundays, ShowSunday(), ":33" } };
            for (const auto& box : boxes) {
                const std::string field = Four(control) + box.suffix;
                if (actor != nullptr) {
                    html.Tag("<input type=\"checkbox\"");
                    if (box.on) html.Tag(" checked");
                    // The click updates the hidden field and then runs the editor's init function,
                    // so the weekends change on screen before anything is posted. An editable
                    // actor also arms its Enable button.
                    std::string click = "document.getElementById('" + field + "').value=this.checked?'true':'false';";
                    if (editable) click = "WAV('" + editor.ValidateName() + "');" + click;
                    html.Attr("onclick", click + "WPInit" + editor.N() + "()");
                    html.Tag(">").Text(IntlText(box.label)).Tag(" ");
                }
                html.Tag("<input type=\"hidden\"");
                html.Attr("id", field);
                // Without a name the field is not posted. On the schedule's own page these
                // settings are edited on the status tab, so here the field serves the script
                // alone.
                if (actor != nullptr) html.Attr("name", HTMLCtrlName(box.code, control));
                html.Attr("value", box.on ? "true" : "false");
                html.Tag(">");
            }
        }
        if (actor != nullptr) editor.ButtonBar(validate, manualControls, false);
        if (actor == nullptr && editable) {
            html.Tag("<input type=\"submit\"");
            html.Attr("id", editor.ValidateName());
            html.Attr("name", editor.ValidateName());
            html.Attr("value", IntlText(TPlanningText::Enable));
            html.Tag(">");
        }
        return;
    }
    // Tab 10: status and settings.
    html.FormTableBegin(300, 23);
    // The display value belongs to the resource that holds the schedule, so the cast is made only
    // after the parent's class is checked.
    if (Parent() != nullptr && Parent()->IsOfClass(TNodRess::StaticClass()))
        html.WriteTextRow(HTMLIntlText(TPlanningText::Status), static_cast<TNodRess*>(Parent())->GetDisplayValue());
    if (manualControls) {
        html.WriteSectionRowIntl(TPlanningText::ManualForcing);
        html.FieldRowBegin(IntlText(TPlanningText::CurrentPeriod));
        // Called without a path, so the choice is posted as the editor's own code and reaches
        // SetManual through OnWebCommand.
        editor.ManualSelect();
        html.FieldRowEnd();
        html.WriteNodFieldRowIntl(TPlanningText::ReturnAuto, ChildById(TPlanningProp::ReturnAuto), false);
    }
    html.WriteSectionRowIntl(TPlanningText::Representation);
    html.WriteNodFieldRowIntl(TPlanningText::ViewSaturdays, ChildById(TPlanningProp::YearSaturday), false);
    html.WriteNodFieldRowIntl(TPlanningText::ViewSundays, ChildById(TPlanningProp::YearSunday), false);
    if (Advance()) {
        html.WriteSectionRowIntl(TPlanningText::Anticipation);
        WriteAdvanceTimes(html);
    }
    html.TableEnd();
    if (editable) {
        html.Tag("<input type=\"submit\"");
        html.Attr("name", editor.ValidateName());
        html.Attr("value", IntlText(TPlanningText::Enable));
        html.Tag(">");
    }
}

void TNodPlanningYear::OnWebCommand(THTMLPage& html, std::string_view text, int command, int code, int control)
{
    // On any other tab these two commands fall through to the base handler, which ignores them.
    if (html.PageMode() == kTabDays) {
        if (command == kAddDayType) {
            AddOrRemoveDayType({}, true);
            NoteEdit();
            return;
        }
        if (command == kRemoveDayType) {
            AddOrRemoveDayType({}, false);
            NoteEdit();
            return;
        }
    }
    int row = 0;
    int month = 0;
    if (command == kCommand && code < 9000 && SplitRowCode(code, row, month)) {
        // Row 0 is a calendar month; any higher row is a day type's plan, whose number is one less
        // than the row.
        if (row >= 1) {
            if (month != 0) return;
            TNodPlanningDayType* dayType = DayTypeNode(row - 1);
            if (dayType != nullptr && dayType->Day() != nullptr) ApplyDayRow(*dayType->Day(), text);
            return;
        }
        if (month < 1 || month > 12) return;
        // The year comes from the session with the same default as the calendar used when drawn,
        // so the rows go back into the year they were read from. Outside 2007 to 2049 there is no
        // table to write to.
        const int year = html.GetSessionVarInt("PlanningYear", SecondsToDate(LocalNow()).year);
        if (year < kPlanningFirstYear || year > kPlanningLastYear) return;
        const int first = DayOfYearOf(2000 + year, month, 1);
        // Character i belongs to the day i after the first of the month: for February, which
        // starts on day 32, "012" gives days 32, 33 and 34 the day types 0, 1 and 2. The limit of
        // 366 stops at the end of the year's part of the table.
        for (std::size_t i = 0; i < text.size() && first + static_cast<int>(i) <= 366; ++i) {
            const char c = text[i];
            const int dayType = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 0;
            // Every month row comes back with each post: only a day that changed is an edit.
            if (SetDayType(year, first + static_cast<int>(i), dayType)) NoteEdit();
        }
        return;
    }
    TNodPlanning::OnWebCommand(html, text, command, code, control);
}

void TNodPlanningYear::WriteDayTypes(THTMLPage& html)
{
    html.FormTableBegin(300, 23);
    if (html.UserLevel() >= 2) {
        html.FieldRowBegin("");
        if (DayTypeCount() < kPlanningPeriodsMax) html.WritePostButton(kAddDayType, IntlText(TPlanningText::AddOne));
        // At least two day types remain, as the button goes away at that number. Both commands are
        // obeyed only while the page mode is 32.
        if (DayTypeCount() > 2) html.WritePostButton(kRemoveDayType, IntlText(TPlanningText::RemoveOne));
        html.FieldRowEnd();
    }
    for (int n = 0; n < kPlanningPeriodsMax; ++n)
        if (TNodPlanningDayType* dayType = DayTypeNode(n))
            html.WriteNodFieldRow(IntlText(TPlanningText::DayLabel) + " " + std::to_string(n), dayType, false);
    html.TableEnd();
}

// Gives other files the editor's own colour table, so a period keeps one colour wherever it is
// drawn.
std::string PlanningPeriodColour(int n) { return PeriodColour(n); }
