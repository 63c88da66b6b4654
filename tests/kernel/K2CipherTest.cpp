/*
 * Checks AES encryption, the padded form in which enciphered data is stored, and MD5 against
 * published vectors and outside tools. Most cipher tests are parameterized by code path: a guard
 * object forces the hardware or the portable code while it lives, and the choice is state shared
 * outside the test objects. Input comes from generators with fixed seeds, so a failure repeats on
 * the next run. Results are compared as lower-case hex, the form in which the reference tools
 * answer. Tests that need openssl or md5sum are skipped where the tool is not installed.
 */
#include "kernel/K2Cipher.h"

#include "kernel/K2CodePath.h"
#include "kernel/K2ReferenceTool.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Takes two digits per byte, so "69c4" gives 0x69 and 0xC4. A last unpaired digit is dropped, and
// text that does not start with a hex digit makes std::stoi throw.
std::vector<std::uint8_t> FromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The string is built with an explicit length, so zero bytes inside the block are kept.
std::string ToHex(const std::uint8_t* bytes, std::size_t n)
{
    return TReferenceTool::Hex(std::string(reinterpret_cast<const char*>(bytes), n));
}

// The key string carries raw bytes, not text. Building it from iterators matters because the
// standard's example keys begin with a zero byte, at which a C string would end.
std::string KeyOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string PathName(TCodePath path) { return path == TCodePath::Hardware ? "Hardware" : "Portable"; }

// Every check of the cipher runs twice: on the code this processor picks (AES-NI where it has it) and on
// the portable code, forced. Both must give the bytes the references give.
class ForcedPath {
public:
    explicit ForcedPath(TCodePath path) { ForceCodePath(path); }
    // Sets Hardware whatever path was in force before, so guards must not be nested: the end of an
    // inner one would also end the effect of the outer one.
    ~ForcedPath() { ForceCodePath(TCodePath::Hardware); }
    // A copy would switch the path back when it died, while the original was still meant to hold
    // it.
    ForcedPath(const ForcedPath&) = delete;
    ForcedPath& operator=(const ForcedPath&) = delete;
};

class CipherPathTest : public ::testing::TestWithParam<TCodePath> {
    // As a member, the guard is set before the test body starts and released after it ends, so key
    // setup and block work in the body both run on the chosen path.
    ForcedPath m_path { GetParam() };
};

const auto kBothPaths = ::testing::Values(TCodePath::Hardware, TCodePath::Portable);
// Makes test names end in Hardware or Portable instead of an index. GoogleTest accepts only
// letters, digits and underscores in such names.
const auto kPathName = [](const ::testing::TestParamInfo<TCodePath>& info) { return PathName(info.param); };

} // namespace

// All three fields are hex text. The length of key also chooses the key size: 32 digits are 16
// bytes and so AES-128.
struct TAesVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The parameter is a pair of vector and path, so this suite cannot derive from CipherPathTest and
// each test sets its own guard.
class AesVectorTest : public ::testing::TestWithParam<std::tuple<TAesVector, TCodePath>> { };

// The worked examples of FIPS-197 appendix C, one per key size.
TEST_P(AesVectorTest, MatchesTheStandardExample)
{
    const TAesVector& v = std::get<0>(GetParam());
    // Must stand before the TAes object, so that key expansion is covered by the forced path as
    // well as the block calls.
    const ForcedPath path(std::get<1>(GetParam()));
    const TAes aes(KeyOf(FromHex(v.key)));
    const std::vector<std::uint8_t> plain = FromHex(v.plain);
    std::uint8_t out[16];
    aes.EncryptBlock(plain.data(), out);
    EXPECT_EQ(ToHex(out, 16), v.cipher);
    std::uint8_t back[16];
    aes.DecryptBlock(out, back);
    EXPECT_EQ(ToHex(back, 16), v.plain);
}

