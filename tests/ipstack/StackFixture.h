#pragma once

// The own stack's fixture: the IP tree of the network tests plus a plain IP network "WAN" at
// 10.0.0.1/24 registered in the hub and up, and builders of IPv4, UDP and ICMP datagrams (checksums
// computed here, independently of the stack's writer).

#include "ipnet/TcpipFixtures.h"
#include "ipstack/TCPIP_IPv4.h"
#include "ipstack/TCPIP_UDP.h"

#include <cstdint>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

inline std::uint16_t TestChecksum(const TBytes& bytes, std::uint32_t sum = 0)
{
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0));
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

struct TDatagramSpec {
    TIPAddr source = 0x0A000002;
    TIPAddr destination = 0x0A000001;
    std::uint8_t protocol = 17;
    std::uint16_t identification = 7;
    std::uint16_t offset = 0; // bytes
    bool mf = false;
    std::uint8_t ttl = 30;
    TBytes options; // a multiple of 4
};

inline TBytes MakeDatagram(const TDatagramSpec& s, const TBytes& payload)
{
    const std::size_t headerLength = 20 + s.options.size();
    TBytes d(headerLength);
    d[0] = static_cast<std::uint8_t>(0x40 | headerLength / 4);
    const auto total = static_cast<std::uint16_t>(headerLength + payload.size());
    d[2] = total >> 8;
    d[3] = total & 0xFF;
    d[4] = s.identification >> 8;
    d[5] = s.identification & 0xFF;
    const std::uint16_t flags = static_cast<std::uint16_t>(s.offset / 8 | (s.mf ? 0x2000 : 0));
    d[6] = flags >> 8;
    d[7] = flags & 0xFF;
    d[8] = s.ttl;
    d[9] = s.protocol;
    for (int i = 0; i < 4; ++i) {
        d[12 + i] = static_cast<std::uint8_t>(s.source >> (24 - 8 * i));
        d[16 + i] = static_cast<std::uint8_t>(s.destination >> (24 - 8 * i));
    }
    std::copy(s.options.begin(), s.options.end(), d.begin() + 20);
    const std::uint16_t sum = TestChecksum(d);
    d[10] = sum >> 8;
    d[11] = sum & 0xFF;
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

inline TBytes MakeUdp(TIPAddr source, std::uint16_t sourcePort, TIPAddr destination, std::uint16_t destinationPort,
    const std::string& data)
{
    TBytes u(8);
    const auto length = static_cast<std::uint16_t>(8 + data.size());
    u[0] = sourcePort >> 8;
    u[1] = sourcePort & 0xFF;
    u[2] = destinationPort >> 8;
    u[3] = destinationPort & 0xFF;
    u[4] = length >> 8;
    u[5] = length & 0xFF;
    u.insert(u.end(), data.begin(), data.end());
    std::uint32_t pseudo
        = (source >> 16) + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF) + 17 + length;
    const std::uint16_t sum = TestChecksum(u, pseudo);
    u[6] = sum >> 8;
    u[7] = sum & 0xFF;
    return u;
}

inline TBytes MakeEcho(std::uint16_t identifier, std::uint16_t sequence, const std::string& data, std::uint8_t type = 8)
{
    TBytes m { type, 0, 0, 0, static_cast<std::uint8_t>(identifier >> 8), static_cast<std::uint8_t>(identifier),
        static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence) };
    m.insert(m.end(), data.begin(), data.end());
    const std::uint16_t sum = TestChecksum(m);
    m[2] = sum >> 8;
    m[3] = sum & 0xFF;
    return m;
}

constexpr TIPAddr kWanAddress = 0x0A000001; // 10.0.0.1
constexpr TIPAddr kPeerAddress = 0x0A000002; // 10.0.0.2

class TStackTest : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        wan = static_cast<TNodNetIP*>(TNod::Create(WanClass(), "WAN", *root));
        if (wan != nullptr && root->State() == TNodState::Running && wan->State() != TNodState::Running)
            wan->Command(TNodCommand::Start);
        ASSERT_NE(wan, nullptr);
        // Switched on first: a network that is off takes its interface down at its first tick.
        (void)wan->SetBool(true);
        Run(20);
        wan->SetAddress(kWanAddress);
        wan->SetMask(0xFFFFFF00);
        wan->InterfaceUp();
        index = wan->InterfaceIndex();
        ASSERT_GT(index, 0);
        hub->SetErrorHook([this](TIPDrop why) { drops.push_back(why); });
    }
    // The class of the WAN network (a plain IP network; the own-stack network for its channels).
    virtual const TNodClass& WanClass() const { return TNodNetIP::StaticClass(); }
    // The WAN as a fast link: the hub hands it every frame as soon as it is queued (kept here).
    void MakeWanFast()
    {
        hub->SetLinkWriter(
            index, [this](std::span<const std::uint8_t> frame) { written.emplace_back(frame.begin(), frame.end()); });
    }
    // Every frame the link of the WAN has been handed, or would send now.
    std::vector<TBytes> Frames()
    {
        std::vector<TBytes> out;
        out.swap(written);
        TBytes frame(2000);
        while (std::size_t n = hub->WriteNextFrame(index, frame))
            out.emplace_back(frame.begin(), frame.begin() + static_cast<long>(n));
        return out;
    }
    TIPAddr Receive(const TBytes& datagram) { return hub->ReceiveDatagram(datagram, index); }

    TNodNetIP* wan = nullptr;
    int index = 0;
    std::vector<TIPDrop> drops;
    std::vector<TBytes> written; // by the hub to the fast link
};
