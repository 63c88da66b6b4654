#pragma once

// QOP on the wire: the message header and the names traces give its parts, the fragments a message is cut
// into (size announcement, 1- or 3-byte fragment header, "more" bit), the frame around each fragment
// (CRC-16/MODBUS low byte first, STX/DLE/ETX stuffing with the escaped byte's bit 7 inverted), the cutter
// that takes frames out of received bytes and the reassembly of fragments into messages.
//
// Nothing here knows about handlers or sessions: the handler (qop/Mess_QOP.h) calls these one frame per
// tick. Every read of received bytes is bounded; what cannot be a frame, a fragment or a message is dropped
// whole, and nothing received can make a buffer here grow past its cap.

#include "kernel/K2Buffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Message codes (the high four bits of the header byte).
namespace TQopCode {
inline constexpr std::uint8_t ReadQOD = 1;
inline constexpr std::uint8_t WriteQOD = 2;
inline constexpr std::uint8_t ReadValue = 3;
inline constexpr std::uint8_t WriteValue = 4;
inline constexpr std::uint8_t LinkStart = 5;
inline constexpr std::uint8_t LinkValue = 6;
inline constexpr std::uint8_t LinkStop = 7;
inline constexpr std::uint8_t Ping = 8;
inline constexpr std::uint8_t Edite = 9;
inline constexpr std::uint8_t Agent = 10;
inline constexpr std::uint8_t Pong = 11;
inline constexpr std::uint8_t LinkAck = 12;
inline constexpr std::uint8_t RepValue = 13;
inline constexpr std::uint8_t RepQOD = 14;
inline constexpr std::uint8_t Status = 15;
} // namespace TQopCode

// The status byte of Status and Pong answers.
namespace TQopStatus {
inline constexpr std::uint8_t Ok = 0;
inline constexpr std::uint8_t Busy = 1;
inline constexpr std::uint8_t NotFound = 2;
inline constexpr std::uint8_t NotPermiss = 3;
inline constexpr std::uint8_t ErrSeq = 4;
inline constexpr std::uint8_t TooBig = 5;
inline constexpr std::uint8_t TimeLimit = 6;
inline constexpr std::uint8_t FullSyncro = 7;
inline constexpr std::uint8_t ErrTrame = 8;
inline constexpr std::uint8_t ErrProcess = 9;
} // namespace TQopStatus

// The flags byte of ReadQOD, WriteQOD and RepQOD.
namespace TQopFlag {
inline constexpr std::uint8_t A = 0x01;
inline constexpr std::uint8_t C = 0x02;
inline constexpr std::uint8_t N = 0x10;
inline constexpr std::uint8_t Replace = 0x20; // O: WriteQOD replaces a child of the same name
inline constexpr std::uint8_t Shallow = 0x40; // S: ReadQOD gives the node and its direct children only
inline constexpr std::uint8_t Records = 0x80; // R: ReadQOD gives full records (attributes, class, name)
} // namespace TQopFlag

// The action byte of Edite.
namespace TQopEdit {
inline constexpr std::uint8_t ChildCreate = 1;
inline constexpr std::uint8_t Kill = 2;
inline constexpr std::uint8_t Rename = 3;
inline constexpr std::uint8_t Duplique = 4;
inline constexpr std::uint8_t MoveFirst = 5;
inline constexpr std::uint8_t MovePrev = 6;
inline constexpr std::uint8_t MoveNext = 7;
inline constexpr std::uint8_t MoveLast = 8;
inline constexpr std::uint8_t PublicSet = 17;
inline constexpr std::uint8_t PublicClear = 18;
inline constexpr std::uint8_t Last = 18;
} // namespace TQopEdit

constexpr std::uint8_t QopHeader(std::uint8_t code, std::uint8_t sequence)
{
    return static_cast<std::uint8_t>((code << 4) | (sequence & 0x0F));
}
constexpr std::uint8_t QopCodeOf(std::uint8_t header) { return static_cast<std::uint8_t>(header >> 4); }
constexpr std::uint8_t QopSequenceOf(std::uint8_t header) { return static_cast<std::uint8_t>(header & 0x0F); }

