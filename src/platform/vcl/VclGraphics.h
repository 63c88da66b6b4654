#pragma once

#include "platform/vcl/VclControls.h"
#include "platform/vcl/VclTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A picture in memory: width × height colours (0x00BBGGRR), top row first, and the colour that
// stands for "no pixel" when the picture is transparent. It reads the uncompressed BMP files of 4, 8
// and 24 bits per pixel that the program makes of its GIF pictures; nothing else.
class TBitmap {
public:
    // Larger pictures are refused: no window of the program shows one, and a file that claims one
    // must not make us allocate gigabytes.
    static constexpr int kMaxSide = 8192;
    static constexpr std::size_t kMaxPixels = 16u * 1024 * 1024;

    [[nodiscard]] int Width() const { return m_width; }
    [[nodiscard]] int Height() const { return m_height; }
    [[nodiscard]] bool Empty() const { return m_width == 0 || m_height == 0; }
    [[nodiscard]] TColor Pixel(int x, int y) const;
    [[nodiscard]] const std::vector<TColor>& Pixels() const { return m_pixels; }
    // Sizes the picture (within the limits) and fills it with one colour; answers whether it did.
    [[nodiscard]] bool SetSize(int width, int height, TColor fill = kClWhite);
    void SetPixel(int x, int y, TColor color);

    // Reads a BMP file. A file it cannot read leaves the picture as it was and answers false.
    [[nodiscard]] bool LoadFromBmp(std::span<const std::uint8_t> file);
    // Reads a JPEG file (baseline or progressive, grey or colour). A file that is no JPEG, is cut short or
    // claims a picture beyond the limits leaves the picture as it was and answers false.
    [[nodiscard]] bool LoadFromJpeg(std::span<const std::uint8_t> file);

    bool transparent = false;
    TColor transparentColor = 0;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<TColor> m_pixels;
};

// A list of pictures of one size, each with its mask (the pixels that show).
class TImageList : public TComponent {
public:
    TImageList(TComponent* owner, int width, int height);

    [[nodiscard]] int Width() const { return m_width; }
    [[nodiscard]] int Height() const { return m_height; }
    [[nodiscard]] int Count() const { return static_cast<int>(m_images.size()); }
    [[nodiscard]] const TBitmap& Image(int index) const { return m_images.at(static_cast<std::size_t>(index)); }
    // Whether the pixel shows (false where the picture was masked out).
    [[nodiscard]] bool Opaque(int index, int x, int y) const;

    // Adds the picture, cut into as many images of the list's size as fit side by side; pixels of the
    // transparent colour are masked out when the picture is transparent. Answers the index of the first
    // image added, or -1 when the picture is narrower or lower than the list's images.
    int Add(const TBitmap& bitmap);
    void Clear()
    {
        m_images.clear();
        m_masks.clear();
    }

private:
    int m_width;
    int m_height;
    std::vector<TBitmap> m_images;
    std::vector<std::vector<bool>> m_masks;
};

// A control that shows a picture, at its top left or stretched over the control.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    [[nodiscard]] const TBitmap& Picture() const { return m_picture; }
    void SetPicture(const TBitmap& picture);
    [[nodiscard]] bool Stretch() const { return m_stretch; }
    void SetStretch(bool stretch);
    // A transparent picture lets the parent show through its transparent colour.
    [[nodiscard]] bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);

private:
    TBitmap m_picture;
    bool m_stretch = false;
    bool m_transparent = false;
};

// The drawing operations of a canvas (its paint, then its overlay) as text, one line per operation with the
// state it was drawn in: what a test compares byte for byte. Pictures show as their size and a checksum of
// their pixels, copied canvases as their operations, indented.
[[nodiscard]] std::string CanvasOpsText(const TCanvas& canvas);
[[nodiscard]] std::string CanvasOpsText(const std::vector<TCanvasOp>& ops, const std::vector<TPoint>& points);
