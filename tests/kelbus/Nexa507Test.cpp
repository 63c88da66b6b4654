// The Nexa master module as a KelBUS site, without a line: the search of its slots and the 30 s during which
// answers place the modules, the polls that pack one sub-request per slot under the 247-byte cap (the worked
// examples: ten 505 in two requests, 238 bytes then the rest; ten 501 in one of 240 bytes), sub-frames that
// fit before stuffing but not on the line carried to the next request, Config both ways, and the master's
// own status.

#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Ress_KelBUS_Nexa.h"
#include "kelbus/Ress_NexaIO.h"
#include "kernel/K2ToolNumber.h"
#include "line/Net_U.h"
#include "resources/RessFixtures.h"

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

class Nexa507 : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        RegisterKelbusClasses(registry);
        registry.Register(TNodNetU::StaticClass()); // a class ComClass offers
        modules = static_cast<TNodRessKelBusFolder*>(
            folder->CreateResourceNamed(TNodRessKelBusFolder::StaticClass(), nullptr, "KELBUS"));
        PastStart();
        site = dynamic_cast<TNodRessNEXA507*>(modules->SiteForIdentity(KelbusModuleIdentity(kKelbusRowNexa, 0x507)));
        ASSERT_NE(site, nullptr);
    }
    // The next request, taken; answered by the entries given (command 16) or an acknowledgement.
    std::string Exchange(const std::string& entries = {})
    {
        Advance(100);
        std::string request = site->TakeRequest();
        if (entries.empty())
            site->Activity(1);
        else
            site->StoreAnswer(KelbusMakeFrame(0x40 | 16, site->ModuleId(), entries));
        Advance(100);
        return request;
    }
    // The slots a request carries, in order (the master's entry, slot 0, first).
    static std::vector<int> Slots(const std::string& request)
    {
        std::vector<int> slots;
        for (std::size_t at = 6; at + 1 < request.size(); at += static_cast<std::uint8_t>(request[at + 1]) + 1u)
            slots.push_back(static_cast<std::uint8_t>(request[at]));
        return slots;
    }
    // A sub-reply entry for a slot: slot, length, flags 0, type index, then zeros up to the length.
    static std::string Entry(int slot, int length, int typeIndex)
    {
        std::string entry = Bytes({ slot, length, 0, typeIndex });
        entry.resize(static_cast<std::size_t>(length) + 1, '\0');
        return entry;
    }
    // Requests until one that starts a round of the slots (the site prepares each request ahead).
    std::string RoundStart()
    {
        for (int turn = 0; turn < 4; ++turn) {
            std::string request = Exchange();
            const std::vector<int> slots = Slots(request);
            if (slots.size() > 1 && slots[1] == 1) return request;
        }
        ADD_FAILURE() << "no round started";
        return {};
    }
    void Fill(int typeIndex)
    {
        std::string config;
        for (int n = 0; n < 10; ++n) config += IntToStrZero(typeIndex, 2);
        ASSERT_TRUE(site->SetPropText(TNexa507Prop::Config, config));
        for (int n = 1; n <= 10; ++n) site->Slot(n)->KeepAlive();
    }

    TNodRessKelBusFolder* modules = nullptr;
    TNodRessNEXA507* site = nullptr;
};

TEST_F(Nexa507, SearchThenPlacesModulesForThirtySeconds)
{
    // The first request asks every slot to identify itself.
    // Identity answers (flags bit 0): a 501 in slot 3, a supply in slot 10; slot 12 does not exist.
    const std::string identity3 = Bytes({ 3, 9, 1, 4, 0x10, 0x02, 0x44, 0x33, 0x22, 0x11 });
    const std::string search = Exchange(identity3 + Entry(10, 9, 2) + Entry(12, 9, 4));
    EXPECT_EQ(static_cast<std::uint8_t>(search[0]), 16);
    EXPECT_EQ(search.substr(6, 7), Bytes({ 1, 6, 9, 0, 0, 0, 0 }));
    EXPECT_EQ(Slots(search), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    ASSERT_NE(site->Slot(3), nullptr);
    EXPECT_EQ(site->Slot(3)->GetName(), "NEXA03");
    EXPECT_EQ(site->Slot(3)->ModelIndex(), 4);
    EXPECT_TRUE(site->Slot(3)->Connected()) << "its identity answer was taken";
    EXPECT_EQ(site->Slot(3)->Identity().Wid(), 0x11223344u);
    EXPECT_EQ(site->Slot(10)->ModelIndex(), 2);
    EXPECT_EQ(site->GetPropText(TNexa507Prop::Config), "00000400000000000002");
    // Within the window a 502 replaces the 501 and an empty slot frees the supply.
    (void)Exchange(Entry(3, 9, 5) + Entry(10, 3, 0));
    EXPECT_EQ(site->Slot(3)->ModelIndex(), 5);
    EXPECT_EQ(site->Slot(10), nullptr);
    // After it, another type is ignored (not fed) and an empty slot changes nothing.
    Advance(31'000);
    (void)Exchange(Entry(3, 23, 4) + Entry(0, 6, 1));
    EXPECT_EQ(site->Slot(3)->ModelIndex(), 5);
    const auto* kept = site->Slot(3);
    (void)Exchange(Entry(3, 3, 0));
    EXPECT_EQ(site->Slot(3), kept);
}

TEST_F(Nexa507, PollsPackTheSlotsUnderTheCap)
{
    (void)Exchange(); // the search
    // Ten 505 (37-byte sub-requests): slots 1 to 6 in 238 bytes, then 7 to 10.
    Fill(3);
    const std::string first = RoundStart();
    EXPECT_EQ(first.size(), 238u);
    EXPECT_EQ(Slots(first), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6 }));
    const std::string second = Exchange();
    EXPECT_EQ(Slots(second), (std::vector<int> { 0, 7, 8, 9, 10 }));
    EXPECT_EQ(Slots(Exchange()).size(), 7u) << "a new round";
    // Ten 501 (22 bytes): one request of 240 bytes.
    Fill(4);
    const std::string all = RoundStart();
    EXPECT_EQ(all.size(), 240u);
    EXPECT_EQ(Slots(all).size(), 11u);
    EXPECT_EQ(site->Stats().len, 0u);
}

