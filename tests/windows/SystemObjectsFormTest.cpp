// The unit's crisis, energy and maintenance forms, headless: the coloured crisis levels and the listening
// durations' unit by the unit's version, the battery gauge and the end-of-life date, the initialisation
// buttons that make the window expect a restart, and the parameters' initialisation left out over a dialled
// link.

#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"
#include "windows/WFormSystemObjects.h"

#include <gtest/gtest.h>

namespace {

// A dialogue whose unit traits a test can change between two forms, and which notes that a restart
// was announced.
class TTraitsDialogue : public TParamDialogue {
public:
    bool IsNodeQueued(const TNod& node) override { return (void)node, false; }
    void SetLink(std::string_view, std::int32_t, std::string_view) override { }
    TUnitTraits UnitTraits() override { return traits; }
    void SetRestartExpected() override { restart = true; }
    TUnitTraits traits { 0, true, 2, 0, false };
    // Set by the form and not cleared here, so a test sees whether a restart was announced at any
    // time since the fixture was built.
    bool restart = false;
};

TEST(SystemObjectRules, TheEndOfLifeDateReadsItsYearOnTwoOrFourDigits)
{
    IntlSetLanguage(1);
    // Two-digit years up to 58 belong to the 2000s: 12 gives 2012 and 58 gives 2058. 62 is above
    // the limit and gives the fixed text 01/01/2000. The time of day is optional and is not shown.
    const std::pair<const char*, const char*> cases[] = {
        { "15/03/62 10:00", "01/01/2000" }, // above 58: no date
        { "15/03/12 10:00", "15/03/2012" }, { "15/03/58", "15/03/2058" },
        { "15/03/2031 10:00", "15/03/2031" }, // four digits: as it stands
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(EndOfLifeText(text), shown) << text;
}

TEST(SystemObjectRules, AnAppointmentIsBookedOnlyWithADateThatReads)
{
    IntlSetLanguage(1);
    // The fields are separated by semicolons: the date as fourteen digits from year to second, in
    // UTC, then priority, duration, label, number and status code. The text after the carriage
    // return does not disturb the code before it.
    const TAppointment full = ReadAppointment("20120315083000;2;30;Visit;0611223344;5\rsecond line");
    EXPECT_TRUE(full.booked);
    EXPECT_EQ(full.utc, PartsToSeconds(2012, 3, 15, 8, 30, 0, 0));
    EXPECT_EQ(full.priority, "2");
    EXPECT_EQ(full.duration, "30");
    EXPECT_EQ(full.label, "Visit");
    EXPECT_EQ(full.number, "0611223344");
    EXPECT_EQ(full.status, "R\xE9ussi");
    struct TCase {
        const char* text;
        bool booked;
        const char* status;
    };
    // Only the date decides whether an appointment is booked. The status is looked up separately:
    // a code that is unknown, not a number or too large for an integer gives an empty text, and
    // the appointment stays booked.
    const TCase cases[] = {
        { "", false, "" },
        { ";2;30", false, "" },
        { "2012031508300;2", false, "" }, // thirteen digits
        { "20120230083000;2", false, "" }, // 30 February
        { "2012031508300x;2", false, "" },
        { "20120315083000", true, "" }, // the other fields missing
        { "20120315083000;;;;;18", true, "Diffusion disparue" },
        { "20120315083000;;;;;6", true, "" }, // a code without a text
        { "20120315083000;;;;;300", true, "" },
        { "20120315083000;;;;;1a", true, "" },
        { "20120315083000;;;;;99999999999999999999", true, "" },
    };
    for (const TCase& c : cases) {
        const TAppointment appointment = ReadAppointment(c.text);
        EXPECT_EQ(appointment.booked, c.booked) << c.text;
        EXPECT_EQ(appointment.status, c.status) << c.text;
    }
}

class SystemObjectsFormTest : public ShellTest {
protected:
    SystemObjectsFormTest()
    {
        IntlSetLanguage(1);
        SetParamDialogue(&dialogue);
    }
    ~SystemObjectsFormTest() override
    {
        // Done before the members go, since open forms still use the unit and the dialogue.
        FreeTopForms();
        SetParamDialogue(nullptr);
    }
    // Opens the form for a node and checks that it is of the kind the test expects. A test may
    // open the same node again after changing the traits, and then gets a form built for the new
    // ones.
    template <class T> T& Open(TNod& node)
    {
        unit.root->Command(TNodCommand::MakePassive);
        TWParamFormStd& container
            = CreateActiveForm<TWParamFormStd>(nullptr, nullptr, TFormBuild::Now, nullptr, &node, false);
        container.SetBounds(0, 0, 800, 700);
        Tick();
        auto* form = dynamic_cast<T*>(container.KindForm());
        if (form == nullptr) throw std::runtime_error("not the expected form");
        return *form;
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    TTraitsDialogue dialogue;
    TParamUnit unit;
};

TEST_F(SystemObjectsFormTest, TheCrisisLevelsTakeTheirColoursAndOlderUnitsCountSeconds)
{
    TNod& crisis = unit.Add<TNodVarBoolean>(unit.At(":System"), "Crisis");
    EXPECT_TRUE(unit.Add<TNodVarSmall>(crisis, "Level").SetSmall(2));
    TNod& net = unit.Folder(*unit.root, "Net");
    TNod& gsmCrisis = unit.Folder(unit.Folder(net, "GSM"), "Crisis");
    unit.Add<TNodVarLong>(gsmCrisis, "Delay1");
    // The traits are changed before the form is opened, so both passes check a form built for that
    // version and not a switch in an open one.
    for (const bool version2 : { true, false }) {
        dialogue.traits.version2 = version2;
        auto& form = Open<TWFormCrisis>(crisis);
        ParamRow* level = form.FindRowByTag(5);
        ASSERT_TRUE(level != nullptr && level->control != nullptr);
        EXPECT_EQ(level->control->Caption(), " 2 ");
        EXPECT_EQ(level->control->Color(), LevelColour(2));
        // Header tags count from 1 and levels from 0, so the header with tag 1 takes the colour of
        // level 0 and tag 4 that of level 3.
        for (std::uint32_t header = 1; header <= 4; ++header)
            EXPECT_EQ(form.FindRowByTag(header)->captionLabel->Font().color, LevelColour(static_cast<int>(header) - 1));
        // The leading colon makes the path start at the unit's root, since this node is not below
        // the crisis node being shown.
        ParamRow* delay = form.FindRowByPath(":Net.GSM.Crisis.Delay1");
        ASSERT_TRUE(delay != nullptr && delay->unitLabel != nullptr);
        EXPECT_EQ(delay->unitLabel->Caption(), version2 ? "Minutes" : "Seconds");
        // Delay2 was not created above. The row is still found by its path, but it has no control
        // to edit.
        EXPECT_EQ(form.FindRowByPath(":Net.GSM.Crisis.Delay2")->control, nullptr) << "missing: no row";
    }
}

TEST_F(SystemObjectsFormTest, TheBatteryGaugeAndTheEndOfLife)
{
    TNod& energy = unit.Folder(*unit.root, "Energy");
    // Half of the gauge's maximum, 58080, so the bar should stand in the middle.
    EXPECT_TRUE(unit.Add<TNodVarLong>(energy, "PowerCount").SetLong(29040));
    // Year 62 is above the two-digit limit, so the form shows 01/01/2000 instead of a date.
    EXPECT_TRUE(unit.Add<TNodVarString>(energy, "EndOfLife").SetValueText("15/03/62 10:00"));
    auto& form = Open<TWFormEnergy>(energy);
    auto& gauge = dynamic_cast<TGauge&>(*form.FindRowByTag(2)->control);
    EXPECT_EQ(gauge.MaxValue(), 58080);
    EXPECT_EQ(gauge.Progress(), 29040);
    EXPECT_EQ(gauge.Width(), 220);
    EXPECT_EQ(form.FindRowByTag(1)->control->Caption(), "01/01/2000");
}

TEST_F(SystemObjectsFormTest, ARestartButtonMakesTheWindowExpectARestartAndADialledLinkHasNoInitialisation)
{
    TNod& struc = unit.Add<TNodVarBoolean>(unit.At(":System"), "Struc");
    unit.Add<TNodVarBoolean>(struc, "Init");
    TNod& reset = unit.Add<TNodVarBoolean>(struc, "Reset");
    auto& form = Open<TWFormMaintenance>(struc);
    ASSERT_NE(form.FindRowByTag(1), nullptr);
    // Queued first, since the click on the button asks for confirmation before it does anything.
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    dynamic_cast<TSpeedButton&>(*form.FindRowByTag(2)->control).UserClick();
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts().front(), "Voulez-vous red\xE9marrer le syst\xE8me ?");
    Tick();
    // Confirming has two effects: the node is written, and the window is told to expect the
    // restart. Both are checked after the refresh step that follows the click.
    EXPECT_TRUE(reset.GetBool());
    EXPECT_TRUE(dialogue.restart);

    // The medium is changed before a second form is opened, as the initialisation row is left out
    // when the form is built. The restart row stays.
    dialogue.traits.phoneMedium = true;
    auto& dialled = Open<TWFormMaintenance>(struc);
    EXPECT_EQ(dialled.FindRowByTag(1), nullptr) << "no initialisation over a dialled link";
    EXPECT_NE(dialled.FindRowByTag(2), nullptr);
}

TEST_F(SystemObjectsFormTest, TheAppointmentsAreShownInTheirGridAndNeverWritten)
{
    TNod& appoint = unit.Folder(*unit.root, "Appoint");
    TNod& first = unit.Add<TNodVarString>(appoint, "APT0");
    EXPECT_TRUE(first.SetValueText("20120315083000;2;30;Visit;0611223344;5"));
    // The first field is no date, so the slot counts as free and its other fields are not shown,
    // even though they hold text.
    EXPECT_TRUE(unit.Add<TNodVarString>(appoint, "APT1").SetValueText("garbage;1;2"));
    auto& form = Open<TWFormRendezVous>(appoint);
    TStringGrid& grid = *form.Grid();
    // Cells are addressed by column, then row. Row 0 holds the titles and column 0 the
    // appointment's number, so APT0 is in row 1 and APT1 in row 2.
    EXPECT_EQ(grid.Cell(1, 0), "Date (UTC)");
    EXPECT_EQ(grid.Cell(2, 0), "Date (Local)");
    EXPECT_EQ(grid.Cell(7, 0), "Status");
    EXPECT_EQ(grid.Cell(0, 1), "0");
    const TKernelTime utc = PartsToSeconds(2012, 3, 15, 8, 30, 0, 0);
    EXPECT_EQ(grid.Cell(1, 1), "15/03/2012 08:30:00");
    // The local time is worked out with the kernel's own conversion, so the test holds in whatever
    // time zone it runs.
    EXPECT_EQ(grid.Cell(2, 1), SecondsToText(UtcToLocal(utc), kDateLong));
    EXPECT_EQ(grid.Cell(3, 1), "2");
    EXPECT_EQ(grid.Cell(5, 1), "Visit");
    EXPECT_EQ(grid.Cell(7, 1), "R\xE9ussi");
    EXPECT_EQ(grid.Cell(1, 2), "Libre");
    EXPECT_EQ(grid.Cell(3, 2), "");
    EXPECT_EQ(grid.ColWidth(7), 190);
    form.ToolBar()->SpBValider.UserClick();
    Tick();
    // The grid is for reading only: a validation leaves the appointment's text exactly as the unit
    // gave it.
    EXPECT_EQ(first.GetValueText(), "20120315083000;2;30;Visit;0611223344;5");
}

} // namespace
