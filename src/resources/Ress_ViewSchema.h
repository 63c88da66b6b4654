#pragma once

// The schema the editor's script posts in the form field "Blob": one block "SCV" holding, per drawn
// object, a block "OBJ" with the field "OHD" (path from the page's owner, X, Y, class code, separated by
// commas) and a block "IO" of comma-separated values, seven per pin, in the order of the pin records
// (id, position, type, target object, target, enabled, label).
//
// The whole post is read and checked before anything is applied: a post without its "SCV" block, cut
// before its end, or with one malformed object or pin gives no object at all, so that a truncated post
// can never delete the blocks it failed to list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNod;

// One posted pin.
struct TObjIO {
    std::string id;
    std::uint16_t position = 0;
    std::uint16_t type = 0;
    std::string object; // the target's object
    std::string target;
    bool enabled = false;
    std::string label;
};

// One posted object: its path, place, class code and pins; `node` is found or made while applying.
struct TObjSchem {
    std::string path;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::int32_t classCode = 0; // the fourth field as a number (0 when it is none)
    std::string fourth; // the fourth field as posted: on a diagram, the path of a resource dropped on it
    std::vector<TObjIO> pins;
    TNod* node = nullptr;
};

// Limits of one post: the posted text, the objects and the pins of an object.
inline constexpr std::size_t kSchemaTextMax = 512 * 1024;
inline constexpr std::size_t kSchemaObjectsMax = 2000;
inline constexpr std::size_t kSchemaPinsMax = 256;
inline constexpr std::size_t kSchemaPathMax = 127;
inline constexpr std::size_t kSchemaLabelMax = 63;

enum class TSchemaParse : std::uint8_t {
    Ok,
    Missing, // no "SCV" block (or an empty post)
    Malformed, // cut, too long, or an object or pin that does not read
};

// Reads the posted text (already percent-decoded once by the form reader) into objects, in posted order.
// On any failure `objects` is left empty.
[[nodiscard]] TSchemaParse SchemaParse(std::string_view posted, std::vector<TObjSchem>& objects);
