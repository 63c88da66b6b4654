#pragma once

// The built-in functions that the resources give the expression language: the event journal's walks,
// texts, new events, kills and joint files (group "Event") and a resource's status (group "Ressource").
// The resource folder installs them in the evaluation context while it exists.

#include "eval/EvalContext.h"

// Answers whether the function is one of the two groups (and then writes its result).
[[nodiscard]] bool FuncCallRessource(TEvalFunction function, TFuncCall& call);
