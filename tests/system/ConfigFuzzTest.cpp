// Randomised robustness of the saved-configuration loader through its fuzz entry: the program's own saved
// body, its records repeated, cut out, flipped and truncated, and the kept entries of the search. A body
// that loads must save a tree that the next start loads again, unchanged; the sanitizers watch every
// read and free. Fixed seed: a failure replays.

#include "entries/FuzzConfig.h"
#include "tree/Nod.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

void Feed(const std::string& body) { FuzzConfig({ reinterpret_cast<const std::uint8_t*>(body.data()), body.size() }); }

TEST(ConfigFuzz, TheProgramsOwnBodyLoadsAndSavesAgain)
{
    const std::string body = FuzzConfigBaseBody();
    ASSERT_GT(body.size(), 1000u);
    Feed(body);
}

TEST(ConfigFuzz, RepeatedSiblingRecordsUnderEveryFolderOfTheTree)
{
    const std::string body = FuzzConfigBaseBody();
    int folders = 0;
    for (const TConfigRecordSpan& span : ConfigRecordSpans(body)) {
        if (span.depth > 2 || span.subtreeEnd == span.end) continue;
        // The copies as they were, and no longer persistent (a node of the base tree freed by the load).
        for (const std::uint8_t clear : { std::uint8_t { 0 }, kAttrPersistent }) {
            const std::string crafted = ConfigRepeatChildren(body, span.depth, span.name, clear);
            ASSERT_GT(crafted.size(), body.size()) << span.name;
            Feed(crafted);
        }
        ++folders;
    }
    EXPECT_GT(folders, 5);
}

TEST(ConfigFuzz, RecordsCutFlippedAndRepeatedAtRandomNeverBreakTheLoader)
{
    const std::string body = FuzzConfigBaseBody();
    const std::vector<TConfigRecordSpan> spans = ConfigRecordSpans(body);
    ASSERT_GT(spans.size(), 50u);
    std::mt19937 random(20261214);
    for (int round = 0; round < 150; ++round) {
        std::string bytes = body;
        const TConfigRecordSpan& span = spans[random() % spans.size()];
        switch (random() % 5) {
        case 0: // a subtree repeated
            bytes.insert(span.subtreeEnd, body.substr(span.start, span.subtreeEnd - span.start));
            break;
        case 1: // a subtree cut out
            bytes.erase(span.start, span.subtreeEnd - span.start);
            break;
        case 2: // a byte of a record's header, attributes or name flipped
            bytes[span.start + random() % (span.end - span.start)] ^= static_cast<char>(1u << (random() % 8));
            break;
        case 3: // cut short inside a record
            bytes.resize(span.start + random() % (span.end - span.start));
            break;
        default: // one record's tree bits changed
            bytes[span.start] = static_cast<char>(bytes[span.start] ^ (0x10 << (random() % 2)));
            break;
        }
        Feed(bytes);
    }
}

TEST(ConfigFuzz, TheKeptEntriesOfTheSearchReplay)
{
    const std::filesystem::path folder = FuzzConfigEntriesFolder();
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        Feed(std::string(std::istreambuf_iterator<char>(in), {}));
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

} // namespace
