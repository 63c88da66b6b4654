#include "web/WEB_KeptPages.h"

#include "html/GUI_Skin.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "tree/Nod.h"
#include "tree/NodPathStamp.h"
#include "web/Mess_HTTP.h"
#include "web/WebContext.h"

#include <algorithm>
#include <vector>

namespace {

// The skin as the pages read it: its generation while that stands for its values, else every value folded
// into a number; and what the picture values' paths name.
struct TKeptSkin {
    bool byGeneration = false;
    std::uint64_t value = 0;
    TNodPathStamp paths;

    bool operator==(const TKeptSkin&) const = default;
};

// What every page is made from besides the request and its own extra key: the tree (what paths name:
// names, IDs, order, links; the texts and the language names are read in; and what the pages show of the
// nodes besides that) and what every page reads beside it.
struct TKeptTree {
    TNodPathStamp paths;
    std::uint64_t shown = 0;
    const void* hooks = nullptr;
    const TNodClassRegistry* registry = nullptr;
    bool autoLanguage = false;
    std::string siteIdentity;
    TKeptSkin skin;

    bool operator==(const TKeptTree&) const = default;
};

// Everything a page is made from.
struct TKeptKey {
    TKeptTree tree;
    // The request as the page reads it (SameRequest compares each of these values with the request).
    const TNod* pageNod = nullptr;
    const TNod* siteRoot = nullptr;
    const TNod* network = nullptr;
    std::string requestPath;
    std::string query;
    std::string host;
    std::string backLink;
    std::string valueList;
    std::int32_t pageMode = 0;
    std::uint16_t port = 0;
    std::uint32_t session = 0;
    const TNod* user = nullptr;
    std::uint8_t level = 0;
    std::uint8_t pageLanguage = 0;
    bool expert = false;
    bool editMode = false;
    bool smallScreen = false;
    bool compactLayout = false;
    bool tScreen = false;
    bool sScreen = false;
    std::uint16_t windowWidth = 0;
    std::uint16_t windowHeight = 0;
    // What the page reads beyond all of the above.
    std::string extra;
};

// Every value of the current skin, folded into a number.
std::uint64_t SkinDigest()
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::int32_t id = 1; id <= TSkinProp::Count; ++id) {
        for (const char c : GUISkinValue(id)) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
        hash ^= 0xFF; // a separator, so that values cannot slide into each other
        hash *= 1099511628211ull;
    }
    return hash;
}

TKeptSkin SkinOf()
{
    TKeptSkin skin;
    skin.value = GUISkinGeneration();
    skin.byGeneration = skin.value != 0;
    if (!skin.byGeneration) {
        skin.value = SkinDigest();
        return skin;
    }
    // The pictures' values are their paths: what they name moves with the skin's tree.
    skin.paths = GUICurrentSkin()->PathStamp();
    return skin;
}

TKeptTree TreeOf(const TNod& node)
{
    TKeptTree tree;
    tree.paths = node.PathStamp();
    tree.shown = node.Root() != nullptr ? node.Root()->ShownGeneration() : 0;
    tree.hooks = WebContext().exploreHooks.get();
    tree.registry = node.Root() != nullptr ? node.Root()->Registry() : nullptr;
    tree.autoLanguage = HTMLAutoLanguage();
    tree.siteIdentity = HTMLSiteIdentity();
    tree.skin = SkinOf();
    return tree;
}

TKeptKey KeyOf(const THTMLBuffer& html, TKeptTree tree, std::string_view extra)
{
    const THTMLRequest& request = html.Request();
    TKeptKey key;
    key.tree = std::move(tree);
    key.pageNod = request.PageNod();
    key.siteRoot = request.SiteRoot();
    key.network = request.Network();
    key.requestPath = request.RequestPath();
    key.query = request.Query();
    key.host = request.Host();
    key.backLink = request.BackLink();
    key.valueList = request.ValueList();
    key.pageMode = request.PageMode();
    key.port = request.Port();
    key.session = request.SessionNumber();
    key.user = request.UserNod();
    key.level = request.UserLevel();
    key.pageLanguage = request.PageLanguage();
    key.expert = request.Expert();
    key.editMode = html.EditMode();
    key.smallScreen = request.SmallScreen();
    key.compactLayout = request.CompactLayout();
    key.tScreen = request.TScreen();
    key.sScreen = request.SScreen();
    key.windowWidth = request.WindowWidth();
    key.windowHeight = request.WindowHeight();
    key.extra = extra;
    return key;
}

// Whether the key was made for this request and extra key (what KeyOf would make of them), compared where
// they are, without a copy; the numbers first, the texts after.
bool SameRequest(const TKeptKey& key, const THTMLBuffer& html, std::string_view extra)
{
    const THTMLRequest& request = html.Request();
    return key.session == request.SessionNumber() && key.pageMode == request.PageMode()
        && key.pageNod == request.PageNod() && key.user == request.UserNod() && key.level == request.UserLevel()
        && key.siteRoot == request.SiteRoot() && key.network == request.Network() && key.port == request.Port()
        && key.pageLanguage == request.PageLanguage() && key.expert == request.Expert()
        && key.editMode == html.EditMode() && key.smallScreen == request.SmallScreen()
        && key.compactLayout == request.CompactLayout() && key.tScreen == request.TScreen()
        && key.sScreen == request.SScreen() && key.windowWidth == request.WindowWidth()
        && key.windowHeight == request.WindowHeight() && key.extra == extra && key.requestPath == request.RequestPath()
        && key.query == request.Query() && key.host == request.Host() && key.backLink == request.BackLink()
        && key.valueList == request.ValueList();
}

