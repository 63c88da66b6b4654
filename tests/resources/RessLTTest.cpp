#include "html/HTMLText.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_LT.h"
#include "resources/Ress_Page.h"
#include "web/WEB_KeptPages.h"

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace P = TRessLTProp;

TEST(LTCurve, ParseKeepsOrderLocksAndLimits)
{
    struct TCase {
        std::string text;
        std::string formatted;
    };
    const TCase cases[] = {
        // The default curve as it stands.
        { "-10;-10|||||||||30;20", "-10;-10|||||||||30;20" },
        // Point 10 not above point 1: X1 + 1.
        { "0;0|||||||||0;5", "0;0|||||||||1;5" },
        // Point 3 is not above point 2: dropped.
        { "0;0|5;1|3;2|||||||10;4", "0;0|5;1||||||||10;4" },
        // Locks after X and after Y, written back in their places; a dot or a comma reads the same.
        { "0;0L|2.5L;1||||||||10;4", "0;0L|2,5L;1||||||||10;4" },
        // An empty Y takes the half span of the limits (-10 and 20): 15, not clamped.
        { "10;|||||||||20;4", "10;15|||||||||20;4" },
        // Y outside the limits is clamped.
        { "0;-50|||||||||10;99", "0;-10|||||||||10;20" },
        // Point 1 of two characters only, or an empty X: the default curve.
        { "5;|||||||||10;4", "-10;-10|||||||||30;20" },
        { ";5|||||||||10;4", "-10;-10|||||||||30;20" },
        { "", "-10;-10|||||||||30;20" },
        // A number that does not parse reads 0; an inner point at or past point 10 is dropped.
        { "abc;1|||||||12;3||10;4", "0;1|||||||||10;4" },
    };
    for (const TCase& c : cases) EXPECT_EQ(LTFormatCurve(LTParseCurve(c.text, -10, 20)), c.formatted) << c.text;
    // A first X so large that one more is the same number (found by the fuzz target): the last point still
    // lies above it.
    for (const char* text :
        { "7777777777777777777777777777;0|||||||||0;5", "1e308;0|||||||||1e308;5", "-1e300;0||||||||||" }) {
        const TLTCurve huge = LTParseCurve(text, -10, 20);
        EXPECT_GT(huge[9].x, huge[0].x) << text;
    }
    const TLTCurve locked = LTParseCurve("0;0L|2L;1||||||||10;4", -10, 20);
    EXPECT_TRUE(locked[0].lockY);
    EXPECT_FALSE(locked[0].lockX);
    EXPECT_TRUE(locked[1].lockX);
    EXPECT_FALSE(locked[1].lockY);
    EXPECT_EQ(LTPrevPresent(locked, 10), 2);
    EXPECT_EQ(LTNextPresent(locked, 2), 10);
    EXPECT_EQ(LTPrevPresent(locked, 1), 1);
}

class RessLT : public TRessTest {
protected:
    TNodRessLT* Law()
    {
        auto* ress = Make<TNodRessLT>();
        EXPECT_NE(ress, nullptr);
        if (ress != nullptr) Link(*ress, P::X, *number);
        return ress;
    }
    void Input(double x)
    {
        ASSERT_TRUE(number->SetDouble(x));
        Advance(200);
    }
};

TEST_F(RessLT, TheDefaultCurveInterpolatesHoldsItsEndsAndWatchesThresholds)
{
    TNodRessLT* ress = Law();
    ASSERT_NE(ress, nullptr);
    PastStart();
    struct TCase {
        double x, y;
        bool maxLevel, witness;
    };
    // Y above WMax (15) sets MaxLevel; it clears only once Y is at most 14.
    const TCase cases[] = {
        { 10, 5, false, false },
        { 40, 20, true, true },
        { 25.5, 16.625, true, true },
        { 24, 15.5, true, true },
        { 22, 14, false, false },
    };
    for (const TCase& c : cases) {
        Input(c.x);
        EXPECT_DOUBLE_EQ(ress->Y(), c.y) << c.x;
        EXPECT_EQ(ress->ChildById(P::MaxLevel)->GetBool(), c.maxLevel) << c.x;
        EXPECT_EQ(ress->WitnessInput(), c.witness) << c.x;
    }
    EXPECT_EQ(ress->GetStateChar(), '=');
    // Below the curve: its first Y, under WMin (-5).
    Input(-20);
    EXPECT_EQ(ress->Y(), -10);
    EXPECT_TRUE(ress->ChildById(P::MinLevel)->GetBool());
    EXPECT_TRUE(ress->WitnessInput());
    EXPECT_EQ(ress->GetValueText(), "-10,00 Min. Threshold Alarm");
    // Manual mode: Y follows ManualVal whatever X is, and the thresholds still apply.
    ASSERT_TRUE(ress->SetPropSmall(P::Manual, 1));
    ASSERT_TRUE(ress->SetPropDouble(P::ManualVal, 18));
    Input(0);
    EXPECT_EQ(ress->Y(), 18);
    EXPECT_TRUE(ress->ChildById(P::MaxLevel)->GetBool());
    EXPECT_EQ(ress->GetValueText(), "18,00 Max. Threshold Alarm(Manual)");
}

