#pragma once

// A TUN device (Linux /dev/net/tun, IFF_TUN without packet information): one IPv4 datagram per read
// and per write. It carries the own stack's datagrams to the kernel's stack, for tests and
// benchmarks inside a private network namespace. The device is watched by the event loop; received
// datagrams reach the handler between ticks. Owns its descriptor and its watch.

#include "platform/loop/EventLoop.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class TTunDevice {
public:
    using TReceiveHandler = std::function<void(std::span<const std::uint8_t> datagram)>;

    explicit TTunDevice(TEventLoop& loop);
    ~TTunDevice();
    TTunDevice(const TTunDevice&) = delete;
    TTunDevice& operator=(const TTunDevice&) = delete;

    // Creates (or attaches to) the device of that name, non-blocking; false with the reason in Error().
    [[nodiscard]] bool Open(const std::string& name);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    const std::string& Name() const { return m_name; }
    const std::string& Error() const { return m_error; }

    // Every datagram read is handed over; reads run from the loop until the device is empty.
    void SetReceiveHandler(TReceiveHandler handler) { m_receive = std::move(handler); }
    // One datagram out; false when the kernel does not take it now (the datagram is lost, as on a line).
    [[nodiscard]] bool Send(std::span<const std::uint8_t> datagram);

    std::uint64_t DatagramsIn() const { return m_in; }
    std::uint64_t DatagramsOut() const { return m_out; }

private:
    void OnReadable();

    TEventLoop& m_loop;
    int m_fd = -1;
    TWatchId m_watch = 0;
    std::string m_name;
    std::string m_error;
    TReceiveHandler m_receive;
    std::vector<std::uint8_t> m_frame;
    std::uint64_t m_in = 0;
    std::uint64_t m_out = 0;
};
