// The GIF decoder against pictures made and decoded by Debian's Pillow, the BMP it writes, the pictures it
// refuses, and the image list that takes its bitmaps.

#include "windows/Win_GIF.h"

#include "entries/FuzzGif.h"
#include "platform/vcl/VclGraphics.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Reads four bytes, lowest first, as BMP headers store them. Each byte is widened to unsigned
// before the shift, so a top byte of 0x80 or more does not run into the sign bit of an int. The
// caller must make sure that at + 3 is still inside the bytes.
std::uint32_t U32(const TBytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8
        | static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Turns two hex digits into one byte. "-" stands for an empty list, because the script's fields
// are split at blanks and a field with nothing in it would shift the ones after it. A single digit
// left over at the end is ignored, and stoi throws on a pair that does not start with a hex digit.
TBytes FromHex(const std::string& hex)
{
    TBytes bytes;
    if (hex == "-") return bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// What Pillow decoded from a picture it made.
struct TPillowPicture {
    int width = 0;
    int height = 0;
    // -1 when the picture has no transparent index.
    int transparentIndex = -1;
    bool interlaced = false;
    TBytes indices; // top row first
    TBytes palette; // red, green, blue
    TBytes file;
};

// The decoder's BMP, read back by hand: header fields and the colour index of every pixel.
struct TDecodedBmp {
    std::uint32_t fileSize = 0;
    std::uint32_t dataOffset = 0;
    int width = 0;
    int height = 0;
    int bits = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
    TBytes palette; // blue, green, red, 0
    TBytes indices; // top row first
};

// Undoes the BMP layout, so that indices can be compared directly with Pillow's: rows are turned
// top first and packed 4-bit pixels are split. The checks are EXPECT because the ASSERT macros
// need a function returning void.
TDecodedBmp ReadBmp(const TBytes& bmp)
{
    TDecodedBmp out;
    EXPECT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    out.fileSize = U32(bmp, 2);
    out.dataOffset = U32(bmp, 10);
    // The size of the plain info header; with the 14 bytes of the file header before it, the
    // palette starts at 54.
    EXPECT_EQ(U32(bmp, 14), 40u);
    out.width = static_cast<int>(U32(bmp, 18));
    out.height = static_cast<int>(U32(bmp, 22));
    out.bits = bmp[28];
    EXPECT_EQ(U32(bmp, 30), 0u) << "no compression";
    out.coloursUsed = U32(bmp, 46);
    out.coloursImportant = U32(bmp, 50);
    // The palette is whatever lies between the headers and the pixels, so its size also tells
    // where the pixels start.
    out.palette.assign(bmp.begin() + 54, bmp.begin() + out.dataOffset);
    // Rows are padded to a multiple of 4 bytes. 20 pixels of 4 bits are 80 bits: (80 + 31) / 32 =
    // 3 units, which makes 12 bytes.
    const std::size_t rowBytes = ((static_cast<std::size_t>(out.width) * out.bits + 31) / 32) * 4;
    EXPECT_EQ(U32(bmp, 34), rowBytes * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        // A BMP with a positive height stores its bottom row first, so the top row, y = 0, is the
        // last one in the file.
        const std::size_t row = out.dataOffset + (static_cast<std::size_t>(out.height - 1 - y)) * rowBytes;
        for (int x = 0; x < out.width; ++x) {
            // At 4 bits, two pixels share a byte and the left one is in the high half: pixels 2
            // and 3 are both in byte 1, pixel 3 in its low half.
            const std::uint8_t byte = bmp[row + (out.bits == 4 ? x / 2 : x)];
            out.indices.push_back(out.bits == 8 ? byte : (x & 1) ? (byte & 0x0F) : (byte >> 4));
        }
        // The padding of a row is index 0.
        for (std::size_t pad = (static_cast<std::size_t>(out.width) * out.bits + 7) / 8; pad < rowBytes; ++pad)
            EXPECT_EQ(bmp[row + pad], 0) << "row " << y;
    }
    return out;
}

// When ok is false the decoder gave no picture, and the other fields keep their defaults.
struct TConversion {
    bool ok = false;
    TBytes bmp;
    bool transparent = false;
    TColor transparentColor = 0;
};

// Runs one file through the decoder. A null stream means that the picture was refused. With a
// target of 0 × 0 the bitmap has the picture's own size; a larger target puts margins around it.
TConversion Convert(const TBytes& file, int targetWidth = 0, int targetHeight = 0)
{
    TGIFImage gif;
    gif.Append(file);
    const std::unique_ptr<TBufferStream> stream = GifToBitmapStream(gif, targetWidth, targetHeight);
    TConversion out;
    if (!stream) return out;
    out.ok = true;
    // Copied, because the stream is freed when this function returns.
    out.bmp.assign(stream->Bytes().begin(), stream->Bytes().end());
    // Read after the conversion, which is what sets the transparency fields of gif.
    out.transparent = gif.transparent;
    out.transparentColor = gif.transparentColor;
    return out;
}

// Palette entries are blue, green, red, 0, while a TColor has red in its lowest byte. The entry 30
// 20 10 00 (hex) thus gives 0x302010.
TColor PaletteColor(const TBytes& bmpPalette, int index)
{
    const std::size_t at = static_cast<std::size_t>(index) * 4;
    return static_cast<TColor>(bmpPalette[at + 2]) | static_cast<TColor>(bmpPalette[at + 1]) << 8
        | static_cast<TColor>(bmpPalette[at]) << 16;
}

// Runs the Python script once for the whole suite and shares its pictures among the tests, which
// just read them.
class GifPillowTest : public ::testing::Test {
protected:
    // Starts the script, waits for it and parses its output. If Python or Pillow fails, nothing is
    // reported here: the map is merely short or empty, and the tests notice it by the picture
    // count or through Picture.
    static void SetUpTestSuite()
    {
        s_folder = new TTempFolder;
        const char* source = std::getenv("DORVAN_SOURCE_DIR");
        const std::string script = std::string(source ? source : ".") + "/tests/windows/gif_pictures.py";
        TPeerProcess python({ "/usr/bin/python3", script, s_folder->Path() });
        // A script that hangs costs at most about a minute; after that, the output that has
        // arrived so far is used.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!python.Done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::istringstream lines(python.Output());
        std::string name;
        s_pictures = new std::map<std::string, TPillowPicture>;
        // One record is a name and six fields separated by blanks. The encoded picture is not
        // among them: the script leaves it in the folder as name.gif.
        while (lines >> name) {
            TPillowPicture picture;
            std::string indices;
            std::string palette;
            int interlaced = 0;
            lines >> picture.width >> picture.height >> picture.transparentIndex >> interlaced >> indices >> palette;
            picture.interlaced = interlaced != 0;
            picture.indices = FromHex(indices);
            picture.palette = FromHex(palette);
            const std::string file = s_folder->Read(name + ".gif");
            picture.file.assign(file.begin(), file.end());
            (*s_pictures)[name] = std::move(picture);
        }
    }
    // The shared data is held by plain pointers, so it lives until this call and not until the
    // static objects of the program are destroyed.
    static void TearDownTestSuite()
    {
        delete s_pictures;
        delete s_folder;
    }
    // An unknown name is reported as a failure but still yields a valid reference to an empty
    // picture, so the calling test can go on. The decoder refuses the empty file, and the test
    // then stops at its own check of the conversion.
    static const TPillowPicture& Picture(const std::string& name)
    {
        static const TPillowPicture none;
        const auto found = s_pictures->find(name);
        EXPECT_NE(found, s_pictures->end()) << name << ": Pillow did not make it (is python3-pil installed?)";
        return found == s_pictures->end() ? none : found->second;
    }
    static TTempFolder* s_folder;
    static std::map<std::string, TPillowPicture>* s_pictures;
};

TTempFolder* GifPillowTest::s_folder = nullptr;
std::map<std::string, TPillowPicture>* GifPillowTest::s_pictures = nullptr;

TEST_F(GifPillowTest, EveryPictureDecodesToPillowsIndicesAndColours)
{
    // Without this check an empty map would let the loop below pass without comparing anything.
    ASSERT_EQ(s_pictures->size(), 8u) << "Pillow made fewer pictures than the script lists";
    for (const auto& [name, picture] : *s_pictures) {
        SCOPED_TRACE(name);
        const TConversion conversion = Convert(picture.file);
        ASSERT_TRUE(conversion.ok);
        const TDecodedBmp bmp = ReadBmp(conversion.bmp);
        EXPECT_EQ(bmp.width, picture.width);
        EXPECT_EQ(bmp.height, picture.height);
        EXPECT_EQ(bmp.fileSize, conversion.bmp.size());
        // Byte 10 of a GIF holds the screen flags. Their low three bits n give a colour table of 2
        // << n entries: 2 for n = 0, 256 for n = 7.
        const int tableEntries = 2 << (picture.file[10] & 7);
        // The bitmap has one of two depths: tables of up to 16 colours use 4 bits, larger ones 8.
        // The used-colours field gives the padded palette size, and the important-colours field
        // keeps the GIF's real count.
        EXPECT_EQ(bmp.bits, tableEntries <= 16 ? 4 : 8);
        EXPECT_EQ(bmp.coloursUsed, tableEntries <= 16 ? 16u : 256u);
        EXPECT_EQ(bmp.coloursImportant, static_cast<std::uint32_t>(tableEntries));
        // Must hold before the colours are compared, since the decoded indices are then used to
        // look into Pillow's palette.
        ASSERT_EQ(bmp.indices, picture.indices);
        for (std::size_t i = 0; i < bmp.indices.size(); ++i) {
            const int index = bmp.indices[i];
            const TColor pillow = static_cast<TColor>(picture.palette[3 * index])
                | static_cast<TColor>(picture.palette[3 * index + 1]) << 8
                | static_cast<TColor>(picture.palette[3 * index + 2]) << 16;
            ASSERT_EQ(PaletteColor(bmp.palette, index), pillow) << "pixel " << i;
        }
        // Pictures without a transparent index are left to the margin tests, because the decoder
        // may then choose a colour of its own.
        if (picture.transparentIndex >= 0) {
            EXPECT_TRUE(conversion.transparent);
            EXPECT_EQ(conversion.transparentColor, PaletteColor(bmp.palette, picture.transparentIndex));
        }
    }
}

TEST_F(GifPillowTest, TwoColoursMakeAFourBitBmpWithSixteenPaletteEntries)
{
    const TPillowPicture& picture = Picture("two_colours");
    const TConversion conversion = Convert(picture.file);
    ASSERT_TRUE(conversion.ok);
    const TDecodedBmp bmp = ReadBmp(conversion.bmp);
    EXPECT_EQ(bmp.bits, 4);
    EXPECT_EQ(bmp.palette.size(), 16u * 4);
    EXPECT_EQ(bmp.dataOffset, 54u + 64);
    // 16 pixels of 4 bits: 8 bytes a row, already a multiple of 4.
    EXPECT_EQ(bmp.fileSize, 54u + 64 + 8 * 20);
    // No transparent index: the first index no pixel uses (2) stands for the margins and is transparent.
    EXPECT_TRUE(conversion.transparent);
    EXPECT_EQ(conversion.transparentColor, PaletteColor(bmp.palette, 2));
}

TEST_F(GifPillowTest, InterlacedPicturesMatchTheirPlainTwins)
{
    // The loop variable is a std::string and not a pointer, so that "_interlaced" can be appended
    // with +.
    for (const std::string name : { "two_colours", "full_palette" }) {
        const TConversion plain = Convert(Picture(name).file);
        const TConversion interlaced = Convert(Picture(name + "_interlaced").file);
        ASSERT_TRUE(plain.ok && interlaced.ok) << name;
        // Makes sure that Pillow really wrote an interlaced file; otherwise the comparison would
        // pass without testing the row order.
        EXPECT_TRUE(Picture(name + "_interlaced").interlaced) << name;
        EXPECT_EQ(ReadBmp(plain.bmp).indices, ReadBmp(interlaced.bmp).indices) << name;
    }
}

TEST_F(GifPillowTest, AnIconIsCentredInItsTargetWithTransparentMargins)
{
    const TPillowPicture& icon = Picture("icon_transparent");
    // A 16 × 16 icon in 20 × 20 leaves (20 - 16) / 2 = 2 pixels on each side.
    const TConversion conversion = Convert(icon.file, 20, 20);
    ASSERT_TRUE(conversion.ok);
    const TDecodedBmp bmp = ReadBmp(conversion.bmp);
    ASSERT_EQ(bmp.width, 20);
    ASSERT_EQ(bmp.height, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const int index = bmp.indices[static_cast<std::size_t>(y * 20 + x)];
            const bool inside = x >= 2 && x < 18 && y >= 2 && y < 18;
            const int expected
                = inside ? icon.indices[static_cast<std::size_t>((y - 2) * 16 + x - 2)] : icon.transparentIndex;
            ASSERT_EQ(index, expected) << x << "," << y;
        }
    EXPECT_TRUE(conversion.transparent);
    EXPECT_EQ(conversion.transparentColor, PaletteColor(bmp.palette, icon.transparentIndex));

    // Through the bitmap and an image list of 20 × 20: the margins are masked out, the disc shows.
    TBimapGIF bitmap;
    ASSERT_TRUE(bitmap.LoadFromGif(icon.file, 20, 20));
    TImageList list(nullptr, 20, 20);
    EXPECT_EQ(bitmap.AddToImageList(&list), 0);
    EXPECT_FALSE(list.Opaque(0, 0, 0));
    // Pixel (10, 10) of the list image is pixel (8, 8) of the icon, well inside the disc; (0, 0)
    // is margin.
    EXPECT_TRUE(list.Opaque(0, 10, 10));
    EXPECT_EQ(bitmap.AddToImageList(nullptr), -1);
}

// A picture without a transparent index in a larger canvas: a plain one is surrounded by the first
// index that no pixel uses (and that colour is transparent), an interlaced one by index 0. Margins on
// both sides of 4-bit rows put the index in either half of a byte.
TEST_F(GifPillowTest, MarginsOfAPictureWithoutTransparentIndex)
{
    for (const std::string name : { "two_colours", "two_colours_interlaced", "long_runs", "full_palette" }) {
        SCOPED_TRACE(name);
        const TPillowPicture& picture = Picture(name);
        ASSERT_EQ(picture.transparentIndex, -1);
        const int tableEntries = 2 << (picture.file[10] & 7);
        // The search covers the padded palette, not just the GIF's table. That is how a two-colour
        // picture finds the unused index 2.
        const int paletteEntries = tableEntries <= 16 ? 16 : 256;
        // Stays -1 for an interlaced picture and for one that uses the whole palette. The margins
        // are then index 0 and nothing is transparent.
        int expectedFill = -1;
        if (!picture.interlaced)
            for (int i = 0; i < paletteEntries && expectedFill < 0; ++i)
                if (std::find(picture.indices.begin(), picture.indices.end(), i) == picture.indices.end())
                    expectedFill = i;
        // An odd surplus puts the larger part right and below: 5 extra columns are 2 on the left
        // and 3 on the right, 3 extra rows are 1 above and 2 below.
        const TConversion conversion = Convert(picture.file, picture.width + 5, picture.height + 3);
        ASSERT_TRUE(conversion.ok);
        const TDecodedBmp bmp = ReadBmp(conversion.bmp);
        ASSERT_EQ(bmp.width, picture.width + 5);
        ASSERT_EQ(bmp.height, picture.height + 3);
        for (int y = 0; y < bmp.height; ++y)
            for (int x = 0; x < bmp.width; ++x) {
                const bool inside = x >= 2 && x < 2 + picture.width && y >= 1 && y < 1 + picture.height;
                const int expected = inside ? picture.indices[static_cast<std::size_t>((y - 1) * picture.width + x - 2)]
                                            : std::max(expectedFill, 0);
                ASSERT_EQ(bmp.indices[static_cast<std::size_t>(y * bmp.width + x)], expected) << x << "," << y;
            }
        EXPECT_EQ(conversion.transparent, expectedFill >= 0);
        if (expectedFill >= 0) {
            EXPECT_EQ(conversion.transparentColor, PaletteColor(bmp.palette, expectedFill));
        }
    }
}

TEST_F(GifPillowTest, OnlyTheFirstImageOfAnAnimationIsRead)
{
    const TConversion conversion = Convert(Picture("two_frames").file);
    ASSERT_TRUE(conversion.ok);
    EXPECT_EQ(ReadBmp(conversion.bmp).indices, Picture("two_frames").indices);
}

TEST_F(GifPillowTest, ImageDataCutShortLeavesTheRestAtIndexZero)
{
    const TPillowPicture& picture = Picture("full_palette");
    // The LZW data starts after the header, the 256-entry table and the descriptor.
    const std::size_t lzwStart = 13 + 256 * 3 + 10 + 1;
    // The file must be longer than the cut, or nothing would be missing. The 600 bytes kept
    // include the length bytes of the data blocks.
    ASSERT_GT(picture.file.size(), lzwStart + 600);
    const TBytes cut(picture.file.begin(), picture.file.begin() + static_cast<std::ptrdiff_t>(lzwStart + 600));
    const TConversion conversion = Convert(cut);
    ASSERT_TRUE(conversion.ok);
    const TDecodedBmp bmp = ReadBmp(conversion.bmp);
    // Counts how many pixels agree from the start, to find where the cut data ran out.
    std::size_t same = 0;
    while (same < bmp.indices.size() && bmp.indices[same] == picture.indices[same]) ++same;
    EXPECT_GT(same, 100u) << "the pixels the data covers are decoded";
    // Some pixel must differ, which shows that the cut really reached the decoder.
    EXPECT_LT(same, bmp.indices.size());
    EXPECT_EQ(bmp.indices.back(), 0);

    // In a larger canvas: the same pixels inside, from the row the data stopped in down, and one fill
    // index all around.
    const TConversion framed = Convert(cut, picture.width + 2, picture.height + 2);
    ASSERT_TRUE(framed.ok);
    const TDecodedBmp big = ReadBmp(framed.bmp);
    // The test does not work out which index fills the margins. It takes the top left corner,
    // which is margin because the canvas is 2 larger each way, and requires the same index all
    // around.
    const int fill = big.indices[0];
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x) {
            const bool inside = x >= 1 && x <= picture.width && y >= 1 && y <= picture.height;
            const int expected = inside ? bmp.indices[static_cast<std::size_t>((y - 1) * picture.width + x - 1)] : fill;
            ASSERT_EQ(big.indices[static_cast<std::size_t>(y * big.width + x)], expected) << x << "," << y;
        }
    EXPECT_TRUE(framed.transparent);
    EXPECT_EQ(framed.transparentColor, PaletteColor(big.palette, fill));
}

// A GIF of one image built by hand: the LZW codes packed least significant bit first at the given sizes.
TBytes HandMadeGif(int width, int height, int minCodeSize, const std::vector<std::pair<int, int>>& codes,
    std::uint8_t screenFlags = 0x81)
{
    // Width and height are written as one byte with a zero high byte, so they must stay below 256.
    // The default flags 0x81 announce a table (top bit) of 2 << 1 = 4 colours, which is 12 bytes.
    // The tests below rely on this: the image descriptor starts at 13 + 12.
    TBytes gif { 'G', 'I', 'F', '8', '9', 'a', static_cast<std::uint8_t>(width), 0, static_cast<std::uint8_t>(height),
        0, screenFlags, 0, 0 };
    // All entries have the same colour, so these pictures are told apart by their indices.
    if (screenFlags & 0x80)
        for (int i = 0; i < (2 << (screenFlags & 7)); ++i) gif.insert(gif.end(), { 0x10, 0x20, 0x30 });
    gif.insert(
        gif.end(), { 0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(width), 0, static_cast<std::uint8_t>(height), 0, 0 });
    gif.push_back(static_cast<std::uint8_t>(minCodeSize));
    TBytes data;
    std::uint32_t bits = 0;
    int count = 0;
    for (const auto& [code, size] : codes) {
        // New codes go above the bits still waiting. The codes 4, 1, 1 of 3 bits give 4 + 8 + 64 =
        // 0x4C with 9 bits waiting: one byte goes out and one bit stays for the next code.
        bits |= static_cast<std::uint32_t>(code) << count;
        count += size;
        while (count >= 8) {
            data.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    // The last bits are filled up with zeros to a whole byte.
    if (count > 0) data.push_back(static_cast<std::uint8_t>(bits));
    // All data goes into a single block whose length is one byte, so the codes must not pack to
    // more than 255 bytes.
    gif.push_back(static_cast<std::uint8_t>(data.size()));
    gif.insert(gif.end(), data.begin(), data.end());
    // An empty block ends the image data, and 0x3B ends the file.
    gif.insert(gif.end(), { 0, 0x3B });
    return gif;
}

// With a minimum code size of 2, 4 is clear, 5 is end and 6 is the first free code. In the first
// stream the string 6 itself defines 7, which uses up the 3-bit codes, so the end code after it
// has 4 bits.
TEST(GifDecoderTest, AHandMadeCodeStreamDecodes)
{
    // 2 × 2: clear, 1, 1 (defines 6 = 1 1), 6 (the string just defined: 1 1), end.
    const TConversion conversion = Convert(HandMadeGif(2, 2, 2, { { 4, 3 }, { 1, 3 }, { 1, 3 }, { 6, 3 }, { 5, 4 } }));
    ASSERT_TRUE(conversion.ok);
    EXPECT_EQ(ReadBmp(conversion.bmp).indices, (TBytes { 1, 1, 1, 1 }));
    // The code being defined (kwkwk): clear, 2, 6 (= 2 2), end.
    const TConversion kwkwk = Convert(HandMadeGif(3, 1, 2, { { 4, 3 }, { 2, 3 }, { 6, 3 }, { 5, 4 } }));
    ASSERT_TRUE(kwkwk.ok);
    EXPECT_EQ(ReadBmp(kwkwk.bmp).indices, (TBytes { 2, 2, 2 }));
}

TEST(GifDecoderTest, BadPicturesAreRefused)
{
    // The cases below are damaged copies of this one, so it must decode itself; otherwise a
    // refusal would prove nothing.
    const TBytes good = HandMadeGif(2, 2, 2, { { 4, 3 }, { 1, 3 }, { 1, 3 }, { 6, 3 }, { 5, 4 } });
    ASSERT_TRUE(Convert(good).ok);
    struct TCase {
        const char* what;
        TBytes bytes;
    };
    std::vector<TCase> cases;
    cases.push_back({ "empty", {} });
    cases.push_back({ "signature only", TBytes(good.begin(), good.begin() + 6) });
    TBytes wrongVersion = good;
    wrongVersion[4] = '8';
    cases.push_back({ "GIF88a", wrongVersion });
    // 20 bytes are the 13 of the header and 7 of the 12 table bytes.
    cases.push_back({ "header cut in the colour table", TBytes(good.begin(), good.begin() + 20) });
    // Flags 0 leave out the screen's table, and the descriptor announces none of its own.
    cases.push_back({ "no colour table", HandMadeGif(2, 2, 2, { { 4, 3 }, { 1, 3 }, { 5, 3 } }, 0x00) });
    // Keeps the header and the table, then puts the end mark where the image should start.
    TBytes trailerOnly(good.begin(), good.begin() + 13 + 12);
    trailerOnly.push_back(0x3B);
    cases.push_back({ "no image", trailerOnly });
    cases.push_back({ "descriptor cut short", TBytes(good.begin(), good.begin() + 13 + 12 + 5) });
    // After clear and 1 the next free code is 6, so 6 could still be the string being defined, but
    // 7 cannot exist yet.
    cases.push_back({ "code past the next free one", HandMadeGif(2, 2, 2, { { 4, 3 }, { 1, 3 }, { 7, 3 } }) });
    // Right after a clear there is no previous string from which 6 could be built.
    cases.push_back({ "first code after a clear not a colour", HandMadeGif(2, 2, 2, { { 4, 3 }, { 6, 3 } }) });
    cases.push_back({ "code size 0", HandMadeGif(2, 2, 0, { { 1, 1 } }) });
    // GIF codes have at most 12 bits, while a minimum size of 12 would already need 13 for its
    // clear code 4096.
    cases.push_back({ "code size 12", HandMadeGif(2, 2, 12, { { 4096, 13 } }) });
    TBytes unknownBlock = good;
    // Inserted where a block must begin, so the decoder meets 0x55 in place of the image mark
    // 0x2C.
    unknownBlock.insert(unknownBlock.begin() + 13 + 12, 0x55);
    cases.push_back({ "unknown block", unknownBlock });
    // A screen of 65535 × 65535 would need 4 GB of pixels.
    TBytes huge = good;
    // Bytes 6 to 9 are the width and height of the screen.
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
    cases.push_back({ "screen too large", huge });
    TBytes hugeImage = good;
    // Bytes 5 to 8 of the descriptor are the width and height of the image; the screen stays 2 ×
    // 2.
    hugeImage[13 + 12 + 5] = hugeImage[13 + 12 + 6] = hugeImage[13 + 12 + 7] = hugeImage[13 + 12 + 8] = 0xFF;
    cases.push_back({ "image too large", hugeImage });
    for (const TCase& c : cases) EXPECT_FALSE(Convert(c.bytes).ok) << c.what;
    // The file is the good one, so the requested width alone causes the refusal.
    EXPECT_FALSE(Convert(good, 9000, 20).ok) << "target too large";
}

TEST(GifDecoderTest, AFailedLoadKeepsThePreviousPicture)
{
    TBimapGIF bitmap;
    ASSERT_TRUE(bitmap.LoadFromGif(HandMadeGif(2, 2, 2, { { 4, 3 }, { 1, 3 }, { 1, 3 }, { 6, 3 }, { 5, 4 } }), 0, 0));
    EXPECT_EQ(bitmap.Width(), 2);
    // The table entry is red 0x10, green 0x20, blue 0x30, and red is the lowest byte of the
    // colour.
    EXPECT_EQ(bitmap.Pixel(1, 1), 0x302010u);
    const TBytes notGif { 'P', 'N', 'G' };
    // Refused input must leave size and pixels as they were, which the same two checks as before
    // confirm.
    EXPECT_FALSE(bitmap.LoadFromGif(notGif, 0, 0));
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Pixel(1, 1), 0x302010u);
}

TEST(ImageListTest, AddsMasksAndCutsWidePictures)
{
    TBitmap wide;
    ASSERT_TRUE(wide.SetSize(40, 20, 0x00FF00));
    // Column 25 falls into the second image of 20 columns, at 25 - 20 = 5. It is the one pixel not
    // in the transparent colour, so (5, 5) is opaque there and (0, 0) is not.
    wide.SetPixel(25, 5, 0x0000FF);
    wide.transparent = true;
    wide.transparentColor = 0x00FF00;
    TImageList list(nullptr, 20, 20);
    // Answers the index of the first image added, not the number of images.
    EXPECT_EQ(list.Add(wide), 0);
    ASSERT_EQ(list.Count(), 2) << "a picture two images wide gives two images";
    EXPECT_FALSE(list.Opaque(1, 0, 0));
    EXPECT_TRUE(list.Opaque(1, 5, 5));
    EXPECT_EQ(list.Image(1).Pixel(5, 5), 0x0000FFu);
    TBitmap small;
    ASSERT_TRUE(small.SetSize(16, 20));
    // 16 columns do not fill a single image of 20, so nothing is added and the count stays.
    EXPECT_EQ(list.Add(small), -1);
    EXPECT_EQ(list.Count(), 2);
}

TEST(BufferStreamTest, ReadsWritesSeeksAndResizes)
{
    TBufferStream stream;
    EXPECT_EQ(stream.Size(), 0u);
    EXPECT_EQ(stream.Write("abcdef", 6), 6u);
    // An offset from the end counts backwards: 6 - 2 = 4.
    EXPECT_EQ(stream.Seek(2, TSeekOrigin::End), 4u);
    char two[2] = {};
    EXPECT_EQ(stream.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "ef");
    EXPECT_EQ(stream.Read(two, 1), 0u) << "nothing left";
    stream.Seek(5, TSeekOrigin::Beginning);
    // One byte is left at position 5 and two are asked for: the read gives 0, not 1.
    EXPECT_EQ(stream.Read(two, 2), 0u) << "fewer than asked: nothing";
    stream.SetSize(3);
    // Position 5 would lie behind the 3 bytes that remain, so it moves to the new end.
    EXPECT_EQ(stream.Position(), 3u);
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::Current), 2u);
}

