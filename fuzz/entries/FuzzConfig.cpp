#include "entries/FuzzConfig.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "platform/os/Check.h"
#include "system/Main_Explore.h"
#include "system/SystemContext.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"
#include "windows/ProgramContext.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// One start of the program without its platform layer (nothing is read or written on disk) and without
// sockets (the base tree's servers would take the machine's ports): the registry and the base tree.
class TFuzzProgram {
public:
    TFuzzProgram()
    {
        KernelInit();
        SystemContext().socketsEnabled = false;
        RegisterProgramClasses(m_registry);
        m_root = CreateExploreRoot(m_registry, TExploreMode::Tool);
        Check(m_root != nullptr, "FuzzConfig: the base tree could not be built");
    }
    TNodRoot& Root() { return *m_root; }

    // The body a save of the whole tree writes (only the saved values, as the configuration holds them).
    std::string SavedBody()
    {
        TBuffer body(0, 65536);
        m_root->SetSavingConfig(true);
        const bool written = m_root->WriteQOD(body, true);
        m_root->SetSavingConfig(false);
        Check(written, "FuzzConfig: a loaded tree could not be written");
        return std::string(body.View());
    }

private:
    TProgramContext m_context;
    TNodClassRegistry m_registry;
    TNodRootOwner m_root;
};

// The depth and name of every record, in order.
std::vector<std::string> TreeShape(std::string_view body)
{
    std::vector<std::string> shape;
    for (const TConfigRecordSpan& span : ConfigRecordSpans(body))
        shape.push_back(std::to_string(span.depth) + " " + span.name);
    return shape;
}

// Whether every line of the part comes in the whole, in the same order.
bool HoldsInOrder(const std::vector<std::string>& whole, const std::vector<std::string>& part)
{
    std::size_t at = 0;
    for (const std::string& line : whole)
        if (at < part.size() && line == part[at]) ++at;
    return at == part.size();
}

// What the start does with the unpacked body of the saved file.
bool LoadBody(TNodRoot& root, std::string_view bytes)
{
    TBuffer body(bytes.size() + 1, 4096);
    body.AddStr(bytes);
    return BodyHoldsWholeTree(body) && root.LoadFromBuffer(body);
}

} // namespace

void FuzzConfig(std::span<const std::uint8_t> bytes)
{
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string saved;
    {
        // Most inputs are refused before any tree is built.
        TBuffer probe(body.size() + 1, 4096);
        probe.AddStr(body);
        if (!BodyHoldsWholeTree(probe)) return;
        TFuzzProgram first;
        if (!LoadBody(first.Root(), body)) return;
        saved = first.SavedBody();
    }
    TFuzzProgram second;
    Check(LoadBody(second.Root(), saved), "FuzzConfig: the saved tree of a loaded body does not load again");
    // Values may differ (a counter that a flipped attribute made saved is read live), and a node of the base
    // tree that the body left out is built again by the next start; nothing that was saved may be lost.
    Check(HoldsInOrder(TreeShape(second.SavedBody()), TreeShape(saved)),
        "FuzzConfig: a saved tree loaded again lost some of its nodes");
}

std::string FuzzConfigBaseBody()
{
    TFuzzProgram program;
    return program.SavedBody();
}

std::string FuzzConfigEntriesFolder() { return std::string(DORVAN_FUZZ_SEED_FOLDER) + "/fuzz_config"; }

std::vector<TConfigRecordSpan> ConfigRecordSpans(std::string_view body)
{
    std::vector<TConfigRecordSpan> spans;
    TQOD stream(body.size() + 1, 64);
    stream.AddStr(body);
    std::vector<std::size_t> open; // the records whose subtrees hold the next one
    while (stream.ReadPos() < stream.Size()) {
        TConfigRecordSpan span;
        span.start = stream.ReadPos();
        QodValue record;
        if (!QodRead(stream, record)) break;
        span.end = stream.ReadPos();
        span.name = record.name;
        if (span.end < stream.Size() && !QodSkipSubtree(stream)) break;
        span.subtreeEnd = stream.ReadPos();
        stream.Seek(span.end);
        while (!open.empty() && spans[open.back()].subtreeEnd <= span.start) open.pop_back();
        span.depth = static_cast<int>(open.size());
        open.push_back(spans.size());
        spans.push_back(span);
    }
    return spans;
}

std::string ConfigRepeatChildren(std::string_view body, int depth, std::string_view name, std::uint8_t clearBits)
{
    const std::vector<TConfigRecordSpan> spans = ConfigRecordSpans(body);
    std::string crafted;
    std::size_t copied = 0;
    std::size_t parentEnd = 0;
    for (const TConfigRecordSpan& span : spans) {
        if (span.depth == depth && span.name == name) parentEnd = span.subtreeEnd;
        if (span.depth != depth + 1 || span.start >= parentEnd) continue;
        crafted.append(body.substr(copied, span.subtreeEnd - copied));
        std::string copy(body.substr(span.start, span.subtreeEnd - span.start));
        // A record with its attribute part ends with the attribute byte, the class code and the name.
        const std::size_t attributeAt = span.end - span.start - span.name.size() - 1 - 4 - 1;
        if ((copy[0] & 0x40) != 0 && attributeAt < copy.size() && (copy[attributeAt] & 0x80) != 0)
            copy[attributeAt] = static_cast<char>(copy[attributeAt] & ~clearBits);
        crafted.append(copy);
        copied = span.subtreeEnd;
    }
    crafted.append(body.substr(copied));
    return crafted;
}
