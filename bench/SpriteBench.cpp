// bench-libs: dorvan_resources dorvan_kelbus dorvan_schedule
// The sprite HTML of one resource, as the resource grids write it in every value cell: a sprite of the usual
// shape (the outer table, a state picture with its label, a value box of "12,5" and the table's end) written
// into a page builder that is reused from one cell to the next, beside the plain value cell of a resource
// without a sprite (the display value in bold italic, the reference) in the same run.
//
// Then one case per sprite kind of the plain resources, each written with its default settings (and the
// styles that do the most work: the bargraph with three zones, the meter, the LED with its manual icon, the
// framed text box, the counter with every part shown), the chronometer, the KelBUS bus folder and the
// schedules' two kinds, beside the same plain cell.
//
// Goal: under 1 µs of CPU per resource's sprite, every kind within 3x of the plain value cell.

#include "html/HTMLBuffer.h"
#include "kelbus/SpriteKelBus.h"
#include "kernel/K2Intl.h"
#include "resources/Sprite.h"
#include "resources/SpriteAna.h"
#include "resources/SpriteBool.h"
#include "resources/SpriteChrono.h"
#include "resources/SpriteCpt.h"
#include "resources/SpriteStr.h"
#include "schedule/SpritePlanning.h"
#include "tree/Nod.h"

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

// A sprite of the kind under a root of its own, its settings given as texts by property ID.
template <class TSprite> struct TBenchSprite {
    TNodRootOwner root = TNodRoot::Create(false);
    TSprite* sprite = nullptr;
    explicit TBenchSprite(std::initializer_list<std::pair<std::int32_t, const char*>> settings)
    {
        IntlSetLanguage(kLanguageEnglish);
        TNod* made = TNod::Create(TSprite::StaticClass(), "Sprite", *root);
        sprite = made != nullptr ? made->template As<TSprite>() : nullptr;
        for (const auto& [id, text] : settings)
            if (TNod* child = sprite != nullptr ? sprite->ChildById(id) : nullptr) (void)child->SetValueText(text);
    }
};

template <class TSprite, class TWrite>
void RunSprite(benchmark::State& state, TBenchSprite<TSprite>& made, TWrite write)
{
    if (made.sprite == nullptr) {
        state.SkipWithError("no sprite");
        return;
    }
    THTMLBuffer html;
    for (auto _ : state) {
        html.Clear();
        write(html, *made.sprite);
        benchmark::DoNotOptimize(html.Size());
    }
    state.counters["bytes"] = static_cast<double>(html.Size());
}

void BM_SpriteBargraph(benchmark::State& state)
{
    TBenchSprite<TNodSpriteVAna> made({ { TSpriteVAnaProp::Manual, "1" } });
    RunSprite(state, made, [](THTMLPage& h, TNodSpriteVAna& s) {
        s.WriteAnalogBarSprite(h, { 3, 1, false, "bar", false, 20, 80, 100, 0, 42.5 });
    });
}
BENCHMARK(BM_SpriteBargraph);

void BM_SpriteMeter(benchmark::State& state)
{
    TBenchSprite<TNodSpriteVAna> made({ { TSpriteVAnaProp::Value, "4" }, { TSpriteVAnaProp::Count, "1" } });
    RunSprite(state, made, [](THTMLPage& h, TNodSpriteVAna& s) {
        s.WriteAnalogBarSprite(h, { 4, 2, false, "bar", false, 20, 80, 100, 0, 12.5 });
    });
}
BENCHMARK(BM_SpriteMeter);

void BM_SpriteSetPointTank(benchmark::State& state)
{
    TBenchSprite<TNodSpriteAna> made({ { TSpriteAnaProp::Value, "1" } });
    RunSprite(state, made, [](THTMLPage& h, TNodSpriteAna& s) { s.WriteSetPointBarSprite(h, "m3", 100, 0, 50); });
}
BENCHMARK(BM_SpriteSetPointTank);

void BM_SpriteImportExportAnalog(benchmark::State& state)
{
    TBenchSprite<TNodSpriteIEAna> made({});
    TSpriteIEAnalogValues values;
    values.integerDigits = 3;
    values.outputMaximum = 100;
    values.output = 42;
    values.low = 20;
    values.high = 80;
    RunSprite(state, made, [&](THTMLPage& h, TNodSpriteIEAna& s) { s.WriteIEAnalogSprite(h, values); });
}
BENCHMARK(BM_SpriteImportExportAnalog);

