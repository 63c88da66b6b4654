// The Nexa I/O modules and their channels without a master: the channel tables by model, IOKind both ways,
// the older naming of the 511's outputs, and the records of each channel kind in the sub-requests and
// sub-replies (little-endian), with the valve pairs of the 502.

#include "kelbus/KelBUS.h"
#include "kelbus/Ress_Nexa.h"
#include "kelbus/Ress_NexaIO.h"
#include "resources/RessFixtures.h"
#include "tree/Nod_PropConvert.h"

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

namespace C = TNexaChannelCode;

class NexaIO : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        RegisterKelbusClasses(registry);
        PastStart();
    }
    // A module, connected (so that it is sent its data request).
    template <class T> T* Module(std::string_view name)
    {
        T* module = Make<T>(name);
        if (module != nullptr) module->KeepAlive();
        return module;
    }
    std::vector<std::string> Names(TNod& module)
    {
        std::vector<std::string> names;
        for (TNod* child = module.FirstChild(); child != nullptr; child = child->NextSibling())
            if (child->As<TNodRess>() != nullptr) names.push_back(child->GetName());
        return names;
    }
    template <class T> T* Child(TNod& module, std::string_view name)
    {
        return dynamic_cast<T*>(module.ChildByName(name));
    }
    static std::string Request(TNodRessNEXA& module)
    {
        std::string request;
        EXPECT_TRUE(module.MakeSubRequest(request));
        return request;
    }
    static std::string IOKind(std::initializer_list<std::int32_t> codes)
    {
        std::string text;
        for (std::int32_t code : codes) text += ObjRefText(static_cast<std::uint32_t>(code)) + "|";
        return text;
    }
};

TEST_F(NexaIO, ChannelTablesByModel)
{
    struct TCase {
        const TNodClass& cls;
        std::vector<std::string> names;
        std::uint8_t request, reply;
    };
    const std::vector<TCase> cases = {
        { TNodRessNEXA501::StaticClass(), { "DI1", "DI2", "DI3", "DI4" }, 22, 23 },
        { TNodRessNEXA505::StaticClass(), { "DI1", "DI2", "DI3", "DI4", "DI5", "DI6", "DI7" }, 37, 38 },
        { TNodRessNEXA502::StaticClass(), { "DO1", "DO2", "DO3", "DO4" }, 14, 7 },
        { TNodRessNEXA513::StaticClass(), { "DO1", "DO2", "DO3", "DO4", "DO5", "DO6", "DO7" }, 23, 10 },
        { TNodRessNEXA503::StaticClass(), { "AI1", "AI2", "AI3", "AI4" }, 14, 23 },
        { TNodRessNEXA511::StaticClass(), { "AI1", "AI2", "AO1", "AO2" }, 18, 15 },
    };
    int n = 0;
    for (const TCase& c : cases) {
        auto* module = folder->CreateResourceNamed(c.cls, nullptr, "M" + std::to_string(++n))->As<TNodRessNEXAIO>();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(Names(*module), c.names) << c.cls.Name();
        module->KeepAlive();
        const std::string request = Request(*module);
        EXPECT_EQ(request.size(), c.request) << c.cls.Name();
        EXPECT_EQ(static_cast<std::uint8_t>(request[0]), c.request);
        EXPECT_EQ(request[1], '\x08');
        std::string reply(c.reply, '\0');
        reply[0] = static_cast<char>(c.reply);
        reply[2] = static_cast<char>(module->ModelIndex());
        EXPECT_TRUE(module->TakeSubReply(reply)) << c.cls.Name();
        reply[0] = static_cast<char>(c.reply - 1);
        EXPECT_FALSE(module->TakeSubReply(reply.substr(0, c.reply - 1))) << c.cls.Name();
    }
    auto* di = Child<TNodRessNexaDI>(*folder->ChildByName("M1"), "DI1");
    ASSERT_NE(di, nullptr);
    EXPECT_FALSE(di->Enabled()) << "a new channel waits for the operator";
}

