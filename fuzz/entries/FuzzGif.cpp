/*
 * Runs the same bytes through the GIF converter, with no target size and with one of 20 by 20, and
 * then through the BMP reader directly. A conversion that yields a stream must give a BMP whose
 * header fields, byte count and reading by TBitmap all agree.
 */
#include "entries/FuzzGif.h"

#include "platform/os/Check.h"
#include "platform/vcl/VclGraphics.h"
#include "windows/Win_GIF.h"

namespace {

// Reads four bytes, lowest first: 36 10 00 00 gives 0x1036, or 4150. The caller must make sure
// that at + 3 is inside the span.
std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8
        | static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void Convert(std::span<const std::uint8_t> bytes, int targetWidth, int targetHeight)
{
    TGIFImage gif;
    gif.Append(bytes);
    const std::unique_ptr<TBufferStream> stream = GifToBitmapStream(gif, targetWidth, targetHeight);
    // No stream means that the bytes gave no picture, which is an accepted outcome.
    if (!stream) return;
    const std::span<const std::uint8_t> bmp = stream->Bytes();
    // This must come before the U32 reads: 54 bytes cover the fields at 2, 18 and 22.
    Check(bmp.size() >= 54 && bmp[0] == 'B' && bmp[1] == 'M', "FuzzGif: not a BMP");
    Check(U32(bmp, 2) == bmp.size(), "FuzzGif: the BMP's size field differs from its size");
    const std::uint32_t width = U32(bmp, 18);
    const std::uint32_t height = U32(bmp, 22);
    Check(width >= static_cast<std::uint32_t>(targetWidth) && height >= static_cast<std::uint32_t>(targetHeight),
        "FuzzGif: the canvas is smaller than the target");
    TBitmap bitmap;
    Check(bitmap.LoadFromBmp(bmp), "FuzzGif: the bitmap does not read the decoder's BMP");
    Check(static_cast<std::uint32_t>(bitmap.Width()) == width && static_cast<std::uint32_t>(bitmap.Height()) == height,
        "FuzzGif: the bitmap's size differs from the BMP's");
}

} // namespace

void FuzzGif(std::span<const std::uint8_t> bytes)
{
    Convert(bytes, 0, 0);
    Convert(bytes, 20, 20);
    TBitmap bitmap;
    if (bitmap.LoadFromBmp(bytes))
        Check(bitmap.Pixels().size()
                == static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()),
            "FuzzGif: a BMP read with pixels of another size");
}
