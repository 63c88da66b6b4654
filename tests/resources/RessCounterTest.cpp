/*
 * Drives the edge and analog counter and the chronometer from outside, as nodes of a small tree:
 * properties and input nodes are written, simulated time runs the scheduler, then count, texts,
 * witness and journal are read back. The tests share one Boolean variable and one analog variable
 * as signal sources, so several resources in a test can follow the same signal. Order matters:
 * mode, coefficient and starting level are set before the start-up time has passed, and every
 * change of a signal needs time after it before its effect can be read. The chronometer fixture
 * builds on the counter fixture to reuse its helpers.
 */
#include "resources/RessFixtures.h"
#include "resources/Ress_Chrono.h"
#include "resources/Ress_Counter.h"

#include <string>
#include <vector>

namespace {

namespace P = TRessCounterProp;

class RessCounter : public TRessTest {
protected:
    // A counter on ":Plant.B" (its analog input, after a change of mode, on ":Plant.X").
    TNodRessCptDcpt* Counter()
    {
        TNodRessCptDcpt* ress = Make<TNodRessCptDcpt>();
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand
        // in a function that returns a pointer.
        EXPECT_NE(ress, nullptr);
        Link(*ress, P::In, *variable);
        return ress;
    }
    // Sets the shared variable and lets 200 ms pass, so that the counter sees this level before
    // the next one is written. Two writes with no time between them would hide an edge.
    void Input(bool on)
    {
        ASSERT_TRUE(variable->SetBool(on));
        Advance(200);
    }
    // Writes an input of the resource directly, not through a link. No time passes here: the
    // caller must advance before reading the effect, and can so change several inputs for the same
    // cycle.
    static void Write(TNodRess& ress, std::int32_t id, bool on)
    {
        TNod* input = ress.ChildById(id);
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->SetBool(on));
    }
};

TEST_F(RessCounter, EdgesCountOnTheChosenFront)
{
    struct TCase {
        std::int8_t fall;
        bool initial;
        std::vector<bool> inputs;
        // The number of counted edges, before the coefficient is applied.
        double value;
    };
    // The initial state counts nothing; the rising mode counts false-to-true, the falling mode the reverse.
    const TCase cases[] = {
        { TRessCounterFall::Rising, true, { false, true, false, true }, 2 },
        { TRessCounterFall::Rising, false, { true, false, true }, 2 },
        { TRessCounterFall::Falling, true, { false, true, false }, 2 },
        { TRessCounterFall::Falling, false, { true, false, true }, 1 },
    };
    for (const TCase& c : cases) {
        // The level must be in place before the counter starts: it is the reference against which
        // the first edge is judged.
        ASSERT_TRUE(variable->SetBool(c.initial));
        TNodRessCptDcpt* ress = Counter();
        ASSERT_TRUE(ress->SetPropSmall(P::Fall, c.fall));
        ASSERT_TRUE(ress->SetPropDouble(P::Coef, 2.5));
        // Leaves half a second beyond the three-second start, so that the initial level has been
        // read before the first input changes.
        Advance(3500);
        EXPECT_EQ(ress->Value(), 0) << int(c.fall) << c.initial;
        for (bool on : c.inputs) Input(on);
        // Rising from true with false, true, false, true has two rises, so 2 x 2.5 = 5; falling
        // from false with true, false, true has one fall, so 2.5. These products are exact in
        // binary, which allows a plain comparison.
        EXPECT_EQ(ress->Value(), c.value * 2.5) << int(c.fall) << c.initial;
    }
}

