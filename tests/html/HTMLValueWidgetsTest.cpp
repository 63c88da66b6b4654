/*
 * Pins down the ten-character text for analogue values, the captions of the PID modes and the HTML
 * of the widgets that show or edit a node's value. The plain functions are checked against tables
 * of inputs. The widget tests store a number in a node below the page, and Write then sets the
 * edit mode, empties the shared buffer, runs one widget and returns the body. The expected HTML is
 * assembled from small static builders, so shared markup is spelled out in one place. Edit mode
 * yields form fields, reading mode the chosen caption in italics.
 */
#include "html/HTMLValueWidgets.h"

#include "HTMLFixtures.h"
#include "html/HTMLBuffer.h"
#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// ---- the analogue value text ------------------------------------------------------------------------

struct TAnalogCase {
    // May lie outside the range the formatter honours: the table passes -3, which works as 0, and
    // 9, which works as 7.
    int decimals;
    double value;
    const char* expected;
};

// Every result fills ten characters, right-aligned, with a decimal comma. 12.345678 at 2 decimals
// becomes "12,35", five characters, and gets five leading blanks. A positive text in fixed form
// uses at most nine characters, which leaves the first place free for a minus sign.
TEST(FormatAnalogText, FixedWidthTexts)
{
    const TAnalogCase cases[] = {
        { 2, 12.345678, "     12,35" }, { 2, 0, "      0,00" }, { 2, 0.125, "      0,13" }, // halves away from zero
        { 2, -0.125, "     -0,13" }, { 2, -0.001, "      0,00" }, // rounds to zero: no minus sign
        { 0, 41.5, "        42" }, { 3, 1234567.891, " 1234567,8" }, // 1234567,891 cut to 9, not rounded again
        { 3, -1234567.891, "-1234567,8" }, // cut to 10 for a negative value
        { 3, 123456789.4, " 123456789" }, // nine integer digits drop the decimals
        { 3, 99999999.96, " 100000000" }, // eight digits: no decimals, the fixed text rounds
        { 0, 999999999, " 999999999" }, { 0, -999999999, "-999999999" },
        { 9, 0.5, " 0,5000000" }, // 9 decimals work as 7
        { 7, -0.1234567, "-0,1234567" }, { -3, 2.75, "         3" }, // no decimals below 0
        // Beyond 999,999,999: exponent form, precision 5, "+" removed.
        { 2, 1e9, " 1,0000E09" }, { 0, 999999999.6, " 1,0000E09" }, // rounds to 1e9 first
        { 2, 123456789012.0, " 1,2346E11" },
        // -1e9: "-1,0000E+09" has 11 characters, so precision 4: "-1,000E+09", then without "+".
        { 2, -1e9, " -1,000E09" },
        // A three-digit exponent: "1,0000E+100" has 11 characters, so "1,000E+100" and "1,000E100".
        { 2, 1e100, " 1,000E100" }, { 2, -1e100, "-1,000E100" },
        { 2, std::nan(""), "      0,00" }, // a lost value shows as 0
    };
    for (const TAnalogCase& c : cases) {
        const std::string text = FormatAnalogText(c.decimals, c.value);
        // Several rows share a value or a number of decimals, so the message prints both to
        // identify the failing row.
        EXPECT_EQ(text, c.expected) << c.decimals << " " << c.value;
        // Checked apart from the text, so a table entry typed with the wrong number of blanks
        // fails too.
        EXPECT_EQ(text.size(), 10u) << c.value;
    }
    // For infinities just the width is fixed; the wording may change without breaking this test.
    EXPECT_EQ(FormatAnalogText(2, std::numeric_limits<double>::infinity()).size(), 10u);
    EXPECT_EQ(FormatAnalogText(2, -std::numeric_limits<double>::infinity()).size(), 10u);
}

