/*
 * Stores one row of arbitrary texts in an in-memory SQL table, reads it through the journal's row
 * reader and checks the record. That record then goes through the store's own insert and update
 * and is read a second time to be compared. One command object and its table serve all inputs, so
 * the table is emptied before each row is stored.
 */
#include "entries/FuzzJrnlRow.h"

#include "journal/JrnlSqlStore.h"
#include "journal/Nod_Jrnl.h"
#include "platform/os/Check.h"
#include "platform/sql/SqlCmd.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The texts of the columns after Id, in their order.
constexpr std::string_view kRawInsert
    = "INSERT INTO JRNL (DateRec,DateOrg,URL,Site,Caption,State,Kind,GroupSet,Family,Zones,Class,Diff,ToDo,AckGroup,"
      "AckInfo,Action) VALUES (:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15)";
// Must equal the number of columns and parameters in the insert above, as one text is bound for
// each.
constexpr std::size_t kColumns = 16;

// One command on the catalog "master", which the embedded backend keeps in memory, holding the table for
// every input.
TSQLCmd& Command()
{
    // The table is created on the first call only; later calls get the same command, with whatever
    // rows the previous input left.
    static const std::unique_ptr<TSQLCmd> cmd = [] {
        auto made = std::make_unique<TSQLCmd>("Provider=SQLOLEDB.1;", "", "", "localhost", "master");
        Check(made->Prepare(kJrnlCreateTable) && made->Execute(), "FuzzJrnlRow: the table cannot be made");
        return made;
    }();
    return *cmd;
}

void Run(TSQLCmd& cmd, std::string_view statement)
{
    Check(cmd.Prepare(statement) && cmd.Execute(), "FuzzJrnlRow: a statement of the fuzz entry failed");
}

// The query has no condition, so the table must hold just the row of interest when this is called.
JrnlEventRecord ReadBack(TSQLCmd& cmd)
{
    Check(cmd.Prepare("SELECT * FROM JRNL") && cmd.OpenQuery(), "FuzzJrnlRow: the row stored is not read");
    JrnlEventRecord record;
    TJrnlSQLStore::ReadRow(cmd, record);
    return record;
}

// Accepts a text within the limit and without bytes below 32. The cast keeps bytes from 128 up
// from counting as negative, and so as control characters.
bool Clean(std::string_view text, std::size_t limit)
{
    if (text.size() > limit) return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 32) return false;
    return true;
}

} // namespace

void FuzzJrnlRow(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::string> columns(kColumns);
    std::size_t column = 0;
    // "a||b" gives "a", an empty text and "b"; columns not reached stay empty. The 16th bar ends
    // the loop, before anything could be added past the last column.
    for (const char c : text) {
        if (c == '|') {
            if (++column == kColumns) break;
        } else {
            columns[column] += c;
        }
    }
    TSQLCmd& cmd = Command();
    Run(cmd, "DELETE FROM JRNL");
    Check(cmd.Prepare(kRawInsert), "FuzzJrnlRow: the insert is refused");
    // Bound in column order, to match P0 to P15.
    for (const std::string& value : columns) cmd.AddParamString(value);
    Check(cmd.Execute(), "FuzzJrnlRow: a row of texts is refused");
    const JrnlEventRecord read = ReadBack(cmd);

    Check(read.Id > 0, "FuzzJrnlRow: the id of a stored row is not above 0");
    Check(read.Kind == JrnlEventKind::System || read.Kind == JrnlEventKind::Appearance
            || read.Kind == JrnlEventKind::Disappearance || read.Kind == JrnlEventKind::Pulse,
        "FuzzJrnlRow: a kind the journal does not know");
    Check(Clean(read.URL, JrnlLimit::URL) && Clean(read.Site, JrnlLimit::Site)
            && Clean(read.Caption, JrnlLimit::Caption) && Clean(read.State, JrnlLimit::State)
            && Clean(read.Zones, JrnlLimit::Zones) && Clean(read.ToDo, JrnlLimit::ToDo)
            && Clean(read.AckInfo, JrnlLimit::AckInfo) && Clean(read.Action, JrnlLimit::Action),
        "FuzzJrnlRow: a text past its limit or holding a control character");

    // Stored again by the store's own statements, the record reads back as it was read.
    Run(cmd, "DELETE FROM JRNL");
    JrnlEventRecord again = read;
    Check(TJrnlSQLStore::PrepareInsert(cmd, again) && cmd.Execute(), "FuzzJrnlRow: the store's insert failed");
    // The new row has an id of its own, and the update needs it to reach that row rather than the
    // id read from the deleted one.
    again.Id = static_cast<std::int32_t>(cmd.LastInsertId());
    Check(TJrnlSQLStore::PrepareUpdate(cmd, again) && cmd.Execute(), "FuzzJrnlRow: the store's update failed");
    const JrnlEventRecord back = ReadBack(cmd);
    // Dates and group sets are compared ahead of the whole record so that a failure names the part
    // that changed.
    Check(back.DateRec == read.DateRec && back.DateOrg == read.DateOrg, "FuzzJrnlRow: a date changed on the way back");
    Check(back.GroupSet == read.GroupSet && back.AckGroup == read.AckGroup,
        "FuzzJrnlRow: a group set changed on the way back");
    // The id is taken over from the row read, so the comparison below judges the other fields.
    again.Id = back.Id;
    Check(back == again, "FuzzJrnlRow: the record changed on the way back");
}
