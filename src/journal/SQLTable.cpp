/*
 * Keeps one SQL table behind a tree node and shows it as a list and an edit form. The tick makes
 * sure the table exists and then lets Process work. Rows pass through one shared buffer, m_row
 * with m_currentRow: SelectRow fills it, the field setters change it and mark it dirty, and
 * UpdateRow writes it back. The grid reads only IDs and has each shown row loaded into that same
 * buffer, so drawing the list replaces the current row. Commands come from the database node, and
 * failed row statements are reported there.
 */
#include "journal/SQLTable.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLGrid.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "journal/SQLDataBase.h"
#include "platform/sql/SqlCmd.h"
#include "store/StoreItems.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>

namespace {

// The grid's column keys: ID, then the declared columns from 1.
constexpr std::uint32_t kKeyId = 1000;
// The fixed keys begin at 1000 and the declared columns count up from 1, so a table can declare at
// most 999 columns before the keys collide.
constexpr std::uint32_t kKeyEdit = 1001;
constexpr std::uint32_t kKeyDelete = 1002;

} // namespace

DORVAN_NOD_CLASS_DEF(TNodSQLTable, TNodVarBoolean, ClassInfoDefault(1, 0))

std::string SQLTableExistsStatement(std::string_view name)
{
    // EnsureTable reads only whether a row comes back: one row means the table is there, none
    // means it must be made.
    return "SELECT * FROM dbo.sysobjects WHERE id = object_id(N'[dbo].[" + std::string(name)
        + "]') and OBJECTPROPERTY(id, N'IsUserTable') = 1";
}

std::string SQLTableCreateStatement(std::string_view name, std::string_view columns)
{
    // The columns text brings its own leading comma: ",Name TEXT" gives "(ID INTEGER PRIMARY
    // KEY,Name TEXT)", and an empty text gives a table with the ID alone.
    return "CREATE TABLE " + std::string(name) + " (ID INTEGER PRIMARY KEY" + std::string(columns) + ")";
}

// ---- The grid of a table's rows ---------------------------------------------------------------------------------

// The rows of a table node: their IDs read first (one query, in the asked order), then each row shown selected
// by its ID. The sort column and the search are the table's own columns; the search text is a bound value.
class THTMLGridSQLTable final : public THTMLGrid {
public:
    THTMLGridSQLTable(TNodSQLTable& table, bool newestFirst, std::int32_t rowsPerPage)
        : THTMLGrid(&table, 0, newestFirst ? -static_cast<std::int32_t>(kKeyId) : static_cast<std::int32_t>(kKeyId),
            TGridSortLinks::Yes, rowsPerPage)
        , m_table(table)
    {
        SetHeaderOn(true);
        SetPagerOn(true);
        // Names the columns the search covers. The test for Text must stay the same as the one in
        // LoadRows, or the page would announce other columns than the query searches.
        std::string searched;
        for (const TSQLColumn& column : table.Columns())
            if (column.kind == TSQLColumnKind::Text)
                searched += (searched.empty() ? "" : ", ") + std::string(column.title);
        SetSearchableColumns(searched);
        AddColumn(10, TGridAlign::Right, "ID", true, false, kKeyId);
        AddColumn(10, TGridAlign::Center, "", false, false, kKeyEdit);
        const auto columns = table.Columns();
        // Column i gets key i + 1, which LoadRows turns back into columns[key - 1].
        for (std::size_t i = 0; i < columns.size(); ++i)
            AddColumn(
                columns[i].width, TGridAlign::None, columns[i].title, true, false, static_cast<std::uint32_t>(i + 1));
        AddColumn(10, TGridAlign::Center, "", false, false, kKeyDelete);
    }

