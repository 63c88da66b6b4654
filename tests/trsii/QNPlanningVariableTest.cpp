// The yearly planning variable of a QOR-NET site as a node: its class and planning, the unit's answers taken
// into the days and day types, the month texts sent back, what an operator's edit asks for, its pages
// through the web server's own dispatch, and a saved tree that brings it back.

#include "exchange/Ress_IE.h"
#include "resources/RessPageFixture.h"
#include "schedule/Planning.h"
#include "schedule/Ress_Planning.h"
#include "trsii/Ress_IEQorNet.h"
#include "trsii/Ress_QNPA.h"

#include <string>

namespace {

class QNPAVariable : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterIEClasses(registry);
        RegisterQorNetClasses(registry);
        RegisterScheduleClasses(registry);
        site = Make<TNodRessIESiteQN>("SITE");
        ASSERT_NE(site, nullptr);
        variable = Make<TNodRessQNPA>("PLAN", site);
        ASSERT_NE(variable, nullptr);
        planning = variable->Planning();
        ASSERT_NE(planning, nullptr);
        PastStart();
        year = variable->CurrentYear();
    }
    // One planning answer, as the state item hands it over.
    bool Answer(const std::string& line)
    {
        variable->RequestImport();
        std::uint16_t seq = 0;
        if (!variable->ImportPending(seq)) return false;
        return variable->ParsePlanning(line, seq);
    }
    std::string YearAnswer(int value) const
    {
        std::string line = "PA=\t1\t0";
        for (int d = 1; d <= 366; ++d) line += "\t" + std::to_string(value);
        return line;
    }
    int Day(int dayOfYear) const { return planning->DayType(year - 2000, dayOfYear); }

    TNodRessIESiteQN* site = nullptr;
    TNodRessQNPA* variable = nullptr;
    TNodPlanningYear* planning = nullptr;
    int year = 0;
};

} // namespace

TEST_F(QNPAVariable, IsAnImportExportVariableHoldingAYearlyPlanning)
{
    EXPECT_EQ(variable->Class().Code(), 496);
    EXPECT_EQ(TNod::ClassCaption(variable->Class()), "BRANT: Yearly planning");
    EXPECT_EQ(variable->Kind(), 0);
    EXPECT_EQ(planning->GetName(), "Planning");
    EXPECT_NE(planning->DayTypeNode(0), nullptr);
    EXPECT_NE(planning->DayTypeNode(1), nullptr);
    ASSERT_NE(variable->AddressProp(), nullptr);
    auto* address = variable->AddressProp()->As<TNodPropIEAddressQN>();
    ASSERT_NE(address, nullptr);
    ASSERT_TRUE(address->SetPropLong(TNodPropIEAddressQN::kPropAddress, 1200));
    EXPECT_EQ(address->Address(), 999);
    EXPECT_EQ(site->FindByResourceNumber(999), variable);
    EXPECT_NE(variable->ChildById(TIEProp::DoExport), nullptr);
    EXPECT_NE(variable->ChildById(TIEProp::DoImport), nullptr);
    EXPECT_EQ(variable->ChildById(TIEProp::InLink), nullptr);
    std::int32_t code = 0;
    EXPECT_TRUE(variable->GetImportRequest(code));
    EXPECT_EQ(code, 7);
    variable->NextMonth();
    EXPECT_TRUE(variable->GetExportRequest(code));
    EXPECT_EQ(code, 8);
    EXPECT_EQ(variable->MonthCounter(), 1) << "a write starts from January";
}

TEST_F(QNPAVariable, UnitsYearFillsTheDaysAndTheMonthsGoBack)
{
    ASSERT_TRUE(planning->DayTypeNode(0)->SetValueText("Normal"));
    ASSERT_TRUE(planning->DayTypeNode(1)->SetValueText("Work"));
    (void)planning->TakeEditChanged();
    // Day 1 value 3 (code 2), day 2 value 0 (no code), the rest value 1 (code 0).
    std::string line = "PA=\t1\t0\t3\t0";
    for (int d = 3; d <= 366; ++d) line += "\t1";
    ASSERT_TRUE(Answer(line));
    EXPECT_TRUE(variable->Received());
    EXPECT_EQ(Day(1), 1);
    EXPECT_EQ(Day(2), 0);
    EXPECT_EQ(Day(3), 2);
    EXPECT_EQ(planning->DayTypeNode(1)->GetValueText(), "Work=2");
    EXPECT_EQ(planning->DayTypeNode(2)->GetValueText(), "TD2=0");
    std::uint16_t seq = 0;
    EXPECT_FALSE(variable->ImportPending(seq)) << "the answer completed the import";
    PastStart();
    EXPECT_FALSE(variable->ExportPending()) << "the unit's answer is no operator's edit";
    EXPECT_FALSE(variable->ImportPending(seq));

    const std::string january = variable->MonthText(1);
    EXPECT_EQ(january.substr(0, 12), "003|000|001|");
    EXPECT_EQ(std::count(january.begin(), january.end(), '|'), 30);
    const std::string february = variable->MonthText(2);
    EXPECT_EQ(static_cast<int>(std::count(february.begin(), february.end(), '|')) + 1, DaysInMonth(year, 2));
    EXPECT_EQ(variable->MonthText(13), "");
    EXPECT_EQ(variable->MonthText(0), "");

    // A number outside 1..16 completes the import and changes no day.
    ASSERT_FALSE(Answer("PA=\t17\t0\t5\t5"));
    EXPECT_EQ(Day(1), 1);
    EXPECT_FALSE(variable->ImportPending(seq));

    // A status summary that meets the planning's number completes no read of it: the year is still to read.
    variable->RequestImport();
    ASSERT_TRUE(variable->ImportPending(seq));
    EXPECT_FALSE(variable->SetImportedFromString("ON", seq));
    EXPECT_TRUE(variable->ImportPending(seq));
    EXPECT_TRUE(variable->ParsePlanning(YearAnswer(1), seq));
    EXPECT_FALSE(variable->ImportPending(seq));
}

