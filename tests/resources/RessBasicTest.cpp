/*
 * Runs digital, analogue, text and four-input resources against changing inputs and checks the
 * value, output, witness, status and texts that result. A test typically makes a resource, links
 * its input to a variable, lets the start period pass and then changes the variable. A change
 * shows in the resource once the clock has been moved on, so most checks follow an Advance, often
 * of 200 ms. The digital tests share the boolean `variable` and the analogue ones the numeric
 * `number`, so resources linked to the same source move together. Many case tables are sequences
 * in which a row starts from the state the row before it left.
 */
#include "resources/RessFixtures.h"

#include <functional>
#include <vector>

namespace {

class RessBasic : public TRessTest {
protected:
    // Uses EXPECT and not ASSERT because a fatal assertion can stand only in a function that
    // returns void. A failed Make is therefore reported, but the next line still dereferences the
    // pointer.
    TNodRessDigital* Digital()
    {
        TNodRessDigital* ress = Make<TNodRessDigital>();
        EXPECT_NE(ress, nullptr);
        Link(*ress, TRessDigitalProp::InLink, *variable);
        return ress;
    }
    TNodRessAnalog* Analog()
    {
        TNodRessAnalog* ress = Make<TNodRessAnalog>();
        EXPECT_NE(ress, nullptr);
        Link(*ress, TRessAnalogProp::InLink, *number);
        return ress;
    }
    // Sets the source and lets 200 ms pass, so that the caller can read the result at once. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    void Set(double x)
    {
        ASSERT_TRUE(number->SetDouble(x));
        Advance(200);
    }
    // Time until the digital output reaches `on`, at most `limitMs`.
    std::int64_t OutputAfter(TNodRessDigital& ress, bool on, std::int64_t limitMs)
    {
        // Moves the clock in steps of 10 ms, so the result is that coarse, and time really passes
        // for everything else in the tree. It returns 0 if the output is already there. A result
        // equal to the limit does not tell whether the output arrived, so callers look at Output()
        // as well.
        std::int64_t t = 0;
        while (ress.Output() != on && t < limitMs) {
            Advance(10);
            t += 10;
        }
        return t;
    }
};

TEST_F(RessBasic, DigitalManualModesAndTexts)
{
    TNodRessDigital* ress = Digital();
    PastStart();
    struct TCase {
        bool input;
        int manual;
        bool value;
        const char* text;
    };
    // Mode 0 follows the input, 1 forces on and 2 forces off. The rows cross the modes with the
    // opposite input: with input true and mode 2 the value is false and the text gains "(Manual)".
    const TCase cases[] = {
        { true, 0, true, "ON" }, { false, 0, false, "OFF" }, { true, 2, false, "OFF(Manual)" },
        { false, 1, true, "ON(Manual)" }, { true, 5, false, "OFF(Manual)" }, // clamped to 2
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(variable->SetBool(c.input));
        // The property is an 8-bit number, while the table keeps plain int so that an out-of-range
        // mode such as 5 can be written as it is.
        ASSERT_TRUE(ress->SetPropSmall(TRessDigitalProp::Manual, static_cast<std::int8_t>(c.manual)));
        Advance(200);
        EXPECT_EQ(ress->Value(), c.value) << c.text;
        EXPECT_EQ(ress->Witness(), c.value) << c.text;
        EXPECT_EQ(ress->GetValueText(), c.text);
    }
    std::string choices;
    // The '#' marks the mode in force. It stands at 2 because the last row's 5 was clamped to 2.
    // The result 1 goes with a list of choices; the analogue variable answers 2 and gives its
    // value instead.
    EXPECT_EQ(ress->GetManualChoices(choices, 255), 1);
    EXPECT_EQ(choices, "0=Automatic|1=ON|#2=OFF");
    ress->SetValueFromText("0");
    EXPECT_EQ(ress->Manual(), 0);
    ASSERT_TRUE(ress->SetPropText(TRessDigitalProp::TrueStr, std::string(40, 'T')));
    // The legend is cut, not refused: setting 40 characters succeeds and 31 are kept.
    EXPECT_EQ(ress->GetPropText(TRessDigitalProp::TrueStr).size(), 31u);
}

TEST_F(RessBasic, DigitalOutputDelays)
{
    struct TCase {
        const char* what;
        // In seconds, while the other times of the table are in milliseconds.
        std::int32_t up, down, minimum, maximum;
        std::int64_t valueOnMs; // how long Value stays true
        bool outputRises;
        std::int64_t risesWithin;
        std::int64_t staysOnAtLeast; // after Value falls (0: no check)
    };
    // In the first row the value falls after 8 s of a 10 s delay, so the output may not rise at
    // all. In the second it has 11 s and must rise by 10.1 s. In the third the value lasts 2 s, so
    // about 28 s of the 30 s minimum remain when it falls; 27 s are required, to leave some
    // tolerance.
    const TCase cases[] = {
        { "up delay 10 s, 8 s on", 10, 0, 0, 0, 8000, false, 0, 0 },
        { "up delay 10 s, 11 s on", 10, 0, 0, 0, 11000, true, 10100, 0 },
        { "minimum 30 s, 2 s on", 0, 0, 30, 0, 2000, true, 200, 27000 },
    };
    int n = 0;
    for (const TCase& c : cases) {
        // A new resource for each row, named D1, D2 and D3, so that no running delay is carried
        // over from the row before.
        TNodRessDigital* ress = Make<TNodRessDigital>("D" + std::to_string(++n));
        Link(*ress, TRessDigitalProp::InLink, *variable);
        ASSERT_TRUE(ress->SetPropLong(TRessDigitalProp::OutUpDelay, c.up));
        ASSERT_TRUE(ress->SetPropLong(TRessDigitalProp::OutDownDelay, c.down));
        ASSERT_TRUE(ress->SetPropLong(TRessDigitalProp::OutMinDelay, c.minimum));
        ASSERT_TRUE(ress->SetPropLong(TRessDigitalProp::OutMaxDelay, c.maximum));
        PastStart();
        ASSERT_TRUE(variable->SetBool(true));
        // The wait is limited to the time the value is meant to stay true. In the first row it
        // uses up the full 8 s and returns 8000.
        const std::int64_t rose = OutputAfter(*ress, true, c.valueOnMs);
        EXPECT_EQ(ress->Output(), c.outputRises) << c.what;
        if (c.outputRises) {
            EXPECT_LE(rose, c.risesWithin) << c.what;
        }
        // Spends what is left of the true phase. In the second row, a rise after about 10 s leaves
        // about 1 s, so the value stays true for 11 s in all.
        Advance(c.valueOnMs - rose);
        ASSERT_TRUE(variable->SetBool(false));
        if (c.staysOnAtLeast > 0) {
            // The limit of 40 s lies above the 30 s minimum, so a correct output falls inside the
            // wait and the returned time is its real duration.
            EXPECT_GE(OutputAfter(*ress, false, 40000), c.staysOnAtLeast) << c.what;
        }
        (void)OutputAfter(*ress, false, 40000);
        EXPECT_FALSE(ress->Output()) << c.what;
        ASSERT_TRUE(plant->Root()->FindPath(ress->GetRootPath()) == ress);
        // Removes the resource so that it no longer follows `variable` in the next row. The
        // pointer must not be used after this; the check before it makes sure that the path still
        // leads to this very node.
        ASSERT_TRUE(folder->DeleteChild(ress));
    }
}

TEST_F(RessBasic, DigitalMaximumDurationCutsTheOutput)
{
    TNodRessDigital* ress = Digital();
    ASSERT_TRUE(ress->SetPropLong(TRessDigitalProp::OutMaxDelay, 60));
    PastStart();
    ASSERT_TRUE(variable->SetBool(true));
    // The checks fall at 0.2 s, 59.2 s and 61.2 s after the input rises, on both sides of the 60 s
    // limit. At 71.2 s the output must still be off, although the input has stayed true all along.
    Advance(200);
    ASSERT_TRUE(ress->Output());
    Advance(59000);
    EXPECT_TRUE(ress->Output());
    Advance(2000);
    EXPECT_FALSE(ress->Output()) << "falls after 60 s though Value stays true";
    Advance(10000);
    EXPECT_FALSE(ress->Output()) << "until Value has been false and true again";
    ASSERT_TRUE(variable->SetBool(false));
    // The false phase has to last long enough to be seen by the resource; without this Advance the
    // two writes would fall in the same instant and it might never notice the fall.
    Advance(200);
    ASSERT_TRUE(variable->SetBool(true));
    Advance(200);
    EXPECT_TRUE(ress->Output());
}

TEST_F(RessBasic, AnalogScalingRoundingAndDeadBand)
{
    TNodRessAnalog* ress = Analog();
    ASSERT_TRUE(ress->SetPropSmall(TRessAnalogProp::Decimal, 1));
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::Hysteresis, 1));
    PastStart();
    struct TCase {
        double input;
        double value;
    };
    // Decimal 1, dead band 1: 20.4 stays at 20.0, 20.6 moves.
    for (const TCase& c : { TCase { 20.0, 20.0 }, TCase { 20.4, 20.0 }, TCase { 20.6, 20.6 }, TCase { 20.24, 20.6 },
             TCase { 21.26, 21.3 } }) {
        // The rows depend on each other, since the band is measured from the value held. From
        // 20.6, an input of 20.24 is 0.36 away and ignored, while 21.26 is 0.66 away and taken,
        // rounded to 21.3. With the 0.4 held and the 0.6 taken before, this fits a band of 1 that
        // reaches half a unit to each side.
        Set(c.input);
        EXPECT_DOUBLE_EQ(ress->Value(), c.value) << c.input;
    }
    // Input × InFA + InFB, then Output = Value × OutFA + OutFB.
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::Hysteresis, 0));
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::InFA, 2));
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::InFB, 1));
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::OutFA, 0.5));
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::OutFB, -1));
    Set(10);
    // Input keeps the raw 10; the value is 10 x 2 + 1 = 21 and the output 21 x 0.5 - 1 = 9.5. The
    // output is thus computed from the converted value and not from the input.
    EXPECT_DOUBLE_EQ(ress->Input(), 10);
    EXPECT_DOUBLE_EQ(ress->Value(), 21);
    EXPECT_DOUBLE_EQ(ress->Output(), 9.5);
    ASSERT_TRUE(ress->SetPropText(TRessAnalogProp::Unit, "degC and more"));
    EXPECT_EQ(ress->GetPropText(TRessAnalogProp::Unit), "degC and more");
    ASSERT_TRUE(ress->SetPropText(TRessAnalogProp::Unit, "°C"));
    // The unit follows the number without a space; a unit that wants one has to bring it along.
    EXPECT_EQ(ress->GetValueText(), "21,0°C");
}

