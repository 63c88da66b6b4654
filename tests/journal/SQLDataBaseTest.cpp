// The SQL database node: the connection test at 15 s and on switching, the catalog made once, commands only
// while connected, QueryText and ExecScript with their errors, and settings that cannot leak or add a key. Each
// case runs on the embedded SQLite (a temporary program folder) and on the test's own PostgreSQL server.

#include "journal/SQLDataBase.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/SQLTable.h"
#include "journal/SqlDataBaseFixture.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "platform/SqlFixture.h"
#include "platform/os/Files.h"
#include "support/FakeClock.h"
#include "tree/Nod_Variable.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class SQLDataBaseTest : public ::testing::TestWithParam<TSQLBackend> {
protected:
    void SetUp() override
    {
        SetProgramFolder(m_folder.Path());
        root = TNodRoot::Create(false);
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        ASSERT_EQ(SQLDataBase(), db);
        if (GetParam() == TSQLBackend::PostgreSQL) {
            UsePostgresServer(m_server);
            if (IsSkipped() || HasFatalFailure()) return;
            SetUpForPostgres(*db, *m_server);
        }
        root->Run();
    }
    void TearDown() override
    {
        root.reset();
        EXPECT_EQ(SQLDataBase(), nullptr);
        SetProgramFolder("");
    }
    // Runs the tree until the kernel's uptime passed the first connection test.
    void PassFirstTest()
    {
        m_clock.Advance((TSQLDataBase::kFirstTestSeconds + 2) * 1000, [&] { root->Run(); }, 100);
    }
    std::string CatalogFile() const { return m_folder.Path() + "/Data/DBVexo.db"; }

    TFakeClock m_clock;
    TTempFolder m_folder;
    TPostgresServer* m_server = nullptr;
    TJrnlContext jrnlContext;
    TNodRootOwner root;
    TSQLDataBase* db = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Backends, SQLDataBaseTest, ::testing::Values(TSQLBackend::SQLite, TSQLBackend::PostgreSQL),
    [](const auto& info) { return info.param == TSQLBackend::SQLite ? "SQLite" : "PostgreSQL"; });

TEST_P(SQLDataBaseTest, NewTreeHasNoBuiltInLoginAndTheCatalogDBVexo)
{
    if (GetParam() != TSQLBackend::SQLite) GTEST_SKIP() << "the defaults do not depend on the backend";
    EXPECT_FALSE(db->Enabled());
    EXPECT_EQ(db->GetPropText(TSQLDataBaseProp::DataBaseName), "DBVexo");
    EXPECT_EQ(db->GetPropText(TSQLDataBaseProp::HostName), "localhost");
    EXPECT_EQ(db->GetPropText(TSQLDataBaseProp::User), "");
    EXPECT_EQ(db->GetPropText(TSQLDataBaseProp::PSW), "");
    EXPECT_TRUE(db->ChildById(TSQLDataBaseProp::PSW)->IsSecret());
    EXPECT_FALSE(db->ChildById(TSQLDataBaseProp::User)->IsSecret());
    // Read-only: the state of the connection is the node's own.
    EXPECT_FALSE(db->SetPropText(TSQLDataBaseProp::Connected, "1"));
    EXPECT_FALSE(db->SetPropText(TSQLDataBaseProp::Error, "x"));
    // Settings are cut to their lengths.
    ASSERT_TRUE(db->SetPropText(TSQLDataBaseProp::PSW, std::string(40, 'p')));
    EXPECT_EQ(db->GetPropText(TSQLDataBaseProp::PSW), std::string(15, 'p'));
    ASSERT_TRUE(db->SetPropText(TSQLDataBaseProp::HostName, std::string(100, 'h')));
    EXPECT_EQ(db->GetPropText(TSQLDataBaseProp::HostName), std::string(63, 'h'));
}

TEST_P(SQLDataBaseTest, ConnectsOnlyAfterFifteenSecondsAndMakesTheCatalogOnce)
{
    ASSERT_TRUE(db->SetBool(true));
    // Switching on before the first test tests nothing.
    EXPECT_FALSE(db->Connected());
    m_clock.Advance(
        14000, [&] { root->Run(); }, 100);
    EXPECT_FALSE(db->Armed());
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->NewCmd(), nullptr);
    if (GetParam() == TSQLBackend::SQLite) {
        EXPECT_FALSE(std::filesystem::exists(CatalogFile()));
    }
    PassFirstTest();
    EXPECT_TRUE(db->Armed());
    ASSERT_TRUE(db->Connected()) << db->Error();
    EXPECT_EQ(db->Error(), "");
    EXPECT_TRUE(db->GetBool() && db->ChildById(TSQLDataBaseProp::Connected)->GetBool());
    if (GetParam() == TSQLBackend::SQLite) {
        EXPECT_TRUE(std::filesystem::exists(CatalogFile()));
    }
    EXPECT_NE(db->NewCmd(), nullptr);
}

