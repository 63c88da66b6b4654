#include "journal/JrnlSqlStore.h"

#include "journal/Nod_Jrnl.h"
#include "journal/SQLDataBase.h"
#include "kernel/K2Time.h"
#include "platform/sql/SqlCmd.h"
#include "tree/Nod_AttribSet.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// Columns of a row of the table, in its order.
namespace Col {
constexpr int Id = 0;
constexpr int DateRec = 1;
constexpr int DateOrg = 2;
constexpr int URL = 3;
constexpr int Site = 4;
constexpr int Caption = 5;
constexpr int State = 6;
constexpr int Kind = 7;
constexpr int GroupSet = 8;
constexpr int Family = 9;
constexpr int Zones = 10;
constexpr int Class = 11;
constexpr int Diff = 12;
constexpr int ToDo = 13;
constexpr int AckGroup = 14;
constexpr int AckInfo = 15;
constexpr int Action = 16;
} // namespace Col

std::string DateText(std::uint32_t date) { return SecondsToText(static_cast<TKernelTime>(date), kDateCompactLong); }

std::uint32_t DateFrom(std::string_view text)
{
    const TKernelTime t = TextToSeconds(text, kDateCompactLong);
    return t > 0 ? static_cast<std::uint32_t>(t) : 0;
}

} // namespace

std::string JrnlLoadStatement(std::int32_t rows)
{
    return "SELECT TOP " + std::to_string(rows) + " * FROM JRNL ORDER BY Id DESC";
}

std::string JrnlLikeLiteral(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 4);
    for (const char c : text) {
        if (c == '!' || c == '_' || c == '%') out += '!';
        out += c;
    }
    return out;
}

void TJrnlSQLStore::Down(std::string_view why)
{
    m_error = why.empty() ? std::string("storage down") : std::string(why);
    m_tableKnown = false;
    // A statement that failed on a connected database is said where the installer looks: the node's Error.
    TSQLDataBase* db = SQLDataBase();
    if (db != nullptr && db->Connected()) db->ReportStorageError(m_error);
    // Said once for each time it goes down (a store that stays down would fill the log on every tick), and not
    // while the database waits for its first test, as it does at every start.
    if (m_said || (db != nullptr && db->Enabled() && !db->Armed())) return;
    m_said = true;
    std::fprintf(stderr, "dorvan: the journal's SQL storage is down: %s\n", m_error.c_str());
}

void TJrnlSQLStore::Up()
{
    if (m_error.empty()) return;
    if (m_said) std::fprintf(stderr, "dorvan: the journal's SQL storage is back\n");
    m_said = false;
    m_error.clear();
    if (TSQLDataBase* db = SQLDataBase()) db->ReportStorageError("");
}

bool TJrnlSQLStore::Done(TSQLCmd& cmd, bool ran)
{
    if (!ran) {
        Down(cmd.ErrorText());
        return false;
    }
    Up();
    return true;
}

bool TJrnlSQLStore::TableExists()
{
    TSQLDataBase* db = SQLDataBase();
    std::unique_ptr<TSQLCmd> cmd = db != nullptr ? db->NewCmd() : nullptr;
    if (cmd == nullptr) return false;
    if (!cmd->Prepare(kJrnlTableExists)) return false;
    const bool found = cmd->OpenQuery();
    if (!found && !cmd->ErrorText().empty()) Down(cmd->ErrorText());
    return found;
}

bool TJrnlSQLStore::Ready()
{
    TSQLDataBase* db = SQLDataBase();
    if (db == nullptr || !db->Connected()) {
        Down(db == nullptr ? "no SQL database node" : "the SQL database is not connected");
        return false;
    }
    if (m_tableKnown) return true;
    // A store that went down is tried again once a second, not on every pass of the scheduler.
    if (!m_error.empty()) {
        const std::int32_t now = Uptime();
        if (now == m_triedAt) return false;
        m_triedAt = now;
    }
    if (!TableExists()) {
        // Made when missing; its outcome is read by asking again.
        std::unique_ptr<TSQLCmd> cmd = db->NewCmd();
        if (cmd == nullptr || !cmd->Prepare(kJrnlCreateTable)) return false;
        if (!cmd->Execute()) {
            Down(cmd->ErrorText());
            return false;
        }
        if (!TableExists()) return false;
    }
    // Reading is not enough: a file made read-only still answers queries. A delete that matches no row (ids
    // start at 1) tells that the table takes writes.
    if (!Delete(0)) return false;
    m_tableKnown = true;
    Up();
    return true;
}

