/*
 * Checks the block structure of a GIF, PNG, JPEG or BMP held in memory and reports its kind, its
 * size and the first fault, without decoding pixels. PictureWalk picks a walker by the leading
 * bytes and hands it one TByteReader and one TPictureWalk to fill. The GIF, PNG and JPEG walkers
 * move the reader from block to block, while the BMP walker only looks at fixed offsets. Each
 * stores the size as soon as it is readable, so a picture with a fault can still have one. A
 * walker stops at its first fault, and a fault left empty means that the structure is whole.
 */
#include "kernel/K2Picture.h"

#include "kernel/K2ByteReader.h"
#include "kernel/K2Frame.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kGifExtension = 0x21; // "!"
constexpr std::uint8_t kGifImage = 0x2C; // ","
constexpr std::uint8_t kGifTrailer = 0x3B; // ";"
constexpr std::uint8_t kGifGraphicControl = 0xF9;

std::string At(std::string_view what, std::size_t pos) { return std::string(what) + " at byte " + std::to_string(pos); }

// A colour table of 2^(bits+1) RGB triples.
std::size_t ColorTableBytes(std::uint8_t flags) { return std::size_t { 3 } << ((flags & 7) + 1); }

// Data sub-blocks up to their terminator; false when the bytes end first.
bool SkipGifSubBlocks(TByteReader& reader)
{
    // Each sub-block is a length byte and that many data bytes, and a length of 0 ends the chain:
    // 03 a b c 00 takes five bytes.
    for (;;) {
        std::uint8_t length = 0;
        if (!reader.ReadU8(length)) return false;
        if (length == 0) return true;
        if (!reader.Skip(length)) return false;
    }
}

// An extension block after its introducer: the label, then sub-blocks. The first sub-block of a graphic
// control extension carries the values the next image takes.
bool WalkGifExtension(TByteReader& reader, TGifFirstImage& next)
{
    std::uint8_t label = 0;
    std::uint8_t length = 0;
    // The length is only peeked at, because a 0 here is already the terminator: the extension then
    // has no data and that one byte finishes it.
    if (!reader.ReadU8(label) || !reader.PeekU8(length)) return false;
    if (length == 0) return reader.Skip(1);
    TByteReader block;
    if (!reader.Skip(1) || !reader.ReadPart(length, block)) return false;
    std::uint8_t packed = 0;
    std::uint16_t delay = 0;
    std::uint8_t transparent = 0;
    // The first sub-block has a reader of its own, so a control block that is too short fails
    // these reads instead of running into the bytes behind it. next then keeps its earlier values,
    // as nothing is assigned until all three reads have succeeded.
    if (label == kGifGraphicControl && block.ReadU8(packed) && block.ReadU16LE(delay) && block.ReadU8(transparent)) {
        // A packed byte of 0x09 gives disposal 2, no user input and a valid transparent index.
        // Without the lowest bit the index becomes -1, since 0 is a real colour.
        next.disposal = (packed >> 2) & 0x07;
        next.userInput = (packed & 0x02) != 0;
        next.delay = delay;
        next.transparentIndex = (packed & 0x01) != 0 ? transparent : -1;
    }
    return SkipGifSubBlocks(reader);
}

void WalkGif(TByteReader& reader, TPictureWalk& walk)
{
    // The signature, then the logical screen: width, height, flags, background colour, aspect ratio.
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t flags = 0;
    // The reads by offset leave the reader where it is; Seek then puts it behind the 6 signature
    // bytes and the 7 bytes of the logical screen.
    if (!(reader.HasAt(0, "GIF87a") || reader.HasAt(0, "GIF89a")) || !reader.U16LEAt(6, width)
        || !reader.U16LEAt(8, height) || !reader.U8At(10, flags) || !reader.Seek(13)) {
        walk.fault = "GIF: no GIF87a or GIF89a header";
        return;
    }
    walk.hasSize = true;
    walk.width = width;
    walk.height = height;
    std::span<const std::uint8_t> globalTable;
    // The top bit says that a table follows, and the low three bits give its length: 7 means 256
    // colours, or 768 bytes.
    if ((flags & 0x80) != 0 && !reader.ReadBytes(ColorTableBytes(flags), globalTable)) {
        walk.fault = "GIF: global colour table cut short";
        return;
    }
    TGifFirstImage next; // the graphic control values for the next image
    int images = 0;
    for (;;) {
        // Kept so that a fault names the start of the block and not the place where reading
        // stopped.
        const std::size_t blockAt = reader.Pos();
        std::uint8_t introducer = 0;
        if (!reader.ReadU8(introducer)) {
            walk.fault = "GIF: no trailer (file cut short)";
            return;
        }
        if (introducer == kGifTrailer) break;
        if (introducer == kGifExtension) {
            if (!WalkGifExtension(reader, next)) {
                walk.fault = "GIF: " + At("extension block broken", blockAt);
                return;
            }
            continue;
        }
        if (introducer != kGifImage) {
            walk.fault = "GIF: " + At("block structure broken", blockAt);
            return;
        }
        TGifFirstImage image = next;
        std::uint8_t imageFlags = 0;
        std::span<const std::uint8_t> localTable;
        // The reads follow the order of the fields in the file, and the chain stops at the first
        // that fails. The local table is read only when its flag is set, and it must be passed
        // before the LZW code size can be reached.
        const bool described = reader.ReadU16LE(image.left) && reader.ReadU16LE(image.top)
            && reader.ReadU16LE(image.width) && reader.ReadU16LE(image.height) && reader.ReadU8(imageFlags)
            && ((imageFlags & 0x80) == 0 || reader.ReadBytes(ColorTableBytes(imageFlags), localTable))
            && reader.ReadU8(image.lzwCodeSize);
        // Stored before the image data is checked, so a file cut short inside its first image
        // still gives the decoder a starting point. dataAt has to be taken here, before the
        // sub-blocks are skipped.
        if (described && images == 0) {
            image.found = true;
            image.interlaced = (imageFlags & 0x40) != 0;
            image.colorTable = (imageFlags & 0x80) != 0 ? localTable : globalTable;
            image.dataAt = reader.Pos();
            walk.gif = image;
        }
        // LZW codes start one bit wider than this size and GIF limits them to 12 bits, so 11 is
        // the largest that fits.
        if (!described || image.lzwCodeSize < 1 || image.lzwCodeSize > 11 || !SkipGifSubBlocks(reader)) {
            walk.fault = "GIF: " + At("image block broken", blockAt);
            return;
        }
        if (image.width == 0 || image.height == 0) {
            walk.fault = "GIF: " + At("image of size 0", blockAt);
            return;
        }
        ++images;
    }
    // Reached only through the trailer; a logical screen with a side of 0 is reported with the
    // same words as a file without images.
    if (images == 0 || width == 0 || height == 0) walk.fault = "GIF: no image";
}

