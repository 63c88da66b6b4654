/*
 * Reads the memory figures from /proc anew on each call and keeps nothing between calls. A figure
 * that cannot be read stays 0, and the percentage takes a total of 0 as unknown. The large-page
 * advice shares no state with the figures.
 */
#include "platform/os/Memory.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The value in kB of one "Name:   1234 kB" line of /proc/meminfo, in bytes; 0 when absent.
std::uint64_t MemInfoBytes(const char* name)
{
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (file == nullptr) return 0;
    char line[256];
    std::uint64_t bytes = 0;
    const std::size_t nameLength = std::strlen(name);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // The colon must follow the name directly, so a longer name with the same beginning does
        // not match.
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            unsigned long long kilobytes = 0;
            if (std::sscanf(line + nameLength + 1, "%llu", &kilobytes) == 1) bytes = kilobytes * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

} // namespace

TOsMemoryFigures OsMemoryFigures()
{
    TOsMemoryFigures figures;
    figures.totalBytes = MemInfoBytes("MemTotal");
    figures.availableBytes = MemInfoBytes("MemAvailable");
    if (std::FILE* file = std::fopen("/proc/self/statm", "re")) {
        unsigned long long pages = 0;
        unsigned long long resident = 0;
        // Both counts are in pages, the resident one second: with 4096-byte pages, 1000 of them
        // give 4096000 bytes.
        if (std::fscanf(file, "%llu %llu", &pages, &resident) == 2)
            figures.residentBytes = resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        std::fclose(file);
    }
    return figures;
}

unsigned OsMemoryFreePercent(const TOsMemoryFigures& figures)
{
    if (figures.totalBytes == 0) return 0;
    if (figures.availableBytes >= figures.totalBytes) return 100;
    return static_cast<unsigned>(figures.availableBytes * 100 / figures.totalBytes);
}

void OsAdviseLargePages(void* start, std::size_t bytes)
{
    // The advice covers whole pages inside the block only.
    constexpr std::uintptr_t kSpan = 2u * 1024u * 1024u;
    // The start rounds up and the end down: 5 MB from address 1 MB give the span 2 MB to 6 MB. A
    // block without a whole span ends with to <= from and no call.
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + kSpan - 1) & ~(kSpan - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kSpan - 1);
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
