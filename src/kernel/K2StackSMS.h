#pragma once

// A bounded first-in first-out queue of short-message records, kept back to back in one byte buffer,
// the oldest first. The modem protocol and the tele-alarm agents queue messages in it before they go
// and take them out in order. It stores records only: it neither encodes nor decodes them.

#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One queued message. Its stored form is 214 bytes: the send state, the time it was made (4 bytes), the
// destination number (a length byte and 47 characters) and the text (a length byte and 160 characters).
struct SmsRecord {
    static constexpr std::size_t kSize = 214;
    static constexpr std::size_t kNumberMax = 47;
    static constexpr std::size_t kTextMax = 160;

    TSendState sendState = TSendState::None;
    TKernelTime time = 0;
    std::string number; // at most 47 characters
    std::string text; // at most 160 characters

    void SetNumber(std::string_view value) { number = std::string(value.substr(0, kNumberMax)); }
    void SetText(std::string_view value) { text = std::string(value.substr(0, kTextMax)); }
    bool operator==(const SmsRecord&) const = default;

    using TBytes = std::array<std::uint8_t, kSize>;
    // The stored form; texts longer than their fields are cut.
    TBytes ToBytes() const;
    // Refuses (false, record untouched) a stored form whose state or lengths are out of range.
    [[nodiscard]] bool FromBytes(const std::uint8_t* bytes);
};

// Every field zero or empty.
void SmsRecordClear(SmsRecord& record);

class TStackSMS : public TBuffer {
public:
    static constexpr std::size_t kGrowStep = 8 * SmsRecord::kSize;

    explicit TStackSMS(std::size_t maxCount);

    // Empties the queue and gives its memory back.
    void Clear() override;

    std::size_t MaxCount() const { return m_maxCount; }
    std::size_t Count() const { return Size() / SmsRecord::kSize; }
    std::size_t FreeCount() const { return m_maxCount > Count() ? m_maxCount - Count() : 0; }
    // Appends a copy; false when full or when memory runs out.
    [[nodiscard]] bool Push(const SmsRecord& record);
    // Copies the oldest record; false when empty. With TSmsPop::Remove it is taken out, and the buffer's
    // memory is given back once the queue is empty.
    enum class TSmsPop : std::uint8_t {
        Peek,
        Remove,
    };
    [[nodiscard]] bool Pop(SmsRecord& record, TSmsPop mode);

private:
    std::size_t m_maxCount;
};
