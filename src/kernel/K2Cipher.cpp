/*
 * Enciphers and deciphers byte areas in place with AES and computes MD5 digests. EncryptBuffer
 * grows a TBuffer to its padded length, then CipherEncrypt writes the zero filler and the length
 * word, runs the area through a TAes built from the key and finally applies the inverse of an
 * optional substitution table. CipherDecrypt undoes these steps in reverse order and returns the
 * recorded length, to which DecryptBuffer cuts the buffer. TAes expands its key once in the
 * constructor and then sends blocks either through the AES-NI instructions or through lookup
 * tables computed at compile time. MD5 shares nothing with the cipher: Md5 feeds 64-byte blocks to
 * Md5Block, which carries four state words from block to block.
 */
#include "kernel/K2Cipher.h"

#include "kernel/K2CodePath.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#include <wmmintrin.h>
// Guards both the AES-NI code and the branches that call it, so on other processors the table form
// is the one that gets built.
#define DORVAN_HAS_AES_NI 1
// Only these functions are compiled for AES-NI: the build needs no -march flag, and they run only after
// the processor has said it has the instructions.
#define DORVAN_AES_NI __attribute__((target("aes,sse4.1")))
#endif

namespace {

// ---- AES tables, computed at compile time from the field arithmetic so that no table is typed by hand ----

constexpr std::uint8_t Rotl8(std::uint8_t x, int n) { return static_cast<std::uint8_t>((x << n) | (x >> (8 - n))); }

// Doubles x in the AES field of 256 elements. When the top bit is shifted out, XOR with 0x1B
// reduces the result back to one byte: 0x57 gives 0xAE, and 0xAE gives 0x47.
constexpr std::uint8_t Times2(std::uint8_t x)
{
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

// Field product by shift and add: a is doubled for each bit of b and added, by XOR, where that bit
// is set. Multiply(0x57, 3) is 0x57 ^ 0xAE = 0xF9.
constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        a = Times2(a);
        b = static_cast<std::uint8_t>(b >> 1);
    }
    return product;
}

// The two boxes serve the last round and the key schedule. The encrypt and decrypt tables fold the
// box lookup and the column mixing of a middle round into one lookup per byte, with one table for
// each row of the state.
struct TAesTables {
    std::array<std::uint8_t, 256> sbox {};
    std::array<std::uint8_t, 256> inverseSbox {};
    std::array<std::array<std::uint32_t, 256>, 4> encrypt {};
    std::array<std::array<std::uint32_t, 256>, 4> decrypt {};
};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
// MakeAesTables therefore handles table 0 apart.
constexpr std::uint32_t Rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr TAesTables MakeAesTables()
{
    TAesTables tables;
    // Walk the multiplicative group with generator 3: p runs over x^k and q over its inverse x^-k.
    std::uint8_t p = 1;
    std::uint8_t q = 1;
    // The test stands at the end because p starts at 1, the value that also ends the walk once p
    // has passed through the 255 non-zero bytes.
    do {
        p = static_cast<std::uint8_t>(p ^ Times2(p));
        // These four lines divide q by 3, as the line above multiplies p by 3, so q stays the
        // inverse of p. The first pass gives p = 3 and q = 0xF6, from which the affine step makes
        // sbox[3] = 0x7B.
        q = static_cast<std::uint8_t>(q ^ (q << 1));
        q = static_cast<std::uint8_t>(q ^ (q << 2));
        q = static_cast<std::uint8_t>(q ^ (q << 4));
        if (q & 0x80) q ^= 0x09;
        const std::uint8_t affine
            = static_cast<std::uint8_t>(q ^ Rotl8(q, 1) ^ Rotl8(q, 2) ^ Rotl8(q, 3) ^ Rotl8(q, 4) ^ 0x63);
        tables.sbox[p] = affine;
    } while (p != 1);
    // Zero has no inverse and the walk does not reach it, so its entry is set by hand to what the
    // affine step makes of 0.
    tables.sbox[0] = 0x63;
    for (int x = 0; x < 256; ++x) tables.inverseSbox[tables.sbox[x]] = static_cast<std::uint8_t>(x);

    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = tables.sbox[x];
        // The column that a row 0 byte contributes to the mixing: 2s, s, s, 3s from the top byte
        // down. For x = 0, s is 0x63 and e is 0xC66363A5.
        const std::uint32_t e = static_cast<std::uint32_t>(Multiply(s, 2)) << 24 | static_cast<std::uint32_t>(s) << 16
            | static_cast<std::uint32_t>(s) << 8 | Multiply(s, 3);
        const std::uint8_t i = tables.inverseSbox[x];
        // The same for deciphering, with the inverse box and the factors 14, 9, 13 and 11. For x =
        // 0, i is 0x52 and d is 0x51F4A750.
        const std::uint32_t d = static_cast<std::uint32_t>(Multiply(i, 14)) << 24
            | static_cast<std::uint32_t>(Multiply(i, 9)) << 16 | static_cast<std::uint32_t>(Multiply(i, 13)) << 8
            | Multiply(i, 11);
        for (int t = 0; t < 4; ++t) {
            // Rotating by 8 bits per row moves the contribution to where a byte of row t belongs,
            // so a round can simply XOR its four lookups.
            tables.encrypt[t][x] = t == 0 ? e : Rotr32(e, 8 * t);
            tables.decrypt[t][x] = t == 0 ? d : Rotr32(d, 8 * t);
        }
    }
    return tables;
}

