/*
 * Builds, splits, filters and compares byte texts, translates between URLs and object tree paths,
 * and clears, compares and sorts raw memory. Larger operations are composed of smaller ones: the
 * field functions find their place through NthSeparator or StrFieldView, StrSetField joins the
 * outputs of StrFieldsTo and StrFieldsFrom, and case folding rests on UpCaseChar and LowCaseChar.
 * Limits are applied in bytes, and excess text is dropped without any signal to the caller. No
 * state is kept between calls, so they need no particular order, but StrSplitViews, StrSplitAt and
 * StrFieldView return views that are valid only while the caller's text lives unchanged.
 */
#include "kernel/K2ToolStr.h"

#include "kernel/K2HeapSort.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <cstring>

namespace {

// Only the space counts, so the trimming functions leave tabs and line ends in place.
bool IsBlank(char character) { return character == ' '; }
// The cast matters where char is signed: an accented letter such as code 0xE9 would be negative
// there and would wrongly end a word.
bool IsWordChar(char character) { return static_cast<std::uint8_t>(character) > 32; }
char LowCaseChar(char character) { return character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character; }

// Position of the n-th (1-based) separator, or npos.
std::size_t NthSeparator(std::string_view text, int n, char separator)
{
    // While nothing is found yet, npos makes the search start at 0; later rounds start one past
    // the last hit. For "a|b|c" and n = 2 the hits are 1 and then 3, so 3 is returned. An n of 0
    // or less skips the loop and gives npos.
    std::size_t position = std::string_view::npos;
    for (int found = 0; found < n; ++found) {
        position = text.find(separator, position == std::string_view::npos ? 0 : position + 1);
        if (position == std::string_view::npos) return position;
    }
    return position;
}

} // namespace

std::string StrCut(std::string_view text, std::size_t limit) { return std::string(text.substr(0, limit)); }

// At 255 bytes the character is silently dropped.
void StrAddChar(std::string& text, char character)
{
    if (text.size() < kShortStringMax) text += character;
}

void StrAppend(std::string& text, std::string_view other)
{
    // The size test must come first: for a text already longer than 255 the unsigned subtraction
    // would wrap and let everything through. With 250 bytes present, only the first 5 of the other
    // text are added.
    if (text.size() < kShortStringMax) text.append(other.substr(0, kShortStringMax - text.size()));
}

void StrAppendInt(std::string& text, std::int64_t value) { StrAppend(text, IntToStrS(value)); }

void StrAppendTab(std::string& text, std::string_view other)
{
    StrAddChar(text, '\t');
    StrAppend(text, other);
}

std::string StrOfChar(std::size_t n, char character) { return std::string(std::min(n, kShortStringMax), character); }

std::string StrFromMem(const void* memory, std::ptrdiff_t n)
{
    // The count is signed so that a negative length, for example from a subtraction of positions,
    // gives an empty text instead of a huge size. Zero bytes inside the block are copied like any
    // others.
    if (memory == nullptr || n <= 0) return {};
    return std::string(static_cast<const char*>(memory), std::min<std::size_t>(n, kShortStringMax));
}

void StrToPChar(std::string_view text, char* memory, std::size_t size)
{
    if (memory == nullptr || size == 0) return;
    // One byte is reserved for the terminator, so a size of 4 takes "abcdef" as "abc" and a 0. The
    // test above keeps size - 1 from wrapping.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(memory, text.data(), n);
    memory[n] = 0;
}

std::string PCharToStr(const char* memory)
{
    if (memory == nullptr) return {};
    // strnlen stops after 255 bytes, so memory without a terminator is not read beyond that.
    return std::string(memory, strnlen(memory, kShortStringMax));
}

std::vector<std::string_view> StrSplitViews(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        // The field is stored before the end test, which is what delivers the last field and the
        // single empty field of an empty text. "a||b" gives "a", an empty field and "b".
        fields.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return fields;
        start = at + 1;
    }
}

std::string_view StrSplitAt(const std::vector<std::string_view>& fields, std::size_t i)
{
    return i < fields.size() ? fields[i] : std::string_view();
}

