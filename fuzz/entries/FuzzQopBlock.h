#pragma once

#include <cstdint>
#include <span>

// Fuzz entry of the subscription directory's block reader (qop/Srv_QOPImport.cpp).
//
// FuzzQopBlock: the bytes as a publication block, first through QopParseBlock alone (every line it hands is
// complete, typed 1..7, of a known descriptor; never more lines than the block holds CRs), then through
// TNodQOPImport::Receive on two small trees (a resource folder, the journal): with auto-creation on, the
// answer is 0, 3 or 8 and a block without a header line creates nothing; with it off, the stranger is refused
// (3 or 8), gets no site and is journalled once however often it sends; then, to the site the installer made
// for that identity without login, a block that brings a login is refused and its login not taken, one
// without is taken, and once adoption is on the block's login becomes the site's (then required).
void FuzzQopBlock(std::span<const std::uint8_t> bytes);