TEST_F(RessBasic, AnalogLimitsClampAndFault)
{
    TNodRessAnalog* ress = Analog();
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::MaxLimit, 100));
    PastStart();
    struct TCase {
        double x;
        double value;
        bool minLevel, maxLevel;
        TRessStatus status;
    };
    // Only the maximum is set, yet -3 is cut to 0, so the minimum of 0 applies too. An input of
    // exactly 0 is inside the limits and clears the fault. The rows at 50 and 0 after each fault
    // show that level and status do not latch.
    const TCase cases[] = {
        { 50, 50, false, false, TRessStatus::Resting },
        { 120, 100, false, true, TRessStatus::Fault },
        { 50, 50, false, false, TRessStatus::Resting },
        { -3, 0, true, false, TRessStatus::Fault },
        { 0, 0, false, false, TRessStatus::Resting },
    };
    for (const TCase& c : cases) {
        Set(c.x);
        EXPECT_DOUBLE_EQ(ress->Value(), c.value) << c.x;
        EXPECT_EQ(ress->MinLevel(), c.minLevel) << c.x;
        EXPECT_EQ(ress->MaxLevel(), c.maxLevel) << c.x;
        EXPECT_EQ(ress->GetPropBool(TRessAnalogProp::MaxLevel), c.maxLevel) << c.x;
        EXPECT_EQ(ress->Status(), c.status) << c.x;
    }
    // A maximum below the minimum is raised to it.
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::MinLimit, 10));
    // The set itself succeeds with 5. After the next computation the property reads 10, and the
    // input of 20 is cut to that and reported as being at the maximum.
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::MaxLimit, 5));
    Set(20);
    EXPECT_DOUBLE_EQ(ress->GetPropDouble(TRessAnalogProp::MaxLimit), 10);
    EXPECT_DOUBLE_EQ(ress->Value(), 10);
    EXPECT_TRUE(ress->MaxLevel());
}