TEST(PIDModeCaption, SixModes)
{
    // The language is global state shared with other tests, so it is saved here and put back at
    // the end. The checks in between are EXPECT, not ASSERT: an ASSERT would return early on
    // failure and leave the wrong language set.
    const int before = IntlLanguage();
    IntlSetLanguage(kLanguageEnglish);
    const char* expected[] = { "P (Gain)", "PI (Gain)", "PID (Gain)", "P (Proportional band)", "PI (Proportional band)",
        "PID (Proportional band)" };
    // The loop limit must match the six entries of the table above. Mode 6, the first one past the
    // end, gives an empty caption.
    for (std::uint8_t mode = 0; mode <= 5; ++mode) EXPECT_EQ(PIDModeCaption(mode), expected[mode]);
    EXPECT_EQ(PIDModeCaption(6), "");
    IntlSetLanguage(kLanguageGerman);
    EXPECT_EQ(PIDModeCaption(3), "P (Bande proportionnelle)") << "no German field: the French one";
    IntlSetLanguage(before);
}

// ---- the writers --------------------------------------------------------------------------------------

class THTMLValueWidgetsTest : public THTMLPageTest {
protected:
    // The node goes below the page under the given name, and that name returns in the form field:
    // "Mode" on this page becomes ":P.Mode". The value is stored as it is, even when out of range
    // for the widget, which is what the clamping checks rely on.
    TNod* SmallNod(std::string_view name, std::int8_t value)
    {
        TNod* node = TNod::Create(TNodVarSmall::StaticClass(), name, *page);
        EXPECT_TRUE(node->SetLong(value));
        return node;
    }
    // Takes a callable because the widgets differ in their parameters and some return a value,
    // which the caller's lambda can capture.
    std::string Write(const std::function<void()>& writer, bool edit)
    {
        // Set on every call, so the views can be compared in either order. The mode stays on the
        // shared buffer until the next call.
        html->SetEditMode(edit);
        // Without this the output of the previous widget would stand in front of the new one and
        // the exact comparisons would fail.
        html->Clear();
        writer();
        return Body();
    }
    // A text as the builder writes it: escaped, its blanks as non-breaking spaces.
    static std::string Shown(std::string_view text)
    {
        std::string out;
        // Replaces blanks and nothing else. A caption with special characters must be passed in
        // with its entities already written, as the test with the caller's texts does.
        for (char c : text) out += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
        return out;
    }
    static std::string Italic(std::string_view text)
    {
        return "<Font style=\"font-size:12;font-style:italic;\"><nobr>" + Shown(text) + "</nobr></font>";
    }
    // The carriage return after the closing tag is part of the output compared, so it has to stay.
    static std::string Option(int value, std::string_view caption, bool selected = false)
    {
        return "<option value=\"" + std::to_string(value) + "\"" + (selected ? " selected" : "") + ">" + Shown(caption)
            + "</option>\r";
    }
    // The label passes through Shown, but the content is inserted untouched: it is finished HTML,
    // and replacing the blanks between its attributes would destroy the tags.
    static std::string FieldRow(std::string_view label, std::string_view content)
    {
        return "<tr><td align=left><Font style=\"font-size:12;font-weight:Bold;\"><nobr>" + Shown(label)
            + "</nobr></font></td><td style=\"left:0px;\">" + std::string(content) + "</td></tr>";
    }
};

TEST_F(THTMLValueWidgetsTest, ReportFormat)
{
    TNod* format = SmallNod("Format", 2);
    EXPECT_EQ(Write([&] { HTMLReportFormatSelect(*html, format); }, true),
        "<select name=\":P.Format\" size=\"1\">" + Option(0, "No") + Option(1, "HTML format")
            + Option(2, "Text format", true) + Option(3, "CSV format") + "</select>");
    EXPECT_EQ(Write([&] { HTMLReportFormatSelect(*html, format); }, false), Italic("Text format"));
    EXPECT_TRUE(format->SetLong(7));
    EXPECT_EQ(Write([&] { HTMLReportFormatSelect(*html, format); }, false), Italic("CSV format")) << "clamped to 3";
    EXPECT_TRUE(format->SetLong(-1));
    EXPECT_EQ(Write([&] { HTMLReportFormatSelect(*html, format); }, false), Italic("No"));
    // Without a node even the select tag is left out, so a caller gets no empty list.
    EXPECT_EQ(Write([&] { HTMLReportFormatSelect(*html, nullptr); }, true), "");
}

