// Randomised robustness of the record and container readers: random, truncated and bit-flipped input,
// half of the containers re-sealed with a right CRC so that the checks behind it are reached. The readers
// must answer a status (the fuzz entries Check their invariants and abort otherwise); nothing may crash,
// hang or read past the end (AddressSanitizer watches the reads). Fixed seeds: a failure replays.

#include "entries/FuzzQK2.h"
#include "entries/FuzzQOD.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QK2.h"
#include "kernel/K2QOD.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes RandomStream(std::mt19937& random)
{
    TQOD stream(64, 64);
    TBuffer blob(16, 16);
    const int records = static_cast<int>(random() % 12);
    for (int i = 0; i < records; ++i) {
        QodValue v;
        switch (random() % 9) {
        case 0:
            QodSetBool(v, random() & 1);
            break;
        case 1:
            QodSetSmall(v, static_cast<std::int8_t>(random()));
            break;
        case 2:
            QodSetShort(v, static_cast<std::int16_t>(random()));
            break;
        case 3:
            QodSetLong(v, static_cast<std::int32_t>(random()));
            break;
        case 4:
            QodSetSingle(v, static_cast<float>(random()) / 7.0f);
            break;
        case 5:
            QodSetDouble(v, static_cast<double>(random()) / 3.0);
            break;
        case 6:
            QodSetString(v, std::string(random() % 40, static_cast<char>('a' + random() % 26)));
            break;
        case 7:
            blob.Clear();
            blob.AddStr(std::string(random() % 100, 'B'));
            QodSetBlob(v, &blob);
            break;
        default:
            QodInitType(static_cast<TQodType>(9 + random() % 7), v);
            break;
        }
        v.treeFlags = static_cast<std::uint8_t>(random() & 3);
        v.attributes = static_cast<std::uint8_t>(random());
        v.attributeWord = static_cast<std::uint32_t>(random());
        v.name = std::string(random() % 25, 'n');
        (void)QodAppend(stream, v, (random() & 1) ? TQodAttributes::With : TQodAttributes::Without);
    }
    return TBytes(stream.Bytes().begin(), stream.Bytes().end());
}

// Damage of one of three kinds: cut short, bits flipped, or random bytes spliced in.
TBytes Damage(TBytes bytes, std::mt19937& random)
{
    switch (random() % 3) {
    case 0:
        if (!bytes.empty()) bytes.resize(random() % bytes.size());
        break;
    case 1:
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0 && !bytes.empty(); --flips)
            bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
    default:
        for (int n = static_cast<int>(random() % 8); n > 0; --n)
            bytes.insert(bytes.begin() + static_cast<long>(bytes.empty() ? 0 : random() % bytes.size()),
                static_cast<std::uint8_t>(random()));
        break;
    }
    return bytes;
}

TBytes RandomBytes(std::mt19937& random, std::size_t n)
{
    TBytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

} // namespace

TEST(RecordsRobustnessTest, QodReaderSurvivesDamagedStreams)
{
    std::mt19937 random(20261213);
    for (int round = 0; round < 3000; ++round) {
        const TBytes good = RandomStream(random);
        FuzzQOD(good);
        FuzzQOD(Damage(good, random));
        FuzzQOD(RandomBytes(random, random() % 64));
    }
    // Announced lengths far beyond the bytes: strings, BLOBs, names, the attribute word.
    for (const TBytes& bytes : { TBytes { 8, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2 }, TBytes { 8, 0x80, 0, 0, 0 },
             TBytes { 7, 200, 'a' }, TBytes { 0x41, 0x80, 0, 0 }, TBytes { 0x41, 0x00, 30, 'x' } })
        FuzzQOD(bytes);
}

TEST(RecordsRobustnessTest, QK2ReaderSurvivesDamagedContainers)
{
    KernelInit();
    std::mt19937 random(31);
    for (int round = 0; round < 600; ++round) {
        const std::uint8_t mode = static_cast<std::uint8_t>(random() % 3);
        TQK2 writer(kQK2BodyQod, kQK2DefaultConfigKey, mode, 256, 0);
        const TBytes body = RandomStream(random);
        writer.Body()->Append(body.data(), body.size());
        if (random() & 1) {
            ASSERT_TRUE(writer.SetFieldText(kQK2FieldConfigName, "Site", TQK2Encipher::Enciphered));
        }
        ASSERT_TRUE(writer.Pack());
        const TBytes stored(writer.Bytes().begin(), writer.Bytes().end());
        // FuzzQK2 reads each input twice: as it is, and re-sealed with a right CRC.
        FuzzQK2(stored);
        FuzzQK2(Damage(stored, random));
        FuzzQK2(RandomBytes(random, random() % 128));
        TBytes headerOnly = RandomBytes(random, 60);
        headerOnly[0] = 'K';
        headerOnly[1] = '2';
        FuzzQK2(headerOnly);
    }
}
