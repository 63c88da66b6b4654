#include "TransferImageTools.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"
#include "unitforms/OrvanFileTransfert.h"

#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

// binutils' objcopy as an independent writer and reader of Intel HEX: a binary becomes a HEX file at the
// firmware's base, the frames cut from it are written back as HEX by the test's own writer, and objcopy turns
// that into a binary again, which must be the first one.

namespace {

bool Objcopy(const std::string& from, const std::string& fromFormat, const std::string& to, const std::string& toFormat,
    bool atBase)
{
    std::vector<std::string> argv = { "/usr/bin/objcopy", "-I", fromFormat, "-O", toFormat };
    if (atBase) argv.push_back("--change-addresses=0x40");
    argv.push_back(from);
    argv.push_back(to);
    TPeerProcess objcopy(argv);
    return objcopy.WaitDone(60) && objcopy.ExitCode() == 0;
}

} // namespace

TEST(TransferObjcopy, FramesOfAnObjcopyHexFileRebuildTheBinary)
{
    if (access("/usr/bin/objcopy", X_OK) != 0) GTEST_SKIP() << "binutils' objcopy is not installed";
    TTempFolder folder;
    std::mt19937 random(7);
    // Below 64 KB, and across it (objcopy then writes extended segment addresses).
    for (std::size_t size : { std::size_t { 1000 }, std::size_t { 90000 } }) {
        SCOPED_TRACE(size);
        std::string binary;
        for (std::size_t i = 0; i < size; ++i) binary.push_back(static_cast<char>(random()));
        // No tail start in the header (0x6E): only the stamp time is written into the image.
        binary.replace(0x6E - 0x40, 4, std::string(4, '\0'));
        folder.Write("in.bin", binary);
        ASSERT_TRUE(Objcopy(folder.File("in.bin"), "binary", folder.File("in.hex"), "ihex", true));

        const std::string text = folder.Read("in.hex");
        auto source = std::make_unique<TBuffer>(text.size(), 256);
        source->AddStr(text);
        TOrvanFileTransfert image(TImageKind::Firmware, TFrameLink::Modem, *source);
        ASSERT_TRUE(image.Convert(0x01020304));
        TReassembly r = Reassemble(image);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.length, size);
        std::string stamped = binary;
        stamped.replace(0x6A - 0x40, 4, std::string("\x04\x03\x02\x01", 4));
        EXPECT_EQ(r.crc, ModbusCrc(stamped));

        std::string back;
        std::uint32_t upper = 0;
        for (const auto& [address, bytes] : r.data) {
            if (address >> 16 != upper) {
                upper = address >> 16;
                back += HexRecordLine(
                    4, 0, std::string { static_cast<char>(upper >> 8), static_cast<char>(upper & 0xFF) });
            }
            back += HexRecordLine(0, static_cast<std::uint16_t>(address & 0xFFFF), bytes);
        }
        back += HexRecordLine(1, 0, "");
        folder.Write("out.hex", back);
        ASSERT_TRUE(Objcopy(folder.File("out.hex"), "ihex", folder.File("out.bin"), "binary", false));
        const std::string rebuilt = folder.Read("out.bin");
        // objcopy starts the binary at the lowest address, the firmware's base.
        EXPECT_TRUE(rebuilt == stamped) << "rebuilt " << rebuilt.size() << " bytes of " << stamped.size();
    }
}
