// bench-libs: dorvan_windows
// How the program grows with the size of a station: saved trees of 1,000, 10,000 and 100,000 digital resources
// in :vexo.RESS (made with the program's own classes and saved by its own save), and the release DorvanTool
// run on each, side by side in one run:
//   start    from the program's start to its web server's first word on stderr (the tree loaded and started)
//   quit     from SIGTERM to the process's exit (the tree saved, then freed), beside the save of the same tree
//            alone (SaveRootConfig, timed where the tree was made)
//   create   one more resource made through the resource folder's creation road (what the folder page and
//            QOP call: CreateByCode, a free name, registration), a mean over 200 on the station of that size
//            (the station's resources are named R00001 up, as that road names them, the 2,000 past R98000 of
//            the largest otherwise: the road's names end at R99999)
//   RSS      the program's resident memory once started, per resource
//   steady   the program's processor time while its resources run and nothing changes (kSteadyS seconds once
//            its kernel's first seconds are past), as a share of one core and per resource and 100 ms cycle
//   python3  the reference: /usr/bin/python3 reading the same rows (one a node of the resource folder's
//            subtree: parent, name, class code, value) from an SQLite file, from its start to its exit
//   storm    the alarm storm (STATION_STORM=0 leaves it out): a station of min(N, 10,000) digital resources whose
//            input is their own output inverted (each flips at every 100 ms cycle), alarms on, both transitions
//            journalled, the journal in the SQL table (SQLite): the program's processor share once its database
//            node is connected, and the rows its journal wrote a second (median of its whole seconds, against the
//            10 a resource and second wanted); then the program's own main-loop steps (kernel pump and scheduler
//            pass every 10 ms on real time) run here on the same station: a cycle's time (the passes' time within
//            each 100 ms), the longest pass, how late a pass starts against its 10 ms cadence, the journal's
//            events a second and from them how often each resource ran
// Each station is made by this program run again as a child ("--make"), which prints its figures as it goes:
// a road that takes more than its budget (the creation of the old quadratic build at 100,000) is stopped and
// shown as "> budget".
//
//   bench_StationScaleBench [<DorvanTool binary> [sizes...]]   (default: build/bench/src/DorvanTool, 1000 10000 100000)
//   bench_StationScaleBench --breakdown <empty folder>          the heap of one resource, its nodes by class
//
// Run as root, the program runs in a network namespace of its own (its web server on port 80, nothing else
// there); otherwise in the machine's, where another program on port 80 leaves its start unseen.

#include "ToolTree.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "journal/SQLDataBase.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2SmallPool.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "resources/Ress.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "system/Main_Explore.h"
#include "tree/Nod_BDClass.h"
#include "windows/ProgramContext.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kCreations = 200;
constexpr int kNamedMax = 98'000;
constexpr double kMakeBudgetS = 240;
constexpr double kStartBudgetS = 300;
constexpr double kQuitBudgetS = 300;
// The resources start cycling once the kernel has run for 3 s; the steady share is read after that.
constexpr double kSettleS = 4;
constexpr double kSteadyS = 5;
// The alarm storm: its database node connects once the program has run 15 s; its figures are read after that.
constexpr double kStormConnectS = 17;
constexpr double kStormS = 5;
constexpr int kStormSettleMs = 4'000;
constexpr int kStormMax = 10'000;

double SecondsSince(TClock::time_point t) { return std::chrono::duration<double>(TClock::now() - t).count(); }

bool Fail(const char* what)
{
    std::fprintf(stderr, "bench_StationScaleBench: %s\n", what);
    return false;
}

// ---- the child: makes the station of N resources, saves it, times creations ------------------------------

// The rows the reference reads: every node of the resource folder's subtree (index, parent's index, name,
// class code, value text), tab-separated.
void WriteRows(TNod& folder, const std::string& file)
{
    std::ofstream out(file);
    std::map<const TNod*, long> index;
    long next = 0;
    index[&folder] = next++;
    for (TNod* n = TNod::NextInTree(&folder, &folder, false); n != nullptr; n = TNod::NextInTree(n, &folder, false)) {
        index[n] = next;
        std::string value = n->GetValueText();
        std::replace(value.begin(), value.end(), '\t', ' ');
        std::replace(value.begin(), value.end(), '\n', ' ');
        out << next << '\t' << index[n->Parent()] << '\t' << n->GetName() << '\t' << n->GetClassCode() << '\t' << value
            << '\n';
        ++next;
    }
}

