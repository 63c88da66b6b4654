#pragma once

#include <cstddef>
#include <cstdint>

// The kernel's memory services: the block-size rule every buffer and ring passes its requests
// through, and the allocation callbacks that hand out zero-filled blocks and keep live counts.
// The counts are for the monitor's memory figures and for leak checks in tests; nothing here
// ever throws.

// The largest block the kernel hands out; requests at or above it are cut to it.
constexpr std::size_t kMaxBlockSize = 0x7FFFFFFF;

// The block-size rule: a request of kMaxBlockSize or more gives kMaxBlockSize; a request that is
// not a multiple of 16 gets 16 added (17 gives 33); multiples of 16 stay. The addition never
// passes kMaxBlockSize: a size beyond it would read as negative where sizes are signed words.
constexpr std::size_t KernelRoundSize(std::size_t request)
{
    if (request >= kMaxBlockSize) return kMaxBlockSize;
    if (request % 16 != 0) return request + 16 < kMaxBlockSize ? request + 16 : kMaxBlockSize;
    return request;
}
static_assert(KernelRoundSize(16) == 16);
static_assert(KernelRoundSize(17) == 33);
static_assert(KernelRoundSize(0x7FFFFFFF) == 0x7FFFFFFF);
static_assert(KernelRoundSize(0x7FFFFFFE) == 0x7FFFFFFF);

// A zero-filled block of at least n bytes plus one spare byte; nullptr when memory runs out (the
// counts are then unchanged). The spare byte lets a caller put a 0 after the data.
[[nodiscard]] std::uint8_t* KernelAlloc(std::size_t n);
// The block resized to n bytes (plus the spare byte), its first min(old, n) bytes kept and every
// byte after them zero, like a fresh block that received a copy; the block may move. nullptr when
// memory runs out, and the old block is then untouched and still owned by the caller. Growing in
// place spares the copy that a new block would need.
[[nodiscard]] std::uint8_t* KernelResize(std::uint8_t* block, std::size_t n);
// Gives a block back; nothing for nullptr. Only blocks from KernelAlloc may be passed.
void KernelFree(std::uint8_t* block);
// The size that was asked for when the block was allocated; 0 for nullptr.
std::size_t KernelBlockSize(const std::uint8_t* block);

// Memory figures as the monitor prints them: the room is the machine's physical memory as the
// operating system reports it (0 when it cannot be read), the busy figures the allocator's own counters.
struct TKernelMemStats {
    std::uint64_t heapSize = 0;
    std::uint32_t reserved = 0;
    std::uint32_t freeCount = 0;
    std::uint32_t busyCount = 0;
    std::uint32_t busySize = 0;
    std::uint32_t errorCount = 0;
};
void KernelMemStats(TKernelMemStats& stats);
// There is no heap walk on this platform: both answer false and clear their outputs.
[[nodiscard]] bool KernelBlockInfo(
    const std::uint8_t* block, std::uint32_t& word1, std::uint32_t& word2, std::uint32_t& word3);
[[nodiscard]] bool KernelFindBlock(std::uint32_t blockNumber, std::uint8_t*& block);
// Nothing to compact: always true.
[[nodiscard]] bool KernelCompactHeap();

std::size_t KernelLiveBlocks();
std::size_t KernelLiveBytes();

// Test hook: after `allocations` more successful allocations, every further KernelAlloc fails
// until the hook is reset with -1 (the default). Lets tests show that a failed growth leaves a
// buffer as it was.
void KernelAllocFailAfter(long allocations);
