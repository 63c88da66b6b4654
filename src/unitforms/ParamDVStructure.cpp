/*
 * Interprets the version text of a unit and rewrites the flat record stream of a structure body so
 * that it suits the connected unit. StructureConversion compares two version numbers and yields a
 * direction, which ConvertStructure applies to names and alias paths. WalkStructure does the
 * traversal: it rebuilds each record's path from the tree flags, hands the record to a visitor and
 * re-encodes it when the visitor reports a change. Since parents come before their children, a
 * child's path already contains the converted names above it.
 */
#include "unitforms/ParamDVStructure.h"

#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"

#include <algorithm>
#include <vector>

namespace {

// The words are views into the text given, which must outlive them. Runs of spaces produce no
// empty words.
std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

bool ContainsNoCase(std::string_view text, std::string_view part)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The bound is written as a sum because text.size() - part.size() would wrap around for a part
    // longer than the text.
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < part.size() && same; ++j) same = lower(text[i + j]) == lower(part[j]);
        if (same) return true;
    }
    return false;
}

} // namespace

// The words count by position: version, date, release. "1.02.01 xx/03/2009 beta" gives "1.02.01",
// the first of March 2009 at noon, and release 1. A missing or unknown third word leaves the
// default 2.
TUnitVersionStamp ParseUnitVersion(std::string_view vers)
{
    TUnitVersionStamp stamp;
    const std::vector<std::string_view> words = Words(vers);
    if (!words.empty()) stamp.versionText = std::string(words[0]);
    // A word of four characters or fewer is not tried as a date, so in "1.02.01 beta" the date
    // stays unset.
    if (words.size() >= 2 && words[1].size() > 4) {
        std::string date(words[1]);
        // A date whose day is not given ("xx/03/2009") stands for the first of the month at noon.
        if (date.size() >= 2 && (date.compare(0, 2, "xx") == 0 || date.compare(0, 2, "XX") == 0)) {
            date.replace(0, 2, "01");
            date += " 12:00:00";
        } else {
            date += " 00:00:00";
        }
        const TKernelTime t = TextToSeconds(date, kDateLong);
        if (t > 0) stamp.date = t;
    }
    if (words.size() >= 3) {
        if (ContainsNoCase(words[2], "beta"))
            stamp.release = 1;
        else if (ContainsNoCase(words[2], "alpha"))
            stamp.release = 0;
    }
    return stamp;
}