// A resource of the alarm storm: its input is its own output through a link that inverts it, so that its value
// flips at every 100 ms cycle; its witness follows the value, alarms on, both transitions journalled.
bool MakeStormResource(TNodRess& ress)
{
    TNod* input = ress.ChildById(TRessDigitalProp::InLink);
    TNod* link = input != nullptr ? input->ChildById(kLinkId) : nullptr;
    TNod* output = ress.ChildById(TRessDigitalProp::Output);
    TNod* invert = link != nullptr ? link->ChildByName("Not") : nullptr;
    return output != nullptr && invert != nullptr && invert->SetValueText("1")
        && link->SetValueText(output->GetRootPath()) && ress.SetPropSmall(TRessProp::Jrnl, 3)
        && ress.SetPropSmall(TRessProp::WAlarm, 1);
}

int MakeStation(const std::string& folderPath, int count, bool storm)
{
    TBenchToolTree tool(folderPath);
    TNodRootOwner& root = tool.root;
    if (root == nullptr) return Fail("the default tree cannot be made") ? 0 : 1;
    TNod* folder = root->FindPath(":vexo.RESS");
    if (folder == nullptr) return Fail("the tree has no resource folder") ? 0 : 1;
    char name[16];
    for (int i = 1; i <= count; ++i) {
        // The names the folder hands out end at R99999: past kNamedMax the station's resources are named
        // otherwise, so that the creations measured below still find free names.
        if (i <= kNamedMax)
            std::snprintf(name, sizeof name, "R%05d", i);
        else
            std::snprintf(name, sizeof name, "S%06d", i);
        TNod* made = TNod::Create(TNodRessDigital::StaticClass(), name, *folder);
        if (made == nullptr) return Fail("a resource could not be made") ? 0 : 1;
        if (storm && !MakeStormResource(static_cast<TNodRess&>(*made)))
            return Fail("a resource of the storm could not be linked") ? 0 : 1;
    }
    // The storm's journal is the SQL one: the database node switched on (SQLite, the data folder's DBVexo.db).
    if (storm) {
        auto* db = dynamic_cast<TSQLDataBase*>(root->FindPath(":vexo.DB"));
        if (db == nullptr || !db->SetBool(true)) return Fail("the database node cannot be switched on") ? 0 : 1;
    }
    const std::string password = ResetAdminPassword(*root);
    const auto saveStart = TClock::now();
    if (!SaveRootConfig(root.get())) return Fail("the tree could not be saved") ? 0 : 1;
    const double save = SecondsSince(saveStart);
    ConfigurationSaved();
    std::printf("save %.6f\n", save);
    std::fflush(stdout);
    if (storm) std::_Exit(0);
    WriteRows(*folder, folderPath + "/rows.tsv");
    std::printf("rows\n");
    std::fflush(stdout);

    // The creation road of the folder page and QOP on the running resource folder of N resources.
    auto* resources = dynamic_cast<TNodFolderRessource*>(folder);
    if (resources == nullptr) return Fail("the resource folder is of another class") ? 0 : 1;
    folder->Command(TNodCommand::Start);
    const std::int32_t code = TNodRessDigital::StaticClass().Code();
    if (resources->CreateByCode(code, resources) == nullptr) return Fail("no resource could be made") ? 0 : 1;
    const auto createStart = TClock::now();
    for (int i = 0; i < kCreations; ++i)
        if (resources->CreateByCode(code, resources) == nullptr) return Fail("no resource could be made") ? 0 : 1;
    std::printf("create %.9f\n", SecondsSince(createStart) / kCreations);
    std::fflush(stdout);
    // The process ends here without freeing its tree: its quit is not what this child measures.
    std::_Exit(0);
}

