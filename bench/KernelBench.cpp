// bench-libs: dorvan_kernel
// The kernel's hot paths beside the nearest standard-library equivalent, in the same run:
// appending page text to a buffer, searching it, taking fields out of it, and numbers to text
// and back.
#include "kernel/K2Buffer.h"
#include "kernel/K2Tool.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Measures pairs of Google Benchmark functions, one on the kernel's own call and one on its
// standard-library counterpart, both fed from the same constant or helper. Inputs meant to stay
// out of the figures are built before the state loop; what is built inside it is part of the time.
// The benchmarks share no changing state, so they can run alone or in any order. A change to a
// shared input moves both sides of a pair, while a change inside one loop makes the two figures
// incomparable.
constexpr std::string_view kRow = "<tr><td class=\"name\">Pump 12</td><td>2,5</td></tr>\r\n";

void BM_BufferAppendPage(benchmark::State& state)
{
    for (auto _ : state) {
        // Made anew in each iteration so that every page starts empty; its construction and
        // release are therefore timed too.
        TBuffer page(4096, 4096);
        for (int i = 0; i < state.range(0); ++i) (void)page.AddStr(kRow);
        benchmark::DoNotOptimize(page.Data());
    }
    // The row is 52 bytes, so Arg 1000 counts 52,000 bytes an iteration.
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<std::int64_t>(kRow.size()));
}
BENCHMARK(BM_BufferAppendPage)->Arg(1000);

void BM_StdStringAppendPage(benchmark::State& state)
{
    for (auto _ : state) {
        std::string page;
        // The same 4096 as the buffer above. The 52,000 bytes outgrow it, so the string's
        // reallocations are in the figure.
        page.reserve(4096);
        for (int i = 0; i < state.range(0); ++i) page.append(kRow);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<std::int64_t>(kRow.size()));
}
BENCHMARK(BM_StdStringAppendPage)->Arg(1000);

// A 64 KiB body of near misses with the match at the end.
std::string SearchBody()
{
    std::string body;
    while (body.size() < 65536) body += "Content-Lengt: aaaaaaaab ";
    // Each filler is 25 bytes and shares 13 characters with the needle before it differs. 2622 of
    // them pass the limit, so the match starts at offset 65,550 of 65,568 bytes.
    body += "Content-Length: 42";
    return body;
}

void BM_BufferFindStr(benchmark::State& state)
{
    // Filled before the loop, so growth from this small size is not timed.
    TBuffer buffer(16, 16);
    (void)buffer.AddStr(SearchBody());
    const TCaseMode mode = state.range(0) != 0 ? TCaseMode::IgnoreAsciiCase : TCaseMode::Exact;
    // The lower-case needle matches the body only when case is ignored, so needle and mode must
    // change together.
    const std::string_view needle = state.range(0) != 0 ? "content-length:" : "Content-Length:";
    for (auto _ : state) {
        std::size_t position = 0;
        benchmark::DoNotOptimize(buffer.FindStr(needle, 0, position, mode));
        benchmark::DoNotOptimize(position);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.Size()));
}
// Arg 0: exact; arg 1: ignoring ASCII case.
BENCHMARK(BM_BufferFindStr)->Arg(0)->Arg(1);

void BM_StdStringFind(benchmark::State& state)
{
    const std::string body = SearchBody();
    for (auto _ : state) benchmark::DoNotOptimize(body.find("Content-Length:"));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_StdStringFind);

std::string FieldRecord()
{
    std::string record;
    // Every field ends with a bar, the last one too: 64 fields in 502 bytes.
    for (int i = 0; i < 64; ++i) record += "field" + std::to_string(i) + "|";
    return record;
}

void BM_BufferGetFieldCut(benchmark::State& state)
{
    const std::string record = FieldRecord();
    TBuffer buffer(1024, 1024);
    std::string field;
    // Cutting uses the record up, so each iteration refills the buffer and the refill is timed.
    for (auto _ : state) {
        (void)buffer.SetStr(record);
        while (buffer.GetField(1, '|', TFieldMode::Cut, field) && !buffer.IsEmpty()) benchmark::DoNotOptimize(field);
    }
}
BENCHMARK(BM_BufferGetFieldCut);

void BM_StdStringSplitFields(benchmark::State& state)
{
    const std::string record = FieldRecord();
    for (auto _ : state) {
        std::string_view rest = record;
        while (!rest.empty()) {
            const std::size_t bar = rest.find('|');
            // A copy into a string, as the buffer's version also delivers its field in one; a view
            // alone would skip that work.
            std::string field(rest.substr(0, bar));
            benchmark::DoNotOptimize(field);
            // Without the npos case, bar + 1 would wrap to 0 and the loop would never end. After
            // the final bar the rest is empty, which stops it at 64 fields.
            rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        }
    }
}
BENCHMARK(BM_StdStringSplitFields);

void BM_StrExtractFieldEach(benchmark::State& state)
{
    // The record is never consumed here: fields are asked for by number, from 1 to 64.
    const std::string record = FieldRecord();
    for (auto _ : state)
        for (int n = 1; n <= 64; ++n) benchmark::DoNotOptimize(StrExtractField(record, n, '|'));
}
BENCHMARK(BM_StrExtractFieldEach);

std::vector<double> Values()
{
    std::vector<double> values;
    // Runs from -158024.68992 at i = 0 through zero at i = 128 to about 612.46 at i = 255. The
    // product is a double before the division, so fractions are kept, and i + 1 is never zero.
    for (int i = 0; i < 256; ++i) values.push_back((i - 128) * 1234.56789 / (i + 1));
    return values;
}

void BM_FloatToStrSAndBack(benchmark::State& state)
{
    const std::vector<double> values = Values();
    for (auto _ : state)
        for (const double value : values) benchmark::DoNotOptimize(StrToFloatS(FloatToStrS(value)));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_FloatToStrSAndBack);

void BM_SnprintfAndFromChars(benchmark::State& state)
{
    const std::vector<double> values = Values();
    char text[64];
    for (auto _ : state)
        for (const double value : values) {
            // The longest text, "-158024.68992000", has 16 characters, so nothing is truncated and
            // length is the true end for from_chars.
            const int length = std::snprintf(text, sizeof text, "%.8f", value);
            double back = 0;
            std::from_chars(text, text + length, back);
            benchmark::DoNotOptimize(back);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_SnprintfAndFromChars);

void BM_IntToStrSAndBack(benchmark::State& state)
{
    for (auto _ : state)
        for (std::int32_t value = -500; value < 500; value += 7) benchmark::DoNotOptimize(StrToIntS(IntToStrS(value)));
}
BENCHMARK(BM_IntToStrSAndBack);

void BM_ToCharsAndFromChars(benchmark::State& state)
{
    char text[16];
    for (auto _ : state)
        for (std::int32_t value = -500; value < 500; value += 7) {
            // to_chars writes no terminating zero, so the returned end bounds the parse. The
            // values run from -500 to 494 in steps of 7, 143 in all, and need at most 4
            // characters.
            const auto end = std::to_chars(text, text + sizeof text, value).ptr;
            std::int32_t back = 0;
            std::from_chars(text, end, back);
            benchmark::DoNotOptimize(back);
        }
}
BENCHMARK(BM_ToCharsAndFromChars);

} // namespace

BENCHMARK_MAIN();
