/*
 * Rewrites one statement of the program's dialect into the SQL of SQLite or PostgreSQL and notes
 * what kind it is. SQLAdaptStatement first looks for two whole-statement forms, CREATE DATABASE
 * and the sysobjects query for a table, and answers them itself. Any other text has a leading TOP
 * taken off, passes once through TRewriter from left to right, gets its LIMIT, and is then
 * classified from the adapted text. The caller's TSQLAdapted is the shared state: the rewriter
 * appends to its text and counts its markers, so it is reset before each statement.
 */
#include "platform/sql/SqlDialect.h"

#include "platform/os/AsciiText.h"

namespace {

// Head and tail are matched exactly, case and blanks included; a query spelled otherwise goes
// through the general rewriting instead.
constexpr std::string_view kSysObjectsHead = "SELECT * FROM dbo.sysobjects WHERE id = object_id(N'[dbo].[";
constexpr std::string_view kSysObjectsTail = "]') and OBJECTPROPERTY(id, N'IsUserTable') = 1";
constexpr std::string_view kIdentity = "INTEGER IDENTITY (1,1) PRIMARY KEY";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsWordChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view TrimEnd(std::string_view text)
{
    while (!text.empty() && (IsBlank(text.back()) || text.back() == ';')) text.remove_suffix(1);
    return text;
}

// Reads a keyword at pos (case ignored) followed by at least one blank, or the end; advances past the blanks.
bool TakeKeyword(std::string_view text, std::size_t& pos, std::string_view keyword)
{
    // pos moves only on success, so a caller may try another keyword at the same place. The blank
    // required after the keyword keeps "SELECTED" from matching SELECT and "TOP(5)" from matching
    // TOP.
    if (!AsciiStartsWithText(text.substr(pos), keyword)) return false;
    std::size_t after = pos + keyword.size();
    if (after < text.size() && !IsBlank(text[after])) return false;
    while (after < text.size() && IsBlank(text[after])) ++after;
    pos = after;
    return true;
}

// The catalogue query that answers a row when the table exists; its one marker takes the table's name.
std::string TableExistsQuery(TSQLBackend backend)
{
    switch (backend) {
    case TSQLBackend::SQLite:
        // Both queries ignore the case of the table's name: SQLite by NOCASE, PostgreSQL by
        // lowering the value, since the rewriter lowers quoted names and the server folds bare
        // ones.
        return "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE";
    case TSQLBackend::PostgreSQL:
        return "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename = "
               "lower($1)";
    }
    return {};
}

std::string_view IdentityColumn(TSQLBackend backend)
{
    switch (backend) {
    case TSQLBackend::SQLite:
        return "INTEGER PRIMARY KEY AUTOINCREMENT";
    case TSQLBackend::PostgreSQL:
        return "INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    }
    return kIdentity;
}

// "SELECT TOP n rest" -> "SELECT rest" and n; false when the statement does not start so.
bool TakeTop(std::string_view text, std::string& rest, std::string& count)
{
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    const std::size_t select = pos;
    if (!TakeKeyword(text, pos, "SELECT")) return false;
    if (!TakeKeyword(text, pos, "TOP")) return false;
    const std::size_t digits = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    // Needs at least one digit and a blank after them, otherwise the statement stays as written.
    // "SELECT TOP 5 * FROM Log" gives the count "5" and the rest "SELECT * FROM Log"; the count
    // stays text, so its size cannot overflow.
    if (pos == digits || pos >= text.size() || !IsBlank(text[pos])) return false;
    count = std::string(text.substr(digits, pos - digits));
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    rest = std::string(text.substr(0, select)) + std::string(text.substr(select, 6)) + " "
        + std::string(text.substr(pos));
    return true;
}

// The quoted or bare name at pos (a schema prefix included); empty when there is none.
std::string_view NameAt(std::string_view text, std::size_t pos)
{
    const std::size_t start = pos;
    while (pos < text.size()) {
        if (text[pos] == '"') {
            const std::size_t close = text.find('"', pos + 1);
            if (close == std::string_view::npos) return {};
            pos = close + 1;
        } else if (IsWordChar(text[pos])) {
            while (pos < text.size() && IsWordChar(text[pos])) ++pos;
        } else {
            return {};
        }
        // A dot continues the name with its next part, so dbo.Log comes back whole, and quotes
        // around a part are kept.
        if (pos >= text.size() || text[pos] != '.') break;
        ++pos;
    }
    return text.substr(start, pos - start);
}

// Good for one statement: the marker count, the output and m_firstSemicolon all build up during
// Run. It holds adapted by reference, so that object must outlive it.
class TRewriter {
public:
    TRewriter(TSQLBackend backend, TSQLAdapted& adapted)
        : m_backend(backend)
        , m_adapted(adapted)
    { }

    bool Run(std::string_view text, std::string& error)
    {
        // The order of the tests below matters: literals, quoted names and comments are consumed
        // whole, so a "?", ":name" or ";" inside them is neither a marker nor the end of a
        // statement. On failure the output holds only the part written so far.
        std::string& out = m_adapted.text;
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            const bool wordStart = i == 0 || !IsWordChar(text[i - 1]);
            if (c == '\'') {
                if (!CopyQuoted(text, i, '\'', '\'', false, error)) return false;
            } else if ((c == 'N' || c == 'n') && next == '\'' && wordStart) {
                ++i; // N'...' is a text of wide characters; both backends hold every text so
            } else if (c == '"') {
                // PostgreSQL folds bare names to lower case but not quoted ones, so quoted names
                // are lowered to meet the same table. SQLite ignores the case of names and takes
                // them unchanged.
                if (!CopyQuoted(text, i, '"', '"', m_backend == TSQLBackend::PostgreSQL, error)) return false;
            } else if (c == '[' && m_backend == TSQLBackend::PostgreSQL) {
                if (!CopyQuoted(text, i, '[', ']', true, error)) return false;
            } else if (c == '-' && next == '-') {
                const std::size_t end = std::min(text.find('\n', i), text.size());
                out.append(text.substr(i, end - i));
                i = end;
            } else if (c == '/' && next == '*') {
                const std::size_t close = text.find("*/", i + 2);
                if (close == std::string_view::npos) {
                    error = "the statement opens a comment that is not closed";
                    return false;
                }
                out.append(text.substr(i, close + 2 - i));
                i = close + 2;
            } else if (c == ':' && next == ':') {
                // Both colons of a PostgreSQL cast go together; taken singly, the second colon of
                // "x::int" would start a marker named "int".
                out += "::";
                i += 2;
            } else if (c == ':' && IsWordChar(next)) {
                // The name is dropped, so each appearance is a marker of its own: "a = :P0 OR b =
                // :P0" becomes "a = $1 OR b = $2" on PostgreSQL and needs two values.
                ++i;
                while (i < text.size() && IsWordChar(text[i])) ++i;
                Marker();
            } else if (c == '?') {
                ++i;
                Marker();
            } else if (IsWordChar(c) && wordStart) {
                Word(text, i);
            } else {
                // The offset is taken before the ";" is appended, so it points at the ";" itself
                // in the output.
                if (c == ';' && m_firstSemicolon == std::string::npos) m_firstSemicolon = out.size();
                out += c;
                ++i;
            }
        }
        return true;
    }

    // Whether the text holds more than one statement: something other than blanks after a ";".
    bool SeveralStatements() const
    {
        if (m_firstSemicolon == std::string::npos) return false;
        const std::string& out = m_adapted.text;
        // The scan starts on the first ";" and passes over further ones, so "SELECT 1;;" is one
        // statement. A comment after the ";" counts as something.
        for (std::size_t i = m_firstSemicolon; i < out.size(); ++i)
            if (!IsBlank(out[i]) && out[i] != ';') return true;
        return false;
    }

private:
    void Marker()
    {
        // Counting first makes PostgreSQL's numbers start at $1; SQLite's plain "?" are filled by
        // position.
        ++m_adapted.markers;
        if (m_backend == TSQLBackend::SQLite)
            m_adapted.text += '?';
        else
            m_adapted.text += "$" + std::to_string(m_adapted.markers);
    }

    // A literal or quoted name from open to close, a doubled close standing for itself; a quoted name on
    // PostgreSQL is lowered and given in double quotes.
    bool CopyQuoted(std::string_view text, std::size_t& i, char open, char close, bool lowerName, std::string& error)
    {
        std::string& out = m_adapted.text;
        std::size_t pos = i + 1;
        std::string inside;
        for (;;) {
            if (pos >= text.size()) {
                error = open == '\'' ? "the statement opens a text literal that is not closed"
                                     : "the statement opens a quoted name that is not closed";
                return false;
            }
            if (text[pos] == close) {
                // Doubling applies only where both ends are the same character; a name in brackets
                // ends at its first "]". Both characters are kept, so inside can be copied out
                // without escaping it again.
                if (close == open && pos + 1 < text.size() && text[pos + 1] == close) {
                    inside += close;
                    inside += close;
                    pos += 2;
                    continue;
                }
                break;
            }
            inside += text[pos++];
        }
        i = pos + 1;
        if (!lowerName) {
            out += open;
            out += inside;
            out += close;
            return true;
        }
        out += '"';
        for (const char c : inside) {
            // A double quote is plain text inside brackets but would end the new quoted name, so
            // [a"B] becomes "a""b".
            if (c == '"' && open == '[') out += '"';
            out += AsciiLower(c);
        }
        out += '"';
        return true;
    }

    void Word(std::string_view text, std::size_t& i)
    {
        std::string& out = m_adapted.text;
        const std::string_view rest = text.substr(i);
        std::size_t end = i;
        while (end < text.size() && IsWordChar(text[end])) ++end;
        const std::string_view word = text.substr(i, end - i);
        // The identity phrase spans several words, so it is compared with the rest of the text
        // before the single word is looked at. The check behind it refuses a longer last word such
        // as KEYS.
        if (AsciiStartsWithText(rest, kIdentity)
            && (rest.size() == kIdentity.size() || !IsWordChar(rest[kIdentity.size()]))) {
            out += IdentityColumn(m_backend);
            i += kIdentity.size();
            return;
        }
        // PostgreSQL has no TINYINT; SMALLINT is its smallest integer type. The length test makes
        // the prefix match a whole-word match.
        if (m_backend == TSQLBackend::PostgreSQL && word.size() == 7 && AsciiStartsWithText(word, "TINYINT")) {
            out += "SMALLINT";
        } else {
            out += word;
        }
        i = end;
    }

    TSQLBackend m_backend;
    TSQLAdapted& m_adapted;
    std::size_t m_firstSemicolon = std::string::npos; // in the output, outside literals and comments
};

} // namespace

