/*
 * Exchanges whole IP datagrams with a Linux TUN interface. Open registers a loop watch that drains
 * the descriptor into one reused buffer and calls the receive handler, while Send writes directly.
 * Close releases watch and descriptor, also before reopening and on destruction.
 */
#include "platform/net/TunDevice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

// The frame buffer exceeds the largest IPv4 datagram, 65535 bytes, so none is truncated.
TTunDevice::TTunDevice(TEventLoop& loop)
    : m_loop(loop)
    , m_frame(65536)
{ }

TTunDevice::~TTunDevice() { Close(); }

bool TTunDevice::Open(const std::string& name)
{
    Close();
    // One byte stays for the terminating zero: with IFNAMSIZ 16, 15 characters fit.
    if (name.empty() || name.size() >= IFNAMSIZ) {
        m_error = "bad device name";
        return false;
    }
    const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = std::string("/dev/net/tun: ") + std::strerror(errno);
        return false;
    }
    ifreq request {};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        m_error = "TUNSETIFF " + name + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // The kernel writes back the actual name: "tun%d" may become "tun0".
    m_name = request.ifr_name;
    m_error.clear();
    m_watch = m_loop.AddWatch(m_fd, POLLIN, [this](TPollEvents) { OnReadable(); });
    return true;
}

void TTunDevice::Close()
{
    if (m_fd < 0) return;
    m_loop.RemoveWatch(m_watch);
    ::close(m_fd);
    m_fd = -1;
    m_watch = 0;
}

void TTunDevice::OnReadable()
{
    // Bounded: a busy device yields to the rest of the loop after a batch.
    for (int batch = 0; batch < 256 && m_fd >= 0; ++batch) {
        const ssize_t n = ::read(m_fd, m_frame.data(), m_frame.size());
        if (n <= 0) return;
        ++m_in;
        // The span is valid only until the next read; a handler calling Close ends the loop.
        if (m_receive) m_receive({ m_frame.data(), static_cast<std::size_t>(n) });
    }
}

bool TTunDevice::Send(std::span<const std::uint8_t> datagram)
{
    if (m_fd < 0 || datagram.empty()) return false;
    const ssize_t n = ::write(m_fd, datagram.data(), datagram.size());
    if (n != static_cast<ssize_t>(datagram.size())) return false;
    ++m_out;
    return true;
}
