// The resource folder's statistics page counts the trace blocks of the resources and adds up their files.

#include "blocks/FnctFixtures.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2ToolNumber.h"
#include "platform/os/Files.h"
#include "resources/Ress_FolderPage.h"
#include "support/TempFolder.h"
#include "trace/Fnct_Trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class TraceStatistics : public TFnctTest {
protected:
    void SetUp() override
    {
        SetProgramFolder(files.Path());
        TFnctTest::SetUp();
        RegisterFnctTraceClasses(registry);
    }
    void TearDown() override
    {
        TFnctTest::TearDown();
        SetProgramFolder("");
    }
    // The block's file, grown to exactly `bytes` (its header is made by the trace at its first use).
    static void GrowTo(TNodFnctTrace& block, std::uint64_t bytes)
    {
        const std::string path = block.Trace()->GetPath();
        const std::uint64_t now = OsFileSize(path).value_or(0);
        ASSERT_GT(now, 0u) << path;
        ASSERT_GE(bytes, now);
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << std::string(bytes - now, '\0');
        out.close();
        ASSERT_EQ(OsFileSize(path).value_or(0), bytes);
    }

    TTempFolder files;
};

TEST_F(TraceStatistics, TheHistoriesAreTheTraceBlocksAndTheSizeOfTheirFiles)
{
    auto* digital = MakeBlock<TNodFnctTraceDigital>("T1");
    auto* analog = MakeBlock<TNodFnctTraceAnalog>("A1");
    TNodRess* other = Make<TNodRessDIY>("R2");
    ASSERT_NE(other, nullptr);
    auto* third = MakeBlock<TNodFnctTraceAnalog>("A2", other->ChildById(TRessProp::FNCT));
    ASSERT_NE(digital, nullptr);
    ASSERT_NE(analog, nullptr);
    ASSERT_NE(third, nullptr);
    GrowTo(*digital, 10240);
    GrowTo(*analog, 4096);
    GrowTo(*third, 2048);

    const TRessHistoryFigures figures = RessCountHistories(*folder);
    EXPECT_EQ(figures.blocks, 3);
    EXPECT_EQ(figures.bytes, 16384u);

    THTMLBuffer html;
    RessWriteStatistics(html, *folder);
    const std::string page = html.ToString();
    EXPECT_NE(page.find("Histories&nbsp;(3)"), std::string::npos) << page;
    std::string size = IntToKbText(16384) + " (";
    for (std::size_t at = size.find(' '); at != std::string::npos; at = size.find(' ', at))
        size.replace(at, 1, "&nbsp;");
    EXPECT_NE(page.find(size), std::string::npos) << size << page;

    // A trace cleared: its file goes, and so does its size.
    ASSERT_TRUE(digital->ChildById(TNodFnctTrace::kPropClear)->SetBool(true));
    Advance(3000 + TNodRess::kCycleMs); // the resources' cycles begin after the kernel's first three seconds
    EXPECT_EQ(RessCountHistories(*folder).bytes, 6144u);
    EXPECT_EQ(RessCountHistories(*folder).blocks, 3);
}

} // namespace
