#include "web/Srv_SecretFields.h"

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/NodSecret.h"
#include "html/HTMLText.h"
#include "kernel/K2ToolStr.h"
#include "web/K2QIL.h"
#include "web/Srv_Session.h"
#include "web/WebContext.h"

TNod* WebSiteBase(TNod* owner)
{
    if (owner == nullptr) return nullptr;
    if (auto* connection = owner->As<TNodConnexion>())
        if (TNod* domain = connection->DomainNod()) return domain;
    return owner->Root();
}

namespace {

// The object path a page path names below a site ("" for the site itself); the last one is kept.
const std::string& PageObjectPath(std::string_view nodePath)
{
    TWebContext& web = WebContext();
    if (web.pagePathKnown && nodePath == web.pagePath) return web.pageObjectPath;
    std::string objectPath = StrUrlToPath(nodePath);
    if (!objectPath.empty() && objectPath.front() != '.' && objectPath.front() != ':')
        objectPath.insert(objectPath.begin(), '.');
    web.pagePath.assign(nodePath);
    web.pageObjectPath = std::move(objectPath);
    web.pagePathKnown = true;
    return web.pageObjectPath;
}

} // namespace

TNod* WebFindPageNod(TNod& base, std::string_view nodePath)
{
    const std::string& objectPath = PageObjectPath(nodePath);
    if (objectPath.empty()) return &base;
    // The same pages are asked again and again: their nodes are kept while the tree's paths stay.
    TNod* node = base.FindPathKept(objectPath);
    if (node != nullptr && !node->IsInside(&base)) node = nullptr;
    if (node == nullptr) {
        node = WebPathWalk(base.Root() != nullptr ? static_cast<TNod*>(base.Root()) : &base, nodePath, false);
        if (node != nullptr && !node->IsInside(&base)) node = nullptr;
    }
    return node;
}

bool WebFieldIsSecret(TNod& base, std::string_view target, std::string_view name)
{
    if (NodPathIsSecret(base, name)) return true;
    std::uint32_t session = 0;
    const std::string path = UrlDecode(WebPathWithoutSession(target, session));
    TNod* page = WebFindPageNod(base, std::string_view(path).substr(0, path.find('-')));
    return page != nullptr && page != &base && NodPathIsSecret(*page, name);
}

void WebWatchSecretFields(TNetSocket& socket, bool on)
{
    TCv* channel = socket.Channel();
    if (channel == nullptr) return;
    TNetSecretScan& scan = channel->SecretScan(TTraceKind::Received);
    scan.target.clear();
    if (!on) {
        scan.secretField = nullptr;
        return;
    }
    // The judgement lives in the link's own scan: it reaches the tree through the link, as it stands when
    // the bytes come (the connection may have been moved to another domain meanwhile).
    scan.secretField = [channel](std::string_view target, std::string_view name) {
        TNod* owner = channel->FirstConnexion();
        if (owner == nullptr) owner = channel->Network();
        TNod* base = WebSiteBase(owner);
        return base != nullptr && WebFieldIsSecret(*base, target, name);
    };
}
