#pragma once

#include "kernel/K2QOD.h"

#include <cstdint>
#include <functional>
#include <string_view>

// The operating control's class registry: the class codes of the QOD trees it saves and reads back, and the
// class each stands for. Only the control's own codes: a tree of DorvanTool or of the graph control uses other
// ones and is not read by this registry. An unknown code is the plain node class "TNod".
namespace corvane {

[[nodiscard]] std::string_view ClassByCode(std::uint16_t code);
// The variable class of a QOD value type (1 Boolean .. 8 BLOB); "TNodFolder" for any other type.
[[nodiscard]] std::string_view VarClassByType(std::uint8_t type);
// The code of a class name (ASCII case ignored); 0 when the registry has none.
[[nodiscard]] std::uint16_t CodeOfClass(std::string_view name);

// The class code of a saved record: its attribute word, 0 without one. Codes beyond 16 bits are no code of
// the control's and read as unknown.
[[nodiscard]] std::uint16_t RecordClassCode(const QodValue& record);
// The class a tree reader makes for a saved record: its code's class, or for an unknown code the variable
// class of the record's value type.
[[nodiscard]] std::string_view ClassOfRecord(const QodValue& record);
// The check of a tree file before it becomes the control's snapshot: its first record decodes and its code
// is the root's. The buffer is rewound first and left at its start.
[[nodiscard]] bool TreeStartsWithRoot(TBuffer& buffer);
// Walks every record of a tree file from its start with the class read for it; false when a record does not
// decode (the walk stops there), true at the end of the file.
bool WalkTreeFile(TBuffer& buffer, const std::function<void(const QodValue&, std::string_view)>& each);

} // namespace corvane
