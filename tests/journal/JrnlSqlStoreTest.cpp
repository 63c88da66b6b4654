// The journal's store in the SQL table JRNL, on the embedded SQLite and on the test's own PostgreSQL server: the
// table made when missing, the row written and read back field by field, ids from the INSERT itself, the
// acknowledgement written back, kills and purges (whose LIKE takes "_" and "%" literally), the bounded start-up
// read, and a storage that goes down and comes back.

#include "journal/JrnlSqlStore.h"

#include "entries/FuzzJrnlRow.h"
#include "entries/FuzzSeeds.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "journal/SQLDataBase.h"
#include "journal/SqlDataBaseFixture.h"
#include "platform/SqlFixture.h"
#include "platform/os/Files.h"
#include "support/FakeClock.h"
#include "tree/Nod_AttribSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class JrnlSqlStoreTest : public ::testing::TestWithParam<TSQLBackend> {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path());
        root = TNodRoot::Create(false);
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        if (GetParam() == TSQLBackend::PostgreSQL) {
            UsePostgresServer(m_server);
            if (IsSkipped() || HasFatalFailure()) return;
            SetUpForPostgres(*db, *m_server);
        }
        ASSERT_TRUE(db->SetBool(true));
        root->Run();
        m_clock.Advance((TSQLDataBase::kFirstTestSeconds + 2) * 1000, [&] { root->Run(); }, 100);
        ASSERT_TRUE(db->Connected()) << db->Error();
    }
    void TearDown() override
    {
        root.reset();
        SetProgramFolder("");
    }

    static JrnlEventRecord Record(std::string_view url, std::string_view state)
    {
        JrnlEventRecord r;
        JrnlEventClear(r);
        r.DateRec = 233'000'000;
        r.DateOrg = 232'999'990;
        r.URL = std::string(url);
        r.State = std::string(state);
        r.Kind = JrnlEventKind::Appearance;
        return r;
    }
    std::vector<JrnlEventRecord> Loaded(std::int32_t max)
    {
        std::vector<JrnlEventRecord> out;
        EXPECT_TRUE(store.Load(max, [&](const JrnlEventRecord& r) {
            out.push_back(r);
            return true;
        })) << store.Error();
        return out;
    }
    std::vector<std::string> LoadedUrls()
    {
        std::vector<std::string> urls;
        for (const JrnlEventRecord& r : Loaded(100)) urls.push_back(r.URL);
        return urls;
    }

    TFakeClock m_clock;
    TTempFolder m_folder;
    TPostgresServer* m_server = nullptr;
    TJrnlContext jrnlContext;
    TNodRootOwner root;
    TSQLDataBase* db = nullptr;
    TJrnlSQLStore store;
};

INSTANTIATE_TEST_SUITE_P(Backends, JrnlSqlStoreTest, ::testing::Values(TSQLBackend::SQLite, TSQLBackend::PostgreSQL),
    [](const auto& info) { return info.param == TSQLBackend::SQLite ? "SQLite" : "PostgreSQL"; });

TEST(JrnlSqlRowFuzz, RandomRowsReadWithinTheirLimitsAndBackTheSame)
{
    FuzzRandomRounds(FuzzJrnlRow, FuzzSeeds("fuzz_jrnl_row"), 20261215, 1500);
}

TEST(JrnlSqlStatementTest, StartUpQueryAndLikeLiteral)
{
    EXPECT_EQ(JrnlLoadStatement(10 * TNodJrnl::kEventMaxDefault), "SELECT TOP 10000 * FROM JRNL ORDER BY Id DESC");
    EXPECT_EQ(JrnlLikeLiteral("/A_b%c!d"), "/A!_b!%c!!d");
    EXPECT_EQ(JrnlLikeLiteral(""), "");
}

