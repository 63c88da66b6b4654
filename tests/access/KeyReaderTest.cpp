// The badge reader on a KelBUS "Key Reader" module's site, without a line: the poll answers carry the
// reader block as the module sends it (header byte, badge bytes), the requests the two bytes the reader
// sends back. Decisions by the key box with door, zone and output management, anti-passback on the fake
// clock, duplication and self-learning, counters, the state byte and the status line.

#include "access/Srv_EKey.h"
#include "comm/CommContext.h"
#include "entries/FuzzKeyReader.h"
#include "entries/FuzzSeeds.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Ress_KelBUS_KeyReader.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

namespace {

namespace P = TKeyReaderProp;

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

class KeyReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterKelbusClasses(registry);
        RegisterEKeyClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        keys = static_cast<TNodEKeyFolder*>(TNod::Create(TNodEKeyFolder::StaticClass(), "EKey", *root));
        keys->Command(TNodCommand::Start);
        owner = TNod::Create(TNod::StaticClass(), "Gus", *root);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        modules = static_cast<TNodRessKelBusFolder*>(
            folder->CreateResourceNamed(TNodRessKelBusFolder::StaticClass(), nullptr, "KELBUS"));
        root->Run();
        Run(3000);
        site = modules->SiteForIdentity(KelbusModuleIdentity(kKelbusRowKeyReader, 0x4400));
        ASSERT_NE(site, nullptr);
        reader = dynamic_cast<TNodRessKBKeyReader*>(site->ChildByName("KeyReader"));
        ASSERT_NE(reader, nullptr);
        zones = AttribZoneFolder(root.get());
        ASSERT_NE(zones, nullptr);
        Run(200);
    }
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    TEKeyBox& Box() { return *keys->Box(); }
    TEKeyRecord* Key(std::string_view code, std::uint8_t rights, std::initializer_list<int> groups = { 1 })
    {
        TEKeyRecord* key = Box().AddKey(code, owner);
        key->KeyStatus = TKeyStatus::Enabled;
        key->KeyApplic = rights;
        for (int id : groups) (void)AttribSetPut(key->Group, id, true);
        return key;
    }
    void Groups(std::int32_t id, std::string_view ranges)
    {
        ASSERT_TRUE(reader->ChildById(id)->SetValueText(ranges)) << id;
    }
    void Set(std::int32_t id, std::string_view value) { ASSERT_TRUE(reader->ChildById(id)->SetValueText(value)) << id; }
    void Zone(TNodAttribZone* zone)
    {
        ASSERT_TRUE(reader->ChildById(TRessProp::Zone)->SetValueText(zone->GetRootPath()));
    }
    // The module reads a badge: the site's poll answer holds the reader block (bit 0: a badge).
    void Badge(const std::string& bytes, int format = 0, bool echo = false)
    {
        const int header = 1 | (format << 2) | (echo ? 0x80 : 0);
        (void)site->TakeRequest();
        site->StoreAnswer(KelbusMakeFrame(0x44, site->ModuleId(), static_cast<char>(header) + bytes));
        Run(100);
    }
    void Idle()
    {
        (void)site->TakeRequest();
        site->StoreAnswer(KelbusMakeFrame(0x44, site->ModuleId(), Bytes({ 0 })));
        Run(100);
    }
    // The two bytes of the next poll request: the state byte and the configuration byte. The site prepares
    // a request ahead: the one waiting is answered first, and the next one read.
    std::string Request()
    {
        Idle();
        for (int i = 0; i < 5; ++i) {
            const std::string frame = site->PendingRequest();
            if (!frame.empty() && frame[0] == 4) return frame.substr(6, 2);
            Idle();
        }
        return {};
    }
    std::string Decide(std::string_view code)
    {
        reader->Present(code);
        return reader->StatusLine();
    }

    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodEKeyFolder* keys = nullptr;
    TNod* owner = nullptr;
    TNodFolderRessource* folder = nullptr;
    TNodRessKelBusFolder* modules = nullptr;
    TNodRessKelBusSite* site = nullptr;
    TNodRessKBKeyReader* reader = nullptr;
    TNodFolderAttribZone* zones = nullptr;
};

} // namespace

