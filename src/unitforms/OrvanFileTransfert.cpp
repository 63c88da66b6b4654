/*
 * Turns a structure body or a firmware image into a run of length-prefixed frames and hands them
 * out one by one. Convert must come first: it sends HEX text through AssembleHex, which builds a
 * flat image with its gaps filled, and cuts any other source with CutRaw. It then adds the end
 * frame and replaces the source in the buffer with the frames. NextFrame walks that buffer through
 * m_framePos. Gap bytes are counted in the announced length and CRC but are not sent, so the flat
 * image and the segment list must stay in step.
 */
#include "unitforms/OrvanFileTransfert.h"

#include "kernel/K2Frame.h"
#include "kernel/K2Time.h"

#include <optional>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void PutLittle32(std::string& flat, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) flat[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Reads back the byte order that PutLittle32 writes: bytes 34 12 00 00 give 0x1234. Neither
// function checks the bounds, so the caller must make sure four bytes exist at the offset.
std::uint32_t GetLittle32(const std::string& flat, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(flat[at + i]);
    return value;
}

std::span<const std::uint8_t> BytesOf(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

} // namespace

TOrvanFileTransfert::TOrvanFileTransfert(TImageKind kind, TFrameLink link, const TBuffer& source)
    : TBuffer(source.Size() == 0 ? 16 : source.Size(), 256)
    , m_kind(kind)
    , m_link(link)
{
    // The object works on its own bytes from here on, which lets Convert overwrite them with the
    // frames.
    Append(source.Bytes());
}

bool TOrvanFileTransfert::ReadHexLine(std::string_view& text, THexRecord& record)
{
    std::size_t end = 0;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view raw = text.substr(0, end);
    std::size_t consumed = end;
    if (end < text.size()) {
        ++consumed;
        if (text[end] == '\r' && consumed < text.size() && text[consumed] == '\n') ++consumed;
    }
    text.remove_prefix(consumed);
    // The cut counts raw characters, before the control characters are dropped. The text itself
    // has already moved past the whole line.
    if (raw.size() > kMaxHexLine) raw = raw.substr(0, kMaxHexLine);
    std::string line;
    line.reserve(raw.size());
    for (char c : raw)
        if (static_cast<std::uint8_t>(c) >= 32) line.push_back(c);

    record = THexRecord {};
    if (line.empty() || line[0] != ':') return false;
    // A count of 255 with a false return tells a bad line from the plain end of the records, which
    // returns false with count 0.
    const auto fail = [&record] {
        record = THexRecord {};
        record.count = 255;
        return false;
    };
    std::vector<std::uint8_t> bytes;
    // Pairs are read up to the first character that is not a HEX digit, and a lone last digit is
    // left out. Whether enough bytes came is judged after the loop.
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        const int high = HexDigit(line[i]);
        const int low = HexDigit(line[i + 1]);
        if (high < 0 || low < 0) break;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    // Count, two address bytes, type, the data and the checksum; what follows the checksum is not read.
    if (bytes.size() < 5 || bytes.size() < std::size_t { bytes[0] } + 5u) return fail();
    const std::size_t count = bytes[0];
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count + 5; ++i) sum += bytes[i];
    // The checksum makes the sum of all the bytes a multiple of 256. For ":01006000FFA0" it is
    // 0x01 + 0x60 + 0xFF + 0xA0 = 0x200, so the record holds.
    if (sum % 256 != 0) return fail();
    record.count = static_cast<std::uint8_t>(count);
    record.address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.type = bytes[3];
    record.data.assign(reinterpret_cast<const char*>(bytes.data() + 4), count);
    return true;
}

void TOrvanFileTransfert::AppendFrame(TBuffer& out, std::uint32_t address, std::span<const std::uint8_t> bytes) const
{
    const int addressSize = AddressSize();
    // The length byte counts the address and the data but not itself, so a full firmware frame on
    // a local link says 48 and takes 49 bytes in the buffer.
    out.AddByte(static_cast<std::uint8_t>(addressSize + bytes.size()));
    for (int i = addressSize - 1; i >= 0; --i) out.AddByte(static_cast<std::uint8_t>(address >> (8 * i) & 0xFF));
    out.Append(bytes);
}