TEST_F(RessCounter, AnalogModeAddsIncreasesOnlyAndKeepsTheLink)
{
    // The reading at the start is the reference and is not counted itself: the first step to 12
    // adds 1.5, not 12.
    ASSERT_TRUE(number->SetDouble(10.5));
    TNodRessCptDcpt* ress = Make<TNodRessCptDcpt>();
    ASSERT_NE(ress, nullptr);
    Link(*ress, P::In, *number);
    ASSERT_TRUE(ress->SetPropDouble(P::Coef, 2));
    // The link is written before the mode, while the input is still Boolean, so the change of
    // input type has to carry the link over.
    ASSERT_TRUE(ress->SetPropSmall(P::Fall, TRessCounterFall::Analog));
    PastStart();
    // The input is now analog and still reads ":Plant.X".
    TNod* input = ress->ChildById(P::In);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->As<TNodPropIOInAnalog>(), nullptr);
    EXPECT_EQ(input->ChildById(kLinkId)->GetValueText(), number->GetRootPath());
    // The fall to 10.5 adds nothing but moves the reference down. If the reference stayed at 12,
    // the second 12 would add nothing and the result would be 3, not 6.
    for (double x : { 12.0, 10.5, 12.0 }) {
        ASSERT_TRUE(number->SetDouble(x));
        Advance(200);
    }
    EXPECT_DOUBLE_EQ(ress->Value(), 6); // (1.5 + 0 + 1.5) x 2
    // Back to edges: a Boolean input again; an input that never resolved its link keeps no text.
    ASSERT_TRUE(ress->SetPropSmall(P::Fall, TRessCounterFall::Rising));
    TNodRessCptDcpt* unlinked = Make<TNodRessCptDcpt>();
    ASSERT_TRUE(unlinked->SetPropSmall(P::Fall, TRessCounterFall::Analog));
    Advance(200);
    // The input is fetched again by its id, because the change of mode puts a node of another type
    // in its place.
    ASSERT_NE(ress->ChildById(P::In)->As<TNodPropIOInBoolean>(), nullptr);
    EXPECT_EQ(unlinked->ChildById(P::In)->ChildById(kLinkId)->GetValueText(), "");
}

TEST_F(RessCounter, ACopyKeepsTheAnalogInputItsLinkAndTheCount)
{
    ASSERT_TRUE(number->SetDouble(1));
    TNodRessCptDcpt* ress = Make<TNodRessCptDcpt>("Meter");
    ASSERT_NE(ress, nullptr);
    ASSERT_TRUE(ress->SetPropSmall(P::Fall, TRessCounterFall::Analog));
    Link(*ress, P::In, *number);
    ASSERT_TRUE(ress->SetPropDouble(P::Value, 5));
    // The copy is written and read back as a saved tree is: its mode, then its analog input, are loaded.
    TNod* made = ress->Duplicate("Meter2");
    ASSERT_NE(made, nullptr);
    auto* copy = made->As<TNodRessCptDcpt>();
    ASSERT_NE(copy, nullptr);
    // The duplicate is started explicitly before its mode, link and count are checked.
    copy->Command(TNodCommand::Start);
    EXPECT_EQ(copy->Fall(), TRessCounterFall::Analog);
    TNod* input = copy->ChildById(P::In);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->As<TNodPropIOInAnalog>(), nullptr);
    EXPECT_EQ(input->ChildById(kLinkId)->GetValueText(), number->GetRootPath());
    EXPECT_EQ(copy->Value(), 5);
    PastStart();
    ASSERT_TRUE(number->SetDouble(3.5));
    Advance(200);
    // The stored 5 plus the increase from 1 to 3.5 gives 7.5.
    EXPECT_EQ(copy->Value(), 7.5);
    // The original still follows the same number and counts the same increase, so duplicating did
    // not take its link away.
    EXPECT_EQ(ress->Value(), 7.5);
}

TEST_F(RessCounter, CountStaysWithinItsBounds)
{
    TNodRessCptDcpt* ress = Counter();
    ASSERT_TRUE(ress->SetPropDouble(P::Value, 2));
    ASSERT_TRUE(ress->SetPropDouble(P::Coef, 5));
    // Counting down, one edge takes the coefficient off: 2 - 5 would be -3, and the count stops at
    // 0.
    Write(*ress, P::Countdown, true);
    PastStart();
    Input(true);
    EXPECT_EQ(ress->Value(), 0); // not -3
    Write(*ress, P::Countdown, false);
    // One below the upper bound, so that a single edge worth 5 would overshoot it.
    ASSERT_TRUE(ress->SetPropDouble(P::Value, TNodRessCptDcpt::kMax - 1));
    // The fall adds nothing in this mode, but without it the next write of true would be no edge.
    Input(false);
    Input(true);
    EXPECT_EQ(ress->Value(), TNodRessCptDcpt::kMax);
    // Writes out of range are clamped: a negative coefficient or set value cannot be stored.
    struct TCase {
        std::int32_t id;
        double written;
        double stored;
    };
    const TCase cases[] = {
        { P::Coef, -4, 0 },
        { P::SetPoint, -1, 0 },
        { P::Value, 1e15, TNodRessCptDcpt::kMax },
        { P::Shot, -7, 0 },
        { P::Delta, 1e20, TNodRessCptDcpt::kMax },
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(ress->SetPropDouble(c.id, c.written));
        EXPECT_EQ(ress->GetPropDouble(c.id), c.stored) << c.id;
    }
    // A mode beyond the known ones is stored as Analog, not refused.
    ASSERT_TRUE(ress->SetPropSmall(P::Fall, 9));
    EXPECT_EQ(ress->Fall(), TRessCounterFall::Analog);
}

