/*
 * Checks how a resource presents the current period of the schedule it holds: witness, caption,
 * value, index, a 16-character label and journal texts. Most tests build a daily resource, set the
 * fixture's clock or a manual override on the schedule, and read the result from the resource.
 * Data also flows the other way, when linked anticipation inputs write into the schedule.
 */
#include "journal/Nod_Jrnl.h"
#include "schedule/PlanningFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace P = TRessPlanningProp;
namespace S = TPlanningProp;

class RessPlanning : public TPlanningTest {
protected:
    // A daily resource whose plan is in period 1 ("Active") from 08:00 to 12:00.
    TNodRessPlanningQ* Daily()
    {
        auto* ress = Make<TNodRessPlanningQ>();
        EXPECT_NE(ress, nullptr);
        EXPECT_NE(ress->Schedule(), nullptr);
        // Quarter-hours count from 1: number 33 starts after 32 * 15 = 480 minutes (08:00), and 48
        // ends at 720 (12:00).
        EXPECT_TRUE(ress->Schedule()->SetPropText(S::Day, PlanText(1, 33, 48)));
        return ress;
    }
    std::vector<std::string> JournalTexts(TNodJrnl& journal)
    {
        std::vector<std::string> texts;
        // Oldest to newest, so the texts come out in the order they were journalled.
        for (const TJrnlEvent* e = journal.OldestEvent(); e != nullptr; e = e->Newer())
            texts.push_back(e->Record().State);
        return texts;
    }
};

TEST_F(RessPlanning, OutputsAndWitnessFollowThePeriod)
{
    auto* ress = Daily();
    At(2010, 3, 4, 7, 59);
    PastStart();
    EXPECT_FALSE(ress->Witness());
    EXPECT_EQ(ress->GetPropText(P::Caption), "Inactive");
    Advance(60 * 1000); // 08:00
    Advance(1000);
    EXPECT_TRUE(ress->WitnessInput());
    EXPECT_EQ(ress->GetPropText(P::Caption), "Active");
    EXPECT_EQ(ress->GetPropText(P::Value), "");
    EXPECT_EQ(ress->ChildById(P::Index)->GetLong(), 1);
    EXPECT_EQ(ress->GetValueText(), "Period: Active");
    // The text splits at "=" into caption and value; "Active" had none, hence the empty value
    // above. The new text shows without the clock moving.
    ress->Schedule()->SetPeriodText(1, "Comfort=21");
    EXPECT_EQ(ress->GetPropText(P::Caption), "Comfort");
    EXPECT_EQ(ress->GetPropText(P::Value), "21");
    Advance(4 * 60 * 60 * 1000); // 12:00
    EXPECT_FALSE(ress->WitnessInput());
    ASSERT_TRUE(ress->Schedule()->SetPropSmall(S::Manual, 7)); // a period that does not exist
    EXPECT_EQ(ress->GetPropText(P::Caption), "");
    // The missing period leaves an empty name between "Period: " and " (Manual)", hence the two
    // spaces.
    EXPECT_EQ(ress->GetValueText(), "Period:  (Manual)");
}

TEST_F(RessPlanning, LinkedAnticipationInputsFeedTheScheduleClamped)
{
    auto* ress = Daily();
    PastStart();
    ASSERT_TRUE(ress->Schedule()->SetPropBool(S::Advance, true));
    EXPECT_TRUE(IOIsEnabled(*ress->ChildById(P::AdvTimeStart)));
    EXPECT_TRUE(IOIsEnabled(*ress->ChildById(P::AdvIndex)));
    // Unlinked: a value written changes nothing.
    ASSERT_TRUE(ress->ChildById(P::AdvTimeStart)->SetLong(30));
    EXPECT_EQ(ress->Schedule()->AdvTimeStart(), 0);
    ASSERT_TRUE(number->SetDouble(2000));
    Link(*ress, P::AdvTimeStart, *number);
    Advance(200);
    // The bounds are 0 and 1440 minutes, one day: 2000 is cut to 1440, and -5 below to 0.
    EXPECT_EQ(ress->Schedule()->AdvTimeStart(), 1440);
    ASSERT_TRUE(number->SetDouble(-5));
    Advance(200);
    EXPECT_EQ(ress->Schedule()->AdvTimeStart(), 0);
    ASSERT_TRUE(ress->Schedule()->SetPropBool(S::Advance, false));
    EXPECT_FALSE(IOIsEnabled(*ress->ChildById(P::AdvIndex)));
}

TEST_F(RessPlanning, JournalsPeriodChangesAndManualOverrides)
{
    TNodJrnl* journal = MakeJournal();
    auto* ress = Daily();
    ASSERT_TRUE(ress->SetPropBool(P::OneShotMA, true));
    At(2010, 3, 4, 9, 0);
    PastStart();
    ASSERT_TRUE(journal->JrnlReady());
    ASSERT_TRUE(ress->Schedule()->SetPropSmall(S::Manual, 0));
    // -1 hands control back to the plan, which at 09:00 is in period 1, so the resume text names
    // "Active".
    ASSERT_TRUE(ress->Schedule()->SetPropSmall(S::Manual, -1));
    ASSERT_TRUE(ress->SetPropBool(P::OneShotMode, true));
    ASSERT_TRUE(ress->Schedule()->SetPropSmall(S::Manual, 0));
    const std::vector<std::string> texts = JournalTexts(*journal);
    const std::vector<std::string> expected = {
        "Forcing period: Inactive",
        "Automatic Resume: Active",
        "Period change: Inactive",
        "Forcing period: Inactive",
    };
    // Only presence is checked, so other records or another order do not fail the test.
    for (const std::string& e : expected) EXPECT_NE(std::find(texts.begin(), texts.end(), e), texts.end()) << e;
}

TEST_F(RessPlanning, Label16)
{
    auto* ress = Daily();
    ress->Schedule()->SetPeriodText(0, "Chauffage \xE9t\xE9");
    ress->Schedule()->AddOrRemovePeriod("p2", true);
    // Added after "Inactive", "Active" and "p2", this period gets index 3.
    ress->Schedule()->AddOrRemovePeriod("Chauffage \xE9t\xE9", true);
    At(2010, 3, 4, 9, 0);
    ASSERT_TRUE(ress->Schedule()->SetPropSmall(S::Manual, 3));
    // Accents are dropped and the name fills 13 characters, padded if shorter; with ": 3" that
    // makes 16.
    EXPECT_EQ(ress->GetLabel16(), "Chauffage ete: 3");
    ASSERT_TRUE(ress->Schedule()->SetPropSmall(S::Manual, 1));
    EXPECT_EQ(ress->GetLabel16(), "Active       : 1");
}

TEST_F(RessPlanning, KindsHoldTheirSchedules)
{
    EXPECT_NE(Make<TNodRessPlanningQ>()->Schedule()->As<TNodPlanningDay>(), nullptr);
    EXPECT_NE(Make<TNodRessPlanningH>()->Schedule()->As<TNodPlanningWeek>(), nullptr);
    auto* yearly = Make<TNodRessPlanningA>();
    EXPECT_NE(yearly->Schedule()->As<TNodPlanningYear>(), nullptr);
    EXPECT_EQ(yearly->GetClassCode(), 351);
    // No day type was added here: a new yearly schedule starts with two.
    EXPECT_EQ(static_cast<TNodPlanningYear*>(yearly->Schedule())->DayTypeCount(), 2);
}

} // namespace
