/*
 * Turns the text, item and picture source lists into the byte images of the three store areas.
 * Parsing comes first: each list goes through ForEachLine and SplitNumbered into records that keep
 * their source line, and texts are converted to Windows-1252 on the way. Layout follows, placing
 * texts and items through one shared template, so both obey the same overlap and size rules. The
 * picture table is checked against the item records, so the items must be collected before it is
 * laid out. Failure travels back as false plus a message, and an output may then be partly filled.
 */
#include "store/StoreBuild.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <functional>

namespace {

// Windows-1252 bytes 0x80 to 0x9F and the characters they stand for; 0 marks the five unused bytes.
constexpr char32_t kHighControls[32] = {
    0x20AC,
    0,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0,
    0x017D,
    0,
    0,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0,
    0x017E,
    0x0178,
};

// Appends one byte, or leaves out untouched and returns false. Code points 0x80 to 0x9F are
// deliberately not copied through: in Windows-1252 those bytes carry other characters, so U+0085
// is refused while U+2026 becomes byte 0x85.
bool EncodeCharacter(char32_t character, std::string& out)
{
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        out.push_back(static_cast<char>(character));
        return true;
    }
    // The position in the table gives the byte: U+0192 sits at position 3 and becomes 0x80 + 3 =
    // 0x83. Reordering the table would change the encoding.
    for (std::size_t i = 0; i < 32; ++i) {
        if (kHighControls[i] != 0 && kHighControls[i] == character) {
            out.push_back(static_cast<char>(0x80 + i));
            return true;
        }
    }
    return false;
}

// Formats a code point for messages with capital digits and at least four of them: 0x41 gives
// "U+0041", 0x20AC gives "U+20AC".
std::string Hex(char32_t value)
{
    char digits[16] = {};
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(value), 16);
    (void)ec;
    std::string text(digits, end);
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    while (text.size() < 4) text.insert(text.begin(), '0');
    return "U+" + text;
}

std::string LinePrefix(int line) { return "line " + std::to_string(line) + ": "; }

// Walks the lines of a source list, skipping blank and comment lines; stops at the first false.
bool ForEachLine(std::string_view source, const std::function<bool(std::string_view, int)>& action)
{
    // Skipped lines are counted too, so the number passed to action is the one an editor shows.
    int number = 0;
    while (!source.empty()) {
        std::size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        // Without a final line feed the rest becomes empty and the loop ends after this line. A
        // source that does end in a line feed gives no extra empty line.
        source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (!action(line, number)) return false;
    }
    return true;
}

// Reads a decimal number, or a hexadecimal one after "0x", that fills the whole text.
bool ReadNumber(std::string_view text, std::uint32_t& value)
{
    int base = 10;
    // A bare "0x" is too short for this branch; it is read as decimal, stops at the x and is
    // refused below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Both tests are needed: ec catches a value above 32 bits or no digits, the end pointer
    // catches trailing characters such as "12a" or "12 ". Signs are refused as well, since the
    // target is unsigned.
    return ec == std::errc() && end == text.data() + text.size();
}

// Splits "number|rest" and reads the number.
bool SplitNumbered(
    std::string_view line, int lineNumber, std::uint32_t& number, std::string_view& rest, std::string& error)
{
    // Only the first bar separates, so a text may contain bars itself: "7|a|b" gives number 7 and
    // rest "a|b". An empty rest is accepted here; callers that need more check it themselves. The
    // rest is a view into the source line.
    std::size_t bar = line.find('|');
    if (bar == std::string_view::npos || !ReadNumber(line.substr(0, bar), number)) {
        error = LinePrefix(lineNumber) + "expected a number, a bar and the rest: \"" + std::string(line) + "\"";
        return false;
    }
    rest = line.substr(bar + 1);
    return true;
}