TEST_F(RessLT, RaisingTheMinimumMovesTheYsAndTheSteps)
{
    TNodRessLT* ress = Law();
    ASSERT_NE(ress, nullptr);
    PastStart();
    ASSERT_TRUE(ress->SetPropText(P::Curve, "0;-8|5;2||||||||10;4"));
    ASSERT_TRUE(ress->SetPropDouble(P::MinLimit, 0));
    EXPECT_EQ(ress->ChildById(P::Curve)->GetValueText(), "0;0|5;2||||||||10;4");
    // The limits the wrong way round: MaxLimit becomes MinLimit + 1, and StepY stays within the span.
    ASSERT_TRUE(ress->SetPropDouble(P::MinLimit, 30));
    EXPECT_EQ(ress->ChildById(P::MaxLimit)->GetDouble(), 31);
    EXPECT_EQ(ress->StepY(), 1);
    EXPECT_EQ(ress->ChildById(P::Curve)->GetValueText(), "0;30|5;30||||||||10;30");
    // A curve of a shorter span brings StepX within it.
    ASSERT_TRUE(ress->SetPropText(P::Curve, "0;30|||||||||2;31"));
    EXPECT_EQ(ress->StepX(), 2);
}

TEST_F(RessLT, EditsAreTakenOrRefusedAsTheCurveAllows)
{
    TNodRessLT* ress = Law();
    ASSERT_NE(ress, nullptr);
    ASSERT_TRUE(ress->SetPropText(P::Curve, "0;0|10;5L||||||||20L;10"));
    const auto row = [](int n, int kind) { return 256 * n + kind + 3; };
    struct TCase {
        bool graph;
        std::int32_t row;
        std::string value;
        bool accepted;
        std::string curve;
    };
    const TCase cases[] = {
        // The coordinates table.
        { false, row(2, 2), "12", true, "0;0|12;5L||||||||20L;10" },
        { false, row(2, 2), "20", false, "0;0|12;5L||||||||20L;10" }, // equal to its neighbour
        { false, row(2, 3), "7", false, "0;0|12;5L||||||||20L;10" }, // Y locked
        { false, row(1, 3), "25", false, "0;0|12;5L||||||||20L;10" }, // above MaxLimit 20
        { false, row(1, 3), "-3", true, "0;-3|12;5L||||||||20L;10" },
        { false, row(10, 2), "30", false, "0;-3|12;5L||||||||20L;10" }, // X locked
        { false, row(10, 1), "0", false, "0;-3|12;5L||||||||20L;10" }, // point 10 stays
        { false, row(5, 2), "15", false, "0;-3|12;5L||||||||20L;10" }, // absent point
        { false, row(5, 1), "1", true, "0;-3|12;5L|||16;7,5|||||20L;10" }, // inserted halfway
        { false, row(10, 4), "0", true, "0;-3|12;5L|||16;7,5|||||20;10" },
        { false, row(11, 2), "1", false, "0;-3|12;5L|||16;7,5|||||20;10" }, // no point 11
        // The graph: "X|Y" per point.
        { true, 3 + 5, "14|6", true, "0;-3|12;5L|||14;6|||||20;10" },
        { true, 3 + 5, "11|6", false, "0;-3|12;5L|||14;6|||||20;10" }, // before point 2
        { true, 3 + 2, "13|9", false, "0;-3|13;5L|||14;6|||||20;10" }, // X taken, locked Y refused
        { true, 3 + 7, "18|1", false, "0;-3|13;5L|||14;6|||||20;10" }, // absent
        { true, 3 + 99, "", false, "0;-3|13;5L|||14;6|||||20;0" }, // point 10: X 0 refused, Y 0 taken
    };
    for (const TCase& c : cases) {
        const bool accepted
            = c.graph ? ress->ApplyGraphEdit(c.row, c.value) : ress->ApplyCoordinatesEdit(c.row, c.value);
        EXPECT_EQ(accepted, c.accepted) << c.row << " " << c.value;
        EXPECT_EQ(ress->ChildById(P::Curve)->GetValueText(), c.curve) << c.row << " " << c.value;
    }
}

