#pragma once

// Forward declarations of the expression and script languages' public types, for headers that only pass
// them around.

struct TEvalItem;
struct TEvalCall;
struct TEvalCommContext;
class TMathArg;
class TMathArgList;
class TPileEvalArg;
class TEval;
class TEvalRoutine;
class TScript;
class TEvalScript;
