/*
 * Carries out the conversions between evaluator items and script variables, and manages the
 * variable list. An item is read by switching on its kind, with the kernel's number and text
 * routines doing the parsing and formatting; kinds without a value fall to a neutral default.
 * Variables go the other way, each kind converting to its own storage on write and back on read.
 * MathArgToItem joins the two sides by turning a variable into an item. The list links variables
 * into an intrusive queue and owns them from Adopt until Free or Clear.
 */
#include "eval/Eval_Item.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"

#include <algorithm>

// ---- items ---------------------------------------------------------------------------------------------

void TEvalItem::CopyText(const std::string& text) { m_text = text; }

// Leaves the source text valid but unspecified, so a moved-from item must be assigned again before
// its text is read.
void TEvalItem::MoveText(std::string& text) noexcept { m_text = std::move(text); }

void TEvalItem::SetText(std::string_view value, std::size_t limit)
{
    // The smaller limit wins: a 30 character name with limit 19 keeps its first 19 characters,
    // while a limit of 1000 still cuts at 255.
    m_text.assign(value.substr(0, std::min(limit, kEvalTextMax)));
}

TEvalItem TEvalItem::MakeText(std::string_view value, TEvalKind textKind)
{
    TEvalItem item;
    item.kind = textKind;
    // Name is left out on purpose of the short limit: it may hold a node path, which can run past
    // 19 characters.
    const bool named = textKind == TEvalKind::Constant || textKind == TEvalKind::Routine;
    item.SetText(value, named ? kEvalNameMax : kEvalTextMax);
    return item;
}

bool ItemToDigital(const TEvalItem& item)
{
    switch (item.kind) {
    case TEvalKind::Digital:
        return item.Digital();
    case TEvalKind::Analog:
        return FloatToBool(item.Analog());
    case TEvalKind::Text:
    case TEvalKind::QuotedText:
        return StrToBool(item.TextView());
    default:
        return false;
    }
}

std::int32_t ItemToInteger(const TEvalItem& item)
{
    switch (item.kind) {
    case TEvalKind::Digital:
        return item.Digital() ? 1 : 0;
    case TEvalKind::Analog:
        return FloatToInt(item.Analog());
    case TEvalKind::Text:
    case TEvalKind::QuotedText:
        return StrToIntS(item.TextView());
    default:
        return 0;
    }
}

std::int8_t ItemToSmall(const TEvalItem& item)
{
    // The value is narrowed only after clamping, so 300 gives 127 and -200 gives -128; a bare cast
    // would wrap 300 to 44.
    return static_cast<std::int8_t>(std::clamp<std::int32_t>(ItemToInteger(item), -128, 127));
}

std::int16_t ItemToShort(const TEvalItem& item)
{
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(ItemToInteger(item), -32768, 32767));
}

double ItemToFloat(const TEvalItem& item)
{
    switch (item.kind) {
    case TEvalKind::Digital:
        return item.Digital() ? 1.0 : 0.0;
    case TEvalKind::Analog:
        return item.Analog();
    case TEvalKind::Text:
    case TEvalKind::QuotedText:
        return StrToFloatS(item.TextView());
    default:
        return 0.0;
    }
}

std::string ItemToText(const TEvalItem& item)
{
    switch (item.kind) {
    case TEvalKind::Digital:
        return BoolToStr(item.Digital());
    case TEvalKind::Analog:
        return FloatToStrS(item.Analog());
    case TEvalKind::Text:
    case TEvalKind::QuotedText:
        return std::string(item.TextView());
    default:
        return {};
    }
}

// Numbers are written out as text first, so a digital or analog item answers the first character
// of its text form.
char ItemFirstChar(const TEvalItem& item)
{
    const std::string text = ItemToText(item);
    return text.empty() ? '\0' : text.front();
}

