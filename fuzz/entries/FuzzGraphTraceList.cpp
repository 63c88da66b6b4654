/*
 * Reads the input as a trace list, writes the rows that are fit for it back as lines, and reads
 * those again. Rows does both readings and checks each row as it comes. The second result must
 * equal the chosen rows, in the same order.
 */
#include "entries/FuzzGraphTraceList.h"

#include "graphcontrol/WGrphTraceDispo.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

struct TRow {
    std::string text;
    std::string resource;
    std::string path;
    bool operator==(const TRow&) const = default;
};

std::vector<TRow> Rows(std::string_view block)
{
    std::vector<TRow> rows;
    const int count = plotwing::ReadTraceList(block, [&](const plotwing::TTraceListRow& row) {
        for (const std::string_view field : { row.text, row.resource, row.path })
            Check(field.size() <= 255 && field.find('\r') == std::string_view::npos,
                "FuzzGraphTraceList: a field past its line");
        // The fields are copied into strings of their own, since the rows are used after the
        // reader has returned.
        rows.push_back({ std::string(row.text), std::string(row.resource), std::string(row.path) });
    });
    Check(count == static_cast<int>(rows.size()), "FuzzGraphTraceList: the count is not the rows given");
    return rows;
}

// TAB parts the columns, CR and LF end a line, and brackets frame the resource, so a field with
// one of them could read back differently.
bool Plain(std::string_view field) { return field.find_first_of("\t\r\n[]") == std::string_view::npos; }

} // namespace

void FuzzGraphTraceList(std::span<const std::uint8_t> bytes)
{
    const std::string_view block(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::vector<TRow> rows = Rows(block);
    // Rows whose fields the list's own separators cannot confuse are written back as the service writes them.
    std::vector<TRow> plain;
    std::string written;
    for (const TRow& row : rows) {
        if (!Plain(row.text) || !Plain(row.resource) || !Plain(row.path) || row.path.empty() || row.text.empty()
            || row.text.front() == ' ' || row.resource.empty())
            continue;
        // Path "/a", resource "R" and text "Flow" give /a, TAB, 1, TAB, [R] Flow: 13 characters, 6
        // of them added. Fields of up to 249 characters together therefore fit the 255 of a line.
        const std::string line = row.path + "\t1\t[" + row.resource + "] " + row.text;
        if (line.size() > 255) continue; // a longer line would be cut
        plain.push_back(row);
        written += line + "\r\n";
    }
    Check(Rows(written) == plain, "FuzzGraphTraceList: rows do not read back");
}
