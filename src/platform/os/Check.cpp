/*
 * Prints the broken check's place and its text to standard error, then aborts the process.
 */
#include "platform/os/Check.h"

#include <cstdio>
#include <cstdlib>

void CheckFailed(std::string_view what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %.*s\n", file, line, static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}
