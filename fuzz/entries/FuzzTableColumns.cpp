/*
 * Reads up to two query results in turn into the columns of one table actor and checks after each
 * which columns were kept, made or left alone. The input is cut into lists of fields, each list
 * becomes a SELECT of constants giving one row, and the actor reads its columns from that query
 * through a database in a temporary program folder. The actor's columns carry over from the first
 * result to the second, so they are noted before each reading as the reference for the checks
 * after it.
 */
#include "entries/FuzzTableColumns.h"

#include "html/HTMLBuffer.h"
#include "journal/JrnlContext.h"
#include "journal/SQLDataBase.h"
#include "platform/os/Check.h"
#include "platform/os/Files.h"
#include "platform/sql/SqlCmd.h"
#include "synoptic/Syn_ActeurTableau.h"
#include "synoptic/Syn_Style.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

struct TField {
    std::string name;
    char kind = 'T';
    std::string value;
};

// Made on the first call and shared by the later runs of the process. mkdtemp writes the final
// name over the X characters, so the name has to be a writable array.
const std::string& Folder()
{
    static const std::string folder = [] {
        char name[] = "/tmp/dorvan-fuzz-table-XXXXXX";
        Check(::mkdtemp(name) != nullptr, "FuzzTableColumns: no temporary folder");
        return std::string(name) + "/";
    }();
    return folder;
}

// Begins with one result without fields, so an empty input still tests that case. The lines
// "a|I|5", "--" and "b" give a first result with the integer field a of value 5, and a second with
// the text field b, whose value is empty.
std::vector<std::vector<TField>> Results(std::string_view text)
{
    std::vector<std::vector<TField>> results(1);
    std::size_t start = 0;
    while (start < text.size() && results.size() <= 2) {
        // A last line without a newline ends at the text's end; start then passes the size and the
        // loop stops.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line == "--") {
            results.emplace_back();
            continue;
        }
        // Further lines of a full result are dropped, but a "--" is tested before this and still
        // opens the next one.
        if (results.back().size() >= 12) continue;
        TField field;
        int part = 0;
        for (const char c : line) {
            // Only the first two bars cut, so a value may itself hold "|".
            if (c == '|' && part < 2) {
                ++part;
                continue;
            }
            if (c == '\0') continue; // no SQL text holds a NUL
            if (part == 0) field.name += c;
            // The last byte of the part wins, and an empty part leaves the kind at 'T'. A letter
            // that Query does not know is written as text.
            if (part == 1) field.kind = c;
            if (part == 2) field.value += c;
        }
        // A name may stay longer than the 63 characters allowed to a column's field, so the actor
        // has to deal with names over its limit.
        field.name.resize(std::min<std::size_t>(field.name.size(), 80));
        results.back().push_back(field);
    }
    if (results.size() > 2) results.resize(2);
    return results;
}

// Doubles the quote inside the text, as SQL asks, so a value or name cannot end its own literal:
// it's becomes 'it''s'.
std::string Quoted(std::string_view text, char quote)
{
    std::string out(1, quote);
    for (const char c : text) {
        out += c;
        if (c == quote) out += c;
    }
    return out + quote;
}

// The query of a result: each field a constant of its kind under its name.
std::string Query(const std::vector<TField>& fields)
{
    std::string text = "SELECT ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TField& f = fields[i];
        if (i > 0) text += ", ";
        switch (f.kind) {
        case 'I':
            // Going through a number keeps free text out of the query: "5x" gives 5 and "abc"
            // gives 0.
            text += std::to_string(std::atoi(f.value.c_str()));
            break;
        case 'R':
            // The division gives most values a fractional part: "1" is written as 0.142857, with
            // the six decimals of to_string.
            text += std::to_string(std::atof(f.value.c_str()) / 7.0);
            break;
        case 'N':
            text += "NULL";
            break;
        default:
            text += Quoted(f.value, '\'');
            break;
        }
        text += " AS " + Quoted(f.name, '"');
    }
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first, because std::equal with three iterators reads as many
    // characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

