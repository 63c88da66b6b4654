/*
 * Replays the input as a series of posts to a linearisation block in a tree of its own, then
 * inspects the table they leave. Each line goes to the property that SlotId picks, or to the
 * count, and a scheduler pass and an evaluation follow, so the table changes size and order while
 * it is being filled. CheckTable runs once, after the last line.
 */
#include "entries/FuzzLinearisation.h"

#include "blocks/Fnct_Linearisation.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"

#include <cmath>
#include <string_view>

namespace {

// Bounds only the lines written in turn to In and the points; lines that write the count do not
// use it up.
constexpr std::size_t kLinesMax = 200;
// The property each line writes, in turn: In, then X1, Y1 .. X8, Y8.
constexpr std::int32_t kSlots = 1 + 16;

std::int32_t SlotId(std::size_t line)
{
    const auto slot = static_cast<std::int32_t>(line % kSlots);
    return slot == 0 ? TNodFnctLinearisation::kPropIn : TNodFnctLinearisation::kPropFirstPoint + slot - 1;
}

void CheckTable(TNodFnctLinearisation& block)
{
    const int count = block.Count();
    Check(count >= TNodFnctLinearisation::kMinPoints && count <= TNodFnctLinearisation::kMaxPoints,
        "FuzzLinearisation: a count outside 2..8");
    Check(block.GetPropSmall(TNodFnctLinearisation::kPropCount) == count,
        "FuzzLinearisation: DynVarCount reads another count");
    for (std::int32_t id = TNodFnctLinearisation::kPropFirstPoint; id <= TNodFnctLinearisation::kPropLastPoint; ++id) {
        TNod* point = block.ChildById(id);
        // The block itself as an answer counts as no property, the same as null.
        const bool there = point != nullptr && point != &block;
        // The last id in use is the Y of the last point: with a count of 2, X1 to Y2 must exist
        // and X3 to Y8 must not.
        Check(there == (id <= TNodFnctLinearisation::XId(count) + 1),
            "FuzzLinearisation: the point properties do not match the count");
        if (there) Check(point->GetName() == block.GetPropName(id), "FuzzLinearisation: a point under another name");
    }
    // Two evaluations with nothing changed in between: the sort is done and the segment found.
    block.Evaluate();
    block.Evaluate();
    bool anyNaN = false;
    for (int k = 1; k <= count; ++k) anyNaN = anyNaN || std::isnan(block.GetPropDouble(TNodFnctLinearisation::XId(k)));
    const double x = block.GetPropDouble(TNodFnctLinearisation::kPropIn);
    const bool error = block.GetPropBool(TNodFnctLinearisation::kPropError);
    if (std::isnan(x)) Check(error, "FuzzLinearisation: no Error for a NaN input");
    // Comparisons with NaN are false, so a table that holds one has no order to check.
    if (anyNaN) return;
    for (int k = 1; k < count; ++k)
        Check(block.GetPropDouble(TNodFnctLinearisation::XId(k))
                <= block.GetPropDouble(TNodFnctLinearisation::XId(k + 1)),
            "FuzzLinearisation: the points are not sorted by X");
    const double first = block.GetPropDouble(TNodFnctLinearisation::XId(1));
    const double last = block.GetPropDouble(TNodFnctLinearisation::XId(count));
    // Written as a negation so that a NaN input also lands here. The check goes one way: an Error
    // inside the table is not a failure.
    if (!(first <= x && x <= last)) Check(error, "FuzzLinearisation: no Error for an input outside the table");
    // The points are sorted by now, so equal ends mean that every X is the same.
    if (first == last) Check(error, "FuzzLinearisation: no Error for a table of equal X");
}

} // namespace

void FuzzLinearisation(std::span<const std::uint8_t> bytes)
{
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* made = root->CreateChild(TNodFnctLinearisation::StaticClass(), "F0001", true);
    Check(made != nullptr, "FuzzLinearisation: the block could not be made");
    auto& block = *made->As<TNodFnctLinearisation>();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t start = 0;
    std::size_t line = 0;
    // The equal sign lets a final empty line through: "5\n" posts "5" to In and then an empty text
    // to X1.
    while (start <= text.size() && line < kLinesMax) {
        const std::size_t at = text.find('\n', start);
        const std::string_view value
            = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!value.empty() && value.front() == '#') {
            (void)block.ChildById(TNodFnctLinearisation::kPropCount)->SetValueText(value.substr(1));
        } else {
            // A point the count does not hold has no property: the text goes nowhere.
            if (TNod* target = block.ChildById(SlotId(line)); target != nullptr && target != &block)
                (void)target->SetValueText(value);
            ++line;
        }
        // A scheduler pass between two posts, as the main loop runs one between two requests.
        root->Run();
        block.Evaluate();
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    CheckTable(block);
}