constexpr TAesTables kAes = MakeAesTables();

// A slip in the field arithmetic above stops the build here instead of producing unreadable data.
static_assert(kAes.sbox[0x00] == 0x63 && kAes.sbox[0x53] == 0xED && kAes.sbox[0xFF] == 0x16);
static_assert(kAes.inverseSbox[0x63] == 0x00);

// Assembles the word byte by byte, so p needs no alignment and the result is the same on either
// host byte order.
constexpr std::uint32_t LoadBig(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
        | static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void StoreBig(std::uint32_t v, std::uint8_t* p)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Passes the four bytes of a word through the S-box, for the key schedule: 0x00530000 becomes
// 0x63ED6363.
constexpr std::uint32_t SubWord(std::uint32_t w)
{
    return static_cast<std::uint32_t>(kAes.sbox[w >> 24]) << 24
        | static_cast<std::uint32_t>(kAes.sbox[(w >> 16) & 0xFF]) << 16
        | static_cast<std::uint32_t>(kAes.sbox[(w >> 8) & 0xFF]) << 8 | kAes.sbox[w & 0xFF];
}

// The cast drops the higher bits, so shifts of 24, 16, 8 and 0 pick rows 0 to 3 of a column.
std::uint8_t Byte(std::uint32_t w, int shift) { return static_cast<std::uint8_t>(w >> shift); }

// ---- The substitution table of mode 2: a fixed shuffle of the 256 byte values ----

constexpr TCipherTable MakeSubstitution()
{
    TCipherTable table {};
    // Starts from the identity and afterwards only swaps entries, so the table stays a
    // permutation. CipherEncrypt depends on that when it inverts a table.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
    // The start value and the three shifts below determine the whole table: changing one of them
    // makes data enciphered with the old table undecipherable. The state must not start at 0,
    // because the shifts and XORs would keep it there.
    std::uint32_t state = 0x4B32D0E5u;
    for (int i = 255; i > 0; --i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // j lies in 0 to i, so an entry may be swapped with itself, and positions above i are
        // already final.
        const int j = static_cast<int>(state % static_cast<std::uint32_t>(i + 1));
        const std::uint8_t held = table[i];
        table[i] = table[j];
        table[j] = held;
    }
    return table;
}

constexpr TCipherTable kSubstitution = MakeSubstitution();

} // namespace

