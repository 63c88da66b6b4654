// bench-libs: dorvan_kernel OpenSSL::Crypto ZLIB::ZLIB
// Records and containers on a 1 MB body: QOD encode and decode, QK2 pack and unpack (plain and AES), and our
// AES, CRC-32 and MD5 beside OpenSSL's and zlib's on the same bytes in the same run, on the code this
// processor picks and on the portable code; the run ends with each of ours as a fraction of its library's
// speed. OpenSSL and zlib are yardsticks here only; the program never links them.

#include "kernel/K2Cipher.h"
#include "kernel/K2CodePath.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QK2.h"
#include "kernel/K2QOD.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// That is 1,048,576 bytes, a whole number of 16-byte AES blocks. The benchmarks over the random
// body report this as the bytes of one iteration, while the record benchmarks report the real size
// of their stream.
constexpr std::size_t kBodyBytes = 1 << 20;

// The block is made on the first call and shared by every later one, so the reference and its data
// pointer stay valid until the process ends. Callers that work in place must copy it first.
const std::vector<std::uint8_t>& RandomMegabyte()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kBodyBytes);
        // The fixed seed gives the same bytes in each run, since the standard defines this
        // generator's output exactly; rates from two runs then refer to the same input.
        std::mt19937 random(1);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    }();
    return bytes;
}

// About 1 MB of the records a saved tree holds: named values of every kind, with attributes.
void FillRecords(TBuffer& stream)
{
    // The counter starts at 0 on each call and nothing here is random, so every call on an empty
    // stream writes the same records and an encode iteration always does the same work.
    int i = 0;
    // The size is tested before a record is added, so the last record may end past the 1 MB mark.
    // Callers therefore take the byte count from the stream, not from kBodyBytes.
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
            // Only i = 3, 7, 11, 15 and so on come here, so bit 3 alternates in pairs: 3 and 7
            // give false, 11 and 15 give true.
            QodSetBool(v, i & 8);
            break;
        }
        // Names repeat after 1000 records: record 1003 is again Property3. The kind repeats too,
        // as 1000 is a multiple of 4, but the number in attributeWord goes on rising.
        v.name = "Property" + std::to_string(i % 1000);
        v.attributes = 0xB5;
        v.attributeWord = static_cast<std::uint32_t>(i);
        v.treeFlags = static_cast<std::uint8_t>(i % 3);
        // A refused record ends the fill without a message, leaving the stream shorter than 1 MB.
        // The rate stays honest because it is computed from the size reached.
        if (!QodAppend(stream, v, TQodAttributes::With)) return;
        ++i;
    }
}

void BM_QodEncode(benchmark::State& state)
{
    TQOD stream(kBodyBytes + 4096, 65536);
    for (auto _ : state) {
        // Emptying the stream is part of each iteration; without it FillRecords would find the
        // stream already full from the second round on and write nothing.
        stream.Clear();
        FillRecords(stream);
        benchmark::DoNotOptimize(stream.Data());
    }
    // Every iteration writes the same records, so the size left by the last one stands for all of
    // them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.Size()));
}
BENCHMARK(BM_QodEncode)->Unit(benchmark::kMillisecond);

