/*
 * Makes transfer images and takes the resulting frames apart again. Pattern gives the bytes,
 * DataRecords and HexRecordLine turn them into HEX text, and Reassemble drains a
 * TOrvanFileTransfert into a TReassembly, whose crc can be set against ModbusCrc. Reassemble
 * rewinds the image first and leaves it read to the end.
 */
#pragma once

#include "unitforms/OrvanFileTransfert.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Test-side codecs for transfer images, written from the frame layout alone: an Intel HEX writer and a
// reassembler that plays the remote unit (it rebuilds the image from the frames and checks the end frame).

inline std::string HexRecordLine(std::uint8_t type, std::uint16_t address, const std::string& data)
{
    // The count is one byte, so data may hold at most 255 bytes. Type 0, address 0x0040 and the
    // byte 01 add up to 66; 256 - 66 is 0xBE, giving ":0100400001BE".
    static const char* digits = "0123456789ABCDEF";
    std::string bytes;
    bytes.push_back(static_cast<char>(data.size()));
    bytes.push_back(static_cast<char>(address >> 8));
    bytes.push_back(static_cast<char>(address & 0xFF));
    bytes.push_back(static_cast<char>(type));
    bytes += data;
    unsigned sum = 0;
    for (char c : bytes) sum += static_cast<std::uint8_t>(c);
    bytes.push_back(static_cast<char>((256 - sum % 256) % 256));
    std::string line = ":";
    for (char c : bytes) {
        line.push_back(digits[static_cast<std::uint8_t>(c) >> 4]);
        line.push_back(digits[static_cast<std::uint8_t>(c) & 15]);
    }
    return line + "\r\n";
}

inline std::string DataRecords(std::uint32_t address, const std::string& data, std::size_t perRecord = 16)
{
    // Only the low 16 bits of the address reach a record, and no end record is added. perRecord
    // must be from 1 to 255, as 0 would never advance.
    std::string text;
    for (std::size_t at = 0; at < data.size(); at += perRecord)
        text += HexRecordLine(0, static_cast<std::uint16_t>(address + at), data.substr(at, perRecord));
    return text;
}

inline std::string Pattern(std::size_t n, unsigned seed = 0)
{
    // 7 is odd, so 256 bytes in a row all differ and a misplaced block shows.
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>((i * 7 + seed) & 0xFF));
    return bytes;
}

inline std::uint16_t ModbusCrc(const std::string& bytes)
{
    // No bytes give 0xFFFF.
    std::uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? static_cast<std::uint16_t>(crc >> 1 ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// What the unit rebuilds from the frames it received.
struct TReassembly {
    // Includes the end frame, unlike data.
    std::vector<std::string> frames;
    std::vector<std::pair<std::uint32_t, std::string>> data; // address and bytes of each data frame
    bool ended = false;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
};

inline TReassembly Reassemble(TOrvanFileTransfert& image)
{
    TReassembly result;
    const int a = image.AddressSize();
    image.Rewind();
    while (!image.IsDone()) {
        std::string frame = image.NextFrame();
        // An empty frame stops the loop even if IsDone stays false.
        if (frame.empty()) break;
        result.frames.push_back(frame);
        std::uint32_t address = 0;
        for (int i = 0; i < a; ++i) address = address << 8 | static_cast<std::uint8_t>(frame[i]);
        // Size alone isn't enough: with two address bytes, a data frame of four bytes is also 6
        // long.
        const bool end = frame.size() == static_cast<std::size_t>(2 * a + 2)
            && frame.substr(0, a) == std::string(static_cast<std::size_t>(a), '\xFF');
        if (end) {
            result.ended = true;
            std::uint32_t length = 0;
            // The length is low byte first here, but high byte first with four address bytes.
            if (a == 2) {
                length = static_cast<std::uint8_t>(frame[2]) | static_cast<std::uint8_t>(frame[3]) << 8;
            } else {
                for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<std::uint8_t>(frame[4 + i]);
            }
            result.length = length;
            result.crc = static_cast<std::uint16_t>(
                static_cast<std::uint8_t>(frame[2 * a]) | static_cast<std::uint8_t>(frame[2 * a + 1]) << 8);
        } else {
            result.data.emplace_back(address, frame.substr(static_cast<std::size_t>(a)));
        }
    }
    return result;
}
