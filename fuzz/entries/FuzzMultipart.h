#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the web server's multipart form reader and the checks an upload goes through: the
// bytes as a posted multipart/form-data body; every part must lie inside the body and none may hold the
// delimiter; every file part is stored into a web folder as an upload (name cleaned, picture checked),
// and a stored file holds the part's bytes under a name without folders or forbidden characters. The
// bytes are also checked as a picture on their own. Shared by the libFuzzer target and the randomised
// GoogleTest; a broken invariant aborts through Check.
void FuzzMultipart(std::span<const std::uint8_t> bytes);
