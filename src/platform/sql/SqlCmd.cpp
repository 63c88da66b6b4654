/*
 * Runs prepared SQL text on a SQLite or PostgreSQL connection and converts the fields of the
 * answer to the type asked for. A command parses its settings once, takes an idle connection from
 * the cache or makes a new one, and hands it back on destruction if it is reusable. Prepare comes
 * first because it clears text and values; then come the appended text and the parameters, then
 * OpenQuery or Execute, which both go through Run. The rows are read forward from the connection's
 * own statement through m_resultSet, so they are released before the connection is handed on.
 * Failures come back as false with a message kept in the command.
 */
#include "platform/sql/SqlCmd.h"

#include "platform/os/AsciiText.h"
#include "platform/os/Codepage.h"
#include "platform/os/Files.h"
#include "platform/sql/SqlBackend.h"
#include "platform/sql/SqlDialect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The rows the backends handed over in this process: a work counter that tests and benches read, nothing else.
// One loop drives everything: no lock.
std::uint64_t& RowsRead()
{
    static std::uint64_t count = 0;
    return count;
}

// Reads the leading whole number and ignores the rest: "12.7" gives 12 and "1e3" gives 1. The
// floating-point reading is used just when no whole number starts the text, as in ".5e1", which
// gives 5. Text with no number gives 0.
std::int64_t TextToInteger(const std::string& text)
{
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end != text.c_str()) return value;
    return static_cast<std::int64_t>(std::strtod(text.c_str(), nullptr));
}

std::int64_t FloatToInteger(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The key of a connection in the cache: every setting that makes it what it is.
std::string CacheKey(const TSQLConnectionSettings& settings, const std::string& dataFolder)
{
    // Each part carries its length, so a host "db" adds a newline and "2:db", and a newline or
    // colon inside a value cannot make two different settings look alike. The password belongs to
    // the key so that a connection opened with one is not handed to a command that has another.
    std::string key(1, static_cast<char>('0' + static_cast<int>(settings.backend)));
    key += settings.readOnly ? 'R' : 'W';
    for (const std::string* part :
        { &dataFolder, &settings.catalog, &settings.host, &settings.port, &settings.user, &settings.password }) {
        key += '\n';
        key += std::to_string(part->size());
        key += ':';
        key += *part;
    }
    return key;
}

std::string DataFolder() { return ProgramFolder() + "Data/"; }

// Whether every byte of the text is printable ASCII (32 to 127), sixteen at a time: such a text is the same in UTF-8
// and Windows-1252 and has no control character, as nearly every field read has.
bool IsPlainAscii(std::string_view text)
{
    // Taken as signed, a byte of 128 and up is below 0: one comparison with 32 finds both kinds.
    using TBytes = signed char __attribute__((vector_size(16)));
    std::size_t i = 0;
    for (; i + 16 <= text.size(); i += 16) {
        TBytes bytes;
        std::memcpy(&bytes, text.data() + i, 16);
        // The comparison fills each matching byte with ones and the others with zeros, so a single
        // bad byte makes one of the two halves nonzero.
        const TBytes outside = bytes < 32;
        std::uint64_t halves[2];
        std::memcpy(halves, &outside, 16);
        if ((halves[0] | halves[1]) != 0) return false;
    }
    // The last bytes that fill no block: a text of 20 has one block and four bytes here.
    for (; i < text.size(); ++i)
        if (static_cast<signed char>(text[i]) < 32) return false;
    return true;
}

// A field read as text is cut to this many characters.
constexpr std::size_t kSQLFieldTextMax = 255;

} // namespace

// ---- TSQLResultSet ----

TSQLResultSet::TSQLResultSet() = default;

// Defined here because freeing the rows needs the full TSQLRows type, which SqlBackend.h supplies.
TSQLResultSet::~TSQLResultSet() = default;

void TSQLResultSet::Reset(std::unique_ptr<TSQLRows> rows)
{
    m_rows = std::move(rows);
    // Taken once per result, since Holds compares against it at each field access. Without rows it
    // is 0, which makes every field index out of range.
    m_fieldCount = m_rows != nullptr ? m_rows->FieldCount() : 0;
    m_error.clear();
}

bool TSQLResultSet::HasRow() const { return m_rows != nullptr && m_rows->HasRow(); }