// The heap a digital resource takes, and its nodes by class (count, bytes of the node objects themselves):
// what docs/development.md's breakdown is made from.
int Breakdown(const std::string& folderPath)
{
    TBenchToolTree tool(folderPath);
    TNodRootOwner& root = tool.root;
    TNod* folder = root != nullptr ? root->FindPath(":vexo.RESS") : nullptr;
    if (folder == nullptr) return Fail("the tree has no resource folder") ? 0 : 1;
    constexpr int kCount = 2'000;
    char name[16];
    // The heap and the pool's slabs (which come from chunks of their own, outside the heap).
    const auto heapNow = [] { return ::mallinfo2().uordblks + SmallPoolStats().slabBytes; };
    const std::size_t heapBefore = heapNow();
    for (int i = 1; i <= kCount; ++i) {
        std::snprintf(name, sizeof name, "R%05d", i);
        (void)TNod::Create(TNodRessDigital::StaticClass(), name, *folder);
    }
    const std::size_t made = heapNow() - heapBefore;
    folder->Command(TNodCommand::Start);
    const std::size_t started = heapNow() - heapBefore;
    std::printf("heap per resource: %.0f bytes made, %.0f started (the pool's slabs included)\n", double(made) / kCount,
        double(started) / kCount);
    TNod* one = folder->ChildByName("R00001");
    std::map<std::string, std::pair<int, std::size_t>> byClass;
    std::size_t nodes = 0;
    std::size_t bytes = 0;
    for (TNod* n = one; n != nullptr; n = TNod::NextInTree(n, one, false)) {
        auto& entry = byClass[std::string(n->Class().Name())];
        // The bytes the pool of small objects gives a node of that class (its own size, rounded to 8).
        const std::size_t inUse = SmallPoolStats().bytesInUse;
        std::size_t size = 0;
        {
            const std::unique_ptr<TNod> probe = n->Class().Make();
            size = SmallPoolStats().bytesInUse - inUse;
        }
        ++entry.first;
        entry.second += size;
        ++nodes;
        bytes += size;
    }
    std::printf("nodes per resource: %zu, their objects %zu bytes (sizeof TNod %zu)\n", nodes, bytes, sizeof(TNod));
    for (const auto& [cls, entry] : byClass)
        std::printf("  %-28s %4d  %6zu bytes\n", cls.c_str(), entry.first, entry.second);
    std::fflush(stdout);
    std::_Exit(0);
}

// The alarm storm run by the program's own main-loop steps on real time, in this process, for `seconds` once
// the resources cycle: the kernel's pump and the scheduler's pass every 10 ms, as the program's tick timer runs
// them. Prints each figure as "storm <name> <value>": a pass's time, a 100 ms cycle's (the passes within it), the
// lateness of a pass against its 10 ms cadence, each as median and max in microseconds, and the journal's events
// a second. The cycle is the passes' time within each 100 ms of the clock.
int StormLoop(const std::string& folderPath, double seconds)
{
    TBenchToolTree tool(folderPath);
    TNodRootOwner& root = tool.root;
    auto* db = root != nullptr ? dynamic_cast<TSQLDataBase*>(root->FindPath(":vexo.DB")) : nullptr;
    auto* journal = root != nullptr ? dynamic_cast<TNodJrnl*>(root->FindPath(":vexo.JRNL")) : nullptr;
    if (db == nullptr || journal == nullptr) return Fail("the station has no database node or journal") ? 0 : 1;
    root->Command(TNodCommand::Start);
    KernelStart();
    // Connected now rather than at the program's first test.
    db->TestNow();
    if (!db->Connected()) return Fail("the database node does not connect") ? 0 : 1;
    using namespace std::chrono;
    const auto begin = TClock::now();
    const auto measureFrom = begin + milliseconds(kStormSettleMs);
    const auto measureTo = measureFrom + duration_cast<TClock::duration>(duration<double>(seconds));
    std::vector<double> passes;
    std::vector<double> lateness;
    // The passes' time within each 100 ms of the clock: what a cycle of the resources costs (over 100 ms, the
    // cycle cannot keep up).
    std::vector<double> cycles;
    std::int32_t firstId = -1;
    auto next = begin;
    auto previous = begin;
    for (;;) {
        std::this_thread::sleep_until(next);
        const auto at = TClock::now();
        if (at >= measureTo) break;
        const bool measured = at >= measureFrom;
        if (measured && firstId < 0) firstId = journal->LastEventId();
        (void)KernelPump();
        root->Run();
        const auto done = TClock::now();
        if (measured) {
            // Late against the 10 ms cadence of the pass before (a long pass makes the next one late).
            lateness.push_back(std::max(0.0, duration<double, std::micro>(at - previous - milliseconds(10)).count()));
            const double pass = duration<double, std::micro>(done - at).count();
            passes.push_back(pass);
            const auto window = static_cast<std::size_t>(duration<double, std::milli>(at - measureFrom).count() / 100);
            if (cycles.size() <= window) cycles.resize(window + 1, 0.0);
            cycles[window] += pass;
        }
        previous = at;
        next += milliseconds(10);
        if (next < done) next = done;
    }
    const double events = journal->LastEventId() - firstId;
    const auto print = [](const char* name, std::vector<double> values) {
        if (values.empty()) return;
        std::sort(values.begin(), values.end());
        std::printf("storm %s %.1f %.1f\n", name, values[values.size() / 2], values.back());
    };
    print("pass", passes);
    print("cycle", cycles);
    print("late", lateness);
    std::printf("storm events %.1f\n", events / seconds);
    std::fflush(stdout);
    std::_Exit(0);
}

