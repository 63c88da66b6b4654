#pragma once

#include <string_view>

// A broken invariant is a bug of ours: Check prints the place and aborts, in every build.
// What a file, a line, a peer or a browser can cause is never checked this way: it is a status
// returned to the caller.
void Check(bool holds, std::string_view what, const char* file = __builtin_FILE(), int line = __builtin_LINE());

[[noreturn]] void CheckFailed(std::string_view what, const char* file, int line);

inline void Check(bool holds, std::string_view what, const char* file, int line)
{
    if (!holds) [[unlikely]]
        CheckFailed(what, file, line);
}