bool TSQLResultSet::Next()
{
    // The backend's rows answer false at their end; rows whose connection went say so there.
    if (m_rows == nullptr) return false;
    std::string error;
    const bool row = m_rows->Next(error);
    if (!error.empty()) m_error = error;
    return row;
}

// Steps forward from the current row: on the first of three rows, 2 lands on the third and 3 runs
// off the end and answers false. A count of 0 just tells whether a row is current.
bool TSQLResultSet::MoveBy(int count)
{
    if (count < 0) return false;
    // Next answers false at the end, or on a failure (kept in Error()).
    for (int i = 0; i < count && Next(); ++i) { }
    return HasRow();
}

const TSQLAdapted* TSQLConnection::Adapted(std::string_view text, TSQLBackend backend, bool fewRows, std::string& error)
{
    // The flag is part of the match because the same text is kept with a different kind for few
    // rows. The backend is not compared, so a connection must be asked with the same one each
    // time.
    for (const TAdaptedEntry& entry : m_adapted)
        if (entry.fewRows == fewRows && entry.text == text) return &entry.adapted;
    TAdaptedEntry entry { std::string(text), fewRows, {} };
    // An entry is stored after this succeeds, so a statement that fails is adapted again at the
    // next try.
    if (!SQLAdaptStatement(text, backend, entry.adapted, error)) return nullptr;
    // A query of few rows is read whole: no cursor.
    if (fewRows && entry.adapted.kind == TSQLStatementKind::Select) entry.adapted.kind = TSQLStatementKind::Plain;
    if (m_adapted.size() < kAdaptedMax) {
        // Room for all the entries is taken with the first, so adding later ones does not move
        // those already held.
        m_adapted.reserve(kAdaptedMax);
        m_adapted.push_back(std::move(entry));
        return &m_adapted.back().adapted;
    }
    // Replacement goes round in order of arrival: the 33rd statement overwrites entry 0, the 34th
    // entry 1, and after entry 31 it starts over. A hit does not change the order, so a statement
    // in constant use is also replaced in its turn.
    TAdaptedEntry& replaced = m_adapted[m_nextAdapted];
    m_nextAdapted = (m_nextAdapted + 1) % kAdaptedMax;
    replaced = std::move(entry);
    return &replaced.adapted;
}

std::uint64_t SQLRowsRead() { return RowsRead(); }

void SQLNoteRowsRead(std::uint64_t count) { RowsRead() += count; }

// Counts the current row and those after it: on the second of five rows it gives 4. The rows are
// used up by this, and a failure ends the count as the end does, so Error() has to be looked at to
// tell them apart.
std::int64_t TSQLResultSet::CountToEnd()
{
    std::int64_t count = 0;
    if (!HasRow()) return 0;
    do ++count;
    while (Next());
    return count;
}

int TSQLResultSet::FieldCount() const { return m_fieldCount; }

std::string TSQLResultSet::FieldName(int field) const
{
    // Needs no current row, so the names of an empty result can be read. The range check also
    // covers missing rows, where the count is 0.
    if (field < 0 || field >= FieldCount()) return {};
    return m_rows->FieldName(field);
}

// Case is ignored, the first of several equal names wins, and -1 means there is none.
int TSQLResultSet::FieldIndex(std::string_view name) const
{
    for (int field = 0; field < FieldCount(); ++field)
        if (AsciiSameText(m_rows->FieldName(field), name)) return field;
    return -1;
}

// The guard before m_rows is used for a field: HasRow is false when there are no rows, so
// FieldKind then answers Null without touching the pointer.
bool TSQLResultSet::Holds(int field) const { return field >= 0 && field < m_fieldCount && HasRow(); }

TSQLFieldKind TSQLResultSet::FieldKind(int field) const
{
    return Holds(field) ? m_rows->FieldKind(field) : TSQLFieldKind::Null;
}

bool TSQLResultSet::IsNull(int field) const { return FieldKind(field) == TSQLFieldKind::Null; }

bool TSQLResultSet::AsBoolean(int field) const
{
    switch (FieldKind(field)) {
    case TSQLFieldKind::Null:
        return false;
    case TSQLFieldKind::Boolean:
    case TSQLFieldKind::Integer:
        return m_rows->Integer(field) != 0;
    case TSQLFieldKind::Float:
        return m_rows->Float(field) != 0;
    case TSQLFieldKind::Text:
        break;
    }
    std::string scratch;
    // Trailing blanks go first, so a padded "yes  " still matches. Text that is none of the words
    // counts as a whole number: "2" is true, "0" and "no" are false. "0.5" is false here, though a
    // Float field of 0.5 is true.
    std::string text(m_rows->Text(field, scratch));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    for (const std::string_view yes : { "true", "t", "y", "yes", "on" })
        if (AsciiSameText(text, yes)) return true;
    return TextToInteger(text) != 0;
}