// Field n starts one past separator n - 1 and runs to the next separator or the end of the text.
// In "a|bc|d" field 2 starts at 2 and ends before 4, giving "bc". A field that does not exist and
// a field that is empty both come back as an empty view, so the caller cannot tell them apart.
std::string_view StrFieldView(std::string_view text, int n, char separator)
{
    if (n < 1) return {};
    std::size_t start = 0;
    if (n > 1) {
        const std::size_t position = NthSeparator(text, n - 1, separator);
        if (position == std::string_view::npos) return {};
        start = position + 1;
    }
    const std::size_t end = text.find(separator, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string StrExtractField(std::string_view text, int n, char separator)
{
    return StrCut(StrFieldView(text, n, separator));
}

int StrFieldCount(std::string_view text, char separator)
{
    // An empty text counts as one field, in line with StrSplitViews.
    return static_cast<int>(std::count(text.begin(), text.end(), separator)) + 1;
}

// The separator is fixed to "|" here and in StrFieldBool and StrFieldStr. The field is cut to 255
// bytes before it is parsed, and the range is applied to the parsed number, so a value of 12 with
// a range of 0 to 10 gives 10.
std::int32_t StrFieldInt(std::string_view text, int n, std::int32_t min, std::int32_t max)
{
    return IntClamp(StrToIntS(StrExtractField(text, n, '|')), min, max);
}

bool StrFieldBool(std::string_view text, int n) { return StrToBool(StrExtractField(text, n, '|')); }

std::string StrFieldStr(std::string_view text, int n, std::size_t length)
{
    return StrCut(StrExtractField(text, n, '|'), length);
}

std::string StrBeforeChar(std::string_view text, char character)
{
    // When the character is absent, find gives npos and the whole text is returned; StrAfterChar
    // answers the same case with an empty text.
    return StrCut(text.substr(0, text.find(character)));
}

std::string StrAfterChar(std::string_view text, char character)
{
    const std::size_t position = text.find(character);
    if (position == std::string_view::npos) return {};
    return StrCut(text.substr(position + 1));
}

std::string StrFieldsFrom(std::string_view text, int n, char separator)
{
    // Field 1 has no separator before it, so n must be at least 2; anything lower gives an empty
    // text.
    if (n < 2) return {};
    const std::size_t position = NthSeparator(text, n - 1, separator);
    if (position == std::string_view::npos || position + 1 >= text.size()) return {};
    return StrCut(text.substr(position + 1));
}

// Keeps everything before separator n. A text with fewer separators is returned whole, and so is
// the text for an n of 0 or less.
std::string StrFieldsTo(std::string_view text, int n, char separator)
{
    if (n <= 0) return StrCut(text);
    const std::size_t position = NthSeparator(text, n, separator);
    if (position == std::string_view::npos) return StrCut(text);
    return StrCut(text.substr(0, position));
}

// Rebuilds the text from the fields before n, the new value and the fields after n. Setting field
// 2 of "a|b|c" to "X" joins "a", "X" and "c" into "a|X|c". An n of 0 or less changes nothing.
std::string StrSetField(std::string_view text, int n, char separator, std::string_view value)
{
    if (n <= 0) return StrCut(text);
    std::string result = n == 1 ? std::string() : StrFieldsTo(text, n - 1, separator);
    if (!result.empty()) {
        // Missing fields in between are filled in as empty ones. For the text "a" and n = 4 the
        // count starts at 1, two separators are added here and one more below, so the value lands
        // in field 4: "a|||X".
        for (int fields = StrFieldCount(result, separator); fields < n - 1; ++fields) result += separator;
        result += separator;
        result += value;
    } else {
        result = value;
    }
    // The tail is read from the original text, so separators inside the new value cannot shift
    // which fields are kept.
    const std::string tail = StrFieldsFrom(text, n + 1, separator);
    if (!tail.empty()) {
        result += separator;
        result += tail;
    }
    return StrCut(result);
}

// The suffix is inserted in front of each separator, so "a|b|c" with suffix "x" becomes "ax|bx|c".
// A text without a separator is returned as it is.
std::string StrSuffixFields(std::string_view text, std::string_view suffix, char separator)
{
    if (StrFieldCount(text, separator) < 2) return StrCut(text);
    std::string result;
    for (const char character : text) {
        if (character == separator) result += suffix;
        result += character;
    }
    // All or nothing: a result that grows too long is given up for the original text, rather than
    // cut in the middle of a field.
    if (result.size() > 254) return StrCut(text);
    return result;
}

// Words are runs of bytes above 32, so spaces, tabs and line ends all separate them and a run of
// separators counts once. Word 2 of "  ab  cd" is "cd"; asking for word 3 gives an empty text.
std::string StrExtractWord(std::string_view text, int n)
{
    if (n < 1) return {};
    std::size_t position = 0;
    for (int word = 1;; ++word) {
        while (position < text.size() && !IsWordChar(text[position])) ++position;
        if (position >= text.size()) return {};
        const std::size_t start = position;
        while (position < text.size() && IsWordChar(text[position])) ++position;
        if (word == n) return StrCut(text.substr(start, position - start));
    }
}

std::string StrTrimLeft(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    return StrCut(text.substr(start));
}

std::string StrTrimRight(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) --end;
    return StrCut(text.substr(0, end));
}

// The right side is trimmed and cut to 255 bytes first, so leading blanks use up part of that
// limit in a longer text.
std::string StrTrim(std::string_view text) { return StrTrimLeft(StrTrimRight(text)); }

std::string StrCollapseBlanks(std::string_view text)
{
    std::string result;
    for (const char character : StrTrim(text))
        if (!(IsBlank(character) && !result.empty() && IsBlank(result.back()))) result += character;
    return result;
}

std::string StrLeft(std::string_view text, std::size_t n) { return StrCut(text.substr(0, n)); }

// The limit n includes the three dots: "abcdefghij" with n = 8 keeps 5 characters and gives
// "abcde...".
std::string StrEllipsis(std::string_view text, std::size_t n)
{
    if (text.size() <= n) return StrCut(text);
    // Keeps n - 3 below from wrapping. The dots are returned even though they are longer than n.
    if (n < 3) return "...";
    return StrCut(text.substr(0, n - 3)) + "...";
}

// The result has exactly n bytes, n itself being held to 255; a longer text loses its end.
std::string StrPadRight(std::string_view text, std::size_t n)
{
    n = std::min(n, kShortStringMax);
    std::string result(text.substr(0, n));
    result.resize(n, ' ');
    return result;
}

std::string StrPadLeft(std::string_view text, std::size_t n)
{
    n = std::min(n, kShortStringMax);
    // A text that is too long keeps its start, not its end, and the early return keeps n -
    // text.size() from wrapping. "42" with n = 5 becomes three blanks and "42".
    if (text.size() >= n) return std::string(text.substr(0, n));
    return std::string(n - text.size(), ' ') + std::string(text);
}

std::string StrRemoveChar(std::string_view text, char character)
{
    std::string result;
    // The limit applies to the bytes read, not to those kept, so removed characters count toward
    // the 255 and later text does not move up to replace them.
    for (const char each : text.substr(0, kShortStringMax))
        if (each != character) result += each;
    return result;
}

std::string StrReplaceChar(std::string_view text, char from, char to)
{
    std::string result = StrCut(text);
    std::replace(result.begin(), result.end(), from, to);
    return result;
}

std::string StrRemoveCtrl(std::string_view text)
{
    std::string result;
    for (const char each : text.substr(0, kShortStringMax))
        if (static_cast<std::uint8_t>(each) >= 32) result += each;
    return result;
}

std::string StrReplaceCtrl(std::string_view text, char character)
{
    std::string result = StrCut(text);
    for (char& each : result)
        if (static_cast<std::uint8_t>(each) < 32) each = character;
    return result;
}

// The comma stays as the decimal separator while points and blanks go: "1.234,5 kg" becomes
// "1234,5". Signs are kept wherever they stand, so the result is not necessarily a well-formed
// number.
std::string StrKeepNumeric(std::string_view text)
{
    std::string result;
    for (const char each : text.substr(0, kShortStringMax))
        if (each == '+' || each == '-' || each == ',' || (each >= '0' && each <= '9')) result += each;
    return result;
}

std::string FileNameSafe(std::string_view text)
{
    std::string result = StrTrim(text);
    for (char& each : result) {
        const auto code = static_cast<std::uint8_t>(each);
        if (code < 32 || code >= 127 || std::string_view("\"*/:<>?\\|").find(each) != std::string_view::npos)
            each = '_';
    }
    // Only the last character is looked at, which turns ".." into "._" and leaves the point in
    // "a.txt" alone.
    if (!result.empty() && result.back() == '.') result.back() = '_';
    return result;
}

// Replaces byte for byte, so length and positions stay the same. The input must be in a
// single-byte code: the two UTF-8 bytes of one letter, such as C3 A9, would come out as "A" and a
// blank.
std::string StrRemoveAccents(std::string_view text)
{
    // Windows-1252 letters with accents to their plain letters; every other code from 128 up
    // becomes a blank.
    const auto plain = [](std::uint8_t code) -> char {
        if (code == 0x8A) return 'S';
        if (code == 0x8E) return 'Z';
        if (code == 0x9F || code == 0xDD) return 'Y';
        if (code >= 0xC0 && code <= 0xC5) return 'A';
        if (code == 0xC7) return 'C';
        if (code >= 0xC8 && code <= 0xCB) return 'E';
        if (code >= 0xCC && code <= 0xCF) return 'I';
        if (code == 0xD0) return 'D';
        if (code == 0xD1) return 'N';
        if (code >= 0xD2 && code <= 0xD6) return 'O';
        if (code >= 0xD9 && code <= 0xDC) return 'U';
        if (code >= 0xE0 && code <= 0xE5) return 'a';
        if (code == 0xE7) return 'c';
        if (code >= 0xE8 && code <= 0xEB) return 'e';
        if (code >= 0xEC && code <= 0xEF) return 'i';
        if (code == 0xF1) return 'n';
        if (code >= 0xF2 && code <= 0xF6) return 'o';
        if (code >= 0xF9 && code <= 0xFC) return 'u';
        if (code == 0xFD || code == 0xFF) return 'y';
        return ' ';
    };
    std::string result = StrCut(text);
    for (char& each : result)
        if (static_cast<std::uint8_t>(each) >= 128) each = plain(static_cast<std::uint8_t>(each));
    return result;
}

std::string StrToFileName(std::string_view text)
{
    std::string result = StrTrim(text);
    for (char& each : result) {
        const auto code = static_cast<std::uint8_t>(each);
        // Gives the same mapping as FileNameSafe, "> 126" and ">= 127" being the same test, so a
        // change to the character set belongs in both. The test below 32 also takes the 0 byte
        // before strchr, which would match its own terminator.
        if (code < 32 || code > 126 || std::strchr("\"*/:<>?\\|", each) != nullptr) each = '_';
    }
    if (!result.empty() && result.back() == '.') result.back() = '_';
    return result;
}

char UpCaseChar(char character) { return character >= 'a' && character <= 'z' ? character - ('a' - 'A') : character; }

std::string StrUpper(std::string_view text)
{
    std::string result = StrCut(text);
    for (char& each : result) each = UpCaseChar(each);
    return result;
}

std::string StrLower(std::string_view text)
{
    std::string result = StrCut(text);
    for (char& each : result) each = LowCaseChar(each);
    return result;
}

// Neither text is cut, so differences beyond 255 bytes still count.
bool StrSameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpCaseChar(a[i]) != UpCaseChar(b[i])) return false;
    return true;
}

