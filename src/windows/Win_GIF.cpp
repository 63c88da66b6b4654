#include "windows/Win_GIF.h"

#include "kernel/BDRess.h"
#include "kernel/K2ByteReader.h"
#include "kernel/K2Picture.h"
#include "platform/os/Check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kLzwTableSize = 4096;
constexpr int kLzwMaxCodeSize = 12;

// The GIF flavour of LZW: codes least significant bit first, in sub-blocks of up to 255 bytes, a table
// of 4096 strings. Each entry keeps its prefix code, its last index and its length, so a code's string
// is written in one walk down its prefixes, from its end, straight to where it goes. Every prefix
// points below its own code, so a walk ends and a string is shorter than the table; a code past the
// next free one, or a first code after a clear that is no colour, is refused.
class TLzwDecoder {
public:
    TLzwDecoder(TByteReader& reader, int initialCodeSize)
        : m_reader(reader)
        , m_initialCodeSize(initialCodeSize)
        , m_clear(1 << initialCodeSize)
        , m_end(m_clear + 1)
    {
        // A colour is its own prefix and suffix: a walk that met one too early would stay on it.
        for (int code = 0; code < m_clear; ++code) {
            const auto entry = static_cast<std::size_t>(code);
            m_length[entry] = 1;
            m_prefix[entry] = static_cast<std::uint16_t>(code);
            m_suffix[entry] = static_cast<std::uint8_t>(code);
        }
        Reset();
    }

    // The next code's string of indices: written at out when it fits in the room there, otherwise
    // kept by the decoder. Empty at the end code or the end of the data, and when the code is refused
    // (Refused() then tells).
    std::span<const std::uint8_t> NextString(std::uint8_t* out, std::size_t room)
    {
        for (;;) {
            const int code = ReadCode();
            if (code < 0 || code == m_end) return {};
            if (code == m_clear) {
                Reset();
                continue;
            }
            if (code < m_clear && m_previous < 0) {
                // The first colour after a clear: no entry to add.
                m_previous = code;
                std::uint8_t* string = room >= 1 ? out : &m_string[kLzwTableSize - 1];
                string[0] = static_cast<std::uint8_t>(code);
                return { string, 1 };
            }
            if (m_previous < 0 || code > m_nextFree) {
                m_refused = true;
                return {};
            }
            const auto previous = static_cast<std::size_t>(m_previous);
            std::size_t length = 0;
            std::uint8_t* string = nullptr;
            if (code == m_nextFree) {
                // The string being defined: the previous one and its own first index.
                length = m_length[previous] + 1u;
                string = Place(out, room, length);
                WalkDown(m_previous, string, length - 1);
                string[length - 1] = string[0];
            } else {
                length = m_length[static_cast<std::size_t>(code)];
                string = Place(out, room, length);
                WalkDown(code, string, length);
            }
            if (m_nextFree < kLzwTableSize) {
                const auto entry = static_cast<std::size_t>(m_nextFree);
                m_prefix[entry] = static_cast<std::uint16_t>(previous);
                m_suffix[entry] = string[0];
                m_length[entry] = static_cast<std::uint16_t>(m_length[previous] + 1u);
                ++m_nextFree;
                if (m_nextFree >= m_limit && m_limit < kLzwTableSize) {
                    m_limit *= 2;
                    if (m_codeSize < kLzwMaxCodeSize) ++m_codeSize;
                }
            }
            m_previous = code;
            return { string, length };
        }
    }

    [[nodiscard]] bool Refused() const { return m_refused; }

private:
    // Where a string of that length goes: out when it fits in the room, else the end of m_string.
    std::uint8_t* Place(std::uint8_t* out, std::size_t room, std::size_t length)
    {
        Check(length >= 1 && length <= kLzwTableSize, "LZW: a string longer than the table");
        return length <= room ? out : &m_string[kLzwTableSize - length];
    }

