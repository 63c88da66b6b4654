/*
 * Drives a trace element against real cache files in a scratch folder. Each input gets a new tree
 * with one trace, takes its format from the first byte, and applies the remaining bytes first as a
 * header and then as data. If the data is taken, the dates held by the trace are compared with
 * those read back from its cache.
 */
#include "entries/FuzzGraphTraceBlocks.h"

#include "graphcontrol/WGrphPrepa.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "platform/os/Check.h"
#include "platform/os/PathMapper.h"
#include "tracecache/TraceCache.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

using namespace plotwing;

// A scratch folder of this process, in memory where the machine has one: the cache files live there. It goes
// with the process.
class TScratch {
public:
    TScratch()
    {
        std::error_code error;
        const std::filesystem::path base
            = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
        // The process number keeps fuzzers that run side by side out of each other's files.
        m_path = base / ("dorvan-fuzz-graph-trace-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_path, error);
    }
    ~TScratch()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Made at the first call and removed at a normal exit. An abort runs no destructors, so the files
// of a failing input stay on disk.
const std::filesystem::path& ScratchFolder()
{
    static const TScratch scratch;
    return scratch.Path();
}

} // namespace

void FuzzGraphTraceBlocks(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    const std::filesystem::path& scratch = ScratchFolder();
    std::error_code error;
    // Clears what an earlier input left under data, so that a result depends on this input alone
    // and can be repeated.
    std::filesystem::remove_all(scratch / "data", error);
    const TPathMapper mapper((scratch / "data").string(), (scratch / "config").string());

    static const TNodClassRegistry* registry = [] {
        auto* made = new TNodClassRegistry;
        RegisterTreeClasses(*made);
        RegisterPrepaClasses(*made);
        return made;
    }();
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(registry);
    TNod* process = TNod::Create(TNodFolder::StaticClass(), "PROC", *root);
    TNodPrepaFolder* folder = CreatePrepaFolder(*process, "c:\\Qor\\Plotwing\\Site", &mapper, kDefaultHistoryPeriod);
    root->Command(TNodCommand::Start);
    TNodGrphTrace* trace = folder->CreatePrepa("P")->AddTrace("T", "/vexo/Site/Flow");
    Check(trace != nullptr, "FuzzGraphTraceBlocks: no trace");
    (void)trace->SetPropSmall(TNodGrphTrace::kPropFormat, static_cast<std::int8_t>(bytes[0] & 3));

    // The first byte was spent on the format, where & 3 keeps 0 to 3: 6 gives 2. An input of one
    // byte leaves an empty block, which is applied all the same.
    TBuffer block(0, 256);
    block.Append(bytes.data() + 1, bytes.size() - 1);
    (void)trace->ApplyHeader(block);
    Check(trace->GetFormat() >= 0 && trace->GetFormat() <= 3, "FuzzGraphTraceBlocks: a format out of 0..3");
    Check(trace->FirstDate() <= trace->LastDate(), "FuzzGraphTraceBlocks: cache dates out of order");
    if (trace->ApplyData(block)) {
        // Copied before ReadCacheDates refreshes the trace's dates; read afterwards, the date
        // would only be compared with itself.
        const std::int32_t last = trace->LastDate();
        Check(last > 0, "FuzzGraphTraceBlocks: samples appended without a last date");
        Check(trace->ReadCacheDates() && trace->LastDate() == last && trace->FirstDate() <= last,
            "FuzzGraphTraceBlocks: the last date is not the cache's last record");
    }
}