// A kept page: its bytes up to the head's time, and those after it, which are sent as they are.
struct TPage {
    const TNod* node = nullptr;
    TKeptKey key;
    std::string head;
    bool timed = false;
    std::shared_ptr<const TBuffer> rest;
    std::size_t Size() const { return head.size() + (rest != nullptr ? rest->Size() : 0); }
};

// The answer from a kept page: its head with the time of now, then its other bytes as they are kept.
void AnswerKept(THTTPRequest& http, const TPage& page)
{
    http.Clear();
    TBuffer& contents = http.Contents();
    contents.AddStr(page.head);
    if (page.timed) contents.AddStr(HTMLSiteTimeScriptText());
    http.SetSharedBody(page.rest);
}

} // namespace

struct TKeptPages::TStore {
    std::vector<TPage> pages; // the most recently used last

    // Drops the pages that were made from another state of the tree: they can never be answered again.
    void DropStale(const TKeptTree& now)
    {
        std::erase_if(pages, [&now](const TPage& page) {
            return !(page.key.tree.paths == now.paths) || page.key.tree.shown != now.shown
                || !(page.key.tree.skin == now.skin) || page.key.tree.hooks != now.hooks;
        });
    }
    TPage* Find(const TNod& node, const TKeptTree& tree, const THTMLBuffer& html, std::string_view extra)
    {
        const auto found = std::find_if(pages.begin(), pages.end(), [&](const TPage& page) {
            return page.node == &node && page.key.tree == tree && SameRequest(page.key, html, extra);
        });
        if (found == pages.end()) return nullptr;
        std::rotate(found, found + 1, pages.end());
        return &pages.back();
    }
    std::size_t Bytes() const
    {
        std::size_t bytes = 0;
        for (const TPage& kept : pages) bytes += kept.Size();
        return bytes;
    }
    // Keeps the page, the least recently used ones dropped to make room; false when it is too big to keep.
    bool Keep(TPage page, std::size_t pagesMax, std::size_t bytesMax)
    {
        if (page.Size() > bytesMax || pagesMax == 0) return false;
        std::size_t bytes = page.Size() + Bytes();
        while (!pages.empty() && (pages.size() >= pagesMax || bytes > bytesMax)) {
            bytes -= pages.front().Size();
            pages.erase(pages.begin());
        }
        pages.push_back(std::move(page));
        return true;
    }
};

TKeptPages::TKeptPages(std::size_t pagesMax, std::size_t bytesMax)
    : m_store(std::make_unique<TStore>())
    , m_pagesMax(pagesMax)
    , m_bytesMax(bytesMax)
{ }

TKeptPages::~TKeptPages() = default;

bool TKeptPages::Keepable(THTMLPage& html)
{
    return dynamic_cast<THTTPRequest*>(&html) != nullptr && !html.IsPostRequest() && !html.Request().PostedData();
}

void TKeptPages::Answer(
    THTMLPage& html, const TNod& node, std::string_view extra, const std::function<void(THTMLPage&)>& write)
{
    // Only the answer to a GET is kept (a post may change what it shows), and only one the server sends.
    auto* http = dynamic_cast<THTTPRequest*>(&html);
    if (http == nullptr || !Keepable(html)) {
        write(html);
        return;
    }
    TKeptTree tree = TreeOf(node);
    // While the tree lends its names for a notification, what a path names is not known: built as it is.
    if (!tree.paths.IsValid()) {
        write(html);
        return;
    }
    m_store->DropStale(tree);
    if (const TPage* kept = m_store->Find(node, tree, html, extra)) {
        ++m_answers;
        AnswerKept(*http, *kept);
        return;
    }
    // What the page is made from, as it is before the page reads it.
    TKeptKey key = KeyOf(html, std::move(tree), extra);
    write(html);
    if (!html.Frame().Begun() || !http->StaticBody().empty()) return;
    // The page is finished here (the server's own end of the page then finds nothing left to do), kept,
    // and answered from what was kept like the pages after it.
    html.PageEnd();
    const std::string_view bytes = http->Contents().View();
    std::size_t at = html.Frame().SiteTimeAt();
    std::size_t size = html.Frame().SiteTimeSize();
    TPage page;
    page.node = &node;
    page.timed = at != THTMLPageFrame::kNoSiteTime && at + size <= bytes.size();
    if (!page.timed) at = size = 0;
    page.head = std::string(bytes.substr(0, at));
    auto rest = std::make_shared<TBuffer>(bytes.size() - at - size + 1);
    rest->AddStr(bytes.substr(at + size));
    page.rest = std::move(rest);
    page.key = std::move(key);
    if (m_store->Keep(std::move(page), m_pagesMax, m_bytesMax)) AnswerKept(*http, m_store->pages.back());
}

std::size_t TKeptPages::Count() const { return m_store->pages.size(); }

std::size_t TKeptPages::Bytes() const { return m_store->Bytes(); }

void TKeptPages::Forget() { m_store->pages.clear(); }

void TKeptPages::ForgetNode(const TNod* node)
{
    std::erase_if(m_store->pages, [node](const TPage& page) { return page.node == node; });
}
