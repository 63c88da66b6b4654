#pragma once

#include <cstddef>
#include <cstdint>

// Small objects made and freed by the hundred thousand (the tree's nodes: a station of 100,000 resources holds
// four million of them). They are carved from slabs of 64 KiB by size class (multiples of 8 bytes up to
// kSmallPoolMax) and a freed one goes to its class's free list, where the next of that size takes it: no header
// beside each object, no search among the allocator's bins (which a load that makes and frees millions of
// small blocks of every size leaves long), and objects of one kind made together lie together. The slabs are
// kept until the process ends; what is freed serves the next objects of the same size.
//
// Larger requests, and every request in a build with AddressSanitizer (which must see each object on its own
// to find a use after free), go to the ordinary operator new. One lock guards the lists: the tree is used from
// one thread, but nothing here relies on it.

constexpr std::size_t kSmallPoolMax = 1024;

// A block of at least n bytes, aligned to 16 when n is a multiple of 16 and to 8 otherwise (what a type of that
// size can ask for); throws std::bad_alloc when memory runs out, as operator new does.
[[nodiscard]] void* SmallPoolAlloc(std::size_t n);
// Gives back a block of SmallPoolAlloc(n), with the same n; nothing for nullptr.
void SmallPoolFree(void* block, std::size_t n) noexcept;

struct TSmallPoolStats {
    std::uint64_t allocations = 0; // blocks handed out since the start (pooled and passed on)
    std::uint64_t inUse = 0; // pooled blocks held now
    std::uint64_t bytesInUse = 0; // their bytes, as rounded to their class
    std::uint64_t slabBytes = 0; // the slabs taken from the system
};
TSmallPoolStats SmallPoolStats();
