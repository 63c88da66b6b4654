// The SQL table actor on both backends: the query test, the columns read from the result fields (kept by their
// field, in the result's order), the grid's cells (escaped, clickable with the value kept in its script string,
// icons, the row colour that lasts), the drop-down list, the export and property 22, the administrator's SQL
// text and Exec, and the read-only connection.

#include "SynActorFixture.h"
#include "eval/Eval_Formula.h"
#include "journal/SQLDataBase.h"
#include "journal/SqlDataBaseFixture.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2QOD.h"
#include "platform/SqlFixture.h"
#include "platform/os/Files.h"
#include "platform/sql/SqlCmd.h"
#include "script/Nod_Script.h"
#include "support/TempFolder.h"
#include "synoptic/Syn_ActeurTableau.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SynSQLQueryText, OnlyTheWordSelectInItsFirstSixCharactersMakesAQuery)
{
    const struct {
        std::string_view text;
        bool query;
    } cases[] = {
        { "SELECT * FROM T", true },
        { "select", true },
        { "SeLeCt\rX", true },
        { " select * FROM T", false }, // five letters of the word in the first six characters
        { "selec", false },
        { "", false },
        { "selectX", true },
        { "UPDATE T SET X=1", false },
    };
    for (const auto& c : cases) EXPECT_EQ(SynSQLIsQuery(c.text), c.query) << c.text;
}

