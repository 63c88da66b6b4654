// The regulation and pilot-wire channels on their module sites, without a line: the channels each module kind
// gets, the Option bits that turn channels into valve-position and two-output channels, and the bytes of the
// polls, the valve-command exchange (code 11), the output writes (codes 6 and 8) and the trailing motion block
// of the answers. The pilot-wire zone's modes, load shedding and manual return run on the fake clock.

#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Ress_KelBUS_FP.h"
#include "kelbus/Ress_KelBUS_PID.h"
#include "resources/RessFixtures.h"

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

class KelbusRegulation : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        RegisterKelbusClasses(registry);
        modules = static_cast<TNodRessKelBusFolder*>(
            folder->CreateResourceNamed(TNodRessKelBusFolder::StaticClass(), nullptr, "KELBUS"));
        PastStart();
    }
    TNodRessKelBusSite* MakeRow(int row, std::uint32_t id)
    {
        return modules->SiteForIdentity(KelbusModuleIdentity(row, id));
    }
    std::vector<std::string> ChannelNames(TNod& site)
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < site.ChildCount(); ++i) {
            TNod* child = site.ChildAt(static_cast<int>(i) + 1);
            if (dynamic_cast<TKelbusChannel*>(child) != nullptr)
                names.push_back(child->GetName() + ":" + std::to_string(child->Class().Info().code));
        }
        return names;
    }
    // The site's next request, taken, and answered: a poll with `data`, a command with an acknowledgement.
    std::string Exchange(TNodRessKelBusSite& site, const std::string& data = {})
    {
        Advance(100);
        std::string request = site.TakeRequest();
        if (data.empty() || Code(request) != 4)
            site.Activity(1);
        else
            site.StoreAnswer(KelbusMakeFrame(0x44, site.ModuleId(), data));
        Advance(100);
        return request;
    }
    // The data bytes of a request frame (after the control, length and identifier).
    static std::string Data(const std::string& frame) { return frame.size() > 6 ? frame.substr(6) : std::string(); }
    static int Code(const std::string& frame) { return frame.empty() ? -1 : static_cast<std::uint8_t>(frame[0]); }
    // Requests until one of the code, its data (nothing after 12 turns).
    std::string UntilCode(TNodRessKelBusSite& site, int code, const std::string& pollAnswer)
    {
        for (int turn = 0; turn < 12; ++turn) {
            const std::string request = Exchange(site, pollAnswer);
            if (Code(request) == code) return Data(request);
        }
        ADD_FAILURE() << "no request with code " << code;
        return {};
    }
    template <class T> T* Channel(TNod& site, std::string_view name)
    {
        return dynamic_cast<T*>(site.ChildByName(name));
    }

    TNodRessKelBusFolder* modules = nullptr;
};

TEST_F(KelbusRegulation, ModuleKindsGetTheirValvesAndZones)
{
    struct TCase {
        int row;
        std::vector<std::string> names;
    };
    const std::vector<TCase> cases = {
        { 14, { "DI1:565", "DI2:565", "SV1:570", "AI1:567", "AI2:567", "AI3:567", "AO1:568" } },
        { 15, { "SV1:570", "SV2:570", "SV3:570", "SV4:570" } },
        { 18, { "DI1:565", "DI2:565", "DI3:565", "DI4:565", "SV1:570", "SV2:570" } },
        { 38, { "FP1:575", "FP2:575", "FP3:575", "FP4:575" } },
    };
    std::uint32_t id = 0x500;
    for (const TCase& c : cases) {
        TNodRessKelBusSite* site = MakeRow(c.row, ++id);
        ASSERT_NE(site, nullptr) << c.row;
        EXPECT_EQ(ChannelNames(*site), c.names) << c.row;
    }
    // Option bits: SV1 (index 3) becomes two outputs, AO1 (index 7) a PID's output, at the next step.
    TNodRessKelBusSite* site = modules->SiteById(0x501);
    EXPECT_EQ(site->ConfigurableMask(), 0x44u);
    ASSERT_TRUE(site->SetPropLong(TKelbusSiteProp::Option, 0x44));
    Advance(200);
    EXPECT_EQ(ChannelNames(*site),
        (std::vector<std::string> { "DI1:565", "DI2:565", "SV1:561", "AI1:567", "AI2:567", "AI3:567", "AO1:574" }));
    ASSERT_TRUE(site->SetPropLong(TKelbusSiteProp::Option, 0));
    Advance(200);
    EXPECT_EQ(ChannelNames(*site), cases[0].names);
}

