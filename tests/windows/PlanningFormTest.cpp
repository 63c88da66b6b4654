// The planning form and its quarter-hour grid, headless: the "Quart" codec (python3 is its oracle), the
// grid's drawing as the canvas records it, painting with the mouse, the mode and type rules, and what a
// validation writes back.

#include "kernel/K2Intl.h"
#include "support/PeerProcess.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"
#include "windows/WFormPlan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using ::testing::ElementsAre;

namespace {

// A minimal dialogue for the form: no node ever counts as queued and link reports are dropped. The
// traits are a plain member, so a test could change what the unit reports before opening a form.
class TUnitDialogue : public TParamDialogue {
public:
    bool IsNodeQueued(const TNod& node) override { return (void)node, false; }
    void SetLink(std::string_view, std::int32_t, std::string_view) override { }
    TUnitTraits UnitTraits() override { return traits; }
    TUnitTraits traits { 0, true, 2, 0, false };
};

// An empty day: 48 hexadecimal digits, two quarter-hours to a digit, make the 96 quarters of 24
// hours.
const std::string kZeros(48, '0');

// ---- the codec ------------------------------------------------------------------------------------------

TEST(PlanningQuart, QuartersLiveTwoBitsADigitInUpperCase)
{
    // Quarter q lives in digit q / 2, the even quarter in the upper two bits and the odd one in
    // the lower two. Value 3 in quarter 0 gives 1100 (C), then 3 in quarter 1 gives 1111 (F), and
    // 1 back in quarter 0 gives 0111 (7), so a write must keep its neighbour's bits.
    std::string quart = kZeros;
    ASSERT_TRUE(SetQuartValue(quart, 0, 3));
    EXPECT_EQ(quart.substr(0, 2), "C0");
    ASSERT_TRUE(SetQuartValue(quart, 1, 3));
    EXPECT_EQ(quart.substr(0, 2), "F0");
    ASSERT_TRUE(SetQuartValue(quart, 0, 1));
    EXPECT_EQ(quart[0], '7');
    // 08:00 to 08:59 with value 2: quarters 32 to 35, the 17th and 18th digits.
    quart = kZeros;
    // Quarters 32 and 33 share digit index 16, 34 and 35 index 17. Value 2 in both halves is 1010,
    // hence the two A digits.
    for (int q = 32; q <= 35; ++q) ASSERT_TRUE(SetQuartValue(quart, q, 2));
    EXPECT_EQ(quart, std::string(16, '0') + "AA" + std::string(30, '0'));
    EXPECT_EQ(QuartValue(quart, 33), 2);
    EXPECT_EQ(QuartValue(quart, 36), 0);

    struct TCase {
        std::string quart;
        int q;
        // The reader's answer for a quarter it cannot read. It differs from 0, which is a real
        // value.
        int value; // -1: no digit for it
    };
    // E is 1110, so its quarters read 3 and 2 in either case. "0123" holds quarters 0 to 7, which
    // makes 8 the first one past its end; 96 and -1 lie just outside the day.
    const TCase cases[] = {
        { "e" + kZeros.substr(1), 0, 3 }, // lower case is read
        { "e" + kZeros.substr(1), 1, 2 },
        { "G" + kZeros.substr(1), 0, -1 }, // not hexadecimal
        { "0123", 8, -1 }, // too short: the quarters beyond its end
        { kZeros, 96, -1 },
        { kZeros, -1, -1 },
        { "", 0, -1 },
    };
    for (const TCase& c : cases) EXPECT_EQ(QuartValue(c.quart, c.q), c.value) << c.quart << " " << c.q;
    std::string bad = "G" + kZeros.substr(1);
    // Writing one quarter needs the digit's other two bits, so a digit that does not read cannot
    // be written, even in the half being replaced.
    EXPECT_FALSE(SetQuartValue(bad, 1, 3));
    EXPECT_EQ(bad, "G" + kZeros.substr(1)) << "left as it was";
    std::string shortOne = "00";
    // Two digits hold quarters 0 to 3. A write to quarter 4 is refused and must not lengthen the
    // string.
    EXPECT_FALSE(SetQuartValue(shortOne, 4, 1));
    EXPECT_EQ(shortOne, "00");
    EXPECT_FALSE(SetQuartValue(shortOne, 0, 4)) << "a value is two bits";
}

// The codec is checked against a second implementation written in Python: both sides print the 96
// values of a programme, then the programme after painting, and the two outputs must be equal byte
// for byte.
TEST(PlanningQuart, Python3ReadsAndWritesTheSameQuarters)
{
    // The programmes below, and each painted with value (q mod 4) on every third quarter.
    const std::vector<std::string> programmes { kZeros, std::string(48, 'F'),
        "0123456789ABCDEFfedcba9876543210A5A5A5A55A5A5A5A3C3C", "7" };
    // The programmes cover both cases of letters, a string of 52 digits whose last four lie past
    // quarter 95 and must survive, and a single digit that leaves quarters 2 to 95 without a
    // value.
    std::ostringstream script;
    script << "import sys\n"
              "def value(s, q):\n"
              "    i = q // 2\n"
              "    if i >= len(s): return -1\n"
              "    try: d = int(s[i], 16)\n"
              "    except ValueError: return -1\n"
              "    return (d >> 2) & 3 if q % 2 == 0 else d & 3\n"
              "def paint(s, q, v):\n"
              "    i = q // 2\n"
              "    if i >= len(s): return s\n"
              "    d = int(s[i], 16)\n"
              "    d = (d & ~0xC) | (v << 2) if q % 2 == 0 else (d & ~0x3) | v\n"
              "    return s[:i] + '%X' % d + s[i + 1:]\n"
              "for s in sys.argv[1:]:\n"
              "    print(' '.join(str(value(s, q)) for q in range(96)))\n"
              "    t = s\n"
              "    for q in range(0, 96, 3): t = paint(t, q, q % 4)\n"
              "    print(t)\n";
    // With -c, Python puts "-c" itself in sys.argv[0], so the programmes begin at sys.argv[1],
    // where the script's loop starts.
    std::vector<std::string> argv { "/usr/bin/python3", "-c", script.str() };
    argv.insert(argv.end(), programmes.begin(), programmes.end());
    TPeerProcess python(argv);
    ASSERT_TRUE(python.WaitDone(30));
    // Checked before the outputs are compared, so that a failing script shows as such and not as a
    // difference in the codec.
    ASSERT_EQ(python.ExitCode(), 0);
    std::ostringstream ours;
    for (const std::string& programme : programmes) {
        // The spacing has to follow Python's ' '.join and print: one space between values, none at
        // the end, then a newline.
        for (int q = 0; q < 96; ++q) ours << (q > 0 ? " " : "") << QuartValue(programme, q);
        ours << "\n";
        std::string painted = programme;
        // A refused write is expected here and leaves the text alone, as paint() does past the
        // end. "7" becomes "3": quarter 0 takes value 0 and quarter 1 keeps its 3. Digits that no
        // third quarter touches keep their case: the lower-case e at index 17 holds quarters 34
        // and 35 and stays as it is.
        for (int q = 0; q < 96; q += 3) (void)SetQuartValue(painted, q, q % 4);
        ours << painted << "\n";
    }
    EXPECT_EQ(ours.str(), python.Output());
}

// ---- the drawing ----------------------------------------------------------------------------------------

std::string OpText(const TCanvasOp& op)
{
    // Turns a recorded operation into one line of text, so that a drawing can be compared by
    // position and a failure shows coordinates and colours.
    std::ostringstream out;
    const TRect& r = op.rect;
    switch (op.kind) {
    case TCanvasOpKind::FillRect:
        // std::hex stays in force on the stream once set, so the decimal coordinates are written
        // before it. Colours carry neither padding nor prefix: black would read "#0".
        out << "fill " << r.left << "," << r.top << "," << r.right << "," << r.bottom << " #" << std::hex
            << op.brushColor;
        break;
    case TCanvasOpKind::DrawEdge:
        out << (op.edge == TEdge::SunkenOuter ? "sunken " : "raised ") << r.left << "," << r.top << "," << r.right
            << "," << r.bottom;
        break;
    case TCanvasOpKind::Line:
        out << "line " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        break;
    case TCanvasOpKind::TextRect:
        out << "text " << op.text << " in " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        break;
    default:
        // Kinds without a text of their own still give an entry, so an unexpected operation shows
        // up in the count and in the positions.
        out << "other";
    }
    return out.str();
}

class PlanningDrawTest : public ShellTest {
protected:
    // Paints one picture through a real paint box and returns what its canvas recorded. The
    // handler holds the picture by reference, and Paint() calls it before Draw returns. A test
    // that draws several pictures gets a new box for each, so the operations do not mix.
    std::vector<std::string> Draw(const TPlanningPicture& picture)
    {
        TPaintBox& box = TApplication::Current()->Make<TPaintBox>();
        box.OnPaint = [&picture](TCanvas& canvas) { PaintPlanning(canvas, picture); };
        box.Paint();
        std::vector<std::string> ops;
        for (const TCanvasOp& op : box.Canvas().Ops()) ops.push_back(OpText(op));
        return ops;
    }
};

TEST_F(PlanningDrawTest, TheGridDrawsTheScaleTheCellsTheCurrentQuarterAndTheLegend)
{
    // The grid starts at x = 20 and a quarter is 7 pixels wide, so quarter q begins at 20 + 7q and
    // the day ends at 20 + 96 * 7 = 692.
    TPlanningPicture picture;
    picture.quart = kZeros;
    (void)SetQuartValue(picture.quart, 1, 3);
    // Quarter 2 covers 20 + 14 = 34 to 41, where the sunken edge is expected below.
    picture.current = 2;
    // The legend shares the 672 pixels among four cells of 168, so value 1 covers 188 to 356.
    picture.selected = 1;
    const std::vector<std::string> ops = Draw(picture);
    // The base line; per quarter its cell and edge, per tick its line (and the hour on every fourth); the legend.
    ASSERT_EQ(ops.size(), 1 + 96 * 2 + 97 + 25 + 4 * 3);
    // The order matters to the indices used here: the base line, then for a quarter its fill, edge
    // and tick, with the hour's text after the tick on the hour. Quarter 0 thus takes operations 1
    // to 4, quarter 1 takes 5 to 7 and quarter 2 takes 8 to 10.
    EXPECT_EQ(ops[0], "line 20,21,692,21");
    EXPECT_EQ(ops[1], "fill 20,0,27,20 #ffffff");
    EXPECT_EQ(ops[2], "raised 20,0,27,20");
    EXPECT_EQ(ops[3], "line 20,21,20,31") << "a 10-pixel tick on the hour";
    EXPECT_EQ(ops[4].substr(0, 7), "text 0 ");
    // The hour's text box is 40 pixels wide and centred on its tick: 0 to 40 around x = 20, and
    // 672 to 712 around x = 692 for hour 24.
    EXPECT_THAT(ops[4], ::testing::EndsWith(" in 0,26,40,46"));
    // Colours are in the VCL's order, blue in the high byte, so 800000 is a dark blue.
    EXPECT_EQ(ops[5], "fill 27,0,34,20 #800000") << "quarter 1 holds value 3: navy";
    EXPECT_EQ(ops[7], "line 27,21,27,26") << "a 5-pixel tick on odd quarters";
    EXPECT_EQ(ops[9], "sunken 34,0,41,20") << "the unit's current quarter";
    EXPECT_EQ(ops[10], "line 34,21,34,28") << "a 7-pixel tick on the half hour";
    // The 97th tick closes the day after the last quarter. It and its text are the last two
    // operations before the legend's twelve.
    EXPECT_EQ(ops[ops.size() - 14], "line 692,21,692,31");
    EXPECT_THAT(ops[ops.size() - 13], ::testing::StartsWith("text 24 "));
    EXPECT_THAT(ops[ops.size() - 13], ::testing::EndsWith(" in 672,26,712,46"));
    // Three operations to a legend cell, fill, edge and text: cell n starts at index 3n, so index
    // 9 is the fill of value 3 at 20 + 3 * 168 = 524.
    const std::vector<std::string> legend(ops.end() - 12, ops.end());
    EXPECT_EQ(legend[0], "fill 20,43,188,63 #ffffff");
    EXPECT_EQ(legend[1], "raised 20,43,188,63");
    EXPECT_EQ(legend[3], "fill 188,43,356,63 #c0c0c0");
    EXPECT_EQ(legend[4], "sunken 188,43,356,63") << "the selected paint value";
    EXPECT_EQ(legend[9], "fill 524,43,692,63 #800000");
    EXPECT_THAT(legend[11], ::testing::StartsWith("text 3 in 524,43,692,63"));
}

TEST_F(PlanningDrawTest, CrisisAndListeningPlanningsHaveTheirColoursAndLegends)
{
    TPlanningPicture picture;
    picture.quart = kZeros;
    picture.type = 1;
    picture.version2 = false;
    std::vector<std::string> ops = Draw(picture);
    // Writes a colour as OpText does, so that the expected lines can be built from LevelColour
    // instead of repeating its numbers.
    const auto hex = [](TColor colour) {
        std::ostringstream out;
        out << "#" << std::hex << colour;
        return out.str();
    };
    EXPECT_EQ(ops[1], "fill 20,0,27,20 " + hex(LevelColour(3))) << "an older unit: value 0 in the level-3 colour";
    std::vector<std::string> legend(ops.end() - 12, ops.end());
    EXPECT_EQ(legend[0], "fill 20,43,188,63 " + hex(LevelColour(3)));
    EXPECT_THAT(legend[2], ::testing::StartsWith("text 3 in ")) << "the first legend cell shows 3";
    picture.version2 = true;
    ops = Draw(picture);
    EXPECT_EQ(ops[1], "fill 20,0,27,20 " + hex(LevelColour(0)));

    picture.type = 2;
    ops = Draw(picture);
    // Two cells of three operations make six, and each is 672 / 2 = 336 pixels wide.
    legend.assign(ops.end() - 6, ops.end());
    EXPECT_EQ(legend[0], "fill 20,43,356,63 #ffffff");
    EXPECT_EQ(legend[3], "fill 356,43,692,63 #ff0000") << "two cells: white and blue";
    // The second argument is how far the unit's clock lags behind the local time, in seconds.
    // 08:59 is 32340 s, and 32340 / 900 rounds down to 35.
    EXPECT_EQ(CurrentQuarter(8 * 3600 + 59 * 60, 0), 35);
    EXPECT_EQ(CurrentQuarter(8 * 3600, 3600), 28) << "the unit's clock is an hour behind";
    // 600 - 3600 is negative, so it wraps to the day before: 86400 - 3000 = 83400 s, and 83400 /
    // 900 rounds down to 92.
    EXPECT_EQ(CurrentQuarter(600, 3600), 92) << "23:10 on the unit";
}

// ---- the form -------------------------------------------------------------------------------------------

class PlanningFormTest : public ShellTest {
protected:
    // Builds the nodes the form edits before any form exists. Tests that need a further node, such
    // as "Type", add it before calling Open.
    PlanningFormTest()
    {
        IntlSetLanguage(1);
        SetParamDialogue(&dialogue);
        plan = &unit.Add<TNodDV770Ress_Plan>(unit.At(":Ress"), "Plan");
        mode = &unit.Add<TNodVarBoolean>(*plan, "Mode");
        day = &unit.Add<TNodVarSmall>(*plan, "Day");
        quart = &unit.Add<TNodVarString>(*plan, "Quart");
        EXPECT_TRUE(quart->SetValueText(kZeros));
        for (const char* name : { "Inactif", "Period1", "Period2", "Period3" }) unit.Add<TNodVarString>(*plan, name);
    }
    ~PlanningFormTest() override
    {
        // The forms must go here: they use the unit and the dialogue, and both members are
        // destroyed before the base class's destructor frees the remaining forms.
        FreeTopForms();
        SetParamDialogue(nullptr);
    }
    // Opens the plan node in a parameter window and returns the form that window chose for it. It
    // throws because a function returning a reference cannot use gtest's ASSERT macros.
    TWFormRess_Plan& Open()
    {
        unit.root->Command(TNodCommand::MakePassive);
        TWParamFormStd& container
            = CreateActiveForm<TWParamFormStd>(nullptr, nullptr, TFormBuild::Now, nullptr, plan, false);
        container.SetBounds(0, 0, 900, 800);
        container.ShowForm();
        Tick();
        auto* form = dynamic_cast<TWFormRess_Plan*>(container.KindForm());
        if (form == nullptr) throw std::runtime_error("no planning form");
        // A fixed noon keeps the current quarter independent of the time at which the test runs.
        form->SetLocalTime(12 * 3600);
        return *form;
    }
    // Runs the forms' refresh step directly, without the event loop and without moving the fake
    // clock.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    TParamUnit unit;
    TUnitDialogue dialogue;
    // These point at nodes of the unit's tree and own nothing.
    TNod* plan = nullptr;
    TNod* mode = nullptr;
    TNod* day = nullptr;
    TNod* quart = nullptr;
};

TEST_F(PlanningFormTest, TheOperatorPaintsAMorningAndTheValidationWritesTheProgrammeAndTheDays)
{
    unit.Add<TNodVarSmall>(*plan, "PCrisis");
    // Bit n - 1 stands for weekday n, Monday being 1: the five low bits are Monday to Friday.
    EXPECT_TRUE(day->SetSmall(0b0011111)); // Monday to Friday
    TWFormRess_Plan& form = Open();
    TPaintBox& grid = *form.Grid();
    ASSERT_TRUE(grid.Showing());
    EXPECT_EQ(grid.Parent()->Width(), 712) << "the group is widened for the grid";
    for (int n = 1; n <= 7; ++n) EXPECT_EQ(form.WeekDay(n)->Checked(), n <= 5) << n;
    EXPECT_EQ(form.WeekDay(1)->Caption(), "Monday");
    EXPECT_FALSE(form.MonthDay()->Visible()) << "weekly: no month day";
    // Pick value 2 in the legend, then press at 08:00 and drag to 08:59.
    grid.UserMouseDown(20 + 2 * 168 + 5, 50);
    // The press was at x = 361, y = 50: (361 - 20) / 168 rounds down to 2, inside the legend's
    // band from 43 to 63.
    EXPECT_EQ(form.Selected(), 2);
    EXPECT_FALSE(form.EditMode()) << "choosing a value changes nothing yet";
    // x = 245 falls in quarter (245 - 20) / 7 = 32, and y = 10 lies in the cells' band from 0 to
    // 20.
    grid.UserMouseDown(20 + 32 * 7 + 1, 10);
    // Steps of 3 pixels are shorter than a 7-pixel quarter, so none of the quarters 33 to 35 is
    // jumped over. The last move, at x = 270, is still in quarter 35.
    for (int x = 20 + 32 * 7 + 2; x < 20 + 36 * 7; x += 3) grid.UserMouseMove(x, 12);
    grid.UserMouseUp();
    grid.UserMouseMove(20 + 40 * 7, 12); // the button is up: no painting
    EXPECT_TRUE(form.EditMode());
    EXPECT_EQ(form.Programme(), std::string(16, '0') + "AA" + std::string(30, '0'));
    EXPECT_EQ(quart->GetValueText(), kZeros) << "nothing written before the validation";
    // Both clicks toggle: Saturday's bit is added and Monday's removed, turning 0011111 into
    // 0111110.
    form.WeekDay(6)->UserClick();
    form.WeekDay(1)->UserClick();
    form.ToolBar()->SpBValider.UserClick();
    Tick();
    EXPECT_EQ(quart->GetValueText(), std::string(16, '0') + "AA" + std::string(30, '0'));
    EXPECT_EQ(day->GetSmall(), 0b0111110) << "Tuesday to Saturday";
    // Clicks outside the bands change nothing.
    grid.UserMouseDown(5, 10);
    // The three presses miss in different ways: x = 5 is left of the grid, y = 30 falls between
    // the cells (down to 20) and the legend (from 43), and x = 700 is past the right end at 692.
    grid.UserMouseDown(100, 30);
    grid.UserMouseDown(700, 50);
    EXPECT_FALSE(form.EditMode());
}

TEST_F(PlanningFormTest, MonthlyModeShowsTheMonthDayCutTo31AndHidesTheWeekdays)
{
    // All seven weekday bits are set. Read as a day of the month the same 127 is out of range,
    // which is what makes the cut to 31 visible.
    EXPECT_TRUE(day->SetSmall(127));
    TWFormRess_Plan& form = Open();
    auto& list = dynamic_cast<TComboBox&>(*form.FindRowByTag(1)->control);
    EXPECT_THAT(list.Items(), ElementsAre("Weekly", "Monthly"));
    list.UserSelect(1);
    EXPECT_TRUE(form.MonthDay()->Visible());
    EXPECT_EQ(form.MonthDay()->Text(), "31");
    EXPECT_FALSE(form.WeekDay(3)->Visible());
    EXPECT_EQ(form.FindRowByTag(3)->captionLabel->Caption(), "Day");
    form.ToolBar()->SpBValider.UserClick();
    Tick();
    EXPECT_TRUE(mode->GetBool());
    // One node serves both modes, so a validation in monthly mode replaces the weekday mask with
    // the day's number.
    EXPECT_EQ(day->GetSmall(), 31) << "the month's day, not a weekday mask";
    list.UserSelect(0);
    EXPECT_EQ(form.FindRowByTag(3)->captionLabel->Caption(), "Jour(s)");
}

TEST_F(PlanningFormTest, AGsmListeningPlanningHasTwoValuesAndNoLabelsForThePeriodsTwoAndThree)
{
    EXPECT_TRUE(unit.Add<TNodVarSmall>(*plan, "Type").SetSmall(2));
    TWFormRess_Plan& form = Open();
    ParamRow* type = nullptr;
    // Searches the rows by hand, since the row wanted is one with tag 2 that also has a control.
    for (ParamRow& row : form.Rows())
        if (row.tag == 2 && row.control != nullptr) type = &row;
    ASSERT_NE(type, nullptr);
    EXPECT_THAT(dynamic_cast<TComboBox&>(*type->control).Items(), ElementsAre("Standard", "Crise", "Ecoute modem GSM"));
    EXPECT_EQ(form.PlanningType(), 2);
    EXPECT_FALSE(form.FindRowByTag(5)->control->Visible());
    EXPECT_FALSE(form.FindRowByTag(6)->control->Visible());
    form.Grid()->UserMouseDown(20 + 3 * 168, 50);
    // With two values a cell is 336 pixels wide: the press at x = 524 gives (524 - 20) / 336,
    // rounded down to 1. With four values the same place would be value 3.
    EXPECT_EQ(form.Selected(), 1) << "the second of two legend cells";
    form.Grid()->UserMouseDown(20, 10);
    // Value 1 in quarter 0 sets the upper pair of the first digit to 01, and 0100 is 4.
    EXPECT_EQ(form.Programme()[0], '4');
    // Changing the type in the list rearranges the open form at once, before any validation: the
    // period row comes back and the mode goes.
    dynamic_cast<TComboBox&>(*type->control).UserSelect(1);
    EXPECT_TRUE(form.FindRowByTag(5)->control->Visible());
    EXPECT_FALSE(form.FindRowByTag(1)->control->Visible()) << "a crisis planning has no mode";
}

TEST_F(PlanningFormTest, AMalformedProgrammeIsDrawnAsZeroAndNeverWrittenBackAltered)
{
    // Digit by digit: C gives 3 and 0 for quarters 0 and 1, 0 gives two zeros, Z does not read
    // (quarters 4 and 5), and 1 gives 0 and 1 for quarters 6 and 7. The quarters from 8 on are
    // past the end.
    const std::string malformed = "C0Z1";
    EXPECT_TRUE(quart->SetValueText(malformed));
    TWFormRess_Plan& form = Open();
    form.Grid()->UserMouseDown(20 + 4 * 7 + 1, 10); // the 'Z'
    form.Grid()->UserMouseDown(20 + 20 * 7 + 1, 10); // beyond the end
    EXPECT_FALSE(form.EditMode());
    EXPECT_EQ(form.Programme(), malformed);
    TPaintBox& grid = *form.Grid();
    grid.Paint();
    int whites = 0;
    // The cells end at y = 20 and the legend's cells at 63, so the bottom edge keeps the legend's
    // own white cell out of the count.
    for (const TCanvasOp& op : grid.Canvas().Ops())
        if (op.kind == TCanvasOpKind::FillRect && op.rect.bottom == 20 && op.brushColor == kClWhite) ++whites;
    EXPECT_EQ(whites, 96 - 1 - 1) << "quarters 0 (value 3) and 7 (value 1) are coloured, the rest drawn as 0";
    // No value has been picked in the legend yet, so this press paints 0.
    form.Grid()->UserMouseDown(20 + 1 * 7 + 1, 10);
    form.ToolBar()->SpBValider.UserClick();
    Tick();
    EXPECT_EQ(quart->GetValueText(), "C0Z1") << "quarter 1 already held the value 0: nothing changed";
    form.Grid()->UserMouseDown(20 + 2 * 168 + 1, 50);
    // Value 2 in the lower pair of C turns 1100 into 1110, which is E. The unreadable Z and the
    // short length are written back as they were.
    form.Grid()->UserMouseDown(20 + 1 * 7 + 1, 10);
    form.ToolBar()->SpBValider.UserClick();
    Tick();
    EXPECT_EQ(quart->GetValueText(), "E0Z1") << "only the painted digit changes";
}

} // namespace
