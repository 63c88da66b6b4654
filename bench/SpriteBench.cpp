// bench-libs: dorvan_resources
// The sprite HTML of one resource, as the resource grids write it in every value cell: a sprite of the usual
// shape (the outer table, a state picture with its label, a value box of "12,5" and the table's end) written
// into a page builder that is reused from one cell to the next, beside the plain value cell of a resource
// without a sprite (the display value in bold italic, the reference) in the same run.
//
// Goal: under 1 µs of CPU per resource's sprite.

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "resources/Sprite.h"

#include <benchmark/benchmark.h>

namespace {

void WriteUsualSprite(THTMLPage& html)
{
    TNodSprite::BeginTable(html);
    TNodSprite::ImageLabelCells(html, 1613713, 67299, "Pump 3");
    TNodSprite::WriteValueBox(html, "12,5", "#FFFF00", "#000000", true, true);
    html.Tag("</tr></table>");
}

void BM_SpriteCell(benchmark::State& state)
{
    IntlSetLanguage(kLanguageEnglish);
    THTMLBuffer html;
    for (auto _ : state) {
        html.Clear();
        WriteUsualSprite(html);
        benchmark::DoNotOptimize(html.Size());
    }
    state.counters["bytes"] = static_cast<double>(html.Size());
}
BENCHMARK(BM_SpriteCell);

void BM_PlainValueCell(benchmark::State& state)
{
    THTMLBuffer html;
    for (auto _ : state) {
        html.Clear();
        html.WriteStyledText("12,5 bar", true, true);
        benchmark::DoNotOptimize(html.Size());
    }
    state.counters["bytes"] = static_cast<double>(html.Size());
}
BENCHMARK(BM_PlainValueCell);

} // namespace

BENCHMARK_MAIN();