    // The rows a page shows cost that page, not the table: the count comes from the database (COUNT(*), one
    // record read), then the IDs of the shown page alone (LIMIT and OFFSET, in the asked order).
    void LoadRows() override
    {
        m_ids.clear();
        std::unique_ptr<TSQLCmd> cmd = m_table.SQLCmdForGrid();
        if (cmd == nullptr) return;
        const auto columns = m_table.Columns();
        std::string where;
        const std::string search = SearchText();
        std::size_t searched = 0;
        // With two Text columns A and B the search "ab" gives WHERE (A LIKE :P0 OR B LIKE :P1),
        // both bound to "%ab%". A table without Text columns gets no WHERE and lists everything.
        if (!search.empty()) {
            for (const TSQLColumn& column : columns) {
                if (column.kind != TSQLColumnKind::Text) continue;
                where += searched == 0 ? "\r WHERE (" : " OR ";
                where += std::string(column.name) + " LIKE :P" + std::to_string(searched);
                ++searched;
            }
            if (searched > 0) where += ")";
        }
        // Needed after each of the two Prepare calls: the count and the ID query share the same
        // WHERE, so both want the same values in the same order.
        const auto bindSearch = [&] {
            for (std::size_t i = 0; i < searched; ++i) cmd->AddParamString("%" + search + "%");
        };
        std::int64_t count = 0;
        if (!cmd->Prepare("SELECT COUNT(*) FROM " + m_table.QuotedName() + where)) return;
        bindSearch();
        if (!cmd->OpenQuery()) return; // a failure lists nothing
        count = std::max<std::int64_t>(cmd->ResultSet()->AsInteger(0), 0);
        FitRowsPerPage();
        // The grid must know the count before the page number is clamped, and the offset below
        // must use the clamped page; otherwise a page past the end, say after deletions, would
        // list nothing. A count beyond 32 bits is held at INT32_MAX.
        SetPageRows(static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX)), {});
        ClampPage();
        const std::int64_t perPage = RowsPerPage();
        if (count == 0 || perPage < 1) return;
        // Pages count from 0: page 2 with 20 rows a page starts at offset 40.
        const std::int64_t first = perPage * std::max(Page(), 0);

        // The sort column is one of the table's own, never a text of the request.
        const std::uint32_t key = SortKey();
        // A key outside the declared columns, the ID's 1000 included, sorts by ID.
        const std::string order = key >= 1 && key <= columns.size() ? std::string(columns[key - 1].name) : "ID";
        std::string text = "SELECT ID FROM " + m_table.QuotedName() + where;
        text += "\r ORDER BY " + order + (Descending() ? " DESC" : "");
        // Rows with equal sort values need a fixed order between them, or one could show up on two
        // pages and another on none. This second key stays ascending even when the first one
        // descends.
        if (order != "ID") text += ", ID";
        text += "\r LIMIT " + std::to_string(perPage) + " OFFSET " + std::to_string(first);
        if (!cmd->Prepare(text)) return;
        bindSearch();
        // A failure keeps the rows read so far.
        if (cmd->OpenQuery()) {
            do m_ids.push_back(cmd->GetInt(0));
            while (cmd->Next());
        }
        // The grid keeps pointers into m_ids, so they are handed out only once the vector is
        // complete: a push_back after this could move the elements and leave the pointers
        // dangling.
        for (std::int32_t& id : m_ids) AddRow(&id);
    }

    // Both pointers lead into m_ids, so comparing addresses compares positions in the query's
    // answer, whatever the key.
    int CompareRows(void* first, void* second, std::uint32_t /*key*/) override
    {
        // The query's order stands: the earlier row is "smaller" when ascending, "greater" when descending.
        const bool before = static_cast<std::int32_t*>(first) < static_cast<std::int32_t*>(second);
        if (first == second) return 0;
        // 1 says the first row is the greater, 2 that it is the smaller. For an earlier first row
        // that is 2 when ascending (true against false) and 1 when descending.
        return before == Descending() ? 1 : 2;
    }

    std::string CellText(void* row, std::uint32_t key) override
    {
        // Only the ID is at hand without a query; the other columns are read and written in
        // RenderRow.
        if (key == kKeyId) return std::to_string(*static_cast<std::int32_t*>(row));
        return {};
    }

    void RenderRow(void* row, std::size_t /*index*/) override
    {
        THTMLBuffer* html = Builder();
        if (html == nullptr) return;
        // SelectRow loads the row into the table node's own buffer, from which WriteCell then
        // writes. After the list is drawn the node's current row is therefore no longer the one
        // the request asked for.
        const std::int32_t id = *static_cast<std::int32_t*>(row);
        // A row gone since its ID was read is left out.
        if (!m_table.SelectRow(id)) return;
        RowBegin("WSQLRow");
        const std::string idText = std::to_string(id);
        html->Tag("<td nowrap>").Text(idText).Tag("</td>");
        html->WriteToolCellImageLink(&m_table, TNodSQLTable::kPageEdit, "Edit", TStoreItem::Edit, "ID=" + idText);
        for (std::size_t i = 0; i < m_table.Columns().size(); ++i) m_table.WriteCell(*html, i);
        if (html->UserLevel() >= m_table.DeleteLevel()) {
            const std::string question = "Delete " + idText + " ?";
            html->Tag("<td align=\"center\"><button type=\"submit\" class=\"WSQLDelete\"");
            // The button's name carries the operation and its value the ID; WriteHTMLPage gets
            // them back as CommandA and the action's text.
            html->Attr("name", HTMLCtrlName(TNodSQLTable::kOpDelete, 0));
            html->Attr("value", idText);
            html->Attr("title", "Delete");
            html->Attr("onclick", "return confirm('" + JSStrEscape(question) + "');");
            html->Tag(" style=\"padding:0px 2px;\">");
            html->WriteLibImageAlt(TStoreItem::ButtonDelete, "Delete");
            html->Tag("</button></td>");
        } else {
            // The empty cell keeps the row as wide as the header.
            html->Tag("<td></td>");
        }
        html->Tag("</tr>");
    }

