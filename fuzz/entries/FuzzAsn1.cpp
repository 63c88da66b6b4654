#include "entries/FuzzAsn1.h"

#include "clients/Asn1Ber.h"
#include "platform/os/Check.h"

#include <string>

void FuzzAsn1(std::span<const std::uint8_t> bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t before = pos;
        const Asn1Element element = ASN1DecodeTLV(pos, bytes);
        Check(pos <= bytes.size(), "FuzzAsn1: an element read left the position past the end");
        Check(!element.ok || element.length <= bytes.size(), "FuzzAsn1: an element longer than the bytes");
        // A constructed element leaves the position at its content, which still moves it past the tag.
        Check(pos > before, "FuzzAsn1: an element read did not advance");
    }

    SnmpMessage message;
    // A v1 Trap has its own body layout, which only traps are built with.
    if (!SnmpDecode(bytes, message) || message.pdu == kPduTrapV1) return;
    // Identifiers read are dotted text that encodes again, unless cut at 255 characters.
    bool encodable = true;
    for (const SnmpBinding& binding : message.bindings) {
        std::string oid;
        encodable = encodable && ASN1TextToOid(binding.oid, oid);
    }
    if (!encodable) return;
    const std::string again = SnmpEncode(message);
    Check(!again.empty(), "FuzzAsn1: a message read back does not encode");
    SnmpMessage reread;
    Check(SnmpDecode({ reinterpret_cast<const std::uint8_t*>(again.data()), again.size() }, reread),
        "FuzzAsn1: a message written does not read back");
    Check(reread.community == message.community && reread.pdu == message.pdu
            && reread.bindings.size() == message.bindings.size(),
        "FuzzAsn1: a message read back differs");
    for (std::size_t i = 0; i < message.bindings.size(); ++i)
        Check(reread.bindings[i].oid == message.bindings[i].oid
                && reread.bindings[i].value.content == message.bindings[i].value.content,
            "FuzzAsn1: a binding read back differs");
}