TEST_F(RessCounter, ClearSetAndInhibition)
{
    TNodRessCptDcpt* ress = Counter();
    ASSERT_TRUE(ress->SetPropDouble(P::SetPoint, 40));
    PastStart();
    Input(true);
    Input(false);
    EXPECT_EQ(ress->Value(), 1);
    // Inhibited edges are lost, not counted later.
    Write(*ress, P::Inhibition, true);
    Input(true);
    // The input is false again before the inhibition ends, so its release meets no pending level
    // that could pass for an edge.
    Input(false);
    Write(*ress, P::Inhibition, false);
    Advance(200);
    EXPECT_EQ(ress->Value(), 1);
    // Set and Clear act while true, even inhibited; Clear wins.
    Write(*ress, P::Inhibition, true);
    Write(*ress, P::Set, true);
    Advance(200);
    EXPECT_EQ(ress->Value(), 40);
    Write(*ress, P::Clear, true);
    Advance(200);
    EXPECT_EQ(ress->Value(), 0);
    Write(*ress, P::Clear, false);
    // Set and the inhibition are still true here, so this rise adds nothing: the count goes back
    // to 40, not 41.
    Input(true);
    EXPECT_EQ(ress->Value(), 40); // still held by Set
}

TEST_F(RessCounter, SnapshotOnTheRiseOnly)
{
    TNodRessCptDcpt* ress = Counter();
    // A stored shot other than 0 shows that the first delta is taken against the old shot, before
    // the new one replaces it.
    ASSERT_TRUE(ress->SetPropDouble(P::Shot, 1));
    PastStart();
    for (int n = 0; n < 3; ++n) {
        Input(true);
        Input(false);
    }
    Write(*ress, P::Rise, true);
    Advance(200);
    EXPECT_EQ(ress->Shot(), 3);
    EXPECT_EQ(ress->Delta(), 2); // 3 minus the stored shot
    // Held true: no second snapshot.
    Input(true);
    Input(false);
    EXPECT_EQ(ress->Shot(), 3);
    // The snapshot input has to be seen false before it can trigger again. The count is 4 by then,
    // so the next delta is 4 - 3 = 1.
    Write(*ress, P::Rise, false);
    Advance(200);
    Write(*ress, P::Rise, true);
    Advance(200);
    EXPECT_EQ(ress->Shot(), 4);
    EXPECT_EQ(ress->Delta(), 1);
}

TEST_F(RessCounter, WitnessReachesTheSetPointAndIsJournalled)
{
    TNodJrnl* journal = MakeJournal();
    // Keeps its default set value, for comparison with the counter whose set value is 2.
    TNodRessCptDcpt* zero = Counter();
    TNodRessCptDcpt* ress = Counter();
    ASSERT_TRUE(ress->SetPropSmall(TRessProp::Jrnl, 3)); // appearances and disappearances
    ASSERT_TRUE(ress->SetPropBool(TRessProp::WAlarm, true));
    ASSERT_TRUE(ress->SetPropDouble(P::SetPoint, 2));
    PastStart();
    ASSERT_TRUE(journal->JrnlReady());
    EXPECT_TRUE(zero->Witness()); // a set value of 0 is always reached
    // Marks the end of the start-up events, so that the check below sees just what the edges and
    // Clear cause.
    const std::int32_t before = journal->LastEventId();
    Input(true);
    Input(false);
    EXPECT_FALSE(ress->Witness());
    Input(true);
    EXPECT_TRUE(ress->Witness());
    EXPECT_EQ(ress->Status(), TRessStatus::Appeared);
    // Clearing takes the count from 2 to 0, below the set value, which ends the witness and gives
    // the disappearance.
    Write(*ress, P::Clear, true);
    Advance(200);
    EXPECT_FALSE(ress->Witness());
    std::vector<JrnlEventKind> events;
    // Walks from oldest to newest, since the expected list also fixes the order. The source filter
    // keeps out events of the other counter.
    for (const TJrnlEvent* e = journal->OldestEvent(); e != nullptr; e = e->Newer())
        if (e->Id() > before && e->Source() == ress) events.push_back(e->Record().Kind);
    EXPECT_EQ(events, (std::vector { JrnlEventKind::Appearance, JrnlEventKind::Disappearance }));
}

