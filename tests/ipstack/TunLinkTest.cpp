// The own stack against the Linux kernel's stack over a TUN device in a private network namespace:
// the kernel pings the hub (also with fragmented requests), and a python3 UDP peer exchanges datagrams
// with a hub socket, small and large (fragmented both ways); tshark reads a capture of that traffic.

#include "ipstack/TunLink.h"

#include "ipstack/PcapFile.h"

#include <gtest/gtest.h>

namespace {

using TunLink = TTunLinkTest;

// An echo on a hub UDP socket: whatever arrives goes back to the last sender at the next tick.
TTCPIPSocket* OpenUdpEcho(TNodTCPIP& hub, int index, std::uint16_t port)
{
    auto opened = hub.OpenSocket(
        index, { kTunHubAddress, port }, {},
        [](TTCPIPSocket& s, TTCPIPSocketEvent e) {
            if (e != TTCPIPSocketEvent::Data) return;
            s.TxBuffer()->Append(s.RxBuffer()->Bytes());
            s.RxBuffer()->Clear();
        },
        true, TSocketProtocol::UDP);
    return opened.status == TStatus::Ok ? opened.socket : nullptr;
}

TEST_F(TunLink, TheKernelPingsTheHubAlsoWithFragmentedRequests)
{
    TPeerProcess ping({ "ping", "-n", "-c", "3", "-i", "0.2", "-W", "2", "10.9.0.1" });
    ASSERT_TRUE(RunPeer(ping)) << ping.Output();
    EXPECT_EQ(ping.ExitCode(), 0) << ping.Output();
    EXPECT_NE(ping.Output().find("3 received"), std::string::npos) << ping.Output();

    const std::uint32_t before = hub->DatagramsReceived();
    TPeerProcess big({ "ping", "-n", "-c", "2", "-i", "0.2", "-W", "2", "-s", "4000", "10.9.0.1" });
    ASSERT_TRUE(RunPeer(big)) << big.Output();
    EXPECT_NE(big.Output().find("2 received"), std::string::npos) << big.Output();
    EXPECT_GE(hub->DatagramsReceived() - before, 6u) << "each request came in three fragments";
}

TEST_F(TunLink, APythonPeerExchangesDatagramsWithAHubSocket)
{
    ASSERT_NE(OpenUdpEcho(*hub, index, 7777), nullptr);
    const std::string script = R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(3)
s.bind(("10.9.0.2", 0))
s.sendto(b"hello own stack", ("10.9.0.1", 7777))
data, peer = s.recvfrom(65536)
print("small", data.decode(), peer[0], peer[1])
big = bytes(i % 251 for i in range(1400))
s.sendto(big, ("10.9.0.1", 7777))
data, peer = s.recvfrom(65536)
print("medium", data == big)
big = bytes(i % 253 for i in range(4000))
s.sendto(big, ("10.9.0.1", 7777))
got = b""
while len(got) < len(big):
    data, peer = s.recvfrom(65536)
    got += data
    print("piece", len(data))
print("large", got == big)
)";
    TPythonPeer peer(script);
    ASSERT_TRUE(RunPeer(peer)) << peer.Output();
    EXPECT_EQ(peer.ExitCode(), 0) << peer.Output();
    EXPECT_NE(peer.Output().find("small hello own stack 10.9.0.1 7777"), std::string::npos) << peer.Output();
    EXPECT_NE(peer.Output().find("medium True"), std::string::npos) << peer.Output();
    // At most MSS (MTU - 20) data bytes leave per datagram: 1480, 1480, 1040.
    EXPECT_NE(peer.Output().find("piece 1480\npiece 1480\npiece 1040\nlarge True"), std::string::npos) << peer.Output();
}

TEST_F(TunLink, TsharkFindsTheTrafficOfBothStacksWellFormed)
{
    if (::access("/usr/bin/tshark", X_OK) != 0) GTEST_SKIP() << "tshark is not installed";
    // Every datagram crossing the device, both ways, goes into the capture.
    TPcapFile capture;
    tun.SetReceiveHandler([this, &capture](std::span<const std::uint8_t> datagram) {
        capture.Add(datagram);
        (void)hub->ReceiveDatagram(datagram, index);
    });
    auto runPeer = [&](TPeerProcess& peer) {
        for (int i = 0; i < 3000 && !peer.Done(); ++i) {
            Step(2);
            std::uint8_t frame[2048];
            while (std::size_t n = hub->WriteNextFrame(index, frame)) {
                capture.Add({ frame, n });
                (void)tun.Send({ frame, n });
            }
        }
        return peer.Done();
    };
    ASSERT_NE(OpenUdpEcho(*hub, index, 7777), nullptr);

    TPeerProcess ping({ "ping", "-n", "-c", "2", "-i", "0.2", "-W", "2", "-s", "3000", "10.9.0.1" });
    ASSERT_TRUE(runPeer(ping)) << ping.Output();
    EXPECT_NE(ping.Output().find("2 received"), std::string::npos) << ping.Output();
    TPythonPeer udp(R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(3)
s.sendto(b"x" * 100, ("10.9.0.1", 7777))
print("small", len(s.recvfrom(65536)[0]))
s.sendto(bytes(range(256)) * 12, ("10.9.0.1", 7777))
got = 0
while got < 3072:
    got += len(s.recvfrom(65536)[0])
print("large", got)
)");
    ASSERT_TRUE(runPeer(udp)) << udp.Output();
    EXPECT_NE(udp.Output().find("small 100\nlarge 3072"), std::string::npos) << udp.Output();

    const std::string path = ::testing::TempDir() + "tun-link.pcap";
    ASSERT_TRUE(capture.Write(path));
    auto tshark = [&](const std::string& filter) {
        TPeerProcess reader({ "tshark", "-n", "-r", path, "-o", "ip.check_checksum:TRUE", "-o",
            "udp.check_checksum:TRUE", "-Y", filter, "-T", "fields", "-e", "frame.number", "-e", "_ws.col.Info" });
        EXPECT_TRUE(reader.WaitDone(60)) << "tshark did not end on " << filter << "; it wrote: " << reader.Output();
        EXPECT_EQ(reader.ExitCode(), 0) << filter;
        std::vector<std::string> lines;
        std::size_t at = 0;
        const std::string& out = reader.Output();
        while (at < out.size()) {
            const std::size_t end = out.find('\n', at);
            lines.push_back(out.substr(at, end - at));
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return lines;
    };
    // Nothing malformed, no bad checksum, no error of the dissectors, in either direction.
    const auto bad = tshark("_ws.malformed || _ws.expert.severity >= error || ip.checksum.status == \"Bad\" "
                            "|| udp.checksum.status == \"Bad\" || icmp.checksum.status == \"Bad\"");
    EXPECT_TRUE(bad.empty()) << bad.front();
    // The hub's answers, as tshark reassembles them: two echo replies sent in fragments, and the echoed
    // datagrams, the large one cut at the segment size.
    EXPECT_EQ(tshark("ip.src == 10.9.0.1 && icmp.type == 0 && icmp.resp_to").size(), 2u);
    EXPECT_GE(tshark("ip.src == 10.9.0.1 && ip.flags.mf == 1").size(), 4u) << "replies of 3008 bytes leave in pieces";
    EXPECT_EQ(tshark("ip.src == 10.9.0.1 && udp.srcport == 7777").size(), 4u) << "100, then 1480 + 1480 + 112";
    EXPECT_GT(capture.Count(), 12);
}

} // namespace
