/*
 * Plays a text of tab-separated lines into one tele-site node and checks the tree after the lines
 * it handles. SITE and BUILD lines drive the site itself, VAR lines find or make typed child
 * variables and update them, and IMP lines push a text into the existing children of one class.
 * State builds up in the site from line to line, so a VAR line can make a variable only while an
 * earlier line has left a build asked. The values imported are compared with the program's own
 * text conversions.
 */
#include "entries/FuzzIE.h"

#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "exchange/Ress_IETyped.h"
#include "kernel/K2ToolNumber.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bounds the work of one input, as an IMP line walks all the children made so far; lines after the
// 200th are ignored.
constexpr std::size_t kLinesMax = 200;

// Cuts at each separator and keeps empty parts, so "VAR", two tabs, "D" gives "VAR", "" and "D"
// and the later fields keep their positions. An empty text gives one empty part, never none. The
// parts are views into the text and are valid only as long as it is.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// A field missing at the end of a short line reads as empty, which spares the callers a length
// test.
std::string_view Field(const std::vector<std::string_view>& fields, std::size_t n)
{
    return n < fields.size() ? fields[n] : std::string_view();
}

// An unknown or missing kind falls through to the string class, so each text names a class that
// can be made.
const TNodClass& ClassOfKind(std::string_view kind)
{
    if (kind == "D") return TNodRessIEDigital::StaticClass();
    if (kind == "I") return TNodRessIEInteger::StaticClass();
    if (kind == "R") return TNodRessIEReal::StaticClass();
    return TNodRessIEString::StaticClass();
}

// Recomputes the expected value from the text by the variable's class. A variable of none of the
// four classes is not checked.
void CheckImport(TNodRessImportExport& variable, std::string_view text)
{
    if (auto* digital = variable.As<TNodRessIEDigital>())
        Check(digital->Import() == StrToBool(text), "a digital import is not the text's Boolean");
    else if (auto* integer = variable.As<TNodRessIEInteger>())
        Check(integer->Import() == StrToIntS(text), "an integer import is not the text's number");
    else if (auto* real = variable.As<TNodRessIEReal>()) {
        // NaN differs from itself, so two NaN results are accepted by a test of their own.
        const double expected = StrToFloatS(text);
        Check(real->Import() == expected || (std::isnan(real->Import()) && std::isnan(expected)),
            "a real import is not the text's number");
    } else if (auto* string = variable.As<TNodRessIEString>())
        Check(string->Import() == text.substr(0, 255), "a text import is not the text cut to 255");
}

} // namespace

void FuzzIEDescription(std::span<const std::uint8_t> bytes)
{
    // The registry is declared before the root, so it is destroyed after the tree that holds a
    // pointer to it.
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterIEClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    auto* site = static_cast<TNodRessIESiteTele*>(TNod::Create(TNodRessIESiteTele::StaticClass(), "Site", *root));
    site->Command(TNodCommand::Start);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t lines = 0;
    for (std::string_view line : Split(text, '\n')) {
        if (++lines > kLinesMax) break;
        const std::vector<std::string_view> fields = Split(line, '\t');
        const std::string_view head = Field(fields, 0);
        if (head == "SITE") {
            site->SiteLine(Field(fields, 1), Field(fields, 2), StrToIntS(Field(fields, 3)),
                static_cast<std::uint32_t>(StrToIntS(Field(fields, 4))));
        } else if (head == "VAR") {
            // Cut before the lookup, so that the search and the creation use the same name of at
            // most 19 characters.
            const std::string name = std::string(Field(fields, 1).substr(0, 19));
            TNod* found = name.empty() ? nullptr : site->ChildByName(name);
            auto* variable = found != nullptr ? found->As<TNodRessImportExport>() : nullptr;
            // A name already taken by a child of another class is neither replaced nor doubled:
            // found is then not null, variable stays null and the line is skipped below.
            if (variable == nullptr && found == nullptr && !name.empty() && site->BuildAsked()) {
                TNod* made = TNod::Create(ClassOfKind(Field(fields, 2)), name, *site);
                made->Command(TNodCommand::Start);
                variable = made->As<TNodRessImportExport>();
            }
            if (variable == nullptr) continue;
            const std::string_view flags = Field(fields, 6);
            site->AddFound(*variable);
            variable->UpdateFromSource(Field(fields, 3), Field(fields, 4), Field(fields, 5),
                flags.find('F') != std::string_view::npos, flags.find('W') != std::string_view::npos);
            // The comparison holds only for a variable that imports; for others the source text
            // need not become the import value.
            if (variable->Imports()) CheckImport(*variable, Field(fields, 3));
        } else if (head == "IMP") {
            const std::string_view value = Field(fields, 2);
            for (TNod* child = site->FirstChild(); child != nullptr; child = child->NextSibling()) {
                auto* variable = child->As<TNodRessImportExport>();
                if (variable == nullptr || !variable->IsOfClass(ClassOfKind(Field(fields, 1)))) continue;
                variable->RequestImport();
                // ImportPending fills in the number of the pending request, and the answer must
                // carry that same number. After an accepted answer nothing may be pending any
                // more.
                std::uint16_t seq = 0;
                Check(variable->ImportPending(seq) == variable->Imports(), "a request left nothing pending");
                if (!variable->SetImportedFromString(value, seq)) continue;
                Check(!variable->ImportPending(seq), "an answered import stays pending");
                CheckImport(*variable, value);
            }
        } else if (head == "BUILD") {
            (void)site->SetPropBool(TIESiteProp::Build, true);
        }
        // These checks follow each line that gets here, unknown heads included; a VAR line without
        // a usable variable has already moved on to the next.
        Check(site->Title().size() <= 63 && site->Remark().size() <= 63, "a site text past its limit");
        Check(site->IsBuilding() || site->FoundList().empty(), "a list left without a build");
        for (TNodRessImportExport* found : site->FoundList())
            Check(found->Parent() == site, "a found variable that is not the site's");
    }
}
