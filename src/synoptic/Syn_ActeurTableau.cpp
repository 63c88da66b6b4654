/*
 * Runs a user's SQL query and shows its rows on a synoptic page as a paged grid or a drop-down
 * list, or hands them out as tab-separated text. Executing the script lines the column nodes up
 * with the result's fields; drawing and export then walk these nodes in tree order, and for a
 * record each column first reads its field (ReadValue) and then gives its text (CellText). The
 * column nodes hold the values of the last record read, so the grid, the list and the export share
 * them as working state. Commands come from NewCmd, which decides whether they may write, and
 * NoteResult keeps their last error for the settings form. The grid runs the query in two passes:
 * LoadRows counts and picks the page, RenderRows reads the records again and draws them.
 */
#include "synoptic/Syn_ActeurTableau.h"

#include "eval/Eval_Formula.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLGrid.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "journal/SQLDataBase.h"
#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "platform/sql/SqlCmd.h"
#include "store/StoreItems.h"
#include "synoptic/SynTexts.h"
#include "synoptic/Syn_ActeurText.h"
#include "synoptic/Syn_RenderTool.h"
#include "synoptic/Syn_Synoptique.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

namespace {

constexpr std::uint8_t kActorFlags = 183;
// Exec: a command, enabled at creation. Export: read only, enabled, never saved. A column's Value: read only.
constexpr std::uint8_t kCommandFlags = 0xF7;
constexpr std::uint8_t kReadOnlyFlags = 0xD6;
// The lowest level that may change the SQL text or the Exec command, and the level from which the
// settings form shows the execute button.
constexpr std::uint8_t kAdminLevel = 4;
constexpr std::int32_t kMarkImage = 34979;
// Bytes kept of a text column's value, of the last error and of the choice made in the list.
constexpr std::size_t kTextMax = 255;

// Texts of the table actor and its columns.
namespace TTableText {
inline constexpr std::int32_t Grid = 9360000;
inline constexpr std::int32_t Column = 9360200;
inline constexpr std::int32_t TypeGrid = 9360400;
inline constexpr std::int32_t TypeList = 9360600;
inline constexpr std::int32_t DisplayType = 9360800;
inline constexpr std::int32_t SQLScript = 9361000;
inline constexpr std::int32_t Execute = 9361200;
inline constexpr std::int32_t Columns = 9361400;
inline constexpr std::int32_t ViewColumns = 9361600;
inline constexpr std::int32_t Value = 9361800;
inline constexpr std::int32_t AllowValidation = 9362000;
inline constexpr std::int32_t FirstLine = 9362200;
inline constexpr std::int32_t FormulaColorLine = 9362400;
inline constexpr std::int32_t EditFormula = 9362600;
inline constexpr std::int32_t ApplyToLine = 9362800;
inline constexpr std::int32_t Presentation = 9363000;
inline constexpr std::int32_t LinesPerPage = 9363200;
inline constexpr std::int32_t Headings = 9363400;
inline constexpr std::int32_t Foot = 9363600;
inline constexpr std::int32_t ExportButton = 9363800;
inline constexpr std::int32_t Export = 9364000;
inline constexpr std::int32_t WouldExport = 9364200;
inline constexpr std::int32_t Cancel = 9364400;
inline constexpr std::int32_t Field = 9364600;
inline constexpr std::int32_t Item = 9364800;
inline constexpr std::int32_t ItemKind = 9365000;
inline constexpr std::int32_t Clickable = 9365200;
inline constexpr std::int32_t KindBoolean = 9365400;
inline constexpr std::int32_t KindNumber = 9365600;
inline constexpr std::int32_t KindBlob = 9365800;
inline constexpr std::int32_t LastError = 9366000;
} // namespace TTableText

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// Four digits with leading zeros: 7 gives "0007" and 12345 gives "2345", the remainder keeping the
// text within the buffer. The grid's links look up the hidden input by this number and RenderBody
// writes its id with it, so both must go on using the same form.
std::string Number4(std::uint16_t number)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(number % 10000));
    return text;
}

// Cuts spaces and control characters at both ends. The unsigned comparison keeps bytes from 0x80
// up, which a signed char would make negative and so cut as blanks. A text of blanks alone gives
// an empty one.
std::string Trim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return std::string(text.substr(begin, end - begin));
}

// The sizes are compared first because std::equal reads as many characters of the second text as
// the first one has.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The kernel's reading of a text as a Boolean: empty false, TRUE... or FALS... in any case, else a number above 0.
bool TextAsBoolean(std::string_view text)
{
    const std::string t = Trim(text);
    if (t.empty()) return false;
    std::string upper;
    // Four letters decide, so "true" and "Trueish" both count as true and "false" is recognised by
    // "FALS".
    for (char c : t.substr(0, 4)) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "TRUE") return true;
    if (upper == "FALS") return false;
    // atof gives 0 for a text that does not start with a number, so "yes" is false, as is "-1",
    // while "2" is true.
    return std::atof(t.c_str()) > 0;
}

// A number as the kernel writes it: its decimal separator (a comma), 8 decimals, trailing zeros removed.
std::string NumberText(double value) { return FloatToText(TTrim::TrailingZeros, 8, ',', value); }

// Without a platform object or without the setting the answer is no, so NewCmd makes read-only
// commands by default.
bool ActorWritesAllowed()
{
    THard* hard = HardPlatform();
    return hard != nullptr
        && hard->ReadBool(TNodWebActTableau::kSettingsSection, TNodWebActTableau::kSettingsWrites, false);
}

} // namespace

// Only the first six bytes are looked at, in any case: "Select a from t" is a query, while a text
// that starts with a blank, a comment or another keyword is not. Drawing and export run nothing
// for such a text; ReadColumns executes it as a plain command.
bool SynSQLIsQuery(std::string_view text)
{
    std::string head(text.substr(0, 6));
    head.resize(6, ' ');
    return SameIgnoringCase(head, "select");
}

// Wraps the query as a derived table so that the database does the counting.
std::string SynSQLCountStatement(std::string_view query)
{
    // A semicolon would end the statement inside the parentheses, so closing ones go together with
    // the blanks around them: "select a from t ; " becomes "select a from t".
    while (!query.empty() && (query.back() == ';' || static_cast<unsigned char>(query.back()) <= ' '))
        query.remove_suffix(1);
    // The line break before the closing parenthesis matters: a query that ends in a "--" comment
    // would otherwise comment the parenthesis out.
    return "SELECT COUNT(*) FROM (\n" + std::string(query) + "\n) AS DorvanRows";
}

// ---- the guarded properties -------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropActSQL, TNodVarBLOB, TNodVarBLOB::StaticClass().Info())
DORVAN_NOD_CLASS_DEF(TNodPropActExec, TNodPropProcedure, TNodPropProcedure::StaticClass().Info())

std::uint8_t TNodPropActSQL::WriteLevel() const { return std::max(kAdminLevel, TNodVarBLOB::WriteLevel()); }
// The higher of the two levels holds, so a node can ask for more than the administrator level but
// not for less.
std::uint8_t TNodPropActExec::WriteLevel() const { return std::max(kAdminLevel, TNodPropProcedure::WriteLevel()); }

// ---- the result grid --------------------------------------------------------------------------------------