TEST_F(NexaIO, IOKindChoosesTheChannelClasses)
{
    auto* module = Module<TNodRessNEXA502>("M");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetPropText(kNexaIOKindProp), IOKind({ C::DO, C::DO, C::DO, C::DO }));
    // A valve on channel 1 takes channel 2 as its close output; channel 4 becomes chrono-proportional.
    module->SelectChannel(1, C::Valve);
    module->SelectChannel(4, C::DOCP);
    module->SelectChannel(2, C::DO); // refused: after a valve
    EXPECT_EQ(Names(*module), (std::vector<std::string> { "SV1", "DO3", "DO4" }));
    EXPECT_EQ(module->GetPropText(kNexaIOKindProp), IOKind({ C::Valve, 0, C::DO, C::DOCP }));
    // Fewer fields than channels: the missing ones are emptied; a class the channel does not allow too.
    ASSERT_TRUE(module->SetPropText(kNexaIOKindProp, IOKind({ C::PIDValve, C::AI })));
    EXPECT_EQ(Names(*module), (std::vector<std::string> { "SV1" }));
    EXPECT_EQ(module->GetPropText(kNexaIOKindProp), IOKind({ C::PIDValve, 0, 0, 0 }));
    EXPECT_NE(Child<TNodRessNexaPID_SVA>(*module, "SV1"), nullptr);
}

TEST_F(NexaIO, OlderNamesOfThe511OutputsComeBack)
{
    auto* module = Module<TNodRessNEXA511>("M");
    ASSERT_NE(module, nullptr);
    module->SelectChannel(4, C::AVA);
    TNod* ao = module->ChildByName("AO1");
    TNod* av = module->ChildByName("AV2");
    ASSERT_TRUE(ao != nullptr && av != nullptr);
    // As a tree saved with the older naming holds them.
    ASSERT_TRUE(ao->Rename("AO3"));
    ASSERT_TRUE(av->Rename("AV4"));
    module->RestoreOlderNames();
    EXPECT_EQ(module->ChildByName("AO1"), ao);
    EXPECT_EQ(module->ChildByName("AV2"), av);
    EXPECT_EQ(module->Channel(3).resource, ao);
    EXPECT_EQ(module->Channel(4).resource, av);
}

TEST_F(NexaIO, ValvePairRecords)
{
    auto* module = Module<TNodRessNEXA502>("M");
    ASSERT_NE(module, nullptr);
    module->SelectChannel(1, C::Valve);
    auto* valve = Child<TNodRessNexa_SVA>(*module, "SV1");
    ASSERT_NE(valve, nullptr);
    ASSERT_TRUE(valve->SetBool(true));
    valve->SetValveCommand(35);
    // Open record: positive pulse, 350 x 10 ms; close record off; DO3 and DO4 inactive, simple, no delay.
    EXPECT_EQ(Request(*module), Bytes({ 14, 8, 9, 0x5E, 0x01, 4, 0, 0, 4, 0, 0, 4, 0, 0 }));
    // Sent once: the next request carries the direction without a new pulse.
    EXPECT_EQ(Request(*module).substr(2, 6), Bytes({ 8, 0, 0, 4, 0, 0 }));
    valve->SetValveCommand(-20);
    EXPECT_EQ(Request(*module).substr(2, 6), Bytes({ 4, 0, 0, 9, 200, 0 }));
    // The module reports the close output on: the valve's Close.
    ASSERT_TRUE(module->TakeSubReply(Bytes({ 7, 0, 5, 0, 1, 0, 0 })));
    EXPECT_TRUE(valve->CloseOutput());
    EXPECT_FALSE(valve->OpenOutput());
    // A resource on channel 2 (a saved tree may hold one) takes record 2 back.
    ASSERT_TRUE(module->SetPropText(kNexaIOKindProp, IOKind({ C::Valve, C::DO, C::DO, C::DO })));
    auto* do2 = Child<TNodRessNexaDO>(*module, "DO2");
    ASSERT_NE(do2, nullptr);
    ASSERT_TRUE(module->TakeSubReply(Bytes({ 7, 0, 5, 1, 1, 0, 0 })));
    EXPECT_TRUE(do2->BackValue());
    EXPECT_TRUE(valve->OpenOutput());
}

