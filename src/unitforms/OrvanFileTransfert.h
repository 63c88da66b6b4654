#pragma once

#include "kernel/K2Buffer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What an image sent to a remote unit holds: the QOD body of a structure, or a firmware image given as an
// Intel HEX text (a firmware source that does not begin with ":" is cut as raw bytes, like a structure).
enum class TImageKind : std::uint8_t {
    Structure = 0,
    Firmware = 1,
};

// The link the frames travel on: a modem link carries frames of 64 bytes, any other one frames of 48.
enum class TFrameLink : std::uint8_t {
    Local,
    Modem,
};

// Why a conversion produced nothing to send. Nothing at all is sent then: an end frame alone would make the
// unit take an empty image for a whole one.
enum class TTransferFault : std::uint8_t {
    None,
    Empty, // no data byte in the source (or no usable HEX record)
    HexLine, // a HEX line that is not a sound record (checksum, digits, length); FaultLine() names it
    TooBig, // a structure body above 65,535 bytes, whose 16-bit offsets and length would wrap
};

// One Intel HEX record as the reader returns it.
struct THexRecord {
    std::uint8_t count = 0; // 255 marks a line that failed its check
    std::uint16_t address = 0;
    std::uint8_t type = 0;
    std::string data;
};

// An image cut into the frames that the link dialogue writes, one at a time, as the text value of the
// unit's transfer node: data frames (length byte, address of the first data byte most significant first,
// the data) and one end frame (address bytes all 0xFF, the image length, the CRC-16/MODBUS of the image
// least significant first). Before Convert the buffer holds the source; after it, the frames, each a length
// byte and its bytes. It owns nothing but its bytes and never talks to a link.
class TOrvanFileTransfert : public TBuffer {
public:
    // The first data byte of a firmware image; what lies below belongs to the unit's boot code.
    static constexpr std::uint32_t kFirmwareBase = 0x40;
    // The first address past the firmware's space.
    static constexpr std::uint32_t kFirmwareEnd = 0x20000;
    // The header the conversion stamps: its address, and the stamp time, tail start and tail length in it.
    static constexpr std::uint32_t kHeaderAddress = 0x60;
    static constexpr std::size_t kStampOffset = 10;
    static constexpr std::size_t kTailStartOffset = 14;
    static constexpr std::size_t kTailLengthOffset = 18;
    static constexpr std::size_t kHeaderLength = 22;
    static constexpr std::size_t kMaxStructure = 0xFFFF;
    static constexpr std::size_t kMaxHexLine = 255;

    TOrvanFileTransfert(TImageKind kind, TFrameLink link, const TBuffer& source);

    TImageKind Kind() const { return m_kind; }
    int FrameSize() const { return m_link == TFrameLink::Modem ? 64 : 48; }
    int AddressSize() const { return m_kind == TImageKind::Firmware ? 4 : 2; }
    [[nodiscard]] bool IsConverted() const { return m_converted; }
    TTransferFault Fault() const { return m_fault; }
    // The 1-based number of the HEX line at fault, 0 when none.
    std::size_t FaultLine() const { return m_faultLine; }
    // The length of the image the end frame announces, and its CRC (valid once converted).
    std::uint32_t ImageLength() const { return m_imageLength; }
    std::uint16_t ImageCrc() const { return m_imageCrc; }
    // The segments of a HEX image that were sent (start address and byte count), for the monitor and tests.
    struct TSegment {
        std::uint32_t address = 0;
        std::size_t length = 0;
    };
    const std::vector<TSegment>& Segments() const { return m_segments; }

    // Cuts the source into frames; the converted flag. A second call changes nothing. The stamp time written
    // into a firmware header is the time given (the kernel time by default).
    [[nodiscard]] bool Convert();
    [[nodiscard]] bool Convert(std::int32_t stampTime);
    void Rewind() { m_framePos = 0; }
    // The next frame's bytes (a ShortString's content) and the position moved past it; empty when nothing
    // was converted or every frame was handed out.
    std::string NextFrame();
    [[nodiscard]] bool IsDone() const { return m_framePos >= Size(); }
    // The bytes handed out so far (the progress of a transfer).
    std::size_t FramePosition() const { return m_framePos; }

    // Reads one line from the front of the text (removing it): the line ends at a carriage return or a line
    // feed (a CR LF pair counts once), at most 255 characters are kept, control characters are dropped.
    // False at an empty line or one without ":" (the end of the records), and false with count 255 when the
    // record is not sound. Exposed for the tests and the fuzz entry.
    [[nodiscard]] static bool ReadHexLine(std::string_view& text, THexRecord& record);

private:
    void CutRaw(std::span<const std::uint8_t> bytes, TBuffer& out);
    [[nodiscard]] bool AssembleHex(std::string& flat, std::vector<TSegment>& segments, std::int32_t stampTime);
    void AppendFrame(TBuffer& out, std::uint32_t address, std::span<const std::uint8_t> bytes) const;
    void AppendEndFrame(TBuffer& out, std::uint32_t length, std::uint16_t crc) const;

    TImageKind m_kind;
    TFrameLink m_link;
    bool m_converted = false;
    bool m_tried = false;
    std::size_t m_framePos = 0;
    TTransferFault m_fault = TTransferFault::None;
    std::size_t m_faultLine = 0;
    std::uint32_t m_imageLength = 0;
    std::uint16_t m_imageCrc = 0;
    std::vector<TSegment> m_segments;
};

// The operator's text for a fault: "Fichier Incompatible" and, for a HEX line, the line at fault.
std::string TransferFaultText(const TOrvanFileTransfert& image);
