/*
 * Loads a target's seed files and drives a fuzz entry with them and with variants drawn from them.
 * The order of the files and the generator's seed together decide every round, so both must stay
 * fixed for a failure to replay.
 */
#include "entries/FuzzSeeds.h"

#include "platform/os/Check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

std::vector<std::string> FuzzSeeds(std::string_view target)
{
    const std::filesystem::path folder = std::filesystem::path(DORVAN_FUZZ_SEED_FOLDER) / target;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // A directory is listed in no defined order, and the rounds pick seeds by index.
    std::sort(files.begin(), files.end());
    std::vector<std::string> seeds;
    for (const auto& file : files) {
        // Binary mode keeps CR LF and other bytes as they are in the file.
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Check(!seeds.empty(), "FuzzSeeds: the target has no seeds in fuzz/entries/");
    return seeds;
}

void FuzzRandomRounds(TFuzzEntry entry, const std::vector<std::string>& seeds, std::uint32_t seed, int rounds)
{
    std::mt19937 random(seed);
    // The entry gets a view of the text, valid only during the call.
    const auto run = [entry](const std::string& text) {
        entry({ reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
    };
    static constexpr std::string_view kAlphabet = "\r\n :=-.\"<>/\\0123456789\xFF\x01\x04";
    for (const std::string& s : seeds) run(s);
    for (int round = 0; round < rounds; ++round) {
        // Needs at least one seed, since the remainder by zero is undefined.
        const std::string& base = seeds[random() % seeds.size()];
        std::string text;
        switch (round % 4) {
        case 0: // random bytes
            text.resize(random() % 300);
            for (char& c : text) c = static_cast<char>(random());
            break;
        case 1: // truncated
            text = base.substr(0, random() % (base.size() + 1));
            break;
        case 2: // mutated
            text = base;
            // The bound is drawn anew at each pass, so a text gets between 1 and 8 changes, fewer
            // if a deletion empties it.
            for (int n = 0; n < 1 + static_cast<int>(random() % 8) && !text.empty(); ++n) {
                const std::size_t at = random() % text.size();
                switch (random() % 3) {
                case 0:
                    text[at] = static_cast<char>(random());
                    break;
                case 1:
                    text.insert(at, std::string(1 + random() % 3, kAlphabet[random() % kAlphabet.size()]));
                    break;
                default:
                    text.erase(at, 1 + random() % 4);
                }
            }
            break;
        default: // chained: the first one's arrival mode, the others' streams after it
            text = base;
            for (int n = 0; n < 3; ++n) {
                const std::string& next = seeds[random() % seeds.size()];
                // Drops the mode byte of the added seed, which would otherwise land in the middle
                // of the stream as data.
                if (!next.empty()) text += next.substr(1);
            }
        }
        // The first byte is the arrival mode of most entries: half the time it is drawn anew.
        if (!text.empty() && random() % 2 == 0) text[0] = static_cast<char>(random());
        run(text);
    }
}
