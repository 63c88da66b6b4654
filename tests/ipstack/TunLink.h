#pragma once

// A link between the hub and the Linux kernel's own stack for tests: a private network namespace
// (entered by this thread, left at the end), a TUN device in it with the kernel's address 10.9.0.2/24,
// and an IP network of the hub at 10.9.0.1 whose datagrams travel over the device. Peers started while
// the namespace is entered (ping, python3) live in it. A machine without TUN or without the right to
// make namespaces gets a reason to skip with.

#include "ipstack/StackFixture.h"
#include "platform/net/TunDevice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

constexpr TIPAddr kTunHubAddress = 0x0A090001; // 10.9.0.1
constexpr const char* kTunKernelAddress = "10.9.0.2";

class TNetNamespace {
public:
    TNetNamespace() = default;
    ~TNetNamespace() { Leave(); }
    TNetNamespace(const TNetNamespace&) = delete;
    TNetNamespace& operator=(const TNetNamespace&) = delete;

    // Empty when entered; else why not.
    std::string Enter()
    {
        if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun on this machine";
        m_original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_original < 0) return "cannot read this process's network namespace";
        if (::unshare(CLONE_NEWNET) != 0) {
            ::close(m_original);
            m_original = -1;
            return "cannot make a network namespace (run as root): " + std::string(std::strerror(errno));
        }
        return Run({ "ip", "link", "set", "lo", "up" }) ? "" : "ip link set lo up failed (iproute2 missing?)";
    }
    void Leave()
    {
        if (m_original < 0) return;
        (void)::setns(m_original, CLONE_NEWNET);
        ::close(m_original);
        m_original = -1;
    }
    // A command run to its end inside the namespace.
    static bool Run(std::vector<std::string> argv)
    {
        TPeerProcess process(std::move(argv));
        for (int i = 0; i < 500 && !process.Done(); ++i) ::usleep(10000);
        return process.Done() && process.ExitCode() == 0;
    }

private:
    int m_original = -1;
};

class TTunLinkTest : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        const std::string why = ns.Enter();
        if (!why.empty()) GTEST_SKIP() << "TUN link test skipped: " << why;
        ASSERT_TRUE(tun.Open("dtun0")) << tun.Error();
        ASSERT_TRUE(
            TNetNamespace::Run({ "ip", "addr", "add", std::string(kTunKernelAddress) + "/24", "dev", "dtun0" }));
        ASSERT_TRUE(TNetNamespace::Run({ "ip", "link", "set", "dtun0", "up" }));
        link = static_cast<TNodNetIP*>(TNod::Create(LinkClass(), "TUN", *root));
        ASSERT_NE(link, nullptr);
        if (root->State() == TNodState::Running && link->State() != TNodState::Running)
            link->Command(TNodCommand::Start);
        (void)link->SetBool(true);
        Run(20);
        link->SetAddress(kTunHubAddress);
        link->SetMask(0xFFFFFF00);
        link->InterfaceUp();
        index = link->InterfaceIndex();
        tun.SetReceiveHandler(
            [this](std::span<const std::uint8_t> datagram) { (void)hub->ReceiveDatagram(datagram, index); });
    }
    void TearDown() override
    {
        tun.Close();
        ns.Leave();
        TTcpipTest::TearDown();
    }
    // The class of the hub's network on the device (a plain IP network; the own-stack network when its
    // channels are to carry connections).
    virtual const TNodClass& LinkClass() const { return TNodNetIP::StaticClass(); }
    // One pass: the device's datagrams in, a scheduler tick, the hub's frames out.
    void Pass(int waitMs)
    {
        Step(waitMs);
        std::uint8_t frame[2048];
        while (std::size_t n = hub->WriteNextFrame(index, frame)) (void)tun.Send({ frame, n });
    }
    // Passes until the peer ends (bounded).
    bool RunPeer(TPeerProcess& peer, int passes = 3000)
    {
        for (int i = 0; i < passes; ++i) {
            if (peer.Done()) return true;
            Pass(2);
        }
        return peer.Done();
    }

    TNetNamespace ns;
    TTunDevice tun { loop };
    TNodNetIP* link = nullptr;
    int index = 0;
};
