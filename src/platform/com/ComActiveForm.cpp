/*
 * Stores a form's property values, converts COM variants to and from them, and turns the form's
 * callbacks into events. A property table gives the id, kind and range, and a parallel list holds
 * the values, so one index serves both. TComActiveForm answers its active id from a flag and
 * passes other reads to that store. Activation callbacks change the flag before they fire their
 * event.
 */
#include "platform/com/ComActiveForm.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace {

// Folds only the first argument, so the word has to be given in lower case.
bool SameTextAscii(std::string_view text, std::string_view word)
{
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// Converts text to a whole number, with 0 for what cannot be read. A point or comma starts a
// fraction, which is cut, not rounded: "12.75" gives 12 and "1,234" gives 1. "12.x", ".5", empty
// text and values beyond 32 bits give 0.
std::int32_t TextInteger(std::string_view text)
{
    if (SameTextAscii(text, "true")) return -1;
    if (SameTextAscii(text, "false")) return 0;
    std::size_t end = text.find_first_of(".,");
    if (end != std::string_view::npos) {
        const std::string_view fraction = text.substr(end + 1);
        if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    } else {
        end = text.size();
    }
    std::string_view whole = text.substr(0, end);
    if (!whole.empty() && whole.front() == '+') whole.remove_prefix(1);
    std::int32_t number = 0;
    const auto [stop, error] = std::from_chars(whole.data(), whole.data() + whole.size(), number);
    return error == std::errc() && stop == whole.data() + whole.size() ? number : 0;
}

} // namespace

TComFormProperties::TComFormProperties(std::span<const TComFormProperty> table, std::size_t textMax)
    : m_table(table)
    , m_values(table.size())
    , m_textMax(textMax)
{ }

// Returns the first match, or -1 for an unknown id, which callers test before casting to an
// unsigned index.
std::ptrdiff_t TComFormProperties::IndexOf(std::int32_t id) const
{
    for (std::size_t i = 0; i < m_table.size(); ++i)
        if (m_table[i].id == id) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Skips the range and length limits that Put applies, and ignores an unknown id. Number and text
// are both replaced, whatever the property's kind.
void TComFormProperties::Set(std::int32_t id, std::int32_t number, std::string text)
{
    const std::ptrdiff_t at = IndexOf(id);
    if (at < 0) return;
    m_values[static_cast<std::size_t>(at)] = TValue { number, std::move(text) };
}

TComResult TComFormProperties::Get(std::int32_t id, TComVariant& result) const
{
    const std::ptrdiff_t at = IndexOf(id);
    if (at < 0) return kComMemberNotFound;
    const TValue& value = m_values[static_cast<std::size_t>(at)];
    switch (m_table[static_cast<std::size_t>(at)].kind) {
    case TComFormValueKind::Boolean:
        result = ComVariantBool(value.number != 0);
        return kComOk;
    case TComFormValueKind::Integer:
        result = ComVariantI4(value.number);
        return kComOk;
    case TComFormValueKind::Text:
        result = ComVariantText(value.text);
        return kComOk;
    }
    return kComFail;
}

TComResult TComFormProperties::Put(std::int32_t id, const TComVariant& value)
{
    const std::ptrdiff_t at = IndexOf(id);
    if (at < 0) return kComMemberNotFound;
    const TComFormProperty& property = m_table[static_cast<std::size_t>(at)];
    TValue& kept = m_values[static_cast<std::size_t>(at)];
    switch (property.kind) {
    case TComFormValueKind::Boolean:
        kept.number = ComVariantBoolean(value) ? 1 : 0;
        return kComOk;
    case TComFormValueKind::Integer: {
        const std::int32_t number = ComVariantInteger(value);
        // A number out of range is refused before anything is stored, so the old value stays.
        if (number < property.min || number > property.max) return kComInvalidArgument;
        kept.number = number;
        return kComOk;
    }
    case TComFormValueKind::Text:
        // Text that is too long is cut to the limit and still accepted, unlike an integer out of
        // range.
        kept.text = ComVariantToText(value).substr(0, m_textMax);
        return kComOk;
    }
    return kComFail;
}

std::int32_t ComVariantInteger(const TComVariant& value)
{
    switch (value.kind) {
    case kVarBool:
        // COM's true is -1, with all bits set, and TextInteger gives "true" the same value.
        return value.boolean != 0 ? -1 : 0;
    case kVarI2:
        return value.i2;
    case kVarI4:
        return value.i4;
    default:
        return TextInteger(ComVariantToText(value));
    }
}

// Only the low 16 bits count: 65536 becomes 0 and so false, while 65537 is true.
bool ComVariantBoolean(const TComVariant& value) { return static_cast<std::int16_t>(ComVariantInteger(value)) != 0; }

// Goes through an unsigned byte so that a character above 127 stays positive: 0xE9 is offered as
// 233.
TComKeyPressArguments::TComKeyPressArguments(char offered)
    : key(static_cast<std::uint8_t>(offered))
    , arguments { ComVariantEmpty() }
{
    arguments[0].kind = kVarI2 | kVarByRef;
    // The argument points at this object's own key, so a handler's change lands there. The object
    // must stay in place while the event runs.
    arguments[0].i2Ref = &key;
}

TComActiveForm::TComActiveForm(std::span<const TComFormProperty> properties, std::size_t textMax, std::int32_t activeId)
    : m_form(properties, textMax)
    , m_activeId(activeId)
{ }

TComResult TComActiveForm::Get(std::int32_t memberId, TComVariant& result)
{
    if (memberId == m_activeId) {
        result = ComVariantBool(m_active);
        return kComOk;
    }
    return m_form.Get(memberId, result);
}

// Goes straight to the store, without the special case that Get has for the active id.
TComResult TComActiveForm::Put(std::int32_t memberId, const TComVariant& value) { return m_form.Put(memberId, value); }

void TComActiveForm::FormActivate()
{
    // Set before the event, so a handler that reads the active property already sees the new
    // state.
    m_active = true;
    (void)FireEvent(kEventActivate);
}

void TComActiveForm::FormDeactivate()
{
    m_active = false;
    (void)FireEvent(kEventDeactivate);
}

void TComActiveForm::FormClick() { (void)FireEvent(kEventClick); }
void TComActiveForm::FormDblClick() { (void)FireEvent(kEventDblClick); }
void TComActiveForm::FormPaint() { (void)FireEvent(kEventPaint); }

void TComActiveForm::FormKeyPress(char& key)
{
    TComKeyPressArguments offered(key);
    // The handler's key is taken over only when the event returns a non-negative result; otherwise
    // the caller's key stays as it was.
    if (FireEvent(kEventKeyPress, offered.arguments) >= 0) key = offered.Key();
}
