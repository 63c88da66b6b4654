#pragma once

// The bytes the firmware loader (line/Mess_Loader.h) puts on the line and reads back, kept apart from
// its state machine so that each can be checked on its own:
//   unit frames     a text, its CRC-16 (MODBUS, low byte first), framed STX ... ETX with bytes 2, 3 and 16
//                   sent as DLE and the byte with bit 7 inverted; the loader's three commands (UpDate,
//                   Reset, Driver) and the unit's answer to UpDate (the pong);
//   XModem blocks   the checksum variant with 128-byte blocks, padded with 0x1A;
//   THexImage       a remote unit's program image built from an Intel HEX file, one line at a time.
//
// Everything here only computes: nothing is sent, nothing kept beyond the image.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace LoaderFrames {

inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;
inline constexpr std::uint8_t kPad = 0x1A;
inline constexpr std::size_t kBlockData = 128;

// The payload with its CRC, framed for the line.
std::string UnitFrame(std::string_view payload);
// UpDate with its authentication text (the identity; the caller decides what it holds, at most 255 bytes).
std::string UpDateFrame(std::string_view text);
std::string ResetFrame();
std::string DriverFrame();

enum class TPong : std::uint8_t {
    Incomplete, // no STX followed by an ETX yet
    Good, // the bytes between them, escapes removed, pass the CRC-16 check
    Bad, // a frame is there and fails the check
};
// Looks at the first STX ... ETX of the received bytes.
TPong CheckPong(std::string_view received);

// One XModem block of the file at the offset: SOH, number, 255 - number, 128 bytes (0x1A past the end of
// the file), and the 8-bit sum of the 128 bytes. `last` tells whether the block reaches the end of the file.
std::string XModemBlock(std::string_view file, std::size_t offset, std::uint8_t number, bool& last);

} // namespace LoaderFrames

// The program image of a remote unit, built from an Intel HEX file: 128 KiB of 0xFF, data records written
// at base + address (bytes at or past 0x20000 are left out), extended linear address records (type 4)
// moving the base, the end-of-file record (type 1) ending it; other record types are passed over. Every
// line is checked before it is used: ":" first, hexadecimal pairs only, the byte count matching the line's
// length, the record's checksum; a line that fails is refused with its reason and changes nothing.
class THexImage {
public:
    static constexpr std::size_t kImageSize = 0x20000;
    static constexpr std::size_t kLineMax = 600; // ":" + 5 header bytes + 255 data bytes + checksum, in hex

    enum class TLine : std::uint8_t {
        Taken, // a data, address or other record: go on
        End, // the end-of-file record
        Bad, // refused: Reason() says why
    };

    THexImage();
    // Empties the image (0xFF), the base and the end.
    void Reset();
    // One line, its control characters already removed.
    TLine Feed(std::string_view line);

    const std::vector<std::uint8_t>& Image() const { return m_image; }
    std::vector<std::uint8_t>& Image() { return m_image; }
    // One past the highest image byte written; 0 while none.
    std::uint32_t End() const { return m_end; }
    const std::string& Reason() const { return m_reason; }

private:
    TLine Refuse(std::string_view reason);

    std::vector<std::uint8_t> m_image;
    std::uint32_t m_base = 0;
    std::uint32_t m_end = 0;
    std::string m_reason;
};

// The image's CRC-16/MODBUS over [from, to) (to limited to the image).
std::uint16_t HexImageCrc(const std::vector<std::uint8_t>& image, std::size_t from, std::size_t to);
