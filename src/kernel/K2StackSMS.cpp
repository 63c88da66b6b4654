/*
 * Packs message records into byte images of one fixed size and runs a byte buffer as a queue of
 * them. Push appends the image of a record at the end; Pop decodes the image at offset 0 and, when
 * asked, deletes those bytes so that the next record moves to the front. No counter is kept beside
 * the bytes: the count is the buffer's size divided by the image size, so only whole images may
 * enter or leave it.
 */
#include "kernel/K2StackSMS.h"

#include <cstring>

namespace {

constexpr std::size_t kTimeAt = 1;
constexpr std::size_t kNumberAt = 5;
// 5 + 1 + 47 puts the text field at 53, and 53 + 1 + 160 gives the 214 bytes checked below.
constexpr std::size_t kTextAt = kNumberAt + 1 + SmsRecord::kNumberMax;
static_assert(kTextAt + 1 + SmsRecord::kTextMax == SmsRecord::kSize);

void PutShortString(std::uint8_t* at, std::string_view text, std::size_t max)
{
    std::size_t n = text.size() < max ? text.size() : max;
    at[0] = static_cast<std::uint8_t>(n);
    std::memcpy(at + 1, text.data(), n);
}

} // namespace

SmsRecord::TBytes SmsRecord::ToBytes() const
{
    TBytes bytes {};
    bytes[0] = static_cast<std::uint8_t>(sendState);
    auto t = static_cast<std::uint32_t>(time);
    // Low byte first, whatever the byte order of the machine.
    for (std::size_t i = 0; i < 4; ++i) bytes[kTimeAt + i] = static_cast<std::uint8_t>(t >> (8 * i));
    PutShortString(bytes.data() + kNumberAt, number, kNumberMax);
    PutShortString(bytes.data() + kTextAt, text, kTextMax);
    return bytes;
}

bool SmsRecord::FromBytes(const std::uint8_t* bytes)
{
    // Every check comes before the first assignment, which is what leaves the record untouched on
    // refusal.
    if (bytes == nullptr || bytes[0] > static_cast<std::uint8_t>(TSendState::Full) || bytes[kNumberAt] > kNumberMax
        || bytes[kTextAt] > kTextMax)
        return false;
    sendState = static_cast<TSendState>(bytes[0]);
    std::uint32_t t = 0;
    for (std::size_t i = 0; i < 4; ++i) t |= static_cast<std::uint32_t>(bytes[kTimeAt + i]) << (8 * i);
    time = static_cast<TKernelTime>(t);
    number.assign(reinterpret_cast<const char*>(bytes + kNumberAt + 1), bytes[kNumberAt]);
    text.assign(reinterpret_cast<const char*>(bytes + kTextAt + 1), bytes[kTextAt]);
    return true;
}

void SmsRecordClear(SmsRecord& record) { record = SmsRecord {}; }

TStackSMS::TStackSMS(std::size_t maxCount)
    : TBuffer(0, kGrowStep)
    , m_maxCount(maxCount)
{ }

bool TStackSMS::Push(const SmsRecord& record)
{
    if (Count() >= m_maxCount) return false;
    SmsRecord::TBytes bytes = record.ToBytes();
    Append(bytes.data(), bytes.size());
    return true;
}

bool TStackSMS::Pop(SmsRecord& record, TSmsPop mode)
{
    if (Count() == 0) return false;
    SmsRecord taken;
    if (!taken.FromBytes(Data())) return false;
    record = std::move(taken);
    if (mode == TSmsPop::Remove) {
        Delete(0, SmsRecord::kSize, TFit::Loose);
        if (Count() == 0) ClearShrink();
    }
    return true;
}

void TStackSMS::Clear() { ClearShrink(); }