void WalkPng(TByteReader& reader, TPictureWalk& walk)
{
    if (!reader.HasAt(0, "\x89PNG\r\n\x1A\n") || !reader.Skip(8)) {
        walk.fault = "PNG: no PNG signature";
        return;
    }
    bool first = true;
    for (;;) {
        const std::size_t chunkAt = reader.Pos();
        std::uint32_t length = 0;
        const bool lengthRead = reader.ReadU32BE(length);
        // The size as soon as the image header's sides are there, whatever follows.
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        // A chunk is length, type, data and CRC, so the data starts 8 bytes in, with the width
        // first and the height 4 bytes later. This comes before the length and CRC checks, so a
        // damaged first chunk can still give the size.
        if (first && lengthRead && length >= 8 && reader.HasAt(chunkAt + 4, "IHDR")
            && reader.U32BEAt(chunkAt + 8, width) && reader.U32BEAt(chunkAt + 12, height)) {
            walk.hasSize = true;
            walk.width = width;
            walk.height = height;
        }
        TByteReader typeAndData;
        std::uint32_t crc = 0;
        // The length counts the data alone; the 8 added are the type and the CRC. An image header
        // of length 13 needs 21 bytes: 17 go into typeAndData and 4 into crc. If the file ends
        // without IEND, the next length cannot be read and the walk ends here too.
        if (!lengthRead || length > 0x7FFFFFFF || reader.Remaining() < std::size_t { length } + 8
            || !reader.ReadPart(std::size_t { length } + 4, typeAndData) || !reader.ReadU32BE(crc)) {
            walk.fault = "PNG: " + At("chunk cut short", chunkAt);
            return;
        }
        // The CRC-32 of PNG: the register's final value inverted.
        if ((Crc32Update(kCrc32Start, typeAndData.All()) ^ 0xFFFFFFFFu) != crc) {
            walk.fault = "PNG: " + At("chunk checksum wrong", chunkAt);
            return;
        }
        if (first) {
            if (!typeAndData.HasAt(0, "IHDR") || length != 13) {
                walk.fault = "PNG: the first chunk is no image header";
                return;
            }
            // The offsets are 4 and 8 because this part begins with the four type bytes.
            if (!typeAndData.U32BEAt(4, width) || !typeAndData.U32BEAt(8, height) || width == 0 || height == 0) {
                walk.fault = "PNG: image of size 0";
                return;
            }
            first = false;
        }
        // Bytes after the end chunk are not looked at.
        if (typeAndData.HasAt(0, "IEND")) return;
    }
}

