// The script functions of the group "SQL" on the embedded SQLite: the first record as TAB text, a query into
// the script's current table, statements from the current BLOB, SQLExec, and SQLError with its texts; none of
// them (SQLError excepted) outside a script.

#include "journal/SQLFunctions.h"

#include "eval/Eval.h"
#include "eval/EvalContext.h"
#include "eval/Nod_VarTableau.h"
#include "journal/JrnlContext.h"
#include "journal/SQLDataBase.h"
#include "kernel/K2Buffer.h"
#include "platform/os/Files.h"
#include "script/Script.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Each fixture case starts with a connected database holding an empty table T, beside a sheet and
// a BLOB that scripts reach as ':Sheet' and ':Query'. Run compiles a script on the holder node,
// steps it together with the tree and returns the named variables as one string, so a case
// compares all results at once. Cases then look behind the script, at the sheet's cells or at T
// through QueryText. The last case builds its own tree, because it checks what remains once the
// tree is freed.
class SQLFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the node connects, since the SQLite catalog is created below the program
        // folder.
        SetProgramFolder(m_folder.Path());
        root = TNodRoot::Create(false);
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        holder = TNod::Create(TNodVarBoolean::StaticClass(), "Task", *root);
        sheet = static_cast<TNodVarTableau*>(TNod::Create(TNodVarTableau::StaticClass(), "Sheet", *root));
        query = TNod::Create(TNodVarBLOB::StaticClass(), "Query", *root);
        root->Run();
        ASSERT_TRUE(db->SetBool(true));
        // Connects at once; enabling alone would leave the node waiting for its first test at 15 s
        // of uptime.
        db->TestNow();
        ASSERT_TRUE(db->Connected()) << db->Error();
        std::string error;
        ASSERT_TRUE(db->ExecScript("CREATE TABLE T (X INTEGER, Y CHAR(20))", error, 255, 5)) << error;
    }
    void TearDown() override
    {
        // The tree is freed while the program folder is still set.
        root.reset();
        SetProgramFolder("");
    }
    // Runs a task script to its end; the text of each variable named.
    std::string Run(std::string_view text, std::initializer_list<std::string_view> names)
    {
        auto script = std::make_unique<TScript>(holder, false, false, kScriptCategories);
        EXPECT_TRUE(script->Compile(std::string(text))) << script->ErrorCode();
        // At most 20 steps of 100 ms, so 2 s of fake time. A script that never finishes does not
        // fail here: its variables are read as they stand and the caller's comparison shows it.
        for (int i = 0; i < 20 && script->RunCount() == 0; ++i) {
            ScriptRunTask(*script, script.get());
            m_clock.Advance(
                100, [&] { root->Run(); }, 100);
        }
        std::string out;
        for (const std::string_view name : names) {
            TMathArg* v = script->FindVariable(name);
            out += std::string(name) + "=" + (v != nullptr ? v->GetText() : "<none>") + ";";
        }
        return out;
    }

    TFakeClock m_clock;
    TTempFolder m_folder;
    TJrnlContext jrnlContext;
    TNodRootOwner root;
    TSQLDataBase* db = nullptr;
    TNod* holder = nullptr;
    TNodVarTableau* sheet = nullptr;
    TNod* query = nullptr;
};

TEST_F(SQLFunctionsTest, AScriptWritesReadsAndFillsATable)
{
    query->GetBLOB()->AddStr("SELECT COUNT(*), SUM(X) FROM T");
    // A variable declared as Done is used, and looked up, as MyDone. The second insert overwrites
    // MyDone, so the count of 2 is what proves the first one. Descending order makes 2 and 33 the
    // first record, and the sum is 1 + 2 = 3.
    EXPECT_EQ(Run("var Digital Done\r"
                  "var String Row\r"
                  "var String Count\r"
                  "var Digital Filled\r"
                  "var String Err\r"
                  "MyDone = SQLExec('INSERT INTO T (X, Y) VALUES (1, 22)')\r"
                  "MyDone = SQLExec('INSERT INTO T (X, Y) VALUES (2, 33)')\r"
                  "MyRow = SQLSelect('SELECT X, Y FROM T ORDER BY X DESC')\r"
                  "BLOB(':Query')\r"
                  "MyCount = SQLSelectBLOBToStr(5)\r"
                  "TABLE(':Sheet')\r"
                  "MyFilled = SQLSelectToTABLE('SELECT Y, X FROM T ORDER BY X')\r"
                  "MyErr = SQLError\r"
                  "exit\r",
                  { "MyDone", "MyRow", "MyCount", "MyFilled", "MyErr" }),
        "MyDone=True;MyRow=2\t33;MyCount=2\t3;MyFilled=True;MyErr=;");
    ASSERT_EQ(sheet->XCount(), 2);
    ASSERT_EQ(sheet->YCount(), 2);
    // Indexed by row, then column, from 0, while GetCell takes the column first and counts from 1.
    // The query selects Y before X, hence "22" ahead of "1".
    const std::string expected[2][2] = { { "22", "1" }, { "33", "2" } };
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x) {
            TEvalItem cell;
            ASSERT_TRUE(sheet->GetCell(x, y, false, cell));
            EXPECT_EQ(cell.TextView(), expected[y - 1][x - 1]) << x << "," << y;
        }
}

