#pragma once

// Fixtures of the script tests: a tree with the routine library folder (":vexo.LIB") on the fake kernel
// clock, a context node for scripts, and helpers that compile a source and read variables back.

#include "kernel/K2QOD.h"
#include "script/Nod_Script.h"
#include "script/Script.h"
#include "support/FakeClock.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

// A state in a failure message by its name, not its number.
inline void PrintTo(TScriptState state, std::ostream* out) { *out << ScriptStateText(state); }

class TScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TNodRoot::Create(false);
        registry.Register(TNodFolder::StaticClass());
        RegisterScriptNodeClasses(registry);
        root->SetRegistry(&registry);
        TNod* process = TNod::Create(TNodFolder::StaticClass(), "vexo", *root);
        library = TNod::Create(TNodFolder::StaticClass(), "LIB", *process);
        context = TNod::Create(TNodFolder::StaticClass(), "Site", *root);
        root->Command(TNodCommand::Start);
    }

    // Compiles the source (lines joined by CR) as a script of the given kind on the context node.
    std::unique_ptr<TScript> Compiled(std::string_view source, bool routine = false, bool synchronous = false,
        std::uint8_t categories = kScriptCategories)
    {
        auto script = std::make_unique<TScript>(context, routine, synchronous, categories);
        compiled = script->Compile(source);
        return script;
    }
    static std::string Var(const TScript& script, std::string_view name)
    {
        TMathArg* v = script.FindVariable(name);
        return v != nullptr ? v->GetText() : "<none>";
    }
    TNodScriptRoutine* AddRoutine(std::string_view name, std::string_view source)
    {
        auto* routine
            = static_cast<TNodScriptRoutine*>(library->CreateChild(TNodScriptRoutine::StaticClass(), name, true));
        EXPECT_TRUE(routine->SetSource(source));
        EXPECT_EQ(routine->Rejected(), nullptr) << source;
        return routine;
    }

    TFakeClock clock;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNod* library = nullptr;
    TNod* context = nullptr;
    bool compiled = false;
};

// Lines joined by CR, as the editor posts them once the browser's LF are dropped.
inline std::string Lines(std::initializer_list<std::string_view> lines)
{
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += '\r';
    }
    return text;
}
