#include "html/HTMLWebText.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kernel/K2Tool.h"
#include "tree/Nod.h"

namespace {

std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

bool ContainsText(std::string_view text, std::string_view part) { return StrContainsText(part, text); }

} // namespace

std::string HTMLSessionPath()
{
    const THTMLBuffer* current = HTMLCurrent();
    if (current == nullptr || current->SessionNumber() == 0) return {};
    return Cut("/WSID" + IntToStrZero(current->SessionNumber(), 10), 31);
}

std::string HTMLSessionFormUrl(std::string_view url)
{
    if (url.empty()) return {};
    if (url.size() > 5 && url.substr(0, 5) == "/WSID") return std::string(url);
    if (url.size() >= 4 && StrSameText(url.substr(0, 4), "http")) return std::string(url);
    return Cut(HTMLSessionPath() + std::string(url));
}

std::string WebNodUrl(const TNod* node, std::int32_t pageMode)
{
    if (node == nullptr) return {};
    std::string url = HTMLSessionPath();
    url += node->GetPath();
    if (pageMode > 0) {
        url += '-';
        url += std::to_string(pageMode);
    }
    return Cut(std::move(url));
}

std::string WebLinkUrl(std::string_view url)
{
    if (url.empty() || url.find("//") != std::string_view::npos || ContainsText(url, "/WEB/LIB"))
        return std::string(url);
    return HTMLSessionFormUrl(url);
}

std::string WebPathUrl(std::string_view path)
{
    if (path.empty()) return {};
    std::string url(path.substr(0, 127));
    for (char& c : url) {
        if (c == '.' || c == ':')
            c = '/';
        else if (c == '~')
            c = '.';
    }
    return Cut(HTMLSessionPath() + url);
}

std::string UrlParamNod(std::string_view key, const TNod* node)
{
    return UrlParam(key, node != nullptr ? node->GetPath() : std::string());
}

std::string UrlParamBack(const TNod* node, std::int32_t pageMode)
{
    return Cut("BACK=" + WebNodUrl(node, pageMode) + "&");
}

std::string JSSrcLoadNod(
    const THTMLPage& html, std::string_view frame, const TNod* node, std::int32_t pageMode, std::string_view query)
{
    const std::string url = WebNodUrl(node, pageMode) + html.QueryWithBack(query);
    return JSSrcLoad(frame, HTMLSafeUrl(url));
}