// "QOP_ReadValue  " ...: the code's trace name padded to 15 characters; "QOP_?          " for none.
std::string_view QopMessageName(std::uint8_t code);
// "QOP_Ok" ... "QOP_ErrProcess"; "?" beyond 9.
std::string_view QopStatusName(std::uint8_t status);
// "[ac--nosr]" with the letter of every set bit upper-cased.
std::string QopFlagsText(std::uint8_t flags);
// "ChildCreate" ... "PublicClear"; empty for 0 and beyond 18.
std::string_view QopEditName(std::uint8_t action);
// The start of every trace line: the sequence on two digits, a blank, the padded message name.
std::string QopTracePrefix(std::uint8_t sequence, std::uint8_t code);

// ---- sending

// The frame size of a channel that says none (and of the TCP links, whose socket buffer size says nothing
// of a frame).
inline constexpr int kQopDefaultMaxFrame = 1024;
// The smallest frame a channel may ask for: below it the headers and the CRC would not leave a byte.
inline constexpr int kQopMinMaxFrame = 32;
// The size announcement: 0xFF and the message size, low byte first.
inline constexpr std::uint8_t kQopAnnounce = 0xFF;
inline constexpr std::size_t kQopAnnounceSize = 5;
inline constexpr std::uint8_t kQopMore = 0x80;
inline constexpr std::uint8_t kQopLongHeader = 0x40;
inline constexpr std::uint32_t kQopFragmentMax = 0x3FFFFF; // 22 bits in a three-byte header

// The channel's maximum frame size as the fragmenter uses it: the default for 0 or less, at least
// kQopMinMaxFrame.
int QopUsableFrame(int maxFrame);
// The bytes of message a frame of that size carries, before the announcement and the fragment header:
// ((maxFrame - 2) div 2) - 2, so that a frame whose every byte is stuffed still fits.
int QopFragmentLimit(int maxFrame);

enum class TQopAnnouncement : std::uint8_t {
    WhenFragmented, // protocol 3: only a message that does not fit one fragment announces its size
    Always, // protocol 4
};

// What one call of QopNextFrame did.
struct TQopSent {
    bool announced = false; // the frame carries the size announcement
    std::uint32_t announcedSize = 0;
    bool last = false; // the message has gone out whole
};

// Cuts the next fragment of the message held in `outgoing` (from its read position, which advances) into
// `frame` (emptied first), framed and stuffed; `fragment` is the number of the fragment to send, advanced
// (or set back to 0 after the last one). Nothing is done (and `last` is set) when no byte is left.
TQopSent QopNextFrame(
    TBuffer& outgoing, std::uint32_t& fragment, TQopAnnouncement announcement, int maxFrame, TBuffer& frame);

// A whole message framed as the handler would send it, frame after frame, into one buffer (tests, peers).
void QopFrameMessage(
    std::span<const std::uint8_t> message, TQopAnnouncement announcement, int maxFrame, TBuffer& frames);

// ---- receiving

// Bytes without an ETX are held for a frame to come up to this size; past it they are dropped.
inline constexpr std::size_t kQopInputMax = 65536;
// A message reassembled from fragments is dropped beyond this size.
inline constexpr std::size_t kQopMessageMax = 4u * 1024 * 1024;
// What a peer that has not logged in may send: a Ping with its login, or a pushed block (at most 1300 bytes
// of lines and its header), fit with room to spare; so does their frame, stuffed.
inline constexpr std::size_t kQopStrangerMessageMax = 4096;
inline constexpr std::size_t kQopStrangerInputMax = 2 * kQopStrangerMessageMax + 64;

