#include "kernel/K2Memory.h"

#include "platform/os/Memory.h"

#include <cstdlib>
#include <cstring>

namespace {

// Each block carries its requested size in a header in front of the bytes the caller sees, so
// that KernelBlockSize and the live-byte count need no table. The header keeps the caller's
// bytes aligned for any type.
struct alignas(std::max_align_t) TBlockHeader {
    std::size_t size;
};

// Process-wide by nature: they count every block the process holds, whatever context asked for
// it, and the failure switch must reach every allocation of a test.
std::size_t g_liveBlocks = 0;
// A block of at least this size cut to a quarter or less, and to less than 4 KB, moves (KernelResize).
constexpr std::size_t kMoveOnShrinkFrom = 1024;
constexpr std::size_t kMoveOnShrinkBelow = 4096;
std::size_t g_liveBytes = 0;
// From this size a block is its own mapping, most often filled whole (a received file): large pages.
constexpr std::size_t kLargeBlock = 16u * 1024u * 1024u;
long g_failAfter = -1;

TBlockHeader* HeaderOf(const std::uint8_t* block)
{
    return reinterpret_cast<TBlockHeader*>(const_cast<std::uint8_t*>(block) - sizeof(TBlockHeader));
}

} // namespace

std::uint8_t* KernelAlloc(std::size_t n)
{
    if (n > kMaxBlockSize) return nullptr;
    if (g_failAfter == 0) return nullptr;
    // One spare byte beyond the request, zero-filled like the rest.
    void* raw = std::calloc(1, sizeof(TBlockHeader) + n + 1);
    if (raw == nullptr) return nullptr;
    if (g_failAfter > 0) --g_failAfter;
    if (n >= kLargeBlock) OsAdviseLargePages(raw, n);
    auto* header = static_cast<TBlockHeader*>(raw);
    header->size = n;
    ++g_liveBlocks;
    g_liveBytes += n;
    return reinterpret_cast<std::uint8_t*>(header + 1);
}

std::uint8_t* KernelResize(std::uint8_t* block, std::size_t n)
{
    if (block == nullptr) return KernelAlloc(n);
    if (n > kMaxBlockSize || g_failAfter == 0) return nullptr;
    TBlockHeader* header = HeaderOf(block);
    const std::size_t oldSize = header->size;
    if (n < kMoveOnShrinkBelow && n <= oldSize / 4 && oldSize >= kMoveOnShrinkFrom) {
        // Cut to a small part of itself, the block moves to a block of its new size. Cut in place, it
        // would stay where it was, in front of the room it freed: a buffer emptied for a while (a
        // network link's rooms between its requests) would hold every such room apart, too small for
        // the next large block, and the heap would grow by a room per link. A block cut to a larger
        // size (a received file's room fitted to it) shrinks in place: no copy.
        std::uint8_t* moved = KernelAlloc(n);
        if (moved == nullptr) return nullptr;
        std::memcpy(moved, block, n);
        KernelFree(block);
        return moved;
    }
    void* raw = std::realloc(header, sizeof(TBlockHeader) + n + 1);
    if (raw == nullptr) return nullptr;
    if (g_failAfter > 0) --g_failAfter;
    header = static_cast<TBlockHeader*>(raw);
    header->size = n;
    auto* bytes = reinterpret_cast<std::uint8_t*>(header + 1);
    const std::size_t kept = oldSize < n ? oldSize : n;
    std::memset(bytes + kept, 0, n + 1 - kept);
    g_liveBytes = g_liveBytes - (oldSize <= g_liveBytes ? oldSize : g_liveBytes) + n;
    return bytes;
}

void KernelFree(std::uint8_t* block)
{
    if (block == nullptr) return;
    TBlockHeader* header = HeaderOf(block);
    if (g_liveBlocks > 0) --g_liveBlocks;
    g_liveBytes -= header->size <= g_liveBytes ? header->size : g_liveBytes;
    std::free(header);
}

std::size_t KernelBlockSize(const std::uint8_t* block) { return block == nullptr ? 0 : HeaderOf(block)->size; }

void KernelMemStats(TKernelMemStats& stats)
{
    stats = TKernelMemStats {};
    stats.heapSize = OsMemoryFigures().totalBytes;
    stats.busyCount = static_cast<std::uint32_t>(g_liveBlocks);
    stats.busySize = g_liveBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(g_liveBytes);
}

bool KernelBlockInfo(const std::uint8_t*, std::uint32_t& word1, std::uint32_t& word2, std::uint32_t& word3)
{
    word1 = word2 = word3 = 0;
    return false;
}

bool KernelFindBlock(std::uint32_t, std::uint8_t*& block)
{
    block = nullptr;
    return false;
}

bool KernelCompactHeap() { return true; }

std::size_t KernelLiveBlocks() { return g_liveBlocks; }
std::size_t KernelLiveBytes() { return g_liveBytes; }

void KernelAllocFailAfter(long allocations) { g_failAfter = allocations < 0 ? -1 : allocations; }