// The shorter text is treated as if filled with blanks, so "AB" equals "ab  " and an empty text
// equals one of blanks only.
bool StrSameTextPadded(std::string_view a, std::string_view b)
{
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const char x = i < a.size() ? a[i] : ' ';
        const char y = i < b.size() ? b[i] : ' ';
        if (UpCaseChar(x) != UpCaseChar(y)) return false;
    }
    return true;
}

bool StrContainsText(std::string_view part, std::string_view text)
{
    // An empty part is never contained. The size test also ends the search early for a part longer
    // than the text.
    if (part.empty() || part.size() > text.size()) return false;
    // The whole part is compared only where its first character is.
    const char first = UpCaseChar(part.front());
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
        if (UpCaseChar(text[at]) == first && StrSameText(text.substr(at, part.size()), part)) return true;
    return false;
}

// Accented letters do not count, since only the ASCII ranges are tested.
bool StrHasLetter(std::string_view text)
{
    return std::any_of(
        text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

namespace {
// Finds the first differing byte after folding; if there is none, the longer text is the greater,
// so "ab" against "abc" gives 2. Bytes are compared unsigned, which puts codes from 128 up after
// the ASCII ones. The answers are 0, 1 and 2, so a test for a negative result, as with memcmp,
// would not work.
template <class TFold> int CompareBytes(std::string_view a, std::string_view b, const TFold& fold)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<std::uint8_t>(fold(a[i]));
        const auto y = static_cast<std::uint8_t>(fold(b[i]));
        if (x != y) return x > y ? 1 : 2;
    }
    if (a.size() == b.size()) return 0;
    return a.size() > b.size() ? 1 : 2;
}
} // namespace