TEST_F(RessCounter, TextsLabelAndRemoteWrites)
{
    TNodRessCptDcpt* ress = Make<TNodRessCptDcpt>();
    // The literal is split because a hex escape takes in every hex digit that follows: the "a"
    // would otherwise become part of it.
    ASSERT_TRUE(ress->SetPropText(P::Unit,
        "m3 \xE9"
        "au"));
    ASSERT_TRUE(ress->SetPropSmall(P::Integer, 4));
    ASSERT_TRUE(ress->SetPropSmall(P::Decimal, 1));
    ASSERT_TRUE(ress->SetPropDouble(P::Value, 12.34));
    EXPECT_EQ(ress->GetValueText(),
        "0012,3m3 \xE9"
        "au");
    // The label is 16 characters: five of the unit with the accent removed, a colon, and the
    // number right-aligned in ten.
    EXPECT_EQ(ress->GetLabel16(), "m3 ea:    0012,3");
    // Too long for the ten characters of the number, so the label changes to exponent form,
    // rounded to six significant digits.
    ASSERT_TRUE(ress->SetPropDouble(P::Value, 12345678901234.0));
    EXPECT_EQ(ress->GetLabel16(), "m3 ea:1,23457E13");
    // Kind 0 sets the count as it stands; another kind drives an unlinked inhibition ("A" active).
    ress->SetFromText(0, "7,5");
    EXPECT_EQ(ress->Value(), 7.5);
    ress->SetFromText(1, "");
    EXPECT_TRUE(ress->ChildById(P::Inhibition)->GetBool());
    // The written state is the reverse of the inhibition: "A" lifts it.
    ress->SetFromText(1, "A");
    EXPECT_FALSE(ress->ChildById(P::Inhibition)->GetBool());
}

// ---- the chronometer ----

namespace C = TRessChronoProp;

class RessChrono : public RessCounter {
protected:
    TNodRessChrono* Chrono()
    {
        TNodRessChrono* ress = Make<TNodRessChrono>();
        EXPECT_NE(ress, nullptr);
        Link(*ress, C::Input, *variable);
        return ress;
    }
    // Long spans in one-minute steps: every step is one cycle of the resource.
    void AdvanceLong(std::int64_t ms)
    {
        // Two days take 2,880 passes this way instead of 17,280,000 at 10 ms. The chronometer must
        // therefore add the whole time elapsed since its last cycle, not one second per cycle.
        clock.Advance(
            ms, [this] { root->Run(); }, 60000);
    }
};

TEST_F(RessChrono, CountsRunningSecondsOnly)
{
    TNodRessChrono* ress = Chrono();
    ASSERT_TRUE(ress->SetPropSmall(C::TimeMode, 6));
    PastStart();
    ASSERT_TRUE(variable->SetBool(true));
    Advance(90000);
    EXPECT_EQ(ress->Value(), 90);
    EXPECT_EQ(ress->Output(), "00:01:30");
    EXPECT_EQ(ress->GetValueText(), "CHRONO ON 00:01:30");
    EXPECT_EQ(ress->GetStateChar(), 'C');
    EXPECT_EQ(ress->GetLabel16(), "Sec. :0000000090");
    // Stopped: the time does not count, nor is it added at the restart.
    ASSERT_TRUE(variable->SetBool(false));
    Advance(30000);
    EXPECT_EQ(ress->GetValueText(), "CHRONO OFF 00:01:30");
    ASSERT_TRUE(variable->SetBool(true));
    Advance(10000);
    // 90 + 10: the 30 seconds spent stopped are missing from the sum.
    EXPECT_EQ(ress->Value(), 100);
}

TEST_F(RessChrono, AccumulatesAcrossDaysWhateverTheWallClock)
{
    TNodRessChrono* ress = Chrono();
    PastStart();
    ASSERT_TRUE(variable->SetBool(true));
    AdvanceLong(2LL * 86400 * 1000);
    // The wall clock set back a day and forward again: the count follows uptime only.
    clock.SetUtcMs(TFakeClock::kDefaultUtcMs - 86400000LL);
    AdvanceLong(3LL * 3600 * 1000);
    clock.SetUtcMs(TFakeClock::kDefaultUtcMs + 30LL * 86400000LL);
    Advance(7000);
    // 172,800 + 10,800 + 7 = 183,607 seconds, shown below as 2 days, 3 hours, 0 minutes and 7
    // seconds.
    EXPECT_EQ(ress->Value(), 2 * 86400 + 3 * 3600 + 7);
    EXPECT_EQ(ress->Output(), "0002.03:00'07\"");
}