TEST_F(NexaIO, DigitalInputCounterAndIntegration)
{
    auto* module = Module<TNodRessNEXA501>("M");
    ASSERT_NE(module, nullptr);
    auto* di = Child<TNodRessNexaDI>(*module, "DI1");
    ASSERT_NE(di, nullptr);
    ASSERT_TRUE(di->SetBool(true));
    ASSERT_TRUE(di->SetPropLong(TNexaDIProp::Integration, 20));
    EXPECT_EQ(Request(*module).substr(2, 5), Bytes({ 8, 20, 0, 0, 0 }));
    ASSERT_TRUE(di->SetPropBool(TNexaDIProp::AC, true));
    EXPECT_EQ(Request(*module).substr(2, 5), Bytes({ 8, 0xFF, 0xFF, 0, 0 }));
    // A counter from the module (bit 2), state on, then a module that lost its counter (bit 2 clear).
    std::string reply = Bytes({ 23, 0, 4, 0x05, 0x10, 0x27, 0, 0 }) + std::string(15, '\0');
    ASSERT_TRUE(module->TakeSubReply(reply));
    EXPECT_EQ(di->CountIndex(), 10000);
    Advance(200);
    EXPECT_TRUE(di->Input());
    reply[3] = 0x01;
    ASSERT_TRUE(module->TakeSubReply(reply));
    EXPECT_TRUE(di->PresetPending());
    // The next request presets the module with the last count, flag 4.
    EXPECT_EQ(Request(*module).substr(2, 5), Bytes({ 12, 0x10, 0x27, 0, 0 }));
    reply[3] = 0x05;
    reply[4] = 0x11;
    ASSERT_TRUE(module->TakeSubReply(reply));
    EXPECT_EQ(di->CountIndex(), 10001);
    // Fault bit.
    reply[3] = 0x07;
    ASSERT_TRUE(module->TakeSubReply(reply));
    EXPECT_TRUE(di->Fault());
    // Clear: 0, sent as a preset.
    Link(*di, TNexaDIProp::Clear, *variable);
    ASSERT_TRUE(variable->SetBool(true));
    EXPECT_EQ(di->CountIndex(), 0);
    EXPECT_EQ(Request(*module).substr(2, 5), Bytes({ 12, 0, 0, 0, 0 }));
}