TEST_F(Nexa507, SubFramesThatWouldNotFitOnTheLineWaitForTheNextRequest)
{
    (void)Exchange();
    Fill(3);
    // Every DI's integration 0x1010: each of its bytes is stuffed on the line.
    for (int n = 1; n <= 10; ++n) {
        for (int c = 1; c <= 7; ++c) {
            auto* di = dynamic_cast<TNodRessNexaDI*>(site->Slot(n)->ChildByName("DI" + std::to_string(c)));
            ASSERT_NE(di, nullptr);
            ASSERT_TRUE(di->SetPropLong(TNexaDIProp::Integration, 0x1010));
        }
    }
    std::vector<int> seen;
    for (int turn = 0; turn < 4 && seen.size() < 10; ++turn) {
        const std::string request = Exchange();
        EXPECT_FALSE(KelbusLineForm(request).empty()) << "turn " << turn << ": too long on the line";
        EXPECT_LE(request.size(), 247u);
        for (int slot : Slots(request))
            if (slot != 0) seen.push_back(slot);
    }
    EXPECT_EQ(seen, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 })) << "every module, once, in order";
    // One that fits in no request at all is counted, not sent.
    std::string request = KelbusMakeFrame(16, 0x507, Bytes({ 0, 3, 8, 6 }));
    EXPECT_FALSE(TNodRessNEXA507::AppendSubFrame(request, 1, std::string(1, '\xF0') + std::string(239, '\x10')));
    EXPECT_EQ(request.size(), 10u);
}

TEST_F(Nexa507, ConfigAndTheMasterStatus)
{
    (void)Exchange();
    ASSERT_TRUE(site->SetPropText(TNexa507Prop::Config, "04" + std::string(16, '0') + "0B"));
    EXPECT_EQ(site->Slot(1)->ModelIndex(), 4);
    EXPECT_EQ(site->Slot(10)->ModelIndex(), 11);
    for (int n = 2; n <= 9; ++n) EXPECT_EQ(site->Slot(n), nullptr) << n;
    EXPECT_EQ(site->GetPropText(TNexa507Prop::Config), "04" + std::string(16, '0') + "0B");
    // A short text empties the rest; a broken pair reads as 0.
    ASSERT_TRUE(site->SetPropText(TNexa507Prop::Config, "0Zx"));
    EXPECT_EQ(site->GetPropText(TNexa507Prop::Config), std::string(20, '0'));
    // Status: byte 4 0x68 is Light and mother board 3; 0x00 leaves the kind set by hand.
    (void)Exchange(Bytes({ 0, 6, 0, 1, 0x68, 150, 50 }));
    EXPECT_TRUE(site->Light());
    EXPECT_EQ(site->MotherKind(), 3);
    EXPECT_DOUBLE_EQ(site->Power5v(), 5.0);
    EXPECT_DOUBLE_EQ(site->Power15v(), 15.0);
    ASSERT_TRUE(site->SetPropSmall(TNexa507Prop::MotherKind, 4));
    (void)Exchange(Bytes({ 0, 6, 0, 1, 0x00, 150, 50 }));
    EXPECT_EQ(site->MotherKind(), 4);
    EXPECT_FALSE(site->Light());
    // A ComClass that is no network class is none.
    ASSERT_TRUE(site->SetPropLong(TNexa507Prop::ComClass, 514));
    EXPECT_EQ(site->GetPropLong(TNexa507Prop::ComClass), 514);
    ASSERT_TRUE(site->SetPropLong(TNexa507Prop::ComClass, 565));
    EXPECT_EQ(site->GetPropLong(TNexa507Prop::ComClass), 0);
}

} // namespace
