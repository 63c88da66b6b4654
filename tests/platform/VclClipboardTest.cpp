// The clipboard stand-in: formats registered by name as the system registers them, data held under one
// format at a time inside the program when no backend has a system clipboard.

#include "platform/vcl/VclClipboard.h"

#include "VclFixture.h"

namespace {

class VclClipboardTest : public VclFixture {
protected:
    // Clearing here keeps what one test put under a format from being found by the next.
    ~VclClipboardTest() override { Clipboard().Clear(); }
};

TEST_F(VclClipboardTest, ANameAlwaysGivesTheSameFormatWhateverItsCase)
{
    TClipboard& clipboard = Clipboard();
    const std::uint32_t qod = clipboard.RegisterFormat("QOD");
    EXPECT_GE(qod, TClipboard::kFirstFormat);
    EXPECT_EQ(clipboard.RegisterFormat("qod"), qod);
    const std::uint32_t other = clipboard.RegisterFormat("Dorvan Node+List");
    EXPECT_NE(other, qod);
    EXPECT_EQ(clipboard.FormatName(qod), "QOD");
    EXPECT_EQ(clipboard.MimeType(qod), "application/x-dorvan-qod");
    EXPECT_EQ(clipboard.MimeType(other), "application/x-dorvan-dorvan_node+list") << "no blank in a MIME type";
    // Zero stands for no format: an empty name registers nothing, and both 0 and a number that was
    // not registered look up as an empty string.
    EXPECT_EQ(clipboard.RegisterFormat(""), 0u);
    EXPECT_EQ(clipboard.FormatName(0), "");
    EXPECT_EQ(clipboard.MimeType(TClipboard::kFirstFormat + 5000), "");
}

TEST_F(VclClipboardTest, DataIsHeldUnderOneFormatAndAPutReplacesIt)
{
    TClipboard& clipboard = Clipboard();
    const std::uint32_t qod = clipboard.RegisterFormat("QOD");
    const std::uint32_t text = clipboard.RegisterFormat("Dorvan Text");
    // The length has to be given, since the second byte is zero and a plain C string would end
    // after one byte. The literal is split because "\x03abc" would read a, b and c as further hex
    // digits; 3 + 4 bytes make the 7.
    const std::string record("\x07\x00\x03"
                             "abc\xFF",
        7); // bytes, zeros and high bytes included
    ASSERT_TRUE(clipboard.SetData(qod, record));
    std::string read;
    ASSERT_TRUE(clipboard.GetData(qod, read));
    EXPECT_EQ(read, record);
    EXPECT_FALSE(clipboard.HasFormat(text));

    ASSERT_TRUE(clipboard.SetData(text, "hello"));
    EXPECT_FALSE(clipboard.HasFormat(qod)) << "a put replaces what the clipboard held";
    EXPECT_FALSE(clipboard.SetData(TClipboard::kFirstFormat + 5000, "x")) << "an unregistered format";
    EXPECT_TRUE(clipboard.HasFormat(text)) << "a refused put changes nothing";
    // One byte over the limit is refused before anything is dropped, so the text put earlier is
    // still there.
    EXPECT_FALSE(clipboard.SetData(qod, std::string(TClipboard::kMaxBytes + 1, 'a')));
    EXPECT_TRUE(clipboard.HasFormat(text));
    clipboard.Clear();
    EXPECT_FALSE(clipboard.HasFormat(text));
}

} // namespace
