/*
 * Reads the stream record by record until a read fails or the bytes end, encoding each record into
 * a separate stream to compare it. Skipping and replacing then run on the original stream, each
 * from position 0. Replacing alters that stream, so it comes last.
 */
#include "entries/FuzzQOD.h"

#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Check.h"

#include <cstddef>

namespace {

// The reader cuts a record's name at 19 bytes.
constexpr std::size_t kNameMax = 19;

} // namespace

void FuzzQOD(std::span<const std::uint8_t> bytes)
{
    // The added one keeps the size above zero for empty input.
    TQOD stream(bytes.size() + 1, 4096);
    stream.Append(bytes);
    QodValue value;
    while (stream.ReadPos() < stream.Size()) {
        const std::size_t before = stream.ReadPos();
        if (!QodRead(stream, value)) {
            Check(stream.ReadPos() <= stream.Size(), "FuzzQOD: a failed read left the position past the end");
            break;
        }
        const std::size_t after = stream.ReadPos();
        // Strict progress is what guarantees that the loop ends.
        Check(after > before && after <= stream.Size(), "FuzzQOD: a read did not advance inside the bytes");
        Check(value.name.size() <= kNameMax && value.text.size() <= kShortStringMax, "FuzzQOD: field too long");
        const std::size_t blobSize = value.blob != nullptr ? value.blob->Size() : 0;
        Check(blobSize <= bytes.size(), "FuzzQOD: BLOB larger than the bytes");

        // A record read whole re-encodes to one that reads back the same.
        const TQodAttributes attributes
            = (stream.Data()[before] & 0x40) ? TQodAttributes::With : TQodAttributes::Without;
        // Bit 0x40 of the record's first byte decides whether it is written back with attributes,
        // so a first byte of 0x41 selects With.
        TQOD again(64, 64);
        if (QodAppend(again, value, attributes)) {
            QodValue back;
            Check(QodRead(again, back), "FuzzQOD: a re-encoded record does not read back");
            Check(back.type == value.type && back.name == value.name && back.text == value.text
                    && back.treeFlags == value.treeFlags,
                "FuzzQOD: a re-encoded record reads back different");
            // BLOBs are compared by size alone, not by content.
            Check((back.blob != nullptr ? back.blob->Size() : 0) == blobSize, "FuzzQOD: BLOB size changed");
        }
        stream.Seek(after);
    }
    stream.Seek(0);
    (void)QodSkipSubtree(stream);
    Check(stream.ReadPos() <= stream.Size(), "FuzzQOD: skip left the position past the end");
    stream.Seek(0);
    QodValue small;
    QodSetString(small, "x");
    // The read that follows has no Seek, so it also checks that a replace leaves the position at
    // the new record.
    if (QodReplace(stream, small, TQodAttributes::Without)) {
        QodValue back;
        Check(QodRead(stream, back) && back.text == "x", "FuzzQOD: a replaced record does not read back");
    }
}
