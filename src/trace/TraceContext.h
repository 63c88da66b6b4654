#pragma once

#include "platform/os/NestedContext.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TNod;
class TNodFnctTrace;
class TNodRoot;

// The live trace blocks of the program, whatever tree holds them: each block joins at its making and leaves
// at its freeing, so that a list of the blocks (the graphs folder's traces grid, a count) costs the blocks,
// never the tree around them. A doomed block stays until it is freed: the readers pass over it.
class TTraceBlocks {
public:
    TTraceBlocks() = default;
    TTraceBlocks(const TTraceBlocks&) = delete;
    TTraceBlocks& operator=(const TTraceBlocks&) = delete;
    // The blocks still registered forget this registry (a test's context freed before its tree).
    ~TTraceBlocks();

    void Add(TNodFnctTrace& block);
    void Remove(TNodFnctTrace& block);
    std::size_t Size() const { return m_blocks.size(); }
    // Every registered block, in no order.
    const std::vector<TNodFnctTrace*>& All() const { return m_blocks; }

    // The blocks below top (not top itself), in the order of a walk of the tree from top (parents before
    // their children, siblings in their order). Sorted again only when a block came or went, or when a path
    // of top's tree changed (a node added, removed, moved or renamed), since the last call; otherwise the
    // list kept is answered as it is. Valid until the next change of the registry or of the tree.
    const std::vector<TNodFnctTrace*>& InTreeOrder(const TNod& top);

    // Blocks examined by InTreeOrder since the registry was made (each block looked at by a sort, each block
    // answered from the list kept): the work of the lists, for the tests that hold it to the blocks.
    std::uint64_t Examined() const { return m_examined; }

private:
    std::vector<TNodFnctTrace*> m_blocks; // in no order: a block knows its slot
    std::vector<TNodFnctTrace*> m_ordered; // the last answer of InTreeOrder
    bool m_changed = true; // a block came or went since m_ordered was made
    const TNod* m_orderedTop = nullptr;
    const TNodRoot* m_orderedRoot = nullptr;
    std::uint64_t m_orderedGeneration = 0;
    std::uint64_t m_examined = 0;
};

// The trace layer's piece of the program context (see kernel/K2Context.h): the registry of the live trace
// blocks. Current from its building to its freeing (platform/os/NestedContext.h); the program context owns
// the program's one, a test builds its own or uses the base one. Owns none of the blocks.
class TTraceContext : public TNestedContext<TTraceContext> {
public:
    TTraceContext() = default;
    explicit TTraceContext(TNestedBase base)
        : TNestedContext(base)
    { }

    TTraceBlocks blocks;
};

// The current trace context (a base one while none exists).
TTraceContext& TraceContext();