namespace {

// The grid of a table actor: its rows are the record numbers 1, 2, 3 ... of the shown page (the pager counts
// them all, the database counting them); the rows of a page are drawn from one run of the query, moved forward
// from record to record, so that a page costs one reading up to its last record whatever the result's size.
class THTMLGridActTableau final : public THTMLGrid {
public:
    // The active flag is false in edit mode: the cells then carry no links and no pictures, and
    // the export button has no script.
    THTMLGridActTableau(
        TNodWebActTableau& actor, bool exportButton, bool active, const WebStyleRec& style, std::int32_t rowsPerPage)
        : THTMLGrid(&actor, 0, 0, TGridSortLinks::No, rowsPerPage)
        , m_actor(actor)
        , m_style(style)
        , m_export(exportButton)
        , m_active(active)
    {
        // Starting values; RenderBody sets the header and the pager again from the actor's Title
        // and Footer before it prepares the grid.
        SetHeaderOn(true);
        SetPagerOn(true);
        SetFilterOn(false);
        SetFillHeight(false);
        std::int32_t p = 0;
        for (TNodWebActColTableau* column : actor.Columns()) {
            // Hidden columns get no grid column but are still counted, so the number handed over
            // is the place in Columns(): with the second of three hidden, the numbers are 0 and 2.
            if (column->GetBool() && ColumnCount() < kMaxColumns)
                AddColumn(column->ColWidth(), TGridAlign::Center, column->Title(), false, false,
                    static_cast<std::uint32_t>(p));
            ++p;
        }
    }

    // Finds the number of records and fills the grid with the record numbers of the shown page; no
    // cell is read here. Without a connection, or for a text that is not a query, the grid stays
    // without rows.
    void LoadRows() override
    {
        m_records.clear();
        if (!m_actor.IsQuery()) return;
        std::unique_ptr<TSQLCmd> cmd = m_actor.NewCmd();
        if (cmd == nullptr) return;
        const std::string text = m_actor.GetScriptText();
        // The pager's count from the database: the query inside COUNT(*), one record read whatever the result's
        // size. A text that does not fit inside (the server's "SELECT TOP n", which only the start of a statement
        // takes) is counted by reading its records through, as it always was.
        std::int64_t count = -1;
        // The count is taken only from a result of exactly one field; anything else leaves it at
        // -1, which sends the code to the slow way below. A real count of 0 stays 0 and does not
        // go there.
        if (cmd->Prepare(SynSQLCountStatement(text)) && cmd->OpenQuery() && cmd->ResultSet()->FieldCount() == 1)
            count = std::max<std::int64_t>(cmd->ResultSet()->AsInteger(0), 0);
        if (count < 0) {
            count = 0;
            // The same command is prepared again, now with the bare query, and its records are
            // read to the end.
            if (cmd->Prepare(text) && cmd->OpenQuery()) {
                count = std::max<std::int64_t>(cmd->ResultSet()->CountToEnd(), 0);
                // An error met while reading lies in the result set, and NoteResult looks at the
                // command alone, so it is carried over.
                if (!cmd->ResultSet()->Error().empty()) cmd->SetError(cmd->ResultSet()->Error());
            }
            m_actor.NoteResult(*cmd);
        }
        // The grid holds the record numbers of the shown page only; the pager counts them all.
        FitRowsPerPage();
        // The pager counts in 32 bits, so a larger count is held at INT32_MAX. The total is set
        // before the page is clamped, and the page is read only after that.
        SetPageRows(static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX)), {});
        ClampPage();
        const std::int64_t perPage = RowsPerPage();
        // Pages count from 0. With 25 rows per page, page 2 of 60 records gives first = 50 and end
        // = 60, so the loop stores the records 51 to 60. With 0 rows per page all records go on
        // one page.
        const std::int64_t first = perPage > 0 ? perPage * Page() : 0;
        const std::int64_t end = perPage > 0 ? std::min(first + perPage, count) : count;
        for (std::int64_t record = std::max<std::int64_t>(first, 0) + 1; record <= end; ++record)
            m_records.push_back(static_cast<std::int32_t>(record));
        // The grid receives addresses inside m_records, so this is a second loop over the finished
        // vector: an element added later could move the numbers and leave the rows pointing at
        // nothing.
        for (std::int32_t& record : m_records) AddRow(&record);
    }

    // Opens the query anew and keeps it open while the base class draws, so that the RenderRow
    // calls share one forward run. LoadRows used a command of its own, which is gone by now.
    void RenderRows() override
    {
        // Gathered once for the whole page, which spares a walk through the tree for each row.
        m_columns = m_actor.Columns();
        m_cmd = m_actor.IsQuery() ? m_actor.NewCmd() : nullptr;
        m_current = 0;
        // An opened query already stands on its first record, hence 1. If preparing or opening
        // fails, 0 stays and the rows are drawn without cells.
        if (m_cmd != nullptr && m_cmd->Prepare(m_actor.GetScriptText()) && m_cmd->OpenQuery()) m_current = 1;
        THTMLGrid::RenderRows();
        if (m_cmd != nullptr) {
            // Taken before the command is closed and destroyed, since the error text belongs to
            // it. This includes the missing field that WriteCells may have reported.
            m_actor.NoteResult(*m_cmd);
            m_cmd->Close();
            m_cmd.reset();
        }
    }

    // Moves the open query to the row's record, collects its cells, lets the colour formula adjust
    // the style and writes the table row. A row whose record cannot be reached is still written,
    // but empty.
    void RenderRow(void* row, std::size_t /*index*/) override
    {
        THTMLBuffer* html = Builder();
        if (html == nullptr || !m_actor.IsQuery()) return;
        const std::int32_t record = *static_cast<std::int32_t*>(row);
        std::string cells;
        // The run only goes forward, so a record before the current one cannot be fetched any
        // more.
        if (m_cmd != nullptr && m_current > 0 && record >= m_current) {
            const TSQLResultSet* rows = m_cmd->ResultSet();
            // For a page that starts at record 51 the first row moves by 50 and each following row
            // by 1. The first record of the result needs no move at all.
            if (rows != nullptr && (record == m_current || m_cmd->ResultSet()->MoveBy(record - m_current))) {
                m_current = record;
                WriteCells(*rows, record, cells);
            } else {
                m_current = 0; // the rows ended under us: the rest of the page has no cells
            }
        }
        // The row colour formula: its colour stays for the following rows until another result changes it.
        if (TNodPropFormula* formula = m_actor.RowFormula(); formula != nullptr && !formula->Text().empty()) {
            // Evaluated after WriteCells, when the columns hold the values of this record.
            const std::string colour = formula->EvalText();
            if (!colour.empty()) {
                // SurLignes chooses what the formula colours: the background when set, the text
                // otherwise. The present colour is handed to the parser as its fallback.
                std::int32_t& target = m_actor.SurLignes() ? m_style.background : m_style.textColour;
                target = HTMLParseColor(colour, target);
            }
        }
        html->Tag("\r<tr");
        html->WriteStyleAttr(m_style, TStyleBackground::First);
        html->Tag(">");
        TBuffer listing(cells.size() + 1, 256);
        listing.AddStr(cells);
        // Composed from literals, numbers and texts escaped for their places (CellMarkup).
        html->ComposedListing(listing);
        html->Tag("</tr>");
    }

    // Adds a pager cell with the export button, which opens the actor's page in the export mode
    // served by WriteExportPage. In edit mode the button is drawn with an empty script.
    void PagerExtra() override
    {
        THTMLBuffer* html = Builder();
        if (html == nullptr || !m_export) return;
        html->Tag("<td>");
        if (m_active)
            html->WriteScriptButton(html->NodWindowOpenScript(&m_actor, TNodWebActTableau::kPageExport, TResizable::Yes,
                                        100, 300, html->NewElementId(), ""),
                T(TTableText::Export), 10);
        else
            html->WriteScriptButton("", T(TTableText::Export), 0);
        html->Tag("</td>");
    }