    // Writes the code's string of the given length, its last index at out[length - 1]. The walk is bounded
    // by the length, never by the table's contents; that it ends on a colour, as every entry's does, is
    // checked once at its end.
    void WalkDown(int code, std::uint8_t* out, std::size_t length) const
    {
        for (std::size_t at = length - 1; at > 0; --at) {
            out[at] = m_suffix[static_cast<std::size_t>(code)];
            code = m_prefix[static_cast<std::size_t>(code)];
        }
        Check(code < m_clear, "LZW: an entry longer than its length");
        out[0] = static_cast<std::uint8_t>(code);
    }

    void Reset()
    {
        m_codeSize = m_initialCodeSize + 1;
        m_limit = 2 * m_clear;
        m_nextFree = m_clear + 2;
        m_previous = -1;
    }

    // The next code, or -1 at the terminator or the end of the file.
    int ReadCode()
    {
        while (m_bitCount < m_codeSize) {
            if (m_block.empty()) {
                std::uint8_t length = 0;
                if (m_terminator || !m_reader.ReadU8(length) || length == 0) {
                    m_terminator = true;
                    return -1;
                }
                m_block = m_reader.ReadUpTo(length); // a file cut inside the sub-block gives what it has
                if (m_block.empty()) {
                    m_terminator = true;
                    return -1;
                }
            }
            m_bits |= static_cast<std::uint32_t>(m_block.front()) << m_bitCount;
            m_block = m_block.subspan(1);
            m_bitCount += 8;
        }
        const int code = static_cast<int>(m_bits & ((1u << m_codeSize) - 1));
        m_bits >>= m_codeSize;
        m_bitCount -= m_codeSize;
        return code;
    }

    TByteReader& m_reader;
    std::span<const std::uint8_t> m_block; // what is left of the current sub-block
    bool m_terminator = false;
    std::uint32_t m_bits = 0;
    int m_bitCount = 0;
    const int m_initialCodeSize;
    const int m_clear;
    const int m_end;
    int m_codeSize = 0;
    int m_limit = 0;
    int m_nextFree = 0;
    int m_previous = -1; // none since the last clear
    bool m_refused = false;
    // The colours' entries are set once; an entry from the end code's up to the next free one is set
    // when it is made, and no other is read.
    std::array<std::uint16_t, kLzwTableSize> m_prefix;
    std::array<std::uint8_t, kLzwTableSize> m_suffix;
    std::array<std::uint16_t, kLzwTableSize> m_length;
    std::array<std::uint8_t, kLzwTableSize> m_string; // the last string, at its end
};

struct TColorTable {
    std::vector<std::uint8_t> bgr0; // BMP palette entries: blue, green, red, 0
    int entries = 0; // of the GIF's table
};

// The BMP palette of a GIF colour table (RGB triples).
TColorTable ColorTableOf(std::span<const std::uint8_t> rgb)
{
    TColorTable table;
    table.entries = static_cast<int>(rgb.size() / 3);
    for (int i = 0; i < table.entries; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 3;
        table.bgr0.insert(table.bgr0.end(), { rgb[at + 2], rgb[at + 1], rgb[at], 0 });
    }
    return table;
}

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

bool WithinLimits(int width, int height)
{
    return width > 0 && height > 0 && width <= TBitmap::kMaxSide && height <= TBitmap::kMaxSide
        && static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= TBitmap::kMaxPixels;
}

} // namespace

std::size_t TBufferStream::Read(void* memory, std::size_t n)
{
    if (!m_buffer || n > m_buffer->Size() || m_position > m_buffer->Size() - n) return 0;
    if (n > 0) std::memcpy(memory, m_buffer->Data() + m_position, n);
    m_position += n;
    return n;
}

std::size_t TBufferStream::Write(const void* memory, std::size_t n)
{
    Make();
    m_buffer->Append(memory, n);
    return n;
}

std::size_t TBufferStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const auto size = static_cast<std::int64_t>(Size());
    std::int64_t to = offset;
    switch (origin) {
    case TSeekOrigin::Beginning:
        break;
    case TSeekOrigin::Current:
        to = static_cast<std::int64_t>(m_position) + offset;
        break;
    case TSeekOrigin::End:
        to = size - offset;
        break;
    }
    if (to < 0) to = 0;
    if (to > size) to = size;
    m_position = static_cast<std::size_t>(to);
    return m_position;
}

