/*
 * Exercises two text helpers of the graph actors, chosen by the parity of the first byte.
 * DropDownItems parses the rest once and compares the items with the separators in it. MaskWrites
 * instead applies a chain of field writes, each to the list the one before left, and reads the
 * fields back after each write.
 */
#include "entries/FuzzGraphActors.h"

#include "graph/Graph_Actors.h"
#include "platform/os/Check.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

void DropDownItems(std::string_view list)
{
    const std::vector<TDropDownItem> items = GraphDropDownItems(list);
    // One field more than there are separators, empty fields included: "a=1||b" must give 3 items,
    // while an empty list gives none.
    const std::size_t fields = list.empty() ? 0 : static_cast<std::size_t>(std::ranges::count(list, '|')) + 1;
    Check(items.size() == fields, "an item list read into another number of items");
    for (const TDropDownItem& item : items) {
        Check(item.caption.size() <= 255 && item.value.size() <= 255, "an item beyond 255 bytes");
        Check(item.caption.find('|') == std::string::npos && item.value.find('|') == std::string::npos,
            "an item holding the separator");
        Check(
            item.value.empty() || (item.value.front() != ' ' && item.value.back() != ' '), "a value with outer blanks");
        Check(item.caption.find('=') == std::string::npos, "a caption past the first '='");
    }
}

void MaskWrites(std::span<const std::uint8_t> bytes)
{
    std::string list;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int n = bytes[at++] % 8; // 0, 6 and 7 address no field
        std::string value;
        // The stop at 400 bytes still lets one value outgrow the 255-byte list, so the cutting is
        // exercised.
        while (at < bytes.size() && bytes[at] != '\n' && value.size() < 400)
            value.push_back(static_cast<char>(bytes[at++]));
        if (at < bytes.size()) ++at;
        const std::string written = GraphMaskReplace(list, n, value);
        Check(written.size() <= 255, "a mask list beyond 255 bytes");
        const std::string read = GraphMaskField(written, n);
        // An exact read-back is asked only for a real field, a value without a comma and a list
        // below 255 bytes, since one of exactly 255 may have been cut.
        if (n >= 1 && n <= 5 && value.find(',') == std::string::npos && written.size() < 255)
            Check(read == value, "a written mask field read back otherwise");
        for (int field = 1; field <= 5; ++field)
            Check(GraphMaskField(written, field).size() <= written.size(), "a field longer than its list");
        list = written;
    }
}

} // namespace

void FuzzGraphActors(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    const auto rest = bytes.subspan(1);
    if (bytes[0] % 2 == 0)
        DropDownItems(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
    else
        MaskWrites(rest);
}
