// The push publication: its ring of 10,000 records, blocks of at most 1,300 bytes, take and acknowledge,
// refusals, hold, PushLast, the watchdog and the TRSII pull, on the resources' test tree and its fake clock.

#include "comm/CommContext.h"
#include "kernel/K2Buffer.h"
#include "qop/Srv_QOPExport.h"
#include "resources/RessFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace P = TQOPExportProp;

std::vector<std::string> Lines(const TBuffer& block)
{
    const auto bytes = block.Bytes();
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', start)) {
        lines.push_back(text.substr(start, cr - start));
        start = cr + 1;
    }
    EXPECT_EQ(start, text.size()) << "a block ends with CR";
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    out.push_back(line.substr(start));
    return out;
}

class QOPExport : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        RegisterQOPExportClasses(registry);
        PastStart();
        pub = Make<TNodRessQOPExport>();
        ASSERT_NE(pub, nullptr);
        ASSERT_TRUE(pub->SetPropText(P::PushIdentity, "STATION-A"));
        ASSERT_TRUE(pub->SetBool(true));
        pub->Restart();
        // START goes first; the full build waits until nothing is pending, then writes BuildBegin, BuildEnd.
        EXPECT_EQ(Drain().size(), 1u);
        pub->RequestPushAll();
        Advance(200);
        EXPECT_EQ(Drain().size(), 2u);
    }
    // Takes and acknowledges every pending record; the lines pushed.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> all;
        TBuffer block(64, 256);
        for (int n = 0; n < 100000 && pub->BuildBlock(block); ++n) {
            EXPECT_LT(block.Size(), TNodRessQOPExport::kBlockMax);
            auto lines = Lines(block);
            all.insert(all.end(), lines.begin() + 1, lines.end());
            pub->OnPushResult(0);
        }
        return all;
    }
    TNodRessQOPExport* pub = nullptr;
};

TEST_F(QOPExport, BlockCarriesHeaderBuildAndValueLines)
{
    ASSERT_TRUE(number->SetDouble(7));
    pub->AddItem(number);
    pub->RequestPushAll();
    Advance(200); // the build: BuildBegin, the item's value, BuildEnd with the count of items built
    ASSERT_TRUE(number->SetDouble(12.5));
    TBuffer block(64, 256);
    ASSERT_TRUE(pub->BuildBlock(block));
    const auto lines = Lines(block);
    ASSERT_EQ(lines.size(), 5u);
    // Header: identity, the system user's login (none in this tree), kind 15, zone seconds, summer flag.
    const auto header = Fields(lines[0]);
    ASSERT_EQ(header.size(), 6u);
    EXPECT_EQ(header[0], "STATION-A");
    EXPECT_EQ(header[1], "");
    EXPECT_EQ(header[2], "15");
    EXPECT_EQ(header[5], "");
    struct TExpected {
        std::string name, label, descriptor, value;
    };
    const std::string path = number->GetRootPath();
    const TExpected expected[] = {
        { "SITE", "STATION-A", "V7.R.", "BuildBegin" },
        { path, number->GetCaption(), "V6WR.", "7" }, // a variable of the tree: writable, readable
        { "SITE", "STATION-A", "V7.R.|1", "BuildEnd" },
        { path, number->GetCaption(), "V6WR.", "12,5" }, // the kernel's float text
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto f = Fields(lines[i + 1]);
        ASSERT_EQ(f.size(), 5u) << lines[i + 1];
        EXPECT_EQ(f[0].size(), 14u); // YYYYMMDDHHMMSS
        EXPECT_EQ(f[1], expected[i].name);
        EXPECT_EQ(f[2], expected[i].label);
        EXPECT_EQ(f[3], expected[i].descriptor);
        EXPECT_EQ(f[4], expected[i].value);
    }
    EXPECT_EQ(pub->Pending(), 4);
    pub->OnPushResult(0);
    EXPECT_EQ(pub->Pending(), 0);
    EXPECT_EQ(pub->PushCountValue(), 3); // the two blocks of the set-up, and this one
}

