#include "platform/loop/LoopClock.h"
#include "platform/net/HostAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A network namespace of the test's own, left again at the end: its loopback starts down, and nothing
// else changes its interfaces while the test runs.
class TPrivateNetwork {
public:
    std::string Enter()
    {
        m_original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_original < 0) return "cannot read this process's network namespace";
        if (::unshare(CLONE_NEWNET) != 0) {
            ::close(m_original);
            m_original = -1;
            return "cannot make a network namespace (run as root): " + std::string(std::strerror(errno));
        }
        return {};
    }
    ~TPrivateNetwork()
    {
        if (m_original < 0) return;
        (void)::setns(m_original, CLONE_NEWNET);
        ::close(m_original);
    }

private:
    int m_original = -1;
};

bool SetLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TEST(NetHostAddress, ReadsTheInterfacesOnceWhileNothingChanges)
{
    THostAddressWatch watch;
    const std::uint32_t first = watch.Address();
    EXPECT_EQ(first, ReadHostAddress());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(watch.Address(), first);
    if (!watch.Notified()) GTEST_SKIP() << "no route netlink socket here: every read walks the interfaces";
    // The machine's own interfaces may change while the test runs, but not a hundred times.
    EXPECT_LE(watch.Walks(), 3u);
}

TEST(NetHostAddress, ALinkThatComesUpIsSeenAtTheNextRead)
{
    TPrivateNetwork network;
    if (const std::string why = network.Enter(); !why.empty()) GTEST_SKIP() << why;
    THostAddressWatch watch;
    if (!watch.Notified()) GTEST_SKIP() << "no route netlink socket in the namespace";
    EXPECT_EQ(watch.Address(), 0u) << "a new namespace's loopback is down";
    EXPECT_EQ(watch.Address(), 0u);
    EXPECT_EQ(watch.Walks(), 1u);
    ASSERT_TRUE(SetLoopbackUp());
    // The kernel's notification is queued by the time the ioctl returns.
    EXPECT_EQ(watch.Address(), 0x7F000001u);
    EXPECT_EQ(watch.Walks(), 2u);
    EXPECT_EQ(watch.Address(), 0x7F000001u);
    EXPECT_EQ(watch.Walks(), 2u);
}

TEST(NetHostAddress, AttachedToALoopAReadAsksNothingAndAChangeIsSeenOnceTheLoopHeardIt)
{
    TPrivateNetwork network;
    if (const std::string why = network.Enter(); !why.empty()) GTEST_SKIP() << why;
    TPlatformLoopClock clock;
    TEventLoop loop { clock };
    THostAddressWatch watch;
    if (!watch.Notified()) GTEST_SKIP() << "no route netlink socket in the namespace";
    watch.Attach(&loop);
    EXPECT_TRUE(watch.Attached());
    EXPECT_EQ(watch.Address(), 0u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(watch.Address(), 0u);
    EXPECT_EQ(watch.Walks(), 1u);
    ASSERT_TRUE(SetLoopbackUp());
    // The loop's next pass hears of the change; the read after it walks the interfaces once more.
    (void)loop.RunOnce(100);
    EXPECT_EQ(watch.Address(), 0x7F000001u);
    EXPECT_EQ(watch.Address(), 0x7F000001u);
    EXPECT_EQ(watch.Walks(), 2u);
    // Detached, every read asks the socket again, as without a loop.
    watch.Attach(nullptr);
    EXPECT_FALSE(watch.Attached());
    EXPECT_EQ(watch.Address(), 0x7F000001u);
    EXPECT_EQ(watch.Walks(), 2u);
}