int StrCompare(std::string_view a, std::string_view b)
{
    return CompareBytes(a, b, [](char c) { return c; });
}

// Folding goes to upper case, which affects the order of the characters between "Z" and "a": "_"
// (95) is greater than "a" folded to 65 here, but smaller than "a" (97) in StrCompare.
int StrCompareText(std::string_view a, std::string_view b) { return CompareBytes(a, b, UpCaseChar); }

void StrParamsClear(TStrParams& params)
{
    for (std::string& param : params) param.clear();
}

// Copies the pattern and replaces caret codes in one pass. Inserted parameters are not scanned
// again, so a "^2" inside parameter 1 stays as text. With "Bob" as the first parameter, "Hi ^1^L"
// becomes "Hi Bob" and a line feed.
std::string StrExpandParams(std::string_view pattern, const TStrParams& params)
{
    std::string result;
    for (std::size_t i = 0; i < pattern.size() && result.size() < kShortStringMax; ++i) {
        if (pattern[i] != '^') {
            result += pattern[i];
            continue;
        }
        if (i + 1 >= pattern.size()) break; // a caret that ends the template is dropped
        const char code = pattern[++i];
        // Digits are 1-based and the array 0-based, so "^9" reads index 8. "0" is left out of the
        // range, as it would index below the array.
        if (code >= '1' && code <= '9')
            result += params[static_cast<std::size_t>(code - '1')];
        else if (code == 'L' || code == 'l')
            result += '\n';
        else if (code == 'R' || code == 'r')
            result += '\r';
        else if (code == 'T' || code == 't')
            result += '\t';
        else {
            // An unknown code is kept with its caret, so "^0" and "^^" come out unchanged.
            result += '^';
            result += code;
        }
    }
    // The loop tests the length only before each step, so one long parameter can overshoot 255;
    // the excess is removed here.
    return StrCut(result);
}

