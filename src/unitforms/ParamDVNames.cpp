/*
 * Translates property names between a short and a long vocabulary. A name has no fixed translation
 * by itself: NameCategory first works out which group of kNameRows applies, from the class code of
 * the node that holds the name or else from the last fields of its path. TranslateName then
 * searches that group, falls back to a more general one, and replaces a single field of the path.
 * Whatever is not found comes back unchanged, so callers cannot tell an unknown name from one that
 * needs no translation.
 */
#include "unitforms/ParamDVNames.h"

#include "tree/Nod.h"

#include <vector>

// Each row holds a category, the short name and the long name. The category is needed because
// names repeat: "Delay" is "TpInt" in category 10 but "TpDelay" in 11. Within a category the first
// matching row wins, in either direction, so the order matters if a name is added twice.
const TNameRow kNameRows[88] = {
    { 1, "ServSMS", "SMSServer" },
    { 1, "TpMax", "MaxDelay" },
    { 1, "VTpMax", "VDelay" },
    { 2, "Pla3", "Plan3" },
    { 2, "Dur3", "Delay3" },
    { 2, "Int2", "Period2" },
    { 2, "Dur2", "Delay2" },
    { 2, "Int1", "Period1" },
    { 2, "Dur1", "Delay1" },
    { 2, "VDur", "VDelay" },
    { 3, "PSW", "Psw" },
    { 3, "Sys", "System" },
    { 3, "Num", "PhoneNum" },
    { 3, "NbStart", "StartCount" },
    { 3, "LStart", "StartLast" },
    { 3, "OStart", "StartOrigin" },
    { 4, "QODLnk", "QODLink" },
    { 5, "LPla", "LPlan" },
    { 6, "TpSlow", "SlowDelay" },
    { 6, "Meal", "CurrentAcq" },
    { 6, "Inst", "Current" },
    { 6, "New", "New" },
    { 6, "TNew", "NewDate" },
    { 6, "CalcR", "PTimeAcq" },
    { 6, "TCalcR", "PTime" },
    { 6, "CptNrg", "PowerCount" },
    { 6, "IRest", "PowerAH" },
    { 6, "TRest", "EndOfLife" },
    { 7, "Spd", "Speed" },
    { 7, "CptUp", "CountUp" },
    { 7, "CptDown", "CountDown" },
    { 8, "On", "Enabled" },
    { 8, "TMeasure", "TimeAcq" },
    { 8, "VTMeasure", "VTime" },
    { 8, "Measure", "Value" },
    { 8, "Mod", "Mode" },
    { 8, "Offset", "Offset" },
    { 8, "CmdPower", "PowerCmd" },
    { 8, "TpPower", "PowerDelay" },
    { 8, "OfP", "ProdOffset" },
    { 8, "CoP", "ProdCoef" },
    { 9, "Even", "Event" },
    { 9, "Grp", "Class" },
    { 9, "LCris", "LCrisis" },
    { 10, "TpInt", "Delay" },
    { 10, "VTpInt", "VDelay" },
    { 11, "Mod", "Mode" },
    { 11, "TpDelay", "Delay" },
    { 11, "VTpDelay", "VDelay" },
    { 11, "TpDuree", "Tempo" },
    { 11, "VTpDuree", "VTempo" },
    { 12, "Mode", "Mode" },
    { 12, "Actif", "Period1" },
    { 13, "NbDeci", "DecCount" },
    { 13, "THigh", "ThrMax" },
    { 13, "TLow", "ThrMin" },
    { 13, "TpInt", "Delay" },
    { 13, "VTpInt", "VDelay" },
    { 14, "FrtD", "RiseDown" },
    { 14, "InhiBit", "Hold" },
    { 14, "RaZ", "Raz" },
    { 14, "Set", "SetVar" },
    { 14, "VSet", "VSet" },
    { 14, "NbDeci", "DecCount" },
    { 15, "Mod", "Mode" },
    { 15, "NbDeci", "DecCount" },
    { 15, "THigh", "ThrMax" },
    { 15, "TLow", "ThrMin" },
    { 15, "SCpt", "SubCount" },
    { 15, "LTHigh", "LibThrMax" },
    { 15, "LTLow", "LibThrMin" },
    { 15, "LNoFlow", "LibNoFlow" },
    { 15, "LLeak", "LibLeak" },
    { 16, "NumApp", "CallNumber" },
    { 16, "NbRep", "Repeat" },
    { 16, "VNbRep", "VRepeat" },
    { 16, "TpApp", "CallDelay" },
    { 16, "VTpApp", "VCallDelay" },
    { 16, "LastTx", "CallLast" },
    { 16, "NbTx", "CallRemain" },
    { 16, "TotalTx", "CallCount" },
    { 17, "NumRess", "RessNum" },
    { 18, "AllEv", "AllEvent" },
    { 19, "Tx", "Call" },
    { 20, "NbEv", "EventCount" },
    { 21, "On", "Enabled" },
    { 21, "RaZ", "Raz" },
    { 21, "Tx", "CallDir" },
};

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the letters a to z are folded, so the result does not depend on the locale and accented
// bytes must match exactly.
bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// The list has at least one field, even for an empty path, so callers may use back() without a
// test. The fields are views into the path and must not outlive it.
std::vector<std::string_view> Fields(std::string_view path)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = path.find('.', start);
        fields.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return fields;
        start = dot + 1;
    }
}

