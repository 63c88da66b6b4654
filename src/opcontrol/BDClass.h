#pragma once

#include <cstdint>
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

} // namespace corvane
