// bench-libs: dorvan_eval dorvan_script
// The expression and script languages beside python3 in the same run: a formula over five node values
// with Max() against python3's eval() of the same expression compiled once, and a script's `while` loop
// counting to 100000 against the same loop compiled once and run by exec() (its names in a dictionary,
// as a script's variables are named). /usr/bin/python3 times its side first (best of five, as timeit
// does); both sides count CPU time, as the machine may be busy. Each benchmark reports python3's time
// per run ("python3_us") and python3's time divided by ours ("x_python3": above 1 is faster).

#include "eval/Eval.h"
#include "script/Script.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int kLoopCount = 100000;

// One line per measure: the formula's seconds per evaluation, then the loop's seconds per run.
constexpr const char* kPythonReference = R"(
import sys, time, timeit
values = {'A': 1.5, 'B': 7.25, 'C': -3.0, 'D': 4.0, 'E': 6.5}
formula = compile('max(A,B,C,D,E)*2+1', '<formula>', 'eval')
assert eval(formula, {}, values) == 15.5
number = 200000
best = min(timeit.repeat('eval(formula, {}, values)', globals={'formula': formula, 'values': values},
                         timer=time.process_time, number=number, repeat=5))
print(best / number)
loop = compile('i = 0\nwhile i < %d:\n    i = i + 1\n' % int(sys.argv[1]), '<loop>', 'exec')
names = {}
best = min(timeit.repeat('exec(loop, names)', globals={'loop': loop, 'names': names},
                         timer=time.process_time, number=1, repeat=5))
assert names['i'] == int(sys.argv[1])
print(best)
)";

double g_pythonFormulaSeconds = 0;
double g_pythonLoopSeconds = 0;

// The CPU time of this process, in seconds: both sides are timed by CPU time (the machine may be busy).
double CpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void ReportPython(benchmark::State& state, double pythonSeconds, double ourSeconds)
{
    state.counters["python3_us"] = pythonSeconds * 1e6;
    state.counters["x_python3"]
        = ourSeconds > 0 ? pythonSeconds * static_cast<double>(state.iterations()) / ourSeconds : 0;
}

// The tree: a folder of five published analog values, read by absolute paths as a block's formula reads
// the process values it combines.
struct TFormulaTree {
    TFormulaTree()
    {
        root->Command(TNodCommand::Start);
        site = TNod::Create(TNodFolder::StaticClass(), "Site", *root);
        const char* names[] = { "A", "B", "C", "D", "E" };
        const char* values[] = { "1,5", "7,25", "-3", "4", "6,5" };
        for (int i = 0; i < 5; ++i)
            (void)TNod::Create(TNodVarDouble::StaticClass(), names[i], *site)->SetValueText(values[i]);
    }
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* site = nullptr;
};

void BM_FormulaMaxOfFiveNodes(benchmark::State& state)
{
    TFormulaTree tree;
    TEval eval("Max(:Site.A;:Site.B;:Site.C;:Site.D;:Site.E)*2+1", tree.site, kEvalFormulaCategories);
    if (eval.EvalFloat(nullptr, nullptr) != 15.5) state.SkipWithError("the formula does not give 15,5");
    const double start = CpuSeconds();
    for (auto _ : state) {
        TEvalItem result = eval.Evaluate(nullptr, nullptr);
        benchmark::DoNotOptimize(result);
    }
    ReportPython(state, g_pythonFormulaSeconds, CpuSeconds() - start);
}
BENCHMARK(BM_FormulaMaxOfFiveNodes);

void BM_ScriptWhileLoop(benchmark::State& state)
{
    TFormulaTree tree;
    // A routine is synchronous: one call runs the whole loop (within its 5 s and 1,000,000 instructions).
    TScript script(tree.site, true, true, kScriptCategories);
    const std::string source
        = "var Analog I\rMyI = 0\rwhile (MyI < " + std::to_string(kLoopCount) + ") do\rMyI = MyI + 1\rend\r";
    if (!script.Compile(source)) state.SkipWithError("the script does not compile");
    TPileEvalArg noArguments;
    const double start = CpuSeconds();
    for (auto _ : state) {
        TEvalItem result = ScriptRunRoutine(script, noArguments, 0, 1, nullptr);
        benchmark::DoNotOptimize(result);
    }
    const double ours = CpuSeconds() - start;
    TMathArg* counter = script.FindVariable("MyI");
    if (counter == nullptr || counter->GetFloat() != kLoopCount || script.RunState() != TScriptState::Ok)
        state.SkipWithError("the loop did not count to its end");
    state.SetItemsProcessed(state.iterations() * kLoopCount);
    ReportPython(state, g_pythonLoopSeconds, ours);
}
BENCHMARK(BM_ScriptWhileLoop)->Unit(benchmark::kMillisecond);

bool TimePython()
{
    char path[] = "/tmp/dorvan_bench_evalXXXXXX.py";
    const int fd = ::mkstemps(path, 3);
    if (fd < 0) return false;
    ::close(fd);
    std::ofstream(path) << kPythonReference;
    // Our own fixed command line: the file name is the one mkstemps made.
    std::FILE* python
        = ::popen(("/usr/bin/python3 " + std::string(path) + " " + std::to_string(kLoopCount)).c_str(), "r");
    bool ok = python != nullptr;
    if (ok) {
        char line[64] = {};
        for (double* seconds : { &g_pythonFormulaSeconds, &g_pythonLoopSeconds }) {
            if (std::fgets(line, sizeof line, python) != nullptr) *seconds = std::atof(line);
        }
        ok = ::pclose(python) == 0 && g_pythonFormulaSeconds > 0 && g_pythonLoopSeconds > 0;
    }
    std::remove(path);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (!TimePython()) {
        std::fprintf(stderr, "EvalBench: /usr/bin/python3 could not time the reference\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
