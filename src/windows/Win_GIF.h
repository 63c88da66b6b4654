#pragma once

#include "kernel/K2Buffer.h"
#include "platform/vcl/VclGraphics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// The pictures of the windows come from the resource store as GIF files; the window model's bitmap
// reads BMP. The decoder converts the first image of a GIF87a or GIF89a file into a BMP file of 4 or
// 8 bits per pixel in memory, optionally centred in a larger canvas, and reports the transparent
// colour. There is no encoder.
//
// Every length and every dimension read from the file is bounded before use: a canvas above
// TBitmap::kMaxSide a side or TBitmap::kMaxPixels in all, an image larger than that, a bad LZW code
// or a header cut short gives no picture. Image data that ends early leaves the pixels it does not
// cover at index 0, as a viewer shows a picture still loading.

// The GIF file's bytes, with the transparency that its last conversion found.
class TGIFImage : public TBuffer {
public:
    TGIFImage()
        : TBuffer(1024, 4096)
    { }
    TColor transparentColor = 0;
    bool transparent = false;
};

enum class TSeekOrigin : std::uint8_t {
    Beginning,
    Current,
    End, // the end minus the offset
};

// A stream whose contents are a buffer, made on the first write or resize.
class TBufferStream {
public:
    // Copies up to n bytes from the position; fewer remain: 0 bytes.
    std::size_t Read(void* memory, std::size_t n);
    // Appends; answers the bytes written.
    std::size_t Write(const void* memory, std::size_t n);
    std::size_t Seek(std::int64_t offset, TSeekOrigin origin);
    void SetSize(std::size_t size);
    [[nodiscard]] std::size_t Size() const { return m_buffer ? m_buffer->Size() : 0; }
    [[nodiscard]] std::size_t Position() const { return m_position; }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const
    {
        return m_buffer ? m_buffer->Bytes() : std::span<const std::uint8_t> {};
    }
    // The contents to fill in place, after SetSize.
    [[nodiscard]] std::span<std::uint8_t> WritableBytes()
    {
        return m_buffer ? std::span<std::uint8_t>(m_buffer->Data(), m_buffer->Size()) : std::span<std::uint8_t> {};
    }

private:
    void Make();
    std::unique_ptr<TBuffer> m_buffer;
    std::size_t m_position = 0;
};

// The BMP file of the GIF's first image, on a canvas of at least targetWidth × targetHeight with the
// image centred; none when the bytes are not a GIF, have no colour table, hold no image or are
// refused. Sets gif.transparent and gif.transparentColor.
[[nodiscard]] std::unique_ptr<TBufferStream> GifToBitmapStream(TGIFImage& gif, int targetWidth, int targetHeight);

// A bitmap loaded from a GIF of the resource store.
class TBimapGIF : public TBitmap {
public:
    TBimapGIF() = default;
    // 0 for a target dimension means no enlargement.
    TBimapGIF(std::int64_t storeItem, int targetHeight, int targetWidth);
    // Answers whether the picture was loaded; a GIF that does not convert keeps the previous picture.
    [[nodiscard]] bool LoadFromStore(std::int64_t storeItem, int targetWidth, int targetHeight);
    [[nodiscard]] bool LoadFromGif(std::span<const std::uint8_t> bytes, int targetWidth, int targetHeight);
    // -1 without a list or when the bitmap is smaller than the list's images; else the new index.
    int AddToImageList(TImageList* list) const;

private:
    [[nodiscard]] bool Convert(int targetWidth, int targetHeight);
    TGIFImage m_gif;
};