void TJrnlSQLStore::ReadRow(const TSQLCmd& cmd, JrnlEventRecord& record)
{
    // The start reads thousands of rows: what is parsed (dates, kind, groups) is read where the database holds
    // it, each text is copied once, into the record.
    const auto view = [&](int field) { return cmd.GetStringView(field, std::string::npos); };
    // The group sets (255 characters each) are parsed where the database holds them when that is the text the
    // field reader would hand (nearly always): the parse checks each character as it goes, not in a pass of its own.
    const TSQLResultSet* rows = cmd.ResultSet();
    const auto groups = [&](int field, TJrnlGroupSet& set) {
        if (rows == nullptr || !set.AssignPlainHex(rows->AsUtf8View(field))) set.AssignHex(view(field));
    };
    record.Id = cmd.GetInt(Col::Id);
    record.DateRec = DateFrom(view(Col::DateRec));
    record.DateOrg = DateFrom(view(Col::DateOrg));
    cmd.GetStringInto(Col::URL, JrnlLimit::URL, record.URL);
    cmd.GetStringInto(Col::Site, JrnlLimit::Site, record.Site);
    cmd.GetStringInto(Col::Caption, JrnlLimit::Caption, record.Caption);
    cmd.GetStringInto(Col::State, JrnlLimit::State, record.State);
    const std::string_view kind = view(Col::Kind);
    record.Kind = JrnlKindFromChar(kind.empty() ? '?' : kind[0]);
    groups(Col::GroupSet, record.GroupSet);
    record.Family = static_cast<std::int16_t>(cmd.GetInt(Col::Family));
    cmd.GetStringInto(Col::Zones, JrnlLimit::Zones, record.Zones);
    record.Class = static_cast<std::int16_t>(cmd.GetInt(Col::Class));
    record.Diff = cmd.GetBool(Col::Diff);
    cmd.GetStringInto(Col::ToDo, JrnlLimit::ToDo, record.ToDo);
    groups(Col::AckGroup, record.AckGroup);
    cmd.GetStringInto(Col::AckInfo, JrnlLimit::AckInfo, record.AckInfo);
    cmd.GetStringInto(Col::Action, JrnlLimit::Action, record.Action);
}

bool TJrnlSQLStore::PrepareInsert(TSQLCmd& cmd, const JrnlEventRecord& record)
{
    if (!cmd.Prepare(kJrnlInsert)) return false;
    cmd.AddParamString(DateText(record.DateRec));
    cmd.AddParamString(DateText(record.DateOrg));
    cmd.AddParamString(record.URL);
    cmd.AddParamString(record.Site);
    cmd.AddParamString(record.Caption);
    cmd.AddParamString(record.State);
    cmd.AddParamString(std::string(1, JrnlKindChar(record.Kind)));
    cmd.AddParamString(AttribSetToHex(record.GroupSet));
    cmd.AddParamInt(record.Family);
    cmd.AddParamString(record.Zones);
    cmd.AddParamInt(record.Class);
    cmd.AddParamBool(record.Diff);
    cmd.AddParamString(record.ToDo);
    return true;
}

bool TJrnlSQLStore::PrepareUpdate(TSQLCmd& cmd, const JrnlEventRecord& record)
{
    if (!cmd.Prepare(kJrnlUpdate) || !cmd.AppendTextClearParams(kJrnlWhereId)) return false;
    cmd.AddParamString(AttribSetToHex(record.AckGroup));
    cmd.AddParamString(record.AckInfo);
    cmd.AddParamString(record.Action);
    cmd.AddParamInt(record.Id);
    return true;
}

bool TJrnlSQLStore::Load(std::int32_t max, const std::function<bool(JrnlEventRecord&)>& take)
{
    TSQLDataBase* db = SQLDataBase();
    std::unique_ptr<TSQLCmd> cmd = db != nullptr ? db->NewCmd() : nullptr;
    if (cmd == nullptr || max <= 0) return cmd != nullptr;
    const std::int64_t rows = static_cast<std::int64_t>(max) * kLoadFactor;
    if (!cmd->Prepare(JrnlLoadStatement(static_cast<std::int32_t>(std::min<std::int64_t>(rows, kJrnlIdMax)))))
        return false;
    if (!cmd->OpenQuery()) return Done(*cmd, cmd->ErrorText().empty());
    // Rows are read only while the journal takes more: after a long run the table holds many more rows than
    // the list keeps, and the reading stops once it is full.
    JrnlEventRecord record;
    bool more = true;
    do {
        ReadRow(*cmd, record);
        if (record.Id > 0) more = take(record);
    } while (more && cmd->Next());
    const TSQLResultSet* rowsRead = cmd->ResultSet();
    return Done(*cmd, rowsRead == nullptr || rowsRead->Error().empty());
}