private:
    TNodSQLTable& m_table;
    // The IDs of the shown page in query order; the grid's row pointers are addresses of these
    // elements, so it must not change while they are in use.
    std::vector<std::int32_t> m_ids;
};

// ---- TNodSQLTable -----------------------------------------------------------------------------------------------

std::string TNodSQLTable::GetColumnsSQL() const
{
    // Each column is led by a comma because the text follows the ID column in the CREATE
    // statement.
    std::string text;
    for (const TSQLColumn& column : Columns()) {
        text += ',';
        text += column.name;
        text += ' ';
        text += column.type;
    }
    return text;
}

std::string TNodSQLTable::QuotedName() const { return "\"" + GetName() + "\""; }

// With needEnabled false a command is given even while the node is switched off: the list,
// SelectRow, DeleteRow and UpdateField go on working then. Nil means no enabled node or no
// connected database, and each caller has to check for it.
std::unique_ptr<TSQLCmd> TNodSQLTable::RowCmd(bool needEnabled)
{
    if (needEnabled && !m_value) return nullptr;
    TSQLDataBase* db = SQLDataBase();
    if (db == nullptr || !db->Connected()) return nullptr;
    // NewCmd also commits an open write batch first, so rows still waiting there are seen by this
    // command.
    std::unique_ptr<TSQLCmd> cmd = db->NewCmd();
    // Row statements answer one row (or the first of a few): read whole.
    if (cmd != nullptr) cmd->SetFewRows(true);
    return cmd;
}

std::unique_ptr<TSQLCmd> TNodSQLTable::SQLCmdForGrid()
{
    // The list reads its count and the IDs of one page: a few rows, read whole.
    return RowCmd(false);
}

void TNodSQLTable::ReportFailure(const TSQLCmd& cmd)
{
    // An empty error text means that the query merely found no row. It must not be passed on: the
    // name put before it would make it look like a failure of the storage.
    if (TSQLDataBase* db = SQLDataBase(); db != nullptr && !cmd.ErrorText().empty())
        db->ReportStorageError(GetName() + ": " + cmd.ErrorText());
}

bool TNodSQLTable::EnsureTable()
{
    // Cleared first, so that every early return leaves the table marked as missing and UpdateField
    // refuses to write.
    m_tableExists = false;
    TSQLDataBase* db = SQLDataBase();
    if (db == nullptr || !db->Connected()) return false;
    std::unique_ptr<TSQLCmd> cmd = db->NewCmd();
    if (cmd == nullptr || !cmd->Prepare(SQLTableExistsStatement(GetName()))) return false;
    // No row is a missing table; a query that failed is no answer, and a table that cannot be made is said:
    // both in the database node's Error, where the installer looks, and tried again a second later.
    if (!cmd->OpenQuery()) {
        if (!cmd->ErrorText().empty() || !cmd->Prepare(SQLTableCreateStatement(GetName(), GetColumnsSQL()))
            || !cmd->Execute()) {
            db->ReportStorageError(GetName() + ": " + cmd->ErrorText());
            return false;
        }
    }
    // Takes back only an error that ReportStorageError had set; what a connection test left in
    // Error stays.
    db->ReportStorageError("");
    m_tableExists = true;
    return true;
}