class RessLTPage : public TRessPageTest {
protected:
    TNodRessLT* Law()
    {
        auto* ress = Make<TNodRessLT>();
        EXPECT_NE(ress, nullptr);
        return ress;
    }
};

TEST_F(RessLTPage, TheGraphPageDrawsTheGridAndTheMovablePoints)
{
    TNodRessLT* ress = Law();
    ASSERT_NE(ress, nullptr);
    SetGroups(*ress, { 1 });
    ASSERT_TRUE(ress->SetPropText(P::Curve, "-10;-10|0L;5||||||||30;20L"));
    PastStart();
    const std::uint32_t session = Session(admin);
    const std::string page = Page(session, *ress, TNodRessLT::kPageGraph);
    // Vertical grid lines at 5, 10, ..., 30 and -5, -10 (600 px over 40 units: 15 px a unit).
    std::vector<std::string> lefts;
    const std::regex line(R"(width:1px;top:0px;left:(-?\d+)px;z-index:2;)");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), line); it != std::sregex_iterator(); ++it)
        lefts.push_back((*it)[1]);
    EXPECT_EQ(lefts, (std::vector<std::string> { "225", "300", "375", "450", "525", "600", "75", "0" }));
    // Real blanks inside the styles (a text escaper would make them no-break spaces, which no style reads).
    EXPECT_NE(page.find("z-index:2;border-left:1px dotted #00FF00;\""), std::string::npos);
    EXPECT_NE(page.find("WGraphCreate(\"" + ress->ChildById(P::Curve)->GetRootPath()
                  + "\",2561000,15,4949,600,200,0,0,600,200,-10,30,-10,20,1,1,\"\",\"\",0);"),
        std::string::npos)
        << page;
    // Point 1 moves in Y only, point 2 (X locked) in Y only, point 10 (Y locked, end) not at all.
    EXPECT_NE(page.find("\"5|-10|-10|1;5|0|5|2;1|30|20|10;\""), std::string::npos) << page;
    EXPECT_NE(page.find("LIB.js-1957815"), std::string::npos);
    // A guest sees the graph with nothing to drag.
    const std::string guestPage = Page(Session(guest), *ress, TNodRessLT::kPageGraph);
    EXPECT_NE(guestPage.find("\"1|-10|-10|1;1|0|5|2;1|30|20|10;\""), std::string::npos);
    // The point list follows every change: the operator's again, a point moved, and back where it was.
    const auto points = [&] {
        const std::string again = Page(session, *ress, TNodRessLT::kPageGraph);
        const std::size_t from = again.find("\"5|-10|");
        return from == std::string::npos ? again : again.substr(from, again.find(';', from + 20) - from);
    };
    EXPECT_EQ(points(), "\"5|-10|-10|1;5|0|5|2");
    ASSERT_TRUE(ress->SetPropText(P::Curve, "-10;-10|0L;6||||||||30;20L"));
    EXPECT_EQ(points(), "\"5|-10|-10|1;5|0|6|2");
    ASSERT_TRUE(ress->SetPropText(P::Curve, "-10;-10|0L;5||||||||30;20L"));
    EXPECT_EQ(points(), "\"5|-10|-10|1;5|0|5|2");
}

TEST_F(RessLTPage, PostedEditsNeedACommandingOperatorAndAPost)
{
    TNodRessLT* ress = Law();
    ASSERT_NE(ress, nullptr);
    PastStart();
    const std::string before = ress->ChildById(P::Curve)->GetValueText();
    const std::string drag = HTMLCtrlName(3 + 10, 1) + "=30%7C12";
    // A guest, an operator outside the groups, and a GET change nothing.
    (void)Page(Session(guest), *ress, TNodRessLT::kPageGraph, {}, drag);
    (void)Page(Session(oper), *ress, TNodRessLT::kPageGraph, {}, drag);
    (void)Page(Session(admin), *ress, TNodRessLT::kPageGraph, drag);
    EXPECT_EQ(ress->ChildById(P::Curve)->GetValueText(), before);
    SetGroups(*ress, { 1 });
    const std::uint32_t session = Session(oper);
    (void)Page(session, *ress, TNodRessLT::kPageGraph, {}, drag);
    EXPECT_EQ(ress->ChildById(P::Curve)->GetValueText(), "-10;-10|||||||||30;12");
    // A post that breaks the order says so, and the curve stays.
    const std::string page
        = Page(session, *ress, TNodRessLT::kPageCoordinates, {}, HTMLCtrlName(256 * 10 + 2 + 3, 1) + "=-20");
    EXPECT_NE(page.find("WLTRefused"), std::string::npos);
    EXPECT_EQ(ress->ChildById(P::Curve)->GetValueText(), "-10;-10|||||||||30;12");
    EXPECT_EQ(Page(session, *ress, TNodRessLT::kPageCoordinates).find("WLTRefused"), std::string::npos);
}

