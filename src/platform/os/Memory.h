#pragma once

#include <cstddef>
#include <cstdint>

// The machine's memory as the operating system reports it, for the pages and the monitor that
// show how much room the program has. Unknown figures are 0.
struct TOsMemoryFigures {
    std::uint64_t totalBytes = 0; // physical memory of the machine
    std::uint64_t availableBytes = 0; // what can still be had without swapping
    std::uint64_t residentBytes = 0; // what this process holds in memory now
};

TOsMemoryFigures OsMemoryFigures();
// The available share of the total, 0 to 100 (0 when the total is unknown).
unsigned OsMemoryFreePercent(const TOsMemoryFigures& figures);
// A large block about to be filled (a file received whole): the system may back its whole 2 MB spans
// with large pages, taking one fault per span where it would take one per 4 KB page. Only a hint.
void OsAdviseLargePages(void* start, std::size_t bytes);