void TBufferStream::SetSize(std::size_t size)
{
    Make();
    m_buffer->Resize(size);
    if (m_position > size) m_position = size;
}

void TBufferStream::Make()
{
    if (!m_buffer) m_buffer = std::make_unique<TBuffer>(1024, 4096);
}

std::unique_ptr<TBufferStream> GifToBitmapStream(TGIFImage& gif, int targetWidth, int targetHeight)
{
    // The first image and what comes before it, from the one walk of the GIF's structure; the image data
    // may end early, the rest of the file does not matter.
    const TPictureWalk walk = PictureWalk(gif.Bytes());
    const TGifFirstImage& first = walk.gif;
    if (walk.kind != TPictureKind::Gif || !first.found) return nullptr;
    const TColorTable table = ColorTableOf(first.colorTable);
    if (table.entries == 0) return nullptr;
    const int screenWidth = static_cast<int>(walk.width);
    const int screenHeight = static_cast<int>(walk.height);
    int imageLeft = first.left;
    int imageTop = first.top;
    int imageWidth = first.width != 0 ? first.width : screenWidth;
    int imageHeight = first.height != 0 ? first.height : screenHeight;
    const bool interlaced = first.interlaced;
    if (!WithinLimits(imageWidth, imageHeight)) return nullptr;

    int canvasWidth = screenWidth;
    int canvasHeight = screenHeight;
    if (targetWidth > canvasWidth) {
        imageLeft += (targetWidth - canvasWidth) / 2;
        canvasWidth = targetWidth;
    }
    if (targetHeight > canvasHeight) {
        imageTop += (targetHeight - canvasHeight) / 2;
        canvasHeight = targetHeight;
    }
    if (!WithinLimits(canvasWidth, canvasHeight)) return nullptr;

    const int bits = table.entries <= 16 ? 4 : 8;
    const int paletteEntries = 1 << bits;
    std::vector<std::uint8_t> palette = table.bgr0;
    palette.resize(static_cast<std::size_t>(paletteEntries) * 4, 0);

    const int minCodeSize = first.lzwCodeSize;
    if (minCodeSize < 1 || minCodeSize > 8) return nullptr;

    // The fill of the canvas outside the image: the transparent index; without one, a non-interlaced
    // image takes the first index no pixel used, which then serves as the transparent colour (when the
    // palette holds it), and an interlaced one index 0. The rows are written as the data completes them,
    // so the margins of a non-interlaced image without a transparent index are written at the end.
    const bool fillFromUse = first.transparentIndex < 0 && !interlaced;
    int fill = first.transparentIndex;

    // The BMP file: file header, information header, palette, rows from the bottom up, each padded
    // to 4 bytes with zeros.
    const auto width = static_cast<std::size_t>(canvasWidth);
    const std::size_t rowBytes = ((width * static_cast<std::size_t>(bits) + 31) / 32) * 4;
    const std::size_t rowUsed = (width * static_cast<std::size_t>(bits) + 7) / 8;
    const auto paletteBytes = static_cast<std::uint32_t>(palette.size());
    const auto pixelBytes = static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(canvasHeight));
    std::vector<std::uint8_t> header;
    header.reserve(54 + palette.size());
    header.push_back('B');
    header.push_back('M');
    PutU32(header, 54 + paletteBytes + pixelBytes);
    PutU32(header, 0);
    PutU32(header, 54 + paletteBytes);
    PutU32(header, 40);
    PutU32(header, static_cast<std::uint32_t>(canvasWidth));
    PutU32(header, static_cast<std::uint32_t>(canvasHeight));
    PutU16(header, 1);
    PutU16(header, static_cast<std::uint32_t>(bits));
    PutU32(header, 0);
    PutU32(header, pixelBytes);
    PutU32(header, 0);
    PutU32(header, 0);
    PutU32(header, static_cast<std::uint32_t>(paletteEntries));
    PutU32(header, static_cast<std::uint32_t>(table.entries));
    header.insert(header.end(), palette.begin(), palette.end());
    auto stream = std::make_unique<TBufferStream>();
    stream->SetSize(header.size() + pixelBytes);
    const std::span<std::uint8_t> file = stream->WritableBytes();
    std::memcpy(file.data(), header.data(), header.size());
    std::uint8_t* const pixels = file.data() + header.size();

    // A canvas row: the margins, the part of an image row that the canvas holds, the zero padding. An
    // index that 4 bits cannot hold is written as 0; in a 4-bit row the even pixel takes the high half.
    const auto imageFrom = static_cast<std::size_t>(std::min(imageLeft, canvasWidth));
    const auto imageTo = std::max(imageFrom, static_cast<std::size_t>(std::min(imageLeft + imageWidth, canvasWidth)));
    std::vector<std::uint8_t> composed(bits == 4 ? width : 0);
    auto writeRow = [&](int y, const std::uint8_t* imageRow, std::uint8_t margin) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(canvasHeight - 1 - y) * rowBytes;
        std::uint8_t* line = bits == 8 ? row : composed.data();
        if (imageRow == nullptr) {
            std::memset(line, margin, width);
        } else {
            std::memset(line, margin, imageFrom);
            std::memcpy(line + imageFrom, imageRow, imageTo - imageFrom);
            std::memset(line + imageTo, margin, width - imageTo);
        }
        if (bits == 4)
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t index = line[x] < 16 ? line[x] : 0;
                row[x / 2] = (x & 1) == 0 ? static_cast<std::uint8_t>(index << 4)
                                          : static_cast<std::uint8_t>(row[x / 2] | index);
            }
        std::memset(row + rowUsed, 0, rowBytes - rowUsed);
    };
    auto rewriteMargins = [&](int y, std::uint8_t margin) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(canvasHeight - 1 - y) * rowBytes;
        auto put = [&](std::size_t at) {
            if (bits == 8)
                row[at] = margin;
            else if ((at & 1) == 0)
                row[at / 2] = static_cast<std::uint8_t>((row[at / 2] & 0x0F) | margin << 4);
            else
                row[at / 2] = static_cast<std::uint8_t>((row[at / 2] & 0xF0) | margin);
        };
        for (std::size_t at = 0; at < imageFrom; ++at) put(at);
        for (std::size_t at = imageTo; at < width; ++at) put(at);
    };

    // The image's rows in the order the data holds them: top to bottom, or the four interlace passes.
    std::vector<int> rowOrder(static_cast<std::size_t>(imageHeight));
    if (interlaced) {
        static constexpr std::array<std::array<int, 2>, 4> kPasses { { { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } } };
        std::size_t next = 0;
        for (const auto& pass : kPasses)
            for (int row = pass[0]; row < imageHeight; row += pass[1]) rowOrder[next++] = row;
    } else {
        for (std::size_t row = 0; row < rowOrder.size(); ++row) rowOrder[row] = static_cast<int>(row);
    }
    // Decoding: a string fills the current image row and runs on into the next ones. A row the data
    // does not reach, or reaches only in part, keeps index 0 where it is not covered. Every index
    // written is marked used: a string's first index is the only one not written before.
    TByteReader reader(gif.Bytes(), first.dataAt);
    const auto decoder = std::make_unique<TLzwDecoder>(reader, minCodeSize);
    std::array<bool, 256> used {};
    std::vector<std::uint8_t> imageRow(static_cast<std::size_t>(imageWidth), 0);
    std::vector<std::uint8_t> rowDone(static_cast<std::size_t>(imageHeight), 0);
    const auto rowLength = static_cast<std::size_t>(imageWidth);
    std::size_t dataRow = 0;
    std::size_t x = 0;
    const auto earlyMargin = static_cast<std::uint8_t>(fill < 0 || fill >= paletteEntries ? 0 : fill);
    while (dataRow < rowOrder.size()) {
        std::span<const std::uint8_t> string = decoder->NextString(imageRow.data() + x, rowLength - x);
        if (string.empty()) break;
        used[string[0]] = true;
        while (!string.empty() && dataRow < rowOrder.size()) {
            const std::size_t n = std::min(string.size(), rowLength - x);
            if (string.data() != imageRow.data() + x) std::memcpy(imageRow.data() + x, string.data(), n);
            string = string.subspan(n);
            x += n;
            if (x < rowLength) continue;
            // A complete row. Its margins wait for the end when they depend on the indices used.
            const int y = imageTop + rowOrder[dataRow];
            if (y < canvasHeight) writeRow(y, imageRow.data(), earlyMargin);
            rowDone[static_cast<std::size_t>(rowOrder[dataRow])] = 1;
            ++dataRow;
            x = 0;
        }
    }
    if (decoder->Refused()) return nullptr;

    if (fillFromUse)
        for (int i = 0; i < paletteEntries; ++i)
            if (!used[static_cast<std::size_t>(i)]) {
                fill = i;
                break;
            }
    if (fill >= paletteEntries) fill = -1;
    const auto finalMargin = static_cast<std::uint8_t>(fill < 0 ? 0 : fill);
    // The row the data stopped in keeps what it has; the rows it did not reach are index 0.
    if (dataRow < rowOrder.size()) {
        std::fill(imageRow.begin() + static_cast<std::ptrdiff_t>(x), imageRow.end(), 0);
        const int row = rowOrder[dataRow];
        if (imageTop + row < canvasHeight) writeRow(imageTop + row, imageRow.data(), finalMargin);
        rowDone[static_cast<std::size_t>(row)] = 2;
        std::fill(imageRow.begin(), imageRow.end(), 0);
    }
    const bool hasSideMargins = imageFrom > 0 || imageTo < width;
    for (int y = 0; y < canvasHeight; ++y) {
        const int row = y - imageTop;
        if (row < 0 || row >= imageHeight)
            writeRow(y, nullptr, finalMargin);
        else if (rowDone[static_cast<std::size_t>(row)] == 0)
            writeRow(y, imageRow.data(), finalMargin);
        else if (rowDone[static_cast<std::size_t>(row)] == 1 && finalMargin != earlyMargin && hasSideMargins)
            rewriteMargins(y, finalMargin);
    }
    gif.transparent = fill >= 0;
    if (gif.transparent) {
        const std::size_t at = static_cast<std::size_t>(fill) * 4;
        gif.transparentColor = static_cast<TColor>(palette[at + 2]) | static_cast<TColor>(palette[at + 1]) << 8
            | static_cast<TColor>(palette[at]) << 16;
    }
    return stream;
}

TBimapGIF::TBimapGIF(std::int64_t storeItem, int targetHeight, int targetWidth)
{
    (void)LoadFromStore(storeItem, targetWidth, targetHeight);
}

bool TBimapGIF::LoadFromStore(std::int64_t storeItem, int targetWidth, int targetHeight)
{
    m_gif.Clear();
    if (!StoreItemToBuffer(storeItem, &m_gif)) return false;
    return Convert(targetWidth, targetHeight);
}

bool TBimapGIF::LoadFromGif(std::span<const std::uint8_t> bytes, int targetWidth, int targetHeight)
{
    m_gif.Clear();
    m_gif.Append(bytes);
    return Convert(targetWidth, targetHeight);
}

bool TBimapGIF::Convert(int targetWidth, int targetHeight)
{
    const std::unique_ptr<TBufferStream> stream = GifToBitmapStream(m_gif, targetWidth, targetHeight);
    if (!stream || !LoadFromBmp(stream->Bytes())) return false;
    transparent = m_gif.transparent;
    transparentColor = m_gif.transparent ? m_gif.transparentColor : 0;
    return true;
}

int TBimapGIF::AddToImageList(TImageList* list) const
{
    if (list == nullptr) return -1;
    return list->Add(*this);
}