void TOrvanFileTransfert::AppendEndFrame(TBuffer& out, std::uint32_t length, std::uint16_t crc) const
{
    const int addressSize = AddressSize();
    // Address, length and a two-byte CRC: 6 bytes for a structure and 10 for a firmware image.
    out.AddByte(static_cast<std::uint8_t>(2 * addressSize + 2));
    for (int i = 0; i < addressSize; ++i) out.AddByte(0xFF);
    // The length of a structure goes low byte first, unlike the frame addresses. A length of
    // 0x1234 is written 34 12 for a structure and 00 00 12 34 for a firmware image.
    if (m_kind == TImageKind::Structure) {
        out.AddByte(static_cast<std::uint8_t>(length & 0xFF));
        out.AddByte(static_cast<std::uint8_t>(length >> 8 & 0xFF));
    } else {
        for (int i = addressSize - 1; i >= 0; --i) out.AddByte(static_cast<std::uint8_t>(length >> (8 * i) & 0xFF));
    }
    out.AddByte(static_cast<std::uint8_t>(crc & 0xFF));
    out.AddByte(static_cast<std::uint8_t>(crc >> 8));
}

void TOrvanFileTransfert::CutRaw(std::span<const std::uint8_t> bytes, TBuffer& out)
{
    // A structure of 100 bytes on a local link has 48 - 2 = 46 data bytes per frame, giving frames
    // of 46, 46 and 8 bytes at addresses 0, 46 and 92.
    const std::size_t perFrame = static_cast<std::size_t>(FrameSize() - AddressSize());
    for (std::size_t at = 0; at < bytes.size(); at += perFrame) {
        const std::size_t n = std::min(perFrame, bytes.size() - at);
        AppendFrame(out, static_cast<std::uint32_t>(at), bytes.subspan(at, n));
    }
}

bool TOrvanFileTransfert::AssembleHex(std::string& flat, std::vector<TSegment>& segments, std::int32_t stampTime)
{
    std::string_view text = View();
    // Throughout the loop flat.size() equals expected - kFirmwareBase. The gap fill and the
    // segment offsets in Convert both rely on it.
    std::uint32_t expected = kFirmwareBase;
    std::uint32_t extended = 0;
    TSegment current;
    std::size_t currentStart = 0; // flat offset of the current segment
    std::optional<std::size_t> headerOffset;
    std::optional<std::size_t> tailOffset;
    std::uint32_t tailStart = 0;
    bool tailStartRead = false;
    std::size_t lineNumber = 0;
    THexRecord record;
    while (true) {
        ++lineNumber;
        if (!ReadHexLine(text, record)) break;
        // An extended linear address gives the upper 16 bits, so data bytes 00 01 move the base to
        // 0x10000. It replaces whatever base an earlier record of either type set.
        if (record.type == 4) {
            if (record.count >= 2)
                extended
                    = (static_cast<std::uint8_t>(record.data[0]) * 256u + static_cast<std::uint8_t>(record.data[1]))
                    * 65536u;
            continue;
        }
        // An extended segment address (what binutils writes below 1 MB) moves the base the same way: read as
        // a record to ignore, the data above 64 KB would be dropped and the unit sent a cut image.
        if (record.type == 2) {
            if (record.count >= 2)
                extended
                    = (static_cast<std::uint8_t>(record.data[0]) * 256u + static_cast<std::uint8_t>(record.data[1]))
                    * 16u;
            continue;
        }
        // Other types, the end-of-file record included, are passed over; reading stops only when
        // ReadHexLine returns false.
        if (record.type != 0) continue;
        const std::uint32_t address = record.address + extended;
        if (address < kFirmwareBase || address >= kFirmwareEnd || record.count == 0) continue;
        // A jump forward closes the current segment and fills the gap with 0xFF. After data up to
        // 0x50 the flat image has 16 bytes, so a record at 0x60 adds 0x60 - 0x40 - 16 = 16 fill
        // bytes and opens a new segment.
        if (address > expected) {
            current.length = flat.size() - currentStart;
            segments.push_back(current);
            flat.append(address - kFirmwareBase - flat.size(), '\xFF');
            current = TSegment { address, 0 };
            currentStart = flat.size();
            expected = address;
        }
        if (address != expected) continue; // a record going backwards
        // Zero means that no data has come yet, since accepted addresses start at 0x40.
        if (current.address == 0) current.address = address;
        const std::size_t at = flat.size();
        // The header and the tail are recognised only when a record begins exactly at their
        // address.
        if (address == kHeaderAddress) headerOffset = at;
        if (tailStartRead && tailStart != 0 && address == tailStart) tailOffset = at;
        flat += record.data;
        expected += record.count;
        // The tail start is read once all its four bytes are in, whichever record brings the last of them.
        if (headerOffset && !tailStartRead && flat.size() >= *headerOffset + kTailStartOffset + 4) {
            tailStart = GetLittle32(flat, *headerOffset + kTailStartOffset);
            tailStartRead = true;
        }
    }
    // The loop ends only on a false return, so 255 here is the failure mark and not the length of
    // a good record. The partial image is thrown away.
    if (record.count == 255) {
        flat.clear();
        segments.clear();
        m_fault = TTransferFault::HexLine;
        m_faultLine = lineNumber;
        return false;
    }
    current.length = flat.size() - currentStart;
    segments.push_back(current);
    // The header must be wholly present before it is patched. With data from 0x40 on it sits at
    // offset 32, so the stamp goes to 42 to 45 and the tail length to 50 to 53. This comes before
    // Convert takes the CRC, which therefore covers the patched bytes.
    if (headerOffset && flat.size() > *headerOffset + kHeaderLength) {
        PutLittle32(flat, *headerOffset + kStampOffset, static_cast<std::uint32_t>(stampTime));
        if (tailOffset && *tailOffset < flat.size())
            PutLittle32(flat, *headerOffset + kTailLengthOffset, static_cast<std::uint32_t>(flat.size() - *tailOffset));
    }
    return true;
}

