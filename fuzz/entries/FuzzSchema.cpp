/*
 * Reads the input as a posted schema and checks both outcomes of SchemaParse. A refused post must
 * leave the list empty; an accepted one must keep its objects and pins within the limits, and must
 * be accepted again.
 */
#include "entries/FuzzSchema.h"

#include "platform/os/Check.h"
#include "resources/Ress_ViewSchema.h"

#include <string_view>
#include <vector>

void FuzzSchema(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<TObjSchem> objects;
    const TSchemaParse result = SchemaParse(text, objects);
    if (result != TSchemaParse::Ok) {
        // A caller that applied a partly filled list would change the schema from a broken post.
        Check(objects.empty(), "FuzzSchema: a post that does not read gave objects");
        return;
    }
    Check(objects.size() <= kSchemaObjectsMax, "FuzzSchema: too many objects");
    for (const TObjSchem& object : objects) {
        Check(!object.path.empty() && object.path.size() <= kSchemaPathMax, "FuzzSchema: an object's path");
        Check(object.pins.size() <= kSchemaPinsMax, "FuzzSchema: too many pins");
        for (const TObjIO& pin : object.pins) {
            Check(!pin.id.empty() && pin.id.size() <= kSchemaPathMax, "FuzzSchema: a pin's id");
            Check(pin.label.size() <= kSchemaLabelMax, "FuzzSchema: a pin's label");
            // The object part may not hold "<" and the target part may not hold ">".
            Check(pin.object.find('<') == std::string::npos && pin.target.find('>') == std::string::npos,
                "FuzzSchema: a frame character in a pin's target");
        }
    }
    std::vector<TObjSchem> again;
    // Parses into a fresh list, so nothing left from the first reading can hide a difference; the
    // result and the number of objects must agree.
    Check(SchemaParse(text, again) == TSchemaParse::Ok && again.size() == objects.size(),
        "FuzzSchema: the same post read otherwise");
}
