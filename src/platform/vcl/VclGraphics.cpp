#include "platform/vcl/VclGraphics.h"

#include "platform/os/Check.h"

#include <limits>

namespace {

std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8
        | static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

TColor Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<TColor>(red) | static_cast<TColor>(green) << 8 | static_cast<TColor>(blue) << 16;
}

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;

} // namespace

TColor TBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)];
}

bool TBitmap::SetSize(int width, int height, TColor fill)
{
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide
        || static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPixels)
        return false;
    m_width = width;
    m_height = height;
    m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
    return true;
}

void TBitmap::SetPixel(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)] = color;
}

bool TBitmap::LoadFromBmp(std::span<const std::uint8_t> file)
{
    if (file.size() < kFileHeader + kInfoHeader || file[0] != 'B' || file[1] != 'M') return false;
    const std::uint32_t dataOffset = U32(file, 10);
    if (U32(file, 14) < kInfoHeader) return false;
    const auto width = static_cast<std::int32_t>(U32(file, 18));
    const auto rawHeight = static_cast<std::int32_t>(U32(file, 22));
    const std::uint16_t bits = U16(file, 28);
    if (U16(file, 26) != 1 || U32(file, 30) != 0) return false; // one plane, no compression
    if (bits != 4 && bits != 8 && bits != 24) return false;
    if (width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<std::int32_t>::min()) return false;
    const bool topDown = rawHeight < 0;
    const std::int32_t height = topDown ? -rawHeight : rawHeight;
    if (width > kMaxSide || height > kMaxSide
        || static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPixels)
        return false;

    std::vector<TColor> palette;
    if (bits != 24) {
        std::uint32_t colours = U32(file, 46);
        const std::uint32_t maxColours = 1u << bits;
        if (colours == 0 || colours > maxColours) colours = maxColours;
        const std::size_t paletteAt = kFileHeader + U32(file, 14);
        if (paletteAt > file.size() || (file.size() - paletteAt) / 4 < colours) return false;
        palette.resize(maxColours, 0);
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::size_t at = paletteAt + 4 * i;
            palette[i] = Rgb(file[at + 2], file[at + 1], file[at]);
        }
    }
    const std::size_t rowBytes = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    const std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(height);
    if (dataOffset > file.size() || file.size() - dataOffset < pixelBytes) return false;

    std::vector<TColor> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::size_t fileRow = topDown ? static_cast<std::size_t>(y) : static_cast<std::size_t>(height - 1 - y);
        const std::uint8_t* row = file.data() + dataOffset + fileRow * rowBytes;
        TColor* out = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            switch (bits) {
            case 4: {
                const std::uint8_t byte = row[x / 2];
                out[x] = palette[(x & 1) ? (byte & 0x0F) : (byte >> 4)];
                break;
            }
            case 8:
                out[x] = palette[row[x]];
                break;
            default:
                out[x] = Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            }
        }
    }
    m_width = width;
    m_height = height;
    m_pixels = std::move(pixels);
    return true;
}

TImageList::TImageList(TComponent* owner, int width, int height)
    : TComponent(owner)
    , m_width(width)
    , m_height(height)
{
    Check(width > 0 && height > 0 && width <= TBitmap::kMaxSide && height <= TBitmap::kMaxSide,
        "an image list has a size");
}

bool TImageList::Opaque(int index, int x, int y) const
{
    const auto& mask = m_masks.at(static_cast<std::size_t>(index));
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    return mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)];
}

int TImageList::Add(const TBitmap& bitmap)
{
    if (bitmap.Width() < m_width || bitmap.Height() < m_height) return -1;
    const int first = Count();
    for (int left = 0; left + m_width <= bitmap.Width(); left += m_width) {
        TBitmap image;
        (void)image.SetSize(m_width, m_height);
        std::vector<bool> mask(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), true);
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                const TColor color = bitmap.Pixel(left + x, y);
                image.SetPixel(x, y, color);
                if (bitmap.transparent && color == bitmap.transparentColor)
                    mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)]
                        = false;
            }
        image.transparent = bitmap.transparent;
        image.transparentColor = bitmap.transparentColor;
        m_images.push_back(std::move(image));
        m_masks.push_back(std::move(mask));
    }
    return first;
}

TImage::TImage(TComponent* owner)
    : TControl(owner)
{
    SetBounds(0, 0, 105, 105);
}

void TImage::SetPicture(const TBitmap& picture)
{
    m_picture = picture;
    Changed(TControlChange::Style);
}

void TImage::SetStretch(bool stretch)
{
    m_stretch = stretch;
    Changed(TControlChange::Style);
}

void TImage::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    Changed(TControlChange::Style);
}
