#include "trace/TraceContext.h"

#include "trace/Fnct_Trace.h"
#include "tree/Nod.h"

#include <algorithm>
#include <utility>

TTraceContext& TraceContext()
{
    if (TTraceContext* current = TTraceContext::Current()) return *current;
    static TTraceContext base { TNestedBase {} };
    return base;
}

TTraceBlocks::~TTraceBlocks()
{
    for (TNodFnctTrace* block : m_blocks) block->m_registry = nullptr;
}

void TTraceBlocks::Add(TNodFnctTrace& block)
{
    if (block.m_registry == this) return;
    if (block.m_registry != nullptr) block.m_registry->Remove(block);
    block.m_registry = this;
    block.m_registrySlot = m_blocks.size();
    m_blocks.push_back(&block);
    m_changed = true;
}

void TTraceBlocks::Remove(TNodFnctTrace& block)
{
    if (block.m_registry != this) return;
    const std::size_t slot = block.m_registrySlot;
    // The last block takes the slot of the one leaving.
    TNodFnctTrace* last = m_blocks.back();
    m_blocks[slot] = last;
    last->m_registrySlot = slot;
    m_blocks.pop_back();
    block.m_registry = nullptr;
    block.m_registrySlot = 0;
    m_changed = true;
}

const std::vector<TNodFnctTrace*>& TTraceBlocks::InTreeOrder(const TNod& top)
{
    const TNodRoot* root = top.Root();
    const std::uint64_t generation = root != nullptr ? root->PathGeneration() : 0;
    if (!m_changed && m_orderedTop == &top && m_orderedRoot == root && m_orderedGeneration == generation) {
        m_examined += m_ordered.size();
        return m_ordered;
    }
    // Each block below top with its place: the positions among their siblings of its ancestors below top
    // and its own. A walk from top meets the blocks in the order of these keys (a parent's key is a prefix of
    // its children's and comes first).
    std::vector<std::pair<std::vector<std::size_t>, TNodFnctTrace*>> keyed;
    for (TNodFnctTrace* block : m_blocks) {
        ++m_examined;
        if (block == &top || block->Root() != root) continue;
        std::vector<std::size_t> key;
        const TNod* node = block;
        for (; node != nullptr && node != &top; node = node->Parent()) key.push_back(node->IndexInParent());
        if (node != &top) continue;
        std::reverse(key.begin(), key.end());
        keyed.emplace_back(std::move(key), block);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_ordered.clear();
    m_ordered.reserve(keyed.size());
    for (auto& entry : keyed) m_ordered.push_back(entry.second);
    m_changed = false;
    m_orderedTop = &top;
    m_orderedRoot = root;
    m_orderedGeneration = generation;
    return m_ordered;
}
