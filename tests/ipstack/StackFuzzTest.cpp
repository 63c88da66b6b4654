// Randomised robustness of the own stack's datagram readers through their fuzz entries: random bytes,
// and valid datagrams and DNS replies truncated and mutated (half with the IPv4 checksum made right
// again, so that the readers behind the header see the damage). Fixed seed: a failure replays.

#include "entries/FuzzIPv4.h"
#include "ipstack/Mess_DNS.h"
#include "ipstack/StackFixture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Sums the header length that the first byte claims, so options are covered and a mutated length
// still gets a matching checksum.
void FixHeaderChecksum(TBytes& d)
{
    if (d.size() < 20) return;
    // A low nibble of 15 claims 60 bytes; the cap keeps the copy below inside a shorter datagram.
    const std::size_t headerLength = std::min<std::size_t>(static_cast<std::size_t>(d[0] & 0x0F) * 4, d.size());
    // The checksum field has to count as zero while the header is summed.
    d[10] = d[11] = 0;
    const std::uint16_t sum = TestChecksum(TBytes(d.begin(), d.begin() + static_cast<long>(headerLength)));
    d[10] = sum >> 8;
    d[11] = sum & 0xFF;
}

TEST(StackFuzz, RandomTruncatedAndMutatedDatagramsNeverBreakTheReaders)
{
    // Options must fill whole 4-byte words: 11 + 1 and 7 + 4 + 1 bytes both make 12, a 32-byte
    // header.
    std::vector<TBytes> seeds = {
        MakeDatagram({}, MakeUdp(kPeerAddress, 1, kWanAddress, 2, "payload")),
        MakeDatagram({ .protocol = 1 }, MakeEcho(1, 2, "ping data")),
        MakeDatagram(
            { .offset = 1480, .mf = true, .options = { 0x82, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1 } }, TBytes(40, 7)),
        MakeDatagram({ .options = { 0x07, 7, 4, 0, 0, 0, 0, 0x88, 4, 0, 0, 0 } }, TBytes(8, 1)),
    };
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        TBytes bytes;
        const TBytes& seed = seeds[random() % seeds.size()];
        switch (round % 3) {
        case 0:
            bytes.resize(random() % 120);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            break;
        case 1:
            // The + 1 lets the cut leave anything from no bytes to the whole seed.
            bytes.assign(seed.begin(), seed.begin() + static_cast<long>(random() % (seed.size() + 1)));
            break;
        default:
            bytes = seed;
            // The bound is drawn anew at each pass, so one to four bytes change, fewer being
            // likelier.
            for (int n = 0; n < 1 + static_cast<int>(random() % 4); ++n)
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
            break;
        }
        if (random() % 2) FixHeaderChecksum(bytes);
        FuzzIPv4(bytes);
    }
}

TEST(StackFuzz, RandomTruncatedAndMutatedDnsRepliesNeverBreakTheReader)
{
    // The query becomes a reply: response flags, an answer count of 2, and two address records
    // whose name points back to offset 12, the question's name.
    TBytes reply = DnsBuildQuery(0x0102, "plc.example.org");
    reply[2] = 0x81;
    reply[3] = 0x80;
    reply[7] = 2;
    for (int i = 0; i < 2; ++i) reply.insert(reply.end(), { 0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 1, 2, 3 });
    std::mt19937 random(20261215);
    for (int round = 0; round < 3000; ++round) {
        TBytes bytes = reply;
        if (round % 2) bytes.resize(random() % (bytes.size() + 1));
        // About one write in three is 0xC0, which starts a compression pointer, so misdirected
        // names come up often; an emptied reply is skipped because the modulo would divide by
        // zero.
        for (int n = 0; n < static_cast<int>(random() % 5); ++n)
            if (!bytes.empty())
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random() % 3 ? random() : 0xC0);
        FuzzDNS(bytes);
    }
}

} // namespace
