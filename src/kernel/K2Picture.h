#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The one walk of a picture file's structure (GIF, PNG, JPEG, BMP), through the byte reader, for every
// reader of pictures: the store's picture sizes, the skins' and the web store's upload checks and the GIF
// decoder of the windows. One pass finds what each of them needs: the kind (by the first bytes), the size
// the header gives, whether the structure is whole (and if not, the first fault with its place), and for a
// GIF the first image's parts, which the decoder takes from there. Nothing here decodes pixels, and nothing
// is read past the bytes given.
//
// What each format must hold to be whole:
//   GIF   a GIF87a or GIF89a header, every colour table whole, every block whole up to the trailer, at least
//         one image, no image and no logical screen of size 0;
//   PNG   the signature, the image header first (13 bytes, no side 0), every chunk whole with its CRC, up to
//         IEND;
//   JPEG  start of image, whole segments up to the start of scan, a frame header (no side 0) before it, and
//         the end-of-image marker at the end of the file;
//   BMP   the file and information headers, their sizes within the file.

enum class TPictureKind : std::uint8_t {
    None,
    Gif,
    Png,
    Jpeg,
    Bmp,
};

// The first image of a GIF, as far as the file holds it: found once its descriptor, its colour table
// (local or the global one) and the LZW code size were all there; its data may still be cut short.
struct TGifFirstImage {
    bool found = false;
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool interlaced = false;
    // RGB triples: the image's own table, or the global one.
    std::span<const std::uint8_t> colorTable;
    // From the last graphic control extension before the image.
    int disposal = 0;
    bool userInput = false;
    int delay = 0;
    int transparentIndex = -1;
    std::uint8_t lzwCodeSize = 0;
    // Where the image data's first sub-block starts.
    std::size_t dataAt = 0;
};

struct TPictureWalk {
    TPictureKind kind = TPictureKind::None;
    // The size the header gives (GIF logical screen, PNG image header, JPEG first frame header, BMP
    // information header), known once those bytes were read, whether or not the rest is whole.
    bool hasSize = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Empty when the structure is whole; else the first fault, prefixed with the format ("GIF: no trailer
    // (file cut short)", "PNG: chunk checksum wrong at byte 41"); for no known kind, "not a GIF, JPEG, PNG or
    // BMP picture".
    std::string fault;
    TGifFirstImage gif;

    [[nodiscard]] bool IsWhole() const { return fault.empty(); }
};

// The kind by the first bytes: "GIF", 0x89 "PNG", FF D8, "BM"; then the walk of that format.
[[nodiscard]] TPictureWalk PictureWalk(std::span<const std::uint8_t> bytes);
