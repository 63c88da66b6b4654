// The table "Line" and the sample tables of the trace blocks ("LineStep_<id>").

#include "html/HTMLBuffer.h"
#include "journal/JrnlContext.h"
#include "journal/SQLDataBase.h"
#include "journal/SQLTable.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "platform/sql/SqlCmd.h"
#include "tree/Nod_BDClass.h"

#include <cmath>

namespace {

constexpr std::int32_t kTextHistorical = 39000;

constexpr TSQLColumn kLineColumns[] = {
    { "LineKind", "TINYINT", TSQLColumnKind::Kind, 0, "Kind", 10 },
    { "LineQOSAdd", "CHAR(127)", TSQLColumnKind::Text, 127, "Address", 10 },
    { "LineTitle", "CHAR(63)", TSQLColumnKind::Text, 63, "Legend", 100 },
};

// The sample's value as the sample tables hold it: 8 decimals at most, trailing zeros removed, a dot whatever
// the kernel's decimal separator; NULL for a value that is no number.
std::string SampleValueText(double value)
{
    if (!std::isfinite(value)) return "NULL";
    std::string text = FloatToStrS(value);
    for (char& c : text)
        if (c == ',') c = '.';
    return text;
}

} // namespace

DORVAN_NOD_CLASS_DEF(TNodSQLT_Line, TNodSQLTable, ClassInfo(1, 0, kDefaultIcon, kTextHistorical))

TNodSQLT_Line* SQLLineTable() { return JrnlContext().sqlLine; }

void SQLTrendQueueSample(TNod& block, const TSQLTrendSample& sample)
{
    if (TNodSQLT_Line* line = JrnlContext().sqlLine; line != nullptr) (void)line->QueueSample(block, sample);
}

void SQLTrendEnsureTable(TNod& block)
{
    if (TNodSQLT_Line* line = JrnlContext().sqlLine; line != nullptr) (void)line->EnsureTraceTable(block);
}

void SQLTrendRegisterLine(TNod& block)
{
    if (TNodSQLT_Line* line = JrnlContext().sqlLine; line != nullptr && line->Enabled())
        (void)line->RegisterLine(block);
}

TNodSQLT_Line::TNodSQLT_Line()
{
    m_options = kOptionNoNewRow;
    SetCaptionText(kTextHistorical);
    JrnlContext().sqlLine = this;
}

TNodSQLT_Line::~TNodSQLT_Line()
{
    if (JrnlContext().sqlLine == this) JrnlContext().sqlLine = nullptr;
}

std::span<const TSQLColumn> TNodSQLT_Line::Columns() const { return kLineColumns; }

std::size_t TNodSQLT_Line::QueuedCount() const
{
    return m_ring.empty() ? 0 : (m_write + kQueueEntries - m_read) % kQueueEntries;
}

bool TNodSQLT_Line::QueueSample(TNod& block, const TSQLTrendSample& sample)
{
    const auto* source = dynamic_cast<const TSQLTrendSource*>(&block);
    if (source == nullptr || !source->SqlPublished()) return false;
    if (m_ring.empty()) m_ring.resize(kQueueEntries);
    std::size_t next = (m_write + 1) % kQueueEntries;
    if (next == m_read) {
        (void)Flush(kFlushWhenFull);
        if (next == m_read) {
            // Still full (the database is down): the oldest sample goes, counted.
            m_read = (m_read + 1) % kQueueEntries;
            m_ring[m_read].path.clear();
            ++m_dropped;
        }
    }
    TQueued& entry = m_ring[next];
    entry.path = block.GetRootPath().substr(0, 127);
    entry.sample = sample;
    m_write = next;
    return true;
}

std::size_t TNodSQLT_Line::Flush(std::size_t n)
{
    std::size_t stored = 0;
    // While the database is not connected the samples stay queued (the newest kept when the ring is full).
    const TSQLDataBase* db = SQLDataBase();
    if (db == nullptr || !db->Connected() || !Enabled() || !TableFound()) return 0;
    for (std::size_t i = 0; i < n && m_read != m_write; ++i) {
        m_read = (m_read + 1) % kQueueEntries;
        TQueued& entry = m_ring[m_read];
        TNod* block = Root() != nullptr ? Root()->FindPath(entry.path) : nullptr;
        entry.path.clear();
        // A block gone or renamed out of reach, or a sample that cannot be stored, is lost (and counted).
        if (block != nullptr && dynamic_cast<TSQLTrendSource*>(block) != nullptr && StoreSample(*block, entry.sample))
            ++stored;
        else
            ++m_dropped;
    }
    return stored;
}