std::int64_t TSQLResultSet::AsInteger(int field) const
{
    // The backend answers Null without a row or for a field out of range.
    if (m_rows == nullptr) return 0;
    std::int64_t value = 0;
    switch (m_rows->KindAndInteger(field, value)) {
    case TSQLFieldKind::Null:
        return 0;
    case TSQLFieldKind::Boolean:
    case TSQLFieldKind::Integer:
        return value;
    case TSQLFieldKind::Float:
        return FloatToInteger(m_rows->Float(field));
    case TSQLFieldKind::Text:
        break;
    }
    std::string scratch;
    return TextToInteger(std::string(m_rows->Text(field, scratch)));
}

double TSQLResultSet::AsFloat(int field) const
{
    switch (FieldKind(field)) {
    case TSQLFieldKind::Null:
        return 0;
    case TSQLFieldKind::Boolean:
    case TSQLFieldKind::Integer:
        return static_cast<double>(m_rows->Integer(field));
    case TSQLFieldKind::Float:
        return m_rows->Float(field);
    case TSQLFieldKind::Text:
        break;
    }
    std::string scratch;
    // The view need not end in a zero byte, which strtod relies on, hence the copy.
    return std::strtod(std::string(m_rows->Text(field, scratch)).c_str(), nullptr);
}

std::string TSQLResultSet::AsText(int field) const
{
    std::string text;
    AsTextInto(field, text);
    return text;
}

void TSQLResultSet::AsTextInto(int field, std::string& out) const
{
    std::string scratch;
    // Copied while scratch is still alive, since the view may point into it. The assignment lets
    // out reuse its memory from row to row.
    out.assign(AsTextView(field, scratch));
}

std::string_view TSQLResultSet::AsTextView(int field, std::string& scratch) const
{
    return m_rows != nullptr ? m_rows->ShownText(field, scratch) : std::string_view();
}

std::string_view TSQLResultSet::AsUtf8View(int field) const
{
    return m_rows != nullptr ? m_rows->ShownUtf8(field) : std::string_view();
}

// ---- TSQLCmd ----

TSQLCmd::TSQLCmd(std::string_view provider, std::string_view password, std::string_view user, std::string_view host,
    std::string_view catalog, TSQLConnectionCache* cache)
    : TSQLCmd(SQLConnectionText(provider, password, user, host, catalog), cache)
{ }

TSQLCmd::TSQLCmd(std::string_view connectionText, TSQLConnectionCache* cache)
    : m_cache(cache)
{
    // Bad text does not throw: the message is kept in m_settingsError as well, because Open and
    // Run clear the command's error and Connect then has to set it again.
    m_settingsOk = ParseSQLConnectionText(connectionText, m_settings, m_settingsError);
    if (!m_settingsOk) {
        SetError(m_settingsError);
        return;
    }
    m_cacheKey = CacheKey(m_settings, DataFolder());
}

TSQLCmd::~TSQLCmd()
{
    // The rows must go first: they read from the connection, and one with rows still being read is
    // not reusable. A connection that is not given away is freed with the command.
    Close();
    if (m_cache != nullptr && m_connection != nullptr && m_connection->Reusable())
        m_cache->Give(m_cacheKey, std::move(m_connection));
}

// The mode is part of both the cache key and the settings a connection is made with, so a change
// drops the connection and builds a new key. It also forgets the prepared statement and its
// values, so it belongs before Prepare.
void TSQLCmd::SetReadOnly(bool readOnly)
{
    if (m_settings.readOnly == readOnly) return;
    Close();
    m_connection.reset();
    m_settings.readOnly = readOnly;
    if (m_settingsOk) m_cacheKey = CacheKey(m_settings, DataFolder());
}