TEST_F(THTMLValueWidgetsTest, AutoManualWithTheCallersTextsEscaped)
{
    TNod* mode = SmallNod("Mode", 1);
    // The third argument belongs to the value 1, the second to the value 2; both are escaped.
    EXPECT_EQ(Write([&] { HTMLAutoManualSelect3(*html, mode, "Open <b>", "Closed & \"shut\""); }, true),
        FieldRow("Automatique/Manual",
            "<select name=\":P.Mode\" size=\"1\">" + Option(0, "Automatic")
                + Option(1, "Forced in Manual Mode: Closed &amp; &quot;shut&quot;", true)
                + Option(2, "Forced in Manual Mode: Open &lt;b&gt;") + "</select>"));
    // The value 2 picks the first of the two texts, "Open", while 1 picked the second one above.
    EXPECT_TRUE(mode->SetLong(2));
    EXPECT_EQ(Write([&] { HTMLAutoManualSelect3(*html, mode, "Open", "Closed"); }, false),
        FieldRow("Automatique/Manual", Italic("Forced in Manual Mode: Open")));
    EXPECT_TRUE(mode->SetLong(0));
    EXPECT_EQ(Write([&] { HTMLAutoManualSelect3(*html, mode, "Open", "Closed"); }, false),
        FieldRow("Automatique/Manual", Italic("Automatic")));
    // The whole row disappears with the node, label included.
    EXPECT_EQ(Write([&] { HTMLAutoManualSelect3(*html, nullptr, "Open", "Closed"); }, true), "");
}

TEST_F(THTMLValueWidgetsTest, AutoManualWithAValueField)
{
    TNod* mode = SmallNod("Mode", 1);
    TNod* value = TNod::Create(TNodVarDouble::StaticClass(), "Forced", *page);
    // Set as text with a decimal comma; the same text returns in the input field and, in reading
    // mode, between the parentheses.
    EXPECT_TRUE(value->SetValueText("12,5"));
    EXPECT_EQ(Write([&] { HTMLAutoManualSelect(*html, mode, value); }, true),
        FieldRow("Automatique/Manual",
            "<table cellpadding=1 style=\"border-collapse:collapse\"><tr><td><select name=\":P.Mode\" size=\"1\">"
                + Option(0, "Automatic") + Option(1, "Forced in Manual Mode", true)
                + "</select></td><td>&nbsp;&nbsp;&nbsp;<Font style=\"font-size:12;font-weight:Bold;\"><nobr>Value"
                  "</nobr></font></td><td>\r<input type=\"text\" name=\":P.Forced\" value=\"12,5\" size=\"10\">"
                  "</td></tr></table>"));
    EXPECT_EQ(Write([&] { HTMLAutoManualSelect(*html, mode, value); }, false),
        FieldRow("Automatique/Manual", "<td>" + Italic("Forced in Manual Mode (12,5)") + "</td>"));
    // Without a value node the parentheses go as well, not just the number inside them.
    EXPECT_EQ(Write([&] { HTMLAutoManualSelect(*html, mode, nullptr); }, false),
        FieldRow("Automatique/Manual", "<td>" + Italic("Forced in Manual Mode") + "</td>"));
    // Differs from HTMLAutoManualSelect3, where 2 is a second forced state. This widget knows 0
    // and 1, so the same stored number reads differently in the two.
    EXPECT_TRUE(mode->SetLong(2));
    EXPECT_EQ(Write([&] { HTMLAutoManualSelect(*html, mode, value); }, false),
        FieldRow("Automatique/Manual", "<td>" + Italic("Automatic") + "</td>"))
        << "the value 2 reads as automatic";
    // With no option marked, a browser displays the first entry of such a list, here "Automatic",
    // which agrees with the reading view.
    const std::string noneSelected = Write([&] { HTMLAutoManualSelect(*html, mode, nullptr); }, true);
    EXPECT_EQ(noneSelected.find("selected"), std::string::npos) << "the value 2 has no option: " << noneSelected;
    EXPECT_EQ(noneSelected.find("value=\"2\""), std::string::npos) << noneSelected;
}