std::string_view WithoutColon(std::string_view field)
{
    if (!field.empty() && field.front() == ':') field.remove_prefix(1);
    return field;
}

TNod* MirrorNode(const TUnitVocabulary* window, std::string_view path)
{
    if (window == nullptr || window->mirrorRoot == nullptr || path.empty()) return nullptr;
    return window->mirrorRoot->FindPath(path);
}

// Zero means that the class decides nothing and the caller must go by names; the category numbers
// match those in kNameRows.
std::uint8_t CategoryOfClass(std::int32_t code)
{
    switch (code) {
    case 768:
        return 10;
    case 769:
        return 11;
    case 770:
        return 12;
    case 771:
        return 13;
    case 772:
        return 14;
    case 773:
        return 15;
    case 816:
        return 17;
    case 817:
        return 18;
    case 818:
        return 16;
    case 892:
    case 893:
    case 894:
    case 895:
        return 21;
    default:
        return 0;
    }
}

// The path of a node of the mirror from its root, beginning with ":".
std::string MirrorPath(const TUnitVocabulary* window, const TNod& node)
{
    const TNod* root = window != nullptr ? window->mirrorRoot : nullptr;
    return root != nullptr ? node.GetPathFrom(root, true) : node.GetRootPath();
}

} // namespace

std::uint8_t NameCategory(const TUnitVocabulary* window, std::string_view path, std::int32_t classCode)
{
    // A node found in the mirror overrides the class code passed in, which counts only for a path
    // the mirror does not know.
    if (TNod* node = MirrorNode(window, path)) classCode = node->GetClassCode();
    // The class goes before the names: a node of class 771 has category 13 even if its name begins
    // with "DI".
    if (const std::uint8_t byClass = CategoryOfClass(classCode); byClass != 0) return byClass;
    const std::vector<std::string_view> fields = Fields(path);
    const std::string_view last = WithoutColon(fields.back());
    // The field before the last is needed to tell the two "Crisis" nodes apart: under "GSM" it is
    // category 2, under "System" category 5.
    const std::string_view before = fields.size() >= 2 ? WithoutColon(fields[fields.size() - 2]) : std::string_view {};
    if (SameText(last, "Crisis") && SameText(before, "GSM")) return 2;
    if (SameText(last, "System")) return 3;
    if (SameText(last, "Memory")) return 4;
    if (SameText(last, "Crisis") && SameText(before, "System")) return 5;
    // Only the first two letters count here, so "DI1" and "di12" both give category 7.
    if (last.size() >= 2 && SameText(last.substr(0, 2), "DI")) return 7;
    if (last.size() >= 2 && SameText(last.substr(0, 2), "AI")) return 8;
    if (SameText(last, "Jrnl")) return 20;
    if (SameText(last, "Energy")) return 6;
    if (SameText(last, "GSM")) return 1;
    if (SameText(last, "State") && fields.size() >= 2) {
        // Drops the last field and its dot: "X.EV1.State" has 11 characters, and 11 - 5 - 1 = 5
        // leaves "X.EV1", whose class decides.
        const std::string_view parentPath = path.substr(0, path.size() - fields.back().size() - 1);
        if (TNod* parent = MirrorNode(window, parentPath); parent != nullptr && parent->GetClassCode() == 817)
            return 19;
    }
    return 0;
}