// Drops scheme, host and query, then swaps the separators: "/a/b.html?x=1" becomes ":a.b~html",
// which goes to PathFromText.
std::string StrUrlToPath(std::string_view url)
{
    if (url.empty()) return {};
    std::string rest(url);
    if (const std::size_t slashes = rest.find("//"); slashes != std::string::npos) rest.erase(0, slashes + 2);
    // The limit is applied while host and query are still present, so both count toward the 127
    // bytes.
    rest = StrCut(rest, kNodePathMax);
    if (!rest.empty() && rest.front() == '/')
        rest.front() = ':';
    else
        rest = std::string(1, ':').append(StrFieldsFrom(rest, 2, '/'));
    if (const std::size_t query = rest.find('?'); query != std::string::npos) rest.erase(query);
    for (char& each : rest) {
        // Both swaps share one pass, so a "." made from a slash is not turned into "~" afterwards.
        // Two separate passes, slashes first, would lose the separators.
        if (each == '.')
            each = '~';
        else if (each == '/')
            each = '.';
    }
    // A slash at the end of the URL has become a "." by now and would leave an empty last name.
    if (!rest.empty() && rest.back() == '.') rest.pop_back();
    return PathFromText(rest);
}

// Reverses the character swap of StrUrlToPath, so ":a.b~html" becomes "/a/b.html". Host and query
// are not restored.
std::string PathToUrl(std::string_view path)
{
    std::string url = StrCut(path, kNodePathMax);
    for (char& each : url) {
        if (each == '.' || each == ':')
            each = '/';
        else if (each == '~')
            each = '.';
    }
    return url;
}

std::string StrToNodeName(std::string_view text)
{
    if (text.empty()) return {};
    // The point separates names within a path, so one inside a name is written as "~", which
    // PathToUrl turns back.
    return NameFromText(StrReplaceChar(text, '.', '~'));
}

void MemZero(void* memory, std::size_t n)
{
    if (memory != nullptr && n > 0) std::memset(memory, 0, n);
}

// A length of 0 is equal without calling memcmp, so the pointers are not used in that case.
bool MemEqual(const void* a, const void* b, std::size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// Sorts count records beginning at index start. base is the address of record 0, not of record
// start, and temporary must have room for one record. Records are moved as raw bytes, so they must
// be of a kind that memcpy may copy.
void MemHeapSort(TMemCompare compare, void* base, void* temporary, std::size_t recordSize, std::size_t start,
    std::size_t count, std::intptr_t userValue, TSortOrder order)
{
    if (compare == nullptr || base == nullptr || temporary == nullptr || recordSize == 0) return;
    auto* bytes = static_cast<std::uint8_t*>(base);
    // The sort works with indexes from 0, while the callback gets absolute ones: with start = 10,
    // the pair 0 and 3 is passed as 10 and 13. The callback receives no record pointer and has to
    // reach the records itself, for example through userValue.
    const auto compareAt = [&](std::size_t a, std::size_t b) { return compare(start + a, start + b, userValue); };
    const auto exchange = [&](std::size_t a, std::size_t b) {
        std::uint8_t* x = bytes + (start + a) * recordSize;
        std::uint8_t* y = bytes + (start + b) * recordSize;
        std::memcpy(temporary, x, recordSize);
        std::memcpy(x, y, recordSize);
        std::memcpy(y, temporary, recordSize);
    };
    HeapSort(count, order, compareAt, exchange);
}
