// bench-libs: dorvan_windows dorvan_platform_vcl_qt dorvan_platform_loop
// The largest form of a remote unit, an I/O card of 40 channels (ten of each kind, each with its settings),
// built and loaded for the first time on Qt's offscreen platform: the card's own form (its rows made from the
// channels, several controls a line) beside the generic kind form of the same node in the same run (one row
// per value child), each made, loaded, shown and freed per iteration. Goal: the card's form within 2x.
// The counters say how many rows and controls each form made: the generic form leaves out the channels it
// cannot show (a Boolean channel with settings, a link), so the cost per control ("per_control", the time a control
// takes) is the fair comparison beside the total. BENCH_HEADLESS=1 runs both on the headless backend instead.

#include "platform/loop/EventLoop.h"
#include "platform/loop/LoopClock.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclHeadless.h"
#include "platform/vcl/qt/VclQt.h"
#include "tree/Nod.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Dorvan.h"
#include "tree/Nod_Variable.h"
#include "windows/Main_Fiche.h"
#include "windows/ProgramContext.h"
#include "windows/WFormIO.h"
#include "windows/WParamKinds.h"
#include "winframe/WActive.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

struct TBenchUnit {
    TBenchUnit()
    {
        RegisterTreeClasses(registry);
        RegisterDorvanClasses(registry);
        root = TNodRoot::Create(false, {});
        root->SetRegistry(&registry);
        TNod& io = Folder(*root, "IO");
        card = &Folder(io, "Card1");
        for (int i = 1; i <= 10; ++i) {
            TNod& di = Add<TNodVarBoolean>(*card, "DI" + std::to_string(i));
            Add<TNodVarBoolean>(di, "Speed");
            (void)Add<TNodVarLong>(di, "Delay").SetLong(1);
        }
        for (int i = 1; i <= 10; ++i) Add<TNodLinkR>(Add<TNodVarBoolean>(*card, "DO" + std::to_string(i)), "Link");
        for (int i = 1; i <= 10; ++i) {
            TNod& ai = Add<TNodVarSingle>(*card, "AI" + std::to_string(i));
            Add<TNodVarBoolean>(ai, "Enabled");
            (void)Add<TNodVarLong>(ai, "Mode").SetLong(1);
            Add<TNodVarSingle>(ai, "Offset");
            (void)Add<TNodVarLong>(ai, "TimeAcq").SetLong(60);
            (void)Add<TNodVarLong>(ai, "PowerDelay").SetLong(2);
        }
        for (int i = 1; i <= 10; ++i) Add<TNodVarSingle>(*card, "AO" + std::to_string(i));
        root->Command(TNodCommand::MakePassive);
    }
    static TNod& Folder(TNod& parent, std::string_view name)
    {
        return *TNod::Create(TNodFolder::StaticClass(), name, parent);
    }
    template <class T> static TNod& Add(TNod& parent, std::string_view name)
    {
        return *TNod::Create(T::StaticClass(), name, parent);
    }
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNod* card = nullptr;
};

// One program context, loop and Qt application for the whole run.
struct TBenchShell {
    TBenchShell()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        folder = std::filesystem::temp_directory_path() / ("dorvan-bench-forms-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        SetProgramFolder(folder.string() + "/");
        TWActiveBackForm::SetSocketsEnabled(false);
        if (std::getenv("BENCH_HEADLESS") != nullptr)
            app = std::make_unique<TApplication>(loop, std::make_unique<THeadlessBackend>());
        else
            app = std::make_unique<TApplication>(loop, CreateQtBackend(loop));
    }
    ~TBenchShell()
    {
        app.reset();
        SetProgramFolder("");
        std::filesystem::remove_all(folder);
    }
    TProgramContext context;
    std::filesystem::path folder;
    TPlatformLoopClock loopClock;
    TEventLoop loop { loopClock };
    std::unique_ptr<TApplication> app;
    TBenchUnit unit;
};

TBenchShell* g_shell = nullptr;

constexpr TKindLayout kCardLayout { 560, 75, 0, 22 };

template <class TMake> void BuildAndLoad(benchmark::State& state, TMake make)
{
    TBenchShell& shell = *g_shell;
    std::size_t controls = 0;
    for (auto _ : state) {
        TForm& window = shell.app->Make<TForm>();
        window.SetBounds(20, 20, 820, 900);
        TWActiveNodExplore& form = make(window);
        form.ShowForm();
        window.Show();
        TWForm::StepAllForms(TFormStep::Refresh); // the first load
        (void)shell.loop.RunOnce(0); // Qt makes and lays out the widgets
        if (!form.IsActive()) state.SkipWithError("the form did not load");
        std::size_t shown = 0;
        for (const ParamRow& row : form.Rows()) shown += row.control != nullptr ? 1 : 0;
        state.counters["rows"] = static_cast<double>(shown);
        state.counters["controls"] = static_cast<double>(form.ComponentCount());
        controls = form.ComponentCount();
        state.PauseTiming();
        window.Hide();
        TWForm::FreeForm(form);
        shell.app->FreeComponent(window);
        (void)shell.loop.RunOnce(0);
        state.ResumeTiming();
    }
    state.counters["per_control"] = benchmark::Counter(
        static_cast<double>(state.iterations() * controls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_IoCardForm40Channels(benchmark::State& state)
{
    BuildAndLoad(state, [](TForm& window) -> TWActiveNodExplore& {
        return CreateActiveForm<TWFormIO>(
            &window, nullptr, TFormBuild::Now, g_shell->unit.card, std::string("TWFormIO"), kCardLayout);
    });
}

void BM_GenericKindFormSameCard(benchmark::State& state)
{
    BuildAndLoad(state, [](TForm& window) -> TWActiveNodExplore& {
        return CreateActiveForm<TWFormKind>(&window, nullptr, TFormBuild::Now, g_shell->unit.card,
            std::string("TWFormIO"), TKindFamily::None, kCardLayout);
    });
}

BENCHMARK(BM_IoCardForm40Channels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericKindFormSameCard)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TBenchShell shell;
    g_shell = &shell;
    benchmark::RunSpecifiedBenchmarks();
    g_shell = nullptr;
    benchmark::Shutdown();
    return 0;
}
