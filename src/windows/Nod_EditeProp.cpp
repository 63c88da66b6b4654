/*
 * Shows a node's value in a grid cell, takes typed, clicked or dropped input back into the node,
 * and works out from a node's class which editor, family and name it gets. NodCreateEditor turns
 * the class code into an editor kind through NodClassDescribe, and NodMakeEditor builds the
 * object. Typed text passes a parser that answers an empty string or the reason of refusal, and
 * the node is written only after an empty one. Dropped values and file names go through the same
 * virtual SetEditText; the alias editor instead stores a path to the dropped node. The shared
 * m_node is cleared when the subscription ends, so methods test it before use.
 */
#include "windows/Nod_EditeProp.h"

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "platform/vcl/VclComCtrls.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "web/K2QIL.h"
#include "windows/BDImage.h"
#include "windows/DragDrop.h"
#include "winframe/Win_DlgTools.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Text numbers that NodFamilyName hands to IntlText. The family kFamilyDorvan has none, because
// its name is a literal there.
constexpr std::int32_t kTextFamilyOthers = 55000; // "Others"
constexpr std::int32_t kTextFamilyConnection = 55100; // "Connection"
constexpr std::int32_t kTextFamilyRessource = 55200; // "Ressource"
constexpr std::int32_t kTextFamilyFunction = 55300; // "Function"
constexpr std::int32_t kTextFamilyVariable = 55400; // "Variable"
constexpr std::int32_t kTextFamilyInternet = 55500; // "Internet"
constexpr std::int32_t kTextFamilySynoptic = 55600; // "Synoptic"

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Answers an empty string and sets value, or answers the reason and leaves value alone. The reason
// quotes the text as typed, blanks included. The limit must fit in 32 bits, since the result is
// narrowed to that at the end.
std::string ParseUnsigned(std::string_view text, std::uint64_t limit, std::uint32_t& value)
{
    const std::string_view digits = TrimBlanks(text);
    const std::string reason = Quoted(text) + " is not a whole number from 0 to " + std::to_string(limit);
    if (digits.empty()) return reason;
    std::uint64_t result = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return reason;
        result = result * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the 64-bit sum from overflowing however long the text is.
        // With limit 65535, "65536" reaches 6553 and then 65536, which is refused.
        if (result > limit) return reason;
    }
    value = static_cast<std::uint32_t>(result);
    return {};
}

// Same contract as ParseUnsigned, with one optional sign directly before the digits: "- 5" is
// refused because the blank after the sign is not a digit, and a sign alone is refused as empty.
std::string ParseSigned(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value)
{
    std::string_view digits = TrimBlanks(text);
    const std::string reason
        = Quoted(text) + " is not a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return reason;
    std::int64_t result = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return reason;
        result = result * 10 + (c - '0');
        // The magnitude may exceed max by one here, because min lies one further from zero. For
        // -128 to 127, "-128" passes with 128 and becomes -128, while "128" passes this test and
        // fails the range test below.
        if (result > max + 1) return reason;
    }
    if (negative) result = -result;
    if (result < min || result > max) return reason;
    value = result;
    return {};
}

} // namespace

// ---- pure text rules --------------------------------------------------------------------------------

std::string ParseLongWord(std::string_view text, std::uint32_t& value)
{
    return ParseUnsigned(text, 4294967295u, value);
}

std::string ParseShortUnsigned(std::string_view text, std::uint32_t& value)
{
    return ParseUnsigned(text, 65535, value);
}