TEST_F(KelbusRegulation, ValveCommandsAndTheirMotion)
{
    TNodRessKelBusSite* site = MakeRow(15, 0x1500);
    ASSERT_NE(site, nullptr);
    const std::string idle = std::string(16, '\0') + std::string(8, '\0');
    // Each regulated valve starts held closed: a whole stroke (120 s) closing, all four in the mask.
    EXPECT_EQ(UntilCode(*site, 11, idle), Bytes({ 3, 0x0F, 0xFB, 0x50, 0xFB, 0x50, 0xFB, 0x50, 0xFB, 0x50 }));
    auto* sv3 = Channel<TNodRessKelBus_PID_SVA>(*site, "SV3");
    ASSERT_NE(sv3, nullptr);
    EXPECT_TRUE(sv3->CloseOutput()) << "the motion is shown as it is sent";
    // A poll carries two zero bytes per valve; the answer's trailing block the motions.
    const std::string poll = UntilCode(*site, 4, idle);
    EXPECT_EQ(poll, std::string(8, '\0'));
    std::string moving = std::string(16, '\0') + Bytes({ 0, 0, 0, 50, 0xFF, 0xFD, 0, 0 });
    (void)Exchange(*site, moving);
    auto* sv2 = Channel<TNodRessKelBus_PID_SVA>(*site, "SV2");
    ASSERT_NE(sv2, nullptr);
    EXPECT_TRUE(sv2->OpenOutput());
    EXPECT_EQ(sv2->Motion(), 50);
    EXPECT_TRUE(sv3->CloseOutput());
    EXPECT_EQ(sv3->Motion(), -3);
    EXPECT_NE(sv3->GetValueText().find(">-<"), std::string::npos);
    // One valve's command, saturated to 16 bits: only its bit in the mask.
    sv3->SetValveCommand(40000);
    EXPECT_EQ(UntilCode(*site, 11, idle), Bytes({ 3, 0x04, 0, 0, 0, 0, 0x7F, 0xFF, 0, 0 }));
    EXPECT_TRUE(sv3->OpenOutput());
}

TEST_F(KelbusRegulation, TrailingBlockFollowsEveryChannelOfTheModule)
{
    TNodRessKelBusSite* site = MakeRow(14, 0x1400);
    ASSERT_NE(site, nullptr);
    auto* sv = Channel<TNodRessKelBus_PID_SVA>(*site, "SV1");
    auto* ai = Channel<TNodRessKelBus_AI>(*site, "AI3");
    ASSERT_TRUE(sv != nullptr && ai != nullptr);
    // Row 14 takes no mask byte.
    EXPECT_EQ(UntilCode(*site, 11, {}), Bytes({ 2, 0xFB, 0x50 }));
    // DI1 DI2 (2 bytes each), SV1 (4), AI1-3 (2 each), AO1 (2), then SV1's motion.
    const std::string answer = Bytes({ 0, 0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 0, 0x01, 0x02, 0, 0 }) + Bytes({ 0x01, 0x2C });
    (void)UntilCode(*site, 4, {});
    (void)Exchange(*site, answer);
    EXPECT_EQ(sv->Motion(), 300);
    EXPECT_TRUE(sv->OpenOutput());
    EXPECT_EQ(ai->Raw(), 0x0102);
    // A short answer without the trailing block leaves the motion as it was.
    (void)Exchange(*site, answer.substr(0, 16));
    EXPECT_EQ(sv->Motion(), 300);
}