// "1.02.01" gives 1 * 10000 + 2 * 100 + 1 = 10201. Reading stops at a third point or at the first
// character that is neither digit nor point, and keeps what was read: "1.2b.7" gives 10200.
std::int32_t UnitVersionNumber(std::string_view versionText)
{
    std::int32_t parts[3] = { 0, 0, 0 };
    int part = 0;
    for (char c : versionText) {
        if (c == '.') {
            if (++part > 2) break;
        } else if (c >= '0' && c <= '9') {
            if (parts[part] < 100000) parts[part] = parts[part] * 10 + (c - '0');
        } else {
            break;
        }
    }
    return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

std::string StructureFileName(std::string_view identity, TKernelTime localNow)
{
    const std::string day = SecondsToText(localNow, kDateCompactLong).substr(0, 8);
    // The kernel's safe name (no folder part, no reserved character), at most 64 characters; a name of nothing
    // but points and replaced characters names nothing.
    std::string name = FileNameSafe(identity).substr(0, 64);
    // Tested after the cut, on the text that will really be used; an empty name is caught here
    // too.
    if (name.find_first_not_of("._ ") == std::string::npos) name = "Dorvan";
    return name + "_" + day;
}

// Only the side of 10202 on which each version lies matters: a file of 10201 for a unit of 10202
// goes to long names, while 10202 and 10300 need no conversion.
std::optional<TNameDirection> StructureConversion(std::int32_t fileVersion, std::int32_t unitVersion)
{
    if (fileVersion < kLongNamesVersion && unitVersion >= kLongNamesVersion) return TNameDirection::ToLong;
    if (fileVersion >= kLongNamesVersion && unitVersion < kLongNamesVersion) return TNameDirection::ToShort;
    return std::nullopt;
}

namespace {

// Gives the class code the record carries, or 0 when it has none; the name category must then be
// found by other means.
std::int32_t CodeOf(const QodValue& record)
{
    return (record.attributes & kQodHasWord) != 0 ? static_cast<std::int32_t>(record.attributeWord) : 0;
}

// Decodes the record's header byte in place without moving the read position. WalkStructure needs
// the answer to re-encode a record in the form it had.
bool HasAttributePart(const TBuffer& body, std::size_t at)
{
    TQodType type = TQodType::Nil;
    std::uint8_t flags = 0;
    TQodAttributes attributes = TQodAttributes::Without;
    bool boolean = false;
    QodSplitHeader(body.Data()[at], type, flags, attributes, boolean);
    return attributes == TQodAttributes::With;
}

std::string LastField(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    return std::string(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

} // namespace

// Keeps a stack with one level per open parent. For A with the single child B, then C, A opens
// level ":", B opens level ":A" and closes it as last child, and C pops back to ":", giving ":A",
// ":A.B" and ":C". Visitors must leave the tree flags alone, because they are read again to steer
// the walk.
bool WalkStructure(TBuffer& body, const TStructureVisitor& visit)
{
    body.Seek(0);
    QodValue record;
    // The root is read only to step over it; no visitor sees it. An empty body already fails here.
    if (!QodRead(body, record)) return false;
    struct TLevel {
        std::string parent;
        bool lastSeen = false;
    };
    std::vector<TLevel> levels;
    std::string previous = ":";
    while (body.ReadPos() < body.Size()) {
        const std::size_t at = body.ReadPos();
        if (!QodPeek(body, record)) return false;
        if ((record.treeFlags & kQodFirstChild) != 0) {
            levels.push_back({ previous, false });
        } else {
            while (!levels.empty() && levels.back().lastSeen) levels.pop_back();
            if (levels.empty()) return false; // a sibling of the root
        }
        const std::string parent = levels.back().parent;
        const TQodAttributes attributes = HasAttributePart(body, at) ? TQodAttributes::With : TQodAttributes::Without;
        const std::string name = record.name;
        if (visit(parent, record)) {
            body.Seek(at);
            if (!QodReplace(body, record, attributes)) return false;
        }
        // Read again from its start, since a replaced record may have another length: this puts
        // the position at the next record and takes the name as stored.
        body.Seek(at);
        if (!QodRead(body, record)) return false;
        levels.back().lastSeen = (record.treeFlags & kQodLastChild) != 0;
        previous = parent == ":" ? ":" + record.name : parent + "." + record.name;
    }
    return true;
}

bool ConvertStructure(
    TBuffer& body, std::optional<TNameDirection> direction, TUnitValues values, const TUnitVocabulary& window)
{
    // The unit's own values, by their names in the unit's vocabulary.
    std::vector<std::string> kept;
    if (values == TUnitValues::KeepUnits) {
        for (std::string_view path : { ":Net.GSM.CPIN", ":Net.GSM.SMSServer", ":System.PhoneNum" })
            kept.push_back(TranslateName(&window, path, nullptr));
    }
    return WalkStructure(body, [&](const std::string& parent, QodValue& record) {
        std::string path = parent == ":" ? ":" + record.name : parent + "." + record.name;
        const std::int32_t code = CodeOf(record);
        bool changed = false;
        // Records directly below the root keep their names: ":System" has no point and is left
        // alone, ":System.Vers" is converted.
        if (direction && std::count(path.begin(), path.end(), '.') >= 1) {
            const std::string converted = TranslateName(&window, path, nullptr, *direction, code);
            // The name is cut to 19 characters before the comparison, so a record that already
            // holds the cut form isn't rewritten.
            const std::string name = LastField(converted).substr(0, 19);
            if (name != record.name) {
                record.name = name;
                // The path must follow the new name, because the kept paths below are in the
                // unit's vocabulary and would miss the old one.
                path = parent == ":" ? ":" + name : parent + "." + name;
                changed = true;
            }
        }
        if (direction && (code == 48 || code == 57 || code == 59) && record.type == TQodType::String) {
            const std::string target = TranslateName(&window, record.text, nullptr, *direction, code);
            if (target != record.text) {
                record.text = target;
                changed = true;
            }
        }
        // Applies even without a direction. If the mirror or the node in it is absent, the file's
        // value stays.
        if (values == TUnitValues::KeepUnits && window.mirrorRoot != nullptr) {
            for (const std::string& keep : kept) {
                if (!SameNoCase(path, keep)) continue;
                if (TNod* own = window.mirrorRoot->FindPath(keep)) {
                    QodValue rebuilt;
                    own->FillQODRecord((record.attributes & kQodHasWord) != 0, true, rebuilt);
                    // The mirror supplies the value, but position and name must come from the
                    // file's record: foreign tree flags would break the nesting of the stream.
                    rebuilt.treeFlags = record.treeFlags;
                    rebuilt.name = record.name;
                    record = rebuilt;
                    changed = true;
                }
            }
        }
        return changed;
    });
}
