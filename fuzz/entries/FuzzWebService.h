#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the data web service's readers: the bytes as a query (TWebServiceQuery::Parse), then as a
// posted body (the QOR_ASCII block taken out, Data64Read of its DATA64 block) and as an answer (FieldRead).
// Checks that a path stays within 255 characters, that decoded bytes are never more than the text held, that
// a field read stays within its width, and that bytes written by Data64Write read back the same. Shared by
// the libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzWebService(std::span<const std::uint8_t> bytes);