// The graph page asked again in one session comes from its kept bytes; every change of what it reads, made
// through the tree as an operator would, gives the page a fresh build gives, byte for byte.
class RessLTKeptPage : public RessLTPage {
protected:
    void SetUp() override
    {
        RessLTPage::SetUp();
        TNodRessLT::KeptGraphPages().Forget();
    }
    // The page without its head's time, the one part written anew for each answer.
    static std::string Untimed(std::string bytes)
    {
        const std::string mark = "gWSiteTime=\"";
        const std::size_t at = bytes.find(mark);
        if (at != std::string::npos)
            bytes.erase(at + mark.size(), bytes.find('"', at + mark.size()) - at - mark.size());
        return bytes;
    }
    std::string Ask(std::uint32_t session, const TNod& node)
    {
        return Untimed(Page(session, node, TNodRessLT::kPageGraph));
    }
    std::string Fresh(std::uint32_t session, const TNod& node)
    {
        TNodRessLT::KeptGraphPages().Forget();
        return Ask(session, node);
    }
    static std::uint64_t Answers() { return TNodRessLT::KeptGraphPages().Answers(); }
    static void SetLevel(TNodUser& user, TUserLevel level)
    {
        ASSERT_TRUE(user.SetPropText(TUserProp::Kind, std::to_string(LevelNumber(level))));
    }
};

TEST_F(RessLTKeptPage, EveryChangeOfWhatTheGraphReadsGivesItAnewAndTheSameAsAFreshBuild)
{
    TNodRessLT* ress = Law();
    ASSERT_NE(ress, nullptr);
    Link(*ress, P::X, *number);
    SetGroups(*ress, { 1 });
    ASSERT_TRUE(number->SetDouble(5));
    PastStart();
    const std::uint32_t session = Session(oper);
    const std::uint32_t expert = Session(admin);
    const auto prop = [&](std::int32_t id, const char* text) { ASSERT_TRUE(ress->SetPropText(id, text)); };
    TNodRess* child = nullptr;
    struct TStep {
        const char* what;
        std::function<void()> change;
        bool expert; // asked by the administrator (the tabs of an expert)
    };
    const TStep steps[] = {
        { "a point moved", [&] { prop(P::Curve, "-10;-10|0;6||||||||30;20"); }, false },
        { "the point moved back", [&] { prop(P::Curve, "-10;-10|||||||||30;20"); }, false },
        { "a point added", [&] { prop(P::Curve, "-10;-10|0;5||||||||30;20"); }, false },
        { "a point locked", [&] { prop(P::Curve, "-10;-10|0L;5||||||||30;20"); }, false },
        { "the input (the value lines)", [&] { ASSERT_TRUE(number->SetDouble(7)); }, false },
        { "manual mode (the output)",
            [&] {
                prop(P::ManualVal, "3");
                prop(P::Manual, "1");
            },
            false },
        { "the input alone (the output held by hand)", [&] { ASSERT_TRUE(number->SetDouble(9)); }, false },
        { "automatic again", [&] { prop(P::Manual, "0"); }, false },
        { "the step in X", [&] { prop(P::StepX, "10"); }, false },
        { "the step in Y", [&] { prop(P::StepY, "2"); }, false },
        { "the upper limit", [&] { prop(P::MaxLimit, "25"); }, false },
        { "the lower limit", [&] { prop(P::MinLimit, "-5"); }, false },
        { "the minimum threshold shown", [&] { prop(P::ShowMinLevel, "1"); }, false },
        { "the minimum threshold", [&] { prop(P::WMin, "-2"); }, false },
        { "the maximum threshold shown", [&] { prop(P::ShowMaxLevel, "1"); }, false },
        { "the maximum threshold", [&] { prop(P::WMax, "12"); }, false },
        { "the curve's colour", [&] { prop(P::ColorCurve, "#0000FF"); }, false },
        { "the value's colour", [&] { prop(P::ColorValue, "#123456"); }, false },
        { "the grid's colour in X", [&] { prop(P::ColorGridX, "#654321"); }, false },
        { "the grid's colour in Y", [&] { prop(P::ColorGridY, "#ABCDEF"); }, false },
        { "the thresholds' colour", [&] { prop(P::ColorLevel, "#FEDCBA"); }, false },
        { "the unit of X", [&] { prop(P::UniteX, "m3/h"); }, false },
        { "the unit of Y", [&] { prop(P::UniteY, "bar"); }, false },
        { "the user's command groups (the points movable no more)",
            [&] { SetGroups(*oper, TUserProp::GroupCmd, { 2 }); }, false },
        { "the user's command groups again", [&] { SetGroups(*oper, TUserProp::GroupCmd, { 1 }); }, false },
        { "the resource's groups (seen no more)", [&] { SetGroups(*ress, { 2 }); }, false },
        { "the resource's groups again", [&] { SetGroups(*ress, { 1 }); }, false },
        { "the resource renamed", [&] { ASSERT_TRUE(ress->Rename("Law2")); }, false },
        { "the user's level", [&] { SetLevel(*oper, TUserLevel::Guest); }, false },
        { "the user's level back", [&] { SetLevel(*oper, TUserLevel::User); }, false },
        { "a child resource (the expert's tab)", [&] { child = Make<TNodRessLT>({}, ress); }, true },
        { "the child deleted", [&] { ASSERT_TRUE(ress->DeleteChild(child)); }, true },
        { "the language", [&] { IntlSetLanguage(kLanguageFrench); }, false },
    };
    for (const TStep& step : steps) {
        const std::uint32_t asker = step.expert ? expert : session;
        const std::string before = Ask(asker, *ress);
        const std::uint64_t answers = Answers();
        ASSERT_EQ(Ask(asker, *ress), before) << step.what << ": kept";
        // A page the user may not see is empty and never kept.
        ASSERT_EQ(Answers(), before.empty() ? answers : answers + 1) << step.what << ": answered from the kept bytes";
        step.change();
        const std::string after = Ask(asker, *ress);
        EXPECT_NE(after, before) << step.what;
        EXPECT_EQ(after, Fresh(asker, *ress)) << step.what << ": the same as a page built anew";
    }
    IntlSetLanguage(kLanguageEnglish);
}

