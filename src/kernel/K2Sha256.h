#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 (FIPS 180-4): what the host checks a downloaded control package against before anything of it runs.
class TSha256 {
public:
    using TDigest = std::array<std::uint8_t, 32>;

    TSha256();
    void Update(const void* bytes, std::size_t count);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // The digest of everything given; the object starts again afterwards.
    TDigest Finish();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_pending {};
    std::size_t m_pendingCount = 0;
    std::uint64_t m_totalBytes = 0;
};

// The digest of the bytes, and its 64 lower-case hexadecimal digits (as sha256sum prints it).
TSha256::TDigest Sha256(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);
std::string Sha256Text(const TSha256::TDigest& digest);
