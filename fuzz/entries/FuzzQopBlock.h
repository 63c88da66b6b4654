#pragma once

#include <cstdint>
#include <span>

// Fuzz entry of the subscription directory's block reader (qop/Srv_QOPImport.cpp).
//
// FuzzQopBlock: the bytes as a publication block, first through QopParseBlock alone (every line it hands is
// complete, typed 1..7, of a known descriptor; never more lines than the block holds CRs), then through
// TNodQOPImport::Receive on a small tree with auto-creation on (a resource folder, the journal): the answer
// is 0, 3 or 8, and a block without a header line creates nothing.
void FuzzQopBlock(std::span<const std::uint8_t> bytes);