void TNodSQLTable::ResizeRow()
{
    // Assigns only when the size differs, so values already in the buffer survive repeated calls
    // from the setters, ReadRow and WriteRowSQL.
    if (m_row.size() != Columns().size()) m_row.assign(Columns().size(), TSQLField {});
}

void TNodSQLTable::SetFieldText(std::size_t column, std::string_view text)
{
    ResizeRow();
    // A column out of range is ignored and does not mark the row dirty.
    if (column >= m_row.size()) return;
    const std::size_t length = Columns()[column].length;
    // Cut to the declared length in bytes, not characters: with length 3, "abcd" is kept as "abc".
    m_row[column].text.assign(text.substr(0, length));
    m_rowDirty = true;
}

void TNodSQLTable::SetFieldNumber(std::size_t column, std::int64_t number)
{
    ResizeRow();
    if (column >= m_row.size()) return;
    m_row[column].number = number;
    m_rowDirty = true;
}

void TNodSQLTable::ClearRow()
{
    // 0 stands for no current row; UpdateRow, DeleteRow and WriteRowForm do nothing on it.
    m_currentRow = 0;
    m_rowDirty = false;
    m_row.assign(Columns().size(), TSQLField {});
}

void TNodSQLTable::ReadRow(const TSQLCmd& cmd)
{
    ResizeRow();
    const auto columns = Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Field 0 of SELECT * is the ID, so declared column i is field i + 1. This holds as long
        // as the table's columns stand in the order of Columns(), as EnsureTable creates them.
        const int field = static_cast<int>(i + 1);
        TSQLField& value = m_row[i];
        value = {};
        switch (columns[i].kind) {
        case TSQLColumnKind::Kind:
            // Held within 0 to 4 whatever the database contains: 7 becomes 4 and -1 becomes 0.
            value.number = std::clamp(cmd.GetInt(field), 0, 4);
            break;
        case TSQLColumnKind::Int:
            value.number = cmd.GetInt(field);
            break;
        case TSQLColumnKind::Bool:
            value.number = cmd.GetBool(field) ? 1 : 0;
            break;
        case TSQLColumnKind::Text:
            cmd.GetStringInto(field, columns[i].length, value.text);
            break;
        }
    }
}

// Called twice for one UPDATE: phase 0 appends the assignments, any other phase binds the values.
// Both walk Columns() in the same order, which is what ties value i to :Pi; for columns A and B
// the text is " A=:P0, B=:P1".
void TNodSQLTable::WriteRowSQL(TSQLCmd& cmd, int phase)
{
    ResizeRow();
    const auto columns = Columns();
    if (phase == 0) {
        std::string text;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            text += i == 0 ? " " : ", ";
            text += std::string(columns[i].name) + "=:P" + std::to_string(i);
        }
        (void)cmd.AppendText(text);
        return;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TSQLField& value = m_row[i];
        // Numbers are held with 64 bits in the buffer and narrowed here to 16 for a Kind and 32
        // for an Int, so a value must fit its column's kind.
        switch (columns[i].kind) {
        case TSQLColumnKind::Kind:
            cmd.AddParamShort(static_cast<std::uint16_t>(value.number));
            break;
        case TSQLColumnKind::Int:
            cmd.AddParamInt(static_cast<std::int32_t>(value.number));
            break;
        case TSQLColumnKind::Bool:
            cmd.AddParamBool(value.number != 0);
            break;
        case TSQLColumnKind::Text:
            cmd.AddParamString(value.text);
            break;
        }
    }
}

std::int32_t TNodSQLTable::MaxId()
{
    std::unique_ptr<TSQLCmd> cmd = RowCmd();
    if (cmd == nullptr || !cmd->Prepare("SELECT MAX(ID) FROM " + QuotedName())) return 0;
    // MAX answers one row even for an empty table, so a false result here is a failure and not an
    // empty answer.
    if (!cmd->OpenQuery()) {
        ReportFailure(*cmd);
        return 0;
    }
    return cmd->GetInt(0);
}

