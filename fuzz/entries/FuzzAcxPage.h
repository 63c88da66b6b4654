#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for what the control host reads from outside: the bytes as a page (its first OBJECT element and
// parameters) and as the address the host is started with, and as a codebase of a fixed page. Checks that a
// read element names a class, keeps at most its number of parameters, and sizes within their ranges; that an
// accepted address names a server and a port, has a path starting with "/" and holding no blank or control
// character, and reads back the same from its own text. Shared by the libFuzzer target and the randomised
// GoogleTest; a broken invariant aborts through Check.
void FuzzAcxPage(std::span<const std::uint8_t> bytes);
