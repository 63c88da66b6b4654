/*
 * Turns the posted schema text into object records, all or nothing. SchemaParse cuts out the outer
 * block, then takes the object blocks from it one at a time and hands each to ReadObject, which
 * reads the header and then the pins through strict field readers. A refusal by one reader travels
 * up as false and ends the whole parse. Records gather in a local list that reaches the caller
 * only after the last check.
 */
#include "resources/Ress_ViewSchema.h"

#include "web/WebTags.h"

#include <charconv>

namespace {

constexpr int kPinFields = 7;
// ReadObject asks for one character more than this, so that a header that is too long can be told
// from one that just fits.
constexpr std::size_t kHeadMax = 255;

// Text that is only blanks, tabs and line ends.
bool IsBlank(std::string_view text)
{
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

// Empty fields are kept: "a,,b" gives three fields and an empty text gives one. The views point
// into the given text, which must stay unchanged while they are used.
std::vector<std::string_view> SplitCommas(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        if (comma == std::string_view::npos) {
            fields.push_back(text.substr(from));
            return fields;
        }
        fields.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
}

// Decimal digits only, within 0..65535.
bool ReadU16(std::string_view text, std::uint16_t& out)
{
    // The five-digit limit bounds the value at 99999, so the conversion below cannot overflow and
    // its result needs no check.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > 65535) return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool ReadI32(std::string_view text, std::int32_t& out)
{
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The number must fill the whole text. On "12x" this returns false although out already holds
    // 12.
    return error == std::errc() && end == text.data() + text.size();
}

// A path or a pin field: bounded, and free of the characters that frame the post.
bool ReadText(std::string_view text, std::size_t max, std::string& out)
{
    if (text.size() > max) return false;
    for (char c : text)
        if (c == '<' || c == '>' || c == '\0') return false;
    out.assign(text);
    return true;
}

bool ReadObject(std::string& block, TObjSchem& object)
{
    std::string head;
    if (!FieldRead(block, "OHD", kHeadMax + 1, head) || head.empty() || head.size() > kHeadMax) return false;
    // One separator after the name (a blank: the form reader drops tabs and line ends).
    if (head[0] != ' ' && head[0] != '\t') return false;
    head.erase(0, 1);
    const std::vector<std::string_view> fields = SplitCommas(head);
    if (fields.size() != 4) return false;
    if (fields[0].empty() || !ReadText(fields[0], kSchemaPathMax, object.path)) return false;
    if (!ReadU16(fields[1], object.x) || !ReadU16(fields[2], object.y)) return false;
    if (!ReadText(fields[3], kSchemaPathMax, object.fourth)) return false;
    // The fourth field may be a path instead of a number. The reset also clears the digits that a
    // path such as "12x" would leave behind.
    if (!ReadI32(fields[3], object.classCode)) object.classCode = 0;

    std::string pins;
    if (!TagExtract(block, "IO", pins, TTagTake::Copy)) return false;
    // An object without pins ends here. Splitting a blank text would give one field and fail the
    // count below.
    if (IsBlank(pins)) return true;
    const std::vector<std::string_view> values = SplitCommas(pins);
    // 14 values make two pins and 15 are refused, so a comma inside a label cannot quietly shift
    // the pins after it.
    if (values.size() % kPinFields != 0 || values.size() / kPinFields > kSchemaPinsMax) return false;
    for (std::size_t i = 0; i < values.size(); i += kPinFields) {
        TObjIO pin;
        if (values[i].empty() || !ReadText(values[i], kSchemaPathMax, pin.id)) return false;
        if (!ReadU16(values[i + 1], pin.position) || !ReadU16(values[i + 2], pin.type)) return false;
        if (!ReadText(values[i + 3], kSchemaPathMax, pin.object)) return false;
        if (!ReadText(values[i + 4], kSchemaPathMax, pin.target)) return false;
        if (values[i + 5] != "0" && values[i + 5] != "1") return false;
        pin.enabled = values[i + 5] == "1";
        if (!ReadText(values[i + 6], kSchemaLabelMax, pin.label)) return false;
        object.pins.push_back(std::move(pin));
    }
    return true;
}

} // namespace

TSchemaParse SchemaParse(std::string_view posted, std::vector<TObjSchem>& objects)
{
    objects.clear();
    if (posted.size() > kSchemaTextMax) return TSchemaParse::Malformed;
    std::string text(posted);
    std::string schema;
    if (!TagExtract(text, "SCV", schema, TTagTake::Copy)) {
        // An opening tag without its end is a cut post, not a missing one.
        return text.find("<SCV>") != std::string::npos ? TSchemaParse::Malformed : TSchemaParse::Missing;
    }
    std::vector<TObjSchem> read;
    std::string block;
    // Each taken block leaves the schema text, which moves the loop on and leaves only the remains
    // for the check below.
    while (TagExtract(schema, "OBJ", block, TTagTake::Move)) {
        // Tested before the append, so a list of exactly the maximum passes and one object more
        // refuses the post.
        if (read.size() == kSchemaObjectsMax) return TSchemaParse::Malformed;
        TObjSchem object;
        if (!ReadObject(block, object)) return TSchemaParse::Malformed;
        read.push_back(std::move(object));
    }
    // Whatever is left between the objects (an object cut before its end, stray text) spoils the post.
    if (!IsBlank(schema)) return TSchemaParse::Malformed;
    objects = std::move(read);
    return TSchemaParse::Ok;
}
