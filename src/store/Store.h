#pragma once

#include <cstdint>

// Where the three areas of a resource store lie. The store built into the program is described by
// StoreBuiltIn(); the kernel reads whichever descriptor it was given (tests give small stores of their own).
//
// Text area: texts stored back to back, each a length byte and that many Windows-1252 bytes.
// Binary area: items stored back to back, each a 32-bit length (least significant byte first) and its bytes.
// Picture table: imageCount entries of two 32-bit words (item number, descriptor), least significant byte first.
struct TStoreDescriptor {
    const std::uint8_t* textArea = nullptr;
    std::uint32_t textAreaSize = 0;
    const std::uint8_t* binaryArea = nullptr;
    std::uint32_t binaryAreaSize = 0;
    const std::uint8_t* imageTable = nullptr; // nil when the table has no entries
    std::uint32_t imageCount = 0;
};

// The store the generator built from src/store/ into this program. Constant for the life of the program.
TStoreDescriptor StoreBuiltIn();