// Settles which connection object to use: the one held, else an idle one from the cache, else a
// new one. It does not open it; Open does so explicitly, and otherwise that is left to the
// connection's Run.
bool TSQLCmd::Connect()
{
    if (!m_settingsOk) {
        SetError(m_settingsError);
        return false;
    }
    if (m_connection == nullptr && m_cache != nullptr) m_connection = m_cache->Take(m_cacheKey);
    if (m_connection == nullptr) {
        switch (m_settings.backend) {
        case TSQLBackend::SQLite:
            m_connection = NewSQLiteConnection(m_settings, DataFolder());
            break;
        case TSQLBackend::PostgreSQL:
            m_connection = NewPostgreSQLConnection(m_settings);
            break;
        }
    }
    return true;
}

bool TSQLCmd::Open()
{
    ClearError();
    if (!Connect()) return false;
    if (m_connection->IsOpen()) return true;
    std::string error;
    if (m_connection->Open(m_timeoutSeconds, error)) return true;
    SetError(error);
    return false;
}

// The text is not checked here; a statement that cannot be adapted fails in Run. Values added
// earlier are gone after this call.
bool TSQLCmd::Prepare(std::string_view text)
{
    Close();
    if (!m_settingsOk) return false;
    m_prepared = true;
    m_text = std::string(text);
    return true;
}

bool TSQLCmd::AppendText(std::string_view text)
{
    if (!m_prepared) return false;
    m_text += text;
    return true;
}

// Values added so far are dropped and must be added again for the whole text. Without a prepared
// statement nothing changes, the values included.
bool TSQLCmd::AppendTextClearParams(std::string_view text)
{
    if (!AppendText(text)) return false;
    m_values.clear();
    return true;
}

void TSQLCmd::AddParamBool(bool value) { m_values.push_back({ TSQLValue::TKind::Bool, value ? 1 : 0, {} }); }

void TSQLCmd::AddParamShort(std::uint16_t value) { m_values.push_back({ TSQLValue::TKind::Int, value, {} }); }

void TSQLCmd::AddParamInt(std::int32_t value) { m_values.push_back({ TSQLValue::TKind::Int, value, {} }); }

void TSQLCmd::AddParamString(std::string_view text)
{
    // Longer text is cut without an error, counted in bytes.
    m_values.push_back({ TSQLValue::TKind::Text, 0, std::string(text.substr(0, kSQLParamStringMax)) });
}

void TSQLCmd::SetTimeout(int seconds) { m_timeoutSeconds = seconds > 0 ? seconds : kSQLDefaultTimeoutSeconds; }

bool TSQLCmd::Run(bool query)
{
    // Everything from the last run is cleared before anything can fail, so a failure leaves no old
    // rows or insert id. Text and values stay, so the same statement can be run again.
    m_resultSet.Reset(nullptr);
    m_hasRows = false;
    m_lastInsertId = 0;
    ClearError();
    if (!Connect()) return false;
    if (!m_prepared) {
        SetError("no statement is prepared");
        return false;
    }
    std::string error;
    // The pointer belongs to the connection's store and lasts until the next Adapted call, so it
    // is used at once and not kept.
    const TSQLAdapted* adapted = m_connection->Adapted(m_text, m_settings.backend, m_fewRows, error);
    if (adapted == nullptr) {
        SetError(error);
        return false;
    }
    std::unique_ptr<TSQLRows> rows;
    if (!m_connection->Run(*adapted, m_values, m_timeoutSeconds, query ? &rows : nullptr, m_lastInsertId, error)) {
        SetError(error);
        return false;
    }
    if (!query) return true;
    if (rows == nullptr) return false; // a statement that answers no rows
    m_resultSet.Reset(std::move(rows));
    m_hasRows = true;
    // For a query, false does not have to mean failure: an empty result also answers false, but
    // with m_hasRows set and no error. Execute answers true whenever the statement ran.
    return m_resultSet.HasRow();
}

bool TSQLCmd::OpenQuery() { return Run(true); }

bool TSQLCmd::Execute() { return Run(false); }

bool TSQLCmd::Next()
{
    const bool row = m_resultSet.Next();
    // Copied to the command so that its caller can tell a broken read from the end of the rows, as
    // both answer false.
    if (!m_resultSet.Error().empty()) SetError(m_resultSet.Error());
    return row;
}

bool TSQLCmd::GetBool(int field) const { return m_resultSet.AsBoolean(field); }

std::int32_t TSQLCmd::GetInt(int field) const
{
    // Values that do not fit stop at the limit instead of wrapping: 3000000000 gives 2147483647.
    // GetWord does the same between 0 and 65535, so -5 gives 0.
    const std::int64_t value = m_resultSet.AsInteger(field);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::uint16_t TSQLCmd::GetWord(int field) const
{
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(m_resultSet.AsInteger(field), 0, 65535));
}

