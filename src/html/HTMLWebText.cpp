#include "html/HTMLWebText.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLText.h"
#include "kernel/K2Tool.h"
#include "tree/Nod.h"

#include <array>
#include <charconv>

namespace {

std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

bool ContainsText(std::string_view text, std::string_view part) { return StrContainsText(part, text); }

// "/WSID" and the session number in ten digits (a 32-bit number has at most ten), put together in place
// at the end of the text: every link of a page starts with it. Nothing without a session.
void AppendSessionPath(std::string& text)
{
    const THTMLBuffer* current = HTMLCurrent();
    if (current == nullptr || current->SessionNumber() == 0) return;
    std::array<char, 15> digits { '/', 'W', 'S', 'I', 'D' };
    std::uint32_t number = current->SessionNumber();
    for (std::size_t i = digits.size(); i-- > 5;) {
        digits[i] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    text.append(digits.data(), digits.size());
}

} // namespace

namespace {

const std::string& KeptNodPath(const TNod& node, THTMLContext::TNodPathForm form, std::string& scratch)
{
    const auto make
        = [&node, form] { return form == THTMLContext::TNodPathForm::Web ? node.GetPath() : node.GetRootPath(); };
    const TNodPathStamp stamp = node.PathStamp();
    if (!stamp.IsValid()) return scratch = make();
    THTMLContext& context = HTMLContext();
    for (const THTMLContext::TKeptNodPath& kept : context.nodPaths)
        if (kept.node == &node && kept.form == form && kept.stamp == stamp) return kept.path;
    THTMLContext::TKeptNodPath& slot = context.nodPaths[context.nextNodPath];
    context.nextNodPath = static_cast<std::uint8_t>((context.nextNodPath + 1) % context.nodPaths.size());
    slot.node = &node;
    slot.form = form;
    slot.stamp = stamp;
    slot.path = make();
    return slot.path;
}

} // namespace

const std::string& HTMLKeptNodPath(const TNod& node, std::string& scratch)
{
    return KeptNodPath(node, THTMLContext::TNodPathForm::Web, scratch);
}

const std::string& HTMLKeptNodRootPath(const TNod& node, std::string& scratch)
{
    return KeptNodPath(node, THTMLContext::TNodPathForm::Root, scratch);
}

std::string HTMLSessionPath()
{
    std::string path;
    AppendSessionPath(path);
    return path;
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
    std::string scratch;
    return WebNodPathUrl(HTMLKeptNodPath(*node, scratch), pageMode);
}

std::string WebNodPathUrl(std::string_view nodPath, std::int32_t pageMode)
{
    std::string url;
    url.reserve(15 + nodPath.size() + 12);
    AppendSessionPath(url);
    url += nodPath;
    if (pageMode > 0) {
        std::array<char, 12> mode { '-' };
        url.append(mode.data(), std::to_chars(mode.data() + 1, mode.data() + mode.size(), pageMode).ptr);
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
