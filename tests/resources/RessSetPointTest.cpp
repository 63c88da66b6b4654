/*
 * Checks set point resources for logical, analogue and text values, first directly and then
 * through the web pages. Writing a different value stores it at once and keeps the one before in
 * LastSetPoint; the next cycle then shows the witness for one reading. Limits, rounding, the Set
 * input, remote text and posted forms all act on that value. Advance has to run cycles before the
 * witness, the effect of a linked input or the journal is read.
 */
#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_Consigne.h"
#include "resources/Ress_Page.h"

#include <string>
#include <vector>

namespace {

namespace P = TRessSetPointProp;

class RessSetPoint : public TRessTest {
protected:
    // The witness input over the next cycles, one reading per 100 ms cycle.
    std::vector<bool> Witness(TNodRess& ress, int cycles)
    {
        std::vector<bool> seen;
        // The cycle runs before the reading, so the first element belongs to the first cycle after
        // the change. A call also uses up a pending pulse.
        for (int n = 0; n < cycles; ++n) {
            Advance(100);
            seen.push_back(ress.WitnessInput());
        }
        return seen;
    }
};

TEST_F(RessSetPoint, ALogicalChangeKeepsTheOldValueAndPulsesTheWitnessOnce)
{
    auto* ress = Make<TNodRessSetPointDigital>();
    ASSERT_NE(ress, nullptr);
    PastStart();
    EXPECT_EQ(ress->GetValueText(), "OFF");
    ASSERT_TRUE(ress->SetPropBool(P::SetPoint, true));
    EXPECT_TRUE(ress->SetPoint());
    EXPECT_FALSE(ress->LastSetPoint());
    EXPECT_EQ(Witness(*ress, 3), (std::vector<bool> { true, false, false }));
    EXPECT_EQ(ress->GetValueText(), "ON");
    // The same value again is no change: no pulse.
    ASSERT_TRUE(ress->SetPropBool(P::SetPoint, true));
    // The earlier readings have used up the first pulse, so a true here could only come from the
    // repeated write.
    EXPECT_EQ(Witness(*ress, 2), (std::vector<bool> { false, false }));
    // Outside any web request there is no user.
    EXPECT_EQ(ress->UserIdentity(), "");
}

TEST_F(RessSetPoint, AnAnalogueSetPointStaysWithinItsLimits)
{
    auto* ress = Make<TNodRessSetPointAnalog>();
    ASSERT_NE(ress, nullptr);
    PastStart();
    // The rows build on each other: last is the value left by the row before, once the new limits
    // have been applied to it. Writing 30 gives 20 again, which is no change, so last stays 10 in
    // that row.
    struct TCase {
        double min, max;
        std::string written;
        double stored, last;
    };
    // Limits 0 and 0 are no limits; a text that is no number reads 0, then limited.
    const TCase cases[] = {
        { 0, 0, "-1234,5", -1234.5, 0 },
        // New limits apply to the value at once: 10 first, then 25 is 20.
        { 10, 20, "25", 20, 10 },
        { 10, 20, "30", 20, 10 },
        { 10, 20, "15.5", 15.5, 20 },
        { 10, 20, "pump", 10, 15.5 },
        { 0, 0, "pump", 0, 10 },
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(ress->SetPropDouble(P::MinLimit, c.min));
        ASSERT_TRUE(ress->SetPropDouble(P::MaxLimit, c.max));
        ASSERT_TRUE(ress->SetPropText(P::SetPoint, c.written));
        EXPECT_EQ(ress->SetPoint(), c.stored) << c.written;
        EXPECT_EQ(ress->LastSetPoint(), c.last) << c.written;
    }
    // Limits given the wrong way round: the maximum is raised to the minimum.
    ASSERT_TRUE(ress->SetPropDouble(P::MinLimit, 50));
    ASSERT_TRUE(ress->SetPropDouble(P::MaxLimit, 40));
    EXPECT_EQ(ress->SetPoint(), 50);
    EXPECT_EQ(ress->ChildById(P::MaxLimit)->GetDouble(), 50);
}

TEST_F(RessSetPoint, ReadsAreRoundedAndANewLimitStoresTheRoundedValue)
{
    auto* ress = Make<TNodRessSetPointAnalog>();
    ASSERT_NE(ress, nullptr);
    ASSERT_TRUE(ress->SetPropSmall(P::Decimal, 1));
    PastStart();
    ASSERT_TRUE(ress->SetPropDouble(P::SetPoint, 12.345));
    (void)Witness(*ress, 2);
    // The property reads back rounded to one decimal, 12.3, while SetPoint() still gives the
    // 12.345 that was written.
    EXPECT_EQ(ress->ChildById(P::SetPoint)->GetDouble(), 12.3);
    EXPECT_EQ(ress->SetPoint(), 12.345);
    ASSERT_TRUE(ress->SetPropDouble(P::MaxLimit, 100));
    // The value lies well below 100, so the limit has nothing to cut; it is the rounded reading
    // that gets stored. This counts as a change: 12.345 becomes the old value and the witness
    // pulses.
    EXPECT_EQ(ress->SetPoint(), 12.3);
    EXPECT_EQ(ress->LastSetPoint(), 12.345);
    EXPECT_EQ(Witness(*ress, 2), (std::vector<bool> { true, false }));
}

TEST_F(RessSetPoint, TheStatusFormatExpandsItsTags)
{
    auto* ress = Make<TNodRessSetPointAnalog>();
    ASSERT_NE(ress, nullptr);
    ASSERT_TRUE(ress->SetPropText(P::Unit, "bar"));
    ASSERT_TRUE(ress->SetPropText(P::KeyStrEtat, "^1 set ^2^4 (was ^3) ^Z"));
    PastStart();
    ASSERT_TRUE(ress->SetPropDouble(P::SetPoint, 2.5));
    // ^2 gives the new value, ^3 the old one and ^4 the unit. ^1 leaves nothing here, and the
    // unknown tag ^Z stays as it was written.
    EXPECT_EQ(ress->GetValueText(), " set 2,50bar (was 0,00) ^Z");
    auto* text = Make<TNodRessSetPointString>();
    ASSERT_TRUE(text->SetPropText(P::KeyStrEtat, "^3>^2^L"));
    ASSERT_TRUE(text->SetPropText(P::SetPoint, "Summer"));
    ASSERT_TRUE(text->SetPropText(P::SetPoint, "Winter"));
    EXPECT_EQ(text->GetValueText(), "Summer>Winter\n");
}

TEST_F(RessSetPoint, TheSetInputTakesSetPointSetOnItsRiseOnly)
{
    auto* ress = Make<TNodRessSetPointString>();
    ASSERT_NE(ress, nullptr);
    Link(*ress, P::Set, *variable);
    ASSERT_TRUE(ress->SetPropText(P::SetPointSet, "Night"));
    PastStart();
    // SetPointSet alone changes nothing; its text is taken over when the input rises.
    EXPECT_EQ(ress->SetPoint(), "");
    ASSERT_TRUE(variable->SetBool(true));
    Advance(100);
    EXPECT_EQ(ress->SetPoint(), "Night");
    // Held true: an operator's change stays.
    ASSERT_TRUE(ress->SetPropText(P::SetPoint, "Day"));
    Advance(500);
    EXPECT_EQ(ress->SetPoint(), "Day");
    ASSERT_TRUE(variable->SetBool(false));
    Advance(100);
    EXPECT_EQ(ress->SetPoint(), "Day");
    // The old value is still "Night", so neither the held input nor its fall has written the set
    // point again.
    EXPECT_EQ(ress->LastSetPoint(), "Night");
}

TEST_F(RessSetPoint, RemoteCommandsAndTheTerminal)
{
    auto* digital = Make<TNodRessSetPointDigital>();
    ASSERT_NE(digital, nullptr);
    struct TCase {
        int flag;
        std::string text;
        bool expected;
    };
    // The expected results alternate, starting from a set point that is off, so a text that was
    // ignored fails its row. With flag 1, "a" and "A" switch it on; with flag 0, "TRUE" and "2"
    // do.
    const TCase cases[] = { { 1, "a", true }, { 1, "0", false }, { 1, "A", true }, { 1, "", false },
        { 0, "TRUE", true }, { 0, "0", false }, { 0, "2", true } };
    for (const TCase& c : cases) {
        digital->SetFromText(c.flag, c.text);
        EXPECT_EQ(digital->SetPoint(), c.expected) << c.flag << " " << c.text;
    }
    std::string choices;
    EXPECT_EQ(digital->GetManualChoices(choices, 255), 1);
    // The last row left the set point on, and # marks that current choice.
    EXPECT_EQ(choices, "#1=ON|0=OFF");
    EXPECT_EQ(digital->GetStateChar(), 'A');

    auto* analog = Make<TNodRessSetPointAnalog>();
    ASSERT_TRUE(analog->SetPropText(P::Unit, "bar"));
    analog->SetFromText(0, "21,5");
    EXPECT_EQ(analog->SetPoint(), 21.5);
    analog->SetFromText(1, "30");
    // 30 is a valid number, so the unchanged 21.5 shows that the analogue kind ignores a text sent
    // with flag 1.
    EXPECT_EQ(analog->SetPoint(), 21.5);
    analog->SetValueFromText("19.25");
    // The label is padded to 16 characters: 6 for "= bar:", 5 spaces and 5 for "19,25".
    EXPECT_EQ(analog->GetLabel16(), "= bar:     19,25");
}

TEST_F(RessSetPoint, EachChangeIsOneJournalEventWithTheStatusText)
{
    TNodJrnl* journal = MakeJournal();
    auto* ress = Make<TNodRessSetPointDigital>();
    ASSERT_NE(ress, nullptr);
    ASSERT_TRUE(ress->SetPropSmall(TRessProp::Jrnl, 3));
    ASSERT_TRUE(ress->SetPropText(P::KeyStrEtat, "^3 -> ^2"));
    PastStart();
    ASSERT_TRUE(journal->JrnlReady());
    // Events written up to here are left out by their id, so the start phase does not count. The
    // second true is no change, so the three writes below give two events.
    const std::int32_t before = journal->LastEventId();
    for (bool on : { true, true, false }) {
        ASSERT_TRUE(ress->SetPropBool(P::SetPoint, on));
        Advance(300);
    }
    std::vector<std::string> states;
    for (const TJrnlEvent* e = journal->OldestEvent(); e != nullptr; e = e->Newer())
        if (e->Id() > before) states.push_back(e->Record().State);
    EXPECT_EQ(states, (std::vector<std::string> { "OFF -> ON", "ON -> OFF" }));
}

// ---- the pages, through the web server's own dispatch

class RessSetPointPage : public TRessPageTest { };

// The status tab's set point control.
const std::string kControl = HTMLCtrlName(P::SetPoint, 1);

TEST_F(RessSetPointPage, AnOperatorWhoCommandsTheResourceSetsItOnTheStatusTab)
{
    auto* ress = Make<TNodRessSetPointAnalog>();
    ASSERT_NE(ress, nullptr);
    SetGroups(*ress, { 1 });
    // The set point starts at 0, so this minimum lifts it to 5; the check after the GET therefore
    // expects 5 and not 0.
    ASSERT_TRUE(ress->SetPropDouble(P::MinLimit, 5));
    ASSERT_TRUE(ress->SetPropDouble(P::MaxLimit, 30));
    PastStart();
    const std::uint32_t session = Session(oper);
    std::string page = Page(session, *ress, TRessPage::Status);
    EXPECT_NE(page.find("name=\"" + kControl + "\""), std::string::npos) << page;
    // A GET carrying the control changes nothing.
    (void)Page(session, *ress, TRessPage::Status, kControl + "=12");
    EXPECT_EQ(ress->SetPoint(), 5);
    // A POST: within the limits, and the operator's name.
    page = Page(session, *ress, TRessPage::Status, {}, kControl + "=45");
    EXPECT_EQ(ress->SetPoint(), 30);
    EXPECT_EQ(ress->UserIdentity(), oper->Identity());
    EXPECT_NE(page.find("30,00"), std::string::npos);
    // The property by its path is below the operator's level (the site's write level).
    (void)Page(session, *ress, TRessPage::Status, {}, HTMLSafeUrl(ress->ChildById(P::SetPoint)->GetRootPath()) + "=7");
    // 7 lies within the limits of 5 to 30, so the unchanged 30 means the write was refused, not
    // limited.
    EXPECT_EQ(ress->SetPoint(), 30);
    // The administrator's change names him.
    (void)Page(Session(admin), *ress, TRessPage::Status, {}, kControl + "=8");
    EXPECT_EQ(ress->SetPoint(), 8);
    EXPECT_EQ(ress->UserIdentity(), admin->Identity());
    EXPECT_EQ(ress->LastSetPoint(), 30);
}

TEST_F(RessSetPointPage, UsersWhoMayNotCommandChangeNothing)
{
    auto* ress = Make<TNodRessSetPointDigital>();
    ASSERT_NE(ress, nullptr);
    PastStart();
    // The operator outside the resource's groups (it has none), the guest below the command level.
    for (TNodUser* user : { oper, guest }) {
        const std::string page = Page(Session(user), *ress, TRessPage::Status, {}, kControl + "=1");
        EXPECT_FALSE(ress->SetPoint()) << user->GetName();
        EXPECT_EQ(page.find("<select"), std::string::npos) << user->GetName();
    }
    SetGroups(*ress, { 1 });
    (void)Page(Session(guest), *ress, TRessPage::Status, {}, kControl + "=1");
    EXPECT_FALSE(ress->SetPoint());
    // The resource's group is all that changed for the operator, so it is what lets the same post
    // through now and makes the choice list appear.
    const std::string page = Page(Session(oper), *ress, TRessPage::Status, {}, kControl + "=1");
    EXPECT_TRUE(ress->SetPoint());
    EXPECT_NE(page.find("<option value=\"1\" selected>ON"), std::string::npos);
}

TEST_F(RessSetPointPage, TheTabsOfTheThreeKinds)
{
    // Labels are written unbroken.
    const auto has = [](const std::string& page, std::string label) {
        // The text put in place of a space holds no space itself, so searching on from the same
        // position finds the next one and the loop ends.
        for (std::size_t at = label.find(' '); at != std::string::npos; at = label.find(' ', at))
            label.replace(at, 1, "&nbsp;");
        return page.find(label) != std::string::npos;
    };
    auto* digital = Make<TNodRessSetPointDigital>();
    auto* analog = Make<TNodRessSetPointAnalog>();
    auto* text = Make<TNodRessSetPointString>();
    ASSERT_NE(text, nullptr);
    PastStart();
    const std::uint32_t session = Session(admin);
    const std::string legends = Page(session, *digital, TRessPage::Parameters);
    for (const char* label : { "True Legend", "False Legend", "Setpoint" }) EXPECT_TRUE(has(legends, label)) << label;
    const std::string limits = Page(session, *analog, TRessPage::Parameters);
    for (const char* label : { "Unit", "Decimal", "Limit values, Minimum", "Maximum" })
        EXPECT_TRUE(has(limits, label)) << label;
    const std::string format = Page(session, *analog, TNodRessSetPointXXX::kFormatPage);
    for (const char* label : { "Status Format", "Status input", "^1", "^4", "New Setpoint", "Old Setpoint" })
        EXPECT_TRUE(has(format, label)) << label;
    // ^4 is the unit tag, which the format page of the text kind must not offer, although the
    // analogue kind lists it on the same page.
    EXPECT_EQ(Page(session, *text, TNodRessSetPointXXX::kFormatPage).find("^4"), std::string::npos);
}

} // namespace
