// The value table: the export text byte for byte (single and min/max columns, a digital column, empty rows),
// the row counts of the scales, the grid's cells and widths, and python3 reading an exported table.

#include "graphengine/WGrphValueTable.h"

#include "graphengine/GraphFixture.h"
#include "kernel/K2ToolNumber.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>

using namespace graphengine;

namespace {

std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator tells each allocation and release to hooks, both given (its interface header is not
// shipped with GCC).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc)(const volatile void*, std::size_t), void (*free)(const volatile void*));
#endif

// Counts the heap allocations made while it lives, where the build's allocator can tell them (the sanitizer's).
class TAllocationCount {
public:
    TAllocationCount() { s_counting = true; }
    ~TAllocationCount() { s_counting = false; }
    static bool Available()
    {
#if defined(__SANITIZE_ADDRESS__)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(
                                          [](const volatile void*, std::size_t) {
                                              if (s_counting) s_count.fetch_add(1, std::memory_order_relaxed);
                                          },
                                          [](const volatile void*) {})
            != 0;
        return installed;
#else
        return false;
#endif
    }
    std::int64_t Count() const { return s_count.load() - m_start; }

private:
    static inline std::atomic<bool> s_counting { false };
    static inline std::atomic<std::int64_t> s_count { 0 };
    std::int64_t m_start = s_count.load();
};

// Compares with the golden file; DORVAN_WRITE_GOLDEN=1 writes it instead (then read it before committing).
void ExpectTableGolden(const std::string& name, const std::string& actual)
{
    const std::string file = std::string(DORVAN_GRAPH_GOLDEN) + "/" + name;
    if (std::getenv("DORVAN_WRITE_GOLDEN") != nullptr) {
        std::ofstream(file, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(actual, golden.str()) << name;
}

// The grid's cells, a line a row, each cell between bars (spaces and all), then its column widths.
std::string GridDump(const TValueGrid& grid)
{
    std::string out = "fixed rows " + std::to_string(grid.FixedRows) + ", widths";
    for (const std::int32_t width : grid.ColWidths) out += " " + std::to_string(width);
    out += "\n";
    for (std::int32_t row = 0; row < grid.RowCount; ++row) {
        for (const std::string& cell : grid.Row(row)) out += "|" + cell;
        out += "|\n";
    }
    return out;
}

} // namespace

class ValueTableTest : public GraphTest {
protected:
    const TKernelTime start = PartsToSeconds(7, 5, 10, 10, 0, 0, 0);

    // Curve 1: a threshold (never listed); 2: an analog flow; 3: a Boolean valve; over an hour window from 10:00.
    void SetUpCurves(const std::string& flowPath)
    {
        graphengine::TGraphCurve threshold;
        threshold.Kind = eStyleSeuil;
        threshold.Title = "Limit";
        graph.SetCurve(1, threshold);

        graphengine::TGraphCurve flow = TraceCurve(flowPath);
        flow.Title = "Flow";
        flow.Unit = "m3/h";
        flow.Digit = 8;
        flow.Decimal = 1;
        graph.SetCurve(2, flow);

        const std::string valve = WriteTrace("valve.tra",
            FileBytes(1, 0,
                { TraceRecord::Digital(std::uint32_t(start - 100), false),
                    TraceRecord::Digital(std::uint32_t(start + 450), true),
                    TraceRecord::Digital(std::uint32_t(start + 2250), false) }));
        graphengine::TGraphCurve digital = TraceCurve(valve, eStyleDigital);
        digital.Title = "Valve";
        graph.SetCurve(3, digital);
        graph.SetTimeSquale(eScrTimeHeure);
        graph.SetStartTime(start);
    }
    std::string FlowFile() const
    {
        return WriteTrace("flow.tra",
            FileBytes(2, 0,
                { TraceRecord::Analog(std::uint32_t(start - 30), 1), TraceRecord::Analog(std::uint32_t(start + 60), 3),
                    TraceRecord::Analog(std::uint32_t(start + 600), 5),
                    TraceRecord::Analog(std::uint32_t(start + 1000), 2),
                    TraceRecord::Analog(std::uint32_t(start + 1700), 4),
                    TraceRecord::Analog(std::uint32_t(start + 3000), 10) }));
    }
};

TEST_F(ValueTableTest, TheTextHasATabAfterEveryFieldAndACrAfterEveryLine)
{
    SetUpCurves(FlowFile());
    EXPECT_EQ(BuildValueTable(graph, paths, eScrTimeQuartHeure, false),
        "Date (1/4 Hour)\tFlow (m3/h)\tValve\t\r"
        "10/05/2007 10:15:00\t3,0\t50%\t\r"
        "10/05/2007 10:30:00\t3,0\t100%\t\r"
        "10/05/2007 10:45:00\t\t50%\t\r"
        "10/05/2007 11:00:00\t10,0\t0%\t\r");
}

TEST_F(ValueTableTest, MinMaxGivesAnAnalogCurveThreeColumnsAndADigitalOne)
{
    SetUpCurves(FlowFile());
    EXPECT_EQ(BuildValueTable(graph, paths, eScrTimeQuartHeure, true),
        "Date (1/4 Hour)\t\tFlow (m3/h)\t\tValve\t\r"
        "\tMinimum\tAverage\tMaximum\t\t\r"
        "10/05/2007 10:15:00\t1,0\t3,0\t5,0\t50%\t\r"
        "10/05/2007 10:30:00\t2,0\t3,0\t4,0\t100%\t\r"
        "10/05/2007 10:45:00\t\t\t\t50%\t\r"
        "10/05/2007 11:00:00\t10,0\t10,0\t10,0\t0%\t\r");
    IntlSetLanguage(kLanguageSpanish);
    const std::string spanish = BuildValueTable(graph, paths, eScrTimeQuartHeure, true);
    EXPECT_EQ(spanish.substr(0, spanish.find('\r', spanish.find('\r') + 1) + 1),
        "Fecha (1/4 Hora)\t\tFlow (m3/h)\t\tValve\t\r"
        "\tM\xEDnimo\tMedia\tM\xE1ximo\t\t\r");
}

TEST_F(ValueTableTest, AFileThatCannotBeResampledLeavesItsCellsEmpty)
{
    SetUpCurves(CacheName("missing.tra"));
    EXPECT_EQ(BuildValueTable(graph, paths, eScrTimeQuartHeure, true),
        "Date (1/4 Hour)\t\tFlow (m3/h)\t\tValve\t\r"
        "\tMinimum\tAverage\tMaximum\t\t\r"
        "10/05/2007 10:15:00\t\t\t\t50%\t\r"
        "10/05/2007 10:30:00\t\t\t\t100%\t\r"
        "10/05/2007 10:45:00\t\t\t\t50%\t\r"
        "10/05/2007 11:00:00\t\t\t\t0%\t\r");
}

TEST(ValueTableRowsTest, RowsAreThePeriodOverTheRowLengthCutTo8785)
{
    const std::tuple<sGraphTimeSquale, int, std::int32_t> cases[] = {
        { eScrTimeJour, eScrTimeHeure, 24 },
        { eScrTimeAnnee, eScrTimeMinute, 8785 },
        { eScrTimeSemaine, eScrTimeQuartHeure, 672 },
        { eScrTimeHeure, eScrTimeJour, 0 }, // a row longer than the window: no row
        { eScrTimeMinute, eScrTimeMinute, 1 },
    };
    for (auto [window, row, count] : cases)
        EXPECT_EQ(ValueTableRowCount(window, row), count) << int(window) << "/" << row;
}

TEST_F(ValueTableTest, TheGridMirrorsTheTextWithItsWidths)
{
    SetUpCurves(FlowFile());
    TValueGrid grid;
    grid.Width = 800;
    grid.TextWidth = [](std::string_view s) { return std::int32_t(s.size()) * 7; };
    BuildValueTable(graph, paths, eScrTimeQuartHeure, true, &grid);
    EXPECT_EQ(grid.ColCount, 3);
    EXPECT_EQ(grid.RowCount, 5);
    EXPECT_EQ(grid.FixedRows, 1);
    EXPECT_EQ(grid.RowHeights, std::vector<std::int32_t> { 25 });
    EXPECT_EQ(grid.Row(0), (std::vector<std::string> { " Date", " Flow", " Valve" }));
    EXPECT_EQ(grid.Row(1),
        (std::vector<std::string> { "10/05/2007 10:15:00", "     1,0 <      3,0 >      5,0  ", "   50%  " }));
    EXPECT_EQ(grid.Cell(1, 3), "");
    EXPECT_EQ(grid.Cell(2, 4), "    0%  ");
    EXPECT_EQ(grid.Row(3), (std::vector<std::string> { "10/05/2007 10:45:00", "", "   50%  " }));
    EXPECT_EQ(grid.Cell(3, 1), ""); // outside the grid
    EXPECT_EQ(grid.Cell(0, 5), "");
    // Four text columns share 800 - 180: the analog one three shares, the digital one a share.
    EXPECT_EQ(grid.ColWidths, (std::vector<std::int32_t> { 155, 465, 155 }));

    grid.Width = 300; // each column at least its text, at most the grid
    BuildValueTable(graph, paths, eScrTimeQuartHeure, true, &grid);
    EXPECT_EQ(grid.ColWidths, (std::vector<std::int32_t> { 155, 224, 49 }));
    BuildValueTable(graph, paths, eScrTimeQuartHeure, false, &grid);
    EXPECT_EQ(grid.Row(1), (std::vector<std::string> { "10/05/2007 10:15:00", "     3,0  ", "   50%  " }));
    EXPECT_EQ(grid.ColWidths, (std::vector<std::int32_t> { 155, 60, 60 })); // (300 - 180) / 2, s is 8 wide
}

TEST_F(ValueTableTest, ATableWithoutRowsKeepsAnEmptyGridRow)
{
    SetUpCurves(FlowFile());
    TValueGrid grid;
    grid.Width = 400;
    EXPECT_EQ(BuildValueTable(graph, paths, eScrTimeJour, false, &grid), "Date (Day)\tFlow (m3/h)\tValve\t\r");
    EXPECT_EQ(grid.RowCount, 2);
    EXPECT_EQ(grid.Cell(0, 1), "");
}

TEST_F(ValueTableTest, Python3ReadsTheExportedTable)
{
    // Day window by hour, and Year window by minute (cut to 8,785 rows), read back as a spreadsheet would. A
    // record every 5 minutes from a minute before the start, valued 0..49 in turn; the first row holds the
    // value before the start too; the rows after the clock (2007-05-15) are empty.
    std::vector<double> values(2000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = double(i % 50);
    SetUpCurves(WriteTrace("flow.tra", FileBytes(2, 0, Analog(start - 60, 300, values))));
    const std::string script = R"PY(
import sys
data = open(sys.argv[1], 'rb').read().decode('cp1252')
assert '\n' not in data
lines = data.split('\r')
assert lines[-1] == ''
lines = lines[:-1]
assert all(line.endswith('\t') for line in lines)
rows = [line[:-1].split('\t') for line in lines]
widths = {len(r) for r in rows}
print(len(rows) - 2, sorted(widths), rows[2][0], rows[-1][0], rows[2][1:4], rows[-1][1:])
)PY";
    const std::string scriptFile = folder.File("read_table.py");
    std::ofstream(scriptFile) << script;

    struct Case {
        sGraphTimeSquale window;
        int row;
        const char* summary;
    };
    const Case cases[] = {
        { eScrTimeJour, eScrTimeHeure,
            "24 [5] 10/05/2007 11:00:00 11/05/2007 10:00:00 ['0,0', '6,0', '12,0'] ['27,0', '32,5', '38,0', '0%']\n" },
        { eScrTimeAnnee, eScrTimeMinute,
            "8785 [5] 10/05/2007 10:01:00 16/05/2007 12:25:00 ['0,0', '0,0', '0,0'] ['', '', '', '']\n" },
    };
    for (const Case& c : cases) {
        graph.SetTimeSquale(c.window);
        graph.SetStartTime(start);
        const std::string text = BuildValueTable(graph, paths, c.row, true);
        const std::string file = folder.File("export.txt");
        std::ofstream(file, std::ios::binary) << text;
        EXPECT_EQ(RunCommand("python3 " + scriptFile + " " + file), c.summary);
    }
}

TEST(ValueTextTest, TheTablesNumbersAreTheKernelsTextsExactly)
{
    // Ties and near-ties, signs, zeros, large and non-finite values, then random values of every magnitude.
    const double edges[] = { 0.0, -0.0, 0.125, -0.125, 2.675, 1.005, 0.5, 1.5, 2.5, -2.5, 0.045, 999999.995, -0.001,
        -0.004, 0.0049999999, 1e6, 123456789.125, -1e15, 1e300, 5e-324, 3.0, 12.345678,
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    for (const double value : edges)
        for (int decimals = 0; decimals <= 8; ++decimals) {
            std::string fast;
            AppendValueText(fast, decimals, value);
            EXPECT_EQ(fast, FloatToStrDec(decimals, value)) << value << " at " << decimals;
        }
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-4, 8);
    std::uniform_int_distribution<int> places(0, 7);
    int mismatches = 0;
    for (int i = 0; i < 200000 && mismatches < 5; ++i) {
        double value = unit(random) * std::pow(10.0, scale(random));
        if (i % 4 == 0) value = std::round(value * 1000.0) / 1000.0; // values of few decimals, ties among them
        const int decimals = places(random);
        std::string fast;
        AppendValueText(fast, decimals, value);
        const std::string kernel = FloatToStrDec(decimals, value);
        if (fast != kernel) {
            ++mismatches;
            ADD_FAILURE() << std::setprecision(17) << value << " at " << decimals << ": " << fast << " / " << kernel;
        }
    }
}

TEST_F(ValueTableTest, ADayOfFiveCurvesByTheHourIsTheGoldenTextAndGrid)
{
    // Over a day from 10:00 (its rows cross midnight), a record every 7 minutes: a wandering flow with two
    // decimals, a level below zero with none, large and tied values, a pressure with seven decimals read from a
    // text trace, a pump switching on and off, and a file that is missing. The flow stops for three hours at
    // night (empty rows), the pump keeps its last state through them.
    const TKernelTime from = start - 7 * 60;
    std::vector<double> flow, level, big;
    std::vector<TraceRecord> pressure, pump;
    for (int i = 0; i < 220; ++i) {
        const TKernelTime at = from + TKernelTime(i) * 420;
        flow.push_back(double((i * 7919) % 1000) / 7.0 - 40.0);
        level.push_back(-0.5 * double(i % 9) - 0.25 * double(i % 3));
        big.push_back(i % 5 == 0 ? 2.5 + double(i) : 1234567.0 + double(i) * 1000.125);
        pressure.push_back(TraceRecord::Text(std::uint32_t(at), IntToStrS(i % 13) + ",0000125"));
        if (i % 11 == 0) pump.push_back(TraceRecord::Digital(std::uint32_t(at), (i / 11) % 2 == 0));
    }
    std::vector<TraceRecord> flowRecords = Analog(from, 420, flow);
    flowRecords.erase(flowRecords.begin() + 120, flowRecords.begin() + 146); // 03:00 to 06:00 without records

    const auto curve
        = [&](const std::string& path, std::uint8_t kind, const char* title, const char* unit, int digit, int decimal) {
              graphengine::TGraphCurve one = TraceCurve(path, kind);
              one.Title = title;
              one.Unit = unit;
              one.Digit = std::uint8_t(digit);
              one.Decimal = std::uint8_t(decimal);
              return one;
          };
    graph.SetCurve(1, curve(WriteTrace("flow.tra", FileBytes(2, 0, flowRecords)), eStyleLigne, "Flow", "m3/h", 9, 2));
    graph.SetCurve(
        2, curve(WriteTrace("level.tra", FileBytes(2, 0, Analog(from, 420, level))), eStyleLigne, "Level", "", 4, 0));
    graph.SetCurve(3, curve(WriteTrace("pump.tra", FileBytes(1, 0, pump)), eStyleDigital, "Pump", "", 10, 2));
    graph.SetCurve(
        4, curve(WriteTrace("big.tra", FileBytes(2, 0, Analog(from, 420, big))), eStyleLigne, "Total", "kWh", 12, 1));
    graph.SetCurve(
        5, curve(WriteTrace("pressure.tra", FileBytes(3, 0, pressure)), eStyleLigne, "Pressure", "bar", 10, 7));
    graph.SetCurve(6, curve(CacheName("gone.tra"), eStyleLigne, "Gone", "", 10, 2));
    graph.SetTimeSquale(eScrTimeJour);
    graph.SetStartTime(start);

    TValueGrid grid;
    grid.Width = 900;
    ExpectTableGolden("table_day_minmax.txt", BuildValueTable(graph, paths, eScrTimeHeure, true, &grid));
    ExpectTableGolden("table_day_minmax_grid.txt", GridDump(grid));
    ExpectTableGolden("table_day.txt", BuildValueTable(graph, paths, eScrTimeHeure, false, &grid));
    ExpectTableGolden("table_day_grid.txt", GridDump(grid));
}

TEST_F(ValueTableTest, EveryRowIsLabelledWithTheKernelsDateOfItsEnd)
{
    // A year by the hour from 30 December 2007 at 10:00: the new year, the leap day and the day changes, row by
    // row against the kernel's dates.
    const TKernelTime from = PartsToSeconds(7, 12, 30, 10, 0, 0, 0);
    graph.SetTimeSquale(eScrTimeAnnee);
    graph.SetStartTime(from);
    const std::string text = BuildValueTable(graph, paths, eScrTimeHeure, false);
    std::size_t at = text.find('\r') + 1;
    std::int32_t rows = 0;
    for (std::size_t end = text.find('\r', at); end != std::string::npos; at = end + 1, end = text.find('\r', at)) {
        ++rows;
        ASSERT_EQ(text.substr(at, end - at), SecondsToText(from + rows * 3600, 2) + "\t") << "row " << rows;
    }
    EXPECT_EQ(rows, 8784);
}

TEST_F(ValueTableTest, ItsAllocationsDoNotGrowWithItsRows)
{
    // The same curves over 24 rows and over 8,785, min/max with the grid: the rows are written through buffers
    // sized once, so both tables make the same allocations, give or take a buffer's growth.
    if (!TAllocationCount::Available()) GTEST_SKIP() << "this build's allocator does not count";
    SetUpCurves(FlowFile());
    TValueGrid grid;
    grid.Width = 800;
    const auto allocations = [&](sGraphTimeSquale window, int rowScale, std::int32_t rows) {
        graph.SetTimeSquale(window);
        graph.SetStartTime(start);
        BuildValueTable(graph, paths, rowScale, true, &grid); // the grid's buffers grown once
        TAllocationCount count;
        const std::string text = BuildValueTable(graph, paths, rowScale, true, &grid);
        EXPECT_EQ(grid.RowCount, rows + 1);
        return count.Count();
    };
    const std::int64_t small = allocations(eScrTimeJour, eScrTimeHeure, 24);
    const std::int64_t large = allocations(eScrTimeAnnee, eScrTimeMinute, 8785);
    EXPECT_GT(small, 0);
    EXPECT_LE(large, small + 4) << small << " allocations for 24 rows";
}