void CheckDrawing(TNodWebActTableau& actor, const std::vector<TField>& fields, bool read)
{
    THTMLBuffer html;
    actor.RenderBody(html, TRenderMode::Live, WebStyleRecDefault());
    std::string body = html.ToString();
    // In lower case, one search finds the tag in whatever case it was written.
    for (char& c : body) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the builder's own markup: a name or value holding "<script" is escaped wherever it goes.
    Check(body.find("<script") == std::string::npos, "FuzzTableColumns: a field's text became markup");
    const std::string exported = actor.ExportText();
    const std::size_t lines = static_cast<std::size_t>(std::count(exported.begin(), exported.end(), '\n'));
    // A successful reading has one row, and its export must hold exactly two line ends. In the
    // other cases, such as a failed query over columns kept from before, one or two are accepted.
    if (read) Check(lines == 2, "FuzzTableColumns: the export of one record is not two lines");
    Check(lines >= 1 && lines <= 2, "FuzzTableColumns: the export holds another count of lines");
    (void)fields;
}

} // namespace

void FuzzTableColumns(std::span<const std::uint8_t> bytes)
{
    const std::string previousFolder = ProgramFolder();
    // Holds for the whole life of the tree: the inner block destroys the root and the journal
    // context before the previous folder is put back.
    SetProgramFolder(Folder());
    {
        TJrnlContext jrnlContext;
        TNodRootOwner root = TNodRoot::Create(false);
        auto* db = static_cast<TSQLDataBase*>(TNod::Create(TSQLDataBase::StaticClass(), "DB", *root));
        auto* actor = static_cast<TNodWebActTableau*>(TNod::Create(TNodWebActTableau::StaticClass(), "T1", *root));
        root->Run();
        Check(db->SetBool(true), "FuzzTableColumns: the database is not switched on");
        db->TestNow();
        Check(db->Connected(), "FuzzTableColumns: the database is not connected");
        TNod* script = actor->ChildById(TActTableProp::Script);
        Check(script != nullptr && actor->Items() != nullptr, "FuzzTableColumns: the actor has no text or folder");

        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        for (const std::vector<TField>& fields : Results(text)) {
            // A result without fields becomes a query without rows. It does not count as read, so
            // the columns must stay as they were.
            const std::string query = fields.empty() ? std::string("SELECT 1 WHERE 0 = 1") : Query(fields);
            script->GetBLOB()->Clear();
            script->GetBLOB()->AddStr(query);
            const std::vector<TNodWebActColTableau*> before = actor->Columns();
            // The field names are copied before the reading, so the comparison uses them as they
            // stood then. Afterwards the pointers in before are only compared, not followed.
            std::vector<std::string> beforeFields;
            for (TNodWebActColTableau* column : before) beforeFields.push_back(column->Field());
            actor->ReadColumns();
            const std::vector<TNodWebActColTableau*> after = actor->Columns();
            const bool read = actor->LastError().empty() && !fields.empty();
            if (read) {
                Check(after.size() == fields.size(), "FuzzTableColumns: not one column per field");
                // Each old column can serve one field. If the result names a twice and there was
                // one column a, the first keeps it and the second finds it taken, so it must get a
                // new column.
                std::vector<bool> taken(before.size(), false);
                for (std::size_t i = 0; i < after.size(); ++i) {
                    Check(after[i]->Field().size() <= 63, "FuzzTableColumns: a field name longer than 63");
                    // The column kept for a field is the first not yet taken whose field names it.
                    std::size_t match = before.size();
                    for (std::size_t k = 0; k < before.size(); ++k)
                        if (!taken[k] && SameIgnoringCase(beforeFields[k], after[i]->Field())) {
                            match = k;
                            break;
                        }
                    if (match < before.size()) {
                        taken[match] = true;
                        Check(after[i] == before[match], "FuzzTableColumns: a matching column was not kept");
                    } else {
                        Check(std::find(before.begin(), before.end(), after[i]) == before.end(),
                            "FuzzTableColumns: a column was kept for a field that does not name it");
                    }
                }
            } else {
                Check(after == before, "FuzzTableColumns: a failed reading changed the columns");
            }
            std::set<std::string> names;
            for (TNodWebActColTableau* column : after) {
                Check(column->Parent() == actor->Items(), "FuzzTableColumns: a column outside the folder");
                Check(column->GetName().size() <= 19, "FuzzTableColumns: a column name longer than a node name");
                Check(names.insert(column->GetName()).second, "FuzzTableColumns: two columns of one name");
            }
            CheckDrawing(*actor, fields, read && !after.empty());
        }
    }
    SetProgramFolder(previousFolder);
}