std::int32_t TNodSQLTable::InsertRow()
{
    // The next ID follows the highest one in use: after 41 comes 42. Once the highest row is
    // deleted its number is given out again.
    const std::int32_t id = MaxId() + 1;
    // Row IDs are positive throughout: 0 means no row, and SelectRow refuses anything below 1.
    if (id <= 0) return 0;
    std::unique_ptr<TSQLCmd> cmd = RowCmd();
    // Only the ID is inserted. The remaining columns reach the database with the UpdateRow that
    // the caller has to run afterwards.
    if (cmd == nullptr || !cmd->Prepare("INSERT INTO " + QuotedName() + " (ID) VALUES (:P0)")) return 0;
    cmd->AddParamInt(id);
    if (!cmd->Execute()) {
        ReportFailure(*cmd);
        return 0;
    }
    InitNewRow();
    // Set after InitNewRow, so that the new ID and the dirty mark stand whatever it did to the
    // buffer. Without the mark WriteHTMLPage would not save the starting values.
    m_currentRow = id;
    m_rowDirty = true;
    return id;
}

bool TNodSQLTable::SelectRow(std::int32_t id)
{
    // Cleared before the query, so that a failed selection leaves no current row instead of the
    // previous one. Changes not yet saved with UpdateRow are lost here.
    ClearRow();
    std::unique_ptr<TSQLCmd> cmd = RowCmd(false);
    if (cmd == nullptr || id <= 0) return false;
    if (!cmd->Prepare("SELECT * FROM " + QuotedName() + " WHERE ID = :P0")) return false;
    cmd->AddParamInt(id);
    if (!cmd->OpenQuery()) {
        ReportFailure(*cmd);
        return false;
    }
    // Set only once the row was found, so a current row other than 0 has been read from the table
    // or just inserted.
    m_currentRow = id;
    ReadRow(*cmd);
    return true;
}

bool TNodSQLTable::UpdateRow()
{
    if (m_currentRow == 0) return false;
    std::unique_ptr<TSQLCmd> cmd = RowCmd();
    if (cmd == nullptr || !cmd->Prepare("UPDATE " + QuotedName() + " SET")) return false;
    // The whole text is put together before any value is bound. With two columns the assignments
    // use :P0 and :P1 and the WHERE takes :P2, so the ID has to be bound last.
    WriteRowSQL(*cmd, 0);
    (void)cmd->AppendTextClearParams(" WHERE ID = :P" + std::to_string(Columns().size()));
    WriteRowSQL(*cmd, 1);
    cmd->AddParamInt(m_currentRow);
    const bool ran = cmd->Execute();
    if (!ran) ReportFailure(*cmd);
    // The mark goes even when the update failed, so the same values are not tried again; the
    // reason stands in the database node's Error. The early returns above leave it set.
    m_rowDirty = false;
    return ran;
}

// True says that there was a current row, not that the database deleted it: a failed statement is
// only reported. In either case no row is current afterwards.
bool TNodSQLTable::DeleteRow()
{
    if (m_currentRow == 0) return false;
    if (std::unique_ptr<TSQLCmd> cmd = RowCmd(false);
        cmd != nullptr && cmd->Prepare("DELETE FROM " + QuotedName() + " WHERE ID = :P0")) {
        cmd->AddParamInt(m_currentRow);
        if (!cmd->Execute()) ReportFailure(*cmd);
    }
    m_rowDirty = false;
    m_currentRow = 0;
    return true;
}

