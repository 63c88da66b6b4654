/*
 * Loads arbitrary bytes as the trace file behind curve 1 of a graph, then checks the list of steps
 * made from it and the text table built over the same window. The first three bytes choose the
 * style, time scale, time offset and options; the rest is the file. The graph finds the file
 * through a path mapper, so the folder made by ScratchFolder and the curve's path must keep
 * matching.
 */
#include "entries/FuzzGraphLoadCurve.h"

#include "graphengine/WGrphDraw.h"
#include "graphengine/WGrphValueTable.h"
#include "platform/os/Check.h"
#include "platform/os/PathMapper.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

using namespace graphengine;

// The window's start: the seeds' records lie around it (2007-04-16).
constexpr TKernelTime kStart = 229996800;

// The static object is made on the first call, and its destructor removes the folder at normal
// exit. The process id in the name keeps parallel runs apart.
const std::filesystem::path& ScratchFolder()
{
    struct TScratch {
        TScratch()
        {
            std::error_code error;
            const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                ? std::filesystem::path("/dev/shm")
                : std::filesystem::temp_directory_path();
            path = base / ("dorvan-fuzz-graph-loadcurve-" + std::to_string(::getpid()));
            std::filesystem::create_directories(path / "data" / "c" / "F", error);
        }
        ~TScratch()
        {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
        std::filesystem::path path;
    };
    static const TScratch scratch;
    return scratch.path;
}

// Both tests are negated, so a NaN passes: Between(0, NaN, 1) is true.
bool Between(double low, double value, double high) { return !(value < low) && !(value > high); }

} // namespace

void FuzzGraphLoadCurve(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 3) return;
    const std::filesystem::path& scratch = ScratchFolder();
    {
        // The inner block closes the file before the graph reads it.
        std::ofstream out(scratch / "data" / "c" / "F" / "RTrace_fuzz.tra", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data() + 3), std::streamsize(bytes.size() - 3));
    }
    const TPathMapper paths((scratch / "data").string(), (scratch / "config").string());

    TWGraph graph(paths);
    graph.SetPlotRect(0, 0, 500, 200);
    TGraphCurve curve;
    curve.Path = "c:\\F\\RTrace_fuzz.tra";
    // One byte carries three choices: bits 0 to 2 the style, bit 3 TraceFull and bit 4 the table
    // option used further down. 1A asks for style 2 with both set.
    curve.Kind = ClampStyle(bytes[0] & 7);
    curve.TraceFull = (bytes[0] & 8) != 0;
    curve.AutoRange = true;
    // The byte is signed, so the shift goes either way: FE is -2, which gives -7200.
    curve.TimeOffset = static_cast<std::int8_t>(bytes[2]) * 3600;
    graph.SetCurve(1, curve);
    graph.SetTimeSquale(ClampTimeSquale(bytes[1] & 7));
    graph.SetStartTime(kStart);

    // Without a list for the curve these checks are skipped, but the table is still built.
    if (const TGraphListStep* list = graph.List(1)) {
        Check(list->Count >= 0 && list->Count <= kGraphStepMax, "FuzzGraphLoadCurve: a step count out of 0..5000");
        Check(list->SampleCount >= list->Count, "FuzzGraphLoadCurve: fewer samples than steps");
        // The extremes are compared only when there were samples to take them from.
        if (list->SampleCount > 0)
            Check(list->MinValue <= list->MaxValue, "FuzzGraphLoadCurve: the list's extremes out of order");
        for (std::int32_t i = 1; i <= list->Count; ++i) {
            TGraphStep step;
            Check(list->GetStep(i, step), "FuzzGraphLoadCurve: a step out of reach");
            Check(Between(step.Min, step.First, step.Max) && Between(step.Min, step.Last, step.Max),
                "FuzzGraphLoadCurve: a step's values outside its extremes");
            Check(step.X >= -10000 && step.X <= 10500, "FuzzGraphLoadCurve: a column far off the plot");
        }
        graph.ApplyAutoRange(1);
        // The value looked up is dropped; the call only has to cope with a cursor 600 past the
        // start.
        TGraphPoint cursor { kStart + 600, 0.0 };
        (void)list->ValueAt(cursor, true);
    }

    // The table by the minute over a window of at most an hour, or by the hour over the longer windows.
    const int rowScale = graph.TimeSquale() <= eScrTimeHeure ? eScrTimeMinute : eScrTimeHeure;
    TValueGrid grid;
    grid.Width = 400;
    const std::string text = BuildValueTable(graph, paths, rowScale, (bytes[0] & 16) != 0, &grid);
    Check(!text.empty() && text.back() == '\r', "FuzzGraphLoadCurve: a table not ending with CR");
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++at)
        if (text[at] == '\r') {
            // The test on at keeps the look back inside the text when it starts with CR.
            Check(at > 0 && text[at - 1] == '\t', "FuzzGraphLoadCurve: a table line without its last TAB");
            ++lines;
        }
    const std::size_t rows = std::size_t(ValueTableRowCount(graph.TimeSquale(), rowScale));
    // One line more than the rows, and another when bit 4 is set: 60 rows give 61 or 62 lines.
    Check(lines == rows + 1 + ((bytes[0] & 16) != 0 ? 1 : 0), "FuzzGraphLoadCurve: a table of the wrong row count");
    // The grid has a floor of two rows and takes no account of bit 4: 60 table rows give 61, and 0
    // give 2.
    Check(grid.RowCount == std::int32_t(std::max<std::size_t>(rows + 1, 2)),
        "FuzzGraphLoadCurve: a grid of the wrong row count");
}