TEST_F(RessBasic, AnalogWithoutLimitsNeverFaults)
{
    TNodRessAnalog* ress = Analog();
    PastStart();
    // Nothing is set here, and -1e9 passes unchanged, whereas in the test above, with a maximum
    // set, -3 was cut. An unlimited variable must not be clamped by a default of 0.
    for (double x : { -1e9, 1e9, 0.0 }) {
        Set(x);
        EXPECT_DOUBLE_EQ(ress->Value(), x);
        EXPECT_FALSE(ress->Fault());
    }
}

TEST_F(RessBasic, AnalogWindowTurnsTheWitnessWithItsReturnBand)
{
    TNodRessAnalog* ress = Analog();
    // The window's usual thresholds (a variable made at run time starts with a low one of 0, below).
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::WMin, 10));
    PastStart();
    struct TCase {
        double x;
        bool witness;
        char state;
    };
    // 10 / 90 / 1: on above 90, off again at 89 or below.
    const TCase cases[] = { { 50, false, '=' }, { 95, true, '+' }, { 89.5, true, '+' }, { 89, false, '=' },
        { 5, true, '-' }, { 10.5, true, '-' }, { 11, false, '=' } };
    // The order of the rows is the test: 89.5 is still '+' only because 95 came before it. At the
    // low end, 5 switches on, 10.5 is above the threshold of 10 but inside the band of 1, and 11
    // switches off.
    for (const TCase& c : cases) {
        Set(c.x);
        EXPECT_EQ(ress->Witness(), c.witness) << c.x;
        EXPECT_EQ(ress->GetStateChar(), c.state) << c.x;
    }
    Set(95);
    EXPECT_EQ(ress->GetValueText(), "95,00 Max. Threshold Alarm");
    // The state, the unit on three characters, the value on ten.
    ASSERT_TRUE(ress->SetPropText(TRessAnalogProp::Unit, "m3/h"));
    // Sixteen characters: the state, a space, "m3/" cut from "m3/h", a colon, and "95,00" padded
    // on the left to ten.
    EXPECT_EQ(ress->GetLabel16(), "+ m3/:     95,00");
    // The window's hysteresis is kept as its absolute value; a maximum below the minimum is raised.
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::WHysteresis, -3));
    EXPECT_DOUBLE_EQ(ress->GetPropDouble(TRessAnalogProp::WHysteresis), 3);
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::WMax, 1));
    // The raised maximum is read after a computation, while the hysteresis above reads back as 3
    // directly after the set.
    Set(50);
    EXPECT_DOUBLE_EQ(ress->GetPropDouble(TRessAnalogProp::WMax), 10);
}