// Random, truncated and bit-flipped pictures: the decoder answers a picture or none, never reads out of
// bounds (AddressSanitizer) and never hangs. Fixed seed: a failure replays.
TEST_F(GifPillowTest, MutatedPicturesNeverCrash)
{
    std::mt19937 random(41);
    std::vector<TBytes> seeds;
    // The map is sorted by name, so the seeds have the same order in each run, which the replay
    // depends on.
    for (const auto& [name, picture] : *s_pictures) seeds.push_back(picture.file);
    seeds.push_back(HandMadeGif(2, 2, 2, { { 4, 3 }, { 1, 3 }, { 1, 3 }, { 6, 3 }, { 5, 4 } }));
    for (int round = 0; round < 1500; ++round) {
        // A copy, so that damage does not add up over the rounds. No seed may be empty: the bit
        // flips take a remainder by the size.
        TBytes bytes = seeds[random() % seeds.size()];
        switch (random() % 3) {
        case 0:
            // The + 1 lets the length run from 0 to the full size, so both the empty and the uncut
            // file can occur.
            bytes.resize(random() % (bytes.size() + 1));
            break;
        case 1:
            // One to eight flips; the same bit may be hit twice and so come back.
            for (int flips = 1 + random() % 8; flips > 0; --flips)
                bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            break;
        default:
            // Leaves the six signature bytes alone, so that the damage reaches the code behind the
            // signature check. About one byte in 16 is replaced.
            for (std::size_t i = 6; i < bytes.size(); ++i)
                if (random() % 16 == 0) bytes[i] = static_cast<std::uint8_t>(random());
            break;
        }
        // Nothing is compared here: a round fails by crashing, by a sanitizer report or by not
        // returning.
        FuzzGif(bytes);
    }
}

} // namespace
