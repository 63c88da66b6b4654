/*
 * Checks SHA-256 digests in two ways: the one-call form on fixed inputs with known digests, and
 * the incremental object on random contents that the sha256sum program hashes as well. In the
 * second check the same bytes go to a file for the tool and in random pieces to the hash object,
 * and the two hex texts must match.
 */
#include "kernel/K2Sha256.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

TEST(K2Sha256, TheStandardsVectors)
{
    const std::pair<std::string, const char*> cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(Sha256Hex(bytes), expected) << bytes.size();
}

// sha256sum (coreutils) as the independent reader: random contents of the sizes around the block and padding
// boundaries, each hashed here in random pieces.
TEST(K2Sha256, AgreesWithSha256sumWhateverTheSizeAndThePieces)
{
    TTempFolder folder;
    std::mt19937 random(20261217);
    for (const std::size_t size : { 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 65537u }) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        folder.Write("data", bytes);
        const std::string command = "sha256sum '" + folder.File("data") + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // The digest's 64 hex digits open the line, so 128 bytes are enough even if a long file
        // name is cut.
        char line[128] = {};
        ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
        ASSERT_EQ(::pclose(pipe), 0);

        TSha256 hash;
        for (std::size_t at = 0; at < size;) {
            // A piece is 0 to 129 bytes long: it may be empty, which just draws again, or cross
            // two block boundaries.
            const std::size_t piece = std::min<std::size_t>(size - at, random() % 130);
            hash.Update(bytes.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(Sha256Text(hash.Finish()), std::string(line, 64)) << size;
        // The object starts again after a digest.
        hash.Update("abc");
        EXPECT_EQ(Sha256Text(hash.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
}