TEST(KeyReaderEncode, CodesOfTheBadgeBytes)
{
    struct {
        int encode;
        int format;
        std::string bytes;
        const char* code;
        const char* second;
    } cases[] = {
        { 1, 0, Bytes({ 0x39, 0x30 }), "12345", "" },
        { 1, 0, Bytes({ 0xFF, 0xFF, 0x77 }), "65535", "" },
        { 1, 0, Bytes({ 0x07 }), "00007", "" },
        { 2, 0, Bytes({ 0x40, 0x42, 0x0F }), "01000000", "" },
        { 0, 1, Bytes({ 0x01, 0xAB, 0x00 }), "01AB00", "" },
        { 0, 3, Bytes({ 1, 2, 3, 4, 0x55, 0x66, 0x77, 0x88, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 9 }), "A1A2A3A4A5A6",
            "55667788" },
        { 0, 3, Bytes({ 1, 2 }), "", "" },
        { 0, 0, std::string(20, '\xEE'), "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE", "" },
        { 2, 0, "", "", "" },
    };
    for (const auto& c : cases) {
        std::string second = "x";
        EXPECT_EQ(
            KeyReaderEncode(static_cast<std::uint8_t>(c.encode), static_cast<std::uint8_t>(c.format), c.bytes, &second),
            c.code)
            << c.encode << "/" << c.format;
        EXPECT_EQ(second, c.second);
    }
}

TEST_F(KeyReader, TheSiteMakesTheReaderAndTheModuleBlockIsDecoded)
{
    EXPECT_EQ(site->ChannelCount(), 1);
    Set(P::KeyEncode, "1");
    Key("12345", TKeyRight::Passing);
    Groups(P::DoorGroup, "1");
    EXPECT_EQ(Request(), Bytes({ 0x00, 0x02 })); // no badge yet; door management: configuration 2
    Badge(Bytes({ 0x39, 0x30 }), 2, true);
    // The request prepared after the answer: accepted, and the module's echo bit sent back.
    EXPECT_EQ(site->PendingRequest().substr(6, 2), Bytes({ 0x84, 0x02 }));
    EXPECT_EQ(reader->Code(), "12345");
    EXPECT_EQ(reader->Format(), 2);
    EXPECT_EQ(reader->KeyState(), TKeyState::Accepted);
    EXPECT_EQ(reader->StatusLine(), "Key allowed \"12345\" !");
    EXPECT_EQ(reader->CountRun(), 1);
    EXPECT_EQ(reader->CountAck(), 1);
    // The state stays until the next badge (the echo follows the module's header).
    EXPECT_EQ(Request(), Bytes({ 0x04, 0x02 }));
    // A header without bit 0 carries no badge: nothing decided.
    Idle();
    EXPECT_EQ(reader->CountRun(), 1);
}

TEST_F(KeyReader, ConfigurationByteFollowsTheDoorSettings)
{
    struct {
        const char* doorGroups;
        const char* zoneGroups;
        const char* kind;
        const char* tempo;
        const char* di;
        const char* notDo;
        int config;
    } cases[] = {
        { "", "", "0", "0", "0", "0", 0x00 },
        { "", "2", "0", "0", "0", "0", 0x01 },
        { "1", "", "0", "0", "1", "0", 0x03 },
        { "1", "", "1", "0", "1", "0", 0x02 },
        { "1", "", "0", "3", "0", "1", 0xB2 },
        { "1", "2", "0", "0", "0", "1", 0x02 },
        { "1", "", "2", "7", "0", "0", 0x72 },
    };
    for (const auto& c : cases) {
        Groups(P::DoorGroup, c.doorGroups);
        Groups(P::ZoneGroup, c.zoneGroups);
        Set(P::DoorKind, c.kind);
        Set(P::DoorTempo, c.tempo);
        Set(P::DoorDI, c.di);
        Set(P::DoorNotDO, c.notDo);
        EXPECT_EQ(reader->ConfigByte(), c.config) << c.doorGroups << "/" << c.zoneGroups << "/" << c.tempo;
    }
}

TEST_F(KeyReader, RefusedBadgesUseNoUseAndAreCounted)
{
    Groups(P::DoorGroup, "1");
    TEKeyRecord* key = Key("AB01", TKeyRight::Passing, { 3 }); // no group of the door
    key->KeyUseLimit = 1;
    EXPECT_EQ(Decide("ab01"), "### Key refused \"ab01\" ###");
    EXPECT_EQ(key->KeyUseCount, 0u);
    EXPECT_EQ(key->KeyStatus, TKeyStatus::Enabled);
    EXPECT_EQ(reader->KeyState(), TKeyState::Refused);
    // Door management off, no output nor zone: an enabled valid key is refused, and keeps its uses too.
    Groups(P::DoorGroup, "");
    (void)AttribSetPut(key->Group, 1, true);
    (void)Decide("AB01");
    EXPECT_EQ(key->KeyUseCount, 0u);
    // Accepted: the one use counted makes the key obsolete.
    Groups(P::DoorGroup, "1");
    EXPECT_EQ(Decide("AB01"), "Key allowed \"AB01\" !");
    EXPECT_EQ(key->KeyUseCount, 1u);
    EXPECT_EQ(key->KeyStatus, TKeyStatus::Obsolete);
    (void)Decide("AB01");
    EXPECT_EQ(reader->KeyState(), TKeyState::Refused);
    EXPECT_EQ(reader->CountRun(), 4);
    EXPECT_EQ(reader->CountAck(), 1);
    // Patterns of the status line.
    Set(P::KeyStrNak, "NO ^5 slot ^1 by ^3 (^6/^7)");
    EXPECT_EQ(Decide("AB01"), "NO AB01 slot 1 by " + owner->GetCaption() + " (5/1)");
    EXPECT_EQ(Decide("ZZ"), "NO ZZ slot ? by ? (6/1)");
    // An empty code (a badge header without bytes) is refused.
    Badge("");
    EXPECT_EQ(reader->Code(), "");
    EXPECT_EQ(reader->KeyState(), TKeyState::Refused);
}