class TableActors : public TSynActorTest, public ::testing::WithParamInterface<TSQLBackend> {
protected:
    void MakeNodes() override
    {
        SetProgramFolder(m_folder.Path());
        db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        if (GetParam() == TSQLBackend::PostgreSQL) {
            UsePostgresServer(m_server);
            if (IsSkipped() || HasFatalFailure()) return;
            SetUpForPostgres(*db, *m_server);
        }
    }
    void SetUp() override
    {
        TSynActorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(db->SetBool(true));
        db->TestNow();
        ASSERT_TRUE(db->Connected()) << db->Error();
        Exec("CREATE TABLE Pump (Id INTEGER, Name VARCHAR(40), Level REAL, Running INTEGER, Colour VARCHAR(10))");
        const char* names[] = { "<b>P&1", "O'Neil", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11", "P12" };
        for (int i = 1; i <= 12; ++i) {
            const std::string colour = i == 3 ? "#FF0000" : "";
            Exec("INSERT INTO Pump (Id, Name, Level, Running, Colour) VALUES (" + std::to_string(i) + ", '"
                + (i == 2 ? std::string("O''Neil") : std::string(names[i - 1])) + "', " + std::to_string(i) + ".5, "
                + std::to_string(i % 2) + ", '" + colour + "')");
        }
        actor = Add<TNodWebActTableau>("T1");
        ASSERT_NE(actor, nullptr);
        root->Run();
    }
    void TearDown() override
    {
        TSynActorTest::TearDown();
        SetProgramFolder("");
    }
    void Exec(const std::string& statement)
    {
        std::string error;
        ASSERT_TRUE(db->ExecScript(statement, error, 255, 5)) << statement << ": " << error;
    }
    int Count()
    {
        std::string result;
        std::string error;
        EXPECT_TRUE(db->QueryText("SELECT COUNT(*) FROM Pump", result, 255, 5, error, 255)) << error;
        return std::atoi(result.c_str());
    }
    void SetScript(std::string_view text)
    {
        TNod* script = actor->ChildById(TActTableProp::Script);
        ASSERT_NE(script, nullptr);
        script->GetBLOB()->Clear();
        script->GetBLOB()->AddStr(text);
    }
    void ReadColumns(std::string_view text)
    {
        SetScript(text);
        ASSERT_TRUE(actor->SetPropBool(TActTableProp::Exec, true));
    }
    std::string Shape()
    {
        std::string out;
        for (TNodWebActColTableau* column : actor->Columns())
            out += column->GetName() + ":" + column->Field() + ":" + std::to_string(column->Kind()) + ":"
                + column->Title() + ";";
        return out;
    }
    TNodWebActColTableau* Column(std::string_view name)
    {
        return static_cast<TNodWebActColTableau*>(actor->Items()->ChildByName(name));
    }

    TTempFolder m_folder;
    TPostgresServer* m_server = nullptr;
    TSQLDataBase* db = nullptr;
    TNodWebActTableau* actor = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Backends, TableActors, ::testing::Values(TSQLBackend::SQLite, TSQLBackend::PostgreSQL),
    [](const auto& info) { return info.param == TSQLBackend::SQLite ? "SQLite" : "PostgreSQL"; });

constexpr std::string_view kQuery = "SELECT Id AS id, Name AS name, Level AS level FROM Pump ORDER BY Id";

TEST_P(TableActors, ColumnsFollowTheResultFieldsAndKeepTheirSettings)
{
    EXPECT_EQ(actor->Class().Info().code, 542);
    EXPECT_EQ(actor->Width(), 100);
    EXPECT_EQ(actor->Height(), 100);
    // A new actor shows its caption box.
    EXPECT_NE(Body(actor).find("T1"), std::string::npos);
    ReadColumns(kQuery);
    EXPECT_EQ(Shape(), "COL_1:id:3:id;COL_2:name:3:name;COL_3:level:3:level;");
    ASSERT_TRUE(Column("COL_2")->SetPropText(TActColProp::Title, "Pump name"));
    ASSERT_TRUE(Column("COL_2")->SetPropLong(TActColProp::Width, 140));
    ASSERT_TRUE(Column("COL_3")->SetPropLong(TActColProp::Kind, TActColKind::Number));

    // A field added, one gone, the order changed: the kept columns keep their settings (a field matches ignoring
    // case), the new field gets a new column, in the result's order.
    ReadColumns("SELECT Level AS LEVEL, Id*2 AS twice, Name AS name FROM Pump");
    EXPECT_EQ(Shape(), "COL_3:level:2:level;COL_4:twice:3:twice;COL_2:name:3:Pump name;");
    EXPECT_EQ(Column("COL_2")->ColWidth(), 140);

    // No row, or a text that is no query (a blank before the word): the columns stay.
    ReadColumns("SELECT Id AS other FROM Pump WHERE Id < 0");
    ReadColumns(" SELECT Id AS other FROM Pump");
    EXPECT_EQ(Shape(), "COL_3:level:2:level;COL_4:twice:3:twice;COL_2:name:3:Pump name;");
    // A failing text keeps its error; the columns stay.
    ReadColumns("SELECT Nothing FROM Missing");
    EXPECT_FALSE(actor->LastError().empty());
    EXPECT_EQ(actor->Columns().size(), 3u);
}

TEST_P(TableActors, GridCellsAreEscapedAndAClickedCellKeepsItsValueInItsString)
{
    ReadColumns("SELECT Id AS id, Name AS name, Level AS level, Running AS running, Colour AS "
                "colour FROM Pump ORDER BY Id");
    ASSERT_EQ(actor->Columns().size(), 5u);
    ASSERT_TRUE(actor->SetPropLong(TActTableProp::NbLignes, 20));
    ASSERT_TRUE(actor->SetPropBool(TActTableProp::Title, true));
    TNodWebActColTableau* id = Column("COL_1");
    TNodWebActColTableau* name = Column("COL_2");
    TNodWebActColTableau* level = Column("COL_3");
    TNodWebActColTableau* running = Column("COL_4");
    ASSERT_TRUE(id->SetPropBool(TActColProp::Enabled, false));
    ASSERT_TRUE(name->SetPropBool(TActColProp::Clic, true));
    ASSERT_TRUE(name->SetPropLong(TActColProp::AlignH, 3));
    ASSERT_TRUE(level->SetPropLong(TActColProp::Kind, TActColKind::Number));
    ASSERT_TRUE(level->SetPropBool(TActColProp::Clic, true));
    ASSERT_TRUE(running->SetPropLong(TActColProp::Kind, TActColKind::Boolean));
    ASSERT_TRUE(running->SetPropText(TActColProp::IconTrue, "/WEB/on.gif"));
    ASSERT_TRUE(running->SetPropText(TActColProp::IconFalse, "/WEB/off.gif"));
    // The row colour comes from the Colour column of the record: red for record 3, nothing after.
    ASSERT_TRUE(actor->RowFormula()->SetValueText("..Item.COL_5.Value"));
    // A column's formula reads the column's own value of the record.
    ASSERT_TRUE(Column("COL_5")->Formula()->SetValueText("'c'&&..Value"));

    const std::string body = Body(actor);
    // The disabled column keeps its heading, its cells are empty.
    EXPECT_NE(body.find(">id<"), std::string::npos) << body;
    // Texts are escaped for the page; the clicked value stays inside its script string.
    EXPECT_NE(body.find("&lt;b&gt;P&amp;1"), std::string::npos) << body;
    EXPECT_NE(body.find(".value='<b>P&amp;1';document.WFORM.submit();return false;\">&lt;b&gt;P&amp;1</a>"),
        std::string::npos);
    EXPECT_NE(
        body.find("<tr><TD></TD><TD  align=\"right\"><a href=# onclick=\"document.WFORM.action='"), std::string::npos)
        << body;
    EXPECT_NE(body.find("?ITEM=C_00200001';document.getElementById('CTBD0001').name='C_00210001';"
                        "document.getElementById('CTBD0001').value='O\\'Neil';document.WFORM.submit();return "
                        "false;\">O&#39;Neil</a>"),
        std::string::npos)
        << body;
    // A number is posted with the kernel's decimal separator.
    EXPECT_NE(body.find(".value='2,5';document.WFORM.submit();return false;\">"), std::string::npos) << body;
    // Both icons set: the Boolean's picture and no text.
    EXPECT_NE(body.find("<img src=\"/WEB/on.gif\" border=0>"), std::string::npos) << body;
    EXPECT_NE(body.find("<img src=\"/WEB/off.gif\" border=0>"), std::string::npos);
    EXPECT_NE(body.find("c#FF0000"), std::string::npos) << body;
    // Rows 10, 11 and 12 of one column carry one element id (the row part stops at 10).
    for (const std::string cell : { "C_00280001", "C_00290001" }) {
        std::size_t count = 0;
        for (std::size_t at = body.find(".name='" + cell + "'"); at != std::string::npos;
             at = body.find(".name='" + cell + "'", at + 1))
            ++count;
        EXPECT_EQ(count, cell == "C_00280001" ? 1u : 3u) << cell;
    }
    // The row colour of record 3 stays on record 4, whose formula gives nothing.
    const std::size_t third = body.find("O&#39;Neil");
    const std::size_t red = body.find("color:#FF0000", third);
    ASSERT_NE(red, std::string::npos) << body;
    EXPECT_NE(body.find("color:#FF0000", body.find("<tr", red + 1)), std::string::npos);
    EXPECT_LT(body.find("color:#FF0000"), body.find(">P3<"));
    // The hidden input that a click names and fills.
    EXPECT_NE(body.find("<input type=\"hidden\" id=CTBD0001 name=\"C_00040001\" value=\"\">"), std::string::npos);
    // In the editor the cells are no links.
    EXPECT_EQ(Body(actor, TRenderMode::Edit).find("onclick"), std::string::npos);
}

TEST_P(TableActors, AClickedCellReachesThePageScript)
{
    ReadColumns(kQuery);
    ASSERT_TRUE(Column("COL_2")->SetPropBool(TActColProp::Clic, true));
    auto* script = page->Script();
    ASSERT_NE(script, nullptr);
    ASSERT_TRUE(script->SetSource(
        ".SynURL = '/vexo/SYN/SYN_1?v=' && .ActorX && '-' && .ActorY && '-' && .ActorValue && '|Right'\r"));
    // The cell of record 2 in column 2, as the browser posts it: the actor keeps nothing of it.
    const std::string answer = Page(operSession, *page, 5, "ITEM=C_00200001",
        "WSynRev=" + Revision() + "&C_00210001=" + UrlParam("x", "O'Neil").substr(2));
    EXPECT_NE(answer.find("SYN_1?v=2-2-O\\'Neil"), std::string::npos) << answer.substr(0, 3000);
    EXPECT_EQ(actor->Value(), "");
}

TEST_P(TableActors, TheListOffersTheRowsAfterItsFixedFirstOption)
{
    ReadColumns(kQuery);
    ASSERT_TRUE(actor->SetPropLong(TActTableProp::Type, 1));
    ASSERT_TRUE(actor->SetPropText(TActTableProp::ColVal, Column("COL_1")->GetRootPath()));
    ASSERT_TRUE(actor->SetPropText(TActTableProp::ColAff, Column("COL_2")->GetRootPath()));
    ASSERT_TRUE(actor->SetPropBool(TActTableProp::PremLigne, true));
    ASSERT_TRUE(actor->SetPropText(TActTableProp::PremLigneVal, "0"));
    ASSERT_TRUE(actor->SetPropText(TActTableProp::PremLigneAff, "All"));
    ASSERT_TRUE(actor->SetPropText(TActTableProp::Value, "0"));
    ASSERT_TRUE(actor->SetPropBool(TActTableProp::AutoValid, true));
    std::string body = Body(actor);
    EXPECT_NE(body.find("<option value=\"0\" selected>All</option>"), std::string::npos) << body;
    EXPECT_NE(body.find("<option value=\"1\">&lt;b&gt;P&amp;1</option>"), std::string::npos) << body;
    EXPECT_NE(body.find("?ITEM=&#39;+this.id;submit();"), std::string::npos);
    EXPECT_NE(body.find("name=\"C_00030001\" id=\"C_00030001\""), std::string::npos);

    // A choice posted from the page is the actor's value; the option follows.
    Post(adminSession, actor, TActorElement::Control, "2");
    EXPECT_EQ(actor->Value(), "2");
    body = Body(actor);
    EXPECT_NE(body.find("<option value=\"2\" selected>O&#39;Neil</option>"), std::string::npos) << body;
    EXPECT_NE(body.find("<option value=\"0\">All</option>"), std::string::npos);

    // A column that is not the actor's leaves the fixed option alone.
    ASSERT_TRUE(actor->SetPropText(TActTableProp::ColVal, db->GetRootPath()));
    body = Body(actor);
    EXPECT_EQ(body.find("value=\"1\""), std::string::npos);
    EXPECT_NE(body.find(">All</option>"), std::string::npos);
}

TEST_P(TableActors, TheExportIsTheVisibleColumnsOfEveryRecord)
{
    // Without columns nor query: the header line alone.
    EXPECT_EQ(actor->ExportText(), "\r\n");
    ReadColumns("SELECT Id AS id, Name AS name, Level AS level FROM Pump WHERE Id <= 2 ORDER BY Id");
    ASSERT_TRUE(Column("COL_3")->SetPropLong(TActColProp::Kind, TActColKind::Number));
    ASSERT_TRUE(Column("COL_1")->SetBool(false));
    ASSERT_TRUE(Column("COL_3")->Formula()->SetValueText("..Value*2"));
    const std::string expected = "name\tlevel\r\n<b>P&1\t3\r\nO'Neil\t5\r\n";
    EXPECT_EQ(actor->ExportText(), expected);
    QodValue value;
    ASSERT_TRUE(actor->GetPropValue(TActTableProp::Export, value));
    ASSERT_NE(QodValueToBuffer(value), nullptr);
    EXPECT_EQ(QodValueToBuffer(value)->ToString(), expected);

    // The export page asks first; its posted button answers the attachment.
    const std::string ask = Page(adminSession, *actor, TNodWebActTableau::kPageExport);
    EXPECT_NE(ask.find("Would&nbsp;you&nbsp;like&nbsp;to&nbsp;export&nbsp;T1&nbsp;?"), std::string::npos)
        << ask.substr(ask.size() > 3000 ? ask.size() - 3000 : 0);
    const std::string file = Page(adminSession, *actor, TNodWebActTableau::kPageExport, {}, "BP_1=1");
    EXPECT_EQ(last->AttachmentName(), "2007_05_15 Export.Txt") << last->Answer().substr(0, 400);
    EXPECT_EQ(file, expected);
    // Only to those who may view the page the grid is on.
    const std::uint32_t outsider = Session(MakeUser("Outsider", TUserLevel::User));
    const std::string refused = Page(outsider, *actor, TNodWebActTableau::kPageExport, {}, "BP_1=1");
    EXPECT_EQ(refused.find("O'Neil"), std::string::npos) << refused.substr(0, 600);
    EXPECT_EQ(last->AttachmentName(), "");
}

TEST_P(TableActors, OnlyAnAdministratorChangesTheTextOrRunsItAndItWritesOnlyWhenAllowed)
{
    SetScript(kQuery);
    TNod* script = actor->ChildById(TActTableProp::Script);
    const std::string body = UrlParam(script->GetRootPath(), "DELETE FROM Pump") + "BP_1=1";
    // An installer may write the actor's other settings, not its SQL text nor Exec.
    TNodUser* installer = MakeUser("Inst", TUserLevel::Installer);
    const std::uint32_t installerSession = Session(installer);
    (void)Page(installerSession, *actor, 0, {}, body);
    EXPECT_EQ(actor->GetScriptText(), kQuery);
    EXPECT_TRUE(actor->Columns().empty());

    // The administrator's text runs on a read-only connection: the rows stay, the error says why.
    (void)Page(adminSession, *actor, 0, {}, body);
    EXPECT_EQ(actor->GetScriptText(), "DELETE FROM Pump");
    EXPECT_EQ(Count(), 12);
    EXPECT_FALSE(actor->LastError().empty());
    // A text longer than a short field is taken whole from the page, and read on the same connection; a GET
    // naming the text changes nothing.
    const std::string longQuery = std::string(kQuery) + std::string(300, ' ') + "-- the end";
    std::string posted = script->GetRootPath() + "=";
    for (const char c : longQuery) {
        const std::string coded = UrlParam("x", std::string(1, c)); // "x=" + the code + "&"
        posted += c == ' ' ? std::string("+") : coded.substr(2, coded.size() - 3);
    }
    (void)Page(adminSession, *actor, 0, {}, posted + "&BP_1=1");
    EXPECT_EQ(actor->GetScriptText(), longQuery);
    EXPECT_EQ(actor->Columns().size(), 3u);
    EXPECT_TRUE(actor->LastError().empty()) << actor->LastError();
    (void)Page(adminSession, *actor, 0, UrlParam(script->GetRootPath(), "DELETE FROM Pump") + "BP_1=1");
    EXPECT_EQ(actor->GetScriptText(), longQuery);

    // The settings file allows the actor's statements to write.
    auto hard = THard::Create<THard_Win>();
    hard->WriteString(TNodWebActTableau::kSettingsSection, TNodWebActTableau::kSettingsWrites, "True");
    ReadColumns("DELETE FROM Pump WHERE Id > 10");
    EXPECT_EQ(Count(), 10);
}

} // namespace