private:
    // The cells of the current record, each "<TD" + alignment + ">" + the cell + "</TD>"; a column whose field
    // the result lacks keeps its error and leaves the rest of the row out.
    void WriteCells(const TSQLResultSet& rows, std::int32_t record, std::string& out)
    {
        std::int32_t position = 0;
        for (TNodWebActColTableau* column : m_columns) {
            // Hidden columns take a position too, so a column's number, and with it the ids in its
            // links, does not depend on which others are visible.
            column->SetPosition(std::clamp(++position, 1, 999));
            if (!column->GetBool()) continue;
            std::string cell;
            if (!CellMarkup(*column, rows, record, cell)) {
                // Put on the command and not straight into the actor, because RenderRows
                // overwrites the actor's last error with the command's once the rows are drawn.
                m_cmd->SetError("field not found: " + column->Field());
                return;
            }
            out += "<TD";
            // Alignment 0 writes no attribute and leaves the choice to the browser and its styles.
            if (column->AlignH() > 0) out += " " + HTMLAlignAttrText(static_cast<std::uint8_t>(column->AlignH()));
            out += ">" + cell + "</TD>";
        }
    }

    // Builds the inside of one cell: the text or a picture, wrapped in a link when the column is
    // clickable. False means only that the result lacks the column's field.
    bool CellMarkup(TNodWebActColTableau& column, const TSQLResultSet& rows, std::int32_t record, std::string& out)
    {
        // A disabled column succeeds with an empty cell, so the cells after it stay under their
        // headings. Its field is not looked up, so a missing one is no error here.
        if (!column.ColEnabled()) return true;
        // Must come before CellText: it stores the record's value that the column's Value property
        // gives out, so a formula evaluated next finds this record and not the previous one.
        if (!column.ReadValue(rows)) return false;
        const std::string text = column.CellText(rows);
        const bool click = m_active && column.Clic();
        // Names the hidden input that RenderBody writes once after the grid. The link's script
        // gives that input the clicked cell's name and value just before submitting, so one input
        // serves all cells.
        const std::string number = Number4(m_actor.Number());
        std::string posted;
        if (click) {
            const std::int32_t p = column.Position();
            // Column 3 posts the element id built from 30.
            const std::string itemId = m_actor.ElementId(10 * p);
            const std::string cellId = m_actor.CellElementId(std::min(record, 10), p);
            TNod* page = m_actor.SynopticPage();
            const std::string url = page != nullptr ? WebNodUrl(page, TSynSubPage::Actors) : std::string();
            // For a Boolean, a number or a text the click posts the field's own value, even when a
            // formula makes the cell show something else. The remaining kinds store no typed
            // value, so what is shown is posted.
            switch (column.Kind()) {
            case TActColKind::Boolean:
                posted = column.BoolValue() ? "True" : "False";
                break;
            case TActColKind::Number:
                // Written with a comma and without trailing zeros: 12.5 is posted as "12,5".
                posted = NumberText(column.FloatValue());
                break;
            case TActColKind::Text:
                posted = Trim(column.TextValue());
                break;
            default:
                posted = Trim(text);
                break;
            }
            // Every text reaches the script inside its string literal, and the script its attribute. The link
            // submits the page's form by its name: a link is not a form control, and browsers give its
            // handler no form scope.
            const std::string script = "document.WFORM.action='" + JSStrEscape(HTMLSafeUrl(url)) + "?ITEM=" + itemId
                + "';document.getElementById('CTBD" + number + "').name='" + cellId + "';document.getElementById('CTBD"
                + number + "').value='" + JSStrEscape(posted) + "';document.WFORM.submit();return false;";
            out += "<a href=# onclick=\"" + HTMLAttrScriptEscape(script) + "\">";
        }
        // Both icons must be named and the page must be live; with only one of them, or in edit
        // mode, the cell shows its text.
        const bool icons = !column.IconTrue().empty() && !column.IconFalse().empty() && m_active;
        bool picture = false;
        bool state = false;
        if (icons && column.Kind() == TActColKind::Boolean) {
            picture = true;
            state = column.BoolValue();
        } else if (icons && column.Kind() == TActColKind::Text) {
            picture = true;
            // A text column is judged by what it would show, so its formula can choose the
            // picture: "TRUE" or "1" takes the first icon, "0" or an empty text the second. A
            // Boolean column goes by its field above, whatever its formula gives.
            state = TextAsBoolean(text);
        }
        if (picture) {
            const std::string url = SynPictureUrl(state ? column.IconTrue() : column.IconFalse());
            out += "<img src=\"" + HTMLAttrValueText(url) + "\" border=0>";
        } else {
            out += HTMLEscapeText(text);
        }
        if (click) out += "</a>";
        return true;
    }

    TNodWebActTableau& m_actor;
    // The grid's own copy, since the row colour formula changes it as the rows are drawn; the
    // style of the caller stays as it was.
    WebStyleRec m_style;
    bool m_export;
    bool m_active;
    // Holds the numbers that the grid's rows point to, so it must not change between LoadRows and
    // the end of drawing.
    std::vector<std::int32_t> m_records;
    // The nodes belong to the tree; the pointers are renewed at the start of each drawing.
    std::vector<TNodWebActColTableau*> m_columns;
    // Open only while RenderRows runs.
    std::unique_ptr<TSQLCmd> m_cmd;
    std::int32_t m_current = 0; // the record the open query stands on, 0 for none
};

} // namespace

// ---- the columns folder -----------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodWebActBDFolderItem, TNodFolder, ClassInfo(0, 0, kDefaultIcon, 0))

std::string TNodWebActBDFolderItem::GetCaption() const
{
    // The folder appears under the name of its table actor, which is what the user knows.
    return Parent() != nullptr ? Parent()->GetCaption() : TNodFolder::GetCaption();
}

// Walks the whole subtree in tree order, so columns that lie below other columns are found as
// well. This order is the one of the grid, the list of columns and the export.
std::vector<TNodWebActColTableau*> TNodWebActBDFolderItem::Columns()
{
    std::vector<TNodWebActColTableau*> columns;
    for (TNod* node = NextInTreeOfClass(this, TNodWebActColTableau::StaticClass()); node != nullptr;
         node = node->NextInTreeOfClass(this, TNodWebActColTableau::StaticClass()))
        columns.push_back(static_cast<TNodWebActColTableau*>(node));
    return columns;
}

// Finds the column a request means: ITEM as a node, then ITEM as a control name carrying a column
// number, else the first column. The result is null only when there are no columns.
TNodWebActColTableau* TNodWebActBDFolderItem::ColumnFromRequest(THTMLPage& html)
{
    const std::vector<TNodWebActColTableau*> columns = Columns();
    if (TNod* node = html.QueryParamNod("ITEM", &TNodWebActColTableau::StaticClass());
        node != nullptr && node->IsInside(this))
        return static_cast<TNodWebActColTableau*>(node);
    std::string item;
    if (html.FindQueryParam("ITEM", item, 31)) {
        const THTMLCtrlNameParts parts = HTMLCtrlNameParse(item);
        // The number counts from 1, so 2 means columns[1]; 0 or a number past the last column
        // falls through to the first column.
        if (parts.found && parts.b >= 1 && static_cast<std::size_t>(parts.b) <= columns.size())
            return columns[static_cast<std::size_t>(parts.b - 1)];
    }
    return columns.empty() ? nullptr : columns.front();
}

