// The list rows through which agents, sites and resources choose their network or connection.
//
// The lists walk the whole tree in order, which covers the hardware folder and the resource folders
// where networks and connections live.

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"

namespace {

// An empty path means that nothing is chosen and is answered without a search.
TNod* TargetOf(TNod& pathProperty)
{
    std::string path = pathProperty.GetValueText();
    return path.empty() ? nullptr : pathProperty.FindPath(path);
}

// Leaves the field row open so that the caller can add to it; the caller must end it with
// FieldRowEnd.
template <class TAdmit>
void WriteNodSelect(
    THTMLBuffer& html, std::int32_t captionText, TNod& pathProperty, const TNodClass& cls, TNod* target, TAdmit admit)
{
    html.FieldRowBegin(IntlText(captionText));
    html.SelectBegin(1, 0, false, pathProperty.GetRootPath());
    // The first option has an empty value, which TargetOf reads back as no choice.
    html.WriteOption("", "...", target == nullptr);
    TNod* top = pathProperty.Root() != nullptr ? static_cast<TNod*>(pathProperty.Root()) : &pathProperty;
    for (TNod* node = TNod::NextInTree(top, top, false); node != nullptr; node = TNod::NextInTree(node, top, false)) {
        if (!node->IsOfClass(cls)) continue;
        // The current target is listed even when the filter refuses it; otherwise the list could
        // not show the present choice as selected.
        if (node != target && !admit(*node)) continue;
        html.WriteOption(node->GetRootPath(), node->GetCaption(), node == target);
    }
    html.SelectEnd();
    if (target != nullptr) {
        html.WriteSpaces(1);
        html.WriteNodLink(target, 0, 0, target->GetIcon(), "", "", "");
    }
}

} // namespace

// A path leading to a node of another class counts as no choice, so the "..." option is selected
// and no link follows. The telephone number goes inside the row that WriteNodSelect left open.
void WriteNetSelect(
    THTMLPage& html, std::int32_t captionText, TNod& pathProperty, const TNodClass& networkClass, bool showPhone)
{
    TNod* target = TargetOf(pathProperty);
    if (target != nullptr && !target->IsOfClass(networkClass)) target = nullptr;
    WriteNodSelect(html, captionText, pathProperty, networkClass, target, [](TNod&) { return true; });
    if (showPhone && target != nullptr) {
        if (auto* network = target->As<TNodNet>(); network != nullptr && !network->PhoneNumber().empty())
            html.Text(" " + IntlText(kTextTelephoneNumber) + ": " + network->PhoneNumber());
    }
    html.FieldRowEnd();
}

// Offers the connections that pass both filters. An empty set of kinds admits every kind;
// otherwise the kind's byte is the bit tested, so a set holding just one kind's bit leaves only
// connections of that kind, plus the current target.
void WriteConnexionSelect(THTMLPage& html, std::int32_t captionText, TNod& pathProperty, const TProtocolSet& protocols,
    const TNodClass& connexionClass, TCnxKindSet kinds)
{
    TNod* target = TargetOf(pathProperty);
    if (target != nullptr && !target->IsOfClass(connexionClass)) target = nullptr;
    WriteNodSelect(html, captionText, pathProperty, connexionClass, target, [&](TNod& node) {
        auto* connection = node.As<TNodConnexion>();
        if (connection == nullptr) return false;
        const ConnParams& record = connection->Params();
        bool protocolOk = protocols.Admits(record.ProtocolId);
        bool kindOk = kinds.none() || kinds.test(CnxKindByte(record.Kind));
        return protocolOk && kindOk;
    });
    html.FieldRowEnd();
}
