// Resources at rest sleep: a cycle that changed nothing, with no delay running and no function block, leaves
// the resource in the run list without a deadline, and whatever can change what it reads wakes it within one
// cycle. Its twin that never sleeps shows the same values at the same times (within one cycle); and a station
// at rest runs the same few ticks a second at 1,000 as at 10,000 resources, counted, never timed.

#include "resources/RessFixtures.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// A block that counts its evaluations.
class TCountingBlock : public TNodRessBlock {
public:
    DORVAN_NOD_CLASS(TCountingBlock);
    void Evaluate() override { ++evaluations; }
    int evaluations = 0;
};
DORVAN_NOD_CLASS_DEF(TCountingBlock, TNodRessBlock, ClassInfo(1, 9071, kDefaultIcon, 0))

// A digital variable that never sleeps, as a class whose input does not tell its changes: the reference the
// sleeping one is compared with.
class TAwakeDigital : public TNodRessDigital {
public:
    DORVAN_NOD_CLASS(TAwakeDigital);
    [[nodiscard]] bool InputTellsChanges() override { return false; }
};
DORVAN_NOD_CLASS_DEF(TAwakeDigital, TNodRessDigital, ClassInfo(1, 9072, kDefaultIcon, 0))

class RessRest : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        registry.Register(TCountingBlock::StaticClass());
        registry.Register(TAwakeDigital::StaticClass());
    }
    // Runs until the resource sleeps (at most a few seconds); false when it never does.
    [[nodiscard]] bool UntilAsleep(TNodRess& ress)
    {
        for (int t = 0; t < 5000 && !ress.Asleep(); t += 10) Advance(10);
        return ress.Asleep();
    }
    // A Boolean variable of its own below :Plant, to link one resource's input to.
    TNod* Variable(std::string_view name, bool value)
    {
        TNod* made = plant->CreateChild(TNodVarBoolean::StaticClass(), name, true);
        EXPECT_NE(made, nullptr);
        if (made != nullptr && value) {
            EXPECT_TRUE(made->SetBool(true));
        }
        return made;
    }
};