// Writes one numeric column straight to the database, past the row buffer: if that row is the
// current one, m_row keeps its old value until the row is selected again.
bool TNodSQLTable::UpdateField(std::int32_t id, std::string_view column, std::int64_t value)
{
    if (!m_tableExists || id == 0) return false;
    // The column is one of the table's own: no other text stands after SET.
    const auto columns = Columns();
    // What goes into the statement is the declared name found here, compared exactly and with its
    // case; an unknown column ends the call without a query.
    const auto found = std::find_if(
        columns.begin(), columns.end(), [&](const TSQLColumn& declared) { return declared.name == column; });
    if (found == columns.end()) return false;
    std::unique_ptr<TSQLCmd> cmd = RowCmd(false);
    if (cmd == nullptr
        || !cmd->Prepare("UPDATE " + QuotedName() + " SET " + std::string(found->name) + "=:P0 WHERE ID = :P1"))
        return false;
    cmd->AddParamInt(static_cast<std::int32_t>(value));
    cmd->AddParamInt(id);
    const bool ran = cmd->Execute();
    if (!ran) ReportFailure(*cmd);
    return ran;
}

bool TNodSQLTable::SetValue(const QodValue& value)
{
    // Compared afterwards, so that setting the same value again neither repeats the table check
    // nor wakes the tick.
    const bool was = m_value;
    (void)TNodVarBoolean::SetValue(value);
    // Switched on again, the table is looked for again: it may have gone meanwhile.
    if (m_value != was) {
        m_checked = false;
        // Needed in both directions: switched on, the tick looks for the table; switched off, it
        // runs once more to clear m_tableExists and then stops itself.
        TickEnable(true);
    }
    return true;
}

void TNodSQLTable::StateChanged(TNodCommand kind)
{
    switch (kind) {
    case TNodCommand::Start:
        TNodVarBoolean::StateChanged(kind);
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        TNodVarBoolean::StateChanged(kind);
        // The tick goes through three stages: switched off it stops, unchecked it looks for the
        // table, and checked it runs Process. Process starts only on a tick after the successful
        // check, and its false answer stops the tick until something enables it again.
        if (!m_value) {
            m_tableExists = false;
            TickEnable(false);
        } else if (!m_checked) {
            // Tried again once a second until the database is connected and the table there.
            m_checked = EnsureTable();
            if (!m_checked) TickIn(1000);
        } else if (!Process()) {
            TickEnable(false);
        }
        break;
    default:
        TNodVarBoolean::StateChanged(kind);
        break;
    }
}

// Used by the database node's page and by this node's own list, so it opens and closes its box
// itself and leaves the form and the page to the caller.
void TNodSQLTable::WriteSection(THTMLPage& html)
{
    html.TitleBoxBegin(HTMLIntlText(GetCaptionId()), GetIcon());
    html.FormTableBeginDefault();
    html.WriteNodCheckBoxRow("Enabled", html.MayWrite(*this), this);
    WriteSettingsRows(html);
    html.TableEnd();
    html.TitleBoxEnd();
}

void TNodSQLTable::WriteCell(THTMLPage& html, std::size_t column)
{
    // The buffer is empty until a row was first selected or set; the empty cell keeps the columns
    // in line.
    if (column >= m_row.size()) {
        html.Tag("<td></td>");
        return;
    }
    html.Tag("<td nowrap>");
    if (Columns()[column].kind == TSQLColumnKind::Text)
        html.Text(m_row[column].text);
    else
        html.Text(std::to_string(m_row[column].number));
    html.Tag("</td>");
}

void TNodSQLTable::WriteRowForm(THTMLPage& html)
{
    if (m_currentRow == 0) return;
    char id[16];
    // Padded to ten digits, the most a positive 32-bit ID can have: 42 is shown as 0000000042.
    std::snprintf(id, sizeof id, "%010d", m_currentRow);
    html.WriteInfoRow("ID", id);
    const auto columns = Columns();
    // True only while the form's cells are written; the grid calls the same WriteCell with it
    // false.
    m_inForm = true;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        html.Tag("<tr><td nowrap><b>").Text(columns[i].title).Tag("</b></td>");
        WriteCell(html, i);
        html.Tag("</tr>");
    }
    m_inForm = false;
}

void TNodSQLTable::WriteTabs(THTMLPage& html)
{
    html.WriteNodTab("List", this, 0, "", kPageList);
    // Takes the current row along, so that changing to the edit tab selects it again from the ID
    // in the query.
    html.WriteNodTab("Edit", this, 0, m_currentRow != 0 ? "ID=" + std::to_string(m_currentRow) : "", kPageEdit);
}

