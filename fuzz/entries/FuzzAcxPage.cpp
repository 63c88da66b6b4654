/*
 * Gives the same text to four readers in turn: the first object of a page, all its objects, a
 * start address and a codebase resolved against a fixed page. Accepted results go through
 * CheckObject or CheckUrl, and a refusal must leave a reason in the shared string why. The two
 * object readers are also held against each other.
 */
#include "entries/FuzzAcxPage.h"

#include "acxhost/AcxPage.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

namespace {

void CheckUrl(const TAcxUrl& url)
{
    Check(!url.host.empty() && url.port != 0, "FuzzAcxPage: an accepted address names no server");
    Check(!url.path.empty() && url.path[0] == '/', "FuzzAcxPage: a path does not start with /");
    // The cast matters where char is signed: byte 0xE9 would compare as -23 and be taken for a
    // control character.
    for (const char c : url.path)
        Check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F, "FuzzAcxPage: a path holds a blank or control");
    std::string why;
    const auto again = AcxParseUrl(url.Text(), why);
    Check(again.has_value() && again->host == url.host && again->port == url.port && again->path == url.path,
        "FuzzAcxPage: an address does not read back from its own text");
}

void CheckObject(const TAcxObject& object)
{
    Check(object.params.size() <= kMaxParams, "FuzzAcxPage: more parameters than allowed");
    Check(object.codebase.find('#') == std::string::npos, "FuzzAcxPage: the codebase keeps its version");
    // The upper limit depends on the unit: a value of 150 passes as a plain size but fails as a
    // percentage.
    for (const TAcxSize size : { object.width, object.height })
        Check(size.value >= 0 && size.value <= (size.percent ? 100 : 16384), "FuzzAcxPage: a size out of range");
}

} // namespace

void FuzzAcxPage(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string why;
    const auto first = AcxReadObject(text, why);
    if (first)
        CheckObject(*first);
    else
        Check(!why.empty(), "FuzzAcxPage: a refused page says no why");
    // Emptied before each further reader, otherwise a reason left by an earlier refusal would
    // satisfy the next check.
    why.clear();
    if (const auto objects = AcxReadObjects(text, why)) {
        Check(!objects->empty() && objects->size() <= kMaxObjects, "FuzzAcxPage: a count of objects out of range");
        Check(first.has_value() && first->classId == objects->front().classId
                && first->codebase == objects->front().codebase,
            "FuzzAcxPage: the page's objects do not start with its first object");
        for (const TAcxObject& object : *objects) CheckObject(object);
    } else {
        Check(!why.empty(), "FuzzAcxPage: a refused page says no why");
    }
    why.clear();
    if (const auto url = AcxParseStartAddress(text, why))
        CheckUrl(*url);
    else
        Check(!why.empty(), "FuzzAcxPage: a refused address says no why");
    // A fixed base keeps the outcome dependent on the input text alone.
    const TAcxUrl page { "PC12", 8080, "/vexo/GRAPH" };
    why.clear();
    if (const auto url = AcxResolveCodebase(page, text, why))
        CheckUrl(*url);
    else
        Check(!why.empty(), "FuzzAcxPage: a refused codebase says no why");
}