namespace {

TEST(SynSQLCountText, TheQueryStandsInsideTheCountWithoutItsClosingSemicolons)
{
    EXPECT_EQ(
        SynSQLCountStatement("SELECT * FROM T ; \r\n"), "SELECT COUNT(*) FROM (\nSELECT * FROM T\n) AS DorvanRows");
    EXPECT_EQ(SynSQLCountStatement("SELECT * FROM T -- the pumps"),
        "SELECT COUNT(*) FROM (\nSELECT * FROM T -- the pumps\n) AS DorvanRows");
}

// A result of 1,000 and of 100,000 records: the pager counts them all, the database counting them, and the page
// drawn reads the same records at both sizes. A text that the count cannot hold is counted by reading it through.
TEST_P(TableActors, APageOfTheGridReadsThePageWhateverTheResultSize)
{
    Exec("CREATE TABLE Big (Id INTEGER, Name VARCHAR(20))");
    ASSERT_TRUE(actor->SetPropLong(TActTableProp::NbLignes, 10));
    ASSERT_TRUE(actor->SetPropBool(TActTableProp::Footer, true));
    std::uint64_t cost[2] = {};
    int size = 0;
    for (const int rows : { 1000, 100000 }) {
        Exec("DELETE FROM Big");
        Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows)
            + ") INSERT INTO Big (Id, Name) SELECT i, 'B' || i FROM n");
        if (HasFatalFailure()) return;
        ReadColumns("SELECT Id AS id, Name AS name FROM Big ORDER BY Id;");
        const std::uint64_t before = SQLRowsRead();
        const std::string body = Body(actor);
        cost[size++] = SQLRowsRead() - before;
        EXPECT_NE(body.find(">B10<"), std::string::npos) << rows;
        EXPECT_EQ(body.find(">B11<"), std::string::npos) << rows;
        EXPECT_NE(body.find("/" + std::to_string(rows / 10) + "</option>"), std::string::npos)
            << rows << ": the pager counts every record";
        EXPECT_EQ(actor->LastError(), "") << rows;
    }
    EXPECT_EQ(cost[0], cost[1]) << "the page reads the same records at 1,000 and 100,000";

    // The server's TOP, which only the start of a statement takes: counted by reading its 25 records.
    ReadColumns("SELECT TOP 25 Id AS id, Name AS name FROM Big ORDER BY Id");
    const std::string top = Body(actor);
    EXPECT_NE(top.find("/3</option>"), std::string::npos) << top.substr(0, 4000);
    EXPECT_NE(top.find(">B10<"), std::string::npos);
    EXPECT_EQ(actor->LastError(), "");
}