void BM_QodDecode(benchmark::State& state)
{
    TQOD stream(kBodyBytes + 4096, 65536);
    // The records are written once, before the timed loop, so that only reading is measured.
    FillRecords(stream);
    std::size_t records = 0;
    for (auto _ : state) {
        // The previous iteration read to the end of the stream; without going back to the start,
        // this one would find no record.
        stream.Seek(0);
        QodValue v;
        // Reset for each iteration, so the counter shown at the end is the number of records in
        // one pass over the stream, not the sum of all passes.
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
        // The record is read straight after it is appended, without a Seek, so this relies on
        // appending leaving the read position at the record's start. Either half failing marks the
        // benchmark as failed.
        if (!QodAppend(stream, v, TQodAttributes::Without) || !QodRead(stream, v)) state.SkipWithError("BLOB");
    }
    // The body is counted once per iteration although it is both written and read, so this is the
    // rate of the full round trip.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_QodBlobRoundTrip)->Unit(benchmark::kMillisecond);

void QK2Pack(benchmark::State& state, std::uint8_t mode)
{
    KernelInit();
    const auto& body = RandomMegabyte();
    // Pack and unpack must use the same body kind, key and mode; QK2Unpack builds its writer and
    // reader from the same arguments for that reason.
    TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, mode, 1000000, 0);
    for (auto _ : state) {
        // Pack runs on a newly filled body each time, so clearing the container and copying the
        // megabyte into it are part of the measured time, in plain and AES mode alike.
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
    // Packing happens once, outside the timing. Each iteration then loads these same stored bytes
    // into the cleared reader, and that loading is counted with the unpacking.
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

// The key strings of the three key sizes: the configuration key (13 characters, AES-128) and two longer
// ones, zero-filled to 24 and 32 bytes as the cipher does.
std::string_view KeyFor(std::int64_t bits)
{
    // The longer strings have 21 and 30 characters, so 3 and 2 zero bytes fill them up to 24 and
    // 32. A size other than 128 or 192 gets the last one. No string may exceed 32 characters,
    // because BM_AesOpenSSL copies it into a 32-byte array.
    return bits == 128 ? kQK2DefaultConfigKey
        : bits == 192  ? "a-key-of-twenty-chars"
                       : "MxStoreQ7-with-a-long-key-text";
}

// Runs a benchmark body with the portable code forced when the benchmark asks for it.
class TPathScope {
public:
    explicit TPathScope(TCodePath path) { ForceCodePath(path); }
    // This sets the hardware path whatever was in force before, so an inner scope would end the
    // portable path of an outer one. Keep one scope at a time.
    ~TPathScope() { ForceCodePath(TCodePath::Hardware); }
    TPathScope(const TPathScope&) = delete;
    TPathScope& operator=(const TPathScope&) = delete;
};

// AES over the same megabyte, block by block without chaining, as the container stores it. The key is
// expanded once per megabyte, as CipherEncrypt does.
void AesOurs(benchmark::State& state, TCodePath path)
{
    // Declared before the loop and held to the end of the function, so the path covers every
    // iteration and is put back before the next benchmark starts.
    const TPathScope scope(path);
    std::vector<std::uint8_t> area(CipherPaddedLength(kBodyBytes));
    for (auto _ : state) {
        // The cipher works in place, so the plain bytes are put back before each round. The
        // OpenSSL loop makes the same copy, which keeps the two times comparable.
        std::copy(RandomMegabyte().begin(), RandomMegabyte().end(), area.begin());
        CipherEncrypt(area, kBodyBytes, KeyFor(state.range(0)), nullptr);
        benchmark::DoNotOptimize(area.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
void BM_AesOurs(benchmark::State& state) { AesOurs(state, TCodePath::Hardware); }
void BM_AesOursPortable(benchmark::State& state) { AesOurs(state, TCodePath::Portable); }
BENCHMARK(BM_AesOurs)->Arg(128)->Arg(192)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesOursPortable)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_AesDecryptOurs(benchmark::State& state)
{
    std::vector<std::uint8_t> stored(CipherPaddedLength(kBodyBytes));
    std::copy(RandomMegabyte().begin(), RandomMegabyte().end(), stored.begin());
    // The encrypted megabyte is prepared once; each iteration decrypts a copy of it, since
    // decrypting in place would leave nothing encrypted for the next round.
    CipherEncrypt(stored, kBodyBytes, KeyFor(state.range(0)), nullptr);
    std::vector<std::uint8_t> area(stored.size());
    for (auto _ : state) {
        std::copy(stored.begin(), stored.end(), area.begin());
        if (!CipherDecrypt(area, KeyFor(state.range(0)), nullptr).IsOk()) state.SkipWithError("CipherDecrypt");
        benchmark::DoNotOptimize(area.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_AesDecryptOurs)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_AesOpenSSL(benchmark::State& state)
{
    const std::string_view keyString = KeyFor(state.range(0));
    // The zeros behind the copied characters are the key's fill, so OpenSSL works with a key of
    // the full 16, 24 or 32 bytes.
    std::uint8_t key[32] = {};
    std::copy(keyString.begin(), keyString.end(), key);
    const EVP_CIPHER* cipher = state.range(0) == 128 ? EVP_aes_128_ecb()
        : state.range(0) == 192                      ? EVP_aes_192_ecb()
                                                     : EVP_aes_256_ecb();
    std::vector<std::uint8_t> area(CipherPaddedLength(kBodyBytes));
    // OpenSSL may ask for up to one block of room beyond the input length in an update, hence the
    // 16 spare bytes.
    std::vector<std::uint8_t> out(area.size() + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        std::copy(RandomMegabyte().begin(), RandomMegabyte().end(), area.begin());
        int length = 0;
        // Set up again in each iteration so that the key expansion is counted once per megabyte,
        // as it is on our side. ECB takes no initial vector, hence the last nullptr.
        EVP_EncryptInit_ex(context, cipher, nullptr, key, nullptr);
        // With padding off, the update alone writes the whole output and no final call is needed,
        // provided the input is a multiple of 16 bytes.
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_EncryptUpdate(context, out.data(), &length, area.data(), static_cast<int>(area.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_AesOpenSSL)->Arg(128)->Arg(192)->Arg(256)->Unit(benchmark::kMillisecond);

void Crc32Ours(benchmark::State& state, TCodePath path)
{
    const TPathScope scope(path);
    // Handing the result to DoNotOptimize keeps the compiler from dropping a checksum nobody
    // reads.
    for (auto _ : state) benchmark::DoNotOptimize(Crc32Of(RandomMegabyte()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
void BM_Crc32Ours(benchmark::State& state) { Crc32Ours(state, TCodePath::Hardware); }
void BM_Crc32OursPortable(benchmark::State& state) { Crc32Ours(state, TCodePath::Portable); }
BENCHMARK(BM_Crc32Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32OursPortable)->Unit(benchmark::kMillisecond);

void BM_Crc32Zlib(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, RandomMegabyte().data(), static_cast<uInt>(RandomMegabyte().size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);

// CRC-16 has no library to stand beside; it is measured on its own (the line protocols run it on frames).
void BM_Crc16Ours(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Crc16Of(RandomMegabyte(), TCrc16Start::Ones));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_Crc16Ours)->Unit(benchmark::kMillisecond);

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

// The console report, then each of our codes as a fraction of its library's speed measured in this same run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            // Aggregate rows such as a mean or median, and failed runs, are left out. If a
            // benchmark is repeated, the last repetition's rate replaces the earlier ones.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && rate != run.counters.end())
                m_rates[run.benchmark_name()] = rate->second.value;
        }
        // The base class prints the usual table; without this call the console would show only the
        // ratios.
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        struct TPair {
            const char* what;
            const char* ours;
            const char* library;
        };
        // The names must match the reported ones exactly, argument included, as in BM_AesOurs/128.
        // Options that add to the name, such as UseRealTime, would make a pair vanish from the
        // list without a message.
        const TPair pairs[] = {
            { "AES-128 ECB 1 MB vs OpenSSL EVP", "BM_AesOurs/128", "BM_AesOpenSSL/128" },
            { "AES-192 ECB 1 MB vs OpenSSL EVP", "BM_AesOurs/192", "BM_AesOpenSSL/192" },
            { "AES-256 ECB 1 MB vs OpenSSL EVP", "BM_AesOurs/256", "BM_AesOpenSSL/256" },
            { "AES-128 ECB 1 MB, portable code, vs OpenSSL EVP", "BM_AesOursPortable/128", "BM_AesOpenSSL/128" },
            { "CRC-32 1 MB vs zlib crc32", "BM_Crc32Ours", "BM_Crc32Zlib" },
            { "CRC-32 1 MB, portable code, vs zlib crc32", "BM_Crc32OursPortable", "BM_Crc32Zlib" },
            { "MD5 1 MB vs OpenSSL MD5", "BM_Md5Ours", "BM_Md5OpenSSL" },
        };
        std::printf("\nOurs as a fraction of the library's speed, same run:\n");
        for (const TPair& pair : pairs) {
            const auto ours = m_rates.find(pair.ours);
            const auto library = m_rates.find(pair.library);
            // A filter on the command line may leave out one side of a pair; the pair is then
            // skipped. The test for zero guards the division below.
            if (ours == m_rates.end() || library == m_rates.end() || library->second <= 0) continue;
            // For example, 3e9 bytes per second against 4e9 prints 0.75x (3000 MB/s against 4000
            // MB/s); a megabyte here is a million bytes.
            std::printf("  %-50s %6.2fx  (%.0f MB/s against %.0f MB/s)\n", pair.what, ours->second / library->second,
                ours->second / 1e6, library->second / 1e6);
        }
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    // The ratios are printed under the console report only; another format asked for is left as it is.
    bool console = true;
    // This has to come before Initialize, which removes the options it knows from argv. Without
    // the option the console stays chosen; if it is given twice, the last one counts.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--benchmark_format="))
            console = std::string_view(argv[i]).ends_with("=console");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (console) {
        TRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // The rates are collected while the benchmarks run, so the ratios can only be printed once
        // that call has returned.
        reporter.PrintRatios();
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
