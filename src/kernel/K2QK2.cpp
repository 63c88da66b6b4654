/*
 * Builds and opens the container in this object's own bytes, while a second owned buffer holds the
 * body. Pack enciphers the body, swaps it in, puts header and fields in front and closes with a
 * CRC; Unpack checks the bytes, moves the body back out and deciphers it. Two bytes stand
 * exchanged in the stored form, so ReadHeader and Verify undo the exchange for their work and then
 * put it back. Extra fields have to be set before Pack, which writes them and empties their
 * buffer.
 */
#include "kernel/K2QK2.h"

#include "kernel/K2Cipher.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Tool.h"

#include <algorithm>
#include <cstring>

namespace {

// The fixed header byte that changes place with the container's last byte in the stored form: the second
// byte of the writer's build date.
constexpr std::size_t kSwapOffset = 29;
// Below this size nothing is exchanged, so offset 29 is known to exist and to differ from the last
// byte.
constexpr std::size_t kSwapMinimum = 48;
// The program's own version, first * 65536 + second * 256 + third: later headers are flagged.
constexpr std::uint32_t kOwnVersion = 4 * 65536 + 3 * 256 + 0;

// Writes the low n bytes, lowest first, on any machine: 0x324B with n = 2 gives 4B 32. At most 4
// bytes may be asked for, since shifting a 32-bit value by 32 or more is undefined.
void PutLe(std::uint8_t* out, std::uint32_t value, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Does no bounds check of its own; the callers test that n bytes are there.
std::uint32_t GetLe(const std::uint8_t* in, std::size_t n)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return value;
}

// These four identity bytes form one group, whose members accept each other's containers.
bool IsCompatibleKind(std::uint8_t kind) { return kind == 3 || kind == 7 || kind == 10 || kind == 13; }

} // namespace

TQK2::TQK2(
    std::uint8_t bodyKind, std::string_view key, std::uint8_t mode, std::size_t growStep, std::size_t initialCapacity)
    : TBuffer(initialCapacity, growStep)
    , m_bodyKind(bodyKind)
    , m_mode(mode)
    , m_key(StrCut(key))
{
    // A body kind other than QOD is not refused here; it gets a plain buffer, and CheckHeader
    // compares the number with the one in the container.
    if (bodyKind == kQK2BodyQod)
        m_body = std::make_unique<TQOD>(0, growStep);
    else
        m_body = std::make_unique<TBuffer>(0, growStep);
    // Pack compares these words with the configuration again and adds the product field when they
    // differ by then.
    m_identity1 = KernelConfig().HINDICE;
    m_identity2 = KernelConfig().SKIND;
    SetStamp(0, "", kStageRelease);
}

TQK2::~TQK2() = default;

// The extra fields and the last status stay as they are.
void TQK2::Clear()
{
    TBuffer::Clear();
    if (m_body) m_body->Clear();
}

void TQK2::SetStamp(TKernelTime date, std::string_view versionText, std::uint8_t stage)
{
    // With neither date nor text given, the stage argument is ignored too.
    if (date == 0 && versionText.empty()) {
        m_ownStamp = ProgramVersion();
        return;
    }
    VersionFromText(SecondsToText(date, kDateDay), versionText, stage, m_ownStamp);
}

void TQK2::SetNameOverride(std::string_view name) { m_nameOverride = StrCut(name); }

// Plain mode succeeds and leaves the buffer alone. The two AES modes differ only in the
// substitution table passed on, and an unknown mode fails before the buffer is touched.
bool TQK2::Encipher(TBuffer& buffer, std::uint8_t mode) const
{
    switch (mode) {
    case kQK2Plain:
        return true;
    case kQK2Aes:
        return EncryptBuffer(buffer, m_key, nullptr);
    case kQK2AesSubstituted:
        return EncryptBuffer(buffer, m_key, &CipherSubstitutionTable());
    default:
        return false;
    }
}

// Needs the mode and key used for enciphering. The mode is an argument because Unpack takes it
// from the container's header, while GetField uses the object's own.
bool TQK2::Decipher(TBuffer& buffer, std::uint8_t mode) const
{
    switch (mode) {
    case kQK2Plain:
        return true;
    case kQK2Aes:
        return DecryptBuffer(buffer, m_key, nullptr);
    case kQK2AesSubstituted:
        return DecryptBuffer(buffer, m_key, &CipherSubstitutionTable());
    default:
        return false;
    }
}