// Each road that can change what a resource at rest reads wakes it: it reacts within one cycle (100 ms), and
// without one it is not ticked at all.
TEST_F(RessRest, EveryRoadThatChangesWhatAResourceReadsWakesIt)
{
    PastStart();
    struct TCase {
        const char* road;
        // Makes the resource (started), the test's own variables beside it.
        std::function<TNodRess*(const std::string& name)> make;
        std::function<void(TNodRess&)> act;
        std::function<bool(TNodRess&)> reacted;
    };
    const auto linkedDigital = [this](const std::string& name) -> TNodRess* {
        auto* ress = Make<TNodRessDigital>(name);
        if (ress == nullptr) return nullptr;
        Link(*ress, TRessDigitalProp::InLink, *Variable(name + "In", false));
        return ress;
    };
    const auto digitalValue = [](TNodRess& ress) { return static_cast<TNodRessDigital&>(ress).Value(); };
    const auto fnct = [](TNodRess& ress) { return ress.ChildById(TRessProp::FNCT); };
    const auto blockEvaluated = [&fnct](TNodRess& ress) {
        TNod* block = fnct(ress)->FirstChild();
        return block != nullptr && static_cast<TCountingBlock*>(block)->evaluations > 0;
    };
    const std::vector<TCase> cases = {
        { "its input pushed by its link", linkedDigital,
            [this](TNodRess& ress) { ASSERT_TRUE(plant->ChildByName(ress.GetName() + "In")->SetBool(true)); },
            [](TNodRess& ress) { return ress.Witness(); } },
        { "its input written where no link feeds it (a peer's command)",
            [this](const std::string& name) { return Make<TNodRessDigital>(name); },
            [](TNodRess& ress) { ress.SetFromText(0, "1"); }, digitalValue },
        { "a setting written as a page or the console writes it", linkedDigital,
            [](TNodRess& ress) { ASSERT_TRUE(ress.ChildById(TRessDigitalProp::Manual)->SetValueText("1")); },
            digitalValue },
        { "its link moved to another source", linkedDigital,
            [this](TNodRess& ress) {
                TNod* on = Variable(ress.GetName() + "On", true);
                ASSERT_TRUE(
                    ress.ChildById(TRessDigitalProp::InLink)->ChildById(kLinkId)->SetValueText(on->GetRootPath()));
            },
            digitalValue },
        { "its link moved to a source read on demand", linkedDigital,
            [this](TNodRess& ress) {
                // The source tells no change: the resource reads it at every cycle from now on.
                TNod* pulled = Variable(ress.GetName() + "Pulled", false);
                pulled->SetAttrib(static_cast<std::uint8_t>(pulled->Attrib() | kAttrNoDynamicLink));
                ASSERT_TRUE(
                    ress.ChildById(TRessDigitalProp::InLink)->ChildById(kLinkId)->SetValueText(pulled->GetRootPath()));
                Advance(100);
                pulled->SetMuted(true);
                ASSERT_TRUE(pulled->SetBool(true));
                pulled->SetMuted(false);
            },
            digitalValue },
        { "its input removed",
            [&](const std::string& name) {
                TNodRess* ress = linkedDigital(name);
                EXPECT_TRUE(plant->ChildByName(name + "In")->SetBool(true));
                return ress;
            },
            [](TNodRess& ress) { ASSERT_TRUE(ress.DeleteProp(TRessDigitalProp::InLink, TNodPropIOIn::StaticClass())); },
            [&digitalValue](TNodRess& ress) { return !digitalValue(ress); } },
        { "enabled again after its input changed", linkedDigital,
            [this](TNodRess& ress) {
                ASSERT_TRUE(ress.SetBool(false));
                Advance(300);
                ASSERT_TRUE(plant->ChildByName(ress.GetName() + "In")->SetBool(true));
                Advance(300);
                ASSERT_FALSE(static_cast<TNodRessDigital&>(ress).Value());
                ASSERT_TRUE(ress.SetBool(true));
            },
            digitalValue },
        { "a function block started in its FNCT", linkedDigital,
            [&fnct](TNodRess& ress) {
                TNod* block = TNod::Create(TCountingBlock::StaticClass(), "Block", *fnct(ress));
                block->Command(TNodCommand::Start);
            },
            blockEvaluated },
        { "a function block moved into its FNCT", linkedDigital,
            [this, &fnct](TNodRess& ress) {
                TNod* block = plant->CreateChild(TCountingBlock::StaticClass(), ress.GetName() + "Block", true);
                ASSERT_TRUE(block->MoveTo(fnct(ress), true, {}));
            },
            blockEvaluated },
        { "an acknowledgement",
            [&](const std::string& name) {
                TNodRess* ress = linkedDigital(name);
                EXPECT_TRUE(ress->SetPropBool(TRessProp::WAlarm, true));
                EXPECT_TRUE(plant->ChildByName(name + "In")->SetBool(true));
                return ress;
            },
            [](TNodRess& ress) {
                ASSERT_EQ(ress.Status(), TRessStatus::Appeared);
                ress.Acknowledge();
            },
            [](TNodRess& ress) { return ress.Status() == TRessStatus::Acknowledged; } },
        { "an analog threshold written below its value",
            [&](const std::string& name) -> TNodRess* {
                auto* ress = Make<TNodRessAnalog>(name);
                TNod* x = plant->CreateChild(TNodVarDouble::StaticClass(), name + "X", true);
                EXPECT_TRUE(x->SetDouble(50));
                Link(*ress, TRessAnalogProp::InLink, *x);
                return ress;
            },
            [](TNodRess& ress) { ASSERT_TRUE(ress.SetPropDouble(TRessAnalogProp::WMax, 40)); },
            [](TNodRess& ress) { return ress.Witness(); } },
        { "a text pushed into a string variable",
            [&](const std::string& name) -> TNodRess* {
                auto* ress = Make<TNodRessString>(name);
                TNod* text = plant->CreateChild(TNodVarStr63::StaticClass(), name + "T", true);
                Link(*ress, TRessStringProp::InLink, *text);
                return ress;
            },
            [this](TNodRess& ress) { ASSERT_TRUE(plant->ChildByName(ress.GetName() + "T")->SetValueText("Open")); },
            [](TNodRess& ress) { return static_cast<TNodRessString&>(ress).Output() == "Open"; } },
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.road);
        TNodRess* ress = c.make("W" + std::to_string(++n));
        ASSERT_NE(ress, nullptr);
        ASSERT_TRUE(UntilAsleep(*ress));
        ASSERT_FALSE(c.reacted(*ress));
        const std::uint32_t runs = ress->RunCount();
        Advance(1000);
        EXPECT_EQ(ress->RunCount(), runs) << "asleep, it is not ticked";
        c.act(*ress);
        Advance(100);
        EXPECT_TRUE(c.reacted(*ress));
    }
}