// Combine pairs each of the three vectors with both paths, which makes six tests.
INSTANTIATE_TEST_SUITE_P(Fips197, AesVectorTest,
    ::testing::Combine(::testing::Values(TAesVector { "000102030405060708090a0b0c0d0e0f",
                                             "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a" },
                           TAesVector { "000102030405060708090a0b0c0d0e0f1011121314151617",
                               "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191" },
                           TAesVector { "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                               "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089" }),
        kBothPaths));

TEST(AesKeyTest, TheKeyStringLengthPicksTheKeySize)
{
    // The round count reveals the chosen key size: 10, 12 and 14 rounds belong to 16, 24 and 32
    // bytes. Up to 16 characters give AES-128, 17 to 24 give AES-192, and 25 already gives
    // AES-256.
    EXPECT_EQ(TAes("BasicStoreSig").Rounds(), 10);
    EXPECT_EQ(TAes("0123456789abcdef").Rounds(), 10);
    EXPECT_EQ(TAes("0123456789abcdefg").Rounds(), 12);
    EXPECT_EQ(TAes("0123456789abcdef01234567").Rounds(), 12);
    EXPECT_EQ(TAes("0123456789abcdef012345678").Rounds(), 14);
    // Past 32 characters the key area is full: the rest is ignored.
    const std::string long32(32, 'k');
    std::uint8_t block[16] = {}, a[16], b[16];
    TAes(long32).EncryptBlock(block, a);
    TAes(long32 + "extra").EncryptBlock(block, b);
    EXPECT_EQ(ToHex(a, 16), ToHex(b, 16));
}

// A short key string is zero-filled to the key size: the configuration key of 13 characters is an
// AES-128 key of those bytes and three zeros, as openssl sees it.
class AesOpensslTest : public CipherPathTest { };
INSTANTIATE_TEST_SUITE_P(Paths, AesOpensslTest, kBothPaths, kPathName);

TEST_P(AesOpensslTest, ShortKeysAreZeroPaddedAsOpensslAgrees)
{
    if (!TReferenceTool::Available("/usr/bin/openssl")) GTEST_SKIP() << "openssl not installed";
    // keyBytes is the size to which the key text is filled with zeros for openssl, which is given
    // the full key. The three keys of 13, 17 and 30 characters grow to 16, 24 and 32 bytes.
    struct TCase {
        std::string key;
        const char* cipherName;
        std::size_t keyBytes;
    };
    const TCase cases[] = { { "BasicStoreSig", "aes-128-ecb", 16 }, { "0123456789abcdefg", "aes-192-ecb", 24 },
        { "MxStoreQ7-with-a-long-key-text", "aes-256-ecb", 32 } };
    std::mt19937 random(7);
    for (const TCase& c : cases) {
        std::string keyArea = c.key;
        keyArea.resize(c.keyBytes, '\0');
        const std::string plain = TReferenceTool::RandomBytes(random, 64);
        // The input is whole blocks, and -nopad keeps openssl from appending a padding block. od
        // and tr turn the binary output into one unbroken hex string, and -v stops od from
        // shortening repeated lines to an asterisk.
        const std::string expected = TReferenceTool::Run(std::string("/usr/bin/openssl enc -") + c.cipherName
                + " -nopad -K " + TReferenceTool::Hex(keyArea) + " -in {} | od -An -v -tx1 | tr -d ' \\n'",
            plain);
        const TAes aes(c.key);
        std::string ours;
        // Enciphering the four blocks one by one must equal ECB output, since ECB does not link
        // blocks.
        for (std::size_t at = 0; at < plain.size(); at += 16) {
            std::uint8_t out[16];
            aes.EncryptBlock(reinterpret_cast<const std::uint8_t*>(plain.data() + at), out);
            ours += ToHex(out, 16);
        }
        EXPECT_EQ(ours, expected) << c.key;
    }
}

TEST(CipherLayoutTest, PaddedLengthLeavesRoomForTheLengthWord)
{
    struct TCase {
        std::uint32_t n, padded;
    };
    // An area always keeps at least one filler byte besides the 4-byte length. With 11 bytes, 11 +
    // 4 = 15 fits into 16; with 12 the sum is exactly 16, and a further block is added. The same
    // step occurs between 27 and 28.
    for (const TCase c : { TCase { 1, 16 }, TCase { 11, 16 }, TCase { 12, 32 }, TCase { 27, 32 }, TCase { 28, 48 } })
        EXPECT_EQ(CipherPaddedLength(c.n), c.padded) << c.n;
}

// The stored form: data, zeroed filler, n little-endian, each block enciphered alone. Checked by deciphering
// with openssl in ECB mode (no chaining) rather than with our own code.
// Runs of blocks in both directions, long and short enough to take the code that keeps several blocks in
// flight and the one that finishes the last few, at every key size, checked block for block with openssl.
TEST_P(AesOpensslTest, RunsOfBlocksAgreeWithOpensslBothWays)
{
    if (!TReferenceTool::Available("/usr/bin/openssl")) GTEST_SKIP() << "openssl not installed";
    struct TCase {
        std::string key;
        const char* cipherName;
        std::size_t keyBytes;
    };
    const TCase cases[] = { { "BasicStoreSig", "aes-128-ecb", 16 }, { "0123456789abcdefg", "aes-192-ecb", 24 },
        { "MxStoreQ7-with-a-long-key-text", "aes-256-ecb", 32 } };
    std::mt19937 random(17);
    for (const TCase& c : cases) {
        std::string keyArea = c.key;
        keyArea.resize(c.keyBytes, '\0');
        const TAes aes(c.key);
        // The counts lie below, at and above 8, at a multiple of it, and at 23 and 100, which
        // leave 7 and 4 blocks over after runs of eight.
        for (std::size_t blocks : { 1u, 7u, 8u, 9u, 16u, 23u, 100u }) {
            const std::string plain = TReferenceTool::RandomBytes(random, 16 * blocks);
            const std::string command = std::string("/usr/bin/openssl enc -") + c.cipherName + " -nopad -K "
                + TReferenceTool::Hex(keyArea) + " -in {} | od -An -v -tx1 | tr -d ' \\n'";
            std::vector<std::uint8_t> area(plain.begin(), plain.end());
            // Source and destination are the same memory, so this also checks that working in
            // place does not overwrite input still needed.
            aes.EncryptBlocks(area.data(), area.data(), blocks);
            EXPECT_EQ(ToHex(area.data(), area.size()), TReferenceTool::Run(command, plain)) << c.key << " " << blocks;
            // Kept because area is deciphered in place further down, while the out-of-place check
            // still needs the ciphertext.
            const std::string cipher(area.begin(), area.end());
            // Deciphering random bytes, which no encryption of ours produced, against openssl -d.
            const std::string noise = TReferenceTool::RandomBytes(random, 16 * blocks);
            std::vector<std::uint8_t> deciphered(noise.begin(), noise.end());
            aes.DecryptBlocks(deciphered.data(), deciphered.data(), blocks);
            EXPECT_EQ(ToHex(deciphered.data(), deciphered.size()),
                TReferenceTool::Run(std::string("/usr/bin/openssl enc -d -") + c.cipherName + " -nopad -K "
                        + TReferenceTool::Hex(keyArea) + " -in {} | od -An -v -tx1 | tr -d ' \\n'",
                    noise))
                << c.key << " " << blocks;
            aes.DecryptBlocks(area.data(), area.data(), blocks);
            EXPECT_EQ(std::string(area.begin(), area.end()), plain) << c.key << " " << blocks;
            // Out of place, from an odd address: the hardware code must not need aligned blocks.
            std::vector<std::uint8_t> shifted(cipher.size() + 1);
            std::copy(cipher.begin(), cipher.end(), shifted.begin() + 1);
            // The output starts at offset 3 and the input at offset 1, so the two differ in
            // alignment as well.
            std::vector<std::uint8_t> out(plain.size() + 3);
            aes.DecryptBlocks(shifted.data() + 1, out.data() + 3, blocks);
            EXPECT_EQ(std::string(out.begin() + 3, out.end()), plain) << c.key << " " << blocks;
        }
    }
}

// The two paths side by side on many random keys and lengths: the same key must give the same bytes.
TEST(AesPathTest, HardwareAndPortableGiveTheSameBytes)
{
    std::mt19937 random(23);
    for (int i = 0; i < 60; ++i) {
        // Lengths run from 1 to 40, which covers the three key sizes and also keys longer than the
        // 32 characters that are used.
        const std::string key = TReferenceTool::RandomBytes(random, 1 + random() % 40);
        const std::size_t blocks = 1 + random() % 40;
        const std::string plain = TReferenceTool::RandomBytes(random, 16 * blocks);
        std::vector<std::uint8_t> hardware(plain.begin(), plain.end()), portable = hardware;
        TAes(key).EncryptBlocks(hardware.data(), hardware.data(), blocks);
        {
            // The inner scope ends the guard before the DecryptBlocks call below. Bytes enciphered
            // by the portable code are thus deciphered on the default path, which checks the two
            // against each other in both directions.
            const ForcedPath path(TCodePath::Portable);
            TAes(key).EncryptBlocks(portable.data(), portable.data(), blocks);
        }
        ASSERT_EQ(hardware, portable) << i;
        TAes(key).DecryptBlocks(portable.data(), portable.data(), blocks);
        EXPECT_EQ(std::string(portable.begin(), portable.end()), plain) << i;
    }
}

class CipherLayoutPathTest : public CipherPathTest { };
INSTANTIATE_TEST_SUITE_P(Paths, CipherLayoutPathTest, kBothPaths, kPathName);

TEST_P(CipherLayoutPathTest, StoredFormIsZeroFilledBlocksWithALengthWord)
{
    if (!TReferenceTool::Available("/usr/bin/openssl")) GTEST_SKIP() << "openssl not installed";
    const std::string key = "BasicStoreSig";
    std::string keyArea = key;
    keyArea.resize(16, '\0');
    std::vector<std::uint8_t> area(CipherPaddedLength(20), 0xEE); // stale bytes must not survive
    for (int i = 0; i < 20; ++i) area[i] = static_cast<std::uint8_t>('a' + i);
    // No substitution table is passed, because openssl can undo only the AES step.
    CipherEncrypt(area, 20, key, nullptr);
    const std::string plainHex = TReferenceTool::Run("/usr/bin/openssl enc -d -aes-128-ecb -nopad -K "
            + TReferenceTool::Hex(keyArea) + " -in {} | od -An -v -tx1 | tr -d ' \\n'",
        std::string(area.begin(), area.end()));
    // The 20 data bytes sit in a 32-byte area, which leaves 32 - 20 - 4 = 8 filler bytes, or 16
    // zero digits. The length 20 is 0x14 and is stored low byte first, as 14000000.
    EXPECT_EQ(plainHex, TReferenceTool::Hex("abcdefghijklmnopqrst") + std::string(2 * (32 - 20 - 4), '0') + "14000000");
}

TEST_P(CipherLayoutPathTest, GivesBackExactlyTheBytesForEveryModeAndKeySize)
{
    std::mt19937 random(11);
    // The keys have 13, 9, 21 and 31 characters, so AES-128 runs twice and the two larger key
    // sizes once each.
    const std::string keys[] = { "BasicStoreSig", "MxStoreQ7", "a-key-of-twenty-chars", "k" + std::string(30, 'x') };
    // The cast gives both list entries the same pointer type, without which the loop could not
    // deduce one. A null table means AES alone, the other adds the substitution.
    for (const TCipherTable* table : { static_cast<const TCipherTable*>(nullptr), &CipherSubstitutionTable() }) {
        for (const std::string& key : keys) {
            for (std::uint32_t n : { 1u, 11u, 12u, 16u, 28u, 100u, 1000u }) {
                const std::string plain = TReferenceTool::RandomBytes(random, n);
                std::vector<std::uint8_t> area(CipherPaddedLength(n));
                std::copy(plain.begin(), plain.end(), area.begin());
                CipherEncrypt(area, n, key, table);
                // For n = 1 a cipher byte can equal the plain byte by chance, about once in 256.
                // The fixed seed keeps the outcome stable, so a new seed or a change in the order
                // of draws may make this line fail.
                EXPECT_NE(std::string(area.begin(), area.begin() + n), plain);
                TResult<std::uint32_t> length = CipherDecrypt(area, key, table);
                ASSERT_TRUE(length.IsOk());
                EXPECT_EQ(length.Value(), n);
                EXPECT_EQ(std::string(area.begin(), area.begin() + n), plain) << key << " " << n;
            }
        }
    }
}

TEST(CipherRoundTripTest, SubstitutionIsAPermutationAppliedAfterAes)
{
    const TCipherTable& table = CipherSubstitutionTable();
    // 256 entries with 256 different values mean that no value repeats, so the table can be
    // inverted.
    EXPECT_EQ(std::set<std::uint8_t>(table.begin(), table.end()).size(), 256u);
    int fixedPoints = 0;
    for (int i = 0; i < 256; ++i) fixedPoints += table[i] == i;
    // A random permutation has one fixed point on average, so fewer than 8 is a loose limit that
    // still rules out an identity table.
    EXPECT_LT(fixedPoints, 8);

    // Mode 2 = mode 1 followed by the inverse table: applying the table to a mode-2 area gives mode 1's bytes.
    std::vector<std::uint8_t> plain1(16, 0), plain2(16, 0);
    plain1[0] = plain2[0] = 'x';
    CipherEncrypt(plain1, 1, "BasicStoreSig", nullptr);
    CipherEncrypt(plain2, 1, "BasicStoreSig", &table);
    // This works only because the substitution acts on single bytes after AES. If it came before,
    // a lookup in the finished ciphertext could not bring back the mode 1 bytes.
    for (std::uint8_t& b : plain2) b = table[b];
    EXPECT_EQ(plain1, plain2);
}

TEST(CipherRoundTripTest, EmptyKeyLeavesDataAndEmptiesOnDecryption)
{
    std::vector<std::uint8_t> area(16, 0xEE);
    area[0] = 'z';
    CipherEncrypt(area, 1, "", nullptr);
    // The area is readable at this point: 7a is the letter z, then come 11 zeroed filler bytes in
    // place of the 0xEE, then the length 1 with its low byte first.
    EXPECT_EQ(ToHex(area.data(), 16),
        "7a0000000000000000000000"
        "01000000");
    TResult<std::uint32_t> length = CipherDecrypt(area, "", nullptr);
    ASSERT_TRUE(length.IsOk());
    EXPECT_EQ(length.Value(), 0u);
}

// The buffer form: the size becomes the padded length, and the bytes the buffer's block held beyond its
// size (stale memory) never reach the stored form.
TEST(CipherBufferTest, GrowsToThePaddedLengthWithoutStaleBytes)
{
    for (const auto& [n, padded] : { std::pair { 1u, 16u }, std::pair { 12u, 32u }, std::pair { 28u, 48u } }) {
        TBuffer buffer(64, 64);
        buffer.AddStr(std::string(60, '\xEE'));
        buffer.SetSize(n, TFit::Loose); // the block keeps 0xEE beyond n
        ASSERT_TRUE(EncryptBuffer(buffer, "", nullptr));
        ASSERT_EQ(buffer.Size(), padded);
        // This first pass leaves the stored form readable, so the filler can be inspected
        // directly. For n = 12 the loop covers positions 12 to 27, and the length word begins at
        // 28.
        for (std::size_t i = n; i < padded - 4; ++i) EXPECT_EQ(buffer.Data()[i], 0) << n << " " << i;
        // Only the low byte of the length is compared, which is enough because each n here is
        // below 256.
        EXPECT_EQ(buffer.Data()[padded - 4], n);

        // The first pass left the n data bytes as they were, so cutting the size back gives the
        // same 0xEE input for the enciphered round trip, which must end at size n again.
        buffer.SetSize(n, TFit::Loose);
        ASSERT_TRUE(EncryptBuffer(buffer, "BasicStoreSig", &CipherSubstitutionTable()));
        ASSERT_EQ(buffer.Size(), padded);
        ASSERT_TRUE(DecryptBuffer(buffer, "BasicStoreSig", &CipherSubstitutionTable()));
        EXPECT_EQ(buffer.ToString(), std::string(n, '\xEE'));
    }
    // 17 bytes are not a whole number of blocks. The refusal also empties the buffer, so the
    // caller cannot go on using the undeciphered bytes.
    TBuffer ragged(16, 16);
    ragged.AddStr("seventeen bytes!!");
    EXPECT_FALSE(DecryptBuffer(ragged, "BasicStoreSig", nullptr));
    EXPECT_TRUE(ragged.IsEmpty());
}

// A damaged area or the wrong key must never make the owner read or write past the area.
TEST(CipherRoundTripTest, DamagedAreasAreRefusedNotTrusted)
{
    // 20 is not a multiple of 16, so the call is refused with ErrorParam.
    std::vector<std::uint8_t> ragged(20, 1);
    EXPECT_EQ(CipherDecrypt(ragged, "BasicStoreSig", nullptr).Status(), TStatus::ErrorParam);

    std::mt19937 random(3);
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        std::vector<std::uint8_t> area(CipherPaddedLength(5), 0);
        CipherEncrypt(area, 5, "BasicStoreSig", nullptr);
        TResult<std::uint32_t> length = CipherDecrypt(area, "WrongKey" + std::to_string(random()), nullptr);
        // Deciphering with a wrong key gives an arbitrary length word. The area is 16 bytes, so a
        // length that is accepted may be at most 16 - 4 = 12; a larger one would send the owner
        // past the data.
        if (!length.IsOk())
            ++refused;
        else
            EXPECT_LE(length.Value(), area.size() - 4);
    }
    EXPECT_GT(refused, 190); // a random length word almost never fits in 12 bytes
}

struct TMd5Vector {
    const char* text;
    const char* digest;
};

class Md5VectorTest : public ::testing::TestWithParam<TMd5Vector> { };

TEST_P(Md5VectorTest, MatchesRfc1321)
{
    // StrMD5 returns the 16 raw digest bytes in a string, so they are turned into hex before the
    // comparison.
    EXPECT_EQ(TReferenceTool::Hex(StrMD5(GetParam().text)), GetParam().digest);
    EXPECT_EQ(StrMD5(GetParam().text).size(), 16u);
}

// The 62-character text fits in one 64-byte block, but with the marker byte and the 8-byte length
// it needs 71 bytes and spills into a second. The 80-character text is longer than a block by
// itself.
INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5VectorTest,
    ::testing::Values(TMd5Vector { "", "d41d8cd98f00b204e9800998ecf8427e" },
        TMd5Vector { "a", "0cc175b9c0f1b6a831c399e269772661" },
        TMd5Vector { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        TMd5Vector { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        TMd5Vector { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        TMd5Vector {
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        TMd5Vector { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a" }));

// Every length across the block boundaries, against md5sum.
TEST(Md5Test, AgreesWithMd5sumAndHashlibAcrossBlockBoundaries)
{
    if (!TReferenceTool::Available("/usr/bin/md5sum")) GTEST_SKIP() << "md5sum not installed";
    std::mt19937 random(5);
    // MD5 adds at least 9 bytes. 55 + 9 = 64 just fills one block and 56 needs two; likewise 119
    // fills two and 120 needs three.
    for (std::size_t n : { 55u, 56u, 63u, 64u, 65u, 119u, 120u, 255u, 4096u }) {
        const std::string bytes = TReferenceTool::RandomBytes(random, n);
        const TMd5Digest ours
            = Md5(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        // md5sum prints the file name after the digest, so only the first 32 characters are kept.
        EXPECT_EQ(ToHex(ours.data(), ours.size()), TReferenceTool::Run("/usr/bin/md5sum {} | cut -c1-32", bytes)) << n;
        EXPECT_EQ(ToHex(ours.data(), ours.size()), TReferenceTool::Python("hashlib.md5(d).hexdigest()", bytes)) << n;
    }
}

// Random lengths from 0 to 300 bytes at odd offsets of one random area, all checked in one hashlib run.
TEST(Md5Test, RandomLengthsAtOddOffsetsAgreeWithHashlib)
{
    std::mt19937 random(29);
    const std::string area = TReferenceTool::RandomBytes(random, 400);
    std::string slices;
    std::string ours;
    for (int i = 0; i < 80; ++i) {
        // Offsets are the odd numbers from 1 to 79 and lengths go up to 300, so a slice ends at
        // 379 at the latest and stays inside the 400-byte area.
        const std::size_t offset = 1 + 2 * (random() % 40);
        const std::size_t length = random() % 301;
        // Builds a list of Python tuples such as (5,47), whose end is exclusive like that of the
        // span. The trailing comma is allowed in a Python list.
        slices += "(" + std::to_string(offset) + "," + std::to_string(offset + length) + "),";
        const TMd5Digest digest
            = Md5(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(area.data()) + offset, length));
        // Digests are joined by single spaces in the order of the slices, matching the join on the
        // Python side.
        ours += (ours.empty() ? "" : " ") + ToHex(digest.data(), digest.size());
    }
    const std::string expected
        = TReferenceTool::Python("' '.join(hashlib.md5(d[a:b]).hexdigest() for a, b in [" + slices + "])", area);
    // Separates a reference tool that gave no answer from a digest that differs.
    ASSERT_FALSE(expected.empty()) << "python3 did not answer";
    EXPECT_EQ(ours, expected);
}