// Start-of-frame markers: C0 to CF but for C4 (Huffman tables), C8 (reserved) and CC (arithmetic coding).
bool IsFrameMarker(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

void WalkJpeg(TByteReader& reader, TPictureWalk& walk)
{
    if (reader.Size() < 4 || !reader.HasAt(0, "\xFF\xD8") || !reader.Skip(2)) {
        walk.fault = "JPEG: no start of image";
        return;
    }
    bool frame = false;
    for (;;) {
        const std::size_t segmentAt = reader.Pos();
        std::uint8_t mark = 0;
        std::uint8_t marker = 0;
        if (!reader.ReadU8(mark) || mark != 0xFF) {
            walk.fault = "JPEG: " + At("segment structure broken", segmentAt);
            return;
        }
        while (reader.ReadU8(marker) && marker == 0xFF) { } // fill bytes
        if (marker == 0xD9) {
            walk.fault = "JPEG: image ends before its scan";
            return;
        }
        // These markers have no length field, so the loop must go on before one is read.
        if (marker >= 0xD0 && marker <= 0xD7) continue; // restart markers stand alone
        std::uint16_t length = 0;
        const bool lengthRead = reader.ReadU16BE(length);
        // A frame header: precision, height, width. The first one gives the size as soon as it is there.
        const std::size_t bodyAt = reader.Pos();
        std::uint16_t height = 0;
        std::uint16_t width = 0;
        const bool isFrame = lengthRead && IsFrameMarker(marker);
        // The first body byte is the precision, and the height comes before the width.
        const bool sides = isFrame && reader.U16BEAt(bodyAt + 1, height) && reader.U16BEAt(bodyAt + 3, width);
        if (sides && !walk.hasSize) {
            walk.hasSize = true;
            walk.width = width;
            walk.height = height;
        }
        // The length includes its own two bytes, which are already read: 17 leaves 15 to skip.
        // Anything below 2 is refused first, as the subtraction would wrap.
        if (!lengthRead || length < 2 || !reader.Skip(length - 2u)) {
            walk.fault = "JPEG: " + At("segment cut short", segmentAt);
            return;
        }
        if (isFrame) {
            // Eight bytes are the length, the precision, both sides and the component count.
            if (length < 8) {
                walk.fault = "JPEG: frame header too short";
                return;
            }
            if (height == 0 || width == 0) {
                walk.fault = "JPEG: image of size 0";
                return;
            }
            frame = true;
        }
        // The scan header has been skipped by now, so the reader stands at the first byte of the
        // entropy-coded data.
        if (marker == 0xDA) break;
    }
    if (!frame) {
        walk.fault = "JPEG: scan without frame header";
        return;
    }
    // The entropy-coded data runs to the end-of-image marker: it must be there, among the last bytes (a
    // few bytes of padding after it are allowed) and after the scan's header.
    const std::span<const std::uint8_t> bytes = reader.All();
    // last is the end of the marker being tried and moves back a byte at a time: in a file of 1000
    // bytes with 3 bytes of padding it stops at 997. The search gives up once more than 1024 bytes
    // have been passed over.
    std::size_t last = bytes.size();
    while (last >= 2 && !(bytes[last - 2] == 0xFF && bytes[last - 1] == 0xD9)) {
        --last;
        if (bytes.size() - last > 1024) break;
    }
    // The loop may also end without a match, so the marker is tested again. The check for fewer
    // than 2 bytes comes first to keep last - 2 from wrapping, and the final one refuses a marker
    // that starts before the scan data.
    if (last < 2 || !(bytes[last - 2] == 0xFF && bytes[last - 1] == 0xD9) || last - 2 < reader.Pos())
        walk.fault = "JPEG: no end of image (file cut short)";
}

void WalkBmp(TByteReader& reader, TPictureWalk& walk)
{
    // The file header (signature, size, reserved words, offset of the pixels), then the information
    // header's size, width and height.
    std::uint32_t offset = 0;
    std::uint32_t header = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!reader.HasAt(0, "BM") || !reader.U32LEAt(10, offset) || !reader.U32LEAt(14, header)
        || !reader.U32LEAt(18, width) || !reader.U32LEAt(22, height)) {
        walk.fault = "BMP: no bitmap header";
        return;
    }
    walk.hasSize = true;
    walk.width = width;
    walk.height = height;
    // The information header starts at byte 14, so with a size of 40 the file needs at least 54
    // bytes, and the pixel offset must be 54 or more and still lie inside the file.
    if (header < 12 || 14u + std::size_t { header } > reader.Size() || offset < 14u + std::size_t { header }
        || offset >= reader.Size())
        walk.fault = "BMP: header sizes do not fit the file";
}

} // namespace

TPictureWalk PictureWalk(std::span<const std::uint8_t> bytes)
{
    TPictureWalk walk;
    TByteReader reader(bytes);
    // The four prefixes differ in their first byte, so the order of the tests does not matter.
    // They are shorter than the full signatures: a file starting with GIF but with a wrong version
    // is reported as a faulty GIF, not as an unknown kind.
    if (reader.HasAt(0, "GIF"))
        walk.kind = TPictureKind::Gif;
    else if (reader.HasAt(0, "\x89PNG"))
        walk.kind = TPictureKind::Png;
    else if (reader.HasAt(0, "\xFF\xD8"))
        walk.kind = TPictureKind::Jpeg;
    else if (reader.HasAt(0, "BM"))
        walk.kind = TPictureKind::Bmp;
    switch (walk.kind) {
    case TPictureKind::Gif:
        WalkGif(reader, walk);
        break;
    case TPictureKind::Png:
        WalkPng(reader, walk);
        break;
    case TPictureKind::Jpeg:
        WalkJpeg(reader, walk);
        break;
    case TPictureKind::Bmp:
        WalkBmp(reader, walk);
        break;
    case TPictureKind::None:
        walk.fault = "not a GIF, JPEG, PNG or BMP picture";
        break;
    }
    return walk;
}
