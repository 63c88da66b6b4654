// The operating control's image table: 66 pictures stored back to back behind their 16-bit lengths, named by
// the byte position of the length, each a GIF that a general decoder (below: variable code widths, a growing
// dictionary, as any GIF reader has) reads back to its declared size.

#include "opcontrol/BDRess.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Walks the image table from the first picture to the last and decodes each one with a GIF reader
// written here, so the stored data is judged without the control's own drawing code. ImageNumber
// turns a running index into a picture's number, RessGetImage turns that into its bytes, and
// DecodeGif turns those into a TPicture or into nothing when a check fails.
struct TPicture {
    int width = 0;
    int height = 0;
    int colours = 0;
    std::vector<std::uint8_t> pixels;
};

// Accepts a narrow form of GIF: one frame covering the whole picture, no extension blocks, no
// interlacing and nothing behind the trailer. It checks the headers, joins the data sub-blocks and
// then expands the LZW codes into colour indices.
std::optional<TPicture> DecodeGif(std::span<const std::uint8_t> gif)
{
    // Reads a little-endian 16-bit value without a bounds check, so each use has to follow a size
    // test that covers it.
    auto at16 = [&gif](std::size_t i) { return gif[i] | (gif[i + 1] << 8); };
    if (gif.size() < 13 || std::string(gif.begin(), gif.begin() + 6) != "GIF89a") return std::nullopt;
    TPicture picture;
    picture.width = at16(6);
    picture.height = at16(8);
    std::size_t i = 13;
    if (gif[10] & 0x80) {
        // The low three bits hold the exponent less one: a value of 1 gives 2 << 1 = 4 colours,
        // whose 12 bytes put the image descriptor at offset 25.
        picture.colours = 2 << (gif[10] & 7);
        i += 3 * static_cast<std::size_t>(picture.colours);
    }
    // Eleven bytes are the ten of the image descriptor and the minimum code size read after it.
    if (i + 11 > gif.size() || gif[i] != 0x2C) return std::nullopt;
    if (at16(i + 5) != picture.width || at16(i + 7) != picture.height || gif[i + 9] != 0) return std::nullopt;
    i += 10;
    const int minCodeSize = gif[i++];
    std::vector<std::uint8_t> data;
    while (i < gif.size() && gif[i] != 0) {
        const std::size_t count = gif[i++];
        if (i + count > gif.size()) return std::nullopt;
        data.insert(data.end(), gif.begin() + static_cast<std::ptrdiff_t>(i),
            gif.begin() + static_cast<std::ptrdiff_t>(i + count));
        i += count;
    }
    // Here i should be at the zero that ends the sub-blocks, with the trailer as the very last
    // byte. The size is compared first, which keeps gif[i + 1] inside the data.
    if (i + 2 != gif.size() || gif[i + 1] != 0x3B) return std::nullopt;

    // With a minimum code size of 2, clear is 4, the end code is 5, the first new entry is 6 and
    // codes start 3 bits wide.
    const int clear = 1 << minCodeSize;
    std::vector<std::vector<std::uint8_t>> dictionary;
    int width = minCodeSize + 1;
    auto reset = [&] {
        // The two extra slots stand for the clear and end codes, so that entries pushed later get
        // the right numbers.
        dictionary.assign(static_cast<std::size_t>(clear + 2), {});
        for (int c = 0; c < clear; ++c) dictionary[static_cast<std::size_t>(c)] = { static_cast<std::uint8_t>(c) };
        width = minCodeSize + 1;
    };
    reset();
    std::size_t bit = 0;
    std::optional<std::vector<std::uint8_t>> previous;
    while (bit + static_cast<std::size_t>(width) <= data.size() * 8) {
        int code = 0;
        // Codes are packed from the lowest bit up and may cross byte borders.
        for (int b = 0; b < width; ++b, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << b;
        if (code == clear) {
            reset();
            // The first code after a clear has no predecessor and must not add an entry.
            previous.reset();
            continue;
        }
        if (code == clear + 1)
            return picture.pixels.size() == static_cast<std::size_t>(picture.width * picture.height)
                ? std::optional(picture)
                : std::nullopt;
        std::vector<std::uint8_t> entry;
        if (code < static_cast<int>(dictionary.size()))
            entry = dictionary[static_cast<std::size_t>(code)];
        else if (code == static_cast<int>(dictionary.size()) && previous) {
            // The code names the entry that is only about to be added, so it is built from the
            // previous string and that string's first value: after {1} it means {1, 1}.
            entry = *previous;
            entry.push_back((*previous)[0]);
        } else
            return std::nullopt;
        if (previous) {
            std::vector<std::uint8_t> added = *previous;
            added.push_back(entry[0]);
            dictionary.push_back(added);
            // Once 8 entries exist, the next code may need 4 bits. Widths stop at 12, the format's
            // limit.
            if (dictionary.size() == (1u << width) && width < 12) ++width;
        }
        picture.pixels.insert(picture.pixels.end(), entry.begin(), entry.end());
        previous = entry;
    }
    return std::nullopt; // no end code
}

TEST(Images, SixtySixPicturesBackToBackEachNamedByThePositionOfItsLength)
{
    const std::span<const std::uint8_t> table = ImageTable();
    EXPECT_EQ(ImageNumber(1), 1u);
    // Numbers count from 1. A picture of 100 bytes at number 1 has its length in table[0] and
    // table[1], its data from table[2], and the next number is 1 + 2 + 100 = 103.
    std::uint32_t expected = 1;
    for (int k = 1; k <= kImageCount; ++k) {
        const std::uint32_t number = ImageNumber(k);
        ASSERT_EQ(number, expected) << k;
        const std::span<const std::uint8_t> image = RessGetImage(number);
        ASSERT_FALSE(image.empty()) << k;
        EXPECT_EQ(table[number - 1] | (table[number] << 8), static_cast<int>(image.size())) << k;
        EXPECT_EQ(image.data(), table.data() + number + 1) << k;
        expected = number + 2 + static_cast<std::uint32_t>(image.size());
    }
    EXPECT_EQ(expected - 1, table.size()) << "nothing after the last picture";
}

TEST(Images, EveryPictureIsAGifThatAGeneralDecoderReadsBackToItsSize)
{
    int smallest = 1 << 30;
    int widest = 0;
    int tallest = 0;
    for (int k = 1; k <= kImageCount; ++k) {
        const std::optional<TPicture> picture = DecodeGif(RessGetImage(ImageNumber(k)));
        ASSERT_TRUE(picture.has_value()) << "image " << k;
        EXPECT_EQ(picture->colours, 4);
        EXPECT_GE(picture->width, 10);
        EXPECT_GE(picture->height, 8);
        EXPECT_LE(picture->width, 98);
        EXPECT_LE(picture->height, 46);
        // The pixels are indices into the four-colour palette.
        for (const std::uint8_t pixel : picture->pixels) ASSERT_LT(pixel, 4) << "image " << k;
        EXPECT_EQ(picture->pixels.front(), 0) << "a frame round every picture";
        smallest = std::min(smallest, picture->width * picture->height);
        widest = std::max(widest, picture->width);
        tallest = std::max(tallest, picture->height);
    }
    EXPECT_EQ(smallest, 100) << "the acknowledgement image is 10 x 10";
    EXPECT_EQ(widest, 98);
    EXPECT_EQ(tallest, 46);
}

TEST(Images, NumberZeroAndNumbersInsideAnItemNameNoImage)
{
    // The number a picture after the last one would have.
    const std::uint32_t past = static_cast<std::uint32_t>(ImageTable().size()) + 1;
    // Besides the ends of the table, these hit bytes within or next to real items, which must not
    // be taken for a length. The largest value would wrap round if an offset were added to it in
    // 32 bits.
    for (const std::uint32_t number : { 0u, 2u, 3u, ImageNumber(2) - 1, ImageNumber(2) + 1, past, 0xFFFFFFFFu })
        EXPECT_TRUE(RessGetImage(number).empty()) << number;
    EXPECT_EQ(ImageNumber(0), 0u);
    EXPECT_EQ(ImageNumber(kImageCount + 1), 0u);
}

} // namespace
} // namespace corvane
