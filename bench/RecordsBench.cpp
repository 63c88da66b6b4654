// bench-libs: dorvan_kernel OpenSSL::Crypto ZLIB::ZLIB
// Records and containers on a 1 MB body: QOD encode and decode, QK2 pack and unpack (plain and AES), and our
// AES, CRC-32 and MD5 beside OpenSSL's and zlib's on the same bytes in the same run. OpenSSL and zlib are
// yardsticks here only; the program never links them.

#include "kernel/K2Cipher.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QK2.h"
#include "kernel/K2QOD.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t kBodyBytes = 1 << 20;

const std::vector<std::uint8_t>& RandomMegabyte()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kBodyBytes);
        std::mt19937 random(1);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    }();
    return bytes;
}

// About 1 MB of the records a saved tree holds: named values of every kind, with attributes.
void FillRecords(TBuffer& stream)
{
    int i = 0;
    while (stream.Size() < kBodyBytes) {
        QodValue v;
        switch (i % 4) {
        case 0:
            QodSetLong(v, i);
            break;
        case 1:
            QodSetDouble(v, i * 0.25);
            break;
        case 2:
            QodSetString(v, "a text value of a property " + std::to_string(i));
            break;
        default:
            QodSetBool(v, i & 8);
            break;
        }
        v.name = "Property" + std::to_string(i % 1000);
        v.attributes = 0xB5;
        v.attributeWord = static_cast<std::uint32_t>(i);
        v.treeFlags = static_cast<std::uint8_t>(i % 3);
        if (!QodAppend(stream, v, TQodAttributes::With)) return;
        ++i;
    }
}

void BM_QodEncode(benchmark::State& state)
{
    TQOD stream(kBodyBytes + 4096, 65536);
    for (auto _ : state) {
        stream.Clear();
        FillRecords(stream);
        benchmark::DoNotOptimize(stream.Data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.Size()));
}
BENCHMARK(BM_QodEncode)->Unit(benchmark::kMillisecond);

void BM_QodDecode(benchmark::State& state)
{
    TQOD stream(kBodyBytes + 4096, 65536);
    FillRecords(stream);
    std::size_t records = 0;
    for (auto _ : state) {
        stream.Seek(0);
        QodValue v;
        records = 0;
        while (QodRead(stream, v)) ++records;
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.Size()));
}
BENCHMARK(BM_QodDecode)->Unit(benchmark::kMillisecond);

void BM_QodBlobRoundTrip(benchmark::State& state)
{
    TBuffer blob(kBodyBytes, 0);
    (void)blob.Append(RandomMegabyte().data(), kBodyBytes);
    TQOD stream(kBodyBytes + 64, 65536);
    for (auto _ : state) {
        stream.Clear();
        QodValue v;
        QodSetBlob(v, &blob);
        if (!QodAppend(stream, v, TQodAttributes::Without) || !QodRead(stream, v)) state.SkipWithError("BLOB");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_QodBlobRoundTrip)->Unit(benchmark::kMillisecond);

void QK2Pack(benchmark::State& state, std::uint8_t mode)
{
    KernelInit();
    const auto& body = RandomMegabyte();
    TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, mode, 1000000, 0);
    for (auto _ : state) {
        container.Clear();
        (void)container.Body()->Append(body.data(), body.size());
        if (!container.Pack()) state.SkipWithError("Pack");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}

void QK2Unpack(benchmark::State& state, std::uint8_t mode)
{
    KernelInit();
    const auto& body = RandomMegabyte();
    TQK2 writer(kQK2BodyQod, kQK2DefaultConfigKey, mode, 1000000, 0);
    (void)writer.Body()->Append(body.data(), body.size());
    (void)writer.Pack();
    const std::string stored = writer.ToString();
    TQK2 reader(kQK2BodyQod, kQK2DefaultConfigKey, mode, 1000000, 0);
    for (auto _ : state) {
        reader.Clear();
        (void)reader.AddStr(stored);
        if (!reader.Unpack()) state.SkipWithError("Unpack");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}

void BM_QK2PackPlain(benchmark::State& state) { QK2Pack(state, kQK2Plain); }
void BM_QK2PackAes(benchmark::State& state) { QK2Pack(state, kQK2Aes); }
void BM_QK2UnpackPlain(benchmark::State& state) { QK2Unpack(state, kQK2Plain); }
void BM_QK2UnpackAes(benchmark::State& state) { QK2Unpack(state, kQK2Aes); }
BENCHMARK(BM_QK2PackPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QK2PackAes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QK2UnpackPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QK2UnpackAes)->Unit(benchmark::kMillisecond);

// AES-128 over the same megabyte, block by block without chaining, as the container stores it.
void BM_AesOurs(benchmark::State& state)
{
    std::vector<std::uint8_t> area(CipherPaddedLength(kBodyBytes));
    for (auto _ : state) {
        std::copy(RandomMegabyte().begin(), RandomMegabyte().end(), area.begin());
        CipherEncrypt(area, kBodyBytes, kQK2DefaultConfigKey, nullptr);
        benchmark::DoNotOptimize(area.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_AesOurs)->Unit(benchmark::kMillisecond);

void BM_AesOpenSSL(benchmark::State& state)
{
    std::uint8_t key[16] = {};
    std::copy(kQK2DefaultConfigKey.begin(), kQK2DefaultConfigKey.end(), key);
    std::vector<std::uint8_t> area(CipherPaddedLength(kBodyBytes));
    std::vector<std::uint8_t> out(area.size() + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        std::copy(RandomMegabyte().begin(), RandomMegabyte().end(), area.begin());
        int length = 0;
        EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key, nullptr);
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_EncryptUpdate(context, out.data(), &length, area.data(), static_cast<int>(area.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_AesOpenSSL)->Unit(benchmark::kMillisecond);

void BM_Crc32Ours(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Crc32Of(RandomMegabyte()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_Crc32Ours)->Unit(benchmark::kMillisecond);

void BM_Crc32Zlib(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, RandomMegabyte().data(), static_cast<uInt>(RandomMegabyte().size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);

void BM_Md5Ours(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Md5(RandomMegabyte()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_Md5Ours)->Unit(benchmark::kMillisecond);

void BM_Md5OpenSSL(benchmark::State& state)
{
    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(RandomMegabyte().data(), RandomMegabyte().size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_Md5OpenSSL)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