std::string TranslateName(const TUnitVocabulary* window, std::string_view path, TNod* context, TNameDirection direction,
    std::int32_t classCode)
{
    std::string out(path);
    // A path that begins with ":" starts at the root, so the node given as context does not hold
    // its name.
    if (!path.empty() && path.front() == ':') context = nullptr;
    if (window == nullptr) return out;
    // Work is done only when the window's vocabulary fits the direction: to short names when
    // shortNames is set, to long names when it is not.
    if ((direction == TNameDirection::ToShort) != window->shortNames) return out;

    const std::vector<std::string_view> fields = Fields(path);
    std::size_t level = fields.size(); // 1-based
    // A final "Link" is kept and the field before it is translated, so in category 5 "LPlan.Link"
    // becomes "LPla.Link".
    if (fields.size() >= 2 && SameText(fields.back(), "Link")) level = fields.size() - 1;

    // The path before the field of the level: the holder of the name.
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i + 1 < level; ++i) nameStart += fields[i].size() + 1;
    // In "System.PhoneNum" the name starts at offset 7 and the parent path is "System". That gives
    // category 3, and the result in the short direction is "System.Num".
    const std::string_view name = fields[level - 1];
    const std::string_view parentPath = nameStart > 0 ? path.substr(0, nameStart - 1) : std::string_view {};

    // Without a context the parent is looked up in the mirror. If that fails too and no class code
    // is given, the category stays 0 and the path is returned as it came.
    if (context == nullptr && window->mirrorRoot != nullptr && level > 1) context = MirrorNode(window, parentPath);
    std::uint8_t category = 0;
    if (context != nullptr)
        category = NameCategory(window, MirrorPath(window, *context), 0);
    else if (classCode != 0)
        category = NameCategory(window, parentPath, classCode);

    // Each round searches one category, then moves to its general one. "Class" is not in category
    // 15, so the search goes on in 9 and finds "Grp". Categories 9 and 16 lead to 0, so there are
    // at most two rounds.
    while (category != 0) {
        for (const TNameRow& row : kNameRows) {
            if (row.category != category) continue;
            const char* from = direction == TNameDirection::ToLong ? row.shortName : row.longName;
            const char* to = direction == TNameDirection::ToLong ? row.longName : row.shortName;
            if (SameText(name, from)) {
                // The offset was measured in path, which still equals out because nothing has been
                // replaced yet. The fields before and after the name are kept.
                out.replace(nameStart, name.size(), to);
                return out;
            }
        }
        if (category >= 10 && category <= 15)
            category = 9;
        else if (category >= 17 && category <= 19)
            category = 16;
        else
            category = 0;
    }
    return out;
}

std::string TranslateName(const TUnitVocabulary* window, std::string_view path, TNod* context)
{
    // The short form of the call only shortens names, and with class code 0 it depends on the
    // context or the mirror to find a category.
    return TranslateName(window, path, context, TNameDirection::ToShort, 0);
}