// Commas become points before strtod reads the text, so "1,5" gives 1.5; this needs a C locale
// whose decimal separator is the point. value is set only on success.
std::string ParseSingle(std::string_view text, double& value)
{
    std::string number(TrimBlanks(text));
    const std::string reason = Quoted(text) + " is not a number";
    if (number.empty() || number.size() > 64) return reason;
    for (char& c : number) {
        if (c == ',') c = '.';
        // The character filter keeps out forms that strtod itself would accept, such as "inf",
        // "nan" and hexadecimal numbers, and blanks inside the text.
        const bool fits = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
        if (!fits) return reason;
    }
    char* end = nullptr;
    const double parsed = std::strtod(number.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end must be the terminator:
    // "1,2,3" becomes "1.2.3", stops at the second point and is refused. "1e400" overflows to
    // infinity and fails the finite test.
    if (end == number.c_str() || *end != '\0' || !std::isfinite(parsed)) return reason;
    // A finite double can still be too large for a float: "1e39" is refused here, so the cast to
    // float in TNodEditePropSingleNbDigit::SetEditText stays in range.
    if (std::fabs(parsed) > static_cast<double>(std::numeric_limits<float>::max())) return reason + " of a single";
    value = parsed;
    return {};
}

std::string FormatSingle(double value, int digits) { return FloatToText(TTrim::Keep, digits, ',', value); }

// Only judges the text and discards the parsed number; storing it is left to the caller. Types
// without a case, 0 included, accept any text.
std::string CheckValueText(std::uint8_t type, std::string_view text)
{
    std::int64_t whole = 0;
    double real = 0;
    switch (type) {
    case 1: {
        const std::string upper = [&] {
            std::string u(TrimBlanks(text));
            for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return u;
        }();
        if (upper == "TRUE" || upper == "FALSE" || upper == "0" || upper == "1") return {};
        return Quoted(text) + " is neither True nor False";
    }
    case 2:
        return ParseSigned(text, -128, 127, whole);
    case 3:
        return ParseSigned(text, -32768, 32767, whole);
    case 4:
        return ParseSigned(
            text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), whole);
    case 5:
    case 6:
        return ParseSingle(text, real);
    case 7:
        // The length counts the bytes of the text as passed in, with outer blanks, although
        // TNodEditeProp::SetEditText trims them before storing.
        if (text.size() > 255) return "the text is longer than 255 characters";
        return {};
    case 8:
        return "this value cannot be typed";
    default:
        return {};
    }
}

std::uint8_t NodValueType(const TNod& node)
{
    const std::uint8_t registered = node.RegisteredClass().Info().kind;
    // Kind 0 of the registered class counts as no type, and the node's own class decides instead.
    return registered != 0 ? registered : node.Class().Info().kind;
}

// ---- the base editor ----------------------------------------------------------------------------------

TNodEditeProp::TNodEditeProp(TControl* grid, TNod* node)
    : m_grid(grid)
{
    // Without a node m_readOnly keeps its initial true. With one, the flag is worked out once here
    // and does not follow later attribute changes; a node of type 8 is read-only even when it has
    // the writable attribute.
    if (node != nullptr) {
        (void)node->Subscribe(*this);
        m_node = node;
        m_readOnly = !node->HasAttrib(kAttrWritable) || NodValueType(*node) == 8;
    }
}

TNodEditeProp::~TNodEditeProp() { Forget(); }

// Clears m_node before unsubscribing, so that an Unsubscribed notice arriving during the call
// finds nothing left to clear, and a second Forget returns at once.
void TNodEditeProp::Forget()
{
    if (m_node == nullptr) return;
    TNod* node = m_node;
    m_node = nullptr;
    node->Unsubscribe(*this);
}

void TNodEditeProp::NodNotify(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Subscribed) m_node = &node;
    // Only a notice from the node now held clears the pointer; one from another node leaves the
    // editor attached.
    if (reason == TNodReason::Unsubscribed && m_node == &node) m_node = nullptr;
}

std::string TNodEditeProp::GetDisplayText() { return m_node != nullptr ? m_node->GetValueText() : std::string(); }

void TNodEditeProp::Paint(TCanvas& canvas, const TRect& cell)
{
    // The canvas font outlives this cell, so its italic flag is put back after the text; otherwise
    // the slant that marks a read-only value would carry over to what is drawn next.
    const bool italic = canvas.font.italic;
    canvas.font.italic = m_readOnly;
    canvas.TextRect(cell, cell.left + 4, cell.top + 2, GetDisplayText());
    canvas.font.italic = italic;
}

bool TNodEditeProp::Click(const TRect& cell, TPoint at)
{
    (void)cell;
    (void)at;
    return false;
}

std::string TNodEditeProp::GetEditText() { return m_node != nullptr ? m_node->GetValueText() : std::string(); }

// Without a node there is nothing to refuse: the answer is true and error is left untouched.
// Otherwise the read-only test comes before the text test, and outer blanks are cut off only when
// the value is stored.
bool TNodEditeProp::SetEditText(std::string_view text, std::string& error)
{
    if (m_node == nullptr) return true;
    if (m_readOnly) {
        error = "\"" + m_node->GetName() + "\" cannot be written";
        return false;
    }
    error = CheckValueText(NodValueType(*m_node), text);
    if (!error.empty()) return false;
    (void)m_node->SetValueText(TrimBlanks(text));
    return true;
}

bool TNodEditeProp::CanDrop(TNod* dragged)
{
    return dragged != nullptr && m_node != nullptr && m_node->HasAttrib(kAttrWritable);
}

