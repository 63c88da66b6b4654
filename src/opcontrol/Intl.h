#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The operating control's translated texts and its current language. The text table (IntlTexts.def) is
// compiled into the control; a text is found by one number in all four of its languages, French, German,
// Italian and Spanish. English and Polish have no column of their own and show the French one. Texts are
// Windows-1252 bytes, as every text of the control.
//
// The current language is one per loaded library; everything runs on the control's one thread.
namespace corvane {

enum class TText : std::uint16_t {
    None = 0,
#define CORVANE_TEXT(name, text) name,
#include "opcontrol/IntlTexts.def"
#undef CORVANE_TEXT
    Count
};

// Languages by index.
enum class TLanguage : std::uint8_t {
    French = 0,
    English = 1,
    German = 2,
    Italian = 3,
    Spanish = 4,
    Polish = 5
};
constexpr int kLanguageCount = 6;

// The raw entry, all its fields; empty for None or a number outside the table.
[[nodiscard]] std::string_view RessGetText(TText number);
[[nodiscard]] std::string_view RessGetText(std::uint32_t number);
// The k-th "|"-separated field (1-based) of the raw entry; RessGetFieldAt counts from 0.
[[nodiscard]] std::string RessGetField(TText number, int k);
[[nodiscard]] std::string RessGetFieldAt(TText number, int i);
// Appends the raw entry to a ShortString, which keeps at most 255 characters.
void RessAppendText(std::string& text, TText number);

[[nodiscard]] TLanguage IntlCurrentLanguage();
// The current language's field of a translated text; the French field when the current language's is
// shorter than two characters or is "?" and one character.
[[nodiscard]] std::string IntlPickField(std::string_view text);
[[nodiscard]] std::string IntlText(TText number);
// Sets the language (an index outside 0..5 is French; English and Polish fall to French); true when the
// index asked for differs from the language that was current.
[[nodiscard]] bool IntlSetLanguage(int index);
// The language's own name ("Francais" for English and Polish, which have no name field).
[[nodiscard]] std::string IntlLanguageName(int index);
// "#0=Francais|2=Deutsch|3=Italiano|4=Espagnol" with French current: "#" marks the current language.
[[nodiscard]] std::string IntlLanguageList();
// The language a browser's list of preferred languages asks for, or the current one; nothing is set.
[[nodiscard]] int IntlLanguageFromAccept(std::string_view acceptLanguage);
// IntlText of table[index - low] when low <= index <= high, else the empty text.
[[nodiscard]] std::string IntlTextOfRange(int index, int low, int high, std::span<const TText> table);
[[nodiscard]] std::string IntlDayName(int day); // 1 Monday .. 7 Sunday, clamped
[[nodiscard]] std::string IntlMonthName(int month); // 1..12, clamped
// 0 second, 1 minute, 2 hour, 3 day, 4 week, 5 month, 6 year, 7 quarter hour, 8 half day; else empty.
[[nodiscard]] std::string IntlPeriodName(int unit);

} // namespace corvane