bool TQK2::Pack()
{
    m_status = TQK2Status::Correct;
    // An empty body counts as success, but no container is built and the present bytes stay.
    if (!m_body || m_body->IsEmpty()) return true;
    if (m_mode > kQK2AesSubstituted) {
        m_status = TQK2Status::OtherPlatform;
        return false;
    }
    // The mode has been checked before this point, because from here on the body may no longer be
    // plain.
    if (m_body->Size() > 0x7FFFFFFFu || !Encipher(*m_body, m_mode)) {
        m_status = TQK2Status::Damaged;
        return false;
    }

    const TKernelConfig& config = KernelConfig();
    // Names of their own length in a known mode: the fields cannot be refused.
    if (m_identity1 != config.HINDICE || m_identity2 != config.SKIND)
        (void)SetFieldText(kQK2FieldProduct, kQK2ProductText, TQK2Encipher::Enciphered);
    // The name field is left out for the standard product name; an override is written in either
    // case and wins over the identity text.
    std::string appName = KernelIdentityText() == kProductName ? std::string() : KernelIdentityText();
    if (!m_nameOverride.empty()) appName = m_nameOverride;
    if (!appName.empty()) (void)SetFieldText(kQK2FieldAppName, appName, TQK2Encipher::Enciphered);

    // Measured only now, after the fields above were added, or the header length would come out
    // too short. Fields of 30 bytes give 36 + 30 = 66.
    const std::size_t fieldsSize = m_fields ? m_fields->Size() : 0;
    const std::size_t headerLength = kQK2HeaderSize + fieldsSize;
    const std::size_t bodyLength = m_body->Size();
    std::array<std::uint8_t, kQK2HeaderSize> header {};
    PutLe(&header[0], kQK2Magic, 2);
    PutLe(&header[2], m_identity1, 4);
    PutLe(&header[6], m_identity2, 4);
    // This is the length after enciphering, which may differ from the plain one.
    PutLe(&header[10], static_cast<std::uint32_t>(bodyLength), 4);
    PutLe(&header[14], static_cast<std::uint32_t>(headerLength), 4);
    PutLe(&header[18], 0, 2);
    // LoadFields adds this word to its own offset to find the first field: 18 + 18 = 36, the end
    // of the fixed header.
    PutLe(&header[20], 18, 2);
    // The stamp keeps the three version numbers in bytes 7, 6 and 5, the weightiest in byte 7;
    // ReadHeader puts them back in the same places.
    header[22] = m_ownStamp[7];
    header[23] = m_ownStamp[6];
    header[24] = m_ownStamp[5];
    header[25] = m_mode;
    header[26] = m_bodyKind;
    header[27] = m_ownStamp[4];
    PutLe(&header[28], static_cast<std::uint32_t>(VersionDate(m_ownStamp)), 4);
    PutLe(&header[32], static_cast<std::uint32_t>(Now()), 4);
    m_header = header;
    m_headerLength = static_cast<std::uint32_t>(headerLength);

    // The container takes the enciphered body; header and fields go in front of it in one move.
    Swap(m_body.get());
    SetSize(headerLength + bodyLength, TFit::Loose);
    // Fetched after the resize, which may move the storage.
    std::uint8_t* data = Data();
    // Source and target overlap when the body is longer than the header, so memcpy would not do.
    // Header and fields may be written only after this move, as the body still lies where they go.
    std::memmove(data + headerLength, data, bodyLength);
    std::memcpy(data, header.data(), kQK2HeaderSize);
    if (fieldsSize > 0) std::memcpy(data + kQK2HeaderSize, m_fields->Data(), fieldsSize);

    std::uint8_t trailer[4];
    // The CRC covers header, fields and body before the marker exchange. Verify runs it over the
    // trailer as well and expects 0.
    PutLe(trailer, Crc32Update(kCrc32Start, Bytes()), 4);
    Append(trailer, 4);
    SwapMarker();
    // The fields are now part of the container, and left here they would be written again by the
    // next Pack. GetField reads them back from the container when this buffer is empty.
    if (m_fields) m_fields->Clear();
    return true;
}