TEST_F(QOPExport, FullRingDropsTheTwoOldestAndSaysOver)
{
    // Markers, item changes and journal texts alike: a write never passes the read.
    struct TCase {
        const char* what;
        int kind;
    };
    for (const TCase c : { TCase { "markers", 0 }, TCase { "items", 1 }, TCase { "texts", 2 } }) {
        pub->Restart();
        pub->AddItem(number);
        for (int n = 0; n < 25000; ++n) {
            if (c.kind == 0)
                pub->AddMarker("M" + std::to_string(n));
            else if (c.kind == 1)
                ASSERT_TRUE(number->SetDouble(n));
            else
                pub->AddText("a|b|20260101000000|t" + std::to_string(n) + "|A", false);
            ASSERT_NE(pub->WritePos(), pub->ReadPos()) << c.what << n;
        }
        EXPECT_GE(pub->Pending(), TExportIOJrnl::kSize - 3) << c.what;
        const auto lines = Drain();
        // What remains is in order and names the loss; the newest record is the last one pushed.
        bool over = false;
        for (const auto& line : lines) over = over || Fields(line).back() == "OVER";
        EXPECT_TRUE(over) << c.what;
        // The newest record is the last one pushed (followed by the "OVER" its own write may have caused).
        ASSERT_GE(lines.size(), 2u);
        std::string newest = Fields(lines.back()).back();
        if (newest == "OVER") newest = Fields(lines[lines.size() - 2]).back();
        EXPECT_TRUE(newest == "M24999" || newest == "24999" || newest == "20260101000000|t24999|A")
            << c.what << " " << newest;
        EXPECT_EQ(pub->Pending(), 0);
        pub->RemoveItem(number);
    }
}

TEST_F(QOPExport, PushLastKeepsOneRecordPerItemUntilSent)
{
    ASSERT_TRUE(pub->SetPropBool(P::PushLast, true));
    (void)Drain();
    pub->AddItem(number);
    for (int n = 1; n <= 100; ++n) ASSERT_TRUE(number->SetDouble(n));
    EXPECT_EQ(pub->Pending(), 1);
    TBuffer block(64, 256);
    ASSERT_TRUE(pub->BuildBlock(block));
    // A change after the block was built but before its acknowledgement is appended, not merged.
    ASSERT_TRUE(number->SetDouble(101));
    EXPECT_EQ(pub->Pending(), 2);
    pub->OnPushResult(0);
    const auto lines = Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Fields(lines[0]).back(), "101");
}

TEST_F(QOPExport, RecordsOfARemovedItemAreSkippedNotStalling)
{
    (void)Drain();
    pub->AddItem(number);
    pub->AddItem(variable);
    ASSERT_TRUE(number->SetDouble(1));
    ASSERT_TRUE(number->SetDouble(2));
    ASSERT_TRUE(variable->SetBool(true));
    pub->RemoveItem(number);
    EXPECT_EQ(pub->Items().size(), 1u);
    const auto lines = Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Fields(lines[0])[1], variable->GetRootPath());
    EXPECT_EQ(pub->Pending(), 0);
    // Only freed records pending: the ring still moves on.
    pub->AddItem(number);
    ASSERT_TRUE(number->SetDouble(3));
    pub->RemoveItem(number);
    TBuffer block(64, 256);
    EXPECT_FALSE(pub->BuildBlock(block));
    EXPECT_EQ(pub->Pending(), 0);
    TExportRecord record;
    EXPECT_FALSE(pub->TakeNextRecord(record));
}

TEST_F(QOPExport, ThreeRefusalsRaiseFaultAndDisconnectTenSecondsLater)
{
    pub->AddItem(number);
    ASSERT_TRUE(number->SetDouble(5));
    TBuffer block(64, 256);
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(pub->BuildBlock(block)) << n;
        pub->OnPushResult(3);
    }
    EXPECT_EQ(pub->Refusals(), 3);
    Advance(200);
    EXPECT_TRUE(pub->Fault());
    EXPECT_TRUE(pub->Connected());
    EXPECT_FALSE(pub->BuildBlock(block)); // nothing more is taken
    Advance(11000);
    EXPECT_FALSE(pub->Connected());
    EXPECT_GT(pub->Pending(), 0); // nothing was lost
    // Other statuses leave the records pending without counting a refusal.
    pub->Restart();
    ASSERT_TRUE(pub->BuildBlock(block));
    pub->OnPushResult(9);
    EXPECT_EQ(pub->Refusals(), 0);
    EXPECT_EQ(pub->Pending(), 1);
}

