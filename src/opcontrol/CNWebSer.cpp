/*
 * Builds the request path of the data web service and cuts named parts out of its answers. The
 * extracting functions hand a buffer and a name to one locator, which yields a half-open span of
 * content bytes, and then copy, move or trim by that span. No state is kept between calls.
 */
#include "opcontrol/CNWebSer.h"

#include "platform/os/AsciiText.h"

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

constexpr std::size_t kShortStringMax = 255;

bool SameAt(std::string_view text, std::size_t at, std::string_view part)
{
    // The subtraction comes after at is known to lie within the text, so the unsigned difference
    // cannot wrap.
    return at <= text.size() && part.size() <= text.size() - at && AsciiSameText(text.substr(at, part.size()), part);
}

struct TSpan {
    std::size_t from = 0;
    std::size_t to = 0;
};

// For a block ROW in "<ROW>", CR, LF, "ab</ROW>", the "<" is at 0 and open has 4 bytes, so from is
// 0 + 1 + 4 + 2 = 7 and to is 9. The last closing tag counts, so inner blocks of the same name
// stay within the content.
std::optional<TSpan> Locate(const TBuffer& buffer, std::string_view name, TWsPart part)
{
    const std::string_view text = buffer.View();
    if (part == TWsPart::Block) {
        const std::string open = std::string(name) + ">";
        const auto at = WsFindFirst(buffer, open);
        if (!at) return std::nullopt;
        // The content starts past the ">" and the two bytes of its line end, whatever they hold.
        const std::size_t from = *at + 1 + open.size() + 2;
        if (from > text.size()) return std::nullopt;
        const auto close = WsFindLast(buffer, "</" + std::string(name) + ">", from);
        if (!close) return std::nullopt;
        return TSpan { from, *close };
    }
    const std::string open = "!" + std::string(name);
    const auto at = WsFindFirst(buffer, open);
    if (!at) return std::nullopt;
    // The value starts past the separator (a TAB, whatever it holds) and ends before the next ">".
    const std::size_t from = *at + 1 + open.size() + 1;
    if (from > text.size()) return std::nullopt;
    const std::size_t end = text.find('>', from);
    if (end == std::string_view::npos) return std::nullopt;
    return TSpan { from, end };
}

} // namespace

std::string WebServicePath(std::int32_t sessionNumber)
{
    if (sessionNumber == 0) return "/WEB/WebService";
    char digits[24];
    // Session 42 gives "/WSID0000000042/WEB/WebService".
    std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(sessionNumber));
    return std::string("/WSID") + digits + "/WEB/WebService";
}

std::optional<std::size_t> WsFindFirst(const TBuffer& buffer, std::string_view tag)
{
    const std::string_view text = buffer.View();
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
        if (SameAt(text, at + 1, tag)) return at;
    return std::nullopt;
}

std::optional<std::size_t> WsFindLast(const TBuffer& buffer, std::string_view tag, std::size_t from)
{
    const std::string_view text = buffer.View();
    if (tag.empty() || tag.size() > text.size()) return std::nullopt;
    // The start value is one past the last position where the tag fits, because the test lowers it
    // before use. The position from is still tried.
    for (std::size_t at = text.size() - tag.size() + 1; at-- > from;)
        if (SameAt(text, at, tag)) return at;
    return std::nullopt;
}

bool WsExtract(TBuffer* source, std::string_view name, TWsPart part, TWsTake take, TBuffer& target)
{
    if (source == nullptr || name.empty()) return false;
    const auto span = Locate(*source, name, part);
    if (!span) return false;
    if (&target == source) {
        // The tail goes first: deleting the head would shift the bytes and make span->to wrong.
        // The value of take plays no part here.
        source->Delete(span->to, source->Size(), TFit::Loose);
        source->Delete(0, span->from, TFit::Loose);
        return true;
    }
    target.Clear();
    target.Append(source->Data() + span->from, span->to - span->from);
    // Only the content leaves the source; its tags stay.
    if (take == TWsTake::Move) source->Delete(span->from, span->to, TFit::Loose);
    return true;
}

std::unique_ptr<TBuffer> WsExtractNew(TBuffer* source, std::string_view name, TWsPart part, TWsTake take)
{
    auto target = std::make_unique<TBuffer>();
    if (!WsExtract(source, name, part, take, *target)) return nullptr;
    return target;
}

bool WsFieldText(const TBuffer* buffer, std::string_view name, std::string& value)
{
    value.clear();
    if (buffer == nullptr || name.empty()) return false;
    const auto span = Locate(*buffer, name, TWsPart::Field);
    if (!span) return false;
    // A field that is present but has no bytes gives true with an empty value.
    value.assign(buffer->View().substr(span->from, std::min(span->to - span->from, kShortStringMax)));
    return true;
}

} // namespace corvane