// What keeps a resource awake: a delay running, a block to evaluate, a source read on demand; a class whose
// Process does not say it settles (here, a field-bus channel's way of reading) never sleeps.
TEST_F(RessRest, ResourcesWaitingForTimeOrPollingStayAwake)
{
    auto* delayed = Make<TNodRessDigital>("Delayed");
    TNod* in = Variable("DelayedIn", false);
    Link(*delayed, TRessDigitalProp::InLink, *in);
    ASSERT_TRUE(delayed->SetPropLong(TRessProp::WUpDelay, 2));
    ASSERT_TRUE(delayed->SetPropLong(TRessDigitalProp::OutMaxDelay, 4));
    auto* awake = Make<TAwakeDigital>("Awake");
    PastStart();
    ASSERT_TRUE(UntilAsleep(*delayed));
    Advance(1000);
    EXPECT_FALSE(awake->Asleep());
    const std::uint32_t awakeRuns = awake->RunCount();
    Advance(1000);
    EXPECT_EQ(awake->RunCount(), awakeRuns + 10);

    ASSERT_TRUE(in->SetBool(true));
    // The witness integrates for 2 s, the output is held true for at most 4 s: it cycles meanwhile.
    for (int t = 0; t < 3500; t += 100) {
        Advance(100);
        EXPECT_FALSE(delayed->Asleep()) << t << " ms";
    }
    EXPECT_TRUE(delayed->Witness());
    EXPECT_TRUE(delayed->Output());
    ASSERT_TRUE(UntilAsleep(*delayed));
    EXPECT_FALSE(delayed->Output()) << "fell at its maximum time, then slept";
}