TEST_P(SQLDataBaseTest, SwitchingOffClearsTheConnectionAndSwitchingOnTestsAgain)
{
    PassFirstTest();
    EXPECT_TRUE(db->Armed());
    EXPECT_FALSE(db->Connected()); // disabled in a new tree
    ASSERT_TRUE(db->SetBool(true));
    ASSERT_TRUE(db->Connected()) << db->Error();
    ASSERT_TRUE(db->SetBool(false));
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->NewCmd(), nullptr);
    EXPECT_EQ(db->Error(), "");
    ASSERT_TRUE(db->SetBool(true));
    EXPECT_TRUE(db->Connected()) << db->Error();
}

TEST_P(SQLDataBaseTest, QueryTextAndExecScriptAnswerTheirErrors)
{
    std::string result = "old";
    std::string error = "old";
    // Not connected yet: the down error; an empty statement is a script error whatever the state.
    EXPECT_FALSE(db->QueryText("SELECT 1", result, 255, 5, error, 255));
    EXPECT_EQ(result, "");
    EXPECT_EQ(error, TSQLDataBase::kDownError);
    EXPECT_FALSE(db->ExecScript("", error, 255, 5));
    EXPECT_EQ(error, TSQLDataBase::kScriptError);
    EXPECT_FALSE(db->ExecScript("DELETE FROM T", error, 255, 5));
    EXPECT_EQ(error, TSQLDataBase::kDownError);
    EXPECT_FALSE(db->QueryText("SELECT 1", result, 255, 5, error, 5));
    EXPECT_EQ(error, "DataB"); // cut to the caller's length

    ASSERT_TRUE(db->SetBool(true));
    PassFirstTest();
    ASSERT_TRUE(db->Connected()) << db->Error();
    EXPECT_FALSE(db->QueryText("", result, 255, 5, error, 255));
    EXPECT_EQ(error, TSQLDataBase::kScriptError);
    ASSERT_TRUE(db->ExecScript("CREATE TABLE T (A INTEGER, B CHAR(20))", error, 255, 5)) << error;
    EXPECT_EQ(error, "");
    ASSERT_TRUE(db->ExecScript("INSERT INTO T (A, B) VALUES (7, 'seven')", error, 255, 5)) << error;
    ASSERT_TRUE(db->QueryText("SELECT A, B FROM T", result, 255, 5, error, 255)) << error;
    EXPECT_EQ(result, "7\tseven");
    ASSERT_TRUE(db->QueryText("SELECT A, B FROM T", result, 3, 5, error, 255));
    EXPECT_EQ(result, "7\ts");
    // No row is no failure of the statement: false with no error text.
    EXPECT_FALSE(db->QueryText("SELECT A FROM T WHERE A = 8", result, 255, 5, error, 255));
    EXPECT_EQ(result, "");
    EXPECT_EQ(error, "");
    // A failing statement gives the command's error.
    EXPECT_FALSE(db->ExecScript("INSERT INTO Missing VALUES (1)", error, 255, 5));
    EXPECT_NE(error, "");
    EXPECT_FALSE(db->QueryText("SELECT * FROM Missing", result, 255, 5, error, 255));
    EXPECT_NE(error, "");
}

TEST_P(SQLDataBaseTest, AFailedTestSaysWhyAndLeavesTheNodeNotConnected)
{
    if (GetParam() == TSQLBackend::SQLite) {
        // A catalog that is no plain name is neither opened nor created: no file leaves the data folder.
        ASSERT_TRUE(db->SetPropText(TSQLDataBaseProp::DataBaseName, "../Escape"));
    } else {
        ASSERT_TRUE(db->SetPropText(TSQLDataBaseProp::PSW, "wrong;pw"));
    }
    ASSERT_TRUE(db->SetBool(true));
    PassFirstTest();
    EXPECT_FALSE(db->Connected());
    EXPECT_NE(db->Error(), "");
    EXPECT_EQ(db->Error().find("wrong"), std::string::npos) << "the password leaked: " << db->Error();
    EXPECT_EQ(db->NewCmd(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() + "/Escape.db"));
    // No periodic retry: the node stays down until it is switched again.
    m_clock.Advance(
        60000, [&] { root->Run(); }, 1000);
    EXPECT_FALSE(db->Connected());
    // Switching off clears the error.
    ASSERT_TRUE(db->SetBool(false));
    EXPECT_EQ(db->Error(), "");
}

