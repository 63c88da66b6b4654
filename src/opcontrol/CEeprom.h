#pragma once

#include "kernel/K2Buffer.h"
#include "opcontrol/K1Pipe.h"

#include <cstdint>
#include <string>

// The block store of the operating control's platform: configuration blocks of kinds 1 to 3, each a file
// "Param\Ondrell_000k.QOD" of the module folder holding exactly the block's bytes (kind 3 is the tree
// snapshot). A block is replaced as one step (a temporary file renamed over it, private to the user), so a
// failed write never leaves half a block.
namespace corvane {

class TEeprom {
public:
    explicit TEeprom(const TControlFiles& files)
        : m_files(files)
    { }

    // The Windows name of a block file.
    [[nodiscard]] static std::string BlockFileName(int kind);

    // The whole block file into the buffer (emptied first, read position 0); false (status 10) without a
    // buffer, for a kind outside 1..3 (the file system is not asked), a missing or unreadable file.
    [[nodiscard]] bool LoadBlock(int kind, TBuffer* buffer);
    // Status 0; without a buffer true and nothing written; else the file (and its folder) is made and
    // receives exactly the buffer's bytes; false (status 10) when it cannot be.
    [[nodiscard]] bool SaveBlock(int kind, const TBuffer* buffer);
    // Saves of no buffer for blocks 2 and 3: nothing is written.
    [[nodiscard]] bool EraseBlocks() { return SaveBlock(2, nullptr) && SaveBlock(3, nullptr); }

    [[nodiscard]] std::uint8_t Status() const { return m_status; }
    [[nodiscard]] std::string StatusText() const;
    // The byte count of the last block read or written; -1 for a failed read, minus the byte count for a
    // failed write.
    [[nodiscard]] std::int32_t LastBlockSize() const { return m_lastBlockSize; }

    static constexpr std::uint8_t kStatusOk = 0;
    static constexpr std::uint8_t kStatusErrorMedia = 10;
    static constexpr std::uint64_t kBlockMax = 16ULL * 1024 * 1024;

private:
    const TControlFiles& m_files;
    std::uint8_t m_status = kStatusOk;
    std::int32_t m_lastBlockSize = 0;
};

} // namespace corvane