TEST_F(QNPAVariable, OperatorsEditReadsFirstThenWrites)
{
    const std::uint32_t session = Session(admin);
    const std::string january = "C_00050000=" + std::string(31, '1');
    // A GET carrying the same field changes nothing; neither does a guest's POST.
    (void)Page(session, *variable, 11, january);
    (void)Page(Session(guest), *variable, 11, {}, january);
    EXPECT_EQ(Day(1), 0);
    PastStart();
    std::uint16_t seq = 0;
    EXPECT_FALSE(variable->ImportPending(seq));

    // Before the unit ever answered, an edit asks for its planning first.
    (void)Page(session, *variable, 11, {}, january);
    EXPECT_EQ(Day(1), 1);
    PastStart();
    EXPECT_TRUE(variable->ImportPending(seq));
    EXPECT_FALSE(variable->ExportPending());
    ASSERT_TRUE(variable->ParsePlanning(YearAnswer(1), seq));

    // The same post again changes no day: nothing to send.
    (void)Page(session, *variable, 11, {}, "C_00050000=" + std::string(31, '1'));
    PastStart();
    EXPECT_FALSE(variable->ExportPending());
    // Once it has, an edit of a day or of a day type's text sends the year.
    (void)Page(session, *variable, 11, {}, "C_00050000=2" + std::string(30, '1'));
    EXPECT_EQ(Day(1), 2);
    PastStart();
    EXPECT_TRUE(variable->ExportPending());
    std::uint16_t exportSeq = 0;
    (void)variable->ExportPending(exportSeq);
    ASSERT_TRUE(variable->ExportAcknowledged(exportSeq));
    (void)Page(session, *variable, 32, {}, "BP_27=Add");
    PastStart();
    EXPECT_TRUE(variable->ExportPending()) << "a day type added on the Days tab";
}

TEST_F(QNPAVariable, PagesShowTheCalendarTheNumberAndTheDayTypes)
{
    ASSERT_TRUE(variable->AddressProp()->SetPropLong(TNodPropIEAddressQN::kPropAddress, 12));
    const std::uint32_t session = Session(admin);
    // The pages' texts, their non-breaking blanks as blanks.
    const auto shown = [&](std::int32_t tab) {
        std::string page = Page(session, *variable, tab);
        for (std::size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at))
            page.replace(at, 6, " ");
        return page;
    };
    const std::string years = shown(11);
    EXPECT_NE(years.find("name=\"C_00050000\""), std::string::npos) << "January's row";
    EXPECT_NE(years.find("Years"), std::string::npos);
    EXPECT_NE(years.find("Days"), std::string::npos);
    const std::string parameters = shown(13);
    EXPECT_NE(parameters.find("QOR-NET Site Variable"), std::string::npos);
    EXPECT_NE(parameters.find("BRANT: Yearly planning"), std::string::npos);
    EXPECT_NE(parameters.find("value=\"12\""), std::string::npos);
    const std::string days = shown(32);
    EXPECT_NE(days.find("Day 0"), std::string::npos);
    EXPECT_NE(days.find("Day 1"), std::string::npos);
    EXPECT_NE(days.find("BP_27"), std::string::npos) << "add a day type";
    const std::string status = shown(10);
    EXPECT_NE(status.find("Import statistics"), std::string::npos);
}

// The variable, its planning's days and day types and its number come back from a saved tree.
TEST_F(QNPAVariable, ComesBackFromASavedTree)
{
    ASSERT_TRUE(variable->AddressProp()->SetPropLong(TNodPropIEAddressQN::kPropAddress, 3));
    ASSERT_TRUE(planning->DayTypeNode(1)->SetValueText("Work=0"));
    ASSERT_TRUE(planning->SetDayType(year - 2000, 40, 1));
    TBuffer buffer(0, 0);
    ASSERT_TRUE(site->WriteQOD(buffer, true));
    TNod* copies = TNod::Create(TNodFolder::StaticClass(), "Copies", *root);
    auto* loaded = static_cast<TNodRessIESiteQN*>(TNod::Create(TNodRessIESiteQN::StaticClass(), "SITE", *copies));
    root->SetLoading(true);
    ASSERT_TRUE(loaded->LoadFromBuffer(buffer));
    root->SetLoading(false);
    TNod* plan = loaded->ChildByName("PLAN");
    ASSERT_NE(plan, nullptr);
    auto* again = plan->As<TNodRessQNPA>();
    ASSERT_NE(again, nullptr) << "brought back as a planning variable";
    ASSERT_NE(again->Planning(), nullptr);
    EXPECT_EQ(again->Planning()->DayType(year - 2000, 40), 1);
    ASSERT_NE(again->Planning()->DayTypeNode(1), nullptr);
    EXPECT_EQ(again->Planning()->DayTypeNode(1)->GetValueText(), "Work=0");
    EXPECT_EQ(loaded->FindByResourceNumber(3), again);
}
