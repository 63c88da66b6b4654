#pragma once

#include "platform/loop/EventLoop.h"

#include <cstdint>

// The machine's IPv4 address as the hardware folder shows it: the first interface that is up and not a
// loopback, else the loopback, else 0 (host order). Walking the interfaces asks the kernel for a whole
// dump, too dear for every page that shows the address; the watch walks them once and again only after
// the kernel has reported a change of a link or an address on a route netlink socket of its own. Where
// that socket cannot be had, every read walks the interfaces, as without a watch.
//
// Without a loop every read asks that socket whether a change came (one system call); attached to the
// program's loop, the loop watches the socket and a read asks the kernel nothing while nothing changed.
class THostAddressWatch {
public:
    THostAddressWatch();
    ~THostAddressWatch();
    THostAddressWatch(const THostAddressWatch&) = delete;
    THostAddressWatch& operator=(const THostAddressWatch&) = delete;

    [[nodiscard]] std::uint32_t Address();
    // The loop watches the notification socket from now on (nil: no loop any more, every read asks).
    // The loop must outlive the attachment: detach before it goes.
    void Attach(TEventLoop* loop);
    [[nodiscard]] bool Attached() const { return m_loop != nullptr; }
    // The walks of the interfaces made so far.
    [[nodiscard]] std::uint64_t Walks() const { return m_walks; }
    // False where no notification socket could be opened.
    [[nodiscard]] bool Notified() const { return m_netlink >= 0; }

private:
    // Empties the notification socket; true when it held anything (or lost some: an overflow).
    [[nodiscard]] bool ChangesPending();

    int m_netlink = -1;
    TEventLoop* m_loop = nullptr;
    TWatchId m_watch = 0;
    bool m_changed = false; // a change the loop heard of, for the next read
    bool m_known = false;
    std::uint32_t m_address = 0;
    std::uint64_t m_walks = 0;
};

// One walk of the interfaces.
[[nodiscard]] std::uint32_t ReadHostAddress();
