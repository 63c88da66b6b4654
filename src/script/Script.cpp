/*
 * Holds the script's support code: the instruction pack, the run-state texts, the reset of a
 * script, and the BLOB, table and set it has selected. Each selected node sits in a pointer slot
 * watched by a TSelection, which empties the slot when the node ends the subscription. The Current
 * and Selected methods read those slots on each call, so they answer nil once the node has gone.
 */
#include "script/Script.h"

#include "eval/Nod_VarTableau.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"
#include "tree/Nod_Variable.h"

#include <algorithm>
#include <array>
#include <cctype>

// ---- pack ----------------------------------------------------------------------------------------------

std::uint8_t TScriptPack::Opcode(int n) const
{
    const ScriptInstruction* item = Item(n);
    return item != nullptr ? item->opcode : TScriptOp::None;
}

int TScriptPack::Append(ScriptInstruction instruction)
{
    instruction.count = 0;
    m_items.push_back(std::move(instruction));
    return Count() - 1;
}

std::string ScriptStateText(TScriptState state)
{
    static constexpr std::array<std::string_view, 7> kNames { "Waiting for processing", "Ok", "Run...",
        "Unknown Dest. Variable", "Evaluation", "Endless Loop", "Memory error" };
    // Fails the build if a state is added after MemoryError without a name here, which would let
    // the index run past the table.
    static_assert(kNames.size() == static_cast<std::size_t>(TScriptState::MemoryError) + 1);
    const auto number = static_cast<std::size_t>(state);
    // Texts lie 200 numbers apart: EndlessLoop is 5, so its text is 2420000 + 1000 = 2421000. An
    // empty store text falls back to the built-in name.
    std::string text = IntlText(kTextScriptStates + 200 * static_cast<std::int32_t>(number));
    return text.empty() ? std::string(kNames[number]) : text;
}

// ---- the selections: a subscription that clears the script's pointer when its node goes ----------------

class TScript::TSelection final : public TNodSubscriber {
public:
    // The slot belongs to the script and is held by reference. A refused subscription leaves it
    // nil, which is how the select methods learn of the failure.
    TSelection(TNod*& slot, TNod& node)
        : m_slot(slot)
    {
        m_slot = &node;
        if (!node.Subscribe(*this)) m_slot = nullptr;
    }
    ~TSelection() override
    {
        // A nil slot means the node has already ended the subscription and must not be touched.
        // Otherwise the slot is emptied before Unsubscribe, so a notification sent during that
        // call finds nothing to clear.
        if (m_slot != nullptr) {
            TNod* node = m_slot;
            m_slot = nullptr;
            node->Unsubscribe(*this);
        }
    }
    void NodNotify(TNod& node, TNodReason reason) override
    {
        if (reason == TNodReason::Unsubscribed && m_slot == &node) m_slot = nullptr;
    }

private:
    TNod*& m_slot;
};

// ---- script ----------------------------------------------------------------------------------------------

TScript::TScript(TNod* context, bool routine, bool synchronous, std::uint8_t categories)
    : m_context(context)
    , m_routine(routine)
    , m_synchronous(synchronous)
    , m_categories(categories)
{ }

TScript::~TScript()
{
    // Selections go while the slots they write through are still alive, and before the variables,
    // since the selected BLOB may be one of them.
    BlobRelease();
    m_table.reset();
    m_set.reset();
    m_variables.Clear();
    m_pack.Clear();
}

void TScript::Reset()
{
    // Must come before the variables are cleared, or m_blobVariable could be left pointing at a
    // freed one.
    BlobRelease();
    m_lastTime = 0;
    m_longestTime = 0;
    m_shortestTime = 0;
    m_runCount = 0;
    m_firstRun = false;
    m_wakeTime = 0;
    m_depth = 0;
    m_loopCount = 0;
    m_result.clear();
    m_variables.Clear();
    m_rejected.reset();
    m_pack.Clear();
    m_error = TScriptError::None;
}

TMathArg* TScript::FindVariable(std::string_view name) const { return m_variables.Find(name); }

bool TScript::TakeFirstRun()
{
    // The flag is true once the first run has been taken; Reset sets it back to false.
    if (m_firstRun) return false;
    m_firstRun = true;
    return true;
}

std::string TScript::ArgNames() const
{
    std::string names;
    for (TMathArg* v = m_variables.First(); v != nullptr; v = v->NextVariable()) {
        if (v->Scope() != TMathScope::Argument) continue;
        if (!names.empty()) names += ';';
        names += v->Name();
    }
    return names;
}

bool TScript::BlobSelect(TNod* node)
{
    BlobRelease();
    if (node == nullptr) return false;
    if (node->IsOfClass(TNodVarBLOB::StaticClass()) || node->IsOfClass(TNodPropBLOB::StaticClass()))
        m_blob = std::make_unique<TSelection>(m_blobNode, *node);
    return m_blobNode != nullptr;
}

bool TScript::BlobSelect(TMathArg* variable)
{
    // No subscription guards a variable, so its pointer stays until BlobRelease. The kind test is
    // what makes the cast in CurrentBLOB valid.
    BlobRelease();
    if (variable == nullptr || variable->GetKind() != TMathArgKind::BLOB) return false;
    m_blobVariable = variable;
    return true;
}

TBuffer* TScript::CurrentBLOB()
{
    if (m_blobNode != nullptr) return m_blobNode->GetBLOB();
    if (m_blobVariable != nullptr) return static_cast<TMathArgBLOB*>(m_blobVariable)->Buffer();
    return nullptr;
}

void TScript::BlobRelease()
{
    // The subscription goes first because its destructor reads m_blobNode to unsubscribe. With the
    // pointer cleared earlier, the node would keep a freed subscriber.
    m_blob.reset();
    m_blobNode = nullptr;
    m_blobVariable = nullptr;
}

bool TScript::TableSelect(TNod* node)
{
    m_table.reset();
    m_tableNode = nullptr;
    if (node == nullptr || !node->IsOfClass(TNodVarTableau::StaticClass())) return false;
    m_table = std::make_unique<TSelection>(m_tableNode, *node);
    return m_tableNode != nullptr;
}

TNodVarTableau* TScript::CurrentTable()
{
    return m_tableNode != nullptr ? static_cast<TNodVarTableau*>(m_tableNode) : nullptr;
}

bool TScript::SetSelect(TNod* node)
{
    // Every call restarts the scan, even for the set already selected, whose subscription is kept.
    // After TakeSetScan has answered 0, 1 and 2, selecting the same set again makes the next
    // answer 0.
    m_setScan = 0;
    if (node != nullptr && node == m_setSlot) return true;
    m_set.reset();
    m_setSlot = nullptr;
    if (node == nullptr || !node->IsOfClass(TNodSet::StaticClass())) return false;
    m_set = std::make_unique<TSelection>(m_setSlot, *node);
    return m_setSlot != nullptr;
}

TNodSet* TScript::SelectedSet() const { return m_setSlot != nullptr ? static_cast<TNodSet*>(m_setSlot) : nullptr; }
