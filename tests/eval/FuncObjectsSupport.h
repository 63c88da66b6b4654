#pragma once

// What the tests of the functions on the script's objects share: a running script that keeps its
// selections the way a compiled script does (a BLOB node or variable, a table, a set and its scan), and a small tree
// with BLOB variables, a folder of sets and a few folders and values.

#include "eval/FuncTestSupport.h"
#include "eval/Nod_VarTableau.h"
#include "kernel/K2Buffer.h"
#include "tree/Nod.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"
#include "tree/Nod_Variable.h"

namespace functest {

class TObjectScript : public TEvalScript {
public:
    bool TakeFirstInit() override { return false; }
    TBuffer* CurrentBLOB() override
    {
        if (blobNode != nullptr) return blobNode->GetBLOB();
        if (blobVariable != nullptr) return static_cast<TMathArgBLOB*>(blobVariable)->Buffer();
        return nullptr;
    }
    bool SelectBLOBNode(TNod* node) override
    {
        blobNode = nullptr;
        blobVariable = nullptr;
        if (node != nullptr && (node->As<TNodVarBLOB>() != nullptr || node->As<TNodPropBLOB>() != nullptr))
            blobNode = node;
        return blobNode != nullptr;
    }
    bool SelectBLOBVariable(TMathArg* variable) override
    {
        blobNode = nullptr;
        blobVariable = variable != nullptr && variable->GetKind() == TMathArgKind::BLOB ? variable : nullptr;
        return blobVariable != nullptr;
    }
    bool SelectSet(TNod* node) override
    {
        scan = 0;
        set = node != nullptr ? node->As<TNodSet>() : nullptr;
        return set != nullptr;
    }
    TNodSet* CurrentSet() override { return set; }
    std::int32_t TakeSetScan() override { return scan++; }
    bool SelectTable(TNod* node) override
    {
        table = node != nullptr ? node->As<TNodVarTableau>() : nullptr;
        return table != nullptr;
    }
    TNodVarTableau* CurrentTable() override { return table; }

    TNod* blobNode = nullptr;
    TMathArg* blobVariable = nullptr;
    TNodSet* set = nullptr;
    std::int32_t scan = 0;
    TNodVarTableau* table = nullptr;
};

// Evaluates with the script and the context, every function admitted, as the reader given.
inline TEvalItem RunAs(std::string_view text, TNod* context, TEvalScript* script, TMathArg* variables = nullptr,
    std::uint8_t reader = kEvalTreeReader)
{
    TEval eval(text, context, kAllCategories);
    return eval.Evaluate(variables, script, reader);
}

inline void ExpectRuns(std::initializer_list<TTextCase> cases, TNod* context, TEvalScript* script,
    TMathArg* variables = nullptr, std::uint8_t reader = kEvalTreeReader)
{
    for (const TTextCase& c : cases) {
        const TEvalItem result = RunAs(c.text, context, script, variables, reader);
        EXPECT_TRUE(SameItem(result, c.expected))
            << c.text << " gave " << Describe(result) << ", expected " << Describe(c.expected);
    }
}

} // namespace functest