// Applies a drag-and-drop move and the posted form first and builds the list afterwards, so the
// page shows the new state.
void TNodWebActBDFolderItem::WriteHTMLPage(THTMLPage& html)
{
    TNodWebActColTableau* current = ColumnFromRequest(html);
    html.SetEditMode(true);
    // Reordering needs a POST and the right to write this folder.
    if (html.IsPostRequest() && html.MayWrite(*this)) (void)html.ApplyDragDropMove(this);
    (void)html.ProcessPostedForm();
    html.Clear();
    // Page mode 3 also opens the requested column's window as soon as the list has loaded. The
    // window is named after the column.
    if (html.PageMode() == 3 && current != nullptr)
        html.AddOnLoadScriptLine(
            html.NodWindowOpenScript(current, 0, TResizable::Yes, 350, 500, "WFrame_" + current->GetName(), ""));
    html.SetCompact();
    TNod* actor = Parent();
    html.FormBeginHeader(T(TSynText::ItemsStructure) + " \"" + GetCaption() + "\"",
        actor != nullptr ? actor->GetIcon() : GetIcon(), HeaderButtons({ THTMLButton::Refresh }), 0, this);
    // Read only now, because the move or the form above may have changed the order.
    const std::vector<TNodWebActColTableau*> columns = Columns();
    // The pager takes 16 bits, so the number of rows is held at 65535.
    html.PagerSetup(static_cast<std::uint16_t>(std::min<std::size_t>(columns.size() + 1, 65535)), 12);
    html.ListTableBeginText(6, "1,200,100,100,10,10",
        "," + T(TSynText::Legend) + "," + T(TSynText::Kind) + "," + T(TTableText::Field) + "," + T(TSynText::Visible)
            + "," + T(TSynText::Enabled));
    // Indexed by the column's kind. The 0 only fills the first place: kind 0 is written as "---"
    // without looking here.
    static constexpr std::int32_t kKinds[]
        = { 0, TTableText::KindBoolean, TTableText::KindNumber, TSynText::Text, TTableText::KindBlob };
    for (TNodWebActColTableau* column : columns) {
        if (!html.PagerRowVisible()) continue;
        html.RowBegin(0, 0);
        html.WriteToolCellNodLink(column, 3, 0, TStoreItem::Edit, "");
        html.WriteTextCell(column->Title());
        // Keeps a kind outside 0 to 4 from reading beyond the table.
        const std::int8_t kind = std::clamp<std::int8_t>(column->Kind(), 0, 4);
        html.WriteTextCell(kind == 0 ? std::string("---") : T(kKinds[kind]));
        html.WriteTextCell(column->Field());
        if (column->GetBool())
            html.WriteImageCellIntl(kMarkImage, TSynText::Visible);
        else
            html.WriteEmptyCell();
        if (column->ColEnabled())
            html.WriteImageCellIntl(kMarkImage, TSynText::Enabled);
        else
            html.WriteEmptyCell();
        html.Tag("</tr>");
    }
    html.Tag("<tr><td colspan=10>");
    html.WritePagerBar();
    html.Tag("</td></tr>");
    html.TableEnd();
}

