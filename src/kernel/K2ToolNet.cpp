#include "kernel/K2ToolNet.h"

#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"

std::string IPAddrToText(TIPAddr a)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24) text += '.';
        text += std::to_string((a >> shift) & 0xFFu);
    }
    return text;
}

TIPAddr IPAddrFromText(std::string_view text)
{
    TIPAddr a = 0;
    for (int field = 1; field <= 4; ++field) a = (a << 8) | StrToByte(StrExtractField(text, field, '.'));
    return a;
}

std::string SockAddrToText(const TSockAddr& x) { return IPAddrToText(x.address) + ":" + std::to_string(x.port); }

std::uint32_t NetGetLong(const std::uint8_t* memory)
{
    return static_cast<std::uint32_t>(memory[0]) << 24 | static_cast<std::uint32_t>(memory[1]) << 16
        | static_cast<std::uint32_t>(memory[2]) << 8 | memory[3];
}

std::uint16_t NetGetWord(const std::uint8_t* memory) { return static_cast<std::uint16_t>(memory[0] << 8 | memory[1]); }

void NetPutLong(std::uint8_t* memory, std::uint32_t value)
{
    memory[0] = static_cast<std::uint8_t>(value >> 24);
    memory[1] = static_cast<std::uint8_t>(value >> 16);
    memory[2] = static_cast<std::uint8_t>(value >> 8);
    memory[3] = static_cast<std::uint8_t>(value);
}

void NetPutWord(std::uint8_t* memory, std::uint16_t value)
{
    memory[0] = static_cast<std::uint8_t>(value >> 8);
    memory[1] = static_cast<std::uint8_t>(value);
}

std::string HttpContentTypeLine(int kind)
{
    static constexpr const char* kTypes[]
        = { "application/octet-stream", "text/plain", "image/*", "text/html", "image/gif", "image/jpeg" };
    if (kind < 1 || kind > 6) return {};
    return std::string("Content-Type: ") + kTypes[kind - 1];
}

std::uint16_t ReplyCode(std::string_view line)
{
    if (line.size() < 3 || (line.size() > 3 && line[3] != ' ')) return 0;
    return StrToWord(line.substr(0, 3));
}

std::string MasterSlaveText(int role)
{
    if (role < 0 || role > 2) return {};
    return IntlText(kTextLinkRoles[role]);
}

std::string ChannelModeText(int mode)
{
    if (mode == 0) return "---";
    if (mode < 1 || mode > 4) return {};
    return IntlText(kTextChannelModes[mode - 1]);
}

std::string SendStateText(int state)
{
    if (state == 0) return "---";
    if (state < 1 || state > 7) return {};
    return IntlText(kTextSendStates[state - 1]);
}

std::string PeerKindText(int kind)
{
    if (kind < 0 || kind > 13) return {};
    return StrExtractField(
        "Divers|Men|PC|VIREL|e-VIREL|DORVAN|MARDO|BRANT|BRANT-LAN|VEXO|Print|ZNR|OLMA|Pager", kind + 1, '|');
}

bool ProtocolSetsIntersect(const TProtocolSet& x, const TProtocolSet& y)
{
    for (int n = 0; n <= kProtocolMax; ++n)
        if (x.Contains(n) && y.Contains(n)) return true;
    return false;
}

void ConnParamsClear(ConnParams& record) { record = ConnParams {}; }

ConnParams ConnParamsInit(std::int32_t networkClassCode, std::uint8_t protocol, std::string_view identity,
    std::uint8_t kind, std::uint8_t option, std::string_view logOn, std::string_view password, std::string_view login)
{
    ConnParams record;
    record.NetworkClassCode = networkClassCode;
    record.ProtocolId = protocol;
    record.SetIdentity(identity);
    record.Kind = kind;
    record.Option = option;
    record.SetLogOn(logOn);
    record.SetPassword(password);
    record.SetLogin(login);
    return record;
}