TEST_F(QOPExport, HoldLetsPendingRecordsGoThenWaits)
{
    pub->AddItem(number);
    for (int n = 1; n <= 50; ++n) ASSERT_TRUE(number->SetDouble(n));
    TNod* hold = pub->ChildById(P::PushHold);
    ASSERT_NE(hold, nullptr);
    ASSERT_TRUE(hold->SetBool(true));
    const auto first = Drain();
    EXPECT_EQ(first.size(), 50u);
    ASSERT_TRUE(number->SetDouble(99));
    TBuffer block(64, 256);
    EXPECT_FALSE(pub->BuildBlock(block));
    EXPECT_EQ(pub->Pending(), 1);
    ASSERT_TRUE(hold->SetBool(false));
    const auto after = Drain();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(Fields(after[0]).back(), "99");
}

TEST_F(QOPExport, IdleBlockRequestsWriteAWatchdogMarker)
{
    (void)Drain();
    TBuffer block(64, 256);
    ASSERT_TRUE(pub->SetPropLong(P::PushWatchDog, 30));
    EXPECT_FALSE(pub->BuildBlock(block));
    Advance(29000);
    EXPECT_FALSE(pub->BuildBlock(block)) << "the acknowledgement re-armed the watchdog";
    Advance(2000);
    EXPECT_FALSE(pub->BuildBlock(block));
    ASSERT_EQ(pub->Pending(), 1);
    const auto lines = Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Fields(lines[0]).back(), "WATCHDOG");
}

TEST_F(QOPExport, PullGoesOnFromTheRecordNamed)
{
    ASSERT_TRUE(pub->SetPropLong(P::PushWatchDog, 0));
    pub->AddItem(number);
    for (int n = 1; n <= 12; ++n) ASSERT_TRUE(number->SetDouble(n));
    std::string reply;
    pub->PullLines(0, 0, reply, 8);
    ASSERT_EQ(reply.substr(0, 5), "GET=\t");
    // The number of the last record handed out ("#n" is the record at n - 1), further records pending.
    const std::int32_t last = pub->LastSent() + 1;
    ASSERT_GT(pub->Pending(), 0);
    const std::string next = "GET=\t#" + std::to_string(last + 1) + "\t";
    pub->PullLines(last, 0, reply, 1);
    EXPECT_EQ(reply.substr(0, next.size()), next) << reply;
    // Naming a record older than the last one handed out: the client lost its place.
    pub->PullLines(last, 0, reply, 1);
    EXPECT_EQ(reply, "STATUT\t146\tToken Incorrect");
    // Without a record number the pull starts again with the last one handed out.
    pub->PullLines(0, 0, reply, 1);
    EXPECT_EQ(reply.substr(0, next.size()), next) << reply;
    (void)Drain();
    reply.clear();
    pub->PullLines(0, 0, reply, 5);
    EXPECT_EQ(reply, "STATUT\t001\tFIN");
}

TEST_F(QOPExport, RingIsAllocatedOnceWhileEnabled)
{
    const TExportIOJrnl* ring = pub->Journal();
    ASSERT_NE(ring, nullptr);
    pub->Restart();
    EXPECT_EQ(pub->Journal(), ring);
    ASSERT_TRUE(pub->SetBool(false));
    Advance(200);
    EXPECT_FALSE(pub->HasJournal());
    pub->AddMarker("lost");
    TBuffer block(64, 256);
    EXPECT_FALSE(pub->BuildBlock(block));
}

TEST_F(QOPExport, ItemListTextAppliesAtTheNextCycle)
{
    TBuffer list(64, 256);
    const std::string text = number->GetRootPath() + "\r:Nowhere.X\r" + variable->GetRootPath() + "\r";
    list.Append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    QodValue value;
    QodInitType(TQodType::Blob, value);
    QodSetBlob(value, &list);
    TNod* prop = pub->ChildById(P::ItemList);
    ASSERT_NE(prop, nullptr);
    ASSERT_TRUE(prop->SetValue(value));
    Advance(200);
    EXPECT_EQ(pub->Items().size(), 2u);
}

} // namespace