bool TNodSQLT_Line::EnsureTraceTable(TNod& block)
{
    auto* source = dynamic_cast<TSQLTrendSource*>(&block);
    if (source == nullptr || !Enabled() || !source->SqlPublished() || !TableFound()) return false;
    if (source->TrendLineId() != 0) return true;
    const TSQLDataBase* db = SQLDataBase();
    if (db == nullptr || !db->Connected()) return false;
    std::int32_t id = FindLine(block);
    if (id == 0) id = RegisterLine(block);
    if (id == 0) return false;
    std::unique_ptr<TSQLCmd> cmd = RowCmd();
    if (cmd == nullptr || !cmd->Prepare(SQLTableExistsStatement(StepTableName(id)))) return false;
    if (!cmd->OpenQuery()) {
        if (!cmd->ErrorText().empty()
            || !cmd->Prepare("CREATE TABLE " + StepTableName(id)
                + " (LStepDate FLOAT(53) PRIMARY KEY,LStepValue FLOAT(53),LStepKind TINYINT)")
            || !cmd->Execute()) {
            ReportFailure(*cmd);
            return false;
        }
    }
    source->SetTrendLineId(id);
    return true;
}

std::int32_t TNodSQLT_Line::FindLine(TNod& block)
{
    const auto* source = dynamic_cast<const TSQLTrendSource*>(&block);
    if (source == nullptr || !source->SqlPublished() || !TableFound()) return 0;
    std::unique_ptr<TSQLCmd> cmd = RowCmd(false);
    // The path is a bound value: a quote in it is a quote, not the end of a text.
    if (cmd == nullptr || !cmd->Prepare("SELECT ID FROM " + QuotedName() + " WHERE (LineQOSAdd=:P0)")) return 0;
    cmd->AddParamString(block.GetRootPath().substr(0, 127));
    if (!cmd->OpenQuery()) {
        ReportFailure(*cmd);
        return 0;
    }
    return cmd->GetInt(0);
}

std::int32_t TNodSQLT_Line::RegisterLine(TNod& block)
{
    const auto* source = dynamic_cast<const TSQLTrendSource*>(&block);
    if (source == nullptr || !source->SqlPublished() || !TableFound()) return 0;
    const std::int32_t found = FindLine(block);
    const std::int32_t id = found != 0 && SelectRow(found) ? found : InsertRow();
    if (id == 0) return 0;
    SetFieldNumber(LineKind, std::min<std::uint8_t>(source->SqlSampleKind(), 4));
    SetFieldText(LineQOSAdd, block.GetRootPath());
    SetFieldText(LineTitle, block.GetCaption());
    (void)UpdateRow();
    return id;
}

bool TNodSQLT_Line::StoreSample(TNod& block, const TSQLTrendSample& sample)
{
    auto* source = dynamic_cast<TSQLTrendSource*>(&block);
    if (source == nullptr || !Enabled() || !EnsureTraceTable(block) || source->TrendLineId() == 0) return false;
    const std::string table = "\"" + StepTableName(source->TrendLineId()) + "\"";
    const std::string date = SecondsToText(sample.time, kDateCompactLong);
    std::unique_ptr<TSQLCmd> cmd = RowCmd();
    // The time, the value and the status are numbers the program writes; bound, the statements' texts stay the
    // same from one sample to the next (prepared once per connection).
    if (cmd == nullptr || !cmd->Prepare("SELECT LStepDate FROM " + table + " WHERE LStepDate=:P0")) return false;
    cmd->AddParamString(date);
    if (cmd->OpenQuery()) return false; // a sample of that time is stored already
    if (!cmd->ErrorText().empty()) {
        ReportFailure(*cmd);
        // The table may have been dropped by someone else: it is looked for again at the next sample.
        source->SetTrendLineId(0);
        return false;
    }
    const std::string value = SampleValueText(sample.value);
    if (!cmd->Prepare("INSERT INTO " + table + " (LStepDate,LStepValue,LStepKind) VALUES (:P0,"
            + (value == "NULL" ? std::string("NULL") : std::string(":P1")) + ",:P2)"))
        return false;
    cmd->AddParamString(date);
    if (value != "NULL") cmd->AddParamString(value);
    cmd->AddParamInt(sample.status);
    if (!cmd->Execute()) {
        ReportFailure(*cmd);
        source->SetTrendLineId(0);
        return false;
    }
    return true;
}

bool TNodSQLT_Line::Process()
{
    (void)Flush(1);
    return true;
}

void TNodSQLT_Line::StateChanged(TNodCommand kind)
{
    // At stop every queued sample that can be written is written.
    if (kind == TNodCommand::Stop) (void)Flush(kQueueEntries);
    TNodSQLTable::StateChanged(kind);
}

void TNodSQLT_Line::WriteRowForm(THTMLPage& html)
{
    if (html.PageMode() == kPageEdit) TNodSQLTable::WriteRowForm(html);
}

void TNodSQLT_Line::WriteNotes(THTMLPage& html)
{
    html.FormTableBegin(200, 23);
    html.WriteInfoRow("Queued samples", std::to_string(QueuedCount()));
    html.WriteInfoRow("Samples lost", std::to_string(m_dropped));
    html.TableEnd();
}
