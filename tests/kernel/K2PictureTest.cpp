#include "kernel/K2Picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace std::string_literals;

// Pictures written by Pillow (another encoder), kept as the seeds of the pictures' fuzz target.
std::string Seed(const std::string& name)
{
    const char* top = std::getenv("DORVAN_SOURCE_DIR");
    std::ifstream file(
        std::string(top != nullptr ? top : ".") + "/fuzz/entries/fuzz_pictures/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::span<const std::uint8_t> Span(const std::string& bytes)
{
    return { reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() };
}

TEST(PictureWalkTest, PicturesOfAnotherEncoderAreWholeWithTheirSize)
{
    struct TCase {
        const char* name;
        TPictureKind kind;
        std::uint32_t width, height;
    };
    const TCase cases[] = {
        { "animated.gif", TPictureKind::Gif, 6, 4 },
        { "interlaced.gif", TPictureKind::Gif, 16, 16 },
        { "small.png", TPictureKind::Png, 6, 4 },
        { "small.jpg", TPictureKind::Jpeg, 16, 8 },
        { "progressive.jpg", TPictureKind::Jpeg, 16, 8 },
        { "small.bmp", TPictureKind::Bmp, 6, 4 },
    };
    for (const TCase& c : cases) {
        const std::string bytes = Seed(c.name);
        const TPictureWalk walk = PictureWalk(Span(bytes));
        EXPECT_EQ(walk.kind, c.kind) << c.name;
        EXPECT_TRUE(walk.IsWhole()) << c.name << ": " << walk.fault;
        EXPECT_TRUE(walk.hasSize) << c.name;
        EXPECT_EQ(walk.width, c.width) << c.name;
        EXPECT_EQ(walk.height, c.height) << c.name;
    }
}

// The decoder takes the first image from the walk: its place, its colour table, the graphic control before
// it and where its data starts; what follows it does not matter to the image.
TEST(PictureWalkTest, TheFirstGifImageAndWhatPrecedesIt)
{
    const std::string bytes = Seed("animated.gif");
    const TPictureWalk walk = PictureWalk(Span(bytes));
    const TGifFirstImage& first = walk.gif;
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.left, 0);
    EXPECT_EQ(first.width, 6);
    EXPECT_EQ(first.height, 4);
    EXPECT_FALSE(first.interlaced);
    EXPECT_EQ(first.transparentIndex, 0);
    EXPECT_EQ(first.delay, 10);
    EXPECT_EQ(first.colorTable.data(), Span(bytes).data() + 13) << "the global table";
    EXPECT_EQ(first.colorTable.size(), 12u);
    EXPECT_EQ(first.lzwCodeSize, 8);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[first.dataAt - 1]), 8) << "the data starts after the code size";

    // The second frame cut short: the file is no longer whole, its first image is the same.
    const std::string cut = bytes.substr(0, bytes.size() - 6);
    const TPictureWalk cutWalk = PictureWalk(Span(cut));
    EXPECT_EQ(cutWalk.fault.rfind("GIF: image block broken at byte", 0), 0u) << cutWalk.fault;
    ASSERT_TRUE(cutWalk.gif.found);
    EXPECT_EQ(cutWalk.gif.dataAt, first.dataAt);
    EXPECT_EQ(cutWalk.gif.transparentIndex, 0);

    const std::string interlaced = Seed("interlaced.gif");
    EXPECT_TRUE(PictureWalk(Span(interlaced)).gif.interlaced);
}

// A fault stops the walk, and the size the header gave stays known: the store's sizes and the skins' check
// read it from pictures whose end is missing, as a browser shows them.
TEST(PictureWalkTest, AFaultKeepsTheSizeOfTheHeader)
{
    std::string badCrc = Seed("small.png");
    std::string bmpOffset = Seed("small.bmp");
    // Run by hand without DORVAN_SOURCE_DIR the seeds are missing: a failure, not a write past an empty text.
    ASSERT_GT(badCrc.size(), 20u);
    ASSERT_GT(bmpOffset.size(), 13u);
    badCrc[20] ^= 0x01; // in the image header's data
    bmpOffset[13] = 0x10; // the pixels' offset far beyond the file
    const std::string gif = Seed("animated.gif");
    const std::string jpeg = Seed("small.jpg");
    struct TCase {
        const char* what;
        std::string bytes;
        const char* fault;
        bool hasSize;
    };
    const TCase cases[] = {
        { "GIF header and table only", gif.substr(0, 25), "GIF: no trailer (file cut short)", true },
        { "GIF table cut", gif.substr(0, 20), "GIF: global colour table cut short", true },
        { "GIF of twelve bytes", gif.substr(0, 12), "GIF: no GIF87a or GIF89a header", false },
        { "GIF87 of another version", "GIF88a"s + gif.substr(6), "GIF: no GIF87a or GIF89a header", false },
        { "PNG checksum", badCrc, "PNG: chunk checksum wrong at byte 8", true },
        { "PNG signature only", Seed("small.png").substr(0, 8), "PNG: chunk cut short at byte 8", false },
        { "JPEG without end", jpeg.substr(0, jpeg.size() - 2), "JPEG: no end of image (file cut short)", true },
        { "JPEG start only", jpeg.substr(0, 4), "JPEG: segment cut short at byte 2", false },
        { "BMP offset", bmpOffset, "BMP: header sizes do not fit the file", true },
        { "BMP header cut", Seed("small.bmp").substr(0, 25), "BMP: no bitmap header", false },
        { "text", "<svg></svg>", "not a GIF, JPEG, PNG or BMP picture", false },
    };
    for (const TCase& c : cases) {
        const TPictureWalk walk = PictureWalk(Span(c.bytes));
        EXPECT_EQ(walk.fault, c.fault) << c.what;
        EXPECT_EQ(walk.hasSize, c.hasSize) << c.what;
    }
}

} // namespace