TEST_F(KeyReader, ZoneSwitchAndOutputAcceptancesAreReportedAsAccepted)
{
    TNodAttribZone* zone = zones->CreateZone(*zones);
    ASSERT_NE(zone, nullptr);
    Zone(zone);
    Groups(P::DoorGroup, "1");
    Groups(P::ZoneGroup, "1");
    Groups(P::CmdGroup, "1");
    const bool before = zone->GetBool();
    TEKeyRecord* key = Key("Z1", TKeyRight::Zone);
    (void)Decide("Z1");
    EXPECT_NE(zone->GetBool(), before);
    EXPECT_EQ(reader->KeyState(), TKeyState::Accepted);
    EXPECT_EQ(reader->CountAck(), 1);
    EXPECT_EQ(key->KeyUseCount, 1u);
    // Without the passing right, the next configuration byte is 0 once.
    EXPECT_EQ(Request().substr(1), Bytes({ 0x00 }));
    EXPECT_EQ(Request().substr(1), Bytes({ 0x02 }));
    // The output command pulses the output for 2 s.
    (void)Key("C1", TKeyRight::Command);
    (void)Decide("C1");
    EXPECT_EQ(reader->KeyState(), TKeyState::Accepted);
    EXPECT_TRUE(reader->OutputOn());
    Run(1500);
    EXPECT_TRUE(reader->OutputOn());
    Run(700);
    EXPECT_FALSE(reader->OutputOn());
    // ZoneDisable blocks the switch.
    ASSERT_TRUE(reader->ChildById(P::ZoneDisable)->SetValueText("1"));
    const bool now = zone->GetBool();
    (void)Decide("Z1");
    EXPECT_EQ(zone->GetBool(), now);
    EXPECT_EQ(reader->KeyState(), TKeyState::Refused);
}

TEST_F(KeyReader, EntryAntiPassbackForgetsAfterDoorTLOrCancelKey)
{
    TNodAttribZone* zone = zones->CreateZone(*zones);
    ASSERT_NE(zone, nullptr);
    Zone(zone);
    Groups(P::DoorGroup, "1");
    Set(P::DoorKind, "1");
    Set(P::DoorTL, "60");
    TEKeyRecord* key = Key("E1", TKeyRight::Passing);
    (void)Decide("E1");
    EXPECT_EQ(reader->KeyState(), TKeyState::Accepted);
    EXPECT_EQ(key->LastZone, zone);
    (void)Decide("E1");
    EXPECT_EQ(reader->KeyState(), TKeyState::Refused);
    EXPECT_EQ(key->KeyUseCount, 1u);
    Run(61000);
    (void)Decide("E1");
    EXPECT_EQ(reader->KeyState(), TKeyState::Accepted);
    // Without a time, the zone is kept until the zone's CancelKey.
    Set(P::DoorTL, "0");
    Run(1000);
    (void)Decide("E1");
    EXPECT_EQ(reader->KeyState(), TKeyState::Refused);
    auto* cancel = TNod::Create(TNodVarBoolean::StaticClass(), "Cancel", *root);
    cancel->Command(TNodCommand::Start);
    // The zone's CancelKey follows a Boolean through its link.
    TNod* cancelKey = zone->ChildById(TNodAttribZone::kPropCancelKey);
    ASSERT_TRUE(cancelKey->ChildById(kLinkId)->SetValueText(cancel->GetRootPath()));
    Run(200);
    ASSERT_TRUE(cancel->SetBool(true));
    EXPECT_EQ(key->LastZone, nullptr);
    (void)Decide("E1");
    EXPECT_EQ(reader->KeyState(), TKeyState::Accepted);
    // A zone that goes is forgotten by the keys.
    EXPECT_EQ(key->LastZone, zone);
    ASSERT_TRUE(reader->ChildById(TRessProp::Zone)->SetValueText(""));
    zones->FreeChild(*zone);
    EXPECT_EQ(key->LastZone, nullptr);
}