TEST_F(RessChrono, CyclesAndCountdown)
{
    struct TCase {
        const char* what;
        bool countdown;
        bool modulo;
        std::int32_t start;
        std::vector<std::int32_t> seconds; // the value after each second
        // The witness in the cycle where the value moves, or after the last step if it does not
        // move.
        std::vector<bool> witness;
    };
    // With a set value of 10, a cycle runs through 0 to 10, both included. Going up, the witness
    // is true at 10 and still at the wrap to 0; going down, it is true at the wrap from 0 to 10.
    // Without cycling, counting up goes on past 10 with the witness held, and counting down rests
    // at 0 without one.
    const TCase cases[] = {
        { "up, cycling", false, true, 9, { 10, 0, 1 }, { true, true, false } },
        { "down, cycling", true, true, 1, { 0, 10, 9 }, { false, true, false } },
        { "down, stops at 0", true, false, 1, { 0, 0 }, { false, false } },
        { "up, past the set value", false, false, 9, { 10, 11, 12 }, { true, true, true } },
    };
    for (const TCase& c : cases) {
        // Stops the time while the new chronometer is set up and passes its start, so that its
        // first second begins from the start value.
        ASSERT_TRUE(variable->SetBool(false));
        TNodRessChrono* ress = Chrono();
        ASSERT_TRUE(ress->SetPropLong(C::SetPoint, 10));
        ASSERT_TRUE(ress->SetPropBool(C::Modulo, c.modulo));
        ASSERT_TRUE(ress->SetPropLong(C::Value, c.start));
        Write(*ress, C::Countdown, c.countdown);
        Advance(3500);
        ASSERT_TRUE(variable->SetBool(true));
        // Each second, the cycle where the count moves.
        for (std::size_t n = 0; n < c.seconds.size(); ++n) {
            std::int32_t last = ress->Value();
            bool witness = false;
            // At most 1.2 s, enough for one second to complete. The limit also ends the wait when
            // the count rests at 0 and never moves.
            for (int step = 0; step < 12 && ress->Value() == last; ++step) {
                Advance(100);
                // Read after every step, because the witness of a wrap is gone again by the next
                // second.
                witness = ress->WitnessInput();
            }
            EXPECT_EQ(ress->Value(), c.seconds[n]) << c.what << " second " << n;
            EXPECT_EQ(witness, c.witness[n]) << c.what << " second " << n;
        }
    }
}

TEST_F(RessChrono, ClearWinsHoldFreezesTheText)
{
    TNodRessChrono* ress = Chrono();
    ASSERT_TRUE(ress->SetPropLong(C::SetPoint, 50));
    ASSERT_TRUE(ress->SetPropSmall(C::TimeMode, 13));
    PastStart();
    ASSERT_TRUE(variable->SetBool(true));
    Advance(5000);
    Write(*ress, C::Hold, true);
    Advance(5000);
    // Hold stops the text, not the count: the value reaches 10 while the output stays at 5
    // seconds.
    EXPECT_EQ(ress->Value(), 10);
    EXPECT_EQ(ress->Output(), "5\"");
    Write(*ress, C::Hold, false);
    Write(*ress, C::Set, true);
    Advance(3000);
    // Set holds the value for as long as it is true: 50 after three running seconds, not 53.
    EXPECT_EQ(ress->Value(), 50);
    EXPECT_EQ(ress->Output(), "50\"");
    // Set is still true, so a value of 0 shows that Clear takes precedence.
    Write(*ress, C::Clear, true);
    Advance(200);
    EXPECT_EQ(ress->Value(), 0);
    // Writes are clamped.
    ASSERT_TRUE(ress->SetPropLong(C::SetPoint, -5));
    EXPECT_EQ(ress->GetPropLong(C::SetPoint), 0);
    ASSERT_TRUE(ress->SetPropLong(C::Value, 2000000000));
    EXPECT_EQ(ress->GetPropLong(C::Value), TNodRessChrono::kMax);
    ASSERT_TRUE(ress->SetPropSmall(C::TimeMode, 40));
    EXPECT_EQ(ress->GetPropSmall(C::TimeMode), 17);
}

TEST_F(RessChrono, RemoteWritesReachOnlyAnUnlinkedInput)
{
    TNodRessChrono* linked = Chrono();
    TNodRessChrono* free = Make<TNodRessChrono>();
    free->SetFromText(1, "a");
    EXPECT_TRUE(free->ChildById(C::Input)->GetBool());
    free->SetFromText(1, "0");
    EXPECT_FALSE(free->ChildById(C::Input)->GetBool());
    // The linked input keeps the state of its variable, and the remote write is ignored.
    linked->SetFromText(1, "1");
    EXPECT_FALSE(linked->ChildById(C::Input)->GetBool());
    // Kind 0 writes the count itself, which a link on the input does not prevent.
    linked->SetFromText(0, "1234");
    EXPECT_EQ(linked->Value(), 1234);
}

} // namespace
