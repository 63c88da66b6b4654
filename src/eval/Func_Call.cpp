/*
 * Hands a built-in function its arguments one by one, converted to the type it asks for. Each
 * typed reader moves on through Take, so the order of calls is the order of the arguments. A
 * missing argument gives a neutral value, which only the present flag tells from a real one.
 */
#include "eval/Func_Call.h"

#include "tree/Nod.h"

bool TFuncCall::Take(bool* present)
{
    const bool taken = Next();
    if (present != nullptr) *present = taken;
    return taken;
}

bool TFuncCall::NextDigital(bool* present) { return Take(present) && ItemToDigital(Arg()); }

std::int32_t TFuncCall::NextInteger(bool* present) { return Take(present) ? ItemToInteger(Arg()) : 0; }

std::int8_t TFuncCall::NextSmall(bool* present) { return Take(present) ? ItemToSmall(Arg()) : 0; }

double TFuncCall::NextFloat(bool* present) { return Take(present) ? ItemToFloat(Arg()) : 0.0; }

std::string TFuncCall::NextText(bool* present) { return Take(present) ? ItemToText(Arg()) : std::string(); }

char TFuncCall::NextChar(char missing, bool* present) { return Take(present) ? ItemFirstChar(Arg()) : missing; }

TBuffer* TFuncCall::ScriptBLOB() const { return Script() != nullptr ? Script()->CurrentBLOB() : nullptr; }

bool TFuncCall::MayWrite(const TNod& node) const { return m_arguments.readLevel >= node.WriteLevel(); }

TBuffer* TFuncCall::NextBlobTarget()
{
    if (!Next()) return nullptr;
    const TArgObject object = ArgPathOrVariable(m_arguments);
    // Only a node is checked for the right to write; a variable passes straight on.
    if (object.node != nullptr && !MayWrite(*object.node)) return nullptr;
    return ArgBlobBuffer(m_arguments);
}