// ---- the parent ---------------------------------------------------------------------------------------------

struct TChild {
    pid_t pid = -1;
    int out = -1; // the child's stdout or stderr, read line by line
    std::string pending;
};

TChild Spawn(const std::vector<std::string>& argv, const std::string& dir, bool readStderr)
{
    int fds[2];
    if (::pipe(fds) != 0) return {};
    TChild child;
    child.pid = ::fork();
    if (child.pid == 0) {
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) std::_Exit(127);
        ::dup2(fds[1], readStderr ? 2 : 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        if (readStderr) ::dup2(null, 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::_Exit(127);
    }
    ::close(fds[1]);
    child.out = fds[0];
    return child;
}

// The next line of the child's output, waiting until the deadline; false at its end or past the deadline.
bool ReadLine(TChild& child, std::string& line, TClock::time_point deadline)
{
    for (;;) {
        if (const auto eol = child.pending.find('\n'); eol != std::string::npos) {
            line = child.pending.substr(0, eol);
            child.pending.erase(0, eol + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0) return false;
        pollfd p { child.out, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(child.out, buffer, sizeof buffer);
        if (n <= 0) return false;
        child.pending.append(buffer, static_cast<std::size_t>(n));
    }
}

void Stop(TChild& child)
{
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
    }
    if (child.out >= 0) ::close(child.out);
    child = {};
}

double RssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
    return 0;
}

// The processor time of every thread of the process so far, in seconds (the scheduler's own count, in ns).
double CpuSeconds(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        if (stat >> ns) total += ns / 1e9;
    }
    return total;
}

int RunPython(
    const std::string& script, const std::vector<std::string>& args, std::vector<std::string>* lines = nullptr)
{
    std::vector<std::string> argv { "/usr/bin/python3", "-c", script };
    argv.insert(argv.end(), args.begin(), args.end());
    TChild child = Spawn(argv, {}, false);
    std::string line;
    while (ReadLine(child, line, TClock::now() + std::chrono::seconds(600)))
        if (lines != nullptr) lines->push_back(line);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

const char* const kPythonLoad = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE nodes (id INTEGER PRIMARY KEY, parent INTEGER, name TEXT, code INTEGER, value TEXT)")
with open(sys.argv[2], encoding="latin-1") as rows:
    db.executemany("INSERT INTO nodes VALUES (?,?,?,?,?)", (r.rstrip("\n").split("\t") for r in rows))
db.commit()
)py";
const char* const kPythonRead = R"py(
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT id, parent, name, code, value FROM nodes").fetchall()
print(len(rows))
)py";

// The rows the program's SQL journal wrote in each second of its run (its DateRec, to the second), oldest first.
const char* const kPythonJournalRows = R"py(
import sqlite3, sys
for (n,) in sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM JRNL GROUP BY DateRec ORDER BY DateRec"):
    print(n)
)py";

struct TStation {
    int count = 0;
    double save = -1, create = -1, start = -1, quit = -1, rssKb = -1, python = -1, steady = -1;
    std::string note;
    // The alarm storm on a station of min(count, kStormMax) flipping resources: the program's processor share
    // and the rows its SQL journal wrote a second (median of its whole seconds), and the program's own loop run
    // here on the same station: pass, cycle and lateness (median, max, us), events a second.
    int stormCount = 0;
    double stormCpu = -1, stormRows = -1, stormEvents = -1;
    double pass[2] = { -1, -1 }, cycle[2] = { -1, -1 }, late[2] = { -1, -1 };
    std::string stormNote;
};