// A variable made on a page reads 0 until it has a value: it starts quiet (low threshold 0, journal mode "No"),
// where the usual low threshold of 10 would have it in "Min. Threshold Alarm" the moment it is made. One that a
// saved tree brings keeps the thresholds of the tree, the usual 10 / 90 where the record says nothing.
TEST_F(RessBasic, AnalogMadeAtRunTimeStartsQuiet)
{
    TNodRessAnalog* made = Make<TNodRessAnalog>();
    ASSERT_NE(made, nullptr);
    PastStart();
    Advance(200);
    EXPECT_DOUBLE_EQ(made->GetPropDouble(TRessAnalogProp::WMin), 0);
    EXPECT_DOUBLE_EQ(made->GetPropDouble(TRessAnalogProp::WMax), 90);
    // Without a link the value is 0. The low threshold is 0 as well, and a value equal to it does
    // not count as below, so no alarm text appears.
    EXPECT_EQ(made->GetValueText(), "0,00");
    EXPECT_FALSE(made->Witness());
    EXPECT_EQ(made->GetPropSmall(TRessProp::Jrnl), 0);

    // The flag has to be on while the node is being made, since that is when its starting
    // thresholds are chosen. It is cleared before the checks, so that a failed ASSERT does not
    // leave the tree in the loading state.
    root->SetLoading(true);
    TNodRessAnalog* loaded = Make<TNodRessAnalog>("Loaded");
    root->SetLoading(false);
    ASSERT_NE(loaded, nullptr);
    EXPECT_DOUBLE_EQ(loaded->GetPropDouble(TRessAnalogProp::WMin), 10);
}

