// KelBUS module sites and channels without a line: channels made by catalogue row, the requests a site
// prepares, the answers it decodes into its channels, status answers, and the folder's poll order. Answers
// are handed to the site as the network hands them.

#include "comm/CommContext.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/KelbusSiteFixture.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

namespace {

std::string Bytes(std::initializer_list<int> values) { return KelbusBytes(values); }

class KelbusSite : public TKelbusSiteTest {
protected:
    TNodRessKelBusSite* Make(TKelbusIdentity identity) { return modules->SiteForIdentity(identity); }
    TNodRessKelBusSite* MakeRow(int row, std::uint32_t id) { return Make(KelbusModuleIdentity(row, id)); }
    std::vector<std::string> ChannelNames(TNod& site)
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < site.ChildCount(); ++i) {
            TNod* child = site.ChildAt(static_cast<int>(i) + 1);
            if (dynamic_cast<TKelbusChannel*>(child) != nullptr) names.push_back(child->GetName());
        }
        return names;
    }
    // The site answers its own pending request: it was taken, then the answer came.
    void Answer(TNodRessKelBusSite& site, std::uint8_t control, const std::string& data)
    {
        (void)site.TakeRequest();
        site.StoreAnswer(KelbusMakeFrame(control, site.ModuleId(), data));
        Run(100);
    }
};

TEST_F(KelbusSite, ChannelsByCatalogueRow)
{
    struct TCase {
        TKelbusIdentity identity;
        std::vector<std::string> names;
    };
    TKelbusIdentity pilot = KelbusModuleIdentity(38, 3);
    pilot.ao = 3; // reported, but a pilot-wire module has none
    TKelbusIdentity rack = KelbusModuleIdentity(19, 4);
    rack.sub[0] = 1;
    rack.sub[2] = 3;
    rack.sub[3] = 9; // not a sub-module kind: skipped
    const std::vector<TCase> cases {
        { KelbusModuleIdentity(1, 1), { "DI1", "DI2", "DI3", "DI4", "DI5", "DI6", "DI7", "DI8" } },
        { KelbusModuleIdentity(13, 2), { "DI1", "DI2", "DO1", "DO2", "DO3", "DO4", "DO5", "AI1", "AI2", "AI3" } },
        { pilot, { "FP1", "FP2", "FP3", "FP4" } },
        { rack,
            { "NEXA01_DI1", "NEXA01_DI2", "NEXA01_DI3", "NEXA01_DI4", "NEXA03_AI1", "NEXA03_AI2", "NEXA03_AI3",
                "NEXA03_AI4" } },
        { KelbusModuleIdentity(11, 5), { "AO1", "AO2", "AO3", "AO4" } },
    };
    for (const TCase& c : cases) {
        TNodRessKelBusSite* site = Make(c.identity);
        ASSERT_NE(site, nullptr) << c.identity.id;
        EXPECT_EQ(ChannelNames(*site), c.names) << c.identity.id;
        EXPECT_EQ(site->ChannelCount(), static_cast<int>(c.names.size()));
        EXPECT_EQ(site->GetName().substr(0, 3), "EXT");
    }
    // Unknown modules get no site; an identity already known gives the same site.
    TKelbusIdentity unknown;
    unknown.id = 77;
    unknown.di = 3;
    EXPECT_EQ(Make(unknown), nullptr);
    EXPECT_EQ(MakeRow(1, 1), modules->SiteById(1));
    // At most 64 channels.
    TKelbusIdentity big = KelbusModuleIdentity(3, 9);
    big.di = 15;
    big.kind = 0;
    TNodRessKelBusSite* site = Make(big);
    ASSERT_NE(site, nullptr);
    TKelbusIdentity more = site->Identity();
    more.dout = 60;
    more.kind = 0x80; // row 2: 8 DI, but the counts of the record decide the groups
    site->ApplyIdentity(more);
    EXPECT_EQ(site->ChannelCount(), 64);
    EXPECT_EQ(ChannelNames(*site).back(), "DO49");
}

TEST_F(KelbusSite, RequestsPreparedAheadAndAnswersDecoded)
{
    TNodRessKelBusSite* site = MakeRow(6, 0x2000); // 2 DI, 2 DO, 3 AI, 1 AO
    ASSERT_NE(site, nullptr);
    Run(100);
    // Made from an identification answer, the site counts as connected at once.
    ASSERT_TRUE(site->Connected());
    // A poll with one byte per channel: DI (integration 0, bit 0), DO (value, safety), AI, AO (safety).
    EXPECT_EQ(site->PendingRequest(), KelbusMakeFrame(0x04, 0x2000, Bytes({ 0, 0, 0, 0, 0, 0, 0, 0 })));

    auto* di = dynamic_cast<TNodRessKelBus_DI*>(site->ChildByName("DI1"));
    auto* ai = dynamic_cast<TNodRessKelBus_AI*>(site->ChildByName("AI1"));
    auto* ao = dynamic_cast<TNodRessKelBus_AO*>(site->ChildByName("AO1"));
    ASSERT_TRUE(di != nullptr && ai != nullptr && ao != nullptr);
    // DI1 on with counter 250, AI1 over-range negative, AO at 0.
    const std::string answer = Bytes({ 0x01, 250, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x01, 0x02, 0, 0, 0, 0 });
    Answer(*site, 0x44, answer);
    EXPECT_TRUE(di->ModuleBit());
    EXPECT_EQ(ai->Raw(), -16383);
    Run(200);
    EXPECT_TRUE(di->Input());
    // The counter moves 250 -> 4: ten pulses.
    std::string next = answer;
    next[1] = 4;
    Answer(*site, 0x44, next);
    EXPECT_EQ(di->CountIndex(), 10);
    // The request now carries the module bit of DI1.
    EXPECT_EQ(static_cast<std::uint8_t>(site->PendingRequest()[6]), 0x01);

    // AO: 50 % is 127; the module reports 0, so the next command turn sends code 8 with 0, 127.
    ASSERT_TRUE(ao->ChildById(48)->SetValueText("50"));
    Run(200);
    EXPECT_EQ(ao->CommandValue(), 127);
    Answer(*site, 0x44, next);
    Run(100);
    EXPECT_EQ(site->PendingRequest(), KelbusMakeFrame(0x08, 0x2000, Bytes({ 0, 127 })));
    // After a command, always a poll.
    (void)site->TakeRequest();
    site->Activity(1);
    Run(100);
    ASSERT_FALSE(site->PendingRequest().empty());
    EXPECT_EQ(static_cast<std::uint8_t>(site->PendingRequest()[0]), 0x04);
}

