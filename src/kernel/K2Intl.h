#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Translated texts and the current language.
//
// A translated text of the store holds its language fields separated by "|": French, English, German, Italian,
// Spanish. The current language is one program-wide index, French at start; every lookup reads texts in it,
// and a field that is empty or a "?x" placeholder reads as the French field. Polish (index 5) has a code but
// no texts: choosing it makes French current.

constexpr int kLanguageFrench = 0;
constexpr int kLanguageEnglish = 1;
constexpr int kLanguageGerman = 2;
constexpr int kLanguageItalian = 3;
constexpr int kLanguageSpanish = 4;
constexpr int kLanguagePolish = 5;
constexpr int kLanguageCount = 6;

// Store texts the language functions read (numbers of src/store/texts.txt).
constexpr int kTextLanguageNames = 33001; // "Francais|English|Deutsch|Italiano|Espagnol"
constexpr int kTextLanguageCodes = 33065; // "fr|en|de|it|es"
constexpr int kTextDayNames[7] = { 33129, 33193, 33257, 33321, 33385, 33449, 33513 };
constexpr int kTextMonthNames[12]
    = { 33577, 33641, 33705, 33769, 33833, 33897, 33961, 34025, 34089, 34153, 34217, 34281 };

// The current language index (0 to 5; always one that has texts).
int IntlLanguage();
// Makes index current: outside 0..5 gives 0; a language without texts gives the first language that has them.
void IntlSetLanguage(int index);
// Whether IntlSetLanguage(index) would be a change: the index asked for (outside 0..5 read as 0) differs from
// the current language, even where a language without texts leaves French current.
[[nodiscard]] bool IntlLanguageChangesTo(int index);
// True when the language has a field in translated texts.
[[nodiscard]] bool IntlLanguageHasTexts(int index);

// The field of the current language, or the French field where that one is missing.
std::string IntlPick(std::string_view text);
// IntlPick of stored text n; the text function of every label of every page.
std::string IntlText(std::int64_t n);
// The same where it lies in the store (it stays there as long as the program runs): for a text written into
// a page at once, without a copy.
std::string_view IntlTextView(std::int64_t n);
// Stored text n in the language of that index (as IntlSetLanguage would make it current), whichever is current.
std::string IntlTextIn(std::int64_t n, int language);
// IntlText of table[value - low] when low <= value <= high (and the table holds that entry); else empty.
std::string IntlTableText(int value, int low, int high, std::span<const int> table);

// Translated day name, 1 Monday to 7 Sunday (clamped), at most 31 characters.
std::string IntlDayName(int day);
// Translated month name, 1 to 12 (clamped), at most 31 characters.
std::string IntlMonthName(int month);
// A language's name in that language.
std::string IntlLanguageName(int index);
// A language's two-letter code; a language without texts gets the French code. At most 15 characters.
std::string IntlLanguageCode(int index);
// The option list of the languages with texts: entries "<index>=<name>" separated by "|", "#" before the
// current one.
std::string IntlLanguageList();
// The language index asked for by an HTTP Accept-Language value; the current language when none is known.
int IntlParseAcceptLanguage(std::string_view value);
