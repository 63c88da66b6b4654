/*
 * Feeds the same bytes to an HTTP reader in pieces and at once, then requires the same result and
 * the same parsed content. One entry does this for the answer reader, the other for the request
 * reader. A complete request goes on to the server code with a small site whose nodes and page
 * depend on the request, and the text that comes back is checked for its status line, line ends
 * and body length.
 */
#include "entries/FuzzOpHttp.h"

#include "opcontrol/NetHTTP.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

namespace {

using namespace corvane;

// The pieces of the rest of the bytes, by the size the first byte gives.
template <class F> void InPieces(std::span<const std::uint8_t> bytes, F&& feed)
{
    const std::size_t size = bytes.empty() ? 0 : bytes[0];
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!rest.empty()) rest.remove_prefix(1);
    // Size 0 feeds once even when nothing is left, while any other size feeds nothing for an empty
    // rest. The callers therefore start their result at the waiting value.
    if (size == 0) {
        feed(rest);
        return;
    }
    // The last piece may be shorter: size 4 on ten bytes gives 4, 4 and 2.
    for (std::size_t at = 0; at < rest.size(); at += size) feed(rest.substr(at, size));
}

// Derives its answers from the login and the length of the path, so the input alone picks the case
// and a run repeats exactly. Request text is copied into the page, which lets the caller see
// whether it can disturb the answer around it.
class TFuzzSite final : public THttpSite {
public:
    std::string DefaultPath() override { return "/Main"; }
    int UserLevel(std::string_view login, std::string_view) override { return login.empty() ? 0 : 2; }
    // The double quote inside the name tests places that put the name between quotes.
    std::string LevelName(int level) override { return "Level\"" + std::to_string(level); }
    bool FindNode(std::string_view path, THttpNode& node) override
    {
        // The read level runs over 0 to 3 while UserLevel gives 2 at most, so level 3 lies above
        // every user of this site. For "/Main", five characters long, the read level is 1 and the
        // node is found, as 5 % 3 is 2.
        node.readLevel = path.size() % 4;
        node.writeLevel = 3;
        return path.size() % 3 != 0;
    }
    void WritePage(const THttpRequest& request, const THttpNode&, bool, THttpPage& page) override
    {
        // The query and the path come back as body and attachment, so their characters reach the
        // code that builds the answer.
        page.body = request.query;
        page.attachment = request.path;
        page.contentKind = static_cast<int>(request.path.size() % 3);
    }
};

} // namespace

void FuzzOpHttpAnswer(std::span<const std::uint8_t> bytes)
{
    THttpAnswerReader pieces;
    int result = kNetWait;
    // Only the last result is kept and feeding goes on after an end, so a reader that has finished
    // must keep giving the same result for later pieces.
    InPieces(bytes, [&](std::string_view piece) { result = pieces.Feed(piece); });
    THttpAnswerReader whole;
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!all.empty()) all.remove_prefix(1);
    const int wholeResult = whole.Feed(all);
    Check(result == wholeResult, "FuzzOpHttpAnswer: pieces end otherwise than the whole");
    Check(pieces.StatusCode() == whole.StatusCode(), "FuzzOpHttpAnswer: pieces read another status than the whole");
    // A refusal ends at once with what came so far: only whole answers and waiting ones compare their bodies.
    if (result == kNetEnd || result == kNetWait)
        Check(pieces.Body() == whole.Body(), "FuzzOpHttpAnswer: pieces give another answer than the whole");
    Check(result == kNetWait || result == kNetEnd || result == kNetErrorUnknown || result == kNetTimeOut
            || result == kNetTooBig,
        "FuzzOpHttpAnswer: an end reason of its own");
    Check(
        pieces.Body().size() <= THttpAnswerReader::kBodyCap && pieces.Head().size() <= THttpAnswerReader::kHeadCap + 4,
        "FuzzOpHttpAnswer: a bound broken");
    if (result == kNetEnd) Check(pieces.HeadComplete(), "FuzzOpHttpAnswer: an answer without its whole head");
    Check(pieces.PeerClosed() != kNetWait, "FuzzOpHttpAnswer: the end of the link leaves the answer waiting");
}

void FuzzOpHttpRequest(std::span<const std::uint8_t> bytes)
{
    THttpRequestReader pieces;
    int result = kNetWait;
    InPieces(bytes, [&](std::string_view piece) { result = pieces.Feed(piece); });
    THttpRequestReader whole;
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!all.empty()) all.remove_prefix(1);
    Check(whole.Feed(all) == result, "FuzzOpHttpRequest: pieces end otherwise than the whole");
    Check(
        result == kNetWait || result == 0 || result == 400 || result == 501, "FuzzOpHttpRequest: a result of its own");
    // Only 0 stands for a complete request; a waiting or refused one has no content to compare or
    // serve.
    if (result != 0) return;
    THttpRequest& request = pieces.Request();
    Check(request.path == whole.Request().path && request.query == whole.Request().query
            && request.body == whole.Request().body,
        "FuzzOpHttpRequest: pieces give another request than the whole");
    Check(request.body.size() == request.contentLength && request.contentLength <= THttpRequestReader::kBodyCap,
        "FuzzOpHttpRequest: a body of another size than announced");
    Check(request.path.size() <= 255 && request.query.size() <= 255 && request.from.size() <= 63
            && request.contentEncoding.size() <= 31,
        "FuzzOpHttpRequest: a field longer than its bound");
    TFuzzSite site;
    const std::string answer = HTTPServeRequest(request, site, 0);
    Check(answer.starts_with("HTTP/1.0 "), "FuzzOpHttpRequest: an answer without its status line");
    const std::size_t headEnd = answer.find("\r\n\r\n");
    Check(headEnd != std::string::npos, "FuzzOpHttpRequest: an answer without its blank line");
    // The 2 added keeps the line end of the last header line, so the pair check and the
    // Content-Length search below also work on that line.
    const std::string_view head = std::string_view(answer).substr(0, headEnd + 2);
    for (std::size_t i = 0; i < head.size(); ++i) {
        // Checking from both sides leaves CR LF pairs only; a lone CR or LF would mean that text
        // of the request had started or broken a header line.
        if (head[i] == '\r')
            Check(i + 1 < head.size() && head[i + 1] == '\n', "FuzzOpHttpRequest: a CR alone in the head");
        if (head[i] == '\n') Check(i > 0 && head[i - 1] == '\r', "FuzzOpHttpRequest: an LF alone in the head");
    }
    // The 4 is the blank line's own CR LF CR LF: an answer of 50 bytes with headEnd at 40 has a
    // body of 6.
    const std::size_t length = answer.size() - headEnd - 4;
    // The closing line end is part of the search, so a length of 12 is not matched by a header
    // that says 123.
    Check(head.find("Content-Length:" + std::to_string(length) + "\r\n") != std::string_view::npos,
        "FuzzOpHttpRequest: a Content-Length other than the body's");
}