std::string TSQLCmd::GetString(int field) const { return GetStringN(field, kSQLFieldTextMax); }

std::string TSQLCmd::GetStringN(int field, std::size_t n) const { return std::string(GetStringView(field, n)); }

void TSQLCmd::GetStringInto(int field, std::size_t n, std::string& out) const { out.assign(GetStringView(field, n)); }

std::string_view TSQLCmd::GetStringView(int field, std::size_t n) const
{
    // The field read where the backend holds it: cut to 255, control characters dropped, cut to n.
    // Trimmed after the cut: a blank inside the text that the cut leaves last goes too, so that a text read,
    // stored and read again comes back the same.
    std::string_view text = m_resultSet.AsUtf8View(field);
    // Plain text stays a view of the backend's buffer, with no copy. Other text ends up in
    // m_scratch, which the next such read overwrites, so a caller must copy what it wants to keep.
    if (!IsPlainAscii(text)) {
        // Seldom: converted, and made anew without control characters.
        text = Utf8ToWindows1252View(text, m_scratch);
        // Cut after the conversion, when one byte is one character, and before the control
        // characters go: if 5 of the first 255 are control characters, 250 remain.
        if (text.size() > kSQLFieldTextMax) text = text.substr(0, kSQLFieldTextMax);
        // A separate string, because the text being read may itself lie in m_scratch.
        std::string kept;
        kept.reserve(text.size());
        for (const char c : text)
            if (static_cast<unsigned char>(c) >= 32) kept += c;
        m_scratch = std::move(kept);
        text = m_scratch;
    }
    if (text.size() > kSQLFieldTextMax) text = text.substr(0, kSQLFieldTextMax);
    // With n at 4, "AB  CD" is cut to "AB  " and the trim below leaves "AB".
    if (text.size() > n) text = text.substr(0, n);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string TSQLCmd::GetRowText() const
{
    if (!m_resultSet.HasRow()) return {};
    std::string text;
    const int count = m_resultSet.FieldCount();
    for (int field = 0; field < count; ++field) {
        if (field > 0) {
            // Stops once the limit is reached, but the last field may overshoot it: 200
            // characters, a tab and 100 more make 301, which the resize below cuts to 255.
            if (text.size() >= 255) break;
            text += '\t';
        }
        text += GetString(field);
    }
    if (text.size() > 255) text.resize(255);
    return text;
}

// Ends the statement, not the connection, which stays for the next Prepare. The last error and
// insert id also stay readable.
void TSQLCmd::Close()
{
    m_resultSet.Reset(nullptr);
    m_hasRows = false;
    m_prepared = false;
    m_text.clear();
    m_values.clear();
}

void TSQLCmd::SetError(std::string_view message) { m_error = SQLErrorText(message, m_settings.password); }

// ---- TSQLConnectionCache ----

TSQLConnectionCache::TSQLConnectionCache(std::size_t maxIdle)
    : m_maxIdle(maxIdle)
{ }

TSQLConnectionCache::~TSQLConnectionCache() = default;

void TSQLConnectionCache::Clear() { m_idle.clear(); }

std::unique_ptr<TSQLConnection> TSQLConnectionCache::Take(const std::string& key)
{
    // The newest first: it was used last, so it is the likeliest to be still alive.
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
        if (it->first != key) continue;
        // Ownership is moved out before the erase, which would otherwise destroy the connection.
        std::unique_ptr<TSQLConnection> connection = std::move(it->second);
        // A reverse iterator's base is one place past its element, so the next one's base is the
        // element itself. The erase makes the loop's iterators invalid, hence the return right
        // after.
        m_idle.erase(std::next(it).base());
        return connection;
    }
    return nullptr;
}

// The limit counts the connections of all keys together, and the oldest makes room: with a limit
// of 2 and A and B idle, giving C frees A. A limit of 0 keeps none, and the connection is freed on
// return.
void TSQLConnectionCache::Give(const std::string& key, std::unique_ptr<TSQLConnection> connection)
{
    if (m_maxIdle == 0) return;
    if (m_idle.size() >= m_maxIdle) m_idle.erase(m_idle.begin());
    m_idle.emplace_back(key, std::move(connection));
}