TEST_F(THTMLValueWidgetsTest, PositionedAutoManual)
{
    TNod* mode = SmallNod("Mode", 1);
    // The positioned widget receives a number instead of a node pointer and finds the child by
    // this ID. The 4 also returns in the element id "WID_4".
    mode->SetID(4);
    EXPECT_EQ(Write([&] { HTMLPosAutoManualSelect(*html, 10, 20, 4); }, true),
        "<select id=\"WID_4\" name=\":P.Mode\" size=\"1\" style=\"position:absolute;left:10px;top:20px;\">"
            + Option(0, "Automatic") + Option(1, "Forced in Manual Mode", true) + "</select>");
    EXPECT_TRUE(mode->SetLong(-7));
    // Searches for the selected option alone; the surrounding markup was already compared in full
    // above.
    EXPECT_NE(Write([&] { HTMLPosAutoManualSelect(*html, 10, 20, 4); }, true).find(Option(0, "Automatic", true)),
        std::string::npos)
        << "clamped to 0";
    EXPECT_EQ(Write([&] { HTMLPosAutoManualSelect(*html, 10, 20, 99); }, true), "")
        << "no options and no closing tag for a missing child";
}

TEST_F(THTMLValueWidgetsTest, PIDMode)
{
    TNod* mode = SmallNod("PIDMode", 9);
    std::uint8_t returned = 0;
    // The stored 9 affects two results, the option marked as selected and the returned mode, and
    // both must show the same clamped 5. Choosing another mode submits the form at once through
    // onChange.
    EXPECT_EQ(Write([&] { returned = HTMLPIDModeSelect(*html, mode); }, true),
        FieldRow("Type of Control",
            "<select name=\":P.PIDMode\" size=\"1\" onChange=\"this.form.submit()\">" + Option(0, "P (Gain)")
                + Option(1, "PI (Gain)") + Option(2, "PID (Gain)") + Option(3, "P (Proportional band)")
                + Option(4, "PI (Proportional band)") + Option(5, "PID (Proportional band)", true) + "</select>"));
    EXPECT_EQ(returned, 5) << "9 is clamped to 5";
    // TWidgetRow::None drops the label and the table cells, leaving the bare widget for callers
    // that build their own layout.
    EXPECT_EQ(Write([&] { (void)HTMLPIDModeSelect(*html, mode, TWidgetRow::None); }, false),
        Italic("PID (Proportional band)"));
    EXPECT_TRUE(mode->SetLong(-3));
    EXPECT_EQ(Write([&] { returned = HTMLPIDModeSelect(*html, mode, TWidgetRow::None); }, false), Italic("P (Gain)"));
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(Write([&] { returned = HTMLPIDModeSelect(*html, nullptr); }, true), "");
    EXPECT_EQ(returned, 0);
}

TEST_F(THTMLValueWidgetsTest, ReadOnlyNodeShowsTextInEditMode)
{
    TNod* mode = SmallNod("PIDMode", 1);
    // Clears the writable bit and keeps the other attributes. An input field needs both edit mode
    // and this bit, so the list gives way to italic text although Write is called with true.
    mode->SetAttrib(mode->Attrib() & ~kAttrWritable);
    EXPECT_EQ(Write([&] { (void)HTMLPIDModeSelect(*html, mode, TWidgetRow::None); }, true), Italic("PI (Gain)"));
}

} // namespace