TEST_P(TableActors, TheRefreshAnswerDrawsTheGridWithTheViewsAddresses)
{
    ReadColumns(kQuery);
    ASSERT_TRUE(actor->SetPropLong(TActTableProp::NbLignes, 5));
    ASSERT_TRUE(actor->SetPropBool(TActTableProp::Footer, true));
    const std::string answer = Page(adminSession, *page, TSynSubPage::Refresh);
    EXPECT_NE(answer.find("O&#39;Neil"), std::string::npos) << answer.substr(0, 3000);
    EXPECT_EQ(answer.find(">P6<"), std::string::npos);
    // The pager's addresses are those of the view's actors document, never of the refresh answer.
    EXPECT_NE(answer.find("/T1-5?GP_"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("/T1-6?"), std::string::npos);
}

TEST_P(TableActors, TheColumnsPageOpensTheColumnItsItemNames)
{
    ReadColumns(kQuery);
    TNodWebActBDFolderItem* items = actor->Items();
    // The control name's second number is the column's 1-based position.
    std::string list = Page(adminSession, *items, 3, "ITEM=" + HTMLCtrlName(0, 2));
    EXPECT_NE(list.find("/T1/Item/COL_2'"), std::string::npos) << list.substr(0, 4000);
    EXPECT_NE(list.find("Items&nbsp;Structure"), std::string::npos);
    for (const char* field : { ">id<", ">name<", ">level<" }) EXPECT_NE(list.find(field), std::string::npos) << field;
    // A column's page writes its rows; its post changes the column at the actor's right.
    const std::string title = UrlParam(Column("COL_3")->ChildById(TActColProp::Title)->GetRootPath(), "Height");
    (void)Page(operSession, *Column("COL_3"), 0, {}, title + "BP_12=1");
    EXPECT_EQ(Column("COL_3")->Title(), "level");
    const std::string column = Page(adminSession, *Column("COL_3"), 0, {}, title + "BP_12=1");
    EXPECT_EQ(Column("COL_3")->Title(), "Height");
    EXPECT_NE(column.find("Item&nbsp;kind"), std::string::npos) << column.substr(0, 3000);
}

TEST_P(TableActors, AnActorCopiedThroughItsRecordsKeepsItsColumnsAndText)
{
    ReadColumns(kQuery);
    ASSERT_TRUE(Column("COL_3")->SetPropLong(TActColProp::Kind, TActColKind::Number));
    ASSERT_TRUE(Column("COL_3")->Formula()->SetValueText("..Value*2"));
    ASSERT_TRUE(Column("COL_2")->SetBool(false));
    ASSERT_TRUE(actor->SetPropText(TActTableProp::Value, "7"));
    auto* copy = static_cast<TNodWebActTableau*>(actor->Duplicate("T2"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetScriptText(), kQuery);
    EXPECT_EQ(copy->Value(), "7");
    std::string shape;
    for (TNodWebActColTableau* column : copy->Columns())
        shape += column->GetName() + ":" + column->Field() + ":" + std::to_string(column->Kind()) + ":"
            + (column->GetBool() ? "shown" : "hidden") + ":" + column->Formula()->Text() + ";";
    EXPECT_EQ(shape, "COL_1:id:3:shown:;COL_2:name:3:hidden:;COL_3:level:2:shown:..Value*2;");
    EXPECT_EQ(copy->ExportText(), actor->ExportText());
}

} // namespace
