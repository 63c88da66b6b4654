/*
 * Builds a tree of menu items under a synoptic page, one input line an item, then reads back what
 * the menu writes for them. The records of the shown items, each written as active and as
 * inactive, and the click statements of the element numbers go through a strict reader, which
 * replaces each string by "$" and admits only a small set of characters outside them. The tree
 * itself gives the reference for the shown list: the visible items are counted after the last one
 * is made.
 */
#include "entries/FuzzSynMenu.h"

#include "html/HTMLBuffer.h"
#include "platform/os/Check.h"
#include "synoptic/Syn_ActeurMenu.h"
#include "synoptic/Syn_Synoptique.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kItemsMax = 40;
// Item depths run from 0 to 13, past the 10 levels a record may show, so the menu's own bound on
// nesting is reached.
constexpr int kDepthMax = 14;

// Empty pieces are kept, so a field holds its position: "a", two tabs and "b" give "a", "" and
// "b". The pieces are views into the text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool Strict(std::string_view script)
{
    // Searched in the whole script, strings included, since an HTML parser ends the script element
    // there without regard to quotes.
    if (script.find("</") != std::string_view::npos) return false;
    const std::string code = FuzzScriptCodeOutsideStrings(script);
    if (!code.empty() && code.front() == '!') return false;
    for (const char c : code)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0
            && std::string_view("_.(){};=,+[]$| ").find(c) == std::string_view::npos)
            return false;
    return true;
}

void CheckStrict(std::string_view script, const char* what)
{
    // The script is shown before the abort: the failing input's output is what a developer reads first.
    if (!Strict(script)) std::fprintf(stderr, "%.*s\n", static_cast<int>(script.size()), script.data());
    Check(Strict(script), what);
}

} // namespace

std::string FuzzScriptCodeOutsideStrings(std::string_view script)
{
    std::string code;
    char quote = 0;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (quote == 0) {
            if (c == '\'' || c == '"') {
                quote = c;
                code += '$';
            } else {
                code += c;
            }
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20) return "!a control character in a string";
        if (c == '\\') {
            // The character after a backslash is stepped over, so an escaped quote does not end
            // the string: f('a\'b',1) reads as f($,1).
            if (++i >= script.size()) return "!a backslash at the end";
            continue;
        }
        if (c == quote) quote = 0;
    }
    if (quote != 0) return "!a string that does not end";
    return code;
}

void FuzzSynMenu(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* page = TNod::Create(TNodSynoptique::StaticClass(), "SYN_1", *root);
    auto* menu = static_cast<TNodWebActMenu*>(TNod::Create(TNodWebActMenu::StaticClass(), "M1", *page));
    TNod* target = TNod::Create(TNodVarBoolean::StaticClass(), "Pump", *root);
    Check(menu->Items() != nullptr, "FuzzSynMenu: the menu has no items folder");
    static_cast<TNodSynoptique*>(page)->NumberActors();
    root->Run();

    // One item a line: "depth kind visible" as three characters, then tab-separated texts.
    std::vector<TNod*> parents { menu->Items() };
    std::size_t shown = 0;
    std::size_t made = 0;
    for (std::string_view line : Split(text, '\n')) {
        if (made >= kItemsMax) break;
        if (line.size() < 3) continue;
        // The list holds the folder and the chain of items down to the last one made, so an item
        // goes at most one level below its predecessor. The first item always lands in the folder:
        // a first byte 5 gives min(5, 0) = 0.
        const int depth = std::min<int>(static_cast<unsigned char>(line[0]) % kDepthMax, parents.size() - 1);
        parents.resize(static_cast<std::size_t>(depth) + 1);
        auto* item = static_cast<TNodWebActMenuItem*>(
            TNod::Create(TNodWebActMenuItem::StaticClass(), "I" + std::to_string(made++), *parents.back()));
        Check(item != nullptr, "FuzzSynMenu: no item made");
        parents.push_back(item);
        (void)item->SetPropLong(TMenuItemProp::Kind, static_cast<unsigned char>(line[1]) % 4);
        // The third character is read as bits: 1 visible, 2 disabled, 4 takes the path of Pump, 8
        // the value then given to Pump. "5" (0x35) is visible, enabled, has the path and sets Pump
        // to false.
        const bool visible = (line[2] & 1) != 0;
        (void)item->SetBool(visible);
        (void)item->SetPropBool(TMenuItemProp::Enabled, (line[2] & 2) == 0);
        const std::vector<std::string_view> fields = Split(line.substr(3), '\t');
        static constexpr std::int32_t kTexts[] = { TMenuItemProp::Title, TMenuItemProp::Link, TMenuItemProp::Param,
            TMenuItemProp::Frame, TMenuItemProp::Icon, TMenuItemProp::IconFalse, TMenuItemProp::Height };
        for (std::size_t f = 0; f < fields.size() && f < std::size(kTexts); ++f)
            (void)item->SetPropText(kTexts[f], std::string(fields[f]));
        if ((line[2] & 4) != 0) {
            if (TNod* path = item->ChildById(TMenuItemProp::Path)) (void)path->SetValueText(target->GetRootPath());
            (void)target->SetBool((line[2] & 8) != 0);
        }
    }
    // An item counts by its own value, whatever the state of the items above it.
    for (TNodWebActMenuItem* item : menu->Items()->AllItems()) shown += item->GetBool() ? 1 : 0;

    const std::vector<TNodWebActMenuItem*> items = menu->ShownItems();
    Check(items.size() == shown, "FuzzSynMenu: the shown items are not the visible ones");
    THTMLBuffer html;
    for (std::size_t n = 0; n < items.size(); ++n) {
        for (const bool active : { true, false }) {
            const std::string record = menu->ItemRecord(html, *items[n], n, active);
            CheckStrict(record, "FuzzSynMenu: an item record leaves its strings");
            Check(record.size() >= 3 && record.compare(0, 3, "[\"|") == 0, "FuzzSynMenu: a record without its level");
            // The bars start at index 2, after the bracket and the quote: ["|||A gives 5 - 2 = 3.
            // A record of bars to its very end gives a huge number and fails the next check.
            const std::size_t bars = record.find_first_not_of('|', 2) - 2;
            Check(bars >= 1 && bars <= 10, "FuzzSynMenu: a record's nesting outside 1 to 10 levels");
        }
    }
    for (std::int32_t kind = 0; kind < static_cast<std::int32_t>(items.size()) + 6; ++kind) {
        // Starts non-empty, so the check for numbers below 4 fails if the call leaves the
        // statement untouched.
        std::string statement = "x";
        menu->GetEventScript(html, kind, statement);
        Check(statement.size() <= 255, "FuzzSynMenu: a click statement over 255 characters");
        CheckStrict(statement, "FuzzSynMenu: a click statement leaves its strings");
        if (kind < 4) Check(statement.empty(), "FuzzSynMenu: a statement for an element that is no item");
    }
}
