/*
 * Resolves a constant's name to an evaluator item by a linear search through a compile-time table.
 * An entry carries a kind, a number and a text, and the kind decides which of the two becomes the
 * item. The lookup that returns an item wraps the one that fills the caller's item, while the
 * count and name functions let a caller walk the same table by index. The table is constexpr, so
 * it is ready before any run-time initialisation and lookups need no prior call.
 */
#include "eval/Eval_Const.h"

#include "kernel/K2ToolStr.h"

#include <array>
#include <string>

namespace {

// Tells which field of an entry counts: number for the first two kinds, text for the last. A new
// kind needs its own case in EvalFindConst; without one, a matching entry would leave the switch
// and the search would go on.
enum class TConstKind : std::uint8_t {
    Digital,
    Analog,
    Text,
};

struct TConst {
    std::string_view name;
    TConstKind kind;
    double number; // digital (0 or 1) and analog values
    // Points into a string literal or kControls, both of static storage, so the view stays valid
    // for the whole run.
    std::string_view text;
};

constexpr TConst Digital(std::string_view name, bool value)
{
    // A digital value shares the number field with the analog ones; EvalFindConst turns it back
    // into a bool by comparing with 0.0.
    return { name, TConstKind::Digital, value ? 1.0 : 0.0, {} };
}
constexpr TConst Analog(std::string_view name, double value) { return { name, TConstKind::Analog, value, {} }; }
constexpr TConst Text(std::string_view name, std::string_view value) { return { name, TConstKind::Text, 0.0, value }; }

// The control characters are texts of one byte each; a string_view over this table reaches code 0 too.
constexpr char kControls[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 127 };
// Codes 0 to 32 sit at their own index and 127 follows at index 33, so Control(9) views the byte
// at 9 and Control(127) the one at 33. Codes 33 to 126 have no byte here and must not be passed.
// The explicit length 1 keeps code 0 from being taken for the end of a text.
constexpr std::string_view Control(int code) { return { code == 127 ? &kControls[33] : &kControls[code], 1 }; }

// Searched in order; the first name that matches, ignoring case, wins.
constexpr std::array<TConst, 55> kConstants { {
    Digital("True", true),
    Digital("False", false),
    Analog("Pi", 3.141592653589793),
    Analog("e", 2.718281828),
    Analog("Paste", 0),
    Analog("Futur", 1893455999),
    Text("NUL", Control(0)),
    Text("SOH", Control(1)),
    Text("STX", Control(2)),
    Text("ETX", Control(3)),
    Text("EOT", Control(4)),
    Text("ENQ", Control(5)),
    Text("ACK", Control(6)),
    Text("BEL", Control(7)),
    Text("BS", Control(8)),
    Text("HT", Control(9)),
    Text("LF", Control(10)),
    Text("VT", Control(11)),
    Text("FF", Control(12)),
    Text("CR", Control(13)),
    Text("SO", Control(14)),
    Text("SI", Control(15)),
    Text("DLE", Control(16)),
    Text("DC1", Control(17)),
    Text("DC2", Control(18)),
    Text("DC3", Control(19)),
    Text("DC4", Control(20)),
    Text("NAK", Control(21)),
    Text("SYN", Control(22)),
    Text("ETB", Control(23)),
    Text("CAN", Control(24)),
    Text("EM", Control(25)),
    Text("SUB", Control(26)),
    Text("ESC", Control(27)),
    Text("FS", Control(28)),
    Text("GS", Control(29)),
    Text("RS", Control(30)),
    Text("US", Control(31)),
    Text("SPACE", Control(32)),
    Text("DEL", Control(127)),
    Text("TAB", Control(9)),
    Text("MaskDate", "!00/00/0000;0;_"),
    Text("MaskTime", "!00:00:00;0;_"),
    Text("MaskDateTime", "!00/00/0000 00:00:00;0;_"),
    Text("MaskPhone", "!00\\ 00\\ 00\\ 00\\ 00;0;_"),
    Text("MaskZipCode", "!00000;0;_"),
    Text("MaskCB", "!0000 0000 0000 0000;0;_"),
    Text("MaskSecu", "!0000000000000\\-99;0;_"),
    Analog("Boolean", 1),
    Analog("Small", 2),
    Analog("Short", 3),
    Analog("Long", 4),
    Analog("Single", 5),
    Analog("Double", 6),
    Analog("String", 7),
} };

} // namespace

bool EvalFindConst(std::string_view name, TEvalItem& item)
{
    item = TEvalItem::MakeError(TEvalError::Unresolved);
    for (const TConst& constant : kConstants) {
        if (!StrSameText(constant.name, name)) continue;
        switch (constant.kind) {
        case TConstKind::Digital:
            item = TEvalItem::MakeDigital(constant.number != 0.0);
            return true;
        case TConstKind::Analog:
            item = TEvalItem::MakeAnalog(constant.number);
            return true;
        case TConstKind::Text:
            item = TEvalItem::MakeText(constant.text);
            return true;
        }
    }
    return false;
}

TEvalItem EvalFindConst(std::string_view name)
{
    TEvalItem item;
    (void)EvalFindConst(name, item); // a name that is no constant leaves the error item
    return item;
}

std::size_t EvalConstCount() { return kConstants.size(); }

std::string_view EvalConstName(std::size_t index)
{
    // The index is unsigned, so a negative number passed by a caller arrives as a huge one and
    // gives the empty name too.
    return index < kConstants.size() ? kConstants[index].name : std::string_view {};
}
