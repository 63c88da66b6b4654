/*
 * Turns text numbers into words of the current language. The compiled texts are converted once, on
 * the first lookup, into raw entries and ready-picked views of their fields; the raw lookups read
 * the former, IntlText the latter. The shared state is g_language, which IntlSetLanguage leaves on
 * a language with a field of its own. Day, month, period and range names compute a text number and
 * go through IntlText.
 */
#include "opcontrol/Intl.h"

#include "platform/os/AsciiText.h"
#include "platform/os/Codepage.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

constexpr std::size_t kShortStringMax = 255;
constexpr std::size_t kNameMax = 31;

// Built from the same list as TText, so a text's number is its index here; the leading empty
// string takes the place of TText::None.
constexpr std::array<const char*, static_cast<std::size_t>(TText::Count)> kSourceTexts {
    "",
#define CORVANE_TEXT(name, text) text,
#include "opcontrol/IntlTexts.def"
#undef CORVANE_TEXT
};

// The field of each language in a translated text; 0 for none.
constexpr std::array<int, kLanguageCount> kFieldOf { 1, 0, 2, 3, 4, 0 };
// In the order of TLanguage: a code's position is the language index that IntlLanguageFromAccept
// answers.
constexpr std::array<const char*, kLanguageCount> kLanguageCodes { "fr", "en", "de", "it", "es", "pl" };

TLanguage g_language = TLanguage::French;

// The k-th "|"-separated field (1-based); empty beyond the last.
std::string_view Field(std::string_view text, int k)
{
    // Each pass drops one field and its bar, so with k = 3 "a|b|c" shrinks to "b|c", then "c". The
    // last field has no bar after it, and substr then takes all that is left.
    for (int i = 1; i < k; ++i) {
        const std::size_t bar = text.find('|');
        if (bar == std::string_view::npos) return {};
        text.remove_prefix(bar + 1);
    }
    return text.substr(0, text.find('|'));
}

// The result is a view into the given text and must not outlive it. A language without a field
// starts from an empty pick and so drops to field 1 by the same test as a too short translation:
// for German, "Oui|J" gives "Oui". French is exempt, since its own field is the fallback.
std::string_view PickView(std::string_view text, int language)
{
    const int field = kFieldOf[static_cast<std::size_t>(language)];
    std::string_view picked = field == 0 ? std::string_view {} : Field(text, field);
    if (language != static_cast<int>(TLanguage::French)
        && (picked.size() < 2 || (picked.size() == 2 && picked[0] == '?')))
        picked = Field(text, 1);
    return picked;
}

std::string PickAs(std::string_view text, int language) { return std::string(PickView(text, language)); }

// The table as the control keeps it: Windows-1252 bytes, at most 255 of them an entry, and the field every
// language shows of each (a lookup is then one copy, as a stored text's is). Built on first use.
struct TTable {
    std::array<std::string, kSourceTexts.size()> raw;
    std::array<std::array<std::string_view, kLanguageCount>, kSourceTexts.size()> picked;
};

const TTable& Table()
{
    // A function-local static: the conversion runs on the first call, and later calls return the
    // same table.
    static const TTable table = [] {
        TTable built;
        for (std::size_t i = 0; i < kSourceTexts.size(); ++i) {
            built.raw[i] = Utf8ToWindows1252(kSourceTexts[i]);
            // The cut must come before the fields are picked, because the views point into these
            // bytes. In a longer entry the last fields are shortened or lost.
            if (built.raw[i].size() > kShortStringMax) built.raw[i].resize(kShortStringMax);
        }
        for (std::size_t i = 0; i < kSourceTexts.size(); ++i)
            for (int language = 0; language < kLanguageCount; ++language)
                built.picked[i][static_cast<std::size_t>(language)] = PickView(built.raw[i], language);
        return built;
    }();
    return table;
}

// Tries the part at each start position and compares with AsciiSameText, so a match may begin in
// the middle of a word.
bool ContainsText(std::string_view text, std::string_view part)
{
    if (part.size() > text.size()) return false;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
        if (AsciiSameText(text.substr(at, part.size()), part)) return true;
    return false;
}

} // namespace

std::string_view RessGetText(std::uint32_t number)
{
    return number < Table().raw.size() ? std::string_view(Table().raw[number]) : std::string_view {};
}

std::string_view RessGetText(TText number) { return RessGetText(static_cast<std::uint32_t>(number)); }

std::string RessGetField(TText number, int k)
{
    // Field would take a k below 1 as the first field, so such a k is answered here with the empty
    // text.
    return k < 1 ? std::string {} : std::string(Field(RessGetText(number), k));
}

std::string RessGetFieldAt(TText number, int i) { return RessGetField(number, i + 1); }

void RessAppendText(std::string& text, TText number)
{
    text += RessGetText(number);
    // The limit applies to the whole result: 250 characters plus an entry of 10 keep only the
    // entry's first 5.
    if (text.size() > kShortStringMax) text.resize(kShortStringMax);
}

