#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pieces of the store generator that turn the source lists of src/store/ into the three areas of the
// resource store. They run at build time inside the generator and are linked into the store library as well,
// so that the tests check the very code that built the program's store.
//
// Numbers are positions: a text's number is the 1-based position of its length byte in the text area, an
// item's number the 1-based position of its 32-bit length word in the binary area. Every entry of the source
// names its number, so that a number stays the same whatever is added or changed around it. Gaps between
// entries are filled with zero bytes, which read as empty texts and as items of length 0.
//
// Failures (bad UTF-8, a character Windows-1252 cannot hold, a text too long, two entries that overlap) are
// reported as a message naming the source line; the generator prints it and the build stops.

// Converts UTF-8 to Windows-1252. False, with a message, for invalid UTF-8 or a character that has no
// Windows-1252 byte.
[[nodiscard]] bool Utf8ToWindows1252(std::string_view utf8, std::string& out, std::string& error);

struct TStoreTextLine {
    std::uint32_t number = 0;
    std::string text; // Windows-1252 bytes
    int sourceLine = 0;
};

struct TStoreItemLine {
    std::uint32_t number = 0;
    std::string fileName; // relative to the folder of the item list
    int sourceLine = 0;
};

struct TStoreImageLine {
    std::uint32_t index = 0;
    std::uint32_t item = 0;
    std::uint32_t descriptor = 0;
    int sourceLine = 0;
};

// The number of entries of the picture table.
constexpr std::uint32_t kStoreImageCount = 506;

// Parsers of the three source lists. Blank lines and lines whose first character is '#' are skipped; a line
// ending in CR LF loses its CR. False with a message on the first bad line.
[[nodiscard]] bool ParseTextLines(std::string_view source, std::vector<TStoreTextLine>& lines, std::string& error);
[[nodiscard]] bool ParseItemLines(std::string_view source, std::vector<TStoreItemLine>& lines, std::string& error);
[[nodiscard]] bool ParseImageLines(std::string_view source, std::vector<TStoreImageLine>& lines, std::string& error);

// Lays the texts out at their numbers: each a length byte and its bytes. False when two texts overlap or a
// number is 0.
[[nodiscard]] bool LayoutTextArea(const std::vector<TStoreTextLine>& lines, std::string& area, std::string& error);

// One item ready for layout: its number and its bytes.
struct TStoreItem {
    std::uint32_t number = 0;
    std::string data;
    int sourceLine = 0;
};

// Lays the items out at their numbers: each a 32-bit length (least significant byte first) and its bytes.
[[nodiscard]] bool LayoutBinaryArea(const std::vector<TStoreItem>& items, std::string& area, std::string& error);

// The picture table: kStoreImageCount entries of two 32-bit words (item number, descriptor), least
// significant byte first; unused entries are zero. False for an index outside 1..kStoreImageCount, an index
// given twice, or an item number that names no item of the binary area.
[[nodiscard]] bool LayoutImageTable(const std::vector<TStoreImageLine>& lines, const std::vector<TStoreItem>& items,
    std::string& table, std::string& error);
