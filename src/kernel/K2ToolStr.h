#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ShortString helpers. A ShortString is a std::string of bytes holding at most 255 of them;
// StrCut is the one place a text is cut to its limit. Positions and field numbers are 1-based;
// "ignoring case" folds the ASCII letters only; compares answer 0 equal, 1 first greater,
// 2 first smaller.

constexpr std::size_t kShortStringMax = 255;

enum class TSortOrder : std::uint8_t {
    Ascending,
    Descending,
};
constexpr std::size_t kNodeNameMax = 19;
constexpr std::size_t kNodePathMax = 127;

// The text cut to at most `limit` bytes (255 by default).
std::string StrCut(std::string_view text, std::size_t limit = kShortStringMax);

// Building.
void StrAddChar(std::string& text, char character);
void StrAppend(std::string& text, std::string_view other);
void StrAppendInt(std::string& text, std::int64_t value);
void StrAppendTab(std::string& text, std::string_view other);
std::string StrOfChar(std::size_t n, char character);
std::string StrFromMem(const void* memory, std::ptrdiff_t n);
// The characters followed by a 0 byte; `size` is the room at memory, the 0 included.
void StrToPChar(std::string_view text, char* memory, std::size_t size);
std::string PCharToStr(const char* memory);

// Fields and words.
std::string StrExtractField(std::string_view text, int n, char separator);
// The same field, uncut, as a view into the text.
std::string_view StrFieldView(std::string_view text, int n, char separator);
int StrFieldCount(std::string_view text, char separator);
// Every field, as views into the text (one more than the separators; an empty text gives one empty field).
std::vector<std::string_view> StrSplitViews(std::string_view text, char separator);
// Field i (0-based) of a split, empty past its end.
std::string_view StrSplitAt(const std::vector<std::string_view>& fields, std::size_t i);
std::int32_t StrFieldInt(std::string_view text, int n, std::int32_t min, std::int32_t max);
[[nodiscard]] bool StrFieldBool(std::string_view text, int n);
std::string StrFieldStr(std::string_view text, int n, std::size_t length);
std::string StrBeforeChar(std::string_view text, char character);
std::string StrAfterChar(std::string_view text, char character);
std::string StrFieldsFrom(std::string_view text, int n, char separator);
std::string StrFieldsTo(std::string_view text, int n, char separator);
std::string StrSetField(std::string_view text, int n, char separator, std::string_view value);
std::string StrSuffixFields(std::string_view text, std::string_view suffix, char separator);
std::string StrExtractWord(std::string_view text, int n);

// Trimming, padding and filtering.
std::string StrTrimLeft(std::string_view text);
std::string StrTrimRight(std::string_view text);
std::string StrTrim(std::string_view text);
std::string StrCollapseBlanks(std::string_view text);
std::string StrLeft(std::string_view text, std::size_t n);
std::string StrEllipsis(std::string_view text, std::size_t n);
std::string StrPadRight(std::string_view text, std::size_t n);
std::string StrPadLeft(std::string_view text, std::size_t n);
std::string StrRemoveChar(std::string_view text, char character);
inline std::string StrDeleteChar(std::string_view text, char character) { return StrRemoveChar(text, character); }
std::string StrReplaceChar(std::string_view text, char from, char to);
std::string StrRemoveCtrl(std::string_view text);
std::string StrReplaceCtrl(std::string_view text, char character);
std::string StrKeepNumeric(std::string_view text);
std::string StrRemoveAccents(std::string_view text);
std::string StrToFileName(std::string_view text);
// A text made safe as one file or folder name: trimmed, each character below 32, from 127 up, or one of
// " * / : < > ? \ | made "_", and a final "." made "_" (so "." and ".." never come out).
std::string FileNameSafe(std::string_view text);

// Case and comparison.
char UpCaseChar(char character);
std::string StrUpper(std::string_view text);
std::string StrLower(std::string_view text);
[[nodiscard]] bool StrSameText(std::string_view a, std::string_view b);
[[nodiscard]] bool StrSameTextPadded(std::string_view a, std::string_view b);
[[nodiscard]] bool StrContainsText(std::string_view part, std::string_view text);
[[nodiscard]] bool StrHasLetter(std::string_view text);
int StrCompare(std::string_view a, std::string_view b);
int StrCompareText(std::string_view a, std::string_view b);

// Parameters of message templates: "^1" to "^9" take parameters, "^L", "^R", "^T" give LF, CR, TAB.
using TStrParams = std::array<std::string, 9>;
void StrParamsClear(TStrParams& params);
std::string StrExpandParams(std::string_view pattern, const TStrParams& params);

// Paths of the object tree.
std::string StrUrlToPath(std::string_view url);
std::string PathToUrl(std::string_view path);
std::string StrToNodeName(std::string_view text);

// Memory.
void MemZero(void* memory, std::size_t n);
[[nodiscard]] bool MemEqual(const void* a, const void* b, std::size_t n);
// Compares the records at two absolute indexes: 0 equal, 1 first greater, 2 first smaller.
using TMemCompare = int (*)(std::size_t a, std::size_t b, std::intptr_t userValue);
void MemHeapSort(TMemCompare compare, void* base, void* temporary, std::size_t recordSize, std::size_t start,
    std::size_t count, std::intptr_t userValue, TSortOrder order);