TAes::TAes(std::string_view keyString)
{
    // The key bytes are followed by zeros up to the length chosen below, and bytes past the 32nd
    // are not used. A 20-byte key gets four zero bytes and is expanded as a 24-byte key.
    std::array<std::uint8_t, 32> area {};
    const std::size_t used = keyString.size() < area.size() ? keyString.size() : area.size();
    std::memcpy(area.data(), keyString.data(), used);
    // The length of the key string picks the variant: up to 16 bytes 10 rounds, up to 24 bytes 12,
    // and beyond that 14.
    m_rounds = keyString.size() <= 16 ? 10 : keyString.size() <= 24 ? 12 : 14;

    // 10, 12 and 14 rounds give 4, 6 and 8 key words. One round key of four words is needed per
    // round plus one before the first, hence 44, 52 or 60 words in all.
    const int keyWords = m_rounds - 6;
    const int totalWords = 4 * (m_rounds + 1);
    for (int i = 0; i < keyWords; ++i) m_encryptKeys[i] = LoadBig(&area[4 * i]);
    std::uint32_t roundConstant = 0x01;
    for (int i = keyWords; i < totalWords; ++i) {
        std::uint32_t temp = m_encryptKeys[i - 1];
        if (i % keyWords == 0) {
            // The first word of each key-length group is rotated by one byte, substituted and
            // XORed with a round constant in its top byte. That constant doubles in the field, so
            // after 0x80 comes 0x1B.
            temp = SubWord((temp << 8) | (temp >> 24)) ^ (roundConstant << 24);
            roundConstant = Times2(static_cast<std::uint8_t>(roundConstant));
        } else if (keyWords > 6 && i % keyWords == 4) {
            // Only the 8-word schedule has this extra substitution, halfway through each group.
            temp = SubWord(temp);
        }
        m_encryptKeys[i] = m_encryptKeys[i - keyWords] ^ temp;
    }

    // Equivalent inverse cipher: round keys in reverse order, InvMixColumns applied to the middle ones.
    for (int round = 0; round <= m_rounds; ++round) {
        for (int c = 0; c < 4; ++c) {
            std::uint32_t w = m_encryptKeys[4 * (m_rounds - round) + c];
            if (round > 0 && round < m_rounds) {
                // The decrypt tables begin with the inverse box. Looking the byte up in sbox first
                // cancels that, which leaves just the inverse column mixing wanted here.
                w = kAes.decrypt[0][kAes.sbox[Byte(w, 24)]] ^ kAes.decrypt[1][kAes.sbox[Byte(w, 16)]]
                    ^ kAes.decrypt[2][kAes.sbox[Byte(w, 8)]] ^ kAes.decrypt[3][kAes.sbox[Byte(w, 0)]];
            }
            m_decryptKeys[4 * round + c] = w;
        }
    }
    // The AES-NI path loads its round keys as bytes in memory order, the table path as words, so
    // both schedules are kept in both forms.
    for (int i = 0; i < totalWords; ++i) {
        StoreBig(m_encryptKeys[i], &m_encryptBytes[4 * i]);
        StoreBig(m_decryptKeys[i], &m_decryptBytes[4 * i]);
    }
    // The path is chosen once per object, and the block functions just test this flag.
    m_hardware = UseAesInstructions();
}

namespace {

// One block through the table form of the cipher, for both directions. They differ only in their tables
// and in which columns feed a column: enciphering takes row r of column c from column c + r (ShiftRows),
// deciphering from column c - r (InvShiftRows), i.e. a column step of 1 or 3. The step is a
// template argument so that the unrolled loops index fixed columns, as the hand-written rounds would.
template <int Step>
void CipherBlock(const std::uint8_t* in, std::uint8_t* out, const std::uint32_t* rk, int rounds,
    const std::array<std::array<std::uint32_t, 256>, 4>& table, const std::array<std::uint8_t, 256>& lastBox)
{
    std::array<std::uint32_t, 4> s {};
    // The whole input block is read into s before anything is written, so in and out may be the
    // same memory, as they are when CipherEncrypt calls.
    for (int c = 0; c < 4; ++c) s[c] = LoadBig(in + 4 * c) ^ rk[c];
    // The mask wraps the column number. With Step 3, row 1 of column 0 comes from column 3, which
    // is one column back.
    auto column = [&](int c, int row) { return s[(c + row * Step) & 3]; };
    for (int round = 1; round < rounds; ++round) {
        rk += 4;
        // The new columns need a separate array, since each one reads from all four old columns.
        std::array<std::uint32_t, 4> t {};
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            t[c] = table[0][Byte(column(c, 0), 24)] ^ table[1][Byte(column(c, 1), 16)] ^ table[2][Byte(column(c, 2), 8)]
                ^ table[3][Byte(column(c, 3), 0)] ^ rk[c];
        s = t;
    }
    rk += 4;
    // The last round has no column mixing, so it uses the plain box instead of the combined
    // tables.
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t word = static_cast<std::uint32_t>(lastBox[Byte(column(c, 0), 24)]) << 24
            | static_cast<std::uint32_t>(lastBox[Byte(column(c, 1), 16)]) << 16
            | static_cast<std::uint32_t>(lastBox[Byte(column(c, 2), 8)]) << 8 | lastBox[Byte(column(c, 3), 0)];
        StoreBig(word ^ rk[c], out + 4 * c);
    }
}