// Uses up the container: once the body has moved out, a second call needs the bytes loaded again.
// A failure before that move leaves the container in place; a failure after it leaves a body that
// must not be used.
bool TQK2::Unpack()
{
    m_status = TQK2Status::Damaged;
    if (Size() <= kQK2HeaderSize || !ReadHeader(TQK2Fields::Without)) return false;

    if (IsPlain()) {
        // The plain variant: header, body, no trailer check, nothing enciphered.
        const std::size_t bodyLength = GetLe(Data() + 10, 4);
        Delete(0, m_headerLength, TFit::Loose);
        // Bytes past the stated length are cut off; a body shorter than stated is taken as it is.
        if (Size() > bodyLength) SetSize(bodyLength, TFit::Loose);
        m_body->Swap(this);
        m_status = TQK2Status::Correct;
        return true;
    }

    m_status = Verify();
    // OtherPlatform and NewerVersion are not in this list: such a container is still opened, and
    // the caller gets true together with that status.
    if (m_status == TQK2Status::Damaged || m_status == TQK2Status::NotQK2 || m_status == TQK2Status::OtherBody)
        return false;
    const TQK2Status verified = m_status;
    // The size is above 36 here, so subtracting 4 cannot wrap, and the upper bound keeps the body
    // length below from going negative.
    if (!ReadHeader(TQK2Fields::With) || m_headerLength < kQK2HeaderSize || m_headerLength > Size() - 4) {
        m_status = TQK2Status::Damaged;
        return false;
    }
    SwapMarker();
    // A container of 100 bytes with a header length of 60 leaves 100 - 60 - 4 = 36 bytes of body.
    const std::size_t bodyLength = Size() - m_headerLength - 4;
    std::memmove(Data(), Data() + m_headerLength, bodyLength);
    SetSize(bodyLength, TFit::Loose);
    m_body->Swap(this);

    // Taken from the header copy, because the container's bytes have left this buffer.
    const std::uint8_t mode = m_header[25];
    if (mode > kQK2AesSubstituted) {
        m_status = TQK2Status::OtherPlatform;
        return false;
    }
    // A body whose deciphered length word does not fit (damage behind a matching CRC, or the wrong key) is
    // refused rather than trusted.
    if (!Decipher(*m_body, mode)) {
        m_status = TQK2Status::Damaged;
        return false;
    }
    m_status = verified;
    return true;
}

// Leaves the body alone and the container in its stored form. As with Unpack, another platform or
// a newer version still gives true.
bool TQK2::Probe()
{
    if (!ReadHeader(TQK2Fields::Without))
        m_status = TQK2Status::Damaged;
    else
        m_status = Verify();
    return m_status != TQK2Status::Damaged && m_status != TQK2Status::NotQK2 && m_status != TQK2Status::OtherBody;
}

// Reads the header itself, so no earlier call is needed, and returns the result without storing it
// in the status. The header's contents are judged only after the CRC has proved right.
TQK2Status TQK2::Verify()
{
    if (Size() < 2 || GetLe(Data(), 2) != kQK2Magic) return TQK2Status::NotQK2;
    if (IsPlain()) return TQK2Status::Correct;
    if (!ReadHeader(TQK2Fields::Without)) return TQK2Status::Damaged;
    SwapMarker();
    const bool crcRight = Size() > 4 && Crc32Update(kCrc32Start, Bytes()) == 0;
    SwapMarker();
    return crcRight ? CheckHeader() : TQK2Status::Damaged;
}

// Works on the copy made by the last ReadHeader. The order of the tests decides which status is
// reported when several apply: platform first, then body kind, then version.
TQK2Status TQK2::CheckHeader()
{
    if (GetLe(m_header.data(), 2) != kQK2Magic) return TQK2Status::NotQK2;
    if (IsPlain()) return TQK2Status::Correct;
    if (!PlatformMatches()) return TQK2Status::OtherPlatform;
    if (m_header[26] != m_bodyKind) return TQK2Status::OtherBody;
    // Version 4.3.0 gives 262144 + 768 + 0 = 262912, the program's own; 4.3.1 gives 262913 and is
    // reported as newer.
    const std::uint32_t version
        = static_cast<std::uint32_t>(m_header[22]) << 16 | static_cast<std::uint32_t>(m_header[23]) << 8 | m_header[24];
    if (version > kOwnVersion) return TQK2Status::NewerVersion;
    return TQK2Status::Correct;
}

