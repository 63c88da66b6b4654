#pragma once

// A capture of raw IPv4 datagrams in the classic pcap format (link type 101, raw IP), for reading back
// with tshark: the tests record what crosses a link both ways and let an independent dissector judge it.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

class TPcapFile {
public:
    void Add(std::span<const std::uint8_t> datagram)
    {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
        Put32(static_cast<std::uint32_t>(us / 1000000));
        Put32(static_cast<std::uint32_t>(us % 1000000));
        Put32(static_cast<std::uint32_t>(datagram.size()));
        Put32(static_cast<std::uint32_t>(datagram.size()));
        m_records.insert(m_records.end(), datagram.begin(), datagram.end());
        ++m_count;
    }
    int Count() const { return m_count; }
    bool Write(const std::string& path) const
    {
        std::vector<std::uint8_t> head;
        auto put = [&head](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) head.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        put(0xA1B2C3D4, 4); // magic, microsecond stamps, written least significant byte first
        put(2, 2);
        put(4, 2);
        put(0, 4); // time zone
        put(0, 4); // accuracy
        put(65535, 4); // snapshot length
        put(101, 4); // raw IP
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        out.write(reinterpret_cast<const char*>(m_records.data()), static_cast<std::streamsize>(m_records.size()));
        return static_cast<bool>(out);
    }

private:
    void Put32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) m_records.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> m_records;
    int m_count = 0;
};