TEST_F(KelbusRegulation, TwoOutputsAndValvePositionOnTheWire)
{
    TNodRessKelBusSite* site = MakeRow(14, 0x1401);
    ASSERT_NE(site, nullptr);
    ASSERT_TRUE(site->SetPropLong(TKelbusSiteProp::Option, 0x44));
    Advance(200);
    auto* two = Channel<TNodRessKelBus_SV2DO>(*site, "SV1");
    auto* av = Channel<TNodRessKelBus_AV>(*site, "AO1");
    ASSERT_TRUE(two != nullptr && av != nullptr);
    ASSERT_TRUE(two->SetBool(true));
    ASSERT_TRUE(av->SetBool(true));
    ASSERT_TRUE(two->SetPropSmall(TRessSV2DOProp::DO1Manual, 1));
    ASSERT_TRUE(two->SetPropBool(TRessSV2DOProp::DO2Def, true));
    ASSERT_TRUE(av->SetPropSmall(TRessPIDProp::DefAO, 50));
    ASSERT_TRUE(av->SetPropSmall(TRessPIDProp::Manual, 2));
    Advance(10'500);
    EXPECT_TRUE(two->DO1());
    EXPECT_EQ(two->GetValueText(), "DO1:ON(Manual), DO2:OFF");
    EXPECT_EQ(av->OutputByte(), 255);
    // The poll: DI, DI, the two outputs with their safety bits, three AI, the safety byte of the position.
    EXPECT_EQ(UntilCode(*site, 4, {}), Bytes({ 0, 0, 0x01, 0x80, 0, 0, 0, 127 }));
    // The module reports both outputs off and the position at 0: code 6 with the outputs (no plain output on
    // this module), then after a poll code 8 with the position.
    const std::string answer = Bytes({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    (void)Exchange(*site, answer);
    EXPECT_EQ(UntilCode(*site, 6, answer), Bytes({ 1, 0 }));
    const std::string applied = Bytes({ 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    EXPECT_EQ(UntilCode(*site, 8, applied), Bytes({ 0, 255 }));
    EXPECT_TRUE(two->ModuleDO1());
}

TEST_F(KelbusRegulation, PilotWireZonesOnTheWire)
{
    TNodRessKelBusSite* site = MakeRow(38, 0x3800);
    ASSERT_NE(site, nullptr);
    auto* fp1 = Channel<TNodRessKelBus_FP>(*site, "FP1");
    ASSERT_NE(fp1, nullptr);
    ASSERT_TRUE(fp1->SetPropSmall(TRessFPProp::DefValue, 9)); // clamped to 5
    ASSERT_TRUE(fp1->SetPropSmall(TRessFPProp::Manual, 0));
    Advance(200);
    EXPECT_EQ(fp1->Mode(), 0);
    EXPECT_EQ(UntilCode(*site, 4, {}), Bytes({ 5, 2, 2, 2 }));
    // The module applies 1 on zone 1 while Mode is 0, Stop (3) elsewhere: an output write follows.
    const std::string answer = Bytes({ 0, 1, 0, 3, 0, 3, 0, 3 });
    EXPECT_EQ(UntilCode(*site, 8, answer), Bytes({ 0, 0, 0, 3, 0, 3, 0, 3 }));
}

// ---- the pilot-wire zone alone ------------------------------------------------------------------------------

TEST_F(KelbusRegulation, AutomaticModeFromTheInputs)
{
    struct TCase {
        bool run, outFreez, reduced, stop, six;
        std::int32_t load;
        TPilotWireMode mode;
    };
    using M = TPilotWireMode;
    for (const TCase& c : {
             TCase { true, true, true, true, true, 500, M::Stop }, // Stop wins over everything
             TCase { true, false, true, false, true, 500, M::Reduced },
             TCase { true, false, false, false, true, 100, M::Comfort1 }, // 100 is not above LoadLimit2
             TCase { true, false, false, false, true, 101, M::Comfort2 },
             TCase { true, false, false, false, true, 80, M::Comfort },
             TCase { true, false, false, false, false, 500, M::Comfort }, // four modes: no shedding
             TCase { false, true, false, false, true, 500, M::Antifreeze },
             TCase { false, false, true, false, false, 0, M::Stop },
         }) {
        EXPECT_EQ(PilotWireAutoMode(c.run, c.outFreez, c.reduced, c.stop, c.six, c.load, 80, 100), c.mode)
            << c.run << c.outFreez << c.reduced << c.stop << c.six << " " << c.load;
    }
}

TEST_F(KelbusRegulation, ManualReturnsToAutomaticAfterItsDelay)
{
    TNodJrnl* journal = MakeJournal();
    auto* fp = Make<TNodRessKelBus_FP>("FP");
    ASSERT_NE(fp, nullptr);
    ASSERT_TRUE(fp->SetPropSmall(TRessProp::Jrnl, 1));
    Link(*fp, TRessFPProp::Run, *variable);
    ASSERT_TRUE(variable->SetBool(true));
    Advance(200);
    EXPECT_EQ(fp->Mode(), 0);
    const std::int32_t eventsBefore = journal->EventCount();
    ASSERT_TRUE(fp->SetPropLong(TRessFPProp::ManualDelay, 60));
    ASSERT_TRUE(fp->SetPropSmall(TRessFPProp::Manual, 2));
    const std::int32_t armed = Uptime();
    EXPECT_EQ(fp->ManualDeadline(), armed + 60);
    Advance(200);
    EXPECT_EQ(fp->Mode(), 2);
    EXPECT_EQ(fp->GetValueText(), "OutFreezing (Manual)");
    while (Uptime() <= armed + 60) {
        EXPECT_EQ(fp->Mode(), 2) << Uptime();
        Advance(500);
    }
    Advance(200);
    EXPECT_EQ(fp->Manual(), -1);
    EXPECT_EQ(fp->Mode(), 0);
    // One event per change of mode (to 2, back to 0), none for the cycles in between.
    EXPECT_EQ(journal->EventCount() - eventsBefore, 2);
    EXPECT_TRUE(fp->WitnessInput());
    ASSERT_TRUE(fp->SetPropSmall(TRessFPProp::Manual, 3));
    Advance(200);
    EXPECT_FALSE(fp->WitnessInput()) << "Stop is the mode without witness";
    ASSERT_TRUE(fp->SetPropSmall(TRessFPProp::Manual, -7));
    EXPECT_EQ(fp->Manual(), -1);
}

TEST_F(KelbusRegulation, SixModesShowTheLoadInputs)
{
    auto* fp = Make<TNodRessKelBus_FP>("FP");
    ASSERT_NE(fp, nullptr);
    EXPECT_FALSE(IOIsEnabled(*fp->ChildById(TRessFPProp::Load)));
    ASSERT_TRUE(fp->SetPropBool(TRessFPProp::Six, true));
    for (std::int32_t id : { TRessFPProp::Load, TRessFPProp::LoadLimit1, TRessFPProp::LoadLimit2 })
        EXPECT_TRUE(IOIsEnabled(*fp->ChildById(id))) << id;
    Link(*fp, TRessFPProp::Run, *variable);
    ASSERT_TRUE(variable->SetBool(true));
    ASSERT_TRUE(fp->ChildById(TRessFPProp::LoadLimit1)->SetValueText("80"));
    ASSERT_TRUE(fp->ChildById(TRessFPProp::LoadLimit2)->SetValueText("100"));
    ASSERT_TRUE(fp->ChildById(TRessFPProp::Load)->SetValueText("101"));
    Advance(200);
    EXPECT_EQ(fp->Mode(), 5);
    ASSERT_TRUE(fp->SetPropBool(TRessFPProp::Six, false));
    Advance(200);
    EXPECT_EQ(fp->Mode(), 0);
    EXPECT_FALSE(IOIsEnabled(*fp->ChildById(TRessFPProp::Load)));
}

} // namespace