TLanguage IntlCurrentLanguage() { return g_language; }

std::string IntlPickField(std::string_view text) { return PickAs(text, static_cast<int>(g_language)); }

std::string IntlText(TText number)
{
    // The number may be a cast or computed value, as in IntlDayName, so it is checked against the
    // table before use.
    const auto n = static_cast<std::size_t>(number);
    const TTable& table = Table();
    return n < table.picked.size() ? std::string(table.picked[n][static_cast<std::size_t>(g_language)])
                                   : std::string {};
}

bool IntlSetLanguage(int index)
{
    if (index < 0 || index >= kLanguageCount) index = 0;
    // Compared before the fallback below: with French current, asking for index 1 answers true
    // although the language ends up French again.
    const bool changed = static_cast<int>(g_language) != index;
    g_language = static_cast<TLanguage>(index);
    if (kFieldOf[static_cast<std::size_t>(index)] == 0) {
        // The first language with a field wins, which by kFieldOf is index 0.
        for (int i = 0; i < kLanguageCount; ++i) {
            if (kFieldOf[static_cast<std::size_t>(i)] != 0) {
                g_language = static_cast<TLanguage>(i);
                break;
            }
        }
    }
    return changed;
}

std::string IntlLanguageName(int index)
{
    if (index < 0 || index >= kLanguageCount) index = 0;
    // Picked for the index given, not for the current language, so each language is named by its
    // own field.
    std::string name = PickAs(RessGetText(TText::LanguageNames), index);
    if (name.size() > kNameMax) name.resize(kNameMax);
    return name;
}

std::string IntlLanguageList()
{
    std::string list;
    for (int i = 0; i < kLanguageCount; ++i) {
        // Indexes 1 and 5 have no field and are left out, so the numbers in the list are not
        // consecutive; each entry carries its own index for that reason.
        if (kFieldOf[static_cast<std::size_t>(i)] == 0) continue;
        const std::string name = IntlLanguageName(i);
        if (name.empty()) continue;
        if (!list.empty()) list += '|';
        if (i == static_cast<int>(g_language)) list += '#';
        list += std::to_string(i);
        list += '=';
        list += name;
    }
    return list;
}

// Takes the first item whose code is known; the order alone decides, as anything after ";" is cut
// off unread. "fr-CH, de;q=0.8" gives "fr" and so index 0. An empty item ends the scan and keeps
// the current language.
int IntlLanguageFromAccept(std::string_view acceptLanguage)
{
    const int current = static_cast<int>(g_language);
    int chosen = current;
    std::string_view rest = acceptLanguage;
    bool more = true;
    while (more) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        more = comma != std::string_view::npos;
        if (more) rest.remove_prefix(comma + 1);
        item = TrimBlanks(item);
        item = item.substr(0, item.find(';'));
        item = item.substr(0, item.find('-'));
        if (item.empty()) break;
        const auto code = std::find_if(
            kLanguageCodes.begin(), kLanguageCodes.end(), [&](const char* c) { return AsciiSameText(item, c); });
        if (code != kLanguageCodes.end()) {
            chosen = static_cast<int>(code - kLanguageCodes.begin());
            break;
        }
    }
    // The choice stands only if its name occurs in the offered list. English and Polish pass
    // through their French name, and IntlSetLanguage then turns them into French.
    return ContainsText(IntlLanguageList(), IntlLanguageName(chosen)) ? chosen : current;
}

std::string IntlTextOfRange(int index, int low, int high, std::span<const TText> table)
{
    if (index < low || index > high) return {};
    // Subtracted in 64 bits, since a far negative low would overflow an int. With low 3, index 5
    // reads table[2]; a table shorter than the range gives the empty text.
    const auto at = static_cast<std::size_t>(std::int64_t { index } - low);
    return at < table.size() ? IntlText(table[at]) : std::string {};
}

std::string IntlDayName(int day)
{
    // Relies on the seven day entries standing in sequence in the text list; day 9 is clamped to 7
    // and reads DayMonday + 6.
    return IntlText(static_cast<TText>(static_cast<int>(TText::DayMonday) + std::clamp(day, 1, 7) - 1));
}

std::string IntlMonthName(int month)
{
    // The twelve month entries must likewise stay consecutive; month 0 reads as January.
    return IntlText(static_cast<TText>(static_cast<int>(TText::MonthJanuary) + std::clamp(month, 1, 12) - 1));
}

std::string IntlPeriodName(int unit)
{
    // Units 0 to 6 are offsets from PeriodSecond, so those entries must keep their order. Units 7
    // and 8 have no entry and are composed from the hour and day texts.
    if (unit >= 0 && unit <= 6) return IntlText(static_cast<TText>(static_cast<int>(TText::PeriodSecond) + unit));
    if (unit == 7) return "1/4 " + IntlText(TText::PeriodHour);
    if (unit == 8) return "1/2 " + IntlText(TText::PeriodDay);
    return {};
}

} // namespace corvane
