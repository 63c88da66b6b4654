#pragma once

#include "platform/os/NestedContext.h"

#include <cstdint>
#include <string>

class TFuncCall;
class TNod;
enum class TEvalFunction : std::uint8_t;
struct TEvalCommContext;

// A family of built-in functions given by a layer above the language: answers whether the function is
// one of its own (and then writes the result).
using TEvalFamily = bool (*)(TEvalFunction function, TFuncCall& call);

// The expression language's piece of the program context (see kernel/K2Context.h): what evaluations
// share between them. Current from its building to its freeing (platform/os/NestedContext.h); the
// program context owns the program's one, a test builds its own. Owns nothing it points at.
class TEvalContext : public TNestedContext<TEvalContext> {
public:
    TEvalContext() = default;
    explicit TEvalContext(TNestedBase base)
        : TNestedContext(base)
    { }

    // Whether the last evaluation, by any evaluator, ended on the error item (EvalLastError).
    bool lastError = false;
    // Evaluations running inside one another (a formula that reads a formula, a routine that evaluates).
    int depth = 0;
    // The line record of the script driver's task being run (TEvalLineScope); none outside such a run.
    TEvalCommContext* line = nullptr;
    // The users folder of the running tree (the web layer names it while it exists): no script deletes it
    // or lands a copied subtree over it.
    const TNod* usersFolder = nullptr;
    // The folder the file functions start from, below their root (DirectorySet changes it, never the
    // process's working folder); "\" between folders, empty for the root itself.
    std::string fileFolder;
    // The families of the layers above, each installed by its layer while the node that serves it exists:
    // the journal's events and the resources' status (the resource folder), the web folders (the web
    // layer), the trace files (the data web service, which the base tree always holds). Without them their
    // functions answer false, 0 or an empty text.
    TEvalFamily resourceFunctions = nullptr;
    TEvalFamily webFunctions = nullptr;
    TEvalFamily traceFunctions = nullptr;
    // The SQL functions (the SQL database node, while it exists).
    TEvalFamily sqlFunctions = nullptr;
};

// The current evaluation context (a base one while none exists).
TEvalContext& EvalContext();
