// The line sub-protocol base: attach, poll, stop, the phase property and the log.

#include "comm/Driver_SubPro.h"

#include "comm/CommFixtures.h"

#include <gtest/gtest.h>

namespace {

// Counts the hook calls the base makes, so a test can tell how often OnStart, Step and OnStop ran.
// The counters are not reset between attaches: after a second start, starts reads 2, not 1.
class TCountingSubProtocol : public TNodSubProtocol {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TCountingSubProtocol", &TNodSubProtocol::StaticClass(), ClassInfo(1, 9321, 98, 0),
            &MakeNod<TCountingSubProtocol> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void OnStart() override
    {
        ++starts;
        // PhaseText below turns this value into "Dialling", so the text a test reads from property
        // 1 proves that the base asks the override.
        SetPhase(TStatus::ErrorUnknown);
        const std::uint8_t hello[] = { 'A', 'T', '\r' };
        // The array has no terminating zero, so sizeof is 3: with a room of 100 the whole greeting
        // goes out, and with a room of 2 none of it would.
        if (TxRoom() >= sizeof hello) SendBytes(hello, sizeof hello);
    }
    void Step() override { ++steps; }
    void OnStop() override { ++stops; }
    std::string PhaseText() const override
    {
        return Phase() == TStatus::ErrorUnknown ? "Dialling" : TNodSubProtocol::PhaseText();
    }
    int starts = 0;
    int steps = 0;
    int stops = 0;
};

class SubProtocol : public TCommTest {
protected:
    void SetUp() override
    {
        TCommTest::SetUp();
        net->SetMonitorHook([this](TNodNet&, TTraceKind kind, TNodConnexion*, int, std::string_view text) {
            logged.push_back(std::to_string(static_cast<int>(kind)) + " " + std::string(text));
        });
        sub = Add<TCountingSubProtocol>(*net, "Hayes");
    }
    void AttachWithLine(std::uint8_t monitor = 1)
    {
        // Both callbacks read the fixture at the moment they are called, so a changed room takes
        // effect without a new attach. The bytes come with a length and need no terminator.
        sub->Attach(
            monitor, [this] { return room; },
            [this](const std::uint8_t* bytes, std::size_t n) { line.append(reinterpret_cast<const char*>(bytes), n); });
    }

    TCountingSubProtocol* sub = nullptr;
    std::uint16_t room = 100;
    std::string line;
    std::vector<std::string> logged;
};

TEST_F(SubProtocol, ABaseSubProtocolShowsThreeDotsInPhaseThree)
{
    auto* base = Add<TNodSubProtocol>(*net, "Base");
    EXPECT_EQ(base->Phase(), TStatus::End);
    EXPECT_EQ(base->GetPropName(1), "Phase");
    EXPECT_EQ(base->GetPropText(1), "...");
    EXPECT_FALSE(base->Started());
}

TEST_F(SubProtocol, AttachingADisabledOneBindsTheLineButDoesNotStartIt)
{
    AttachWithLine();
    EXPECT_EQ(sub->Phase(), TStatus::End);
    EXPECT_TRUE(sub->Attached());
    EXPECT_FALSE(sub->Started());
    EXPECT_EQ(sub->starts, 0);
    sub->Poll();
    EXPECT_EQ(sub->steps, 0);
}

TEST_F(SubProtocol, AnEnabledOneStartsStepsAndStopsWhenSwitchedOff)
{
    (void)sub->SetBool(true);
    AttachWithLine();
    EXPECT_TRUE(sub->Started());
    EXPECT_EQ(sub->starts, 1);
    EXPECT_EQ(line, "AT\r");
    EXPECT_EQ(sub->GetPropText(1), "Dialling");
    sub->Poll();
    sub->Poll();
    EXPECT_EQ(sub->steps, 2);
    (void)sub->SetBool(false);
    // Switching off does not end the work by itself; this poll notices it, calls OnStop and lets
    // go of the line. The restart below therefore needs a new attach, made after SetBool(true)
    // because attaching a disabled one would not start it.
    sub->Poll();
    EXPECT_EQ(sub->stops, 2) << "the attach stopped any earlier work, the poll stopped this one";
    EXPECT_FALSE(sub->Started());
    EXPECT_FALSE(sub->Attached()) << "a stopped sub-protocol cannot write on the line";
    sub->Poll();
    EXPECT_EQ(sub->steps, 2);
    // Reattached: phase 3 again.
    (void)sub->SetBool(true);
    AttachWithLine();
    EXPECT_EQ(sub->starts, 2);
}

TEST_F(SubProtocol, TheNodeStopEventStopsIt)
{
    root->Command(TNodCommand::Start);
    (void)sub->SetBool(true);
    AttachWithLine();
    ASSERT_TRUE(sub->Started());
    // No Poll follows: the command itself has to end the work and release the line.
    sub->Command(TNodCommand::Stop);
    EXPECT_FALSE(sub->Started());
    EXPECT_FALSE(sub->Attached());
}

TEST_F(SubProtocol, LogGoesToTheNetworkMonitorOnlyWithBothSwitchesOn)
{
    AttachWithLine(1);
    sub->Log(TTraceKind::Event, "HAYES: reset");
    EXPECT_EQ(logged, (std::vector<std::string> { "3 HAYES: reset" }));
    SetNetMonitoringSwitch([] { return false; });
    sub->Log(TTraceKind::Error, "HAYES: no answer");
    EXPECT_EQ(logged.size(), 1u) << "monitoring off: nothing is written";
    // An empty function lifts the block again, so in the last check the monitor flag of 0 is the
    // one thing left that can hold the line back.
    SetNetMonitoringSwitch({});
    AttachWithLine(0);
    sub->Log(TTraceKind::Sent, "HAYES: ATZ");
    EXPECT_EQ(logged.size(), 1u) << "the sub-protocol's own Monitor flag is off";
}

} // namespace