// The same input and settings given to a resource that sleeps and to its twin that never does: every change
// of their value, output, witness and status comes in the same order, each within one cycle of its twin's. The
// inputs change half-way through a second of uptime, so that the delays (whole seconds) end at the same second.
TEST_F(RessRest, ASleepingResourceShowsWhatItsAwakeTwinShows)
{
    TNod* in = Variable("TwinIn", false);
    auto* sleeper = Make<TNodRessDigital>("Sleeper");
    auto* twin = Make<TAwakeDigital>("Twin");
    for (TNodRess* ress : { static_cast<TNodRess*>(sleeper), static_cast<TNodRess*>(twin) }) {
        Link(*ress, TRessDigitalProp::InLink, *in);
        ASSERT_TRUE(ress->SetPropBool(TRessProp::WAlarm, true));
        ASSERT_TRUE(ress->SetPropLong(TRessProp::WUpDelay, 2));
        ASSERT_TRUE(ress->SetPropLong(TRessProp::WDownDelay, 1));
        ASSERT_TRUE(ress->SetPropLong(TRessProp::WInterfDelay, 6));
        ASSERT_TRUE(ress->SetPropLong(TRessDigitalProp::OutUpDelay, 1));
        ASSERT_TRUE(ress->SetPropLong(TRessDigitalProp::OutMinDelay, 3));
        ASSERT_TRUE(ress->SetPropLong(TRessDigitalProp::OutMaxDelay, 8));
    }
    PastStart();
    const std::int32_t second = Uptime();
    while (Uptime() == second) Advance(10);
    Advance(500);

    // Seconds of input on (positive) or off (negative), each change half-way through a second.
    const int steps[] = { 1, -4, 3, -1, 12, -2, 5, -9, 1, -1, 1, -20 };
    struct TTrace {
        std::map<std::string, std::vector<std::pair<int, std::int64_t>>> changes;
        std::map<std::string, int> last;
    };
    TTrace traces[2];
    std::int64_t now = 0;
    const auto sample = [&] {
        TNodRessDigital* both[2] = { sleeper, twin };
        for (int k = 0; k < 2; ++k) {
            const std::pair<const char*, int> seen[] = { { "Value", both[k]->Value() }, { "Output", both[k]->Output() },
                { "Witness", both[k]->Witness() }, { "Status", static_cast<int>(both[k]->Status()) } };
            for (const auto& [what, value] : seen) {
                auto found = traces[k].last.find(what);
                if (found != traces[k].last.end() && found->second == value) continue;
                traces[k].last[what] = value;
                traces[k].changes[what].emplace_back(value, now);
            }
        }
    };
    sample();
    bool on = false;
    for (int step : steps) {
        on = step > 0;
        ASSERT_TRUE(in->SetBool(on));
        if (on && now > 20000) {
            sleeper->Acknowledge();
            twin->Acknowledge();
        }
        for (int t = 0; t < std::abs(step) * 1000; t += 10) {
            Advance(10);
            now += 10;
            sample();
        }
    }
    EXPECT_TRUE(sleeper->Asleep());
    for (const auto& [what, changes] : traces[1].changes) {
        SCOPED_TRACE(what);
        const auto& mine = traces[0].changes[what];
        ASSERT_EQ(mine.size(), changes.size());
        for (std::size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(mine[i].first, changes[i].first) << "change " << i;
            EXPECT_LE(std::abs(mine[i].second - changes[i].second), 100)
                << "change " << i << " at " << changes[i].second;
        }
    }
    EXPECT_GT(traces[1].changes["Output"].size(), 6u);
}

// A station at rest: after its first cycles, no resource is ticked; the ticks a second are the same at 1,000 and
// at 10,000 resources (the folder's own and the one resource whose input changes).
TEST_F(RessRest, ASecondAtRestRunsTheSameTicksAtAnySize)
{
    TNod* in = Variable("MovingIn", false);
    auto* moving = Make<TNodRessDigital>("Moving");
    Link(*moving, TRessDigitalProp::InLink, *in);
    const int sizes[2] = { 1'000, 10'000 };
    std::uint64_t ticks[2] = {};
    int made = 0;
    for (int k = 0; k < 2; ++k) {
        for (; made < sizes[k]; ++made) ASSERT_NE(Make<TNodRessDigital>(), nullptr);
        // Past the kernel's start and the first cycles of the new ones.
        Advance(k == 0 ? 3500 : 500);
        const std::uint64_t before = NodWorkCounts().ticksRun;
        for (int t = 0; t < 1000; t += 250) {
            ASSERT_TRUE(in->SetBool(!in->GetBool()));
            Advance(250);
        }
        ticks[k] = NodWorkCounts().ticksRun - before;
    }
    EXPECT_EQ(ticks[1], ticks[0]);
    // The changing resource's cycles after each change, and the nodes that tick at every pass.
    EXPECT_LT(ticks[0], 400u);
}

} // namespace