enum class TQopCut : std::uint8_t {
    NeedMore, // no ETX yet: nothing taken
    Dropped, // bytes up to an ETX taken and dropped (no STX, a bad escape, a bad CRC, too short)
    Frame, // `frame` holds a fragment, its CRC checked and removed
};
// Takes the bytes of `input` from `from` up to and including the first ETX; when they hold an STX, the bytes
// after the last STX (an earlier one began a frame cut short) are unstuffed and checked into `frame` (emptied
// first). Unread input without ETX beyond kQopInputMax is dropped (Dropped). `from` marks what has been read:
// the bytes before it stay until all of the buffer is read (it is then emptied) or until QopAppendInput needs
// their room, so that cutting n frames from one buffer moves none of its bytes.
TQopCut QopCutFrame(TBuffer& input, std::size_t& from, TBuffer& frame);
// The same for a buffer holding only unread bytes: the bytes taken are deleted at once.
TQopCut QopCutFrame(TBuffer& input, TBuffer& frame);
// Appends received bytes after the unread input (from `from` on), the input never holding more than
// kQopMessageMax bytes. The bytes already read leave first (`from` back to 0) when the new ones would pass the
// cap with them, or when they would not fit in the input's block and the read bytes are at least half of it:
// read bytes never cost a received byte, and the block grows only while they are less than half of it (at
// most about twice the unread bytes and the new ones). Full when the unread bytes and the new ones pass the
// cap, ErrorMemory when the block cannot grow (nothing appended; the read bytes may have left).
[[nodiscard]] TStatus QopAppendInput(TBuffer& input, std::size_t& from, std::span<const std::uint8_t> bytes);

// The start of a received fragment.
struct TQopFragment {
    bool announced = false;
    std::uint32_t announcedSize = 0; // the last announcement's
    std::uint32_t number = 0;
    bool more = false;
    std::size_t payload = 0; // offset of the message bytes in the fragment
};
// Reads the announcements and the fragment header; false when they are cut short.
[[nodiscard]] bool QopParseFragment(std::span<const std::uint8_t> bytes, TQopFragment& fragment);

enum class TQopTake : std::uint8_t {
    Partial, // taken, more fragments to come
    Complete, // the message is whole (Message())
    Dropped, // out of sequence or too big: the message and the fragment are gone
};

// The fragments of the message being received.
class TQopReassembly {
public:
    TQopReassembly();
    TQopTake Take(const TQopFragment& fragment, std::span<const std::uint8_t> payload);
    // The caps of what is taken from now on: the message's size (kQopMessageMax at most) and the unread
    // input without a frame end (kQopInputMax at most).
    void SetLimits(std::size_t messageMax, std::size_t inputMax);
    std::size_t MessageLimit() const { return m_limit; }
    std::size_t InputLimit() const { return m_inputLimit; }
    // The header byte of the last message dropped for passing its cap (the first byte it had), once; nothing
    // when none was, or when it had no byte yet.
    std::optional<std::uint8_t> TakeOversized();
    // Reset, and the message's room given back when it grew past a few fragments.
    void Release();
    TBuffer& Message() { return m_message; }
    const TBuffer& Message() const { return m_message; }
    std::uint32_t Expected() const { return m_expected; }
    // After a complete message has been used, or to drop what was received (a cut frame with it).
    void Reset();

    // The handler's reception, in three steps that a send under way may hold apart:
    // - Cut: QopCutFrame from the input (same bytes taken, same answers), the frame kept here: a fragment
    //   whose headers end before its CRC is unstuffed straight after the message, where its bytes will
    //   stay, the message itself unchanged; any other frame into a frame buffer as QopCutFrame does.
    // - ParseCut: the headers of the cut frame (QopParseFragment); false when they are cut short, the frame
    //   then dropped.
    // - TakeCut: Take of the cut frame's message bytes; the frame is used either way.
    TQopCut Cut(TBuffer& input, std::size_t& from);
    [[nodiscard]] bool ParseCut(TQopFragment& fragment);
    TQopTake TakeCut(const TQopFragment& fragment);

private:
    TBuffer m_message;
    std::uint32_t m_expected = 0;
    std::size_t m_limit = kQopMessageMax;
    std::size_t m_inputLimit = kQopInputMax;
    std::optional<std::uint8_t> m_oversized;
    // The cut frame: None, its message bytes after the message (Placed, with its parsed headers), or whole
    // in m_frame (Framed).
    enum class TCutState : std::uint8_t {
        None,
        Placed,
        Framed,
    };
    TCutState m_cut = TCutState::None;
    TQopFragment m_placedFragment;
    std::size_t m_placedSize = 0;
    TBuffer m_frame { 1024, 1024 };
};

// ---- traces

// How many leading bytes of a block the channel's monitor may show: up to the first frame that carries
// the start of a Ping (whose login holds a password) or a later fragment of a message (which may be the
// rest of one); the whole block when it holds neither.
std::size_t QopShownBytes(std::string_view bytes);
