#pragma once

// The records of a Virel alarm device: ESC, the digit 5, a kind letter, the body, one check byte and CR. The
// check byte makes the sum of every byte of the record, check included, a multiple of 64 and lies in 40..7F
// hex. Records the program sends carry even parity in bit 7 of every byte (CR included); bit 7 of what it
// receives is cleared before anything else.
//
// This is the codec the Virel exchange is built on: framing, the reader of received records (the lengths of
// the receive table; the device's bare acknowledgement ESC 5 ACK, which has no check byte, is taken as it
// comes) and the event record Q (140 bytes, fields framed by "[" and "]").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kProtocolVirel = 14;

// 40 hex + ((64 - (sum mod 64)) mod 64) for the bytes before it.
char VirelCheck(std::string_view bytes);
// ESC 5, the letter and body, the check byte, CR; with parity, even parity in bit 7 of every byte.
std::string VirelFrame(std::string_view letterAndBody, bool parity = true);
// The length of a received record from ESC through its check byte (the bare ACK: its three bytes); 0 for a
// letter the table does not know. `fourth` is the record's fourth byte when known (F records).
std::size_t VirelRecordLength(char letter, char fourth);

struct TVirelRecord {
    char letter = 0;
    std::string bytes; // from ESC through the check byte (the bare ACK: ESC 5 ACK)
};
// Takes the next whole record out of the input (bit 7 already cleared): leading bytes before ESC 5 are
// dropped; a letter outside the table leaves the input as it is (nothing); too few bytes: nothing; a check
// that fails empties the input (`badCheck` set). A good record is removed and returned.
std::optional<TVirelRecord> VirelNextRecord(std::string& input, bool& badCheck);

// The fields of an event record.
struct TVirelEvent {
    std::string id; // four digits, "...." without event
    std::string date; // DDMMYYhhmmss
    char kind = '?'; // ? . A D #
    char group = '0';
    std::string source; // 32: three-digit number, a blank, the class caption
    std::string state; // 16
    std::string caption; // 32
};
// The 140-byte record Q (its check byte included) for an event, or the record without event.
std::string VirelEventRecord(const TVirelEvent* event);
// The fields of a received Q record; nothing when it is not one (length or framing).
std::optional<TVirelEvent> VirelReadEvent(std::string_view record);
// The three-digit number of a source field ("123 Alarm" gives 123); -1 without one.
int VirelSourceNumber(std::string_view source);