// Works in a fixed order: select the asked row, apply what was posted, prepare the grid, and only
// then write the page. The steps share m_currentRow and the dirty mark, so moving one changes
// which row is saved or shown.
void TNodSQLTable::WriteHTMLPage(THTMLPage& html)
{
    const bool mayWrite = html.UserLevel() >= WriteLevel();
    // A "KILL" in a link or a reload never deletes: deleting is a row's posted button.
    (void)html.TakeKillPath();
    html.RemoveQueryParam("KILL");
    std::int32_t mode = html.PageMode();
    const std::int32_t asked = html.GetQueryParamInt("ID");
    if (asked > 0)
        (void)SelectRow(asked);
    else
        ClearRow();

    THTMLGridSQLTable* grid = nullptr;
    // The grid is made before the posted actions are read, so that it can first take its own part
    // of the post.
    if (mode == kPageList) {
        grid = &html.MakeControl<THTMLGridSQLTable>(*this, false, kGridRowsPerPage);
        (void)grid->ApplyPost();
    }
    if (html.PostedData()) {
        std::string value;
        int code = 0;
        std::int32_t op = 0;
        std::string opValue;
        bool add = false;
        if (html.BeginFormRead())
            while (html.NextPostedAction(value, kHTMLTextMax, code)) {
                if (code == ButtonCodeOf(THTMLButton::Command)) {
                    op = html.CommandA();
                    opValue = value;
                } else if (code == ButtonCodeOf(THTMLButton::Add)) {
                    add = true;
                }
            }
        // Changes need both the write level and a real POST; otherwise the actions read above have
        // no effect.
        if (mayWrite && html.IsPostRequest()) {
            if (op == kOpDelete) {
                std::int32_t id = 0;
                const auto [end, error] = std::from_chars(opValue.data(), opValue.data() + opValue.size(), id);
                // The whole text must be a number: "12" passes, "12x" and an empty text do not.
                // SelectRow then makes the row current, which DeleteRow needs, and fails if the
                // row is already gone.
                if (error == std::errc() && end == opValue.data() + opValue.size() && id > 0 && SelectRow(id))
                    (void)DeleteRow();
                // Answered with a redirect whether or not a row was deleted, so that reloading the
                // list does not post the button again.
                html.WriteRedirectPage(this, kPageList, "");
                return;
            }
            if (add && (m_options & kOptionNoNewRow) == 0 && InsertRow() != 0) mode = kPageEdit;
            // InsertRow has left the row marked, so the starting values of a new row are saved
            // within the same request.
            if (m_rowDirty) (void)UpdateRow();
        }
    }
    // Comes after the insert and the update, so that the grid is prepared on the table as they
    // left it.
    if (grid != nullptr) grid->Prepare();

    html.Clear();
    // Without a current row the edit page gets a mode of its own, in which WriteRowForm writes
    // nothing.
    if (mode == kPageEdit && m_currentRow == 0) mode = kPageEditNoRow;
    html.SetPageMode(mode);
    // Keeps the ID with the page, so that the next request selects the same row before its changes
    // are applied.
    if (m_currentRow != 0) html.SetQueryParamInt("ID", m_currentRow);
    THeaderButtons buttons = HeaderButtons({ THTMLButton::Refresh, THTMLButton::Cancel, THTMLButton::Validate });
    if ((m_options & kOptionNoNewRow) == 0 && mayWrite) buttons |= HeaderButtons({ THTMLButton::Add });
    html.FormBeginHeader(HTMLIntlText(m_captionText != 0 ? m_captionText : GetCaptionId()), 0, buttons, mode, this);
    html.TabStripBegin();
    WriteTabs(html);
    html.TabStripEndForm(150);
    html.TableEnd();
    if (mode == kPageList) {
        // The table's switch, as on the database node's page.
        WriteSection(html);
        // The grid is there in this mode, since nothing above turns another mode into the list.
        // Rendering moves the current row, so it has to follow the tabs and the query's ID, which
        // still need the asked one.
        grid->Render();
        WriteNotes(html);
    } else if (mode == kPageEdit || mode == kPageEditNoRow) {
        html.FormTableBegin(200, 23);
        WriteRowForm(html);
        html.TableEnd();
    } else {
        WriteRowForm(html);
    }
}
