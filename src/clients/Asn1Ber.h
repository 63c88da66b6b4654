#pragma once

// The small ASN.1 BER toolkit the SNMP manager builds and reads its messages with, and the messages
// themselves: one GetRequest, GetNextRequest, SetRequest or SNMPv2-Trap per datagram.
//
// Reading is bounded by the bytes received: every length is checked against what is left before a
// byte is read, a length that claims more than is there gives an empty value and never reads past
// the end, and the long length form is accepted up to four length bytes. Writing uses the short
// length form while a part stays below 128 bytes and the long form beyond, so that a large binding
// is still well-formed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// BER tags the SNMP messages use.
inline constexpr std::uint8_t kBerInteger = 0x02;
inline constexpr std::uint8_t kBerBitString = 0x03;
inline constexpr std::uint8_t kBerOctetString = 0x04;
inline constexpr std::uint8_t kBerNull = 0x05;
inline constexpr std::uint8_t kBerOid = 0x06;
inline constexpr std::uint8_t kBerSequence = 0x30;
inline constexpr std::uint8_t kBerIpAddress = 0x40;
inline constexpr std::uint8_t kBerCounter = 0x41;
inline constexpr std::uint8_t kBerGauge = 0x42;
inline constexpr std::uint8_t kBerTimeTicks = 0x43;
inline constexpr std::uint8_t kBerUInteger32 = 0x47;

// PDU tags.
inline constexpr std::uint8_t kPduGetRequest = 0xA0;
inline constexpr std::uint8_t kPduGetNextRequest = 0xA1;
inline constexpr std::uint8_t kPduGetResponse = 0xA2;
inline constexpr std::uint8_t kPduSetRequest = 0xA3;
inline constexpr std::uint8_t kPduTrapV1 = 0xA4;
inline constexpr std::uint8_t kPduTrapV2 = 0xA7;

// SNMP type of a variable (0..9) and its BER tag; Table (9) has none and gives 0.
std::uint8_t SnmpTypeToTag(int type);
// The tag read back as a type: 0x06 gives 4 and any tag not listed gives 2 (OctetString).
int SnmpTagToType(std::uint8_t tag);

// A sub-identifier in base 128, most significant group first, bit 7 set on all bytes but the last.
std::string ASN1EncodeSubId(std::uint32_t value);
// Reads one sub-identifier from pos; stops at the end of the bytes (the value read so far is kept)
// and never reads past them. pos ends past the last byte read.
std::uint32_t ASN1DecodeSubId(std::size_t& pos, std::span<const std::uint8_t> bytes);
// Reads a BER length at pos: short form, or long form with up to 4 length bytes. Returns false
// (pos unchanged) when the length bytes are cut or more than 4; the length is not compared with
// what follows: the caller does that.
[[nodiscard]] bool ASN1DecodeLength(std::size_t& pos, std::span<const std::uint8_t> bytes, std::size_t& length);
// Appends a BER length: short form below 128, long form beyond.
void ASN1EncodeLength(std::string& out, std::size_t length);

// The object identifier's content bytes as dotted text, cut at 255 characters.
std::string ASN1OidToText(std::span<const std::uint8_t> content);
// Dotted text to the content bytes of an object identifier: "1.3" opens with 0x2B. Returns false for
// a field that is not a decimal number, fewer than two arcs or a first arc above 2.
[[nodiscard]] bool ASN1TextToOid(std::string_view text, std::string& content);

// One element read at pos. For a constructed tag (bit 0x20) pos stays at the start of its content,
// so that the caller reads the inner elements next. For a primitive tag pos moves past the value,
// and text holds its value as text (integers in decimal, object identifiers dotted, IP addresses
// dotted, strings as they are). ok is false when no tag could be read or the element's length goes
// past the end of the bytes: tag is then 5 (Null), text empty and pos at the end of the bytes.
struct Asn1Element {
    std::uint8_t tag = kBerNull;
    std::string text;
    std::size_t length = 0;
    bool ok = false;
};
Asn1Element ASN1DecodeTLV(std::size_t& pos, std::span<const std::uint8_t> bytes);

// The value of a binding: tag and content bytes.
struct SnmpValue {
    std::uint8_t tag = kBerNull;
    std::string content;
};
SnmpValue SnmpNull();
// A signed integer in 1, 2 or 4 bytes big-endian two's complement (1 byte for -128..127, 2 bytes for
// -32768..32767, 4 otherwise) under the given tag.
SnmpValue SnmpInteger(std::int32_t value, std::uint8_t tag = kBerInteger);
// An unsigned value (Counter, Gauge, TimeTicks, UInteger32) in the fewest bytes, with a leading zero
// byte where the top bit would be set.
SnmpValue SnmpUnsigned(std::uint32_t value, std::uint8_t tag);
SnmpValue SnmpOctets(std::string_view text);
SnmpValue SnmpOidValue(std::string_view dotted);

struct SnmpBinding {
    std::string oid; // dotted
    SnmpValue value;
};

struct SnmpMessage {
    int version = 0; // 0 SNMPv1, 1 SNMPv2c
    std::string community;
    std::uint8_t pdu = kPduGetRequest;
    std::int32_t requestId = 1;
    std::int32_t errorStatus = 0;
    std::int32_t errorIndex = 0;
    std::vector<SnmpBinding> bindings;
};

// Builds the datagram; returns an empty string when an identifier cannot be encoded.
std::string SnmpEncode(const SnmpMessage& message);

// The standard bindings a trap receiver expects first: sysUpTime.0 and snmpTrapOID.0.
inline constexpr std::string_view kOidSysUpTime = "1.3.6.1.2.1.1.3.0";
inline constexpr std::string_view kOidSnmpTrapOid = "1.3.6.1.6.3.1.1.4.1.0";
// The enterprise the system's traps and variables live under.
inline constexpr std::string_view kOidEnterprise = "1.3.6.1.4.1.47812";

// A trap for the configured version. SNMPv2c: an SNMPv2-Trap whose bindings open with sysUpTime.0
// (uptimeTicks, hundredths of a second) and snmpTrapOID.0 (trapOid), then the given ones. SNMPv1 has
// no SNMPv2-Trap: a Trap PDU with the enterprise trapOid minus its last arc (and minus a ".0" arc
// before it, so that receivers map it back to the same trapOid), agent address agentIp
// (4 bytes), generic trap 6 (enterpriseSpecific), the specific trap number = the last arc of trapOid,
// the time stamp and the given bindings.
std::string SnmpEncodeTrap(int version, std::string_view community, std::string_view trapOid, std::uint32_t uptimeTicks,
    const std::vector<SnmpBinding>& bindings, std::uint32_t agentIp = 0x7F000001);

// Reads a datagram. Returns false when it is not one SNMP message whose lengths all fit the bytes;
// a well-formed message with a binding it cannot read keeps the bindings read before it.
[[nodiscard]] bool SnmpDecode(std::span<const std::uint8_t> bytes, SnmpMessage& message);

// The value as text (as ASN1DecodeTLV gives it) for storing into a variable.
std::string SnmpValueText(const SnmpValue& value);