// The dragged node's value text is treated like typed text, under the rule of the derived editor
// if there is one. A refusal leaves the node unchanged and its reason is dropped.
void TNodEditeProp::Drop(TNod* dragged)
{
    if (dragged == nullptr || m_node == nullptr || !CanDrop(dragged)) return;
    std::string error;
    (void)SetEditText(dragged->GetValueText(), error);
}

bool TNodEditeProp::SetFromStrings(const std::vector<std::string>& lines, std::string& error)
{
    // An empty list counts as accepted and changes nothing.
    if (lines.empty()) return true;
    return SetEditText(lines.front(), error);
}

// ---- the members of the family -----------------------------------------------------------------------

void TNodEditePropCheckBox::Paint(TCanvas& canvas, const TRect& cell)
{
    canvas.FillRect(cell);
    // The 13 by 13 box must stay the same as the one in Click, or clicks would miss the drawn box.
    // For a cell at left 100, top 40 it spans 104 to 117 and 43 to 56.
    const TRect box { cell.left + 4, cell.top + 3, cell.left + 4 + 13, cell.top + 3 + 13 };
    const bool checked = m_node != nullptr && m_node->GetBool();
    canvas.DrawCheckBox(box, checked, m_node != nullptr && m_node->HasAttrib(kAttrWritable));
}

bool TNodEditePropCheckBox::Click(const TRect& cell, TPoint at)
{
    if (m_node == nullptr) return false;
    const TRect box { cell.left + 4, cell.top + 3, cell.left + 4 + 13, cell.top + 3 + 13 };
    // Right and bottom edges are excluded: with the box from 104 to 117, x = 116 toggles and x =
    // 117 does not. The answer is true even for a miss or a read-only node.
    if (!m_readOnly && at.x >= box.left && at.x < box.right && at.y >= box.top && at.y < box.bottom)
        (void)m_node->SetBool(!m_node->GetBool());
    return true;
}

std::string TNodEditePropLongWord::GetDisplayText()
{
    // The signed value is shown as its unsigned 32 bits, so a stored -1 reads 4294967295;
    // SetEditText makes the opposite conversion.
    return m_node != nullptr ? std::to_string(static_cast<std::uint32_t>(m_node->GetLong())) : std::string();
}

// The text is judged before the read-only flag, so a bad text on a read-only node reports the text
// as the reason. The other numeric editors keep this order.
bool TNodEditePropLongWord::SetEditText(std::string_view text, std::string& error)
{
    if (m_node == nullptr) return true;
    std::uint32_t value = 0;
    error = ParseLongWord(text, value);
    if (error.empty() && m_readOnly) error = "\"" + m_node->GetName() + "\" cannot be written";
    if (!error.empty()) return false;
    (void)m_node->SetLong(static_cast<std::int32_t>(value));
    return true;
}

std::string TNodEditePropShortUnsigned::GetDisplayText()
{
    if (m_node == nullptr) return {};
    return std::to_string(IntClamp(m_node->GetLong(), 0, 65535));
}