TEST_F(RessBasic, AnalogManualValue)
{
    TNodRessAnalog* ress = Analog();
    PastStart();
    Set(42);
    // The '#' makes the rest a manual value and switches to manual in one step. The text is taken
    // with a point but shown with a comma, as "#12,5" in the choices below.
    ress->SetValueFromText("#12.5");
    Advance(200);
    EXPECT_EQ(ress->Manual(), 1);
    EXPECT_DOUBLE_EQ(ress->Value(), 12.5);
    EXPECT_EQ(ress->GetValueText(), "12,50(Manual)");
    std::string text;
    EXPECT_EQ(ress->GetManualChoices(text, 255), 2);
    EXPECT_EQ(text, "#12,5");
    ress->SetValueFromText("");
    EXPECT_EQ(ress->Manual(), 1) << "an empty text does nothing";
    // Without the '#' the number is not taken as a value: the variable returns to automatic and
    // shows the 42 of its source, not 3.
    ress->SetValueFromText("3");
    Advance(200);
    EXPECT_EQ(ress->Manual(), 0);
    EXPECT_DOUBLE_EQ(ress->Value(), 42);
}

TEST_F(RessBasic, StringOutputManualAndWitness)
{
    TNodRessString* ress = Make<TNodRessString>();
    ASSERT_NE(ress, nullptr);
    TNod* text = TNod::Create(TNodVarString::StaticClass(), "T", *plant);
    // This test creates its source itself, so it also has to start it; the same goes for the two
    // sources made in the last test.
    text->Command(TNodCommand::Start);
    Link(*ress, TRessStringProp::InLink, *text);
    // No delays, and its journal is the pulse journal.
    EXPECT_EQ(ress->ChildById(TRessProp::WUpDelay), nullptr);
    EXPECT_TRUE(ress->HasOption(TRessOption::PulseJournal));
    PastStart();
    EXPECT_EQ(ress->Output(), "");
    // The witness of a text follows whether there is any text: no output, no witness; "Door open"
    // switches it on.
    EXPECT_FALSE(ress->WitnessInput());
    ASSERT_TRUE(text->SetValueText("Door open"));
    Advance(200);
    EXPECT_EQ(ress->Output(), "Door open");
    EXPECT_TRUE(ress->Witness());
    ASSERT_TRUE(ress->SetPropSmall(TRessStringProp::Manual, 1));
    Advance(200);
    // No manual text was set, so the forced output shows the starting one, "---", in place of the
    // linked text.
    EXPECT_EQ(ress->Output(), "---");
    EXPECT_EQ(ress->GetValueText(), "---(Manual)");
}

