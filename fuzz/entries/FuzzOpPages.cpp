/*
 * Uses the same bytes first as a page template and then as a posted form. The template is filled
 * through a lookup that invents nodes from the path, and the tags before and after are counted.
 * The form is split into numbered fields, which are applied to a day and a week planning created
 * in turn under one root.
 */
#include "entries/FuzzOpPages.h"

#include "opcontrol/Planning.h"
#include "opcontrol/VarWeb.h"
#include "platform/os/Check.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

void FuzzOpPages(std::span<const std::uint8_t> bytes)
{
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // The path alone picks the node: an empty one is not found, an odd length gives markup and an
    // even length gives the path itself.
    const TTemplateLookup lookup = [](std::string_view path) {
        if (path.empty()) return TTemplateNode {};
        return TTemplateNode { true, path.size() % 2 != 0 ? "<b>\"x\"</b>&" : std::string(path), path.size() % 3 == 0 };
    };
    const std::string filled = TemplateFill(text, lookup);
    // Node values may hold "<", so the count can only stay within the template's if the fill does
    // not copy that sign from them.
    Check(std::count(filled.begin(), filled.end(), '<') <= std::count(text.begin(), text.end(), '<'),
        "FuzzOpPages: a template fill added a tag");

    std::map<int, std::string> fields;
    std::size_t at = 0;
    // The test includes the end, so an empty text or one ending in "&" still gives an empty pair,
    // stored as field 0.
    while (at <= text.size()) {
        std::size_t end = text.find('&', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view pair = text.substr(at, end - at);
        const std::size_t equal = pair.find('=');
        int number = 0;
        // The remainder at each step keeps the number from overflowing: "1234" gives 234.
        // Characters that are not digits count as well and can make it negative. A repeated number
        // keeps its last value.
        for (const char c : pair.substr(0, equal)) number = (number * 10 + (c - '0')) % 1000;
        fields[number] = std::string(equal == std::string_view::npos ? std::string_view() : pair.substr(equal + 1));
        at = end + 1;
    }
    // Declared before the root, so it outlives the tree that holds a pointer to it.
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterPlanningClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    root->Run();
    for (const TNodClass* cls : { &TNodPlanningDay::StaticClass(), &TNodPlanningWeek::StaticClass() }) {
        TNod* node = TNod::Create(*cls, "P", *root);
        // Each planning is started before it gets the form, and deleted before the next class
        // takes the same name.
        node->Command(TNodCommand::Start);
        auto* planning = static_cast<TNodPlanning*>(node);
        planning->PlanningApplyForm(fields);
        Check(planning->State() >= 0 && planning->State() <= 15, "FuzzOpPages: a planning state outside 0..15");
        Check(root->DeleteChild(node), "FuzzOpPages: the planning cannot be freed");
    }
}
