// The own stack against the Linux kernel's stack over a TUN device in a private network namespace:
// the kernel pings the hub (also with fragmented requests), and a python3 UDP peer exchanges datagrams
// with a hub socket, small and large (fragmented both ways).

#include "TunLink.h"

#include <gtest/gtest.h>

namespace {

using TunLink = TTunLinkTest;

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
    // An echo on port 7777: whatever arrives goes back to the last sender at the next tick.
    auto opened = hub->OpenSocket(
        index, { kTunHubAddress, 7777 }, {},
        [](TTCPIPSocket& s, TTCPIPSocketEvent e) {
            if (e != TTCPIPSocketEvent::Data) return;
            (void)s.TxBuffer()->Append(s.RxBuffer()->Bytes());
            s.RxBuffer()->Clear();
        },
        true, TSocketProtocol::UDP);
    ASSERT_EQ(opened.status, TStatus::Ok);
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

} // namespace
