// The table "WValue": the values the SQL publications publish, and the write-back channel through which an
// outside application writes into the published nodes.

#include "html/HTMLBuffer.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "journal/SQLDataBase.h"
#include "journal/SQLTable.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "platform/sql/SqlCmd.h"
#include "tree/Nod_BDClass.h"

#include <unordered_set>

namespace {

constexpr std::int32_t kTextValue = 99776;

constexpr std::int32_t kPictureWritten = 34979;
constexpr std::int32_t kPictureRequested = 29669;
constexpr std::int32_t kPictureFault = 35159;

constexpr TSQLColumn kValueColumns[] = {
    { "ValueSrc", "CHAR(63)", TSQLColumnKind::Text, 63, "Site", 10 },
    { "ValueQOSAdd", "CHAR(127)", TSQLColumnKind::Text, 127, "Address", 10 },
    { "ValueKind", "INT", TSQLColumnKind::Kind, 0, "Kind", 10 },
    { "ValueTitle", "CHAR(63)", TSQLColumnKind::Text, 63, "Legend", 100 },
    { "ValueInfo", "CHAR(255)", TSQLColumnKind::Text, 255, "Information", 100 },
    { "ValueTime", "CHAR(15)", TSQLColumnKind::Text, 15, "Date", 100 },
    { "ValueReadData", "CHAR(255)", TSQLColumnKind::Text, 255, "ValueReadData", 100 },
    { "ValueReadStatus", "INT", TSQLColumnKind::Int, 0, "R.Status", 10 },
    { "ValueWriteData", "CHAR(255)", TSQLColumnKind::Text, 255, "ValueWriteData", 100 },
    { "ValueWriteStatus", "INT", TSQLColumnKind::Int, 0, "W.Status", 10 },
    { "ValueWriteEnable", "BIT", TSQLColumnKind::Bool, 0, "W.Enable", 10 },
};

const char* FamilyName(std::int64_t family)
{
    switch (family) {
    case 1:
        return "Digital";
    case 2:
        return "Analog";
    case 3:
        return "String";
    case 4:
        return "Blob";
    default:
        return "---";
    }
}

// Whether a path field reads as the outside application wrote it (trailing blanks aside: a CHAR column pads with
// them): the layer's reading drops control characters and cuts long texts, and a path so changed may name another
// node than the one meant. Such a path names nothing.
bool ReadAsHeld(const TSQLCmd& cmd, int field, std::string_view read)
{
    const TSQLResultSet* rows = cmd.ResultSet();
    if (rows == nullptr) return false;
    std::string_view held = rows->AsUtf8View(field);
    while (!held.empty() && held.back() == ' ') held.remove_suffix(1);
    bool ascii = true;
    for (const char c : held) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
        ascii = ascii && byte < 0x80;
    }
    // A text beyond ASCII is converted on reading, and is only compared in the characters the conversion keeps.
    return !ascii || held == read;
}

} // namespace

DORVAN_NOD_CLASS_DEF(TNodSQLT_Value, TNodSQLTable, ClassInfo(1, 0, kDefaultIcon, kTextValue))

TNodSQLT_Value* SQLValueTable() { return JrnlContext().sqlValue; }

TNodSQLT_Value::TNodSQLT_Value()
{
    m_options = kOptionNoNewRow;
    SetCaptionText(kTextValue);
    JrnlContext().sqlValue = this;
}

TNodSQLT_Value::~TNodSQLT_Value()
{
    if (JrnlContext().sqlValue == this) JrnlContext().sqlValue = nullptr;
}

std::span<const TSQLColumn> TNodSQLT_Value::Columns() const { return kValueColumns; }

std::int32_t TNodSQLT_Value::StatusPicture(std::int64_t status)
{
    if (status == kWriteDone) return kPictureWritten;
    if (status == kWriteRequested) return kPictureRequested;
    if (status >= 100 && status <= 199) return kPictureFault;
    return 0;
}

std::int32_t TNodSQLT_Value::FindValueRow(std::string_view source, TNod& node)
{
    if (!TableFound()) return 0;
    std::unique_ptr<TSQLCmd> cmd = RowCmd(false);
    // The label and the path are bound values: a quote in a label is a quote.
    if (cmd == nullptr
        || !cmd->Prepare("SELECT ID FROM " + QuotedName() + " WHERE (ValueSrc=:P0) AND (ValueQOSAdd=:P1)"))
        return 0;
    cmd->AddParamString(source.substr(0, 63));
    cmd->AddParamString(node.GetRootPath().substr(0, 127));
    if (!cmd->OpenQuery()) {
        ReportFailure(*cmd);
        return 0;
    }
    return cmd->GetInt(0);
}

