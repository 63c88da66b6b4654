#pragma once

// Short messages in PDU mode (GSM 03.40) and the texts that AT commands carry to a modem.
//
// SmsSubmitPdu writes the SMS-SUBMIT of a message record as the upper-case hexadecimal text that follows
// "AT+CMGS=" and its prompt; SmsDeliverDecode reads the SMS-DELIVER that "AT+CMGR=" shows back into a
// record. Both are pure functions of their input: the modem driver owns the records and the line.
//
// The filters say which texts may go into a command at all. A dial string, an APN, a service-centre
// number or a PIN comes from the tree (a page, a saved file, a tele action): a quote, a ";" or a line end
// in it would end the command early and let the rest run as another command, so anything outside the
// characters the command allows is refused, never cut out silently.

#include "kernel/K2StackSMS.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The SMS-SUBMIT PDU of a record: no service-centre address (the modem's own), first octet 11, message
// reference 0, the destination address, protocol identifier and data coding 0 (7-bit default alphabet),
// validity 10 days, the user data. `tpduLength` gets the octet count that "+CMGS=" announces (everything
// but the leading service-centre octet). A text longer than one message (160 septets) is cut at the last
// whole character that fits.
std::string SmsSubmitPdu(const SmsRecord& record, int& tpduLength);

enum class TSmsDecode : std::uint8_t {
    Ok,
    Malformed, // not a PDU (odd length, not hexadecimal, too short, a length past the end)
    Unsupported, // a well-formed message that this decoder cannot render whole (8-bit data, a user-data
                 // header such as a part of a concatenated message, compressed text)
};

// Reads an SMS-DELIVER PDU (hexadecimal text, service-centre address first). The record is cleared, then
// gets the originating number ("+" in front for an international one, the letters of an alphanumeric
// one) and the text: 7-bit default alphabet with its escape table, or UCS2 rendered in the program's
// character set ("?" for characters it does not have), cut to 160 characters. The time is left 0 for the
// caller. Anything but Ok leaves the message where it is.
TSmsDecode SmsDeliverDecode(std::string_view hex, SmsRecord& record);

// ---- the texts of AT commands

// A dial string ("ATD" + prefixes + number): digits, "*", "#", "+", "A" to "D" and the dial modifiers
// "," "W" "P" "T" "!" "@" (upper or lower case), "&" right before "," (a pager's wait for its invitation
// tone), and ";" as the last character (a voice call); blanks,
// "-", "." and brackets, which modems ignore, are removed. False (out untouched) for anything else or an
// empty result.
[[nodiscard]] bool HayesDialText(std::string_view text, std::string& out);
// An access point name: letters, digits, "-", "." and "_" (3GPP labels), at most 31 characters.
[[nodiscard]] bool HayesApnAllowed(std::string_view apn);
// A service-centre number: an optional leading "+" and 1 to 20 digits.
[[nodiscard]] bool HayesCentreAllowed(std::string_view number);
// A SIM PIN as the driver sends it: exactly 4 digits.
[[nodiscard]] bool HayesPinAllowed(std::string_view pin);
