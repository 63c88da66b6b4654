#include "kernel/K2SmallPool.h"

#include <array>
#include <atomic>
#include <new>
#include <sys/mman.h>
#include <type_traits>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPassThrough = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPassThrough = true;
#else
constexpr bool kPassThrough = false;
#endif
#else
constexpr bool kPassThrough = false;
#endif

constexpr std::size_t kGrain = 8;
constexpr std::size_t kClasses = kSmallPoolMax / kGrain;
constexpr std::size_t kSlabBytes = 64 * 1024;
// Slabs are cut from chunks of 2 MiB, aligned so, that the kernel is asked to back with huge pages: a station's
// nodes (850 MB at 100,000 resources) then cost one page fault each 2 MiB instead of one each 4 KiB, which on
// this program's machines was most of the start of a large station (its first touch of the nodes' memory).
constexpr std::size_t kChunkBytes = 2 * 1024 * 1024;

struct TFreeBlock {
    TFreeBlock* next;
};

struct TPool {
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    std::array<TFreeBlock*, kClasses> freeLists {};
    // The part of the current slab not yet carved.
    std::byte* carve = nullptr;
    std::byte* carveEnd = nullptr;
    // The part of the current chunk not yet cut into slabs.
    std::byte* chunk = nullptr;
    std::byte* chunkEnd = nullptr;
    TSmallPoolStats stats;
};

TPool& Pool()
{
    // Never destroyed (it has no destructor): objects freed while the process ends (static trees) still find
    // it. Not on the heap: a control library that holds its own copy gives it back when it is unloaded.
    static TPool pool;
    static_assert(std::is_trivially_destructible_v<TPool>);
    return pool;
}

class TLock {
public:
    explicit TLock(TPool& pool)
        : m_pool(pool)
    {
        while (m_pool.lock.test_and_set(std::memory_order_acquire)) { }
    }
    ~TLock() { m_pool.lock.clear(std::memory_order_release); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

private:
    TPool& m_pool;
};

// A slab of kSlabBytes: from the current chunk, a new chunk when it is used up; from operator new when the
// system gives no chunk (which throws std::bad_alloc when there is no memory at all).
std::byte* TakeSlab(TPool& pool)
{
    if (pool.chunk == pool.chunkEnd) {
        // Twice the size, so that an aligned chunk lies inside; the rest is given back at once.
        void* mapped = ::mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return static_cast<std::byte*>(::operator new(kSlabBytes));
        auto* start = static_cast<std::byte*>(mapped);
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        const std::size_t head = (kChunkBytes - address % kChunkBytes) % kChunkBytes;
        if (head != 0) ::munmap(start, head);
        ::munmap(start + head + kChunkBytes, kChunkBytes - head);
        pool.chunk = start + head;
        pool.chunkEnd = pool.chunk + kChunkBytes;
        (void)::madvise(pool.chunk, kChunkBytes, MADV_HUGEPAGE);
    }
    std::byte* slab = pool.chunk;
    pool.chunk += kSlabBytes;
    return slab;
}

// The class of a request: its size rounded up to 8 bytes. A class of a multiple of 16 bytes is carved at
// 16-byte places (a type aligned to 16 has such a size: the alignment operator new promises it); the others
// need no more than 8.
std::size_t ClassBytes(std::size_t n) { return n <= kGrain ? kGrain : (n + kGrain - 1) & ~(kGrain - 1); }

} // namespace

void* SmallPoolAlloc(std::size_t n)
{
    if (kPassThrough || n > kSmallPoolMax) {
        TPool& pool = Pool();
        void* block = ::operator new(n);
        TLock lock(pool);
        ++pool.stats.allocations;
        return block;
    }
    const std::size_t bytes = ClassBytes(n);
    const std::size_t cls = bytes / kGrain - 1;
    TPool& pool = Pool();
    TLock lock(pool);
    ++pool.stats.allocations;
    ++pool.stats.inUse;
    pool.stats.bytesInUse += bytes;
    if (TFreeBlock* block = pool.freeLists[cls]) {
        pool.freeLists[cls] = block->next;
        return block;
    }
    const auto push = [&pool](std::byte* piece, std::size_t size) {
        auto* spare = reinterpret_cast<TFreeBlock*>(piece);
        spare->next = pool.freeLists[size / kGrain - 1];
        pool.freeLists[size / kGrain - 1] = spare;
    };
    if (bytes % 16 == 0 && reinterpret_cast<std::uintptr_t>(pool.carve) % 16 != 0 && pool.carve != pool.carveEnd) {
        push(pool.carve, kGrain);
        pool.carve += kGrain;
    }
    if (static_cast<std::size_t>(pool.carveEnd - pool.carve) < bytes) {
        // The end of the slab (less than one block) is left unused.
        std::byte* slab = nullptr;
        try {
            slab = TakeSlab(pool);
        } catch (...) {
            --pool.stats.inUse;
            pool.stats.bytesInUse -= bytes;
            throw;
        }
        pool.stats.slabBytes += kSlabBytes;
        pool.carve = slab;
        pool.carveEnd = slab + kSlabBytes;
    }
    void* block = pool.carve;
    pool.carve += bytes;
    return block;
}

void SmallPoolFree(void* block, std::size_t n) noexcept
{
    if (block == nullptr) return;
    if (kPassThrough || n > kSmallPoolMax) {
        ::operator delete(block);
        return;
    }
    const std::size_t bytes = ClassBytes(n);
    TPool& pool = Pool();
    TLock lock(pool);
    --pool.stats.inUse;
    pool.stats.bytesInUse -= bytes;
    auto* free = static_cast<TFreeBlock*>(block);
    free->next = pool.freeLists[bytes / kGrain - 1];
    pool.freeLists[bytes / kGrain - 1] = free;
}

TSmallPoolStats SmallPoolStats()
{
    TPool& pool = Pool();
    TLock lock(pool);
    return pool.stats;
}
