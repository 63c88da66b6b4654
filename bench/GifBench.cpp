// bench-libs: dorvan_windows
// The GIF decoder on a 640 x 480 picture of 256 colours, plain and interlaced, beside the Debian decoder
// the tests check it against (Pillow): the same files are made and timed by /usr/bin/python3 first, and
// Pillow's time per picture is reported with ours as the counter "pillow_us".

#include "windows/Win_GIF.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The script saves the same pixels to its two path arguments, plain first, and prints for each
// picture one line: the mean time of 50 rounds in microseconds. main reads the lines in that
// order. Image.open alone reads little more than the header, so load() is what makes Pillow
// decode. The fixed seed repeats the picture from run to run.
constexpr const char* kMakeAndTime = R"(
import io, random, sys, time
from PIL import Image
rng = random.Random(3)
im = Image.new('P', (640, 480))
im.putpalette([rng.randrange(256) for _ in range(768)])
# Runs of a colour with some noise: a photo-like mix of long and short LZW strings.
data, colour = [], 0
for i in range(640 * 480):
    if rng.random() < 0.15:
        colour = rng.randrange(256)
    data.append(colour)
im.putdata(data)
for path, interlace in ((sys.argv[1], False), (sys.argv[2], True)):
    im.save(path, 'GIF', interlace=interlace)
    rounds = 50
    start = time.perf_counter()
    for _ in range(rounds):
        Image.open(path).load()
    print((time.perf_counter() - start) / rounds * 1e6)
)";

// Filled by main before the benchmarks run; pillowMicroseconds stays 0 when the script printed no
// line for the picture.
struct TPicture {
    std::vector<std::uint8_t> file;
    double pillowMicroseconds = 0;
};
TPicture g_plain;
TPicture g_interlaced;

void Decode(benchmark::State& state, const TPicture& picture)
{
    // The file is appended once, before the timed loop, so its cost stays out of our figure.
    TGIFImage gif;
    (void)gif.Append(picture.file);
    for (auto _ : state) {
        std::unique_ptr<TBufferStream> bmp = GifToBitmapStream(gif, 0, 0);
        benchmark::DoNotOptimize(bmp);
        if (!bmp) state.SkipWithError("the picture does not decode");
    }
    state.counters["pillow_us"] = picture.pillowMicroseconds;
    // The rate counts one byte per pixel, 307,200 per picture, not the size of the GIF or of the
    // bitmap. The cast comes first so that the product is made in 64 bits.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 640 * 480);
}

void BM_GifDecode640x480(benchmark::State& state) { Decode(state, g_plain); }
void BM_GifDecode640x480Interlaced(benchmark::State& state) { Decode(state, g_interlaced); }
BENCHMARK(BM_GifDecode640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GifDecode640x480Interlaced)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Fixed names, no outside text: the command line is ours alone.
    const std::string plainPath = "/tmp/dorvan_bench_640x480.gif";
    const std::string interlacedPath = "/tmp/dorvan_bench_640x480_interlaced.gif";
    const std::string script = "/tmp/dorvan_bench_gif.py";
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before python3 opens it.
    std::ofstream(script) << kMakeAndTime;
    std::FILE* python = ::popen(("/usr/bin/python3 " + script + " " + plainPath + " " + interlacedPath).c_str(), "r");
    if (python == nullptr) return 1;
    for (TPicture* picture : { &g_plain, &g_interlaced }) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, python) != nullptr) picture->pillowMicroseconds = std::atof(line);
    }
    // pclose waits for the script to end, so both pictures are fully written before they are read
    // below.
    if (::pclose(python) != 0) {
        std::fprintf(stderr, "python3 with Pillow could not make the pictures\n");
        return 1;
    }
    for (auto [picture, path] : { std::pair { &g_plain, plainPath }, std::pair { &g_interlaced, interlacedPath } }) {
        std::ifstream file(path, std::ios::binary);
        picture->file.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        // The benchmarks decode from memory, so the file can go once its bytes are held.
        std::remove(path.c_str());
    }
    std::remove(script.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
