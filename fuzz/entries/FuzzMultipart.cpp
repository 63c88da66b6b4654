/*
 * Uses the same bytes as a picture, as posted form fields and as a multipart body, in that order.
 * The first two always run; the storing of uploads is reached only when WebParseMultipart accepts
 * the body. Each file part is then cleaned and stored in a temporary web folder, and what was
 * stored is compared with the part.
 */
#include "entries/FuzzMultipart.h"

#include "html/HTMLRequest.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"
#include "web/K2QIL.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool CleanName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast a byte from 0x80 up could be negative where char is signed, and would
        // pass for a control character.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == '"' || c == ':' || c == '*' || c == '?'
            || c == '<' || c == '>' || c == '|';
    });
}

} // namespace

void FuzzMultipart(std::span<const std::uint8_t> bytes)
{
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TWebImageKind kind = TWebImageKind::None;
    std::string reason;
    (void)WebPictureCheck(bytes, kind, reason);

    // The form reader over the same bytes (a page reads an upload's body as fields too): every pair moves
    // on, and nothing is kept beyond its width.
    const std::size_t nameWidth = bytes.empty() ? 0 : bytes[0] % 8;
    const std::size_t valueWidth = bytes.size() < 2 ? 0 : bytes[1] % 300;
    std::string name;
    std::string value;
    for (std::size_t at = 0;;) {
        const std::size_t before = at;
        if (!THTMLRequest::ReadPostedPair(body, at, name, nameWidth, valueWidth, value)) break;
        // The position must grow with each pair; this is also what makes the loop end.
        Check(at > before && at <= body.size(), "FuzzMultipart: a posted pair did not move on");
        Check(name.size() <= nameWidth && value.size() <= valueWidth, "FuzzMultipart: a field beyond its width");
    }

    std::vector<TWebFormPart> parts;
    if (!WebParseMultipart(body, parts)) return;
    Check(!parts.empty(), "FuzzMultipart: a body read whole has no part");
    // The body's first line is the boundary line: "--abc" gives the delimiter CR LF "--abc", which
    // no part's data may contain.
    const std::string delimiter = "\r\n" + std::string(body.substr(0, body.find("\r\n")));
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* folder = TNod::Create(TNodFolder::StaticClass(), "WEB", *root);
    for (const TWebFormPart& part : parts) {
        // The parts are views into the body, so their addresses can be compared with its ends; an
        // empty part at the very end is allowed.
        Check(part.data.data() >= body.data() && part.data.data() + part.data.size() <= body.data() + body.size(),
            "FuzzMultipart: a part lies outside the body");
        Check(part.data.find(delimiter) == std::string_view::npos, "FuzzMultipart: a part holds the delimiter");
        if (!part.isFile) continue;
        const std::string name = WebCleanUploadName(part.fileName);
        // An empty result is accepted: nothing usable was left of the name.
        Check(name.empty() || CleanName(name),
            "FuzzMultipart: a cleaned file name keeps a folder or a forbidden character");
        std::string message;
        const auto data = std::span(reinterpret_cast<const std::uint8_t*>(part.data.data()), part.data.size());
        // Gets the name as posted, not the cleaned one, so the storing has to clean it itself. A
        // null answer is a refused upload and is no failure.
        TNodWEBFile* file = WebStoreUpload(*folder, part.fileName, data, false, "", message);
        if (file == nullptr) continue;
        Check(CleanName(file->GetWebName()), "FuzzMultipart: a stored file has a name it may not have");
        Check(std::ranges::equal(file->Bytes(), data), "FuzzMultipart: a stored file does not hold the part's bytes");
    }
}