TEST_P(JrnlSqlStoreTest, MakesTheTableAndReadsEveryFieldBack)
{
    ASSERT_TRUE(store.Ready()) << store.Error();
    EXPECT_EQ(store.MaxId(), 0);
    JrnlEventRecord r = Record("http://st/Plant/P1?2&Label", "Alarm  ");
    r.Site = "Site A";
    r.Caption = "Pump 1";
    r.Kind = JrnlEventKind::None; // stored as "?", read back as a pulse
    for (int id : { 1, 31, 32, 999, 1000, 1023 }) (void)AttribSetPut(r.GroupSet, id, true);
    r.Family = -1;
    r.Zones = "/Zones/North";
    r.Class = 9;
    r.Diff = true;
    r.ToDo = "A";
    r.Id = 77; // the table numbers, not the caller
    ASSERT_TRUE(store.Insert(r)) << store.Error();
    EXPECT_EQ(r.Id, 1);
    JrnlEventRecord second = Record("http://st/Plant/P2", "Off");
    ASSERT_TRUE(store.Insert(second));
    EXPECT_EQ(second.Id, 2);
    EXPECT_EQ(store.MaxId(), 2);
    EXPECT_EQ(store.Count(), 2);

    (void)AttribSetPut(r.AckGroup, 5, true);
    r.AckInfo = "Admin:20070515053329|";
    r.Action = "called";
    ASSERT_TRUE(store.Update(r)) << store.Error();

    const std::vector<JrnlEventRecord> rows = Loaded(10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Id, 2); // newest first
    const JrnlEventRecord& back = rows[1];
    EXPECT_EQ(back.Id, 1);
    EXPECT_EQ(back.DateRec, r.DateRec);
    EXPECT_EQ(back.DateOrg, r.DateOrg);
    EXPECT_EQ(back.URL, r.URL);
    EXPECT_EQ(back.Site, "Site A");
    EXPECT_EQ(back.Caption, "Pump 1");
    EXPECT_EQ(back.State, "Alarm"); // trailing blanks go
    EXPECT_EQ(back.Kind, JrnlEventKind::Pulse);
    for (int id : { 1, 31, 32, 999 }) EXPECT_TRUE(AttribSetHas(back.GroupSet, id)) << id;
    EXPECT_FALSE(AttribSetHas(back.GroupSet, 1000));
    EXPECT_FALSE(AttribSetHas(back.GroupSet, 1023));
    EXPECT_EQ(back.Family, -1);
    EXPECT_EQ(back.Zones, "/Zones/North");
    EXPECT_EQ(back.Class, 9);
    EXPECT_TRUE(back.Diff);
    EXPECT_EQ(back.ToDo, "A");
    EXPECT_TRUE(AttribSetHas(back.AckGroup, 5));
    EXPECT_EQ(back.AckInfo, r.AckInfo);
    EXPECT_EQ(back.Action, "called");
    EXPECT_FALSE(rows[0].Diff);
}

TEST_P(JrnlSqlStoreTest, StoredGroupTextsReadAsTheFieldReaderHandsThem)
{
    // Group texts written by another program: a control character (dropped by the field reader, so that the digits
    // after it move up), an accented letter (converted), trailing blanks (trimmed), and a plain one. Each reads as
    // the field reader's text parsed, whether or not the start parses it where the database holds it.
    ASSERT_TRUE(store.Ready()) << store.Error();
    const std::string zeros(240, '0');
    const std::vector<std::string> texts = { std::string("0000001\x01") + "0000002", std::string("0000\xE9") + "001",
        "00000002   ", "00000001" + zeros.substr(0, 100) + "00000004" + zeros.substr(0, 100), "" };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        JrnlEventRecord r = Record("/P", "S" + std::to_string(i));
        ASSERT_TRUE(store.Insert(r)) << store.Error();
    }
    std::unique_ptr<TSQLCmd> cmd = db->NewCmd();
    ASSERT_NE(cmd, nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(cmd->Prepare("UPDATE JRNL SET GroupSet = :P0, AckGroup = :P1 WHERE Id = :P2"));
        cmd->AddParamString(texts[i]);
        cmd->AddParamString(texts[i]);
        cmd->AddParamInt(static_cast<std::int32_t>(i) + 1);
        ASSERT_TRUE(cmd->Execute()) << cmd->ErrorText();
    }
    ASSERT_TRUE(cmd->Prepare("SELECT GroupSet FROM JRNL ORDER BY Id DESC") && cmd->OpenQuery()) << cmd->ErrorText();
    std::vector<TAttribSet> expected;
    do {
        TAttribSet set;
        AttribSetFromHex(cmd->GetStringView(0, std::string::npos), set);
        expected.push_back(set);
    } while (cmd->Next());
    cmd.reset();
    const std::vector<JrnlEventRecord> rows = Loaded(10);
    ASSERT_EQ(rows.size(), texts.size());
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].GroupSet == expected[i]) << i;
        EXPECT_TRUE(rows[i].AckGroup == expected[i]) << i;
    }
    // The control character went before the text was parsed: "00000010" "000002" are ids 4 and 33.
    TAttribSet moved {};
    ASSERT_TRUE(AttribSetPut(moved, 4, true) && AttribSetPut(moved, 33, true));
    EXPECT_TRUE(rows.back().GroupSet == moved);
}