// Overwrites four bytes that must already exist at the given place; it does not grow the area. The
// value 0x1234 is written as 34 12 00 00.
void AppendU32(std::string& area, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) area[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Lays entries out at their 1-based positions; each entry's bytes come from encode. Shared by texts and items.
template <class TEntry>
bool LayoutAtNumbers(std::vector<const TEntry*> entries, const char* kind, std::size_t lengthSize,
    const std::function<std::string_view(const TEntry&)>& bytesOf, std::string& area, std::string& error)
{
    // Sorting lets the area be built front to back and reduces the overlap test to a comparison
    // with its current end. The sort is stable, so of two equal numbers the later one in the
    // source is reported. The vector is a copy of pointers, so the caller's list keeps its order.
    std::stable_sort(
        entries.begin(), entries.end(), [](const TEntry* a, const TEntry* b) { return a->number < b->number; });
    area.clear();
    const TEntry* previous = nullptr;
    for (const TEntry* entry : entries) {
        if (entry->number == 0) {
            error = LinePrefix(entry->sourceLine) + kind + " number 0 names nothing; numbers start at 1";
            return false;
        }
        std::size_t start = entry->number - 1;
        // A text "abc" with number 1 fills bytes 0 to 3, so the area is 4 bytes long. Number 4
        // starts at byte 3 and is refused, with 5 named as the first free number. An overlap
        // implies an earlier entry, so previous is set here.
        if (start < area.size()) {
            error = LinePrefix(entry->sourceLine) + kind + " " + std::to_string(entry->number) + " overlaps the " + kind
                + " " + std::to_string(previous->number) + " of line " + std::to_string(previous->sourceLine)
                + "; the first free number after it is " + std::to_string(area.size() + 1);
            return false;
        }
        std::string_view bytes = bytesOf(*entry);
        // The limit also keeps the numbers themselves within a signed 32-bit integer, the type in
        // which code quotes them.
        if (start + lengthSize + bytes.size() > 0x7FFFFFFF) {
            error = LinePrefix(entry->sourceLine) + kind + " area would exceed 2 GiB";
            return false;
        }
        // Fills the gap up to the entry with zeros. The overlap test above guarantees this never
        // shrinks the area.
        area.resize(start, '\0');
        area.resize(start + lengthSize, '\0');
        // A single length byte holds at most 255, so texts must arrive already limited, as
        // ParseTextLines does.
        if (lengthSize == 1)
            area[start] = static_cast<char>(bytes.size());
        else
            AppendU32(area, start, static_cast<std::uint32_t>(bytes.size()));
        area.append(bytes);
        previous = entry;
    }
    return true;
}

} // namespace

// Decodes one sequence per round: the lead byte gives the length and the top bits, each further
// byte adds six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC, which EncodeCharacter stores
// as 0x80. On failure out keeps the characters converted so far.
bool Utf8ToWindows1252(std::string_view utf8, std::string& out, std::string& error)
{
    out.clear();
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t character = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            character = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            character = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            character = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            character = lead & 0x07;
            length = 4;
        } else {
            error = "invalid UTF-8 byte at offset " + std::to_string(i);
            return false;
        }
        // Checked before the loop below reads the further bytes, which would otherwise run past
        // the end of the view.
        if (i + length > utf8.size()) {
            error = "truncated UTF-8 sequence at offset " + std::to_string(i);
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                error = "invalid UTF-8 sequence at offset " + std::to_string(i);
                return false;
            }
            character = (character << 6) | (next & 0x3F);
        }
        // Smallest value allowed for each sequence length. A longer form than needed is refused:
        // C0 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are refused too.
        constexpr char32_t kSmallest[5] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (character < kSmallest[length] || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
            error = "invalid UTF-8 sequence at offset " + std::to_string(i);
            return false;
        }
        if (!EncodeCharacter(character, out)) {
            error = "character " + Hex(character) + " has no Windows-1252 byte";
            return false;
        }
        i += length;
    }
    return true;
}

bool ParseTextLines(std::string_view source, std::vector<TStoreTextLine>& lines, std::string& error)
{
    lines.clear();
    return ForEachLine(source, [&](std::string_view line, int lineNumber) {
        TStoreTextLine entry;
        entry.sourceLine = lineNumber;
        std::string_view text;
        if (!SplitNumbered(line, lineNumber, entry.number, text, error)) return false;
        std::string why;
        if (!Utf8ToWindows1252(text, entry.text, why)) {
            error = LinePrefix(lineNumber) + why;
            return false;
        }
        // Measured after conversion, since the stored bytes count: 200 euro signs are 600 bytes of
        // UTF-8 but 200 here.
        if (entry.text.size() > 255) {
            error = LinePrefix(lineNumber) + "text of " + std::to_string(entry.text.size())
                + " bytes; a stored text holds at most 255";
            return false;
        }
        lines.push_back(std::move(entry));
        return true;
    });
}