bool TQK2::ReadHeader(TQK2Fields fields)
{
    // Eighteen bytes reach just to the end of the header length word at offset 14.
    if (Size() < 18) return false;
    SwapMarker();
    const std::uint32_t headerLength = GetLe(Data() + 14, 4);
    // A header stated shorter than 36 bytes is copied as far as it goes and the rest stays 0; a
    // longer one is cut here, its fields being read by LoadFields.
    const std::size_t n = std::min<std::size_t>(headerLength, kQK2HeaderSize);
    if (Size() < n) {
        // Leaving without this second exchange would turn the container out of its stored form.
        SwapMarker();
        return false;
    }
    m_header.fill(0);
    std::memcpy(m_header.data(), Data(), n);
    m_headerLength = headerLength;
    const std::uint8_t stage = m_header[27];
    std::memcpy(m_containerStamp.data(), &m_header[28], 4);
    m_containerStamp[4] = stage > kStageRelease ? kStageAlpha : stage;
    m_containerStamp[5] = m_header[24];
    m_containerStamp[6] = m_header[23];
    m_containerStamp[7] = m_header[22];
    if (fields == TQK2Fields::With && GetLe(m_header.data(), 2) == kQK2Magic) LoadFields();
    SwapMarker();
    return true;
}

// Replaces the fields in memory with those of the container. Enciphered data are taken over as
// they are, with bit 7 in the id, and GetField deciphers them on request. If an id occurs twice,
// the later entry wins, because SetField removes the earlier one.
void TQK2::LoadFields()
{
    if (m_fields) m_fields->Clear();
    if (Size() < 22) return;
    const std::size_t first = GetLe(Data() + 20, 2);
    if (first == 0) return;
    // Entries never reach past the header length nor past the bytes there.
    const std::size_t end = std::min<std::size_t>(m_headerLength, Size());
    // With first = 18 the entries start at 36; an entry with 10 data bytes takes 15, so the next
    // starts at 51.
    std::size_t position = 18 + first;
    while (position + 5 <= end) {
        const std::uint8_t id = Data()[position];
        const std::uint32_t length = GetLe(Data() + position + 1, 4);
        // Written as a subtraction so that a huge length cannot wrap around; the loop condition
        // keeps the right side from going below 0.
        if (length > end - position - 5) break;
        (void)SetField(id, Data() + position + 5, length, TQK2Encipher::Plain); // an empty field is no field
        position += 5 + static_cast<std::size_t>(length);
    }
}

// Pack writes a header length of at least 36, so its containers are never taken for the plain
// variant.
bool TQK2::IsPlain() const
{
    if (Size() <= 4 || Size() < 18) return false;
    const std::uint8_t* data = Data();
    const std::size_t size = Size();
    return GetLe(data + size - 4, 4) == 0 && GetLe(data + 14, 4) < kQK2HeaderSize && GetLe(data, 2) == kQK2Magic;
}

// Only the low byte of the second identity word counts, stored at offset 6. Own 3 accepts 10 as
// one of the group, while 4 accepts only 4.
bool TQK2::PlatformMatches() const
{
    const std::uint8_t own = static_cast<std::uint8_t>(m_identity2);
    const std::uint8_t theirs = m_header[6];
    return own == theirs || (IsCompatibleKind(own) && IsCompatibleKind(theirs));
}

