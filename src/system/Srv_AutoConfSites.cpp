/*
 * Finds, creates and links tele-sites in the resource folder for a caller known by its identity
 * text, host application and peer kind. Find and Link share one walk of the folder,
 * ForEachTeleSite, while Create first settles the kind of site and then delegates to that kind's
 * own factory. The tree itself holds the results, so a single static object is put into the IP
 * context and can be taken out again.
 */
#include "system/Srv_AutoConfSites.h"

#include "comm/Net_Connexion.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "ipstack/TcpipContext.h"
#include "kernel/Hard.h"
#include "kernel/K2ToolStr.h"
#include "qop/Ress_IEDorvan.h"
#include "qop/Srv_QOPImport.h"
#include "resources/Ress_Folder.h"
#include "tree/NodText.h"
#include "trsii/Ress_IEQorNet.h"

namespace {

constexpr std::uint8_t kProtocolQop = 3;
constexpr std::string_view kPasswordSection = "QORNET";
constexpr std::string_view kPasswordKey = "PeerSitePassword";
constexpr std::string_view kPasswordDefault = ".";

// Every tele-site of the resource folder, in pre-order, but those being freed.
template <class TVisit> void ForEachTeleSite(TVisit&& visit)
{
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return;
    const TNodClass& cls = TNodRessIESiteTele::StaticClass();
    for (TNod* node = folder->NextInTreeOfClass(folder, cls); node != nullptr;
         node = node->NextInTreeOfClass(folder, cls)) {
        auto* site = node->As<TNodRessIESiteTele>();
        if (site == nullptr || site->IsDoomed()) continue;
        // The visitor's false ends the walk: Find stops at its first match, while Link returns
        // true each time so that it reaches the remaining sites.
        if (!visit(*site)) return;
    }
}

} // namespace

TAutoConfSiteKind AutoConfSiteKindFor(std::uint8_t hostApplication, std::uint8_t peerKind)
{
    // The application is tested first, so the peer kind matters only for QOP: application 3 with
    // kPeerKindDorvan gives RemoteUnit, 3 with another kind gives Qop, and application 2 gives
    // QorNet whatever the peer kind.
    if (hostApplication != kProtocolQop) return TAutoConfSiteKind::QorNet;
    return peerKind == kPeerKindDorvan ? TAutoConfSiteKind::RemoteUnit : TAutoConfSiteKind::Qop;
}

std::string AutoConfPeerSitePassword()
{
    THard* hard = HardPlatform();
    const std::string password = hard != nullptr ? hard->ReadString(kPasswordSection, kPasswordKey, kPasswordDefault)
                                                 : std::string(kPasswordDefault);
    return NodText::Cut(password, TNodRessIESiteTele::kPasswordMax);
}

TNod* TAutoConfTreeSites::Find(std::string_view identity)
{
    const std::string wanted = StrTrim(identity);
    if (wanted.empty()) return nullptr;
    TNod* found = nullptr;
    ForEachTeleSite([&](TNodRessIESiteTele& site) {
        if (!StrSameText(StrTrim(site.Identity()), wanted)) return true;
        found = &site;
        return false;
    });
    return found;
}

TNod* TAutoConfTreeSites::Create(std::string_view identity, std::uint8_t hostApplication, std::uint8_t peerKind)
{
    if (StrTrim(identity).empty()) return nullptr;
    switch (AutoConfSiteKindFor(hostApplication, peerKind)) {
    case TAutoConfSiteKind::RemoteUnit:
        return CreateDorvanSite(identity, nullptr);
    case TAutoConfSiteKind::Qop:
        return TNodQOPImport::CreateQOPSite(identity, nullptr);
    case TAutoConfSiteKind::QorNet:
        return CreateQNPeerSite(identity, AutoConfPeerSitePassword(), peerKind, true);
    }
    return nullptr;
}

void TAutoConfTreeSites::Link(TNod& site, TNodConnexion& connection)
{
    // The other sites let go before this one takes the connection, so two sites do not designate
    // it at once. The site itself is skipped, which leaves a link that is already right untouched.
    ForEachTeleSite([&](TNodRessIESiteTele& other) {
        if (&other != &site && other.ConnexionTarget() == &connection) {
            if (TNod* alias = other.ChildById(TIESiteProp::Connexion)) (void)alias->SetValueText("");
        }
        return true;
    });
    auto* ieSite = site.As<TNodRessIESite>();
    TNod* alias = ieSite != nullptr ? ieSite->ChildById(TIESiteProp::Connexion) : nullptr;
    if (alias != nullptr && ieSite->ConnexionTarget() != &connection)
        (void)alias->SetValueText(connection.GetRootPath());
}

std::string TAutoConfTreeSites::Password(TNod& site)
{
    const auto* tele = site.As<TNodRessIESiteTele>();
    return tele != nullptr ? tele->Password() : std::string();
}

void InstallAutoConfSites(TTcpipContext& context)
{
    static TAutoConfTreeSites sites; // stateless: one object serves every tree
    context.autoConfSites = &sites;
}

void RemoveAutoConfSites(TTcpipContext& context)
{
    // The cast gives null both for an empty pointer and for another implementation, so sites
    // installed by someone else stay in place.
    if (dynamic_cast<TAutoConfTreeSites*>(context.autoConfSites) != nullptr) context.autoConfSites = nullptr;
}