TEST_P(JrnlSqlStoreTest, StartUpReadsTenRowsForEachKeptEventNewestFirst)
{
    ASSERT_TRUE(store.Ready());
    for (int i = 0; i < 25; ++i) {
        JrnlEventRecord r = Record("/P", "S" + std::to_string(i));
        ASSERT_TRUE(store.Insert(r));
    }
    const std::vector<JrnlEventRecord> rows = Loaded(2);
    ASSERT_EQ(rows.size(), 20u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].Id, 25 - static_cast<int>(i));
    // The reading stops as soon as the journal takes no more (its list is full): the fault read every row of
    // a table that a long run had filled.
    int handed = 0;
    EXPECT_TRUE(store.Load(2, [&](const JrnlEventRecord&) { return ++handed < 3; }));
    EXPECT_EQ(handed, 3);
}

TEST_P(JrnlSqlStoreTest, KillAndPurgeDeleteOnlyTheirRows)
{
    ASSERT_TRUE(store.Ready());
    for (std::string_view url : { "/Plant/P_1", "/Plant/P_1?3&x", "/Plant/PX1", "/Plant/PX1?2", "/Plant/P_10",
             "/Plant/P%1?1", "/Plant/Kill" }) {
        JrnlEventRecord r = Record(url, "S");
        ASSERT_TRUE(store.Insert(r)) << store.Error();
    }
    ASSERT_TRUE(store.Delete(7));
    EXPECT_TRUE(store.Delete(7)); // a row already gone is no failure
    // "_" of the node's name is a character, not a wildcard: P_1 and its sub-sources go, PX1 and P_10 stay.
    ASSERT_TRUE(store.Purge("/Plant/P_1")) << store.Error();
    ASSERT_TRUE(store.Purge("/Plant/P%")) << store.Error();
    EXPECT_EQ(LoadedUrls(), (std::vector<std::string> { "/Plant/P%1?1", "/Plant/P_10", "/Plant/PX1?2", "/Plant/PX1" }));
}

TEST_P(JrnlSqlStoreTest, StorageDownIsSaidOnceAndTheStoreComesBack)
{
    ASSERT_TRUE(store.Ready());
    ASSERT_TRUE(db->SetBool(false));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store.Ready());
    JrnlEventRecord r = Record("/P", "S");
    EXPECT_FALSE(store.Insert(r));
    EXPECT_FALSE(store.Ready());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(store.Error(), "");
    EXPECT_NE(said.find("down"), std::string::npos) << said;
    EXPECT_EQ(said.find("down"), said.rfind("down")) << "said more than once: " << said;
    ASSERT_TRUE(db->SetBool(true));
    EXPECT_TRUE(store.Ready()) << store.Error();
    EXPECT_EQ(store.Error(), "");
    EXPECT_TRUE(store.Insert(r));
    EXPECT_EQ(r.Id, 1);
}

} // namespace
