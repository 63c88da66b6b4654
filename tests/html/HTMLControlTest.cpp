/*
 * Tests how the page builder numbers, finds and frees the controls made through it, and how a grid
 * keeps its row pointers. A recording grid writes its drawing steps and its destruction into a log
 * owned by the test, so one comparison proves both order and lifetime.
 */
#include "html/HTMLControl.h"

#include "HTMLFixtures.h"

#include <gtest/gtest.h>

namespace {

class TRecordingGrid : public THTMLGridAbstract {
public:
    TRecordingGrid(TNod* node, std::vector<std::string>& log)
        : THTMLGridAbstract(node)
        , m_log(log)
    { }
    ~TRecordingGrid() override { m_log.push_back("freed " + ElementId()); }
    void RenderHeader() override { m_log.push_back("header"); }
    void RenderRows() override { m_log.push_back("rows"); }
    void RenderFooter() override { m_log.push_back("footer"); }

private:
    // Must outlive the grid, whose destructor still writes to it; a test's local log therefore
    // needs the grid freed before the test body ends.
    std::vector<std::string>& m_log;
};

using THTMLControlTest = THTMLTest;

TEST_F(THTMLControlTest, IdsCountTheRegisteredControls)
{
    TPageNod* node = Add(*root, "N");
    html->Clear();
    auto& first = html->MakeControl<THTMLControl>(node);
    auto& second = html->MakeControl<THTMLControl>(nullptr);
    auto& third = html->MakeControl<THTMLControl>(node);
    // The suffix counts registrations, including the control without a node. The middle number is
    // zero without a node and differs even for two controls on the same node.
    EXPECT_EQ(first.ElementId(), "HC00000001_1");
    EXPECT_EQ(second.ElementId(), "HC00000000_2");
    EXPECT_EQ(third.ElementId(), "HC00000002_3");
    EXPECT_EQ(third.Builder(), html.get());
    EXPECT_EQ(html->FindControl<THTMLControl>(), &first);
    EXPECT_EQ(html->FindControl<THTMLGridAbstract>(), nullptr);
    html->FreeControls();
    EXPECT_EQ(html->FindControl<THTMLControl>(), nullptr);
}

TEST_F(THTMLControlTest, WithoutBuilderTheControlIsNotRegistered)
{
    auto control = std::make_unique<THTMLControl>(nullptr);
    EXPECT_EQ(control->Builder(), nullptr);
    EXPECT_EQ(control->ElementId(), "HC00000000_1");
}

TEST_F(THTMLControlTest, EarlyFreeKeepsTheListAndThePageEndFreesTheRest)
{
    std::vector<std::string> log;
    html->Clear();
    html->PageBegin("t", 0);
    auto& first = html->MakeControl<TRecordingGrid>(nullptr, log);
    auto* second = &html->MakeControl<TRecordingGrid>(nullptr, log);
    // The reference dangles from here on, but the second control keeps its number 2.
    html->FreeControl(first); // freed early by its maker
    EXPECT_EQ(html->FindControl<TRecordingGrid>(), second);
    second->Render();
    EXPECT_TRUE(html->CompactStyle());
    html->PageEnd();
    EXPECT_EQ(
        log, (std::vector<std::string> { "freed HC00000000_1", "header", "rows", "footer", "freed HC00000000_2" }));
}

TEST_F(THTMLControlTest, RowList)
{
    html->Clear();
    auto& grid = html->MakeControl<THTMLGridAbstract>(nullptr);
    EXPECT_EQ(grid.RowCount(), 0u);
    grid.AddRow(nullptr);
    EXPECT_EQ(grid.RowCount(), 0u);
    int rows[3] = {};
    grid.AddRow(&rows[0]);
    TPtrList more;
    more.Add(&rows[1]);
    more.Add(&rows[2]);
    grid.AddRows(&more);
    // A null list is skipped like a null row, and reserving changes no count.
    grid.AddRows(nullptr);
    grid.ReserveRows(-1);
    grid.ReserveRows(100);
    EXPECT_EQ(grid.RowCount(), 3u);
    // Rows are numbered from 1; a position past the end gives null.
    EXPECT_EQ(grid.RowAt(1), &rows[0]);
    EXPECT_EQ(grid.RowAt(3), &rows[2]);
    EXPECT_EQ(grid.RowAt(4), nullptr);
}

} // namespace