TEST_F(KelbusSite, StatusAnswersCountAndRaiseErrorBits)
{
    TNodRessKelBusSite* site = MakeRow(1, 0x102);
    ASSERT_NE(site, nullptr);
    struct TCase {
        std::uint8_t status;
        std::int16_t bit;
    };
    for (const TCase c : { TCase { 7, 1 << 5 }, TCase { 3, 1 << 1 }, TCase { 2, 1 << 0 }, TCase { 9, 1 << 7 } }) {
        site->Activity(c.status);
        Run(100);
        EXPECT_NE(site->ErrorBits() & c.bit, 0) << int { c.status };
    }
    EXPECT_EQ(site->Stats().wid, 1u);
    EXPECT_EQ(site->Stats().eeprom, 1u);
    EXPECT_EQ(site->Stats().misc, 2u); // 2 and 9
    EXPECT_TRUE(site->Connected()); // statuses do not disconnect
    site->Activity(1);
    Run(100);
    EXPECT_EQ(site->Stats().misc, 2u);
}

TEST_F(KelbusSite, MinPulseAndInvertedOutput)
{
    TNodRessKelBusSite* site = MakeRow(7, 0x77); // 4 DI, 4 DO
    ASSERT_NE(site, nullptr);
    site->Activity(0);
    Run(100);
    auto* di = dynamic_cast<TNodRessKelBus_DI*>(site->ChildByName("DI1"));
    auto* dout = dynamic_cast<TNodRessKelBus_DO*>(site->ChildByName("DO1"));
    ASSERT_TRUE(di != nullptr && dout != nullptr);
    ASSERT_TRUE(di->SetPropText(39, "5"));
    // The module bit toggles every second: the channel takes a change at most once per 5 s.
    int changes = 0;
    bool last = di->ModuleBit();
    for (int s = 0; s < 20; ++s) {
        std::string answer(16, '\0');
        answer[0] = static_cast<char>(s % 2 == 0 ? 1 : 0);
        Answer(*site, 0x44, answer);
        Run(900);
        if (di->ModuleBit() != last) ++changes;
        last = di->ModuleBit();
    }
    EXPECT_GE(changes, 3);
    EXPECT_LE(changes, 4);

    // NotDO with Output false commands the module on and expects BackValue true.
    ASSERT_TRUE(dout->SetPropText(39, "True"));
    Run(200);
    EXPECT_TRUE(dout->OutputValue());
    std::string poll;
    dout->KelbusRequest(poll);
    EXPECT_EQ(poll, Bytes({ 0x01 }));
    std::string command;
    ASSERT_TRUE(dout->KelbusCommand(6, command));
    EXPECT_EQ(command, Bytes({ 0x01 }));
    std::size_t at = 0;
    dout->KelbusAnswer(Bytes({ 0x01, 0 }), at);
    EXPECT_TRUE(dout->BackValue());
}

TEST_F(KelbusSite, PollOrderAndRounds)
{
    KelbusStats record;
    EXPECT_EQ(modules->NextSite(record), nullptr);
    EXPECT_FALSE(record.enabled);
    TNodRessKelBusSite* a = MakeRow(1, 1);
    TNodRessKelBusSite* b = MakeRow(4, 2);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    Run(100);
    EXPECT_EQ(modules->NextSite(record), a);
    EXPECT_TRUE(record.enabled);
    record.crc = 4;
    EXPECT_EQ(modules->NextSite(record), b);
    EXPECT_EQ(a->Stats().crc, 4u); // the line's module record went back to the site
    Run(50);
    EXPECT_EQ(modules->NextSite(record), a); // round ends: counted, timing starts
    EXPECT_EQ(modules->Count(), 2);
    EXPECT_EQ(modules->CountOk(), 2);
    EXPECT_EQ(modules->ShortestRound(), 65535); // the first round after a restart only starts the timing
    EXPECT_EQ(modules->LongestRound(), 0);
    EXPECT_EQ(modules->NextSite(record), b);
    Run(70);
    EXPECT_EQ(modules->NextSite(record), a);
    EXPECT_GE(modules->ShortestRound(), 60);
    EXPECT_EQ(modules->ShortestRound(), modules->LongestRound());
}

} // namespace