void BM_SpriteLED(benchmark::State& state)
{
    TBenchSprite<TNodSpriteVBool> made(
        { { TSpriteBoolProp::Value, "4" }, { TSpriteBoolProp::Manual, "1" }, { TSpriteBoolProp::Libelle, "1" } });
    RunSprite(state, made, [](THTMLPage& h, TNodSpriteVBool& s) { s.WriteDigitalSprite(h, true, "OFF", 1, "ON"); });
}
BENCHMARK(BM_SpriteLED);

void BM_SpriteImportExportBool(benchmark::State& state)
{
    TBenchSprite<TNodSpriteIEBool> made({});
    RunSprite(state, made,
        [](THTMLPage& h, TNodSpriteIEBool& s) { s.WriteIEDigitalSprite(h, false, true, 0, "ON", "OFF", true, false); });
}
BENCHMARK(BM_SpriteImportExportBool);

void BM_SpriteTextBox(benchmark::State& state)
{
    TBenchSprite<TNodSpriteVStr> made({ { TSpriteStrProp::State, "1" }, { TSpriteStrProp::Border, "1" },
        { TSpriteStrProp::Background, "1" }, { TSpriteStrProp::FontStyle, "3" } });
    RunSprite(
        state, made, [](THTMLPage& h, TNodSpriteVStr& s) { s.WriteStringValueSprite(h, "Pump 3 running", false); });
}
BENCHMARK(BM_SpriteTextBox);

void BM_SpriteImportExportText(benchmark::State& state)
{
    TBenchSprite<TNodSpriteIEStr> made({});
    RunSprite(state, made,
        [](THTMLPage& h, TNodSpriteIEStr& s) { s.WriteIEStringSprite(h, "in", "ex", false, "Pump 3 running", "im"); });
}
BENCHMARK(BM_SpriteImportExportText);

void BM_SpriteCounter(benchmark::State& state)
{
    TBenchSprite<TNodSpriteCpt> made(
        { { TSpriteCptProp::State, "1" }, { TSpriteCptProp::Value, "1" }, { TSpriteCptProp::Unit, "1" },
            { TSpriteCptProp::Direction, "1" }, { TSpriteCptProp::Shot, "1" }, { TSpriteCptProp::Delta, "1" } });
    RunSprite(state, made, [](THTMLPage& h, TNodSpriteCpt& s) {
        s.WriteCounterSprite(h, { "0012,5", "kWh", false, false, false, false, 3.7, 1 });
    });
}
BENCHMARK(BM_SpriteCounter);

void BM_SpriteChrono(benchmark::State& state)
{
    TBenchSprite<TNodSpriteChrono> made({ { TSpriteChronoProp::State, "1" }, { TSpriteChronoProp::Value, "7" },
        { TSpriteChronoProp::Direction, "1" } });
    RunSprite(state, made, [](THTMLPage& h, TNodSpriteChrono& s) {
        s.WriteChronoSprite(h, { 93784, true, false, false, false });
    });
}
BENCHMARK(BM_SpriteChrono);

void BM_SpriteKelBus(benchmark::State& state)
{
    TBenchSprite<TNodSpriteKelBus> made({ { TSpriteKelBusProp::State, "1" }, { TSpriteKelBusProp::Count, "1" } });
    RunSprite(state, made, [](THTMLPage& h, TNodSpriteKelBus& s) { s.WriteKelBusSprite(h, true, 3, 5); });
}
BENCHMARK(BM_SpriteKelBus);

void BM_SpritePlanning(benchmark::State& state)
{
    TBenchSprite<TNodSpritePlanning> made({ { TSpritePlanningProp::Value, "3" } });
    RunSprite(state, made,
        [](THTMLPage& h, TNodSpritePlanning& s) { s.PlanningSpriteDraw(h, "Heating", "Comfort", 255, 2); });
}
BENCHMARK(BM_SpritePlanning);

void BM_SpritePlanningAction(benchmark::State& state)
{
    TBenchSprite<TNodSpritePlanningAction> made({ { TSpritePlanningProp::Value, "3" } });
    RunSprite(state, made,
        [](THTMLPage& h, TNodSpritePlanningAction& s) { s.PlanningActionSpriteDraw(h, "Heating", "Comfort"); });
}
BENCHMARK(BM_SpritePlanningAction);

} // namespace

BENCHMARK_MAIN();