bool TOrvanFileTransfert::Convert() { return Convert(Now()); }

bool TOrvanFileTransfert::Convert(std::int32_t stampTime)
{
    // The source is gone after the first attempt, so a second one would cut frames into frames;
    // the first result is returned instead.
    if (m_tried) return m_converted;
    m_tried = true;
    const bool hexText = m_kind == TImageKind::Firmware && Size() > 0 && Data()[0] == ':';
    if (m_kind == TImageKind::Structure && Size() > kMaxStructure) {
        m_fault = TTransferFault::TooBig;
        Clear();
        return false;
    }
    const std::size_t perFrame = static_cast<std::size_t>(FrameSize() - AddressSize());
    TBuffer out(16, 256);
    if (hexText) {
        std::string flat;
        std::vector<TSegment> segments;
        if (AssembleHex(flat, segments, stampTime)) {
            // Worst case: one prefix per frame, at most one short frame per segment, and the end frame.
            out.Reserve(flat.size() + (flat.size() / perFrame + segments.size() + 1) * (1 + AddressSize()) + 16);
            const std::span<const std::uint8_t> bytes = BytesOf(flat);
            // A first segment with address 0 has no length when the data begins after a gap or no
            // record was usable. It leaves this offset alone and is not listed in m_segments.
            std::size_t start = 0;
            for (const TSegment& segment : segments) {
                // Segments lie end to end in the flat image, each after its gap fill.
                start = segment.address >= kFirmwareBase ? segment.address - kFirmwareBase : start;
                for (std::size_t sent = 0; sent < segment.length; sent += perFrame) {
                    const std::size_t n = std::min(perFrame, segment.length - sent);
                    AppendFrame(
                        out, static_cast<std::uint32_t>(segment.address + sent), bytes.subspan(start + sent, n));
                }
                if (segment.length != 0) m_segments.push_back(segment);
            }
            m_imageLength = static_cast<std::uint32_t>(flat.size());
            m_imageCrc = Crc16Of(bytes, TCrc16Start::Ones);
        }
    } else {
        out.Reserve(Size() + (Size() / perFrame + 1) * (1 + AddressSize()) + 16);
        CutRaw(Bytes(), out);
        m_imageLength = static_cast<std::uint32_t>(m_kind == TImageKind::Structure ? Size() & 0xFFFF : Size());
        m_imageCrc = Crc16Of(Bytes(), TCrc16Start::Ones);
    }
    // Without a data frame no end frame is written, and a fault already set by AssembleHex is kept
    // rather than replaced by Empty.
    m_converted = !out.IsEmpty();
    if (m_converted) {
        AppendEndFrame(out, m_imageLength, m_imageCrc);
    } else if (m_fault == TTransferFault::None) {
        m_fault = TTransferFault::Empty;
    }
    // The frames were built in a separate buffer because the source had to stay readable until
    // now.
    Clear();
    Append(out.Bytes());
    m_framePos = 0;
    return m_converted;
}

std::string TOrvanFileTransfert::NextFrame()
{
    if (!m_converted || m_framePos >= Size()) return {};
    const std::size_t length = Data()[m_framePos];
    // A length byte that points past the end of the buffer gives an empty result and leaves the
    // position where it was.
    if (m_framePos + 1 + length > Size()) return {};
    std::string frame(reinterpret_cast<const char*>(Data() + m_framePos + 1), length);
    m_framePos += 1 + length;
    return frame;
}

std::string TransferFaultText(const TOrvanFileTransfert& image)
{
    switch (image.Fault()) {
    case TTransferFault::None:
        return {};
    case TTransferFault::Empty:
        return "Fichier Incompatible";
    case TTransferFault::HexLine:
        return "Fichier Incompatible (ligne " + std::to_string(image.FaultLine()) + ")";
    case TTransferFault::TooBig:
        return "Fichier Incompatible (structure de plus de 65535 octets)";
    }
    return {};
}