bool TJrnlSQLStore::Insert(JrnlEventRecord& record)
{
    TSQLDataBase* db = SQLDataBase();
    if (db == nullptr) return false;
    // In the open batch when there is one to be had, else alone. A batch that is no longer open was committed
    // (by its tick or by another command of the database) or lost (and said so): a new one starts afresh.
    if (!db->BatchOpen()) m_batchIds.clear();
    TSQLCmd* batch = db->Batch([this](const std::string& error) { BatchLost(error); });
    std::unique_ptr<TSQLCmd> alone = batch == nullptr ? db->NewCmd() : nullptr;
    TSQLCmd* cmd = batch != nullptr ? batch : alone.get();
    if (cmd == nullptr || !PrepareInsert(*cmd, record)) return false;
    if (!cmd->Execute()) {
        // A row that fails in a batch may have taken the batch with it (SQLite rolls back a transaction on a
        // full disk or an I/O error): the whole batch is given up, and its events are said lost.
        const std::string error = cmd->ErrorText();
        if (batch != nullptr) db->RollBackBatch(error);
        Down(error);
        return false;
    }
    Up();
    // The id is the one this INSERT made; a table that gave none (or one past the journal's range) took a row
    // the journal cannot number: it is taken back.
    const std::int64_t id = cmd->LastInsertId();
    if (id <= 0 || id > kJrnlIdMax) {
        if (id > 0) (void)Delete(static_cast<std::int32_t>(id));
        return false;
    }
    record.Id = static_cast<std::int32_t>(id);
    if (batch != nullptr) m_batchIds.push_back(record.Id);
    return true;
}

void TJrnlSQLStore::CommitBatch()
{
    if (TSQLDataBase* db = SQLDataBase()) db->CommitBatch();
    m_batchIds.clear();
}

bool TJrnlSQLStore::BatchOpen() const
{
    const TSQLDataBase* db = SQLDataBase();
    return db != nullptr && db->BatchOpen();
}

void TJrnlSQLStore::BatchLost(const std::string& error)
{
    m_lost.insert(m_lost.end(), m_batchIds.begin(), m_batchIds.end());
    m_batchIds.clear();
    Down(error);
}

std::vector<std::int32_t> TJrnlSQLStore::TakeLost() { return std::exchange(m_lost, {}); }

bool TJrnlSQLStore::Update(const JrnlEventRecord& record)
{
    TSQLDataBase* db = SQLDataBase();
    std::unique_ptr<TSQLCmd> cmd = db != nullptr ? db->NewCmd() : nullptr;
    if (cmd == nullptr || !PrepareUpdate(*cmd, record)) return false;
    return Done(*cmd, cmd->Execute());
}

bool TJrnlSQLStore::Delete(std::int32_t id)
{
    TSQLDataBase* db = SQLDataBase();
    std::unique_ptr<TSQLCmd> cmd = db != nullptr ? db->NewCmd() : nullptr;
    if (cmd == nullptr || !cmd->Prepare(kJrnlDelete) || !cmd->AppendTextClearParams(kJrnlWhereIdKill)) return false;
    cmd->AddParamInt(id);
    return Done(*cmd, cmd->Execute());
}

bool TJrnlSQLStore::Purge(std::string_view url)
{
    if (url.empty()) return true;
    TSQLDataBase* db = SQLDataBase();
    std::unique_ptr<TSQLCmd> cmd = db != nullptr ? db->NewCmd() : nullptr;
    if (cmd == nullptr || !cmd->Prepare(kJrnlDelete) || !cmd->AppendTextClearParams(kJrnlWherePurge)) return false;
    cmd->AddParamString(url);
    cmd->AddParamString(JrnlLikeLiteral(url) + "?%");
    return Done(*cmd, cmd->Execute());
}

std::int32_t TJrnlSQLStore::QueryNumber(std::string_view statement)
{
    TSQLDataBase* db = SQLDataBase();
    std::unique_ptr<TSQLCmd> cmd = db != nullptr ? db->NewCmd() : nullptr;
    if (cmd == nullptr || !cmd->Prepare(statement)) return 0;
    if (!cmd->OpenQuery()) {
        (void)Done(*cmd, cmd->ErrorText().empty());
        return 0;
    }
    return cmd->GetInt(0);
}

std::int32_t TJrnlSQLStore::MaxId() { return QueryNumber(kJrnlMaxId); }

std::int32_t TJrnlSQLStore::Count() { return QueryNumber(kJrnlCount); }
