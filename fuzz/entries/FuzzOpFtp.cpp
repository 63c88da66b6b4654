/*
 * Runs one FTP reply stream through the reader twice, once cut into pieces and once in a single
 * feed, and compares the two outcomes. Both runs must agree on whether the reader failed, and the
 * replies are compared one by one only when neither did. The code range and the size bound are
 * checked on the replies of the pieces run in either case.
 */
#include "entries/FuzzOpFtp.h"

#include "opcontrol/NetFTP.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// Every reply the reader gives, and whether it stayed sound.
std::pair<std::vector<corvane::TFtpReply>, bool> Read(std::string_view text, std::size_t pieceSize)
{
    corvane::TFtpReplyReader reader;
    std::vector<corvane::TFtpReply> replies;
    bool sound = true;
    // Size 0 takes the whole text in one step; the floor of 1 keeps the step from ever being 0.
    const std::size_t step = pieceSize == 0 ? std::max<std::size_t>(text.size(), 1) : pieceSize;
    for (std::size_t at = 0; at < text.size() && sound; at += step) {
        // A failed feed ends the loop only after the replies it completed have been taken.
        sound = reader.Feed(text.substr(at, step));
        while (reader.HasReply()) replies.push_back(reader.Take());
    }
    return { std::move(replies), sound };
}

} // namespace

void FuzzOpFtpReply(std::span<const std::uint8_t> bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // With a first byte of 3 and seven bytes after it, the feeds are 3, 3 and 1 bytes long.
    const std::size_t pieceSize = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    if (!text.empty()) text.remove_prefix(1);
    const auto [pieces, piecesSound] = Read(text, pieceSize);
    const auto [whole, wholeSound] = Read(text, 0);
    Check(piecesSound == wholeSound, "FuzzOpFtpReply: pieces fail otherwise than the whole");
    if (piecesSound) {
        Check(pieces.size() == whole.size(), "FuzzOpFtpReply: pieces give another count of replies");
        for (std::size_t i = 0; i < pieces.size() && i < whole.size(); ++i)
            Check(pieces[i].code == whole[i].code && pieces[i].text == whole[i].text,
                "FuzzOpFtpReply: pieces give another reply than the whole");
    }
    for (const corvane::TFtpReply& reply : pieces) {
        Check(reply.code >= 0 && reply.code <= 999, "FuzzOpFtpReply: a code of more than three digits");
        Check(reply.text.size() <= corvane::TFtpReplyReader::kReplyCap + corvane::TFtpReplyReader::kLineCap,
            "FuzzOpFtpReply: a reply above its bound");
    }
}
