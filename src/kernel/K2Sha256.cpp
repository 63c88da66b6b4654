/*
 * Computes SHA-256 digests, either piece by piece through TSha256 or in one call through Sha256
 * and Sha256Hex. Update cuts the input into 64-byte blocks and Block folds each full one into
 * m_state, while a remainder waits in m_pending for the next call. Finish pads the message,
 * appends its length in bits and writes the state out as bytes. The state depends on the blocks
 * before it, so pieces must be passed in message order.
 */
#include "kernel/K2Sha256.h"

#include <algorithm>
#include <cstring>

namespace {

// One constant per round, picked by index in Block; a changed or reordered entry would give
// digests that match no other SHA-256.
constexpr std::array<std::uint32_t, 64> kRounds {
    0x428a2f98,
    0x71374491,
    0xb5c0fbcf,
    0xe9b5dba5,
    0x3956c25b,
    0x59f111f1,
    0x923f82a4,
    0xab1c5ed5,
    0xd807aa98,
    0x12835b01,
    0x243185be,
    0x550c7dc3,
    0x72be5d74,
    0x80deb1fe,
    0x9bdc06a7,
    0xc19bf174,
    0xe49b69c1,
    0xefbe4786,
    0x0fc19dc6,
    0x240ca1cc,
    0x2de92c6f,
    0x4a7484aa,
    0x5cb0a9dc,
    0x76f988da,
    0x983e5152,
    0xa831c66d,
    0xb00327c8,
    0xbf597fc7,
    0xc6e00bf3,
    0xd5a79147,
    0x06ca6351,
    0x14292967,
    0x27b70a85,
    0x2e1b2138,
    0x4d2c6dfc,
    0x53380d13,
    0x650a7354,
    0x766a0abb,
    0x81c2c92e,
    0x92722c85,
    0xa2bfe8a1,
    0xa81a664b,
    0xc24b8b70,
    0xc76c51a3,
    0xd192e819,
    0xd6990624,
    0xf40e3585,
    0x106aa070,
    0x19a4c116,
    0x1e376c08,
    0x2748774c,
    0x34b0bcb5,
    0x391c0cb3,
    0x4ed8aa4a,
    0x5b9cca4f,
    0x682e6ff3,
    0x748f82ee,
    0x78a5636f,
    0x84c87814,
    0x8cc70208,
    0x90befffa,
    0xa4506ceb,
    0xbef9a3f7,
    0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> kInitial {
    0x6a09e667,
    0xbb67ae85,
    0x3c6ef372,
    0xa54ff53a,
    0x510e527f,
    0x9b05688c,
    0x1f83d9ab,
    0x5be0cd19,
};

// The count must stay between 1 and 31, since shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t Rotate(std::uint32_t value, int count) { return (value >> count) | (value << (32 - count)); }

} // namespace

TSha256::TSha256()
    : m_state(kInitial)
{ }

void TSha256::Block(const std::uint8_t* block)
{
    std::array<std::uint32_t, 64> w {};
    // Words are read high byte first whatever the machine's own byte order; the bytes 1, 2, 3, 4
    // give 0x01020304.
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t { block[4 * i] } << 24) | (std::uint32_t { block[4 * i + 1] } << 16)
            | (std::uint32_t { block[4 * i + 2] } << 8) | block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    std::uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choose + kRounds[i] + w[i];
        const std::uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        // Must come before d is overwritten with c, just as each line here reads a variable before
        // it is replaced.
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Added to the old state rather than stored over it, which chains this block to the earlier
    // ones; sums wrap at 32 bits as the algorithm requires.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

void TSha256::Update(const void* bytes, std::size_t count)
{
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    m_totalBytes += count;
    if (m_pendingCount > 0) {
        // Tops up a waiting partial block first. With 60 bytes pending and 10 new ones, 4 complete
        // the block and the other 6 become the new remainder.
        const std::size_t take = std::min(count, m_pending.size() - m_pendingCount);
        std::memcpy(m_pending.data() + m_pendingCount, at, take);
        m_pendingCount += take;
        at += take;
        count -= take;
        if (m_pendingCount < m_pending.size()) return;
        Block(m_pending.data());
        m_pendingCount = 0;
    }
    for (; count >= 64; at += 64, count -= 64) Block(at);
    if (count > 0) std::memcpy(m_pending.data(), at, count);
    // Assigned, not added: an earlier remainder has been consumed by now.
    m_pendingCount = count;
}

TSha256::TDigest TSha256::Finish()
{
    // Taken before the padding, because Update adds the padding bytes to m_totalBytes as well.
    const std::uint64_t bits = m_totalBytes * 8;
    static constexpr std::uint8_t kPad[64] = { 0x80 };
    // Fills up to 8 bytes short of a block end. With 3 bytes pending the padding is 53, and 3 + 53
    // + 8 = 64; with 60 pending the length no longer fits, so 60 more run into a second block, 128
    // in all. The largest case, 56 pending, uses all 64 bytes of kPad.
    const std::size_t padding = m_pendingCount < 56 ? 56 - m_pendingCount : 120 - m_pendingCount;
    Update(kPad, padding);
    std::uint8_t length[8];
    // High byte first, like the message words.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Update(length, 8);
    // Copied out before the object is reset for a new message.
    TDigest digest {};
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(m_state[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(m_state[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(m_state[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(m_state[i]);
    }
    *this = TSha256();
    return digest;
}

TSha256::TDigest Sha256(std::string_view bytes)
{
    TSha256 hash;
    hash.Update(bytes);
    return hash.Finish();
}

std::string Sha256Text(const TSha256::TDigest& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const std::uint8_t byte : digest) {
        // High half first, so byte 0x0F becomes 0f and each byte gives two digits.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string Sha256Hex(std::string_view bytes) { return Sha256Text(Sha256(bytes)); }
