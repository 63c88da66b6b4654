/*
 * Finds the machine's IPv4 address by walking its interfaces and keeps the answer until a change
 * is reported. The constructor subscribes a netlink socket; Address then either drains it or, when
 * attached, takes the flag set by the loop's handler, and walks again only on a change or a first
 * read. Notifications serve as a bare signal: their content is never parsed.
 */
#include "platform/net/HostAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

std::uint32_t ReadHostAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    std::uint32_t found = 0;
    std::uint32_t loopback = 0;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface can be listed without an address, and the cast below holds only for AF_INET
        // entries.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0) continue;
        const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0) {
            if (loopback == 0) loopback = address;
            continue;
        }
        found = address;
        break;
    }
    ::freeifaddrs(list);
    return found != 0 ? found : loopback;
}

THostAddressWatch::THostAddressWatch()
{
    // Subscribed before the first walk, so that no change falls between the walk and the subscription.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return;
    }
    m_netlink = fd;
}

THostAddressWatch::~THostAddressWatch()
{
    // The loop's handler captures this object, so it must be removed before the object and its
    // descriptor go.
    Attach(nullptr);
    if (m_netlink >= 0) ::close(m_netlink);
}

void THostAddressWatch::Attach(TEventLoop* loop)
{
    if (loop == m_loop || m_netlink < 0) return;
    if (m_loop != nullptr) m_loop->RemoveWatch(m_watch);
    m_loop = loop;
    m_watch = 0;
    if (m_loop == nullptr) return;
    // What came before the watch is read at the next read of the address.
    m_changed = ChangesPending() || m_changed;
    m_watch = m_loop->AddWatch(m_netlink, POLLIN, [this](TPollEvents) {
        if (ChangesPending()) m_changed = true;
    });
}

bool THostAddressWatch::ChangesPending()
{
    // Without a socket nothing can vouch for the kept address, so each read counts as changed.
    if (m_netlink < 0) return true;
    bool pending = false;
    char messages[4096];
    for (;;) {
        const ssize_t got = ::recv(m_netlink, messages, sizeof messages, MSG_DONTWAIT);
        if (got > 0) {
            pending = true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // ENOBUFS: notifications were dropped, so something changed.
        if (got < 0 && errno == ENOBUFS) {
            pending = true;
            continue;
        }
        // Usually EAGAIN, the socket being empty; whatever was drained before still counts.
        return pending;
    }
}

std::uint32_t THostAddressWatch::Address()
{
    const bool changed = m_loop != nullptr ? std::exchange(m_changed, false) : ChangesPending();
    if (changed || !m_known) {
        m_address = ReadHostAddress();
        m_known = true;
        ++m_walks;
    }
    return m_address;
}
