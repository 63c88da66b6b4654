#pragma once

// A reader of SMS-SUBMIT PDUs (GSM 03.40) written apart from the code under test, so that what the
// driver sends is checked field by field.

#include <cstddef>
#include <string>
#include <vector>

// The fields of an SMS-SUBMIT, read octet by octet from its hexadecimal text.
struct TSubmitFields {
    int serviceCentreLength = -1;
    int firstOctet = -1;
    int reference = -1;
    int addressDigits = -1;
    int addressType = -1;
    std::string address;
    int protocolId = -1;
    int coding = -1;
    int validity = -1;
    int userLength = -1;
    std::vector<int> septets;
    std::string text; // septets below 128 read as ASCII where the default alphabet agrees with it
    std::size_t octetsAfterCentre = 0;
};

inline bool ReadSubmit(const std::string& hex, TSubmitFields& f)
{
    std::vector<int> o;
    if (hex.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) o.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::size_t p = 0;
    auto next = [&](int& v) {
        if (p >= o.size()) return false;
        v = o[p++];
        return true;
    };
    if (!next(f.serviceCentreLength)) return false;
    p += static_cast<std::size_t>(f.serviceCentreLength);
    const std::size_t tpduStart = p;
    if (!next(f.firstOctet) || !next(f.reference) || !next(f.addressDigits) || !next(f.addressType)) return false;
    for (int i = 0; i < (f.addressDigits + 1) / 2; ++i) {
        int b = 0;
        if (!next(b)) return false;
        f.address += static_cast<char>('0' + (b & 0x0F));
        if ((b >> 4) != 0x0F) f.address += static_cast<char>('0' + (b >> 4));
    }
    if (!next(f.protocolId) || !next(f.coding) || !next(f.validity) || !next(f.userLength)) return false;
    // Septet n sits at bit 7n of the user data, least significant bit first.
    for (int n = 0; n < f.userLength; ++n) {
        const std::size_t bit = static_cast<std::size_t>(n) * 7;
        const std::size_t at = p + bit / 8;
        if (at >= o.size()) return false;
        int value = o[at] >> (bit % 8);
        if (bit % 8 > 1 && at + 1 < o.size()) value |= o[at + 1] << (8 - bit % 8);
        f.septets.push_back(value & 0x7F);
        f.text += static_cast<char>(value & 0x7F);
    }
    f.octetsAfterCentre = o.size() - tpduStart;
    return p + (static_cast<std::size_t>(f.userLength) * 7 + 7) / 8 == o.size();
}
