/*
 * Fills the two SQL tables with rows of arbitrary text, then checks the row readers and the poll
 * that carries out write requests. Each call builds a fresh tree and database node in a TWorld,
 * stores the input's lines as rows, reads each row back and runs PollWrites once. The expected
 * answers are worked out from the stored statuses and the tree's paths. The helpers reach the
 * current world through g_world, which is set only while a call runs.
 */
#include "entries/FuzzSqlTables.h"

#include "journal/JrnlContext.h"
#include "journal/SQLDataBase.h"
#include "journal/SQLTable.h"
#include "platform/os/Check.h"
#include "platform/os/Files.h"
#include "platform/sql/SqlCmd.h"
#include "tree/Nod_Variable.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The plain pointers refer to nodes of the tree under root and are valid only as long as it lives.
// Members go in reverse order, so the tree is destroyed before the journal context.
struct TWorld {
    TJrnlContext jrnlContext;
    TNodRootOwner root;
    TSQLDataBase* db = nullptr;
    TNodSQLT_Line* line = nullptr;
    TNodSQLT_Value* value = nullptr;
    TNod* fixed = nullptr; // keeps no value from outside
    TNod* secret = nullptr; // published by nobody
};

// The temporary folder of the database, made once; each input gets a tree and contexts of its own, gone
// with it, so that nothing of the entry outlives a call (a test that runs after it sees its own contexts).
const std::string& Folder()
{
    static const std::string folder = [] {
        // An array and not a literal, because mkdtemp writes the final name over the X characters.
        char name[] = "/tmp/dorvan-fuzz-sql-XXXXXX";
        Check(::mkdtemp(name) != nullptr, "FuzzSqlTables: no temporary folder");
        return std::string(name) + "/";
    }();
    return folder;
}

// The order counts: the nodes exist before the first Run, the database is switched on and tested
// before its tables are fetched, and the tables are switched on before they are made.
void Build(TWorld& made)
{
    made.root = TNodRoot::Create(false);
    made.db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *made.root));
    for (const char* name : { "A", "B" }) (void)TNod::Create(TNodVarLong::StaticClass(), name, *made.root);
    (void)TNod::Create(TNodVarString::StaticClass(), "T", *made.root);
    made.fixed = TNod::Create(TNodVarLong::StaticClass(), "Fixed", *made.root);
    // Without this bit a write request to the node must not be answered with 1.
    made.fixed->SetAttrib(made.fixed->Attrib() & ~kAttrWritable);
    made.secret = TNod::Create(TNodVarLong::StaticClass(), "Secret", *made.root);
    made.root->Run();
    Check(made.db->SetBool(true), "FuzzSqlTables: the database is not switched on");
    made.db->TestNow();
    Check(made.db->Connected(), "FuzzSqlTables: the database is not connected");
    made.line = dynamic_cast<TNodSQLT_Line*>(made.db->ChildById(TSQLDataBaseProp::Line));
    made.value = dynamic_cast<TNodSQLT_Value*>(made.db->ChildById(TSQLDataBaseProp::WValue));
    Check(made.line != nullptr && made.value != nullptr, "FuzzSqlTables: no table nodes");
    Check(made.line->SetBool(true) && made.value->SetBool(true), "FuzzSqlTables: the tables are not on");
    Check(made.line->EnsureTable() && made.value->EnsureTable(), "FuzzSqlTables: the tables are not made");
}

// Points at the world on the stack of FuzzSqlTables; Cmd and Run may be used only between Build
// and the reset to null.
TWorld* g_world = nullptr;
TWorld& World() { return *g_world; }

std::unique_ptr<TSQLCmd> Cmd()
{
    std::unique_ptr<TSQLCmd> cmd = World().db->NewCmd();
    Check(cmd != nullptr, "FuzzSqlTables: no command");
    return cmd;
}

void Run(std::string_view statement)
{
    const auto cmd = Cmd();
    Check(cmd->Prepare(statement) && cmd->Execute(), "FuzzSqlTables: a statement of the entry failed");
}

// Gives exactly count fields: missing ones stay empty and surplus text is dropped. With a count of
// 5, "V|1||5" gives "V", "1", "", "5" and "", while in "V|0|A|5|10|x" the "x" is lost.
std::vector<std::string> Split(std::string_view text, char separator, std::size_t count)
{
    std::vector<std::string> fields(count);
    std::size_t field = 0;
    for (const char c : text) {
        if (c == separator) {
            if (++field == count) break;
        } else {
            fields[field] += c;
        }
    }
    return fields;
}

// Checks the row last selected in the table. Columns and fields share their index, so a column's
// kind and length apply to the field at the same place.
void CheckRow(const TNodSQLTable& table)
{
    const auto columns = table.Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TSQLField& field = table.Field(i);
        if (columns[i].kind == TSQLColumnKind::Text)
            Check(field.text.size() <= columns[i].length, "FuzzSqlTables: a text read longer than its column");
        if (columns[i].kind == TSQLColumnKind::Kind)
            Check(field.number >= 0 && field.number <= 4, "FuzzSqlTables: a kind read outside 0..4");
        if (columns[i].kind == TSQLColumnKind::Bool)
            Check(field.number == 0 || field.number == 1, "FuzzSqlTables: a Boolean read as another number");
    }
}

void FuzzRows(TWorld& world, std::span<const std::uint8_t> bytes);

} // namespace