#ifdef DORVAN_HAS_AES_NI

// The round keys are bytes as the standard writes them; AES-NI's decryption takes the same equivalent
// inverse cipher keys (InvMixColumns applied to the middle ones) that the table form uses. Eight blocks go
// through each round together: one AESENC has a latency of several cycles but a new one can start every
// cycle, so independent blocks fill the pipeline.
template <bool Encrypt> DORVAN_AES_NI inline __m128i AesRound(__m128i block, __m128i key)
{
    if constexpr (Encrypt)
        return _mm_aesenc_si128(block, key);
    else
        return _mm_aesdec_si128(block, key);
}

// Leaves out the column mixing, so it must be run exactly once per block, with the last round key.
template <bool Encrypt> DORVAN_AES_NI inline __m128i AesLastRound(__m128i block, __m128i key)
{
    if constexpr (Encrypt)
        return _mm_aesenclast_si128(block, key);
    else
        return _mm_aesdeclast_si128(block, key);
}

// Takes blocks in groups of eight and the remainder one at a time: 19 blocks make two groups and
// three single blocks. A group is loaded completely before it is stored, so working in place is
// possible.
template <bool Encrypt>
DORVAN_AES_NI void AesNiBlocks(
    const std::uint8_t* keyBytes, int rounds, const std::uint8_t* in, std::uint8_t* out, std::size_t count)
{
    constexpr std::size_t kLanes = 8;
    // Room for the longest schedule, 14 rounds plus the initial key.
    __m128i keys[15];
    // This is an aligned load, so the key byte arrays in TAes must stay on a 16-byte boundary. The
    // data blocks below use unaligned loads and stores and may lie anywhere.
    for (int r = 0; r <= rounds; ++r) keys[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(keyBytes + 16 * r));
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        __m128i b[kLanes];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j)
            b[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (i + j))), keys[0]);
        for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
            for (std::size_t j = 0; j < kLanes; ++j) b[j] = AesRound<Encrypt>(b[j], keys[r]);
        }
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (i + j)), AesLastRound<Encrypt>(b[j], keys[rounds]));
    }
    for (; i < count; ++i) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), keys[0]);
        for (int r = 1; r < rounds; ++r) b = AesRound<Encrypt>(b, keys[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), AesLastRound<Encrypt>(b, keys[rounds]));
    }
}

#endif

} // namespace

void TAes::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const { EncryptBlocks(in, out, 1); }

void TAes::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const { DecryptBlocks(in, out, 1); }

// count is in 16-byte blocks, not bytes. Blocks are enciphered independently, without chaining, so
// in and out may be identical, but must not overlap at an offset.
void TAes::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const
{
#ifdef DORVAN_HAS_AES_NI
    if (m_hardware) return AesNiBlocks<true>(m_encryptBytes.data(), m_rounds, in, out, count);
#endif
    for (std::size_t i = 0; i < count; ++i)
        CipherBlock<1>(in + 16 * i, out + 16 * i, m_encryptKeys.data(), m_rounds, kAes.encrypt, kAes.sbox);
}