void MeasureStorm(const std::string& self, const std::string& program, const std::string& base, TStation& station)
{
    station.stormCount = std::min(station.count, kStormMax);
    const std::string folder = base + "/storm-" + std::to_string(station.stormCount);
    if (!std::filesystem::exists(folder + "/Data/DBVexo.db")) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "/Param");
        std::filesystem::permissions(folder + "/Param", std::filesystem::perms::owner_all);
        std::filesystem::copy_file(program, folder + "/DorvanTool");
        TChild make = Spawn({ self, "--make-storm", folder, std::to_string(station.stormCount) }, {}, false);
        std::string line;
        bool saved = false;
        while (ReadLine(make, line, TClock::now() + std::chrono::seconds(static_cast<int>(kMakeBudgetS))))
            saved = saved || line.rfind("save ", 0) == 0;
        Stop(make);
        if (!saved) {
            station.stormNote = "the storm's station could not be made";
            return;
        }
    } else {
        // The same storm beside a larger station: measured once, shown again.
        station.stormNote = "same as before";
        return;
    }
    // The program as shipped: its processor share once its journal writes to SQL, then the rows it wrote.
    TChild run = Spawn({ folder + "/DorvanTool", "--headless" }, folder, true);
    const auto startAt = TClock::now();
    std::string line;
    bool up = false;
    while (!up && ReadLine(run, line, startAt + std::chrono::seconds(static_cast<int>(kStartBudgetS))))
        up = line.find("the web server answers on") != std::string::npos;
    if (!up) {
        station.stormNote = "the program did not say its web server answers";
        Stop(run);
        return;
    }
    std::this_thread::sleep_until(
        startAt + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(kStormConnectS)));
    const double cpuBefore = CpuSeconds(run.pid);
    const auto at = TClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kStormS));
    station.stormCpu = (CpuSeconds(run.pid) - cpuBefore) / SecondsSince(at);
    ::kill(run.pid, SIGTERM);
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    ::close(run.out);
    std::vector<std::string> counts;
    if (RunPython(kPythonJournalRows, { folder + "/Data/DBVexo.db" }, &counts) == 0 && counts.size() > 2) {
        // The first and the last second are partial.
        std::vector<double> whole;
        for (std::size_t i = 1; i + 1 < counts.size(); ++i) whole.push_back(std::strtod(counts[i].c_str(), nullptr));
        std::sort(whole.begin(), whole.end());
        station.stormRows = whole[whole.size() / 2];
    }
    // The program's own loop on the same station, in a process of its own.
    TChild loop = Spawn({ self, "--storm-loop", folder, std::to_string(kStormS) }, {}, false);
    while (ReadLine(loop, line, TClock::now() + std::chrono::seconds(120))) {
        double a = -1, b = -1;
        char name[16] = {};
        if (std::sscanf(line.c_str(), "storm %15s %lf %lf", name, &a, &b) < 2) continue;
        const std::string what = name;
        if (what == "events") station.stormEvents = a;
        double* pair = what == "pass" ? station.pass
            : what == "cycle"         ? station.cycle
            : what == "late"          ? station.late
                                      : nullptr;
        if (pair != nullptr) {
            pair[0] = a;
            pair[1] = b;
        }
    }
    Stop(loop);
}

