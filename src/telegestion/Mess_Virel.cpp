// The Virel records: check byte, framing, the receive table, the event record.

#include "telegestion/Mess_Virel.h"

#include "telegestion/Mess_ESPA.h"
#include "telegestion/Mess_TAP.h"

namespace {

constexpr char kESC = 0x1B;
constexpr char kACK = 0x06;
constexpr char kCR = 0x0D;
constexpr std::size_t kEventLength = 140;

std::string Field(std::string_view text, std::size_t width, char pad)
{
    std::string field = "[" + FramedText(text, "[]").substr(0, width);
    field.append(width + 1 - field.size(), pad);
    return field + "]";
}

std::string Dots(std::size_t width) { return "[" + std::string(width, '.') + "]"; }

} // namespace

char VirelCheck(std::string_view bytes)
{
    unsigned sum = 0;
    for (char c : bytes) sum += static_cast<unsigned char>(c);
    return static_cast<char>(0x40 + ((64 - (sum % 64)) % 64));
}

std::string VirelFrame(std::string_view letterAndBody, bool parity)
{
    std::string record = std::string { kESC, '5' } + std::string(letterAndBody);
    record += VirelCheck(record);
    record += kCR;
    if (parity)
        for (char& c : record) c = static_cast<char>(TapEvenParity(static_cast<std::uint8_t>(c)));
    return record;
}

std::size_t VirelRecordLength(char letter, char fourth)
{
    switch (letter) {
    case kACK:
        return 3;
    case 'C':
        return 71;
    case 'E':
        return 7;
    case 'F':
        return fourth == 'N' ? 248 : 127;
    case 'H':
        return 14;
    case 'I':
    case 'J':
    case 'K':
    case 'R':
    case 'X':
        return 4;
    case 'P':
        return 5;
    case 'Q':
        return kEventLength;
    default:
        return 0;
    }
}

std::optional<TVirelRecord> VirelNextRecord(std::string& input, bool& badCheck)
{
    badCheck = false;
    // Leading bytes go until the data begins with ESC 5 (while more than two bytes remain).
    while (input.size() > 2 && !(input[0] == kESC && input[1] == '5')) input.erase(0, 1);
    if (input.size() <= 2 || input[0] != kESC || input[1] != '5') return std::nullopt;
    const char letter = input[2];
    const std::size_t length = VirelRecordLength(letter, input.size() > 3 ? input[3] : '\0');
    if (length == 0) return std::nullopt;
    if (letter == 'F' && input.size() <= 3) return std::nullopt;
    if (input.size() < length) return std::nullopt;
    TVirelRecord record { letter, input.substr(0, length) };
    // The bare acknowledgement has no check byte of its own.
    if (letter != kACK && VirelCheck(std::string_view(record.bytes).substr(0, length - 1)) != record.bytes.back()) {
        input.clear();
        badCheck = true;
        return std::nullopt;
    }
    input.erase(0, length);
    // The CR after a record is not part of it.
    if (!input.empty() && input[0] == kCR) input.erase(0, 1);
    return record;
}

std::string VirelEventRecord(const TVirelEvent* event)
{
    std::string record = std::string { kESC, '5', 'Q', 'N' };
    if (event == nullptr) {
        for (std::size_t width : { 4, 12, 8, 8, 1, 1, 1, 32, 16, 32 }) record += Dots(width);
    } else {
        record += Field(event->id, 4, '0');
        record += Field(event->date, 12, '0');
        record += Dots(8);
        record += Dots(8);
        record += "[D]";
        record += std::string("[") + event->kind + "]";
        record += std::string("[") + event->group + "]";
        record += Field(event->source, 32, ' ');
        record += Field(event->state, 16, ' ');
        record += Field(event->caption, 32, ' ');
    }
    record += VirelCheck(record);
    return record;
}

std::optional<TVirelEvent> VirelReadEvent(std::string_view record)
{
    if (record.size() != kEventLength || record[0] != kESC || record[1] != '5' || record[2] != 'Q') return std::nullopt;
    // Positions are 1-based in the record's description: substr(p - 1, n).
    auto at = [&](std::size_t position, std::size_t n) { return std::string(record.substr(position - 1, n)); };
    TVirelEvent event;
    event.id = at(6, 4);
    event.date = at(12, 12);
    event.kind = record[48];
    event.group = record[51];
    event.source = at(55, 32);
    event.state = at(89, 16);
    event.caption = at(107, 31);
    return event;
}

int VirelSourceNumber(std::string_view source)
{
    if (source.size() < 3) return -1;
    int number = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (source[i] < '0' || source[i] > '9') return -1;
        number = number * 10 + (source[i] - '0');
    }
    return number;
}
