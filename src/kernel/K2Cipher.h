#pragma once

#include "kernel/K2Buffer.h"
#include "kernel/K2Status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The kernel's two cryptographic tools: AES (the block cipher behind enciphered containers and header
// fields) and MD5 (challenge-response logins). Both are our own code, checked against the published
// test vectors. Nothing here allocates or keeps state between calls. Where the processor has AES-NI the
// cipher runs on it (chosen at run time, see K2CodePath.h); the bytes are the same either way.

// One expanded AES key. The key string is copied into a 32-byte area filled with zeros; its length picks
// the key size: up to 16 characters AES-128, 17 to 24 AES-192, more AES-256. Characters past the 32nd have
// no room in the key area and are ignored.
class TAes {
public:
    explicit TAes(std::string_view keyString);

    int Rounds() const { return m_rounds; }
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
    // Each of `count` 16-byte blocks on its own (no chaining); in and out may be the same area. Several
    // blocks are kept in flight at once, which is what makes the hardware cipher fast.
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;

private:
    int m_rounds = 10;
    // Picked when the key is expanded: AES-NI, or the portable table cipher.
    bool m_hardware = false;
    std::array<std::uint32_t, 60> m_encryptKeys {};
    std::array<std::uint32_t, 60> m_decryptKeys {};
    // The same round keys as bytes, in the order AES-NI loads them.
    alignas(16) std::array<std::uint8_t, 240> m_encryptBytes {};
    alignas(16) std::array<std::uint8_t, 240> m_decryptBytes {};
};

using TCipherTable = std::array<std::uint8_t, 256>;

// The fixed byte permutation of encryption mode 2. Encryption and decryption use this same table.
const TCipherTable& CipherSubstitutionTable();

// Stored length of n plain bytes: n plus the 4-byte length word, rounded up to whole 16-byte blocks, with a
// whole extra block when n + 4 is already a multiple of 16 (11 -> 16, 12 -> 32).
constexpr std::uint32_t CipherPaddedLength(std::uint32_t n) { return 16 * ((n + 4) / 16 + 1); }

// Enciphers in place. The area holds the n plain bytes at its start and must be CipherPaddedLength(n) long
// (the owner grows its buffer first). The filler between the data and the length word is zeroed so that no
// stale memory is ever stored; the length goes into the last four bytes, little-endian; every block is then
// enciphered on its own (no chaining), and with a table each byte b becomes its position in the table.
// An empty key or n = 0 enciphers nothing (the filler and length word are still written).
void CipherEncrypt(std::span<std::uint8_t> area, std::uint32_t n, std::string_view key, const TCipherTable* table);

// Deciphers in place (table first, then AES) and answers the plain length kept in the last four bytes. An
// empty key or an empty area answers 0. An area that is not a whole number of blocks, or whose length word
// is larger than the room the data can have, is damaged (or the key is wrong): ErrorParam, and nothing is
// read or written beyond the area.
TResult<std::uint32_t> CipherDecrypt(std::span<std::uint8_t> area, std::string_view key, const TCipherTable* table);

// The buffer's whole contents enciphered in place: its size becomes the padded length. False (contents
// unchanged) when the buffer cannot grow.
[[nodiscard]] bool EncryptBuffer(TBuffer& buffer, std::string_view key, const TCipherTable* table);
// Deciphers in place and cuts the buffer to the recorded length. A damaged area (or a wrong key that gives an
// impossible length) empties the buffer and answers false. An empty key empties the buffer (true).
[[nodiscard]] bool DecryptBuffer(TBuffer& buffer, std::string_view key, const TCipherTable* table);

using TMd5Digest = std::array<std::uint8_t, 16>;

TMd5Digest Md5(std::span<const std::uint8_t> bytes);

// MD5 of the text's characters as a 16-character string holding the 16 digest bytes.
std::string StrMD5(std::string_view text);