// Checks only the form of the name; the file is not opened here. The caller turns each line into a
// TStoreItem with its bytes before layout.
bool ParseItemLines(std::string_view source, std::vector<TStoreItemLine>& lines, std::string& error)
{
    lines.clear();
    return ForEachLine(source, [&](std::string_view line, int lineNumber) {
        TStoreItemLine entry;
        entry.sourceLine = lineNumber;
        std::string_view name;
        if (!SplitNumbered(line, lineNumber, entry.number, name, error)) return false;
        // Items come from the store's own folder only.
        if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) {
            error = LinePrefix(lineNumber) + "item file must be a relative name inside the store folder";
            return false;
        }
        entry.fileName = std::string(name);
        lines.push_back(std::move(entry));
        return true;
    });
}

// Range, duplicates and the existence of the item are left to LayoutImageTable, which has the
// items at hand.
bool ParseImageLines(std::string_view source, std::vector<TStoreImageLine>& lines, std::string& error)
{
    lines.clear();
    return ForEachLine(source, [&](std::string_view line, int lineNumber) {
        TStoreImageLine entry;
        entry.sourceLine = lineNumber;
        std::string_view rest;
        if (!SplitNumbered(line, lineNumber, entry.index, rest, error)) return false;
        std::size_t bar = rest.find('|');
        if (bar == std::string_view::npos || !ReadNumber(rest.substr(0, bar), entry.item)
            || !ReadNumber(rest.substr(bar + 1), entry.descriptor)) {
            error = LinePrefix(lineNumber) + "expected index|item|descriptor: \"" + std::string(line) + "\"";
            return false;
        }
        lines.push_back(entry);
        return true;
    });
}

bool LayoutTextArea(const std::vector<TStoreTextLine>& lines, std::string& area, std::string& error)
{
    // The entries point into lines, and the views taken from them point at the texts themselves,
    // so lines must stay unchanged during the layout.
    std::vector<const TStoreTextLine*> entries;
    for (const auto& line : lines) entries.push_back(&line);
    return LayoutAtNumbers<TStoreTextLine>(
        entries, "text", 1, [](const TStoreTextLine& line) { return std::string_view(line.text); }, area, error);
}

bool LayoutBinaryArea(const std::vector<TStoreItem>& items, std::string& area, std::string& error)
{
    std::vector<const TStoreItem*> entries;
    for (const auto& item : items) entries.push_back(&item);
    return LayoutAtNumbers<TStoreItem>(
        entries, "item", 4, [](const TStoreItem& item) { return std::string_view(item.data); }, area, error);
}

bool LayoutImageTable(const std::vector<TStoreImageLine>& lines, const std::vector<TStoreItem>& items,
    std::string& table, std::string& error)
{
    table.assign(kStoreImageCount * 8, '\0');
    // One place more than there are pictures, so the 1-based index can be used directly.
    std::vector<bool> used(kStoreImageCount + 1, false);
    for (const auto& line : lines) {
        if (line.index < 1 || line.index > kStoreImageCount) {
            error = LinePrefix(line.sourceLine) + "picture index " + std::to_string(line.index) + " outside 1.."
                + std::to_string(kStoreImageCount);
            return false;
        }
        if (used[line.index]) {
            error = LinePrefix(line.sourceLine) + "picture index " + std::to_string(line.index) + " given twice";
            return false;
        }
        used[line.index] = true;
        // Item 0 is accepted without a search, so an entry can carry a descriptor and no item. The
        // item must match the start of a listed item; a position inside one is not accepted.
        bool known = line.item == 0 || std::any_of(items.begin(), items.end(), [&](const TStoreItem& item) {
            return item.number == line.item;
        });
        if (!known) {
            error = LinePrefix(line.sourceLine) + "picture " + std::to_string(line.index) + " names item "
                + std::to_string(line.item) + ", which the item list does not hold";
            return false;
        }
        // Index 1 starts at byte 0; index 3 has its item at byte 16 and its descriptor at byte 20.
        AppendU32(table, (line.index - 1) * 8, line.item);
        AppendU32(table, (line.index - 1) * 8 + 4, line.descriptor);
    }
    return true;
}