void TAes::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const
{
#ifdef DORVAN_HAS_AES_NI
    if (m_hardware) return AesNiBlocks<false>(m_decryptBytes.data(), m_rounds, in, out, count);
#endif
    // The table form needs the matching set for this direction: step 3, the reversed round keys,
    // the decrypt tables and the inverse box.
    for (std::size_t i = 0; i < count; ++i)
        CipherBlock<3>(in + 16 * i, out + 16 * i, m_decryptKeys.data(), m_rounds, kAes.decrypt, kAes.inverseSbox);
}

const TCipherTable& CipherSubstitutionTable() { return kSubstitution; }

void CipherEncrypt(std::span<std::uint8_t> area, std::uint32_t n, std::string_view key, const TCipherTable* table)
{
    // With a smaller area the unsigned size - 4 - n below could wrap round and clear memory far
    // outside it.
    Check(area.size() == CipherPaddedLength(n), "CipherEncrypt: area is not the padded length of the data");
    const std::size_t size = area.size();
    // The filler and the length word are written even when nothing is enciphered: stored bytes never
    // carry stale memory.
    std::memset(area.data() + n, 0, size - 4 - n);
    // The length goes into the last four bytes, lowest byte first whatever the host order. With n
    // = 5 in a 16-byte area, bytes 5 to 11 are zero and bytes 12 to 15 hold 5, 0, 0, 0.
    area[size - 4] = static_cast<std::uint8_t>(n);
    area[size - 3] = static_cast<std::uint8_t>(n >> 8);
    area[size - 2] = static_cast<std::uint8_t>(n >> 16);
    area[size - 1] = static_cast<std::uint8_t>(n >> 24);
    if (key.empty() || n == 0) return;
    TAes(key).EncryptBlocks(area.data(), area.data(), size / 16);
    if (table != nullptr) {
        // Enciphering applies the inverse so that deciphering can use the table as given. The
        // table must be a permutation: if two entries were equal, one of the two values could not
        // be recovered.
        TCipherTable inverse {};
        for (int i = 0; i < 256; ++i) inverse[(*table)[i]] = static_cast<std::uint8_t>(i);
        for (std::uint8_t& b : area) b = inverse[b];
    }
}

TResult<std::uint32_t> CipherDecrypt(std::span<std::uint8_t> area, std::string_view key, const TCipherTable* table)
{
    // This counts as success with length 0 and leaves the area unchanged, so DecryptBuffer ends
    // with an empty buffer and returns true.
    if (key.empty() || area.empty()) return std::uint32_t { 0 };
    const std::size_t size = area.size();
    // Refuses a partial block before a byte is changed; 24 bytes, for example, give ErrorParam.
    if (size % 16 != 0) return TStatus::ErrorParam;
    // The substitution was the last step of enciphering, so it has to be undone before the blocks
    // are deciphered.
    if (table != nullptr)
        for (std::uint8_t& b : area) b = (*table)[b];
    TAes(key).DecryptBlocks(area.data(), area.data(), size / 16);
    const std::uint32_t n = static_cast<std::uint32_t>(area[size - 4]) | static_cast<std::uint32_t>(area[size - 3]) << 8
        | static_cast<std::uint32_t>(area[size - 2]) << 16 | static_cast<std::uint32_t>(area[size - 1]) << 24;
    // Data and length word share the area, so a 16-byte area can record at most 12. A damaged area
    // can yield a larger number, which must not reach SetSize. By now the area has been
    // overwritten, so a caller cannot try another key on it.
    if (n > size - 4) return TStatus::ErrorParam;
    return n;
}

bool EncryptBuffer(TBuffer& buffer, std::string_view key, const TCipherTable* table)
{
    // The data length is taken before SetSize replaces it with the padded one.
    const std::size_t n = buffer.Size();
    // Leaves room for the padding, so that the padded length still fits in 32 bits. The buffer is
    // unchanged when this returns false.
    if (n > 0xFFFFFFFFu - 32) return false;
    const std::uint32_t padded = CipherPaddedLength(static_cast<std::uint32_t>(n));
    // Must come before Data() is called, because growing may move the block. SetSize stops the
    // program if memory runs out, so false here means just that the data is too long.
    buffer.SetSize(padded, TFit::Loose);
    CipherEncrypt(std::span<std::uint8_t>(buffer.Data(), padded), static_cast<std::uint32_t>(n), key, table);
    return true;
}