bool SQLAdaptStatement(std::string_view text, TSQLBackend backend, TSQLAdapted& adapted, std::string& error)
{
    adapted = TSQLAdapted {};
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    const std::string_view body = TrimEnd(text.substr(pos));

    std::size_t at = 0;
    if (TakeKeyword(body, at, "CREATE") && TakeKeyword(body, at, "DATABASE")) {
        const std::string_view name = body.substr(at);
        // The name stands in the statement as it is, so it must pass the check first; "CREATE
        // DATABASE" alone fails here on its empty name.
        if (!SQLCheckDataBaseName(name, error)) return false;
        adapted.kind = TSQLStatementKind::CreateDatabase;
        adapted.name = std::string(name);
        // Quoted, the name keeps its case on the server. For SQLite the text stays empty, and kind
        // and name carry the request.
        if (backend == TSQLBackend::PostgreSQL) adapted.text = "CREATE DATABASE \"" + adapted.name + "\"";
        return true;
    }

    // The length test makes sure that head and tail do not overlap and that a name of at least one
    // character lies between them.
    if (body.starts_with(kSysObjectsHead) && body.ends_with(kSysObjectsTail)
        && body.size() > kSysObjectsHead.size() + kSysObjectsTail.size()) {
        const std::string_view name
            = body.substr(kSysObjectsHead.size(), body.size() - kSysObjectsHead.size() - kSysObjectsTail.size());
        // A "]" or "'" in between means that the middle is more than one plain name, so the
        // statement falls through to the rewriter.
        if (name.find_first_of("]'") == std::string_view::npos) {
            adapted.text = TableExistsQuery(backend);
            adapted.markers = 1;
            // The name taken from the statement is the value for the query's one marker.
            adapted.ownValues.emplace_back(name);
            return true;
        }
    }

    std::string source(text);
    std::string top;
    std::string rest;
    if (TakeTop(text, rest, top)) source = std::move(rest);

    TRewriter rewriter(backend, adapted);
    if (!rewriter.Run(source, error)) return false;
    // Asked before LIMIT goes in, because the stored offset would no longer point at the ";": in
    // "SELECT * FROM Log LIMIT 5;" it would land on " LIMIT 5" and make one statement look like
    // several.
    const bool several = rewriter.SeveralStatements();

    if (!top.empty()) {
        // LIMIT goes after everything the statement says, before a closing ";".
        std::string& out = adapted.text;
        std::size_t end = out.size();
        while (end > 0 && (IsBlank(out[end - 1]) || out[end - 1] == ';')) --end;
        out.insert(end, " LIMIT " + top);
    }

    at = 0;
    // The view is taken only after the insert above, which may move the string's memory.
    const std::string_view adaptedBody = adapted.text;
    std::size_t start = 0;
    while (start < adaptedBody.size() && IsBlank(adaptedBody[start])) ++start;
    const std::string_view trimmed = adaptedBody.substr(start);
    // The first call moves at even when INTO does not follow, so at goes back to 0 before SELECT
    // is tried. A list of statements that begins with SELECT is not marked as Select.
    if (TakeKeyword(trimmed, at, "INSERT") && TakeKeyword(trimmed, at, "INTO")) {
        adapted.kind = TSQLStatementKind::Insert;
        adapted.name = std::string(NameAt(trimmed, at));
    } else if (at = 0; TakeKeyword(trimmed, at, "SELECT") && !several) {
        adapted.kind = TSQLStatementKind::Select;
    }
    return true;
}