int ItemCompare(const TEvalItem& a, const TEvalItem& b)
{
    // The digital test must come before the analog one, since it decides mixed pairs. An error
    // item reads as false here, so it equals a digital 0.
    if (a.kind == TEvalKind::Digital || b.kind == TEvalKind::Digital)
        return BoolCompare(ItemToDigital(a), ItemToDigital(b));
    if (a.kind == TEvalKind::Analog || b.kind == TEvalKind::Analog)
        return FloatCompare(ItemToFloat(a), ItemToFloat(b), 0.0);
    // Reached only when neither item is digital or analog. Items that hold no value become empty
    // texts, so an error item equals an empty text.
    return StrCompare(ItemToText(a), ItemToText(b));
}

// ---- variables -----------------------------------------------------------------------------------------

namespace {

std::unique_ptr<TBuffer> BufferHolding(std::string_view text)
{
    auto buffer = std::make_unique<TBuffer>();
    buffer->AddStr(text);
    return buffer;
}

// The first 255 characters of a buffer; empty for nil.
std::string FirstCharacters(const TBuffer* buffer)
{
    if (buffer == nullptr) return {};
    return StrCut(buffer->View());
}

} // namespace

// Goes through the virtual SetText, so the variable's own kind parses the characters; a nil buffer
// acts like setting an empty text.
void TMathArg::SetFromBuffer(const TBuffer* buffer) { SetText(FirstCharacters(buffer)); }

void TMathArgDigital::SetFloat(double value) { m_value = FloatToBool(value); }
void TMathArgDigital::SetText(std::string_view text) { m_value = StrToBool(text); }
std::string TMathArgDigital::GetText() const { return BoolToStr(m_value); }
std::unique_ptr<TBuffer> TMathArgDigital::GetAsBuffer() const { return BufferHolding(GetText()); }

bool TMathArgAnalog::GetDigital() const { return FloatToBool(m_value); }
void TMathArgAnalog::SetText(std::string_view text) { m_value = StrToFloatS(text); }
std::string TMathArgAnalog::GetText() const { return FloatToStrS(m_value); }
std::unique_ptr<TBuffer> TMathArgAnalog::GetAsBuffer() const { return BufferHolding(GetText()); }

void TMathArgString::SetDigital(bool value) { m_value = BoolToStr(value); }
bool TMathArgString::GetDigital() const { return StrToBool(m_value); }
void TMathArgString::SetFloat(double value) { m_value = FloatToStrS(value); }
double TMathArgString::GetFloat() const { return StrToFloatS(m_value); }
// The cut keeps the stored text within the 255 characters promised for the member.
void TMathArgString::SetText(std::string_view text) { m_value = StrCut(text); }
std::unique_ptr<TBuffer> TMathArgString::GetAsBuffer() const
{
    // An empty string gives nil rather than an empty buffer, so callers must test the result;
    // digital and analog variables have no such case.
    if (m_value.empty()) return nullptr;
    return BufferHolding(m_value);
}

TMathArgBLOB::TMathArgBLOB()
    : m_buffer(std::make_unique<TBuffer>(kGrowStep, kGrowStep))
{ }

TMathArgBLOB::~TMathArgBLOB() = default;

void TMathArgBLOB::SetDigital(bool value) { SetText(BoolToStr(value)); }
bool TMathArgBLOB::GetDigital() const { return m_buffer != nullptr && StrToBool(GetText()); }
void TMathArgBLOB::SetFloat(double value) { SetText(FloatToStrS(value)); }
double TMathArgBLOB::GetFloat() const { return m_buffer != nullptr ? StrToFloatS(GetText()) : 0.0; }

// Replaces the content, unlike SetFromBuffer, which appends. SetDigital and SetFloat come through
// here and therefore also discard what the buffer held.
void TMathArgBLOB::SetText(std::string_view text)
{
    if (m_buffer == nullptr) return;
    m_buffer->Clear();
    m_buffer->AddStr(text);
}

// Only the first 255 characters are seen, and GetDigital and GetFloat parse this same shortened
// text.
std::string TMathArgBLOB::GetText() const { return FirstCharacters(m_buffer.get()); }

