/*
 * Builds the byte strings the loader sends, checks the unit's framed answer and turns Intel HEX
 * text into a memory image. Unit commands all pass through UnitFrame, while XModem blocks carry
 * their own header and checksum. The frame functions keep no state, so the caller tracks offsets
 * and block numbers. THexImage does keep state: after a Reset, lines must be fed in file order,
 * because an extended address record moves the base for the data records after it.
 */
#include "line/Mess_LoaderFrames.h"

#include "kernel/K2ByteReader.h"
#include "kernel/K2Frame.h"

#include <algorithm>
#include <span>

namespace LoaderFrames {

namespace {

std::string Bytes(std::initializer_list<std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

// The CRC is appended before framing, so it travels inside the frame; CheckPong undoes the two
// steps in reverse order.
std::string UnitFrame(std::string_view payload) { return StrFrameStx(StrAddCRC16(payload)); }

std::string UpDateFrame(std::string_view text)
{
    // The length goes out as a single byte, so the text is cut at 255 bytes to keep the two in
    // agreement.
    const std::string_view cut = text.substr(0, 255);
    std::string payload = Bytes({ 0x00, 0x80, 0x06 }) + "UpDate";
    payload += static_cast<char>(cut.size());
    payload += cut;
    return UnitFrame(payload);
}

std::string ResetFrame() { return UnitFrame(Bytes({ 0x00, 0x40, 0x13 }) + ":System.Struc.Reset" + Bytes({ 0x81 })); }

std::string DriverFrame()
{
    return UnitFrame(Bytes({ 0x00, 0x40, 0x10 }) + ":Net.Com1.DrvNum" + Bytes({ 0x02, 0x09 }));
}

// Judges the first frame found and skips any noise before its STX. Incomplete means keep
// receiving; Bad means a whole frame came in but cannot be used.
TPong CheckPong(std::string_view received)
{
    const std::size_t start = received.find(static_cast<char>(kStx));
    if (start == std::string_view::npos) return TPong::Incomplete;
    const std::size_t end = received.find(static_cast<char>(kEtx), start + 1);
    if (end == std::string_view::npos) return TPong::Incomplete;
    std::string body;
    body.reserve(end - start);
    for (std::size_t i = start + 1; i < end; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(received[i]);
        if (b == kDle) {
            if (i + 1 >= end) return TPong::Bad; // an escape with nothing after it
            // An escaped byte travels with its top bit flipped: 0x83 after the escape gives 0x03.
            b = static_cast<std::uint8_t>(received[++i]) ^ 0x80;
        }
        body += static_cast<char>(b);
    }
    // A CRC alone is no answer.
    if (body.size() <= 2) return TPong::Bad;
    return StrCheckCRC16(body) ? TPong::Good : TPong::Bad;
}

std::string XModemBlock(std::string_view file, std::size_t offset, std::uint8_t number, bool& last)
{
    std::string block;
    block.reserve(kBlockData + 4);
    block += static_cast<char>(kSoh);
    block += static_cast<char>(number);
    block += static_cast<char>(255 - number);
    // A short tail is padded to a full block: with 128-byte blocks, a 300-byte file at offset 256
    // gives 44 data bytes and 84 of padding. An offset at or past the end gives padding only.
    const std::size_t available = offset < file.size() ? std::min(kBlockData, file.size() - offset) : 0;
    block.append(file.substr(std::min(offset, file.size()), available));
    block.append(kBlockData - available, static_cast<char>(kPad));
    std::uint8_t sum = 0;
    // The sum starts at index 3, leaving out the SOH, the block number and its complement.
    for (std::size_t i = 3; i < block.size(); ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
    block += static_cast<char>(sum);
    // A file that ends exactly on a block boundary gets no extra block: with 256 bytes, the block
    // at offset 128 is the last.
    last = offset + kBlockData >= file.size();
    return block;
}

} // namespace LoaderFrames

// ---- THexImage -------------------------------------------------------------------------------------------

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

THexImage::THexImage() { Reset(); }

void THexImage::Reset()
{
    m_image.assign(kImageSize, 0xFF);
    m_base = 0;
    m_end = 0;
    m_reason.clear();
}

THexImage::TLine THexImage::Refuse(std::string_view reason)
{
    m_reason = reason;
    return TLine::Bad;
}

// Every check comes before the first write, so a refused line leaves the image, base and end
// untouched.
THexImage::TLine THexImage::Feed(std::string_view line)
{
    if (line.empty()) return Refuse("empty line");
    if (line.front() != ':') return Refuse("no ':' at the start of the line");
    if (line.size() > kLineMax) return Refuse("line too long");
    const std::string_view hex = line.substr(1);
    if (hex.size() % 2 != 0) return Refuse("odd number of hexadecimal digits");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return Refuse("not a hexadecimal digit");
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    // The smallest record has a count, two address bytes, a type and a checksum; this also
    // protects the read of bytes[0].
    if (bytes.size() < 5) return Refuse("record too short");
    const std::size_t count = bytes[0];
    if (bytes.size() != count + 5) return Refuse("byte count does not match the line");
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    // The checksum byte brings the total to zero modulo 256: ":00000001FF" adds 0x01 and 0xFF.
    if (sum != 0) return Refuse("checksum error");
    // Count, address, type, then the data (the checksum after it is summed above).
    TByteReader reader(bytes);
    std::uint16_t address16 = 0;
    std::uint8_t type = 0;
    std::span<const std::uint8_t> data;
    if (!reader.Skip(1) || !reader.ReadU16BE(address16) || !reader.ReadU8(type) || !reader.ReadBytes(count, data))
        return Refuse("record too short");
    const std::uint32_t address = address16;
    switch (type) {
    case 0:
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t at = m_base + address + static_cast<std::uint32_t>(i);
            // A byte addressed past the image is dropped without refusing the line, and does not
            // move m_end.
            if (at >= kImageSize) continue;
            m_image[at] = data[i];
            m_end = std::max(m_end, at + 1);
        }
        return TLine::Taken;
    case 1:
        return TLine::End;
    case 4:
        // The two bytes are the upper half of the address: 0x0001 sets the base to 0x10000.
        if (std::uint16_t segment = 0; count == 2 && TByteReader(data).U16BEAt(0, segment))
            m_base = static_cast<std::uint32_t>(segment) * 0x10000u;
        return TLine::Taken;
    default:
        return TLine::Taken;
    }
}

// The range excludes 'to', which is clamped to the image; an empty or reversed range gives the CRC
// of no bytes.
std::uint16_t HexImageCrc(const std::vector<std::uint8_t>& image, std::size_t from, std::size_t to)
{
    to = std::min(to, image.size());
    if (from >= to) return Crc16Of({}, TCrc16Start::Ones);
    return Crc16Of(std::span<const std::uint8_t>(image.data() + from, to - from), TCrc16Start::Ones);
}
