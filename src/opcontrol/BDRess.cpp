#include "opcontrol/BDRess.h"

#include <algorithm>
#include <array>
#include <vector>

namespace corvane {

namespace {

struct TSize {
    std::uint16_t width;
    std::uint16_t height;
};

// The pictures' sizes: 60 node icons, the journal icon, the acknowledgement image, four page decorations.
TSize SizeOf(int k)
{
    if (k <= 60) return { 16, 16 };
    static constexpr std::array<TSize, 6> kOthers { { { 16, 16 }, { 10, 10 }, { 98, 46 }, { 32, 32 }, { 64, 8 },
        { 24, 24 } } };
    return kOthers[static_cast<std::size_t>(k - 61)];
}

// Four colours of a picture: a frame, a ground, a mark and a shade, varied with its index.
std::array<std::uint8_t, 12> PaletteOf(int k)
{
    const auto c = [k](int shift) { return static_cast<std::uint8_t>((k * 53 + shift * 97) & 0xFF); };
    return { 0x20, 0x20, 0x20, // frame
        0xF0, 0xF0, 0xE8, // ground
        c(1), c(2), c(3), // mark
        static_cast<std::uint8_t>(c(1) / 2), static_cast<std::uint8_t>(c(2) / 2), static_cast<std::uint8_t>(c(3) / 2) };
}

// The colour index of a pixel: a frame round a ground crossed by a diagonal mark and a band of shade whose place
// depends on the picture.
std::uint8_t PixelOf(int k, int x, int y, TSize size)
{
    if (x == 0 || y == 0 || x == size.width - 1 || y == size.height - 1) return 0;
    if ((x * size.height) / size.width == y || (x + k) % 7 == 0) return 2;
    if (y > size.height * 2 / 3) return 3;
    return 1;
}

// Bits written least significant first, as GIF packs its codes.
class TBitWriter {
public:
    void Put(unsigned code, int width)
    {
        for (int i = 0; i < width; ++i) {
            if (m_bit == 0) m_bytes.push_back(0);
            if ((code >> i) & 1u) m_bytes.back() = static_cast<std::uint8_t>(m_bytes.back() | (1u << m_bit));
            m_bit = (m_bit + 1) % 8;
        }
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    int m_bit = 0;
};

// A GIF89a of four colours. Its LZW stream holds only literal codes, a clear code before every two of them, so
// that the code width stays 3 bits: any decoder reads it.
std::vector<std::uint8_t> DrawImage(int k)
{
    const TSize size = SizeOf(k);
    std::vector<std::uint8_t> gif { 'G', 'I', 'F', '8', '9', 'a' };
    auto put16 = [&gif](unsigned value) {
        gif.push_back(static_cast<std::uint8_t>(value & 0xFF));
        gif.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    put16(size.width);
    put16(size.height);
    gif.push_back(0x81); // a global colour table of 4 entries
    gif.push_back(0);
    gif.push_back(0);
    const auto palette = PaletteOf(k);
    gif.insert(gif.end(), palette.begin(), palette.end());
    gif.push_back(0x2C); // the image descriptor: the whole picture, no local table
    put16(0);
    put16(0);
    put16(size.width);
    put16(size.height);
    gif.push_back(0);
    constexpr int kMinCodeSize = 2;
    constexpr unsigned kClear = 1u << kMinCodeSize;
    constexpr unsigned kEnd = kClear + 1;
    gif.push_back(kMinCodeSize);
    TBitWriter codes;
    int literals = 0;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            if (literals % 2 == 0) codes.Put(kClear, kMinCodeSize + 1);
            codes.Put(PixelOf(k, x, y, size), kMinCodeSize + 1);
            ++literals;
        }
    }
    codes.Put(kEnd, kMinCodeSize + 1);
    const auto& bytes = codes.Bytes();
    for (std::size_t from = 0; from < bytes.size(); from += 255) {
        const std::size_t count = std::min<std::size_t>(255, bytes.size() - from);
        gif.push_back(static_cast<std::uint8_t>(count));
        gif.insert(gif.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
    }
    gif.push_back(0); // the end of the data blocks
    gif.push_back(0x3B); // the trailer
    return gif;
}

struct TImages {
    std::vector<std::uint8_t> table;
    std::array<std::uint32_t, kImageCount> numbers {};
};

const TImages& Images()
{
    static const TImages images = [] {
        TImages built;
        for (int k = 1; k <= kImageCount; ++k) {
            const std::vector<std::uint8_t> gif = DrawImage(k);
            built.numbers[static_cast<std::size_t>(k - 1)] = static_cast<std::uint32_t>(built.table.size() + 1);
            built.table.push_back(static_cast<std::uint8_t>(gif.size() & 0xFF));
            built.table.push_back(static_cast<std::uint8_t>(gif.size() >> 8));
            built.table.insert(built.table.end(), gif.begin(), gif.end());
        }
        return built;
    }();
    return images;
}

} // namespace

std::uint32_t ImageNumber(int k)
{
    if (k < 1 || k > kImageCount) return 0;
    return Images().numbers[static_cast<std::size_t>(k - 1)];
}

std::span<const std::uint8_t> RessGetImage(std::uint32_t number)
{
    const TImages& images = Images();
    // Only the start of an item names an image: any other number would read a length out of a picture's bytes.
    if (!std::binary_search(images.numbers.begin(), images.numbers.end(), number)) return {};
    const std::size_t at = number - 1;
    const std::size_t length = images.table[at] | (static_cast<std::size_t>(images.table[at + 1]) << 8);
    return std::span(images.table).subspan(at + 2, length);
}

std::span<const std::uint8_t> ImageTable() { return Images().table; }

} // namespace corvane