void TMathArgBLOB::SetFromBuffer(const TBuffer* buffer)
{
    if (m_buffer == nullptr || buffer == nullptr) return;
    if (buffer == m_buffer.get()) {
        // Appending a buffer to itself: copy first, the block may move while it grows.
        const std::string copy = buffer->ToString();
        m_buffer->AddStr(copy);
        return;
    }
    m_buffer->AddBuffer(buffer);
}

std::unique_ptr<TBuffer> TMathArgBLOB::GetAsBuffer() const
{
    if (m_buffer == nullptr || m_buffer->IsEmpty()) return nullptr;
    // The caller gets a separate copy of the whole content, not just the part GetText shows.
    return m_buffer->Clone();
}

// ---- the list ------------------------------------------------------------------------------------------

void TMathArgList::Adopt(std::unique_ptr<TMathArg> variable, std::string_view name, std::int32_t scope)
{
    variable->m_owner = m_owner;
    variable->m_name = StrCut(name, kEvalNameMax);
    variable->m_scope = scope;
    TMathArg* item = variable.release(); // from here on the list owns it
    // LinkTo answers the head of the list, which must be stored back: with an empty list, the new
    // variable becomes the head.
    m_head = static_cast<TMathArg*>(item->LinkTo(m_head, TLinkAt::End));
}

void TMathArgList::Free(TMathArg& variable)
{
    // A variable that is not in this list is left untouched, neither unlinked nor deleted.
    if (m_head == nullptr || !m_head->Contains(&variable)) return;
    // Unlinking comes before the delete because it still uses the variable's links, and its answer
    // replaces a head that may be the variable being freed.
    m_head = static_cast<TMathArg*>(variable.Unlink(m_head));
    delete &variable;
}

void TMathArgList::Clear()
{
    while (m_head != nullptr) Free(*m_head);
}

TMathArg* TMathArgList::Find(std::string_view name) const { return FindMathArg(m_head, name); }

std::size_t TMathArgList::Count() const
{
    // The count is not stored, so each call walks the whole list.
    std::size_t n = 0;
    for (TMathArg* variable = m_head; variable != nullptr; variable = variable->NextVariable()) ++n;
    return n;
}

namespace {

// Whether the two names of one length are the same bytes. A name has a few characters: comparing them here
// costs less than the call of a general comparison, and a script reads its variables by name at every turn.
bool SameBytes(const char* a, const char* b, std::size_t length)
{
    // Both blocks must hold at least `length` bytes; FindMathArg compares the sizes before
    // calling.
    for (std::size_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

} // namespace

TMathArg* FindMathArg(TMathArg* head, std::string_view name)
{
    // Names are nearly always written as declared: the exact comparison settles most of them inline.
    for (TMathArg* variable = head; variable != nullptr; variable = variable->NextVariable()) {
        const std::string& candidate = variable->Name();
        // Sizes are compared first, which rejects most candidates cheaply. For "Count" against
        // "COUNT" both sizes are 5, the byte comparison fails at index 1, and StrSameText then
        // decides. The sought name is not cut here, so one longer than 19 characters matches no
        // listed variable.
        if (candidate.size() == name.size()
            && (SameBytes(candidate.data(), name.data(), name.size()) || StrSameText(candidate, name)))
            return variable;
    }
    return nullptr;
}

TEvalItem MathArgToItem(const TMathArg& variable)
{
    TEvalItem item;
    MathArgToItem(variable, item);
    return item;
}

// Overwrites the kind, code, number and text together, so nothing of the item's earlier value
// survives.
void MathArgToItem(const TMathArg& variable, TEvalItem& item)
{
    switch (variable.GetKind()) {
    case TMathArgKind::Digital:
        return item.BecomeDigital(variable.GetDigital());
    case TMathArgKind::Analog:
        return item.BecomeAnalog(variable.GetFloat());
    case TMathArgKind::String:
        item = TEvalItem::MakeText(variable.GetText());
        return;
    case TMathArgKind::None:
    case TMathArgKind::BLOB:
        break;
    }
    // Only the kinds that break out of the switch get here; the value kinds have already returned.
    item = TEvalItem::MakeError(TEvalError::General);
}