bool TNodSQLT_Value::PublishValue(std::string_view source, const TSQLPushRecord& record)
{
    if (!TableFound() || record.node == nullptr) return false;
    TNod& node = *record.node;
    const std::int32_t found = FindValueRow(source, node);
    if (found == 0 || !SelectRow(found)) {
        if (InsertRow() == 0) return false;
    }
    SetFieldText(ValueSrc, source);
    SetFieldText(ValueQOSAdd, node.GetRootPath());
    const auto type = static_cast<TQodType>(record.type);
    SetFieldNumber(ValueKind, std::min<std::uint8_t>(QodTypeFamily(type), 4));
    SetFieldText(ValueTitle, node.GetCaption());
    SetFieldText(ValueTime, SecondsToText(UtcToLocal(record.time), kDateCompactLong));
    switch (type) {
    case TQodType::Boolean:
        SetFieldText(ValueReadData, record.boolean ? "True" : "False");
        break;
    case TQodType::Small:
    case TQodType::Short:
    case TQodType::Long:
        SetFieldText(ValueReadData, std::to_string(record.integer));
        break;
    case TQodType::Single:
    case TQodType::Double:
        // The kernel's decimal separator (a comma by default), as the station shows its values.
        SetFieldText(ValueReadData, FloatToStrS(record.real));
        break;
    case TQodType::String:
        SetFieldText(ValueReadData, record.text);
        break;
    default:
        break;
    }
    SetFieldNumber(ValueReadStatus, record.flag != 0 ? kStatusFlagged : kStatusGood);
    SetFieldNumber(ValueWriteEnable, (node.Attrib() & kAttrWritable) != 0 ? 1 : 0);
    return UpdateRow();
}

std::int32_t TNodSQLT_Value::PollWrites(const std::function<bool(TNod&)>& mayWrite)
{
    if (!TableFound()) return 0;
    std::int32_t count = 0;
    // A row answered once and offered again (its status update did not take it out of the selection) ends
    // the poll: it never loops.
    std::unordered_set<std::int32_t> answered;
    for (;;) {
        std::unique_ptr<TSQLCmd> cmd = RowCmd(false);
        if (cmd == nullptr
            || !cmd->Prepare(
                "SELECT ID,ValueQOSAdd,ValueWriteData FROM " + QuotedName() + " WHERE ValueWriteStatus = 10"))
            break;
        if (!cmd->OpenQuery()) {
            ReportFailure(*cmd);
            break;
        }
        const std::int32_t id = cmd->GetInt(0);
        const std::string path = cmd->GetStringN(1, 127);
        const bool pathAsHeld = ReadAsHeld(*cmd, 1, path);
        const std::string data = cmd->GetString(2);
        cmd.reset();
        if (!answered.insert(id).second) break;
        TNod* node = path.empty() || !pathAsHeld || Root() == nullptr ? nullptr : Root()->FindPath(path);
        std::int32_t status = kWriteNoNode;
        if (node != nullptr) {
            status = kWriteRefused;
            // Only a node published by the station and keeping its value takes a write from outside; a value
            // the node refuses is answered as refused.
            if ((node->Attrib() & kAttrWritable) != 0 && mayWrite && mayWrite(*node) && node->SetValueText(data)) {
                status = kWriteDone;
                if (TNodJrnl* journal = JrnlContext().journal)
                    (void)journal->AddSystemEvent(node, "SQL write: " + data);
            }
        }
        if (!UpdateField(id, "ValueWriteStatus", status)) break;
        ++count;
    }
    return count;
}

void TNodSQLT_Value::WriteCell(THTMLPage& html, std::size_t column)
{
    if (column >= m_row.size()) return TNodSQLTable::WriteCell(html, column);
    switch (column) {
    case ValueKind:
        html.Tag("<td nowrap>").Text(FamilyName(m_row[column].number)).Tag("</td>");
        return;
    case ValueReadStatus:
    case ValueWriteStatus:
    case ValueWriteEnable: {
        const std::int64_t number = m_row[column].number;
        const std::int32_t picture
            = column == ValueWriteEnable ? (number != 0 ? kPictureWritten : 0) : StatusPicture(number);
        if (m_inForm)
            html.Tag("<td title=\"");
        else
            html.Tag("<td align=\"center\" title=\"");
        html.Text(std::to_string(number)).Tag("\">");
        if (picture != 0) html.WriteLibImageAlt(picture, std::to_string(number));
        html.Tag("</td>");
        return;
    }
    default:
        TNodSQLTable::WriteCell(html, column);
        return;
    }
}

void TNodSQLT_Value::WriteRowForm(THTMLPage& html)
{
    if (html.PageMode() == kPageEdit) TNodSQLTable::WriteRowForm(html);
}
