/*
 * Runs the block and field searches of the graph control over one answer body. A copy of the body
 * is taken first; what each search returns is looked up in that copy, and at the end the body must
 * still equal it.
 */
#include "entries/FuzzGraphReply.h"

#include "graphcontrol/WGrphTraceSyncro.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

namespace {

// Turns ASCII letters only, so that the closing tag can be compared whatever its case; the word
// "data" is searched for the same reason.
std::string Upper(std::string_view word)
{
    std::string out(word);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

void FuzzGraphReply(std::span<const std::uint8_t> bytes)
{
    using namespace plotwing;
    TBuffer body;
    body.Append(bytes.data(), bytes.size());
    const std::string before = body.ToString();
    (void)IsServiceAnswer(200, &body);
    for (std::string_view word : { "QOR_ASCII", "TRACE", "HEADER", "DATA", "DATA64", "ERROR", "data" }) {
        std::unique_ptr<TBuffer> block = FindReplyBlock(&body, word, TReplyFind::Block);
        if (block == nullptr) continue;
        const std::string content = block->ToString();
        const std::size_t at = before.find(content);
        Check(at != std::string::npos, "FuzzGraphReply: a block is no piece of the body");
        // The content ends where a closing tag of the word begins.
        Check(Upper(before).find(Upper(content) + "</" + Upper(word) + ">") != std::string::npos,
            "FuzzGraphReply: a block found without its closing tag");
        // The size is read first because decoding replaces the block's content. The bound rounds
        // up to whole groups of four: 5 characters allow (5 + 3) / 4 * 3 = 6 bytes.
        if (word == "DATA64") {
            const std::size_t characters = block->Size();
            DecodeBase64Buffer(*block);
            Check(block->Size() <= (characters + 3) / 4 * 3, "FuzzGraphReply: a download decoded to too many bytes");
        }
    }
    for (std::string_view word : { "FORMAT", "NAME", "HEADSTEPTIME" }) {
        std::unique_ptr<TBuffer> field = FindReplyBlock(&body, word, TReplyFind::Field);
        if (field == nullptr) continue;
        // A '>' in the value would mean that the reader ran past the field's end.
        Check(field->View().find('>') == std::string_view::npos, "FuzzGraphReply: a field's value holds its end");
        Check(before.find(field->ToString()) != std::string::npos, "FuzzGraphReply: a field is no piece of the body");
    }
    Check(body.ToString() == before, "FuzzGraphReply: the body was changed");
}
