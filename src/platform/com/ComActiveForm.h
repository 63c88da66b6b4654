#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What every active form publishes beside a control's own members: its standard properties (Visible, Caption,
// Color, Cursor, ...) and the conversions of what a page's script writes into them, its events, and the form
// handlers that fire them (TComActiveForm, the base of both controls' COM objects).
//
// A control lists each property once, with its dispatch id (the ids differ from control to control), its kind
// and, for a number, its range; TComFormProperties keeps the values and answers the control's Get and Put for
// those ids.

enum class TComFormValueKind : std::uint8_t {
    Boolean,
    Integer,
    Text
};

struct TComFormProperty {
    std::int32_t id;
    TComFormValueKind kind;
    std::int32_t min = 0;
    std::int32_t max = 0;
};

class TComFormProperties {
public:
    // The table lives as long as the control (a static table of its class); texts put are cut to textMax bytes.
    TComFormProperties(std::span<const TComFormProperty> table, std::size_t textMax);

    // Whether the id is one of the table's.
    bool Has(std::int32_t id) const { return IndexOf(id) >= 0; }
    // A value as the design-time form has it, unchecked. An id the table does not list is passed over.
    void Set(std::int32_t id, std::int32_t number, std::string text = {});
    // kComMemberNotFound for an id the table does not list.
    TComResult Get(std::int32_t id, TComVariant& result) const;
    // A Boolean takes any non-zero 16-bit value as true; a number out of the property's range is refused
    // (kComInvalidArgument) and leaves the property as it was; a text is cut. kComMemberNotFound for an id the
    // table does not list.
    TComResult Put(std::int32_t id, const TComVariant& value);

private:
    struct TValue {
        std::int32_t number = 0;
        std::string text;
    };

    std::ptrdiff_t IndexOf(std::int32_t id) const;

    std::span<const TComFormProperty> m_table;
    std::vector<TValue> m_values;
    std::size_t m_textMax;
};

// A number as a page's script writes it: a Boolean (-1 or 0), a 16- or 32-bit number, or a text ("True" and
// "False" in any case, or a decimal number whose fraction is dropped: "12,5" and "12.5" give 12); any other
// text is 0.
std::int32_t ComVariantInteger(const TComVariant& value);
// A Boolean as a page's script writes it: true for any non-zero 16-bit value of ComVariantInteger.
bool ComVariantBoolean(const TComVariant& value);

// The arguments of a key-press event: the key as a 16-bit number by reference, which the sink may change.
struct TComKeyPressArguments {
    std::int16_t key;
    TComVariant arguments[1];

    explicit TComKeyPressArguments(char offered);
    // The argument points at the key it holds: it stays where it was made.
    TComKeyPressArguments(const TComKeyPressArguments&) = delete;
    TComKeyPressArguments& operator=(const TComKeyPressArguments&) = delete;
    // The key the sink left.
    char Key() const { return static_cast<char>(key & 0xFF); }
};

// Dispatch ids of an active form's events, the same in every control's event interface; none has a result.
enum : std::int32_t {
    kEventActivate = 1,
    kEventClick = 2,
    kEventCreate = 3,
    kEventDblClick = 5,
    kEventDestroy = 6,
    kEventDeactivate = 7,
    kEventKeyPress = 11, // Key: a 16-bit number by reference, which the sink may change
    kEventPaint = 16,
};

// A control's COM object as an active form: its standard properties (the control's table) with the read-only
// Active, and the form's events, each fired to the sink while one is connected. The control answers its own
// members first and passes any other id to this base's Get and Put.
class TComActiveForm : public TComServerObject {
public:
    // The form's event handlers: each fires the event of the same name. Activate and Deactivate also set what
    // Active reads; a key press offers the key to the sink, which may replace it (its low byte).
    void FormActivate();
    void FormDeactivate();
    void FormClick();
    void FormDblClick();
    void FormPaint();
    void FormKeyPress(char& key);

    [[nodiscard]] bool Active() const { return m_active; }

protected:
    // `properties` lives as long as the control (a static table of its class); `activeId` is the dispatch id of
    // its Active property; texts put are cut to textMax bytes.
    TComActiveForm(std::span<const TComFormProperty> properties, std::size_t textMax, std::int32_t activeId);

    // The form's properties, for the design-time values the control sets.
    [[nodiscard]] TComFormProperties& Form() { return m_form; }

    // Active, then the form's properties; kComMemberNotFound for any other id.
    TComResult Get(std::int32_t memberId, TComVariant& result) override;
    // The form's properties; kComMemberNotFound for any other id.
    TComResult Put(std::int32_t memberId, const TComVariant& value) override;

private:
    TComFormProperties m_form;
    std::int32_t m_activeId;
    bool m_active = false;
};