TEST_F(RessLTKeptPage, ThePageAgainIsTheFreshOneWithItsOwnTimeAndAPostIsNeverAnsweredFromKeptBytes)
{
    TNodRessLT* ress = Law();
    ASSERT_NE(ress, nullptr);
    SetGroups(*ress, { 1 });
    PastStart();
    const std::uint32_t session = Session(oper);
    const std::string built = Fresh(session, *ress);
    ASSERT_NE(built.find("WGraphStart("), std::string::npos);
    const std::uint64_t answers = Answers();
    EXPECT_EQ(Ask(session, *ress), built);
    EXPECT_EQ(Ask(session, *ress), built);
    EXPECT_EQ(Answers(), answers + 2);
    EXPECT_NE(Page(session, *ress, TNodRessLT::kPageGraph).find("gWSiteTime=\"" + HTMLSiteTimeScriptText() + "\""),
        std::string::npos);
    // Another user's page is its own; a query is never answered from kept bytes.
    const std::string guestPage = Ask(Session(guest), *ress);
    EXPECT_NE(guestPage, built);
    EXPECT_NE(guestPage.find("\"1|-10|-10|1;1|30|20|10;\""), std::string::npos);
    const std::uint64_t beforeQuery = Answers();
    (void)Page(session, *ress, TNodRessLT::kPageGraph, "A=1");
    (void)Page(session, *ress, TNodRessLT::kPageGraph, "A=1");
    EXPECT_EQ(Answers(), beforeQuery);
    // A drag posted: applied and drawn, never the kept bytes.
    const std::uint64_t beforePost = Answers();
    const std::string posted
        = Untimed(Page(session, *ress, TNodRessLT::kPageGraph, {}, HTMLCtrlName(3 + 10, 1) + "=30%7C12"));
    EXPECT_EQ(Answers(), beforePost);
    EXPECT_EQ(ress->ChildById(P::Curve)->GetValueText(), "-10;-10|||||||||30;12");
    EXPECT_NE(posted.find("|30|12|10;"), std::string::npos);
    EXPECT_EQ(Ask(session, *ress), Fresh(session, *ress));
    // The tab is still remembered by the session when the page came from kept bytes.
    (void)Ask(session, *ress);
    const std::string chosen = Untimed(Page(session, *ress, 0));
    EXPECT_NE(chosen.find("WGraphStart("), std::string::npos);
    // A freed resource leaves none of its pages behind; the store stays within its bounds.
    EXPECT_GE(TNodRessLT::KeptGraphPages().Count(), 1U);
    ASSERT_TRUE(ress->Parent()->DeleteChild(ress));
    root->ReapDoomed();
    EXPECT_EQ(TNodRessLT::KeptGraphPages().Count(), 0U);
}

} // namespace
