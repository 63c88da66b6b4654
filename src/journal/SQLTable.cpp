#include "journal/SQLTable.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "journal/SQLDataBase.h"
#include "platform/sql/SqlCmd.h"
#include "tree/Nod_BDClass.h"

#include <memory>

namespace {

constexpr std::int32_t kTextHistorical = 39000;
constexpr std::int32_t kTextValue = 99776;

} // namespace

DORVAN_NOD_CLASS_DEF(TNodSQLTable, TNodVarBoolean, ClassInfoDefault(1, 0))
DORVAN_NOD_CLASS_DEF(TNodSQLT_Line, TNodSQLTable, ClassInfo(1, 0, kDefaultIcon, kTextHistorical))
DORVAN_NOD_CLASS_DEF(TNodSQLT_Value, TNodSQLTable, ClassInfo(1, 0, kDefaultIcon, kTextValue))

std::string SQLTableExistsStatement(std::string_view name)
{
    return "SELECT * FROM dbo.sysobjects WHERE id = object_id(N'[dbo].[" + std::string(name)
        + "]') and OBJECTPROPERTY(id, N'IsUserTable') = 1";
}

std::string SQLTableCreateStatement(std::string_view name, std::string_view columns)
{
    return "CREATE TABLE " + std::string(name) + " (ID INTEGER PRIMARY KEY" + std::string(columns) + ")";
}

bool TNodSQLTable::EnsureTable()
{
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
    db->ReportStorageError("");
    m_tableExists = true;
    return true;
}

bool TNodSQLTable::SetValue(const QodValue& value)
{
    const bool was = m_value;
    (void)TNodVarBoolean::SetValue(value);
    // Switched on again, the table is looked for again: it may have gone meanwhile.
    if (m_value != was) {
        m_checked = false;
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
        if (!m_value) {
            m_tableExists = false;
            TickEnable(false);
        } else if (!m_checked) {
            // Tried again once a second until the database is connected and the table there.
            m_checked = EnsureTable();
            if (!m_checked) TickIn(1000);
        } else {
            TickEnable(false);
        }
        break;
    default:
        TNodVarBoolean::StateChanged(kind);
        break;
    }
}

void TNodSQLTable::WriteSection(THTMLPage& html)
{
    html.TitleBoxBegin(HTMLIntlText(GetCaptionId()), GetIcon());
    html.FormTableBeginDefault();
    html.WriteNodCheckBoxRow("Enabled", html.MayWrite(*this), this);
    html.TableEnd();
    html.TitleBoxEnd();
}

void TNodSQLTable::WriteHTMLPage(THTMLPage& html)
{
    (void)html.ProcessPostedForm();
    const std::string caption = HTMLIntlText(GetCaptionId());
    html.PageBegin(caption, 0);
    html.FormBeginPlain(caption, this, 0, 0);
    WriteSection(html);
    html.PageEnd();
}
