#pragma once

// The built-in functions on the web file store (group "WEB"): files and folders of a web folder found,
// made, renamed and deleted by their web names. The WEB folder installs them in the evaluation context
// while it exists.

#include "eval/EvalContext.h"

// Answers whether the function is one of the group (and then writes its result).
[[nodiscard]] bool FuncCallWeb(TEvalFunction function, TFuncCall& call);