std::string Seconds(double s)
{
    if (s < 0) return "> budget";
    char text[32];
    if (s < 0.01)
        std::snprintf(text, sizeof text, "%.1f us", s * 1e6);
    else
        std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

void MeasureStation(const std::string& self, const std::string& program, const std::string& base, TStation& station)
{
    const std::string folder = base + "/station-" + std::to_string(station.count);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/Param");
    std::filesystem::permissions(folder + "/Param", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(program, folder + "/DorvanTool");

    // The station, its save and its creations.
    TChild make = Spawn({ self, "--make", folder, std::to_string(station.count) }, {}, false);
    const auto makeDeadline = TClock::now() + std::chrono::duration<double>(kMakeBudgetS);
    std::string line;
    bool rows = false;
    while (ReadLine(make, line, std::chrono::time_point_cast<TClock::duration>(makeDeadline))) {
        if (line.rfind("save ", 0) == 0) station.save = std::strtod(line.c_str() + 5, nullptr);
        if (line == "rows") rows = true;
        if (line.rfind("create ", 0) == 0) station.create = std::strtod(line.c_str() + 7, nullptr);
    }
    Stop(make);
    if (station.save < 0 || !rows) {
        station.note = "the station could not be made";
        return;
    }

    // The reference: python3 reads the same rows from SQLite.
    const std::string db = folder + "/rows.sqlite";
    if (RunPython(kPythonLoad, { db, folder + "/rows.tsv" }) == 0) {
        double best = 1e9;
        for (int i = 0; i < 2; ++i) {
            const auto t = TClock::now();
            if (RunPython(kPythonRead, { db }) != 0) break;
            best = std::min(best, SecondsSince(t));
        }
        if (best < 1e9) station.python = best;
    }

    // The program: start, memory, quit.
    const auto startAt = TClock::now();
    TChild run = Spawn({ folder + "/DorvanTool", "--headless" }, folder, true);
    const auto startDeadline
        = startAt + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(kStartBudgetS));
    bool up = false;
    while (!up && ReadLine(run, line, startDeadline)) up = line.find("the web server answers on") != std::string::npos;
    if (!up) {
        station.note = "the program did not say its web server answers";
        Stop(run);
        return;
    }
    station.start = SecondsSince(startAt);
    // What it holds once its first passes have run.
    ::usleep(500'000);
    station.rssKb = RssKb(run.pid);
    // Its steady cycle: nothing asks anything of it, its resources run.
    ::usleep(static_cast<useconds_t>((kSettleS - 0.5) * 1e6));
    {
        const double cpuBefore = CpuSeconds(run.pid);
        const auto at = TClock::now();
        ::usleep(static_cast<useconds_t>(kSteadyS * 1e6));
        const double wall = SecondsSince(at);
        const double cpu = CpuSeconds(run.pid) - cpuBefore;
        if (wall > 0 && cpu >= 0) station.steady = cpu / wall;
    }
    const auto quitAt = TClock::now();
    ::kill(run.pid, SIGTERM);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(run.pid, &status, WNOHANG);
        if (done == run.pid) {
            station.quit = SecondsSince(quitAt);
            break;
        }
        if (SecondsSince(quitAt) > kQuitBudgetS) break;
        ::usleep(2'000);
    }
    if (station.quit < 0) {
        Stop(run);
        return;
    }
    ::close(run.out);
}

bool EnterOwnNetwork()
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
    return std::system("ip link set lo up") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) return MakeStation(argv[2], std::atoi(argv[3]), false);
    if (argc == 4 && std::strcmp(argv[1], "--make-storm") == 0) return MakeStation(argv[2], std::atoi(argv[3]), true);
    if (argc == 4 && std::strcmp(argv[1], "--storm-loop") == 0) return StormLoop(argv[2], std::atof(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--breakdown") == 0) return Breakdown(argv[2]);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::string program = argc > 1 ? argv[1] : "build/bench/src/DorvanTool";
    if (!std::filesystem::exists(program)) {
        std::fprintf(stderr, "usage: bench_StationScaleBench [<DorvanTool binary> [sizes...]] (%s is missing)\n",
            program.c_str());
        return 2;
    }
    program = std::filesystem::canonical(program).string();
    std::vector<TStation> stations;
    // STATION_STORM=0 leaves the alarm storm out.
    const bool storm = std::getenv("STATION_STORM") == nullptr || std::strcmp(std::getenv("STATION_STORM"), "0") != 0;
    for (int i = 2; i < argc; ++i) stations.push_back({ std::atoi(argv[i]) });
    if (stations.empty()) stations = { { 1'000 }, { 10'000 }, { 100'000 } };
    const bool own = EnterOwnNetwork();
    if (!own) std::fprintf(stderr, "bench_StationScaleBench: not root: the program runs in this machine's network\n");
    char base[] = "/tmp/dorvan-station-XXXXXX";
    if (::mkdtemp(base) == nullptr) return 1;
    for (TStation& station : stations) {
        MeasureStation(self, program, base, station);
        if (storm) MeasureStorm(self, program, base, station);
        std::fprintf(stderr, "station of %d measured%s%s\n", station.count, station.note.empty() ? "" : ": ",
            station.note.c_str());
    }
    std::printf("%-22s", "resources");
    for (const TStation& s : stations) std::printf("%16d", s.count);
    std::printf("\n");
    const auto row = [&](const char* name, auto value) {
        std::printf("%-22s", name);
        for (const TStation& s : stations) std::printf("%16s", value(s).c_str());
        std::printf("\n");
    };
    const auto ratio = [](double a, double b) {
        if (a < 0 || b <= 0) return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.2fx", a / b);
        return std::string(text);
    };
    row("start", [](const TStation& s) { return Seconds(s.start); });
    row("python3 sqlite rows", [](const TStation& s) { return Seconds(s.python); });
    row("start / python3", [&](const TStation& s) { return ratio(s.start, s.python); });
    row("quit (SIGTERM)", [](const TStation& s) { return Seconds(s.quit); });
    row("save alone", [](const TStation& s) { return Seconds(s.save); });
    row("quit / save", [&](const TStation& s) { return ratio(s.quit, s.save); });
    row("create one", [](const TStation& s) { return Seconds(s.create); });
    row("create / at first", [&](const TStation& s) { return ratio(s.create, stations.front().create); });
    row("steady CPU (core)", [](const TStation& s) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f %%", s.steady * 100);
        return s.steady < 0 ? std::string("-") : std::string(text);
    });
    row("steady per resource", [](const TStation& s) {
        // Processor time per resource and 100 ms cycle.
        char text[32];
        std::snprintf(text, sizeof text, "%.3f us", s.steady * 0.1 * 1e6 / s.count);
        return s.steady < 0 ? std::string("-") : std::string(text);
    });
    row("steady added/resource", [&](const TStation& s) {
        // Beside the smallest station: what each further resource adds to a 100 ms cycle, the program's own
        // work (its web server, its timers) left out.
        const TStation& first = stations.front();
        if (&s == &first || s.steady < 0 || first.steady < 0) return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.3f us", (s.steady - first.steady) * 0.1 * 1e6 / (s.count - first.count));
        return std::string(text);
    });
    row("RSS", [](const TStation& s) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MB", s.rssKb / 1024);
        return s.rssKb < 0 ? std::string("-") : std::string(text);
    });
    row("RSS per resource", [](const TStation& s) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f KB", s.rssKb / s.count);
        return s.rssKb < 0 ? std::string("-") : std::string(text);
    });
    row("RSS added per resource", [&](const TStation& s) {
        const TStation& first = stations.front();
        if (&s == &first || s.rssKb < 0 || first.rssKb < 0) return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f KB", (s.rssKb - first.rssKb) / (s.count - first.count));
        return std::string(text);
    });
    if (storm) {
        std::printf(
            "\nalarm storm: min(resources, %d) flipping every 100 ms cycle, alarms on, SQL journal\n", kStormMax);
        row("storm resources", [](const TStation& s) {
            return s.stormNote == "same as before" ? std::string("-") : std::to_string(s.stormCount);
        });
        const auto text = [](double v, const char* format) {
            if (v < 0) return std::string("-");
            char t[32];
            std::snprintf(t, sizeof t, format, v);
            return std::string(t);
        };
        row("program CPU (core)", [&](const TStation& s) { return text(s.stormCpu * 100, "%.1f %%"); });
        row("journal rows/s (SQL)", [&](const TStation& s) { return text(s.stormRows, "%.0f"); });
        row("rows/s wanted",
            [&](const TStation& s) { return s.stormCpu < 0 ? std::string("-") : text(s.stormCount * 10.0, "%.0f"); });
        row("loop: cycle median", [&](const TStation& s) { return text(s.cycle[0] / 1000, "%.1f ms"); });
        row("loop: cycle max", [&](const TStation& s) { return text(s.cycle[1] / 1000, "%.1f ms"); });
        row("loop: resource period", [&](const TStation& s) {
            // How often each resource ran: one event a run (100 ms wanted).
            return s.stormEvents <= 0 ? std::string("-") : text(s.stormCount / s.stormEvents * 1000, "%.0f ms");
        });
        row("loop: pass max", [&](const TStation& s) { return text(s.pass[1] / 1000, "%.1f ms"); });
        row("loop: tick late med", [&](const TStation& s) { return text(s.late[0] / 1000, "%.2f ms"); });
        row("loop: tick late max", [&](const TStation& s) { return text(s.late[1] / 1000, "%.1f ms"); });
        row("loop: events/s", [&](const TStation& s) { return text(s.stormEvents, "%.0f"); });
    }
    std::filesystem::remove_all(base);
    return 0;
}