namespace {

class QOPExportDirectory : public QOPExport {
protected:
    void SetUp() override
    {
        QOPExport::SetUp();
        directory = static_cast<TNodQOPExport*>(TNod::Create(TNodQOPExport::StaticClass(), "QOPExport", *root));
        ASSERT_NE(directory, nullptr);
        directory->Command(TNodCommand::Start);
        Advance(200); // the publication finds the directory at its next cycle
        ASSERT_EQ(directory->Publications().size(), 1u);
        (void)Drain();
    }
    static TAttribSet Groups(std::initializer_list<int> ids)
    {
        TAttribSet set {};
        for (const int id : ids) (void)AttribSetPut(set, id, true);
        return set;
    }
    TNodQOPExport* directory = nullptr;
    TCommContext commContext;
};

TEST_F(QOPExportDirectory, JournalEventsGoToPublicationsSharingAGroup)
{
    ASSERT_TRUE(static_cast<TNodPropAttribSet*>(pub->ChildById(TRessProp::Group))->Assign(Groups({ 2 })));
    const TAttribSet mine = pub->GetAttribSet();
    struct TCase {
        const char* what;
        bool pushJrnl;
        bool directoryOn;
        TAttribSet groups;
        int recorded;
    };
    const TCase cases[] = {
        { "shared group", true, true, mine, 1 },
        { "no shared group", true, true, Groups({ 5 }), 0 },
        { "PushJrnl clear", false, true, mine, 0 },
        { "directory off", true, false, mine, 0 },
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(pub->SetPropBool(TQOPExportProp::PushJrnl, c.pushJrnl));
        ASSERT_TRUE(directory->SetBool(c.directoryOn));
        directory->RouteJournalEvent(c.groups, ":RESS.R00001|Pump|20260101093000|Fault|A");
        EXPECT_EQ(pub->Pending(), c.recorded) << c.what;
        const auto lines = Drain();
        if (c.recorded == 1) {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            const auto f = Fields(lines[0]);
            ASSERT_EQ(f.size(), 5u);
            EXPECT_EQ(f[1], ":RESS.R00001");
            EXPECT_EQ(f[2], "Pump");
            EXPECT_EQ(f[3], "E7.R.");
            EXPECT_EQ(f[4], "20260101093000|Fault|A");
        }
    }
    // Through the journal: the event it stores reaches the publication.
    ASSERT_TRUE(pub->SetPropBool(TQOPExportProp::PushJrnl, true));
    ASSERT_TRUE(directory->SetBool(true));
    TNodJrnl* journal = MakeJournal();
    Advance(200);
    JrnlEventRecord record;
    JrnlEventClear(record);
    record.Caption = "Pump";
    record.State = "Fault";
    record.Kind = JrnlEventKind::Appearance;
    record.GroupSet = mine;
    ASSERT_NE(journal->AddEvent(variable, record), nullptr);
    const auto lines = Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Fields(lines[0])[1], variable->GetRootPath());
}

TEST_F(QOPExportDirectory, OlderTreesPropertiesLandByName)
{
    struct TCase {
        std::int32_t legacy;
        std::int32_t target;
    };
    const TCase cases[] = { { 10, TQOPExportProp::PushJrnl }, { 11, TQOPExportProp::PushRoute } };
    for (const TCase& c : cases) {
        ASSERT_TRUE(directory->SetPropBool(c.legacy, true)) << c.legacy;
        EXPECT_TRUE(pub->GetPropBool(c.target)) << c.legacy;
    }
    ASSERT_TRUE(directory->SetPropLong(9, 45));
    EXPECT_EQ(pub->GetPropLong(TQOPExportProp::PushWatchDog), 45);
    EXPECT_EQ(pub->PushCountValue(), pub->GetPropLong(TQOPExportProp::PushCount)) << "the counter is left alone";
}

} // namespace
