#pragma once

// The named constants of the expression language, written "#" and a name (looked up ignoring ASCII
// case): True, False, Pi, e, the kernel times Paste and Futur, the control characters NUL to US with
// SPACE, DEL and TAB, the edit masks of input fields (MaskDate ...), and the QOD value type numbers
// Boolean to String. A read-only table; nothing here changes at run time.

#include "eval/Eval_Item.h"

#include <cstddef>
#include <string_view>

// The item of the constant named so; the error item (unresolved, code 3) when there is none.
TEvalItem EvalFindConst(std::string_view name);
// Same, into an item given by the caller (which first becomes the error item); false when not found.
[[nodiscard]] bool EvalFindConst(std::string_view name, TEvalItem& item);

// The table, for the help texts: the name of entry i (0-based) of EvalConstCount(); empty past the end.
std::size_t EvalConstCount();
std::string_view EvalConstName(std::size_t index);