TEST_F(RessBasic, RemoteWritesReachOnlyAnUnlinkedInput)
{
    TNodRessDigital* linked = Digital();
    TNodRessDigital* free = Make<TNodRessDigital>();
    TNodRessAnalog* analog = Make<TNodRessAnalog>();
    PastStart();
    struct TCase {
        TNodRess* ress;
        int flag;
        const char* text;
        const char* input;
    };
    // With flag 1 a digital input reads "A" as true and "x" as false; with flag 0 it takes "1" as
    // true. The linked one keeps the False of its source. The last row relies on the one before
    // it: an analogue input ignores flag 1, so 12,5 stays and 99 is not taken.
    const TCase cases[] = {
        { free, 1, "A", "True" },
        { free, 1, "x", "False" },
        { free, 0, "1", "True" },
        { linked, 1, "A", "False" },
        { analog, 0, "12.5", "12,5" },
        { analog, 1, "99", "12,5" },
    };
    for (const TCase& c : cases) {
        c.ress->SetFromText(c.flag, c.text);
        // The id of the input belongs to the class, so it is chosen by comparing the pointer with
        // the one analogue resource in the table.
        const std::int32_t id = c.ress == analog ? TRessAnalogProp::InLink : TRessDigitalProp::InLink;
        EXPECT_EQ(c.ress->ChildById(id)->GetValueText(), c.input) << c.ress->GetName() << " " << c.text;
    }
}

// Adds nothing to the base; it only gives the test a suite name of its own.
class RessDIY : public TRessTest { };

TEST_F(RessDIY, FourLinkedInputsMakeTheResource)
{
    TNodRessDIY* ress = Make<TNodRessDIY>();
    ASSERT_NE(ress, nullptr);
    TNod* status = TNod::Create(TNodVarString::StaticClass(), "S", *plant);
    TNod* fault = TNod::Create(TNodVarBoolean::StaticClass(), "F", *plant);
    status->Command(TNodCommand::Start);
    fault->Command(TNodCommand::Start);
    // Three of the four inputs are linked. The synchronisation input is left free on purpose, for
    // the last check of the test.
    Link(*ress, TRessDIYProp::InStatus, *status);
    Link(*ress, TRessDIYProp::InFault, *fault);
    Link(*ress, TRessDIYProp::InWitness, *variable);
    ASSERT_TRUE(ress->SetPropLong(TRessProp::WUpDelay, 5));
    PastStart();
    ASSERT_TRUE(status->SetValueText("Burner lock-out"));
    ASSERT_TRUE(variable->SetBool(true));
    // The witness delay is 5 s: after 4 s the witness must still be off, after 6 s it must be on.
    Advance(4000);
    EXPECT_FALSE(ress->Witness());
    Advance(2000);
    EXPECT_TRUE(ress->Witness());
    EXPECT_EQ(ress->GetPropText(TRessDIYProp::Status), "Burner lock-out");
    ASSERT_TRUE(fault->SetBool(true));
    Advance(200);
    EXPECT_EQ(ress->Status(), TRessStatus::Fault);
    // In fault, the displayed text is the status text set between "##" marks; StatusText() itself
    // stays without them.
    EXPECT_EQ(ress->GetDisplayValue(), "##Burner lock-out##");
    // A remote text reaches the status input only while it is not linked.
    ress->SetFromText(0, "remote");
    Advance(200);
    EXPECT_EQ(ress->StatusText(), "Burner lock-out");
    EXPECT_FALSE(ress->Synchro()) << "an unlinked input reads false";
}

} // namespace