TEST_P(SQLDataBaseTest, ItsTablesLineAndWValueMakeTheirTablesOnceSwitchedOn)
{
    auto* line = dynamic_cast<TNodSQLTable*>(db->ChildById(TSQLDataBaseProp::Line));
    auto* value = dynamic_cast<TNodSQLTable*>(db->ChildById(TSQLDataBaseProp::WValue));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(line->GetName(), "Line");
    EXPECT_EQ(value->GetName(), "WValue");
    EXPECT_EQ(line->Attrib(), 0xB7);
    // The statements as the program has always written them, byte for byte.
    EXPECT_EQ(SQLTableCreateStatement(line->GetName(), line->GetColumnsSQL()),
        "CREATE TABLE Line (ID INTEGER PRIMARY KEY,LineKind TINYINT,LineQOSAdd CHAR(127),LineTitle CHAR(63))");
    EXPECT_EQ(SQLTableCreateStatement(value->GetName(), value->GetColumnsSQL()),
        "CREATE TABLE WValue (ID INTEGER PRIMARY KEY,ValueSrc CHAR(63),ValueQOSAdd CHAR(127),ValueKind INT,ValueTitle "
        "CHAR(63),ValueInfo CHAR(255),ValueTime CHAR(15),ValueReadData CHAR(255),ValueReadStatus INT,ValueWriteData "
        "CHAR(255),ValueWriteStatus INT,ValueWriteEnable BIT)");
    EXPECT_EQ(SQLTableExistsStatement("Line"),
        "SELECT * FROM dbo.sysobjects WHERE id = object_id(N'[dbo].[Line]') and OBJECTPROPERTY(id, N'IsUserTable') = "
        "1");

    // Switched on before the database is connected: the table waits for it.
    ASSERT_TRUE(line->SetBool(true));
    ASSERT_TRUE(db->SetBool(true));
    root->Run();
    EXPECT_FALSE(line->TableFound());
    PassFirstTest();
    ASSERT_TRUE(db->Connected()) << db->Error();
    EXPECT_TRUE(line->Checked());
    EXPECT_TRUE(line->TableFound());
    EXPECT_FALSE(value->TableFound()) << "switched off, it makes nothing";
    std::string result;
    std::string error;
    EXPECT_TRUE(db->ExecScript("INSERT INTO Line (ID, LineKind, LineTitle) VALUES (1, 2, 'T')", error, 255, 5))
        << error;
    EXPECT_TRUE(db->QueryText("SELECT LineKind, LineTitle FROM Line", result, 255, 5, error, 255)) << error;
    EXPECT_EQ(result, "2\tT");
    // A table that is there already is found, not made again (its row stays).
    ASSERT_TRUE(line->SetBool(false));
    ASSERT_TRUE(line->SetBool(true));
    m_clock.Advance(
        2000, [&] { root->Run(); }, 100);
    EXPECT_TRUE(line->TableFound());
    EXPECT_TRUE(db->QueryText("SELECT COUNT(*) FROM Line", result, 255, 5, error, 255)) << error;
    EXPECT_EQ(result, "1");
}

// A table that cannot be made (its name taken by a view) says why in the node's Error, and is made once the
// cause is gone.
TEST_P(SQLDataBaseTest, ATableThatCannotBeMadeSaysWhyInTheDatabasesError)
{
    auto* line = dynamic_cast<TNodSQLTable*>(db->ChildById(TSQLDataBaseProp::Line));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(db->SetBool(true));
    PassFirstTest();
    ASSERT_TRUE(db->Connected()) << db->Error();
    std::string error;
    ASSERT_TRUE(db->ExecScript("CREATE VIEW Line AS SELECT 1 AS X", error, 255, 5)) << error;

    ASSERT_TRUE(line->SetBool(true));
    m_clock.Advance(
        1500, [&] { root->Run(); }, 100);
    EXPECT_FALSE(line->TableFound());
    EXPECT_NE(db->Error().find("Line: "), std::string::npos) << db->Error();
    EXPECT_GT(db->Error().size(), 6u) << "the backend's reason follows the table's name";

    ASSERT_TRUE(db->ExecScript("DROP VIEW Line", error, 255, 5)) << error;
    m_clock.Advance(
        1500, [&] { root->Run(); }, 100);
    EXPECT_TRUE(line->TableFound());
    EXPECT_EQ(db->Error(), "");
}

