/*
 * Finds translated texts by cutting one "|" separated field out of a stored text. A language index
 * becomes a field number through kLanguageField, and a missing field is replaced by field 1. The
 * one piece of state is the language index in the kernel context: IntlSetLanguage stores it only
 * after swapping an index without texts for one that has them, so lookups use it on the table
 * unchecked. Functions that take a language of their own send it through EffectiveLanguage first.
 */
#include "kernel/K2Intl.h"

#include "kernel/BDRess.h"
#include "kernel/K2Context.h"
#include "kernel/K2Tool.h"

#include <algorithm>

namespace {

// The field of translated texts each language reads; 0 for none.
constexpr int kLanguageField[kLanguageCount] = { 1, 2, 3, 4, 5, 0 };
// The codes a browser may ask for, Polish included.
constexpr std::string_view kLanguageCodes[kLanguageCount] = { "fr", "en", "de", "it", "es", "pl" };

int& Language() { return KernelContext().language; }

// The language that IntlSetLanguage makes current for index.
int EffectiveLanguage(int index)
{
    if (index < 0 || index >= kLanguageCount) index = kLanguageFrench;
    // Index 5 is the one with field 0; the search then starts at index 0, whose field is 1, and
    // returns 0.
    if (kLanguageField[index] == 0) {
        for (int i = 0; i < kLanguageCount; ++i) {
            if (kLanguageField[i] != 0) return i;
        }
    }
    return index;
}

// IntlPick in the given language, where the text lies.
std::string_view PickViewIn(std::string_view text, int language)
{
    const std::string_view field = StrFieldView(text, kLanguageField[language], '|').substr(0, kShortStringMax);
    // Fewer than two characters, or two starting with "?", count as missing: in English "Oui|Y"
    // gives "Oui". French has nothing to fall back on, so its field is returned even when empty.
    if (language != kLanguageFrench && (field.size() < 2 || (field.size() == 2 && field[0] == '?')))
        return StrFieldView(text, 1, '|').substr(0, kShortStringMax);
    return field;
}

std::string PickIn(std::string_view text, int language) { return std::string(PickViewIn(text, language)); }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // The sizes must be compared first, because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string Cut(std::string text, std::size_t length)
{
    if (text.size() > length) text.resize(length);
    return text;
}

} // namespace

int IntlLanguage() { return Language(); }

void IntlSetLanguage(int index)
{
    if (index < 0 || index >= kLanguageCount) index = kLanguageFrench;
    Language() = EffectiveLanguage(index);
}

bool IntlLanguageChangesTo(int index)
{
    if (index < 0 || index >= kLanguageCount) index = kLanguageFrench;
    return index != Language();
}

bool IntlLanguageHasTexts(int index) { return index >= 0 && index < kLanguageCount && kLanguageField[index] != 0; }

std::string IntlPick(std::string_view text) { return PickIn(text, Language()); }

// The texts are picked where they lie in the store: a page asks dozens of them, and a copy of every
// language's text each time would cost an allocation per text.
std::string IntlText(std::int64_t n) { return IntlPick(StoreTextView(n)); }

std::string_view IntlTextView(std::int64_t n) { return PickViewIn(StoreTextView(n), Language()); }

std::string IntlTextIn(std::int64_t n, int language) { return PickIn(StoreTextView(n), EffectiveLanguage(language)); }

std::string IntlTableText(int value, int low, int high, std::span<const int> table)
{
    if (value < low || value > high) return {};
    // The subtraction is done in 64 bits because a negative low can push it past int: 2147483647 -
    // (-1) is 2147483648.
    std::size_t at = static_cast<std::size_t>(static_cast<std::int64_t>(value) - low);
    if (at >= table.size()) return {};
    return IntlText(table[at]);
}

// Clamping keeps the array index in 0 to 6: day 0 reads as Monday, day 9 as Sunday.
std::string IntlDayName(int day) { return Cut(IntlText(kTextDayNames[std::clamp(day, 1, 7) - 1]), 31); }

std::string IntlMonthName(int month) { return Cut(IntlText(kTextMonthNames[std::clamp(month, 1, 12) - 1]), 31); }

std::string IntlLanguageName(int index) { return PickIn(StoreTextView(kTextLanguageNames), EffectiveLanguage(index)); }

std::string IntlLanguageCode(int index)
{
    return Cut(PickIn(StoreText(kTextLanguageCodes), EffectiveLanguage(index)), 15);
}

std::string IntlLanguageList()
{
    std::string list;
    std::string names = StoreText(kTextLanguageNames);
    for (int index = 0; index < kLanguageCount; ++index) {
        // The name field is tested here because IntlLanguageName would fall back to the French
        // name and list the language under it.
        if (!IntlLanguageHasTexts(index) || StrExtractField(names, kLanguageField[index], '|').empty()) continue;
        if (!list.empty()) list += '|';
        // With English current the list starts "0=Francais|#1=English|2=Deutsch".
        if (index == Language()) list += '#';
        list += std::to_string(index);
        list += '=';
        list += IntlLanguageName(index);
    }
    return list;
}

// Entries are tried in the order written and the first known code wins; what follows ";" is cut
// off, so weights have no effect. "pt-BR,de-CH;q=0.8,en" skips "pt" and returns 2 for "de". "pl"
// returns 5, which IntlSetLanguage then turns into 0.
int IntlParseAcceptLanguage(std::string_view value)
{
    while (true) {
        std::size_t comma = value.find(',');
        std::string_view entry = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
        // An empty entry ends the search, as with an empty value or one that ends in a comma.
        if (entry.empty()) return Language();
        entry = entry.substr(0, entry.find(';'));
        entry = entry.substr(0, entry.find('-'));
        for (int index = 0; index < kLanguageCount; ++index) {
            if (EqualsIgnoringAsciiCase(entry, kLanguageCodes[index])) return index;
        }
        if (comma == std::string_view::npos) return Language();
    }
}
