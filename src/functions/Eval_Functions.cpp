#include "functions/Eval_Functions.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"

// The function table and the functions themselves come with the built-in library; until then no name is
// a function and every call answers the error item.

std::uint8_t EvalFindFunction(std::string_view /*name*/, TEvalCategories /*categories*/) { return 0; }

void EvalCallFunction(std::uint8_t /*number*/, TPileEvalArg& /*pending*/, int /*top*/, TEvalItem& result,
    TEvalScript* /*script*/, TNod* /*context*/, int /*lowest*/, TMathArg* /*variables*/)
{
    result = TEvalItem::MakeError(TEvalError::General);
}

bool NextArg(TEvalCall& call)
{
    while (call.position >= call.lowest && call.position >= 1) {
        const TEvalItem item = call.pending.Peek(call.position);
        --call.position;
        if (item.IsValue()) {
            call.current = item;
            return true;
        }
    }
    call.current = TEvalItem::MakeNothing();
    return false;
}

TNod* ArgPath(const TEvalCall& /*call*/, TArgPath /*how*/) { return nullptr; }

TArgObject ArgPathOrVariable(const TEvalCall& /*call*/, TArgPath /*how*/) { return {}; }

TBuffer* ArgBlobBuffer(const TEvalCall& /*call*/) { return nullptr; }

void FillFunctionTree(THTMLTree& /*tree*/, TEvalCategories /*categories*/) { }

TEvalCommContext& EvalCommContext()
{
    static TEvalCommContext context;
    return context;
}

void CommContextInit(char lineEnd, TBuffer* rxBuffer, TBuffer* txBuffer, TEvalCommContext& record)
{
    record = TEvalCommContext {};
    if (rxBuffer == nullptr || txBuffer == nullptr) return;
    record.valid = true;
    record.lineEnd = lineEnd;
    record.rxBuffer = rxBuffer;
    record.txBuffer = txBuffer;
}

void CommContextClear(TEvalCommContext& record) { record = TEvalCommContext {}; }