TEST_P(SQLDataBaseTest, ASemicolonInASettingAddsNoConnectionKey)
{
    // The provider takes only the two names the layer knows: no text can smuggle a key in through it.
    EXPECT_FALSE(db->SetPropText(TSQLDataBaseProp::Provider, "SQLOLEDB.1;initial catalog=master"));
    EXPECT_FALSE(db->SetPropText(TSQLDataBaseProp::Provider, "Other"));
    if (GetParam() == TSQLBackend::SQLite) {
        // The catalog name ";initial catalog=master" would make the program write to the catalog "master".
        ASSERT_TRUE(db->SetPropText(TSQLDataBaseProp::DataBaseName, "X;initial catalog=master"));
        ASSERT_TRUE(db->SetBool(true));
        PassFirstTest();
        EXPECT_FALSE(db->Connected());
        EXPECT_FALSE(std::filesystem::exists(m_folder.Path() + "/Data/master.db"));
        return;
    }
    // The role's password holds ";" and a quote: it stays one value and the role connects.
    ASSERT_TRUE(db->SetBool(true));
    PassFirstTest();
    EXPECT_TRUE(db->Connected()) << db->Error();
    // A user with a key after ";" is a user name, not a second key naming the administrator.
    ASSERT_TRUE(
        db->SetPropText(TSQLDataBaseProp::User, std::string("x;user id=") + std::string(TPostgresServer::kAdmin)));
    ASSERT_TRUE(db->SetPropText(TSQLDataBaseProp::PSW, TPostgresServer::kAdminPassword));
    ASSERT_TRUE(db->SetBool(false));
    ASSERT_TRUE(db->SetBool(true));
    EXPECT_FALSE(db->Connected());
}

TEST(SQLDataBaseLifeTest, ATreeFreedBeforeItsStartFreesTheNodeAfterItsTest)
{
    // The fault: the command of the connection test gave its connection back to a cache already freed.
    TTempFolder folder;
    SetProgramFolder(folder.Path());
    {
        TJrnlContext context;
        TNodRootOwner root = TNodRoot::Create(false);
        auto* db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        ASSERT_TRUE(db->SetBool(true));
        db->TestNow();
        ASSERT_TRUE(db->Connected()) << db->Error();
        // A command freed gives its idle connection to the node's cache.
        std::unique_ptr<TSQLCmd> cmd = db->NewCmd();
        ASSERT_TRUE(cmd->Prepare("SELECT 1") && cmd->OpenQuery()) << cmd->ErrorText();
    }
    SetProgramFolder("");
}

TEST(SQLDataBasePageTest, ShowsTheSettingsAndNeverThePassword)
{
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TJrnlContext jrnlContext;
    IntlSetLanguage(kLanguageEnglish);
    TNodRootOwner root = TNodRoot::Create(false);
    auto* db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
    ASSERT_TRUE(db->SetPropText(TSQLDataBaseProp::User, "operator7"));
    ASSERT_TRUE(db->SetPropText(TSQLDataBaseProp::PSW, "Hush-42"));
    ASSERT_TRUE(db->SetBool(true));
    for (const bool edit : { false, true }) {
        THTMLBuffer html;
        HTMLSetCurrent(&html);
        html.SetPageNod(db);
        html.SetEditMode(edit);
        html.Clear();
        db->WriteHTMLPage(html);
        const std::string body = html.ToString();
        EXPECT_NE(body.find("DataBaseName"), std::string::npos);
        EXPECT_NE(body.find("operator7"), std::string::npos);
        EXPECT_NE(body.find("Connection"), std::string::npos);
        EXPECT_EQ(body.find("Hush-42"), std::string::npos) << body;
        HTMLSetCurrent(nullptr);
    }
}

// The page never sends the password back: a post of its form with the password field left empty (an
// operator changing the user only) keeps the stored one; a password typed in replaces it.
class SQLDataBasePagePost : public TWebTest { };

TEST_F(SQLDataBasePagePost, AFieldLeftEmptyKeepsThePassword)
{
    TJrnlContext jrnlContext;
    auto* db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
    ASSERT_TRUE(db->SetPropText(TSQLDataBaseProp::PSW, "Hush-42"));
    const std::string user = db->ChildById(TSQLDataBaseProp::User)->GetRootPath();
    const std::string password = db->ChildById(TSQLDataBaseProp::PSW)->GetRootPath();
    struct TCase {
        std::string body;
        const char* user;
        const char* password;
    };
    for (const TCase& c : { TCase { user + "=operator8&" + password + "=", "operator8", "Hush-42" },
             TCase { password + "=&" + user + "=operator9", "operator9", "Hush-42" },
             TCase { user + "=operator9&" + password + "=Calm-7", "operator9", "Calm-7" } }) {
        TWebTestRequest post(*root);
        (void)post.Path("/DB").Query("Edit").UserLevel(4).Body(c.body).Run();
        EXPECT_EQ(db->GetPropText(TSQLDataBaseProp::User), c.user) << c.body;
        EXPECT_EQ(db->GetPropText(TSQLDataBaseProp::PSW), c.password) << c.body;
    }
}

} // namespace