bool DecryptBuffer(TBuffer& buffer, std::string_view key, const TCipherTable* table)
{
    TResult<std::uint32_t> n = CipherDecrypt(std::span<std::uint8_t>(buffer.Data(), buffer.Size()), key, table);
    if (!n.IsOk()) {
        // Drops the half-processed bytes so that a caller who overlooks the result does not read
        // them as data.
        buffer.SetSize(0, TFit::Loose);
        return false;
    }
    // The recorded length is below the current size or both are 0, so this does not grow the
    // buffer.
    buffer.SetSize(n.Value(), TFit::Loose);
    return true;
}

// ---- MD5 ----

namespace {

// One additive constant per step, indexed 0 to 63 in the order of the calls in Md5Block.
constexpr std::array<std::uint32_t, 64> kMd5Sines = {
    0xd76aa478,
    0xe8c7b756,
    0x242070db,
    0xc1bdceee,
    0xf57c0faf,
    0x4787c62a,
    0xa8304613,
    0xfd469501,
    0x698098d8,
    0x8b44f7af,
    0xffff5bb1,
    0x895cd7be,
    0x6b901122,
    0xfd987193,
    0xa679438e,
    0x49b40821,
    0xf61e2562,
    0xc040b340,
    0x265e5a51,
    0xe9b6c7aa,
    0xd62f105d,
    0x02441453,
    0xd8a1e681,
    0xe7d3fbc8,
    0x21e1cde6,
    0xc33707d6,
    0xf4d50d87,
    0x455a14ed,
    0xa9e3e905,
    0xfcefa3f8,
    0x676f02d9,
    0x8d2a4c8a,
    0xfffa3942,
    0x8771f681,
    0x6d9d6122,
    0xfde5380c,
    0xa4beea44,
    0x4bdecfa9,
    0xf6bb4b60,
    0xbebfbc70,
    0x289b7ec6,
    0xeaa127fa,
    0xd4ef3085,
    0x04881d05,
    0xd9d4d039,
    0xe6db99e5,
    0x1fa27cf8,
    0xc4ac5665,
    0xf4292244,
    0x432aff97,
    0xab9423a7,
    0xfc93a039,
    0x655b59c3,
    0x8f0ccc92,
    0xffeff47d,
    0x85845dd1,
    0x6fa87e4f,
    0xfe2ce6e0,
    0xa3014314,
    0x4e0811a1,
    0xf7537e82,
    0xbd3af235,
    0x2ad7d2bb,
    0xeb86d391,
};

// The four mixing functions in the forms with the shortest dependency chains: F and G need b only at the
// end, so the additions that do not depend on b can start while b is still being computed.
template <int Round>
[[gnu::always_inline]] inline std::uint32_t Md5Mix(std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    // Round 0 picks the bit of c where b has a 1 and the bit of d elsewhere: b = 0xF0, c = 0xAA, d
    // = 0x55 gives 0xA5. Round 1 picks between b and c in the same way, with d as the selector.
    if constexpr (Round == 0)
        return d ^ (b & (c ^ d));
    else if constexpr (Round == 1)
        return (c & ~d) + (b & d); // the two terms never share a bit, so + is the same as |
    else if constexpr (Round == 2)
        return b ^ c ^ d;
    else
        return c ^ (b | ~d);
}

template <int Round, int Shift>
[[gnu::always_inline]] inline void Md5Step(
    std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t word, std::uint32_t sine)
{
    // The additions are meant to wrap at 32 bits, which unsigned arithmetic guarantees.
    a = std::rotl(a + word + sine + Md5Mix<Round>(b, c, d), Shift) + b;
}

// One 64-byte block, written out step by step: the message word, constant and rotation of each step are
// fixed, and the four registers take turns instead of being shifted along.
void Md5Block(std::array<std::uint32_t, 4>& state, const std::uint8_t* block)
{
    std::uint32_t m[16];
    // Copying avoids an alignment demand on block. MD5 words are little-endian, hence the swap on
    // big-endian hosts.
    std::memcpy(m, block, sizeof m);
    if constexpr (std::endian::native == std::endian::big)
        for (std::uint32_t& w : m) w = __builtin_bswap32(w);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // The register arguments move on by one place per call and are back in order after four. Each
    // step uses the register just written, so the calls cannot be reordered. This first round
    // takes the message words in sequence.
    Md5Step<0, 7>(a, b, c, d, m[0], kMd5Sines[0]);
    Md5Step<0, 12>(d, a, b, c, m[1], kMd5Sines[1]);
    Md5Step<0, 17>(c, d, a, b, m[2], kMd5Sines[2]);
    Md5Step<0, 22>(b, c, d, a, m[3], kMd5Sines[3]);
    Md5Step<0, 7>(a, b, c, d, m[4], kMd5Sines[4]);
    Md5Step<0, 12>(d, a, b, c, m[5], kMd5Sines[5]);
    Md5Step<0, 17>(c, d, a, b, m[6], kMd5Sines[6]);
    Md5Step<0, 22>(b, c, d, a, m[7], kMd5Sines[7]);
    Md5Step<0, 7>(a, b, c, d, m[8], kMd5Sines[8]);
    Md5Step<0, 12>(d, a, b, c, m[9], kMd5Sines[9]);
    Md5Step<0, 17>(c, d, a, b, m[10], kMd5Sines[10]);
    Md5Step<0, 22>(b, c, d, a, m[11], kMd5Sines[11]);
    Md5Step<0, 7>(a, b, c, d, m[12], kMd5Sines[12]);
    Md5Step<0, 12>(d, a, b, c, m[13], kMd5Sines[13]);
    Md5Step<0, 17>(c, d, a, b, m[14], kMd5Sines[14]);
    Md5Step<0, 22>(b, c, d, a, m[15], kMd5Sines[15]);
    // In the second round step i takes word (5i + 1) mod 16: step 16 takes word 1, step 17 word 6.
    Md5Step<1, 5>(a, b, c, d, m[1], kMd5Sines[16]);
    Md5Step<1, 9>(d, a, b, c, m[6], kMd5Sines[17]);
    Md5Step<1, 14>(c, d, a, b, m[11], kMd5Sines[18]);
    Md5Step<1, 20>(b, c, d, a, m[0], kMd5Sines[19]);
    Md5Step<1, 5>(a, b, c, d, m[5], kMd5Sines[20]);
    Md5Step<1, 9>(d, a, b, c, m[10], kMd5Sines[21]);
    Md5Step<1, 14>(c, d, a, b, m[15], kMd5Sines[22]);
    Md5Step<1, 20>(b, c, d, a, m[4], kMd5Sines[23]);
    Md5Step<1, 5>(a, b, c, d, m[9], kMd5Sines[24]);
    Md5Step<1, 9>(d, a, b, c, m[14], kMd5Sines[25]);
    Md5Step<1, 14>(c, d, a, b, m[3], kMd5Sines[26]);
    Md5Step<1, 20>(b, c, d, a, m[8], kMd5Sines[27]);
    Md5Step<1, 5>(a, b, c, d, m[13], kMd5Sines[28]);
    Md5Step<1, 9>(d, a, b, c, m[2], kMd5Sines[29]);
    Md5Step<1, 14>(c, d, a, b, m[7], kMd5Sines[30]);
    Md5Step<1, 20>(b, c, d, a, m[12], kMd5Sines[31]);
    // In the third round step i takes word (3i + 5) mod 16: step 32 takes word 5, step 33 word 8.
    Md5Step<2, 4>(a, b, c, d, m[5], kMd5Sines[32]);
    Md5Step<2, 11>(d, a, b, c, m[8], kMd5Sines[33]);
    Md5Step<2, 16>(c, d, a, b, m[11], kMd5Sines[34]);
    Md5Step<2, 23>(b, c, d, a, m[14], kMd5Sines[35]);
    Md5Step<2, 4>(a, b, c, d, m[1], kMd5Sines[36]);
    Md5Step<2, 11>(d, a, b, c, m[4], kMd5Sines[37]);
    Md5Step<2, 16>(c, d, a, b, m[7], kMd5Sines[38]);
    Md5Step<2, 23>(b, c, d, a, m[10], kMd5Sines[39]);
    Md5Step<2, 4>(a, b, c, d, m[13], kMd5Sines[40]);
    Md5Step<2, 11>(d, a, b, c, m[0], kMd5Sines[41]);
    Md5Step<2, 16>(c, d, a, b, m[3], kMd5Sines[42]);
    Md5Step<2, 23>(b, c, d, a, m[6], kMd5Sines[43]);
    Md5Step<2, 4>(a, b, c, d, m[9], kMd5Sines[44]);
    Md5Step<2, 11>(d, a, b, c, m[12], kMd5Sines[45]);
    Md5Step<2, 16>(c, d, a, b, m[15], kMd5Sines[46]);
    Md5Step<2, 23>(b, c, d, a, m[2], kMd5Sines[47]);
    // In the fourth round step i takes word 7i mod 16: step 48 takes word 0, step 49 word 7.
    Md5Step<3, 6>(a, b, c, d, m[0], kMd5Sines[48]);
    Md5Step<3, 10>(d, a, b, c, m[7], kMd5Sines[49]);
    Md5Step<3, 15>(c, d, a, b, m[14], kMd5Sines[50]);
    Md5Step<3, 21>(b, c, d, a, m[5], kMd5Sines[51]);
    Md5Step<3, 6>(a, b, c, d, m[12], kMd5Sines[52]);
    Md5Step<3, 10>(d, a, b, c, m[3], kMd5Sines[53]);
    Md5Step<3, 15>(c, d, a, b, m[10], kMd5Sines[54]);
    Md5Step<3, 21>(b, c, d, a, m[1], kMd5Sines[55]);
    Md5Step<3, 6>(a, b, c, d, m[8], kMd5Sines[56]);
    Md5Step<3, 10>(d, a, b, c, m[15], kMd5Sines[57]);
    Md5Step<3, 15>(c, d, a, b, m[6], kMd5Sines[58]);
    Md5Step<3, 21>(b, c, d, a, m[13], kMd5Sines[59]);
    Md5Step<3, 6>(a, b, c, d, m[4], kMd5Sines[60]);
    Md5Step<3, 10>(d, a, b, c, m[11], kMd5Sines[61]);
    Md5Step<3, 15>(c, d, a, b, m[2], kMd5Sines[62]);
    Md5Step<3, 21>(b, c, d, a, m[9], kMd5Sines[63]);
    // The result is added to the state the block started from, so blocks must be processed in
    // input order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

TMd5Digest Md5(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint32_t, 4> state = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 };
    std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) Md5Block(state, bytes.data() + at);

    // The tail, the 0x80 marker, zeros and the bit length fill one or two last blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = bytes.size() - whole;
    // Empty input may come with a null pointer, which memcpy must not be given even for 0 bytes.
    if (rest > 0) std::memcpy(tail, bytes.data() + whole, rest);
    tail[rest] = 0x80;
    // The marker and the 8-byte length need 9 bytes, so up to 55 remaining bytes fit in one block,
    // while 56 to 63 need two.
    const std::size_t tailSize = rest + 1 + 8 <= 64 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    // The bit count fills the last 8 bytes of the final block, lowest byte first.
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64) Md5Block(state, tail + at);

    TMd5Digest digest {};
    // Writes the state words lowest byte first: digest byte 5 is bits 8 to 15 of state[1].
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (8 * (i % 4)));
    return digest;
}

// Returns the digest as raw bytes, not as hexadecimal text. They may include zero bytes, so the
// result must be handled by its length and not as a C string.
std::string StrMD5(std::string_view text)
{
    const TMd5Digest digest
        = Md5(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}