TEST_F(NexaIO, DigitalOutputModes)
{
    auto* module = Module<TNodRessNEXA513>("M");
    ASSERT_NE(module, nullptr);
    auto* dout = Child<TNodRessNexaDO>(*module, "DO1");
    ASSERT_NE(dout, nullptr);
    ASSERT_TRUE(dout->SetBool(true));
    ASSERT_TRUE(dout->SetPropSmall(TNexaDOProp::Kind, 2));
    ASSERT_TRUE(dout->SetPropLong(TNexaDOProp::Delay, 1500));
    ASSERT_TRUE(dout->SetPropBool(TNexaDOProp::DefValue, true));
    EXPECT_EQ(Request(*module).substr(2, 3), Bytes({ 8 + 2, 150, 0 }));
    // Tele-breaker, 60 s: a rising edge on, a second one off; left alone, off after 60 s.
    ASSERT_TRUE(dout->SetPropSmall(TNexaDOProp::Kind, 4));
    ASSERT_TRUE(dout->SetPropLong(TNexaDOProp::Delay, 60));
    Link(*dout, TNexaDOProp::InLink, *variable);
    const auto pulse = [&] {
        ASSERT_TRUE(variable->SetBool(true));
        Advance(200);
        ASSERT_TRUE(variable->SetBool(false));
        Advance(200);
    };
    pulse();
    EXPECT_TRUE(dout->Input());
    Advance(10'000);
    pulse();
    EXPECT_FALSE(dout->Input());
    pulse();
    EXPECT_TRUE(dout->Input());
    EXPECT_EQ(static_cast<std::uint8_t>(Request(*module)[2]), 1 + 2 + 4);
    Advance(61'000);
    EXPECT_FALSE(dout->Input());
    ASSERT_TRUE(module->TakeSubReply(Bytes({ 10, 0, 11, 1, 0, 0, 0, 0, 0, 0 })));
    EXPECT_TRUE(dout->BackValue());
}

TEST_F(NexaIO, ChronoProportionalSendsEachRatioOnce)
{
    auto* module = Module<TNodRessNEXA502>("M");
    ASSERT_NE(module, nullptr);
    module->SelectChannel(3, C::DOCP);
    auto* cp = Child<TNodRessNexaDOCP>(*module, "DO3");
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(Request(*module).substr(8, 3), Bytes({ 4, 0, 0 })) << "inactive";
    ASSERT_TRUE(cp->SetBool(true));
    ASSERT_TRUE(cp->SetPropLong(TNexaDOCPProp::Period, 20000));
    ASSERT_TRUE(cp->ChildById(TNexaDOCPProp::InLink)->SetValueText("30"));
    Advance(200);
    EXPECT_EQ(Request(*module).substr(8, 3), Bytes({ 0x80 + 30, 0xD0, 0x07 }));
    EXPECT_EQ(Request(*module).substr(8, 3), Bytes({ 0x10, 0xD0, 0x07 }));
    ASSERT_TRUE(cp->ChildById(TNexaDOCPProp::InLink)->SetValueText("45"));
    Advance(200);
    EXPECT_EQ(static_cast<std::uint8_t>(Request(*module)[8]), 0x80 + 45);
    EXPECT_EQ(static_cast<std::uint8_t>(Request(*module)[8]), 0x10);
}

TEST_F(NexaIO, AnalogueInputConversions)
{
    auto* module = Module<TNodRessNEXA503>("M");
    ASSERT_NE(module, nullptr);
    auto* ai = Child<TNodRessNexaAI>(*module, "AI1");
    ASSERT_NE(ai, nullptr);
    ASSERT_TRUE(ai->SetBool(true));
    struct TCase {
        int convert;
        std::uint8_t sensor;
        std::int32_t raw;
        double value;
    };
    for (const TCase& c : { TCase { 3, 2, 109000, 109.0 }, TCase { 1, 0, 75000, 7.5 }, TCase { 0, 4, 50000, 0.5 },
             TCase { 5, 2, 109000, PlatinumToTemperature(false, 109.0) },
             TCase { 7, 3, 1200000, NickelToTemperature(false, 1200.0) } }) {
        ASSERT_TRUE(ai->SetPropSmall(TNexaAIProp::Convert, static_cast<std::int8_t>(c.convert)));
        EXPECT_EQ(Request(*module).substr(2, 3), Bytes({ c.sensor, 0xF4, 0x01 })) << c.convert;
        std::string reply = Bytes({ 23, 0, 6, c.sensor })
            + Bytes({ c.raw & 0xFF, (c.raw >> 8) & 0xFF, (c.raw >> 16) & 0xFF, 0 }) + std::string(15, '\0');
        ASSERT_TRUE(module->TakeSubReply(reply));
        Advance(200);
        EXPECT_NEAR(ai->Input(), c.value, 1e-9) << c.convert;
    }
    // Another sensor code in the answer: the input is in fault and keeps its value.
    const double before = ai->Input();
    ASSERT_TRUE(module->TakeSubReply(Bytes({ 23, 0, 6, 2, 1, 2, 3, 0 }) + std::string(15, '\0')));
    Advance(200);
    EXPECT_EQ(ai->Input(), before);
}

TEST_F(NexaIO, AnalogueOutputsInVoltsAndMilliamperes)
{
    EXPECT_EQ(NexaAnalogValue(0, false, 7.5), 7500u);
    EXPECT_EQ(NexaAnalogValue(0, true, 75), 7500u);
    EXPECT_EQ(NexaAnalogValue(1, true, 75), 15000u);
    EXPECT_EQ(NexaAnalogValue(1, false, 50), 20000u);
    EXPECT_EQ(NexaAnalogValue(0, false, -3), 0u);
    auto* module = Module<TNodRessNEXA511>("M");
    ASSERT_NE(module, nullptr);
    auto* ao = Child<TNodRessNexaAO>(*module, "AO1");
    ASSERT_NE(ao, nullptr);
    ASSERT_TRUE(ao->SetBool(true));
    ASSERT_TRUE(ao->SetPropDouble(TNexaAOProp::DefAO, 2));
    ASSERT_TRUE(ao->ChildById(TNexaAOProp::InLink)->SetValueText("7.5"));
    Advance(200);
    // The safety value first (flag 0x80), then the output.
    EXPECT_EQ(Request(*module).substr(8, 5), Bytes({ 0x80, 0xD0, 0x07, 0, 0 }));
    EXPECT_EQ(Request(*module).substr(8, 5), Bytes({ 0x00, 0x4C, 0x1D, 0, 0 }));
    // The module reports another signal kind: fault.
    ASSERT_TRUE(module->TakeSubReply(Bytes({ 15, 0, 9 }) + std::string(10, '\0') + Bytes({ 1, 0 })));
    EXPECT_TRUE(ao->Fault());
}

} // namespace
