/*
 * Gives the same bytes as text to one network parser after another; the blocks share nothing but
 * that text. Most blocks check ranges or lengths, and three also write the parsed value out and
 * parse it again. Those round trips compare values and not texts, because an input may spell a
 * value otherwise than the writer does.
 */
#include "entries/FuzzOpNet.h"

#include "opcontrol/NetTools.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

void FuzzOpNet(std::span<const std::uint8_t> bytes)
{
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // The text need not be an address: whatever value comes out must survive being written and
    // read again.
    const TAddr address = AddrFromText(text);
    Check(AddrFromText(AddrToText(address)) == address, "FuzzOpNet: a dotted address does not read back");
    if (AddrIsDotted(text)) Check(AddrToText(address).size() <= 15, "FuzzOpNet: a dotted text longer than four bytes");

    TParamRecord record;
    RecordFromText(text, record);
    Check(record.protocolId <= 22 && record.mode <= 4 && record.peerKind <= 12 && record.mediaKind <= 3
            && record.netClass >= 0 && record.netClass <= 32767 && record.attempts <= 15 && record.status <= 18,
        "FuzzOpNet: a record value outside its range");
    Check(record.login.size() <= 63 && record.password.size() <= 15 && record.logOn.size() <= 63
            && record.phone.size() <= 31 && record.ppp.size() <= 31,
        "FuzzOpNet: a record text longer than its field");
    // The ranges and lengths are checked first, so a failure here points at the writer or at
    // reading its text back, not at an oversized field.
    TParamRecord back;
    RecordFromText(RecordToText(record), back);
    Check(back == record, "FuzzOpNet: a record read from text does not read back from its own text");

    const TSerialSettings serial = SerialSettingsParse(text);
    Check(serial.port >= 1 && serial.port <= 99 && serial.speedIndex <= 15 && serial.parity <= 4,
        "FuzzOpNet: serial settings outside their ranges");
    // Settings with a pipe are left out of the round trip; their ranges are still checked above.
    if (serial.pipe == 0)
        Check(SerialSettingsParse(SerialSettingsText(serial)) == serial, "FuzzOpNet: serial settings do not read back");
    const TSerialSettings fixed = SerialSettingsParseFixed(text);
    Check((fixed.speedIndex == 6 || fixed.speedIndex == 8 || fixed.speedIndex == 12) && fixed.parity == 0
            && fixed.dataBits == 1 && fixed.stopBits == 0,
        "FuzzOpNet: fixed serial settings not fixed");

    // An empty proxy passes, since an empty text is found at the start of any list.
    for (const int protocol : { 8, 9, 10 }) {
        const std::string proxy = ProxyFromText(text, protocol);
        Check(proxy.size() <= text.size() && text.find(proxy) != std::string_view::npos,
            "FuzzOpNet: a proxy that is not part of the list");
    }
    const std::string environment = ProxyFromEnvironmentText(text);
    Check(environment.size() <= 255 && environment.find('@') == std::string::npos,
        "FuzzOpNet: an environment proxy keeps its user or passes 255");

    const int code = SmtpReplyCode(text);
    Check(code >= 0 && code <= 999, "FuzzOpNet: a reply code outside 0..999");
    // An odd length gives the second half one byte more, 3 and 4 for seven bytes, so numbers of
    // unequal length are compared too.
    const std::size_t half = text.size() / 2;
    Check(PhoneMatch(text.substr(0, half), text.substr(half)) == PhoneMatch(text.substr(half), text.substr(0, half)),
        "FuzzOpNet: phone numbers match one way only");
}