// ---- the columns ------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActColTableau::kProps[] = {
    NodProp(TActColProp::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kActorFlags)
        .Member<&TNodWebActColTableau::m_kind>()
        .Range(0, 4),
    NodProp(TActColProp::Enabled, "Enabled", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActColTableau::m_enabled>(),
    NodProp(TActColProp::Title, "Title", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActColTableau::m_title>()
        .Cut(63),
    NodProp(TActColProp::Field, "Field", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActColTableau::m_field>()
        .Cut(63),
    NodProp(TActColProp::Formula, "Formula", TNodPropFormula::StaticClass, kActorFlags),
    NodProp(TActColProp::Representation, "Representation", TNodPropVirtualShort::StaticClass, kActorFlags)
        .Member<&TNodWebActColTableau::m_representation>(),
    NodProp(TActColProp::IconTrue, "IconTrue", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActColTableau::m_iconTrue>()
        .Cut(127),
    NodProp(TActColProp::IconFalse, "IconFalse", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActColTableau::m_iconFalse>()
        .Cut(127),
    NodProp(TActColProp::Value, "Value", TNodPropVirtualString::StaticClass, kReadOnlyFlags)
        .Get<&TNodWebActColTableau::GetValueProp>(),
    NodProp(TActColProp::Width, "Width", TNodPropVirtualShort::StaticClass, kActorFlags)
        .Member<&TNodWebActColTableau::m_width>(),
    NodProp(TActColProp::Clic, "Clic", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActColTableau::m_clic>(),
    NodProp(TActColProp::AlignH, "AlignH", TNodPropVirtualSmall::StaticClass, kActorFlags)
        .Member<&TNodWebActColTableau::m_alignH>()
        .Range(0, 4),
};
DORVAN_NOD_CLASS_DEF(TNodWebActColTableau, TNodVarBoolean,
    ClassInfo(static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActColTableau::kClassCode, kDefaultIcon,
        TTableText::Column))

void TNodWebActColTableau::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    // The start values belong to creation alone; on other state changes the column keeps its
    // settings. A new column is visible and titled with its node name, until ReadColumns gives it
    // the field's name.
    if (kind != TNodCommand::Create) return;
    (void)SetBool(true);
    m_title = GetName().substr(0, 63);
}

std::string TNodWebActColTableau::GetCaption() const
{
    // A column below another one shows the path to it, as in "Order -> Date". The call repeats for
    // the parent, and each level is cut to 63 bytes.
    if (Parent() != nullptr && Parent()->As<TNodWebActColTableau>() != nullptr)
        return (Parent()->GetCaption() + " -> " + m_title).substr(0, 63);
    return m_title;
}

TNodPropFormula* TNodWebActColTableau::Formula()
{
    TNod* child = ChildById(TActColProp::Formula);
    return child != nullptr ? child->As<TNodPropFormula>() : nullptr;
}

// A formula node with an empty text counts as none.
bool TNodWebActColTableau::HasFormula()
{
    TNodPropFormula* formula = Formula();
    return formula != nullptr && !formula->Text().empty();
}

// Gives out what ReadValue stored last, in the type of the column's kind. A column of another kind
// has no value and answers false.
bool TNodWebActColTableau::GetValueProp(QodValue& value)
{
    switch (m_kind) {
    case TActColKind::Boolean:
        QodSetBool(value, m_boolValue);
        return true;
    case TActColKind::Number:
        QodSetDouble(value, m_floatValue);
        return true;
    case TActColKind::Text:
        QodSetString(value, m_textValue);
        return true;
    default:
        return false;
    }
}

// Looked up by name, so the order of the fields in the query does not matter. A negative result
// means the query does not return the field.
int TNodWebActColTableau::FieldIndex(const TSQLResultSet& rows) const { return rows.FieldIndex(m_field); }

// Stores the current record's field in the member of the column's kind; the members of the other
// kinds keep what they had. For a kind without a typed value only the presence of the field is
// checked.
bool TNodWebActColTableau::ReadValue(const TSQLResultSet& rows)
{
    const int field = FieldIndex(rows);
    if (field < 0) return false;
    switch (m_kind) {
    case TActColKind::Boolean:
        m_boolValue = rows.AsBoolean(field);
        break;
    case TActColKind::Number:
        m_floatValue = rows.AsFloat(field);
        break;
    case TActColKind::Text:
        // Only the stored value is cut; CellText takes the field again and shows it whole.
        m_textValue = rows.AsText(field).substr(0, kTextMax);
        break;
    default:
        break;
    }
    return true;
}

// The text to show for the current record: the formula's result if there is one, else the field.
// It relies on ReadValue having been called for this record. A missing field gives an empty text.
std::string TNodWebActColTableau::CellText(const TSQLResultSet& rows)
{
    if (TNodPropFormula* formula = Formula(); formula != nullptr && !formula->Text().empty())
        return formula->EvalText();
    const int field = FieldIndex(rows);
    return field >= 0 ? rows.AsText(field) : std::string();
}

void TNodWebActColTableau::WriteParamRows(THTMLPage& html)
{
    html.FillHeightTableBegin(0, 0);
    html.Tag("<tr><td valign=top><table width=\"100%\"><col width=\"150px\" align=\"right\">");
    html.WriteStyledText(T(TTableText::Item) + " \"" + GetCaption() + "\"", true, false);
    html.FieldRowBegin(T(TTableText::ItemKind));
    html.SelectBegin(
        1, 0, false, ChildById(TActColProp::Kind) != nullptr ? ChildById(TActColProp::Kind)->GetPath() : "");
    static constexpr std::int32_t kKinds[]
        = { 0, TTableText::KindBoolean, TTableText::KindNumber, TSynText::Text, TTableText::KindBlob };
    // A stored kind outside the range is shown as the nearest valid one, so one option is always
    // selected.
    const std::int8_t kind = std::clamp<std::int8_t>(m_kind, 0, 4);
    for (std::int8_t k = 0; k <= 4; ++k)
        html.WriteOption(std::to_string(k), k == 0 ? std::string("---") : T(kKinds[k]), k == kind);
    html.SelectEnd();
    html.Text(" " + T(TSynText::Visible) + " ");
    // Visibility is the column node's own Boolean value, while Enabled and Clic are child
    // properties.
    html.WriteNodCheckBox(true, this);
    html.Text(" " + T(TSynText::Enabled) + " ");
    html.WriteNodCheckBox(true, ChildById(TActColProp::Enabled));
    html.Text(" " + T(TTableText::Clickable) + " ");
    html.WriteNodCheckBox(true, ChildById(TActColProp::Clic));
    html.FieldRowEnd();
    html.WriteChildValueRowIntl(TSynText::Width, TActColProp::Width, 3);
    WriteAlignHRow(html, T(TSynText::Horizontal), ChildById(TActColProp::AlignH));
    html.WriteChildValueRowIntl(TSynText::Legend, TActColProp::Title, 30);
    html.WriteChildValueRowIntl(TTableText::Field, TActColProp::Field, 30);
    // These are the only kinds that CellMarkup can draw as a picture.
    if (m_kind == TActColKind::Boolean || m_kind == TActColKind::Text) {
        html.WritePickerRowIntl(TSynText::IconActive, TActColProp::IconTrue, 35);
        html.WritePickerRowIntl(TSynText::IconInactive, TActColProp::IconFalse, 35);
    }
    html.FieldRowBegin("");
    html.WriteStyledTextIntl(TFormulaText::Formula, true, false);
    html.FieldRowEnd();
    html.FieldRowBegin("");
    TNodPropFormula* formula = Formula();
    // Shown for reading only; the button below opens the formula's own window for editing.
    html.WriteTextAreaReadOnly(40, 5, formula != nullptr ? formula->Text() : std::string());
    html.FieldRowEnd();
    html.FieldRowBegin("");
    html.WriteNodWindowButton(formula, 0, 20, 300, 800, T(TTableText::EditFormula), "WFrame_" + GetName(), "");
    html.FieldRowEnd();
    html.Tag("</table></td></tr>");
    html.FillHeightTableEnd();
}

// The posted values are taken in before the page is built, so the form shows them as they were
// stored.
void TNodWebActColTableau::WriteHTMLPage(THTMLPage& html)
{
    html.SetEditMode(true);
    (void)html.ProcessPostedForm();
    html.Clear();
    html.SetCompact();
    html.SetRightLabels(true);
    html.SetCloseAfterPost(1, "");
    html.FormBeginHeader(T(TTableText::Item) + " \"" + GetCaption() + "\"", GetIcon(),
        HeaderButtons({ THTMLButton::Refresh, THTMLButton::Cancel, THTMLButton::Validate }), 0, this);
    WriteParamRows(html);
    TNod* ancestor = Parent();
    while (ancestor != nullptr && ancestor->As<TNodWebActColTableau>() == nullptr) ancestor = ancestor->Parent();
    html.Frame().SetValidateScript("document.WFORM.submit();top.document.URL='"
        + JSStrEscape(ancestor != nullptr ? WebNodUrl(ancestor, 0) : std::string()) + "';");
}

// ---- the table actor --------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActTableau::kProps[] = {
    NodProp(TActTableProp::NbLignes, "NbLignes", TNodPropVirtualShort::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_nbLignes>(),
    NodProp(TActTableProp::Title, "Title", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_title>(),
    NodProp(TActTableProp::Formula, "Formula", TNodPropFormula::StaticClass, kActorFlags),
    NodProp(TActTableProp::Footer, "Footer", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_footer>(),
    NodProp(TActTableProp::SurLignes, "SurLignes", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_surLignes>(),
    NodProp(TActTableProp::Item, "Item", TNodWebActBDFolderItem::StaticClass, kActorFlags),
    NodProp(TActTableProp::Script, "Script", TNodPropActSQL::StaticClass, kActorFlags),
    NodProp(TActTableProp::Exec, "Exec", TNodPropActExec::StaticClass, kCommandFlags),
    NodProp(TActTableProp::Export, "Export", TNodPropVirtualBLOB::StaticClass, kReadOnlyFlags)
        .Get<&TNodWebActTableau::GetExport>(),
    NodProp(TActTableProp::ExpEnable, "ExpEnable", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_expEnable>(),
    NodProp(TActTableProp::Type, "Type", TNodPropVirtualShort::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_type>()
        .Range(0, 1),
    NodProp(TActTableProp::ColAff, "ColAff", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_colAff>()
        .Cut(255),
    NodProp(TActTableProp::ColVal, "ColVal", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_colVal>()
        .Cut(255),
    NodProp(TActTableProp::AutoValid, "AutoValid", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_autoValid>(),
    NodProp(TActTableProp::Value, "Value", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_value>()
        .Cut(255),
    NodProp(TActTableProp::PremLigne, "PremLigne", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_premLigne>(),
    NodProp(TActTableProp::PremLigneVal, "PremLigneVal", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_premLigneVal>()
        .Cut(255),
    NodProp(TActTableProp::PremLigneAff, "PremLigneAff", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActTableau::m_premLigneAff>()
        .Cut(255),
};
DORVAN_NOD_CLASS_DEF(TNodWebActTableau, TNodWebActeur,
    ClassInfo(
        static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActTableau::kClassCode, kDefaultIcon, TTableText::Grid))

void TNodWebActTableau::StateChanged(TNodCommand kind)
{
    TNodWebActeur::StateChanged(kind);
    // The size of 100 by 100 and the grid display are start values of a new actor only; later
    // state changes leave the user's settings alone.
    if (kind != TNodCommand::Create) return;
    (void)SetPropShort(TActorProp::Width, 100);
    (void)SetPropShort(TActorProp::Height, 100);
    m_type = 0;
}

TNodWebActBDFolderItem* TNodWebActTableau::Items()
{
    TNod* child = ChildById(TActTableProp::Item);
    return child != nullptr ? child->As<TNodWebActBDFolderItem>() : nullptr;
}

std::vector<TNodWebActColTableau*> TNodWebActTableau::Columns()
{
    TNodWebActBDFolderItem* items = Items();
    return items != nullptr ? items->Columns() : std::vector<TNodWebActColTableau*>();
}

// A missing node or blob gives an empty text, which SynSQLIsQuery refuses, so the drawing code
// needs no test of its own.
std::string TNodWebActTableau::GetScriptText()
{
    TNod* script = ChildById(TActTableProp::Script);
    TBuffer* bytes = script != nullptr ? script->GetBLOB() : nullptr;
    return bytes != nullptr ? bytes->ToString() : std::string();
}

TNodPropFormula* TNodWebActTableau::RowFormula()
{
    TNod* child = ChildById(TActTableProp::Formula);
    return child != nullptr ? child->As<TNodPropFormula>() : nullptr;
}

// Gives the caller a command of its own on the journal database, or null when there is no database
// or it is not connected. The callers treat null as nothing to show.
std::unique_ptr<TSQLCmd> TNodWebActTableau::NewCmd()
{
    TSQLDataBase* db = SQLDataBase();
    if (db == nullptr || !db->Connected()) return nullptr;
    std::unique_ptr<TSQLCmd> cmd = db->NewCmd();
    // The text is a user's: it writes nothing unless the installer allowed it in the settings file.
    if (cmd != nullptr) cmd->SetReadOnly(!ActorWritesAllowed());
    return cmd;
}

// Replaces the previous message even when the new one is empty, so a run without error clears it.
void TNodWebActTableau::NoteResult(const TSQLCmd& cmd) { m_lastError = cmd.ErrorText().substr(0, kTextMax); }

// Runs the script once and, if it returned rows, makes the columns match the result's fields. A
// statement that is no query is executed and changes no columns. A failed query leaves them alone
// too, so a typing mistake does not cost the user the settings.
void TNodWebActTableau::ReadColumns()
{
    std::unique_ptr<TSQLCmd> cmd = NewCmd();
    if (cmd == nullptr) return;
    const std::string text = GetScriptText();
    struct TField {
        std::string name;
        bool boolean = false;
    };
    // Names and types are copied out because the command, and the result with it, is closed before
    // the tree is changed.
    std::vector<TField> fields;
    bool rows = false;
    // Nothing to do on failure: the error is already in the command and NoteResult takes it below.
    if (!cmd->Prepare(text)) {
    } else if (!SynSQLIsQuery(text)) {
        (void)cmd->Execute();
    } else if (cmd->OpenQuery()) {
        rows = true;
        const TSQLResultSet& result = *cmd->ResultSet();
        // Names are cut to the 63 bytes that a column's Field can hold, so that a later run finds
        // the same column again.
        for (int i = 0; i < result.FieldCount(); ++i)
            fields.push_back({ result.FieldName(i).substr(0, 63), result.FieldKind(i) == TSQLFieldKind::Boolean });
    }
    NoteResult(*cmd);
    cmd->Close();
    cmd.reset();
    TNodWebActBDFolderItem* items = Items();
    if (!rows || items == nullptr) return;

    // The columns follow the result fields: a column whose Field names a field is kept with its settings, the
    // other fields get new columns, and the columns no field names go.
    std::vector<TNod*> before;
    // A snapshot of the direct children before anything is moved or created; only these can be
    // removed at the end.
    for (TNod* child = items->FirstChild(); child != nullptr; child = child->NextSibling()) before.push_back(child);
    // Unlike the snapshot, this also holds columns nested below others, so they can be matched too
    // and brought up into the folder.
    std::vector<TNodWebActColTableau*> existing = items->Columns();
    std::vector<TNod*> kept;
    int counter = 0;
    // With the columns B and X and a result of A, B and C, B keeps its settings, A and C get new
    // columns and X goes.
    for (const TField& field : fields) {
        // A column already taken by a field is null here, so two fields of the same name do not
        // share one column: the second gets its own.
        auto found = std::find_if(existing.begin(), existing.end(), [&](TNodWebActColTableau* column) {
            return column != nullptr && SameIgnoringCase(column->Field(), field.name);
        });
        if (found != existing.end()) {
            TNodWebActColTableau* column = *found;
            *found = nullptr;
            if (column->Parent() == items)
                (void)column->MoveInSiblings(3);
            else
                (void)column->MoveTo(items, true, "COL_");
            kept.push_back(column);
            continue;
        }
        // The counter runs on from field to field and skips names in use: with COL_1 present, the
        // first new column is COL_2.
        std::string name;
        do name = "COL_" + std::to_string(++counter);
        while (items->ChildByName(name) != nullptr);
        auto* column = static_cast<TNodWebActColTableau*>(
            items->CreateChild(TNodWebActColTableau::StaticClass(), name, State() == TNodState::Running));
        // If the node cannot be made, this field stays without a column and the others go on.
        if (column == nullptr) continue;
        (void)column->SetPropLong(TActColProp::Kind, field.boolean ? TActColKind::Boolean : TActColKind::Text);
        (void)column->SetPropText(TActColProp::Field, field.name);
        (void)column->SetPropText(TActColProp::Title, field.name);
        kept.push_back(column);
    }
    // Comes last on purpose: a nested column that is kept has by now moved out of its parent, so
    // freeing that parent does not take it along.
    for (TNod* child : before)
        if (std::find(kept.begin(), kept.end(), child) == kept.end()) items->FreeChild(*child);
}

// Setting Exec to true runs the script; setting it to false, or having no script, does nothing.
// The base class is not told about Exec.
void TNodWebActTableau::PropChanged(TNod& node)
{
    // The parent is compared as well, since an id is only meaningful among the children of one
    // node.
    if (node.Parent() == this && node.ID() == TActTableProp::Exec) {
        if (node.GetBool() && !GetScriptText().empty()) ReadColumns();
        return;
    }
    TNodWebActeur::PropChanged(node);
}

void TNodWebActTableau::WriteParamRows(THTMLPage& html)
{
    html.FieldRowBegin(T(TTableText::DisplayType));
    html.SelectBegin(
        1, 0, true, ChildById(TActTableProp::Type) != nullptr ? ChildById(TActTableProp::Type)->GetPath() : "");
    // The clamped type also decides which half of the form follows: the list settings for 1, the
    // grid settings otherwise.
    const std::int16_t type = std::clamp<std::int16_t>(m_type, 0, 1);
    html.WriteOption("0", T(TTableText::TypeGrid), type == 0);
    html.WriteOption("1", T(TTableText::TypeList), type == 1);
    html.SelectEnd();
    html.FieldRowEnd();
    html.SetRightLabels(false);
    html.FieldRowBegin(T(TTableText::SQLScript));
    html.WriteNodBlobTextArea(40, 3, "auto", html.UserLevel() >= 2 && html.MayWrite(*ChildById(TActTableProp::Script)),
        ChildById(TActTableProp::Script), 0);
    html.FieldRowEnd();
    html.FieldRowBegin("");
    // This only hides the button from lower levels; ApplyParamForm asks for the right again when
    // the form comes back.
    if (html.UserLevel() >= kAdminLevel) html.WriteActionButton(kButtonExecute, TTableText::Execute);
    html.FieldRowEnd();
    if (!m_lastError.empty()) html.WriteInfoRow(T(TTableText::LastError), m_lastError);
    html.FieldRowBegin("");
    html.WriteStyledTextIntl(TTableText::Columns, true, false);
    if (!GetScriptText().empty()) {
        html.Text(" ");
        html.WriteNodWindowButton(Items(), 0, 130, 550, 800,
            T(TTableText::ViewColumns) + " (" + std::to_string(Columns().size()) + ")", "WFrame_" + GetName(), "");
    }
    html.FieldRowEnd();
    if (type == 1) {
        const std::vector<TNodWebActColTableau*> columns = Columns();
        // Two selects from the same columns: the one whose text the list shows and the one whose
        // field it posts.
        for (const auto& [label, id, current] : { std::tuple { TSynText::Text, TActTableProp::ColAff, &m_colAff },
                 std::tuple { TTableText::Value, TActTableProp::ColVal, &m_colVal } }) {
            TNod* child = ChildById(id);
            html.FieldRowBegin(T(label));
            html.SelectBegin(1, 0, false, child != nullptr ? child->GetPath() : "");
            html.WriteOption("", "---", current->empty());
            for (TNodWebActColTableau* column : columns) {
                // The option stores the column's path from the root, not its field name.
                // WriteDropDown turns the path back into the node, so a changed field name does
                // not break the choice.
                const std::string path = column->GetRootPath();
                html.WriteOption(path, column->Field(), path == *current);
            }
            html.SelectEnd();
            html.FieldRowEnd();
        }
        html.WriteChildFieldRowIntl(TTableText::AllowValidation, TActTableProp::AutoValid);
        html.WriteChildFieldRowIntl(TTableText::FirstLine, TActTableProp::PremLigne);
        html.WriteChildValueRowIntl(TSynText::Text, TActTableProp::PremLigneAff, 30);
        html.WriteChildValueRowIntl(TTableText::Value, TActTableProp::PremLigneVal, 30);
    } else {
        TNodPropFormula* formula = RowFormula();
        html.FieldRowBegin("");
        html.WriteStyledTextIntl(TTableText::FormulaColorLine, true, false);
        html.FieldRowEnd();
        html.FieldRowBegin("");
        html.WriteTextAreaReadOnly(40, 5, formula != nullptr ? formula->Text() : std::string());
        html.FieldRowEnd();
        html.FieldRowBegin("");
        html.WriteNodWindowButton(formula, 0, 20, 300, 800, T(TTableText::EditFormula), "WFrame_" + GetName(), "");
        html.FieldRowEnd();
        html.WriteChildFieldRowIntl(TTableText::ApplyToLine, TActTableProp::SurLignes);
        html.MultiFieldRowBeginIntl(TTableText::Presentation);
        html.MultiFieldRowAddChild(TTableText::LinesPerPage, TActTableProp::NbLignes, false);
        html.MultiFieldRowAddChild(TTableText::Headings, TActTableProp::Title, false);
        html.MultiFieldRowAddChild(TTableText::Foot, TActTableProp::Footer, true);
        html.WriteChildFieldRowIntl(TTableText::ExportButton, TActTableProp::ExpEnable);
    }
}

void TNodWebActTableau::ApplyParamForm(THTMLPage& html)
{
    // The SQL text may be longer than a field of the short reading: the whole values, at the nodes' rights.
    const int button = html.ProcessPostedFormLong({});
    TNod* exec = ChildById(TActTableProp::Exec);
    // The form is stored first, so the script that runs is the one just posted. ReadColumns is
    // called directly, without setting Exec.
    if (button == kButtonExecute && exec != nullptr && html.MayWrite(*exec)) ReadColumns();
}

void TNodWebActTableau::RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style)
{
    // The layout pass gets nothing from this actor.
    if (mode == TRenderMode::Layout) return;
    // Before the first successful execution there are no columns to draw, so the caption marks the
    // place.
    if (Columns().empty()) {
        SynRenderTooltipTable(html, GetCaption());
        return;
    }
    if (m_type == 1) {
        WriteDropDown(html, style);
        return;
    }
    // Only edit mode makes the grid inactive. The page owns the control until FreeControl below,
    // so the reference must not be used after that.
    auto& grid = html.MakeControl<THTMLGridActTableau>(
        *this, m_expEnable, mode != TRenderMode::Edit, style, static_cast<std::int32_t>(m_nbLignes));
    // Both switches are set before Prepare, replacing the constructor's values.
    grid.SetHeaderOn(m_title);
    grid.SetPagerOn(m_footer);
    grid.Prepare();
    grid.Render();
    html.FreeControl(grid);
    // The one input that carries a clicked cell. It starts with a neutral name and an empty value,
    // and the link's script renames it to the cell's id before it submits the form.
    html.Tag("<input type=\"hidden\" id=CTBD").Text(Number4(Number())).Tag(" name=\"");
    html.Text(ElementId(TActorElement::Secondary)).Tag("\" value=\"\">");
}

// Draws the query as a select: an optional fixed first line, then one option for each record.
// Without a query or a connection nothing is written at all.
void TNodWebActTableau::WriteDropDown(THTMLPage& html, const WebStyleRec& style)
{
    const std::string text = GetScriptText();
    if (!SynSQLIsQuery(text)) return;
    std::unique_ptr<TSQLCmd> cmd = NewCmd();
    if (cmd == nullptr) return;
    (void)cmd->Prepare(text);
    html.Tag("<select");
    html.Tag(" name=\"").Text(ElementId(TActorElement::Control)).Tag("\" id=\"");
    html.Text(ElementId(TActorElement::Control)).Tag("\" size=1");
    // With AutoValid a new choice submits the page's form at once, naming the select in ITEM;
    // without it the choice waits until the form is sent another way.
    if (m_autoValid) {
        TNod* page = SynopticPage();
        const std::string url = page != nullptr ? WebNodUrl(page, TSynSubPage::Actors) : std::string();
        html.Attr("onChange", "document.WFORM.action='" + JSStrEscape(HTMLSafeUrl(url)) + "?ITEM='+this.id;submit();");
    }
    html.Attr("style", HTMLWidthStyleText(Width()) + HTMLStyleText(style, TStyleBackground::First));
    html.Tag(">");
    // The fixed line is selected when the actor's stored value equals its value, by the same test
    // as for the records below.
    if (m_premLigne) html.WriteOption(m_premLigneVal, m_premLigneAff, m_premLigneVal == m_value);
    TNod* valueNode = m_colVal.empty() ? nullptr : FindPath(m_colVal);
    TNod* textNode = m_colAff.empty() ? nullptr : FindPath(m_colAff);
    // A path is tried from the actor first and then from the root, which is where the paths stored
    // by the settings form begin.
    if (valueNode == nullptr && !m_colVal.empty() && Root() != nullptr) valueNode = Root()->FindPath(m_colVal);
    if (textNode == nullptr && !m_colAff.empty() && Root() != nullptr) textNode = Root()->FindPath(m_colAff);
    auto* valueColumn = valueNode != nullptr ? valueNode->As<TNodWebActColTableau>() : nullptr;
    auto* textColumn = textNode != nullptr ? textNode->As<TNodWebActColTableau>() : nullptr;
    // Both columns must be found and lie inside this actor, so a path to another table's column
    // gives no options. The query is opened only after these tests.
    if (valueColumn != nullptr && textColumn != nullptr && valueColumn->IsInside(this) && textColumn->IsInside(this)
        && cmd->OpenQuery()) {
        TSQLResultSet& rows = *cmd->ResultSet();
        // The opened query stands on its first record, so that one is used before Next is called.
        do {
            // The option's value is taken straight from the field, without the value column's
            // formula; the shown text goes through ReadValue and CellText and so follows the text
            // column's formula.
            const int valueField = rows.FieldIndex(valueColumn->Field());
            if (valueField < 0 || !textColumn->ReadValue(rows)) {
                cmd->SetError("field not found");
                break;
            }
            // Trimmed before it is written and compared, so padding that a fixed-width database
            // field adds does not spoil the match with the stored value.
            const std::string v = Trim(rows.AsText(valueField));
            const std::string t = Trim(textColumn->CellText(rows));
            html.WriteOption(v, t, v == m_value);
        } while (rows.Next());
    }
    // Reached after a missing field as well, so the select is always closed.
    html.SelectEnd();
    NoteResult(*cmd);
}

// Appends a line of titles and one line for each record, with tabs between visible columns and
// "\r\n" at the end: "Name\tState\r\n". The title line is written even when there is no query or
// no connection. All records are read, not just one page.
void TNodWebActTableau::WriteExport(TBuffer& buffer)
{
    const std::vector<TNodWebActColTableau*> columns = Columns();
    bool first = true;
    for (TNodWebActColTableau* column : columns) {
        if (!column->GetBool()) continue;
        if (!first) buffer.AddStr("\t");
        buffer.AddStr(column->Title());
        first = false;
    }
    buffer.AddStr("\r\n");
    const std::string text = GetScriptText();
    if (!SynSQLIsQuery(text)) return;
    std::unique_ptr<TSQLCmd> cmd = NewCmd();
    if (cmd == nullptr) return;
    if (cmd->Prepare(text) && cmd->OpenQuery()) {
        TSQLResultSet& rows = *cmd->ResultSet();
        do {
            std::int32_t position = 0;
            bool firstField = true;
            for (TNodWebActColTableau* column : columns) {
                // Counted before the test for visibility, so positions are the same as in the
                // grid.
                column->SetPosition(++position);
                if (!column->GetBool()) continue;
                if (!column->ReadValue(rows)) {
                    // The line is cut short but still ended, and the error text then stops the
                    // outer loop, so the export ends at the first record with a missing field.
                    cmd->SetError("field not found: " + column->Field());
                    break;
                }
                if (!firstField) buffer.AddStr("\t");
                buffer.AddStr(column->CellText(rows));
                // Cleared only after a value was written, so hidden columns at the front leave no
                // leading tab.
                firstField = false;
            }
            buffer.AddStr("\r\n");
        } while (cmd->ErrorText().empty() && rows.Next());
        // A break in reading ends the loop just like the last record does; only this error tells
        // the two apart.
        if (!rows.Error().empty()) cmd->SetError(rows.Error());
    }
    NoteResult(*cmd);
}

// The same export in a buffer of its own, for the download page.
std::string TNodWebActTableau::ExportText()
{
    TBuffer buffer(1024, 1024);
    WriteExport(buffer);
    return buffer.ToString();
}

// Builds the export each time the property is read. Without a buffer the property has no value.
bool TNodWebActTableau::GetExport(QodValue& value)
{
    TBuffer* shared = QodBlobBuffer();
    if (shared == nullptr) return false;
    // The buffer is not created here and may still hold earlier bytes, and WriteExport only
    // appends.
    shared->Clear();
    WriteExport(*shared);
    QodSetBlob(value, shared);
    return true;
}

void TNodWebActTableau::WriteValueScript(THTMLPage& html, const WebStyleRec& style)
{
    const std::int32_t mode = html.PageMode();
    // During a refresh the actor is drawn under the mode of the actors page instead of the refresh
    // mode. The old mode is put back at the end, since the page goes on with it.
    if (mode == TSynSubPage::Refresh) html.SetPageMode(TSynSubPage::Actors);
    RenderBody(html, TRenderMode::Live, style);
    WriteRefreshScript(html);
    html.SetPageMode(mode);
}

void TNodWebActTableau::SetParam(THTMLPage& html, std::int16_t kind, std::string_view text)
{
    // A disabled actor ignores what is posted for it.
    if (!Enabled()) return;
    // The list's choice is the actor's own value: kept for a user who may write the actor. A clicked cell's
    // value goes to the page's script alone.
    if (m_type == 1 && kind == TActorElement::Control && html.MayWrite(*this))
        (void)SetPropText(TActTableProp::Value, std::string(text.substr(0, kTextMax)));
}

// Serves both steps of the export: the first request shows the question with its buttons, and the
// POST of the export button answers with the text file instead of a page.
void TNodWebActTableau::WriteExportPage(THTMLPage& html)
{
    const int button = html.ProcessPostedForm();
    if (html.IsPostRequest() && button == kButtonExport) {
        const std::string text = ExportText();
        // Drops what the page may already hold, so that the attachment contains the export alone.
        html.Clear();
        html.SetAttachment(2, "Export", true, "Txt");
        html.AppendRequestBytes(text);
        return;
    }
    html.Clear();
    html.SetCompact();
    html.ToolbarAddPost(TStoreItem::ButtonExport, T(TTableText::Export), kButtonExport);
    html.FormBeginHeader(GetCaption(), GetIcon(), HeaderButtons({}), kPageExport, this);
    html.FillHeightTableBegin(0, 0);
    html.Tag("<tr><td align=center><b>");
    html.Text(T(TTableText::WouldExport) + " " + GetCaption() + " ?");
    html.Tag("</b></td></tr><tr><td align=center>");
    html.ButtonBarBegin();
    html.WriteSubmitButton(kButtonExport, T(TTableText::Export), 100, 1);
    html.WriteScriptButton("window.close();", T(TTableText::Cancel), 0);
    html.ButtonBarEnd();
    html.Tag("</td></tr>");
    html.FillHeightTableEnd();
}

void TNodWebActTableau::WriteHTMLPage(THTMLPage& html)
{
    const std::int32_t mode = html.PageMode();
    // These modes are the ordinary pages of an actor and stay with the base class.
    if (mode >= 0 && mode <= 2) {
        TNodWebActeur::WriteHTMLPage(html);
        return;
    }
    if (mode == kPageExport) {
        // The export shows the grid's rows: to those who may view the page the grid is on.
        auto* synoptic = SynopticPage() != nullptr ? SynopticPage()->As<TNodSynoptique>() : nullptr;
        if (synoptic != nullptr && !synoptic->CanView(html)) {
            // The refusal is a page of its own, and returning here keeps the query from being run.
            html.Clear();
            html.PageBegin("", 0);
            html.Text(T(TSynText::Denied));
            return;
        }
        WriteExportPage(html);
        return;
    }
    // The grid's pager names the actor: its page goes to the synoptic page in the same mode, with the query.
    html.Clear();
    std::string query = html.Query();
    html.WriteRedirectPage(SynopticPage(), mode, query);
}

// Besides the actor this registers the property and folder classes that its property table names,
// and the column class from which ReadColumns creates nodes.
void RegisterTableActorClasses(TNodClassRegistry& registry)
{
    for (const TNodClass* cls :
        { &TNodPropActSQL::StaticClass(), &TNodPropActExec::StaticClass(), &TNodWebActBDFolderItem::StaticClass(),
            &TNodWebActColTableau::StaticClass(), &TNodWebActTableau::StaticClass() })
        registry.Register(*cls);
}
