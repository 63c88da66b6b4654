/*
 * Turns the first image of a GIF into an uncompressed BMP file in memory and loads the bitmap from
 * that. TBimapGIF fills its GIF buffer from the store or from given bytes; GifToBitmapStream then
 * parses the blocks with TGifReader, pulls colour indexes one by one from TLzwDecoder, places them
 * on a TCanvasPixels and writes header, palette and rows to a TBufferStream. Reader and decoder
 * share one read position, so the decoder must start exactly at the first data sub-block. The
 * transparent colour travels back through fields of the GIF object.
 */
#include "shell/Win_GIF.h"

#include "kernel/BDRess.h"
#include "platform/os/Check.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint8_t kExtensionIntroducer = 0x21; // "!"
constexpr std::uint8_t kImageSeparator = 0x2C; // ","
constexpr std::uint8_t kTrailer = 0x3B; // ";"
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr int kLzwTableSize = 4096;
constexpr int kLzwMaxCodeSize = 12;

// What a pixel read answers besides a colour index.
constexpr int kEndOfData = -1;
// These answers are negative, so a test for less than 0 catches them while colour indexes keep 0
// to 255.
constexpr int kEndCode = -2;
constexpr int kBadCode = -3;

// Bounded reads over the file's bytes.
class TGifReader {
public:
    // Keeps a view and no copy: the bytes must stay in place and unchanged as long as the reader
    // is used.
    explicit TGifReader(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    { }
    bool U8(std::uint8_t& out)
    {
        if (m_pos >= m_bytes.size()) return false;
        out = m_bytes[m_pos++];
        return true;
    }
    bool U16(std::uint16_t& out)
    {
        // m_pos never passes the size, so the subtraction cannot wrap. The low byte comes first:
        // 0x40 0x01 reads as 320.
        if (m_bytes.size() - m_pos < 2) return false;
        out = static_cast<std::uint16_t>(m_bytes[m_pos] | m_bytes[m_pos + 1] << 8);
        m_pos += 2;
        return true;
    }
    // Hands out a view into the file's bytes. When fewer than n are left, neither the position nor
    // out changes.
    bool Take(std::size_t n, std::span<const std::uint8_t>& out)
    {
        if (m_bytes.size() - m_pos < n) return false;
        out = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return true;
    }
    // Skips sub-blocks up to and including the terminator (or the end of the bytes).
    void SkipSubBlocks()
    {
        std::uint8_t length = 0;
        while (U8(length) && length != 0) {
            std::span<const std::uint8_t> skipped;
            // A block cut short moves the position to the end, so that the next read fails instead
            // of taking leftover data for a block.
            if (!Take(length, skipped)) {
                m_pos = m_bytes.size();
                return;
            }
        }
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// The GIF flavour of LZW: codes least significant bit first, in sub-blocks of up to 255 bytes.
// The tables are fixed arrays and every prefix points below its own code, so a string is at most
// 4096 pixels and the stack cannot overflow; a code past the next free one is refused.
class TLzwDecoder {
public:
    // The initial size must be 1 to 8, as GifToBitmapStream checks: it fixes the number of plain
    // colours, and a colour has to fit the byte-wide suffix table.
    TLzwDecoder(TGifReader& reader, int initialCodeSize)
        : m_reader(reader)
        , m_initialCodeSize(initialCodeSize)
        , m_clear(1 << initialCodeSize)
        , m_end(m_clear + 1)
    { }

    // The next pixel's colour index, or kEndOfData, kEndCode, kBadCode.
    int NextPixel()
    {
        // One code can stand for many pixels. Decode leaves its string on the stack with the first
        // pixel on top, so popping gives them in image order before another code is read.
        if (m_stackSize > 0) return m_stack[--m_stackSize];
        return Decode();
    }

private:
    // Answers the next code, or kEndOfData when the data stops before a whole code is there. Code
    // boundaries ignore byte and sub-block boundaries, so unused bits and the rest of the block
    // are kept between calls.
    int ReadCode()
    {
        if (!m_started) {
            // The decoder begins as if it had read a clear code: the table is set up the same way.
            m_started = true;
            return m_clear;
        }
        while (m_bitCount < m_codeSize) {
            if (m_blockLeft == 0) {
                if (m_terminator) return kEndOfData;
                std::uint8_t length = 0;
                if (!m_reader.U8(length)) return kEndOfData;
                // The empty block closes the image data. Remembering it keeps later calls from
                // reading on into the blocks that follow the image.
                if (length == 0) {
                    m_terminator = true;
                    return kEndOfData;
                }
                m_blockLeft = length;
            }
            std::uint8_t byte = 0;
            if (!m_reader.U8(byte)) return kEndOfData;
            --m_blockLeft;
            // New bytes go above the bits still waiting. At most 11 bits wait when a byte is
            // added, so 32 bits are ample.
            m_bits |= static_cast<std::uint32_t>(byte) << m_bitCount;
            m_bitCount += 8;
        }
        // With a code size of 9, the bytes 0x00 0x01 give 0x100, which is code 256, and 7 bits
        // stay for the next code.
        const int code = static_cast<int>(m_bits & ((1u << m_codeSize) - 1));
        m_bits >>= m_codeSize;
        m_bitCount -= m_codeSize;
        return code;
    }

    // Brings the table back to the bare colours. For an initial size of 2, clear is 4 and end is
    // 5, the first free code is 6, codes are 3 bits wide and the limit is 8.
    void ResetTable()
    {
        for (int i = 0; i < kLzwTableSize; ++i) {
            m_prefix[i] = 0;
            m_suffix[i] = i < m_clear ? static_cast<std::uint8_t>(i) : 0;
        }
        m_codeSize = m_initialCodeSize + 1;
        m_limit = 2 * m_clear;
        m_nextFree = m_clear + 2;
        m_stackSize = 0;
    }

    // Moves the reader behind the image data, first over the rest of the current sub-block, then
    // over the remaining ones. A block cut short ends this early, with the same answer.
    int EndCode()
    {
        // The rest of the image data is not read; the reader moves past it.
        if (!m_terminator) {
            if (m_blockLeft > 0) {
                std::span<const std::uint8_t> rest;
                if (!m_reader.Take(m_blockLeft, rest)) return kEndCode;
                m_blockLeft = 0;
            }
            m_reader.SkipSubBlocks();
            m_terminator = true;
        }
        return kEndCode;
    }

    void Push(int value)
    {
        Check(m_stackSize < static_cast<int>(m_stack.size()), "LZW: a string longer than the table");
        m_stack[m_stackSize++] = static_cast<std::uint8_t>(value);
    }

    // Reads one code, pushes its string from last pixel to first, adds one table entry (the
    // previous string plus this string's first pixel) and answers the first pixel. The rest stays
    // on the stack for NextPixel.
    int Decode()
    {
        int code = ReadCode();
        if (code < 0) return code;
        if (code == m_clear) {
            ResetTable();
            // Several clear codes in a row count as one. The code after them is answered directly
            // and makes no entry, since there is no previous string to extend yet.
            do code = ReadCode();
            while (code == m_clear);
            if (code < 0) return code;
            if (code == m_end) return EndCode();
            if (code > m_clear) return kBadCode; // the first code after a clear is a colour
            m_firstPixel = code;
            m_previous = code;
            return code;
        }
        if (code == m_end) return EndCode();
        // m_nextFree itself is still allowed, because an encoder may use the entry that this very
        // step defines. m_previous is negative only until a first colour has been decoded.
        if (code > m_nextFree || m_previous < 0) return kBadCode;
        const int incoming = code;
        // Example with clear 4: colour 1, then code 6 while 6 is the next free one. Pixel 1 is
        // pushed, then the previous string 1, so two pixels of colour 1 come out and entry 6 is
        // stored as prefix 1, suffix 1.
        if (code == m_nextFree) {
            // The string being defined: the previous one and its own first pixel.
            Push(m_firstPixel);
            code = m_previous;
        }
        // Codes from m_clear up are strings: each gives its last pixel and leads to the shorter
        // string before it, until a plain colour, the first pixel, is left.
        while (code >= m_clear) {
            Push(m_suffix[code]);
            code = m_prefix[code];
        }
        m_firstPixel = m_suffix[code];
        Push(m_firstPixel);
        // A full table takes no more entries and the code size stays as it is; decoding goes on
        // with the existing strings until a clear code.
        if (m_nextFree < kLzwTableSize) {
            m_prefix[m_nextFree] = static_cast<std::uint16_t>(m_previous);
            m_suffix[m_nextFree] = static_cast<std::uint8_t>(m_firstPixel);
            ++m_nextFree;
            // Codes grow by one bit as soon as the next free code no longer fits. With an initial
            // size of 2, storing entry 7 makes the next free code 8, so the limit becomes 16 and
            // the following code has 4 bits.
            if (m_nextFree >= m_limit && m_limit < kLzwTableSize) {
                m_limit *= 2;
                if (m_codeSize < kLzwMaxCodeSize) ++m_codeSize;
            }
        }
        // The code as it was read, since the walk above has reduced code to a plain colour.
        m_previous = incoming;
        return m_stack[--m_stackSize];
    }

    TGifReader& m_reader;
    const int m_initialCodeSize;
    const int m_clear;
    // Computed from m_clear, so it must stay declared after it. An initial size of 8 gives clear
    // 256 and end 257.
    const int m_end;
    int m_codeSize = 0;
    int m_limit = 0;
    int m_nextFree = 0;
    int m_previous = -1;
    int m_firstPixel = 0;
    bool m_started = false;
    bool m_terminator = false;
    std::uint32_t m_bits = 0;
    int m_bitCount = 0;
    std::size_t m_blockLeft = 0;
    std::array<std::uint16_t, kLzwTableSize> m_prefix {};
    std::array<std::uint8_t, kLzwTableSize> m_suffix {};
    std::array<std::uint8_t, kLzwTableSize + 1> m_stack {};
    int m_stackSize = 0;
};

struct TColorTable {
    std::vector<std::uint8_t> bgr0; // BMP palette entries: blue, green, red, 0
    int entries = 0; // of the GIF's table
};

// The size field holds an exponent: 7 means 1 << 8 = 256 entries, or 768 bytes. Red, green, blue
// are turned round into the BMP order, and an earlier table is replaced as a whole.
bool ReadColorTable(TGifReader& reader, int sizeBits, TColorTable& table)
{
    table.entries = 1 << (sizeBits + 1);
    std::span<const std::uint8_t> rgb;
    if (!reader.Take(static_cast<std::size_t>(table.entries) * 3, rgb)) return false;
    table.bgr0.clear();
    for (int i = 0; i < table.entries; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 3;
        table.bgr0.insert(table.bgr0.end(), { rgb[at + 2], rgb[at + 1], rgb[at], 0 });
    }
    return true;
}

struct TGraphicControl {
    int disposal = 0;
    bool userInput = false;
    int delay = 0;
    // -1 means that no transparent index was given; 0 is a valid one.
    int transparentIndex = -1;
};

// The canvas: rows of 4 or 8 bits per pixel, padded to 4 bytes, top row first.
class TCanvasPixels {
public:
    // Rows are rounded up to whole 32-bit words: 5 pixels at 4 bits are 20 bits and take 4 bytes,
    // at 8 bits they are 40 bits and take 8. m_pixels is sized from m_rowBytes, so the order of
    // the members matters. All pixels start as index 0.
    TCanvasPixels(int width, int height, int bits)
        : m_width(width)
        , m_height(height)
        , m_bits(bits)
        , m_rowBytes(((static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32) * 4)
        , m_pixels(m_rowBytes * static_cast<std::size_t>(height), 0)
    { }
    [[nodiscard]] std::size_t RowBytes() const { return m_rowBytes; }
    [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return m_pixels; }
    // Pixels outside the canvas are dropped; an index that the depth cannot hold is written as 0.
    void Put(int x, int y, int index)
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
        // The decoder can deliver indexes up to 255 even when the palette has 16 entries; one too
        // large would spill into the neighbouring pixel's half of the byte.
        if (index >= (1 << m_bits)) index = 0;
        std::uint8_t& byte = m_pixels[static_cast<std::size_t>(y) * m_rowBytes
            + (m_bits == 4 ? static_cast<std::size_t>(x) / 2 : static_cast<std::size_t>(x))];
        // At 4 bits, the left pixel of a pair takes the high half: index 3 at x = 0 and index 10
        // at x = 1 make 0x3A.
        if (m_bits == 8)
            byte = static_cast<std::uint8_t>(index);
        else if ((x & 1) == 0)
            byte = static_cast<std::uint8_t>((byte & 0x0F) | index << 4);
        else
            byte = static_cast<std::uint8_t>((byte & 0xF0) | index);
    }

private:
    int m_width;
    int m_height;
    int m_bits;
    std::size_t m_rowBytes;
    std::vector<std::uint8_t> m_pixels;
};

// BMP fields are stored low byte first, whatever the byte order of the machine.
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

// The signs are tested before the casts, as a negative side would become a huge unsigned number in
// the product.
bool WithinLimits(int width, int height)
{
    return width > 0 && height > 0 && width <= TBitmap::kMaxSide && height <= TBitmap::kMaxSide
        && static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= TBitmap::kMaxPixels;
}

} // namespace

// All or nothing: a request reaching past the end answers 0 and leaves the position. n is compared
// with the size first, so that the subtraction cannot wrap.
std::size_t TBufferStream::Read(void* memory, std::size_t n)
{
    if (!m_buffer || n > m_buffer->Size() || m_position > m_buffer->Size() - n) return 0;
    if (n > 0) std::memcpy(memory, m_buffer->Data() + m_position, n);
    m_position += n;
    return n;
}

// Appends at the end of the buffer whatever the read position is, and does not move that position.
// Answers n or 0, never a part.
std::size_t TBufferStream::Write(const void* memory, std::size_t n)
{
    if (!Make() || !m_buffer->Append(memory, n)) return 0;
    return n;
}

// Offsets from the end count backwards: in a stream of 100 bytes, 10 from End is position 90.
// Targets outside the stream are brought to its nearest edge.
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

bool TBufferStream::SetSize(std::size_t size)
{
    if (!Make() || !m_buffer->Resize(size)) return false;
    // A shrunk stream pulls the position back to its new end.
    if (m_position > size) m_position = size;
    return true;
}

bool TBufferStream::Make()
{
    if (!m_buffer) m_buffer = std::make_unique<TBuffer>(1024, 4096);
    return m_buffer != nullptr;
}

// Answers the BMP stream, owned by the caller, or null when the header, a block, the sizes or a
// code cannot be used. The reader looks into the GIF's own bytes, so gif must not be refilled
// meanwhile. Its transparency fields are written only after the pixels were decoded, so an earlier
// failure leaves them as they were.
std::unique_ptr<TBufferStream> GifToBitmapStream(TGIFImage& gif, int targetWidth, int targetHeight)
{
    TGifReader reader(gif.Bytes());
    std::span<const std::uint8_t> signature;
    if (!reader.Take(6, signature) || std::memcmp(signature.data(), "GIF8", 4) != 0
        || (signature[4] != '7' && signature[4] != '9') || signature[5] != 'a')
        return nullptr;
    std::uint16_t screenWidth = 0;
    std::uint16_t screenHeight = 0;
    std::uint8_t packed = 0;
    std::uint8_t background = 0;
    std::uint8_t aspect = 0;
    if (!reader.U16(screenWidth) || !reader.U16(screenHeight) || !reader.U8(packed) || !reader.U8(background)
        || !reader.U8(aspect))
        return nullptr;
    TColorTable table;
    if ((packed & 0x80) != 0 && !ReadColorTable(reader, packed & 0x07, table)) return nullptr;

    TGraphicControl control;
    std::array<std::uint8_t, 9> descriptor {};
    bool haveImage = false;
    std::uint8_t introducer = 0;
    // Stops at the first image, the trailer or the end of the bytes; later images of an animation
    // are not reached.
    while (!haveImage && reader.U8(introducer) && introducer != kTrailer) {
        if (introducer == kExtensionIntroducer) {
            std::uint8_t label = 0;
            if (!reader.U8(label)) return nullptr;
            // The first sub-block; the graphic control extension keeps its values there.
            std::uint8_t length = 0;
            std::span<const std::uint8_t> block;
            if (!reader.U8(length)) return nullptr;
            // A first length of 0 is already the terminator. Skipping sub-blocks here would
            // swallow the start of the next block.
            if (length == 0) continue;
            if (!reader.Take(length, block)) return nullptr;
            if (label == kGraphicControlLabel && length >= 4) {
                control.disposal = (block[0] >> 2) & 0x07;
                control.userInput = (block[0] & 0x02) != 0;
                control.delay = block[1] | block[2] << 8;
                control.transparentIndex = (block[0] & 0x01) != 0 ? block[3] : -1;
            }
            reader.SkipSubBlocks();
        } else if (introducer == kImageSeparator) {
            std::span<const std::uint8_t> bytes;
            if (!reader.Take(descriptor.size(), bytes)) return nullptr;
            std::memcpy(descriptor.data(), bytes.data(), descriptor.size());
            haveImage = true;
        } else {
            return nullptr; // not a block of a GIF: the file is damaged
        }
    }
    if (!haveImage) return nullptr;

    int imageLeft = descriptor[0] | descriptor[1] << 8;
    int imageTop = descriptor[2] | descriptor[3] << 8;
    int imageWidth = descriptor[4] | descriptor[5] << 8;
    int imageHeight = descriptor[6] | descriptor[7] << 8;
    const std::uint8_t imagePacked = descriptor[8];
    const bool interlaced = (imagePacked & 0x40) != 0;
    // An image with its own colour table uses it instead of the global one.
    if ((imagePacked & 0x80) != 0 && !ReadColorTable(reader, imagePacked & 0x07, table)) return nullptr;
    // Neither a global nor a local colour table was read, so the indexes would have no colours.
    if (table.entries == 0) return nullptr;
    if (imageWidth == 0) imageWidth = screenWidth;
    if (imageHeight == 0) imageHeight = screenHeight;
    if (!WithinLimits(imageWidth, imageHeight)) return nullptr;

    int canvasWidth = screenWidth;
    int canvasHeight = screenHeight;
    // A larger target widens the canvas and centres the picture: a screen of 60 with a target of
    // 100 moves the image 20 to the right. A smaller target changes nothing; the picture is
    // neither scaled nor cropped to it.
    if (targetWidth > canvasWidth) {
        imageLeft += (targetWidth - canvasWidth) / 2;
        canvasWidth = targetWidth;
    }
    if (targetHeight > canvasHeight) {
        imageTop += (targetHeight - canvasHeight) / 2;
        canvasHeight = targetHeight;
    }
    if (!WithinLimits(canvasWidth, canvasHeight)) return nullptr;

    // BMP has no depth for every GIF table size: up to 16 colours use 4 bits, more use 8. A table
    // of 32 is therefore filled up to 256 entries with black, so that every index the canvas can
    // hold has a palette entry.
    const int bits = table.entries <= 16 ? 4 : 8;
    const int paletteEntries = 1 << bits;
    std::vector<std::uint8_t> palette = table.bgr0;
    palette.resize(static_cast<std::size_t>(paletteEntries) * 4, 0);

    std::uint8_t minCodeSize = 0;
    // The upper limit of 8 also keeps decoded pixels within the 256 places of used.
    if (!reader.U8(minCodeSize) || minCodeSize < 1 || minCodeSize > 8) return nullptr;
    auto decoder = std::make_unique<TLzwDecoder>(reader, minCodeSize);
    TCanvasPixels canvas(canvasWidth, canvasHeight, bits);
    std::array<bool, 256> used {};

    // The image's rows in the order the data holds them: top to bottom, or the four interlace passes.
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(imageHeight));
    if (interlaced) {
        // Each pair is the first row and the step. For a height of 10 the order is 0, 8, then 4,
        // then 2, 6, then 1, 3, 5, 7, 9.
        static constexpr std::array<std::array<int, 2>, 4> kPasses { { { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } } };
        for (const auto& pass : kPasses)
            for (int row = pass[0]; row < imageHeight; row += pass[1]) rows.push_back(row);
    } else {
        for (int row = 0; row < imageHeight; ++row) rows.push_back(row);
    }
    bool ended = false;
    for (int row : rows) {
        const int y = imageTop + row;
        for (int column = 0; column < imageWidth; ++column) {
            const int pixel = decoder->NextPixel();
            if (pixel == kBadCode) return nullptr;
            // Data that ends early is no failure: the pixels decoded so far are kept and the rest
            // of the image stays at index 0. Only a bad code rejects the file.
            if (pixel < 0) {
                ended = true;
                break;
            }
            used[static_cast<std::size_t>(pixel)] = true;
            canvas.Put(imageLeft + column, y, pixel);
        }
        if (ended) break;
    }

    // The canvas outside the image: the transparent index; without one, a non-interlaced image takes
    // the first index no pixel used, which then serves as the transparent colour (when the palette
    // holds it), and an interlaced one index 0.
    int fill = control.transparentIndex;
    if (fill < 0 && !interlaced) {
        for (int i = 0; i < paletteEntries; ++i)
            if (!used[static_cast<std::size_t>(i)]) {
                fill = i;
                break;
            }
    }
    // A transparent index beyond the palette, such as 200 with 16 entries, has no colour. It
    // counts as none, and the margin takes index 0.
    if (fill >= paletteEntries) fill = -1;
    const int marginIndex = fill < 0 ? 0 : fill;
    for (int y = 0; y < canvasHeight; ++y) {
        const bool rowInImage = y >= imageTop && y < imageTop + imageHeight;
        for (int x = 0; x < canvasWidth; ++x) {
            if (rowInImage && x >= imageLeft && x < imageLeft + imageWidth) continue;
            canvas.Put(x, y, marginIndex);
        }
    }
    gif.transparent = fill >= 0;
    if (gif.transparent) {
        const std::size_t at = static_cast<std::size_t>(fill) * 4;
        // TColor keeps red in the lowest byte while the palette entry starts with blue: red 255,
        // green 128, blue 0 becomes 0x0080FF.
        gif.transparentColor = static_cast<TColor>(palette[at + 2]) | static_cast<TColor>(palette[at + 1]) << 8
            | static_cast<TColor>(palette[at]) << 16;
    }

    // The BMP file: file header, information header, palette, rows from the bottom up.
    const auto paletteBytes = static_cast<std::uint32_t>(palette.size());
    const auto pixelBytes = static_cast<std::uint32_t>(canvas.Bytes().size());
    std::vector<std::uint8_t> header;
    header.reserve(54 + palette.size());
    header.push_back('B');
    header.push_back('M');
    // 54 is the file header of 14 bytes plus the information header of 40. With 16 palette entries
    // (64 bytes) the pixels start at byte 118.
    PutU32(header, 54 + paletteBytes + pixelBytes);
    PutU32(header, 0);
    PutU32(header, 54 + paletteBytes);
    PutU32(header, 40);
    PutU32(header, static_cast<std::uint32_t>(canvasWidth));
    // A positive height declares the bottom row first, so it has to agree with the descending loop
    // that writes the rows.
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
    if (stream->Write(header.data(), header.size()) != header.size()) return nullptr;
    for (int y = canvasHeight - 1; y >= 0; --y) {
        const std::uint8_t* row = canvas.Bytes().data() + static_cast<std::size_t>(y) * canvas.RowBytes();
        if (stream->Write(row, canvas.RowBytes()) != canvas.RowBytes()) return nullptr;
    }
    stream->Seek(0, TSeekOrigin::Beginning);
    return stream;
}

// Takes the height before the width, the reverse of LoadFromStore. The result of the load is
// dropped, so a failure does not show here.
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
    // Append adds to what is there, so the previous GIF has to go first.
    m_gif.Clear();
    if (!m_gif.Append(bytes)) return false;
    return Convert(targetWidth, targetHeight);
}

bool TBimapGIF::Convert(int targetWidth, int targetHeight)
{
    const std::unique_ptr<TBufferStream> stream = GifToBitmapStream(m_gif, targetWidth, targetHeight);
    if (!stream || !LoadFromBmp(stream->Bytes())) return false;
    // Set after the bitmap was loaded, from what the conversion left in m_gif; the colour is 0
    // when there is no transparency.
    transparent = m_gif.transparent;
    transparentColor = m_gif.transparent ? m_gif.transparentColor : 0;
    return true;
}

int TBimapGIF::AddToImageList(TImageList* list) const
{
    if (list == nullptr) return -1;
    return list->Add(*this);
}
