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

// ---- the exchange
//
// TMessagerieVirel (protocol 14) gives a connection one TSocketVirel, which plays one of two roles chosen by
// the connection's kind:
//   server (a server connection or a link it accepted): the device polls (P) and gets the next journal
//     event of the call's user as a Q record, or the record without event (which ends the call's delivery);
//     its acknowledgement (R or X) raises the user's last-event ids and is answered with ACK. Without a
//     call, the system user's events are served only when the connection's "Rights of user SYSTEM" is set.
//     15 s without a valid record closes the link with 13.
//   client: the program polls (ESC 5 P N) every 10 s, three polls without an event record close it with 15;
//     the record without event ends the exchange with four blanks and ESC 9 g. An event record is written
//     into the journal under the connection's QorNet site (once: the device repeats an event until it has
//     the acknowledgement) and acknowledged (ESC 5 R); with any other site the exchange ends.
//   A call routed for one site (TATActionTeleAlarmRTCRouting) serves only the events of that site.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"

class TNodUser;
class TJrnlEvent;
class TNodRessIESiteTele;

enum class TVirelState : std::uint8_t {
    Start = 0,
    ServerWait = 1,
    ClientPoll = 2,
    ClientWait = 3,
    ClientEnd = 7,
    Closing = 8,
};

// The fields of a journal event as the Q record carries them.
TVirelEvent VirelEventOf(const TJrnlEvent& event);

class TSocketVirel final : public TSocketMono {
public:
    static constexpr std::int32_t kServerSeconds = 15;
    static constexpr std::int32_t kPollSeconds = 10;
    static constexpr std::size_t kInputMax = 1024;

    using TSocketMono::TSocketMono;

    TVirelState State() const { return m_state; }
    std::int32_t PendingId() const { return m_pendingId; }

    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;

private:
    [[nodiscard]] bool ServerRole() const;
    TNodUser* ServedUser() const;
    void SendRecord(std::string_view bytes);
    void OnRecord(const TVirelRecord& record);
    // The QorNet site linked to the connection; nil for none or another kind of site.
    TNodRessIESiteTele* QorNetSite() const;
    // The device's event into the journal under the site; false when it was there already (or no journal).
    bool JournalEvent(TNodRessIESiteTele& site, const TVirelEvent& event);

    TVirelState m_state = TVirelState::Start;
    std::int32_t m_deadline = 0; // seconds since start
    std::uint8_t m_polls = 0;
    std::int32_t m_pendingId = 0;
    std::string m_input;
};

class TMessagerieVirel final : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};

bool RegisterVirelProtocol(TProtocolRegistry& registry);
