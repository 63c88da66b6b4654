// A trace element's cache file read by an independent codec (tests/peers/tra_file.py): the header a HEADER block
// writes and the samples a DATA block appends, for a text trace and an analogue one.

#include "PrepaFixtures.h"
#include "platform/os/PathMapper.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace plotwing;

namespace {

// Puts the interpreter and the script in front of the caller's words, so { "read", path } runs as
// python3 tra_file.py read path. The checks are EXPECT because ASSERT needs a void function; a
// failed run still returns whatever was printed.
std::string TraFile(std::vector<std::string> args)
{
    args.insert(args.begin(), { "/usr/bin/python3", PeerScriptPath("tra_file.py") });
    TPeerProcess peer(args);
    EXPECT_TRUE(peer.WaitDone(30));
    EXPECT_EQ(peer.ExitCode(), 0);
    return peer.Output();
}

std::unique_ptr<TBuffer> Block(std::string_view text)
{
    auto block = std::make_unique<TBuffer>(0, 64);
    block->Append(text.data(), text.size());
    return block;
}

// 2024-01-01 00:00:00 as trace time: 8,766 days from 2000 and the 218,246,400 s from 1993-01-31.
constexpr std::uint32_t kNewYearTrace = 8766u * 86400u + 218'246'400u;

} // namespace

class TPrepaPeerTest : public TPrepaTest {
protected:
    TTempFolder temp;
    // Built from temp, so it has to stay declared after it: members are initialised in declaration
    // order.
    TPathMapper mapper { temp.File("data"), temp.File("config") };
};

TEST_F(TPrepaPeerTest, TheReferenceReaderReadsWhatTheBlocksWrote)
{
    folder->SetCacheContext("c:\\Qor\\Plotwing\\Site", &mapper);
    TNodPrepaGrph* prep = folder->CreatePrepa("P");
    struct TCase {
        const char* path;
        const char* header;
        const char* data;
        const char* file;
        std::string expected;
    };
    const std::string t0 = std::to_string(kNewYearTrace);
    // The second sample of both cases is dated one minute after the first, hence 60 seconds more.
    const std::string t1 = std::to_string(kNewYearTrace + 60);
    // The two rows differ where the reader must. The text row gives the byte EA, which comes back
    // as the UTF-8 pair C3 AA. The analogue row gives a decimal comma and a decimal point, and
    // "1,5" comes back as 1.5. NAME is read back as the caption and CAPTION as the title, which
    // stays empty in the row without one.
    const TCase cases[] = {
        { "/vexo/Site/Label", "<!FORMAT\tStr>\r\n<!NAME\tLabel>\r\n<!HEADSTEPTIME\t1|2|0>\r\n<!CAPTION\tEtat>\r\n",
            "20240101000000\tMarche\r\n\n20240101000100\tArr\xEAt\r\n",
            "data/c/Qor/Plotwing/Site/TRA/RTrace_Site_Label.tra",
            "version=1 kind=3 revision=0 period=0\ncaption=Label\ntitle=Etat\n2 " + t0 + " Marche\n2 " + t1
                + " Arr\xC3\xAAt\n" },
        { "/vexo/Site/Flow", "<!FORMAT\tReal>\r\n<!HEADETAT\tStop>\r\n<!NAME\tFlow>\r\n<!HEADSTEPTIME\t0|0|60>\r\n",
            "20240101000000\t1,5\r\n\n20240101000100\t-2.25\r\n", "data/c/Qor/Plotwing/Site/TRA/RTrace_Site_Flow.tra",
            "version=1 kind=2 revision=1 period=60\ncaption=Flow\ntitle=\n2 " + t0 + " 1.5\n2 " + t1 + " -2.25\n" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        // Both rows ask for the title "T". That doesn't mix their files, because the cache file is
        // named from the path.
        TNodGrphTrace* trace = prep->AddTrace("T", c.path);
        ASSERT_TRUE(trace->ApplyHeader(*Block(c.header)));
        ASSERT_TRUE(trace->ApplyData(*Block(c.data)));
        EXPECT_EQ(TraFile({ "read", temp.File(c.file) }), c.expected);
    }
}