bool TNodEditePropShortUnsigned::SetEditText(std::string_view text, std::string& error)
{
    if (m_node == nullptr) return true;
    std::uint32_t value = 0;
    error = ParseShortUnsigned(text, value);
    if (error.empty() && m_readOnly) error = "\"" + m_node->GetName() + "\" cannot be written";
    if (!error.empty()) return false;
    // The word is stored as its 16 bits: a Short node holds 40000 as -25536, which reads back as 40000.
    if (NodValueType(*m_node) == 3)
        (void)m_node->SetShort(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
    else
        (void)m_node->SetLong(static_cast<std::int32_t>(value));
    return true;
}

TNodEditePropSingleNbDigit::TNodEditePropSingleNbDigit(TControl* grid, TNod* node, int digits)
    : TNodEditeProp(grid, node)
    , m_digits(digits)
{ }

std::string TNodEditePropSingleNbDigit::GetDisplayText()
{
    // GetEditText returns this same text, so m_digits also limits the precision of a value that is
    // edited and stored again: with 2 digits, 1.2345 is offered for editing with two decimals.
    return m_node != nullptr ? FormatSingle(m_node->GetSingle(), m_digits) : std::string();
}

bool TNodEditePropSingleNbDigit::SetEditText(std::string_view text, std::string& error)
{
    if (m_node == nullptr) return true;
    double value = 0;
    error = ParseSingle(text, value);
    if (error.empty() && m_readOnly) error = "\"" + m_node->GetName() + "\" cannot be written";
    if (!error.empty()) return false;
    (void)m_node->SetSingle(static_cast<float>(value));
    return true;
}

bool TNodEditePropAlias::CanDrop(TNod* dragged)
{
    // The base test comes first because it also rejects a null dragged node, which the next line
    // dereferences.
    if (!TNodEditeProp::CanDrop(dragged)) return false;
    return !dragged->HasAttrib(kAttrNoDynamicLink);
}

// Stores where the dragged node is, not its value, and so bypasses CheckValueText. A refused node
// gives a beep; a missing node on either side ends silently.
void TNodEditePropAlias::Drop(TNod* dragged)
{
    if (dragged == nullptr || m_node == nullptr) return;
    if (!CanDrop(dragged)) {
        PlayDefaultBeep();
        return;
    }
    // With Shift held the path is the dragged node's root path; without it, the path is relative
    // to the node being edited.
    const bool shift = (GetShiftState() & 1) != 0;
    (void)m_node->SetValueText(shift ? dragged->GetRootPath() : m_node->GetRelativePath(dragged));
}

// ---- class descriptors --------------------------------------------------------------------------------

std::uint8_t NodClassFamily(const TNodClass& cls)
{
    if (cls.InheritsFrom(TNodNet::StaticClass()) || cls.InheritsFrom(TNodConnexionAbstract::StaticClass()))
        return kFamilyConnection;
    if (cls.InheritsFrom(TNodForWEB::StaticClass())) return kFamilyInternet;
    // The code range is tested before TNodVar, so a variable class with code 800 is put in
    // kFamilyDorvan, not kFamilyVariable. A network or web class with such a code has already been
    // placed above.
    if (cls.Code() >= 768 && cls.Code() <= 1023) return kFamilyDorvan;
    if (cls.InheritsFrom(TNodVar::StaticClass())) return kFamilyVariable;
    return kFamilyOthers;
}

void NodClassDescribe(
    const TNodClassRegistry& registry, std::int32_t code, const TBDImageFiche* images, NodClassDesc& desc)
{
    // Resets every field first, so a caller may reuse one descriptor for several codes without old
    // values staying behind.
    desc = NodClassDesc {};
    const TNodClass& cls = registry.NodClassFromCode(code);
    std::string caption = TNod::ClassCaption(cls);
    desc.name = caption.empty() ? std::string(cls.Name()) : caption;
    if (desc.name.size() > kNodCaptionMax) desc.name.resize(kNodCaptionMax);
    desc.family = NodClassFamily(cls);
    // 0x0C sets bits 2 and 3, so a class is shown in palette modes 2 and 3. A class of
    // kFamilyDorvan or an alias also gets bit 4, giving 0x1C.
    desc.paletteModes = 0x0C;
    if (desc.family == kFamilyDorvan) desc.paletteModes |= 0x10;
    if (cls.InheritsFrom(TNodAlias::StaticClass())) {
        desc.editor = TNodEditorKind::Alias;
        desc.paletteModes |= 0x10;
    } else {
        // Only these kinds choose a special editor. ShortUnsigned and SingleNbDigit are not
        // derived from a class; they are obtained by passing the kind to NodMakeEditor.
        switch (registry.NodKindFromCode(code)) {
        case 1:
            desc.editor = TNodEditorKind::CheckBox;
            break;
        case 4:
            desc.editor = TNodEditorKind::LongWord;
            break;
        default:
            desc.editor = TNodEditorKind::Base;
            break;
        }
    }
    desc.form = TNodFormKind::ParamFormStd;
    desc.iconIndex = images != nullptr ? images->ImageIndexOfCode(code) : 0;
}

std::string NodClassName(const TNodClassRegistry& registry, std::int32_t code)
{
    NodClassDesc desc;
    NodClassDescribe(registry, code, nullptr, desc);
    return desc.name;
}

std::string NodFamilyName(std::uint8_t family)
{
    switch (family) {
    case kFamilyOthers:
        return IntlText(kTextFamilyOthers);
    case kFamilyConnection:
        return IntlText(kTextFamilyConnection);
    case kFamilyRessource:
        return IntlText(kTextFamilyRessource);
    case kFamilyFunction:
        return IntlText(kTextFamilyFunction);
    case kFamilyVariable:
        return IntlText(kTextFamilyVariable);
    case kFamilyInternet:
        return IntlText(kTextFamilyInternet);
    case kFamilySynoptic:
        return IntlText(kTextFamilySynoptic);
    case kFamilyDorvan:
        return "Dorvan";
    default:
        return "?";
    }
}

TNodEditorKind NodClassEditorOf(const TNodClassRegistry& registry, std::int32_t code)
{
    NodClassDesc desc;
    NodClassDescribe(registry, code, nullptr, desc);
    // A special editor found for the class itself wins. Otherwise the variable class of the same
    // value type is described once, and its answer is final even if it is Base again.
    if (desc.editor != TNodEditorKind::Base) return desc.editor;
    const TNodClass& variable = NodVarClassFromType(registry.NodKindFromCode(code));
    NodClassDescribe(registry, variable.Code(), nullptr, desc);
    return desc.editor;
}

std::unique_ptr<TNodEditeProp> NodMakeEditor(TNodEditorKind kind, TControl* grid, TNod* node)
{
    if (node == nullptr) return nullptr;
    switch (kind) {
    case TNodEditorKind::Base:
        return std::make_unique<TNodEditeProp>(grid, node);
    case TNodEditorKind::CheckBox:
        return std::make_unique<TNodEditePropCheckBox>(grid, node);
    case TNodEditorKind::LongWord:
        return std::make_unique<TNodEditePropLongWord>(grid, node);
    case TNodEditorKind::ShortUnsigned:
        return std::make_unique<TNodEditePropShortUnsigned>(grid, node);
    case TNodEditorKind::SingleNbDigit:
        // No digit count is passed, so the editor starts with the constructor's default of 8;
        // SetDigits changes it afterwards.
        return std::make_unique<TNodEditePropSingleNbDigit>(grid, node);
    case TNodEditorKind::Alias:
        return std::make_unique<TNodEditePropAlias>(grid, node);
    }
    return nullptr;
}

std::unique_ptr<TNodEditeProp> NodCreateEditor(const TNodClassRegistry* registry, TControl* grid, TNod* node)
{
    if (node == nullptr) return nullptr;
    // A null registry is replaced by that of the node's tree. If none is found, or the code is not
    // registered in it, the node's own class decides; the alias test then precedes the kind tests,
    // so an alias of kind 1 or 4 still gets the alias editor.
    if (registry == nullptr && node->Root() != nullptr) registry = node->Root()->Registry();
    TNodEditorKind kind = TNodEditorKind::Base;
    if (registry != nullptr && registry->IsRegistered(node->GetClassCode()))
        kind = NodClassEditorOf(*registry, node->GetClassCode());
    else if (node->IsOfClass(TNodAlias::StaticClass()))
        kind = TNodEditorKind::Alias;
    else if (node->Class().Info().kind == 1)
        kind = TNodEditorKind::CheckBox;
    else if (node->Class().Info().kind == 4)
        kind = TNodEditorKind::LongWord;
    return NodMakeEditor(kind, grid, node);
}

std::vector<std::string> NodAttribMenuLines(const TNod& node)
{
    // "Public" must stay at index 2, because NodAttribPopup enables and wires the entry by that
    // position; new lines belong after it.
    std::vector<std::string> lines { "=> ATTRIBUT <=", "-", "Public" };
    const std::uint8_t attrib = node.Attrib();
    if (attrib & kAttrNoDynamicLink) lines.emplace_back("Pas de lien dynamique");
    if (!(attrib & kAttrReadable)) lines.emplace_back("Pas de lecture");
    // The literal is split because a hex escape takes in all hex digits that follow it: joined,
    // the "c" of "criture" would be read as part of \xE9.
    if (!(attrib & kAttrWritable))
        lines.emplace_back("Pas d'\xE9"
                           "criture");
    if (attrib & kAttrByParent)
        lines.emplace_back("Cr\xE9"
                           "e par son parent");
    if (!(attrib & kAttrMajor)) lines.emplace_back("Mineur");
    if (!(attrib & kAttrPersistent))
        lines.emplace_back("Eph\xE9"
                           "m\xE8"
                           "re");
    return lines;
}

bool NodAttribPopup(TNodEditeProp& editor, TComponent& owner, TPoint at)
{
    TNod* node = editor.Node();
    if (node == nullptr) return false;
    TPopupMenu& menu = owner.Make<TPopupMenu>();
    bool chosen = false;
    const std::vector<std::string> lines = NodAttribMenuLines(*node);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TMenuItem& item = menu.Items().Add(lines[i]);
        item.enabled = i == 2;
        if (i == 2) {
            item.checked = node->HasAttrib(kAttrEnabled);
            // The handler refers to the local chosen, so the menu must not outlive this function;
            // it is freed right after Popup returns.
            item.OnClick = [&chosen] { chosen = true; };
        }
    }
    menu.Popup(at.x, at.y);
    owner.FreeComponent(menu);
    // The node is asked for again because it may have gone while the menu was open, which clears
    // the editor's pointer. The toggle is then skipped, but the answer still says that the entry
    // was chosen.
    if (chosen && editor.Node() != nullptr) (void)editor.Node()->SetEnabled(!editor.Node()->HasAttrib(kAttrEnabled));
    return chosen;
}