TEST_F(SQLFunctionsTest, AFailureIsTheErrorItemAndSQLErrorSaysWhy)
{
    struct TCase {
        std::string call;
        std::string error; // "*": the database's own message, not empty
    };
    const TCase cases[] = {
        { "SQLSelect('')", "Script Error" },
        { "SQLSelect('SELECT X FROM T WHERE X > 99')", "" }, // an empty answer: a failure without message
        { "SQLSelect('SELECT X FROM Missing')", "*" },
        { "SQLExec('DROP TABLE Missing')", "*" },
        { "SQLSelectToTABLE('SELECT X FROM T')", "Script Error: no current TABLE" },
    };
    for (const TCase& c : cases) {
        // The '-' stored first shows that the failing call really assigned an empty value. Each
        // call gets a new script, so no current table carries over.
        const std::string out = Run("var String Value\rvar String Err\r"
                                    "MyValue = '-'\r"
                                    "MyValue = "
                + c.call
                + "\r"
                  "MyErr = SQLError\r"
                  "exit\r",
            { "MyValue", "MyErr" });
        if (c.error == "*") {
            EXPECT_TRUE(out.starts_with("MyValue=;MyErr=")) << c.call << ": " << out;
            // Longer than the bare frame means that some message follows "MyErr=".
            EXPECT_GT(out.size(), std::string("MyValue=;MyErr=;").size()) << c.call << ": " << out;
        } else {
            EXPECT_EQ(out, "MyValue=;MyErr=" + c.error + ";") << c.call;
        }
    }
    // Down: the database switched off gives no command.
    ASSERT_TRUE(db->SetBool(false));
    // MyErr first takes the failed result and is then overwritten by the error text.
    EXPECT_EQ(Run("var String Err\rMyErr = SQLSelect('SELECT 1')\rMyErr = SQLError\rexit\r", { "MyErr" }),
        "MyErr=DataBase Down Error;");
}

TEST_F(SQLFunctionsTest, OutsideAScriptOnlySQLErrorAnswers)
{
    TEval formula("SQLExec('INSERT INTO T (X) VALUES (5)')", holder, 0xFF);
    EXPECT_TRUE(formula.Evaluate(nullptr, nullptr, kEvalTreeReader).IsError());
    std::string result;
    std::string error;
    EXPECT_TRUE(db->QueryText("SELECT COUNT(*) FROM T", result, 255, 5, error, 255));
    // T starts empty, so a refusal that came only after the insert would give 1.
    EXPECT_EQ(result, "0") << "a formula wrote into the database";
    // A second formula reads the error left by the first, so the text outlives the evaluation that
    // caused it.
    TEval last("SQLError", holder, 0xFF);
    EXPECT_EQ(last.Evaluate(nullptr, nullptr, kEvalTreeReader).TextView(),
        "Script Error: the SQL functions run in scripts only");
}

TEST(SQLFunctionsLifeTest, WithoutTheDatabaseNodeTheFamilyIsGone)
{
    TJrnlContext jrnlContext;
    {
        TNodRootOwner root = TNodRoot::Create(false);
        (void)TNod::Create(TSQLDataBase::StaticClass(), "DB", *root);
        EXPECT_EQ(EvalContext().sqlFunctions, &FuncCallSQL);
    }
    // The inner scope has freed the tree while the journal context still lives, so the pointer was
    // cleared with the tree and not with the context.
    EXPECT_EQ(EvalContext().sqlFunctions, nullptr);
}

} // namespace