void FuzzSqlTables(std::span<const std::uint8_t> bytes)
{
    // Remembered because the program folder is global, and code that runs after this entry expects
    // its own.
    const std::string previousFolder = ProgramFolder();
    SetProgramFolder(Folder());
    {
        // The inner block destroys the world while the temporary folder is still the program
        // folder; only then is the old one put back.
        TWorld world;
        g_world = &world;
        Build(world);
        FuzzRows(world, bytes);
        g_world = nullptr;
    }
    SetProgramFolder(previousFolder);
}

namespace {

void FuzzRows(TWorld& world, std::span<const std::uint8_t> bytes)
{
    // The folder is shared by all calls, and the IDs below start at 1 each time, so rows of an
    // earlier input must go first.
    Run("DELETE FROM WValue");
    Run("DELETE FROM Line");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::map<std::int32_t, std::string> statusBefore; // the WValue rows and the status as stored
    std::map<std::int32_t, std::string> pathOf;
    std::int32_t id = 0;
    std::size_t start = 0;
    // The comparison includes the end of the text: an empty input still gives one row of empty
    // fields, and "a\n" gives two rows. At most 64 rows are stored, which bounds the work for each
    // input.
    while (start <= text.size() && id < 64) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const auto fields = Split(text.substr(start, end - start), '|', 5);
        start = end + 1;
        ++id;
        const auto cmd = Cmd();
        // Only "L" selects Line; anything else, an empty field too, becomes a WValue row.
        if (fields[0] == "L") {
            Check(cmd->Prepare("INSERT INTO Line (ID, LineKind, LineQOSAdd, LineTitle) VALUES (:P0, :P1, :P2, :P3)"),
                "FuzzSqlTables: the Line insert is refused");
            cmd->AddParamInt(id);
            cmd->AddParamString(fields[1]);
            cmd->AddParamString(fields[2]);
            cmd->AddParamString(fields[3]);
        } else {
            Check(cmd->Prepare("INSERT INTO WValue (ID, ValueKind, ValueQOSAdd, ValueWriteData, ValueWriteStatus, "
                               "ValueWriteEnable) VALUES (:P0, :P1, :P2, :P3, :P4, :P5)"),
                "FuzzSqlTables: the WValue insert is refused");
            // Values are bound in the order of :P0 to :P5, all but the ID as text, so that number
            // columns also receive texts that are no numbers. The kind field is used a second time
            // for ValueWriteEnable.
            cmd->AddParamInt(id);
            cmd->AddParamString(fields[1]);
            cmd->AddParamString(fields[2]);
            cmd->AddParamString(fields[3]);
            cmd->AddParamString(fields[4]);
            cmd->AddParamString(fields[1]);
            // Also marks the ID as a WValue row; the loops below use this to pick the table.
            pathOf[id] = fields[2];
        }
        Check(cmd->Execute(), "FuzzSqlTables: a row of texts is refused");
    }
    // The statuses as the database holds them: "10" only for a request.
    for (auto& [row, status] : pathOf) {
        // The database makes the comparison, so the value it stored decides whether the row is a
        // request, not the text of the field.
        const auto cmd = Cmd();
        Check(cmd->Prepare("SELECT CASE WHEN ValueWriteStatus = 10 THEN '10' ELSE 'other' END FROM WValue WHERE ID = "
                  + std::to_string(row))
                && cmd->OpenQuery(),
            "FuzzSqlTables: a row is not read");
        statusBefore[row] = cmd->GetString(0);
        (void)status;
    }
    // IDs run from 1 without gaps, and each belongs to one of the two tables.
    for (std::int32_t row = 1; row <= id; ++row) {
        TNodSQLTable& table
            = pathOf.contains(row) ? static_cast<TNodSQLTable&>(*world.value) : static_cast<TNodSQLTable&>(*world.line);
        Check(table.SelectRow(row), "FuzzSqlTables: a stored row is not selected");
        CheckRow(table);
    }

    std::int32_t requests = 0;
    for (const auto& [row, status] : statusBefore) requests += status == "10" ? 1 : 0;
    // The filter reports each node as published except Secret, so a request for that node has to
    // be turned down.
    const std::int32_t answered = world.value->PollWrites([&](TNod& node) { return &node != world.secret; });
    // The count covers requests only: a row skipped, counted twice or answered without status 10
    // makes it differ.
    Check(answered == requests, "FuzzSqlTables: the poll did not answer each request once");
    for (const auto& [row, status] : statusBefore) {
        const auto cmd = Cmd();
        Check(cmd->Prepare("SELECT ValueWriteStatus FROM WValue WHERE ID = " + std::to_string(row)) && cmd->OpenQuery(),
            "FuzzSqlTables: a row went");
        // Rows that were no request only have to be still there.
        if (status != "10") continue;
        const std::int32_t after = cmd->GetInt(0);
        // A CHAR column may pad the path with blanks: they are not the path's.
        std::string_view path = pathOf[row];
        while (!path.empty() && path.back() == ' ') path.remove_suffix(1);
        // An empty path is taken as naming nothing, without a search. For the row "V|1|A|5|10" the
        // path finds node A and 1 or 102 is allowed; with a path "Nope" in its place only 103 is.
        TNod* node = path.empty() ? nullptr : world.root->FindPath(path);
        if (node == nullptr)
            Check(after == 103, "FuzzSqlTables: a path naming nothing is not answered 103");
        else
            Check(after == 1 || after == 102, "FuzzSqlTables: a request is not answered 1 or 102");
        // Fixed lacks the writable bit and Secret is not published, so success on either means a
        // forbidden write.
        if (after == 1)
            Check(node != world.fixed && node != world.secret, "FuzzSqlTables: a node that may not be written was");
    }
}

} // namespace