TEST_F(KeyReader, ExitAntiPassbackFromATopZoneLeavesNoZone)
{
    TNodAttribZone* top = zones->CreateZone(*zones);
    TNodAttribZone* inner = zones->CreateZone(*top);
    ASSERT_NE(inner, nullptr);
    Groups(P::DoorGroup, "1");
    Set(P::DoorKind, "2");
    TEKeyRecord* key = Key("X1", TKeyRight::Passing);
    Zone(inner);
    (void)Decide("X1");
    EXPECT_EQ(key->LastZone, top);
    Zone(top);
    (void)Decide("X1");
    EXPECT_EQ(reader->KeyState(), TKeyState::Accepted);
    EXPECT_EQ(key->LastZone, nullptr);
}

TEST_F(KeyReader, DuplicationSuppressionAndSelfLearning)
{
    Groups(P::DoorGroup, "1");
    TEKeyRecord* master = Key("DUP", TKeyRight::Duplicate | TKeyRight::Passing | TKeyRight::Zone, { 1, 5 });
    (void)Decide("DUP");
    EXPECT_EQ(reader->KeyState(), TKeyState::Refused); // the duplication key opens nothing itself
    Run(5000);
    (void)Decide("NEW1");
    const std::int32_t slot = Box().FindKey("NEW1");
    ASSERT_NE(slot, 0);
    TEKeyRecord* copy = Box().KeyByIndex(slot);
    EXPECT_EQ(copy->KeyOwner, owner);
    EXPECT_EQ(copy->KeyApplic, TKeyRight::Passing | TKeyRight::Zone);
    EXPECT_TRUE(AttribSetHas(copy->Group, 5));
    EXPECT_EQ(master->KeyUseCount, 1u);
    // Armed again, but the badge comes too late: refused, nothing made.
    (void)Decide("DUP");
    Run(11000);
    (void)Decide("NEW2");
    EXPECT_EQ(Box().FindKey("NEW2"), 0);
    // Suppression: the next ordinary badge within 10 s becomes obsolete.
    (void)Key("SUP", TKeyRight::Suppress);
    (void)Decide("SUP");
    (void)Decide("NEW1");
    EXPECT_EQ(copy->KeyStatus, TKeyStatus::Obsolete);
    EXPECT_EQ(reader->KeyState(), TKeyState::Refused);
    // Self-learning: an unknown badge becomes a new key of the reader; an empty code never.
    reader->SetLearning(true);
    (void)Decide("LEARN");
    TEKeyRecord* learnt = Box().KeyByIndex(Box().FindKey("LEARN"));
    ASSERT_NE(learnt, nullptr);
    EXPECT_EQ(learnt->KeyOwner, reader);
    EXPECT_EQ(learnt->KeyStatus, TKeyStatus::New);
    EXPECT_EQ(learnt->Label, "Self-learning card");
    EXPECT_EQ(Request()[0] & 0x08, 0x08);
    const std::int32_t count = Box().Count();
    Badge("");
    EXPECT_EQ(Box().Count(), count);
    // The mode ends after 30 minutes.
    Run(1801000);
    EXPECT_FALSE(reader->Learning());
    // The reader's keys are saved with it and leave the box with it.
    QodValue saved;
    ASSERT_TRUE(reader->GetPropValue(P::KeyData, saved));
    site->FreeChild(*reader);
    EXPECT_EQ(Box().FindKey("LEARN"), 0);
    EXPECT_NE(Box().FindKey("DUP"), 0);
}

TEST_F(KeyReader, WitnessPulseByMode)
{
    Groups(P::DoorGroup, "1");
    (void)Key("W1", TKeyRight::Passing);
    struct {
        const char* mode;
        const char* code;
        bool pulse;
    } cases[] = { { "0", "W1", true }, { "0", "NONE", false }, { "1", "NONE", true }, { "1", "W1", false },
        { "2", "W1", true }, { "2", "NONE", true } };
    for (const auto& c : cases) {
        Set(P::KeyWMode, c.mode);
        Run(2500);
        ASSERT_FALSE(reader->Witness()) << c.mode << c.code;
        (void)Decide(c.code);
        Run(200);
        EXPECT_EQ(reader->Witness(), c.pulse) << c.mode << c.code;
    }
}

TEST(KeyReaderFuzz, RandomReaderBlocksDecodeToCleanCodes)
{
    FuzzRandomRounds(FuzzKeyReader, FuzzSeeds("fuzz_key_reader"), 20261219, 500);
}