// Replaces a field with the same id, bit 7 ignored. An empty value is refused before the old field
// is removed, so it cannot serve to delete one.
bool TQK2::SetField(std::uint8_t id, const void* data, std::size_t length, TQK2Encipher encipher)
{
    if (length == 0 || length > 0x7FFFFFFFu) return false;
    if (!m_fields) m_fields = std::make_unique<TBuffer>(64, 64);
    RemoveField(id);
    std::uint8_t head[5];
    if (encipher == TQK2Encipher::Plain) {
        head[0] = id;
        PutLe(head + 1, static_cast<std::uint32_t>(length), 4);
        m_fields->Append(head, 5);
        m_fields->Append(data, length);
        return true;
    }
    // Enciphering works on a copy, which leaves the caller's data untouched and gives the length
    // to be written.
    TBuffer copy(length, 15);
    copy.Append(data, length);
    if (!Encipher(copy, m_mode)) return false;
    head[0] = static_cast<std::uint8_t>(id | kQK2FieldEnciphered);
    PutLe(head + 1, static_cast<std::uint32_t>(copy.Size()), 4);
    m_fields->Append(head, 5);
    m_fields->Append(copy.Data(), copy.Size());
    return true;
}

bool TQK2::SetFieldText(std::uint8_t id, std::string_view text, TQK2Encipher encipher)
{
    return SetField(id, text.data(), text.size(), encipher);
}

// Fields in memory answer first; the container is read only when there are none. The length stays
// 0 on failure and when only presence is asked for.
bool TQK2::GetField(std::uint8_t id, void* data, std::size_t& length, std::size_t capacity)
{
    length = 0;
    // A header that cannot be read leaves no fields, which the next line answers.
    if ((!m_fields || m_fields->IsEmpty()) && Probe()) (void)ReadHeader(TQK2Fields::With);
    if (!m_fields) return false;
    TQK2FieldHead head;
    std::size_t dataPosition = 0;
    std::size_t position = 0;
    while (NextField(head, dataPosition, position)) {
        if ((head.id & 0x7F) != (id & 0x7F)) continue;
        if (data == nullptr) return true;
        if (head.id & kQK2FieldEnciphered) {
            if (m_mode == kQK2Plain) return false;
            TBuffer copy(head.length, 15);
            copy.Append(m_fields->Data() + dataPosition, head.length);
            if (!Decipher(copy, m_mode)) return false;
            // The capacity is held against the deciphered size, not the stored one.
            if (copy.Size() > capacity) return false;
            std::memcpy(data, copy.Data(), copy.Size());
            length = copy.Size();
            return true;
        }
        if (head.length > capacity) return false;
        std::memcpy(data, m_fields->Data() + dataPosition, head.length);
        length = head.length;
        return true;
    }
    return false;
}

bool TQK2::GetFieldText(std::uint8_t id, std::string& text, std::size_t capacity)
{
    // Sized to the largest result first, so that GetField can write straight into the string, then
    // cut to the true length.
    text.assign(std::min<std::size_t>(capacity, kShortStringMax), '\0');
    std::size_t length = 0;
    if (!GetField(id, text.data(), length, text.size())) {
        text.clear();
        return false;
    }
    text.resize(length);
    return true;
}

// Takes the start of an entry in position and leaves the start of the next there. An entry at 0
// with 10 data bytes gives data position 5 and position 15. An entry reaching past the buffer ends
// the walk.
bool TQK2::NextField(TQK2FieldHead& head, std::size_t& dataPosition, std::size_t& position) const
{
    if (!m_fields || position > m_fields->Size() || m_fields->Size() - position < 5) return false;
    const std::uint8_t* data = m_fields->Data();
    head.id = data[position];
    head.length = GetLe(data + position + 1, 4);
    if (head.length > m_fields->Size() - position - 5) return false;
    dataPosition = position + 5;
    position = dataPosition + head.length;
    return true;
}

// Stops at the first match, which is enough because SetField calls this before appending and so
// keeps each id single.
void TQK2::RemoveField(std::uint8_t id)
{
    TQK2FieldHead head;
    std::size_t dataPosition = 0;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = position;
        if (!NextField(head, dataPosition, position)) return;
        if ((head.id & 0x7F) == (id & 0x7F)) {
            m_fields->Delete(start, position, TFit::Loose);
            return;
        }
    }
}

// Is its own inverse. Nothing records which form the bytes are in, so callers have to keep their
// calls paired.
void TQK2::SwapMarker()
{
    if (Size() < kSwapMinimum) return;
    std::uint8_t* data = Data();
    std::swap(data[kSwapOffset], data[Size() - 1]);
}
