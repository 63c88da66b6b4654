/*
 * Sends the same bytes through three independent readers: as a HEX file, as a pong answer and as
 * data to be cut into XModem blocks. The pong check only has to return; the other two are checked
 * after every line or block.
 */
#include "entries/FuzzLoader.h"

#include "line/Mess_LoaderFrames.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

void FuzzLoader(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    THexImage image;
    std::string line;
    // The step past the last byte acts as a closing CR, so an unfinished last line is fed too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\r') {
            // Control bytes such as the LF after a CR are dropped; the unsigned cast keeps bytes
            // from 128 up.
            if (static_cast<std::uint8_t>(text[i]) >= 32) line += text[i];
            continue;
        }
        const std::uint32_t endBefore = image.End();
        const THexImage::TLine result = image.Feed(line);
        Check(image.Image().size() == THexImage::kImageSize, "FuzzLoader: the image changed its size");
        Check(image.End() <= THexImage::kImageSize, "FuzzLoader: the image's end lies past it");
        Check(result != THexImage::TLine::Bad || (image.End() == endBefore && !image.Reason().empty()),
            "FuzzLoader: a refused line moved the end or gave no reason");
        if (result == THexImage::TLine::End) break;
        line.clear();
    }

    (void)LoaderFrames::CheckPong(text);

    // Steps of 97 make the 128-byte blocks overlap, and an empty text still gives one block.
    for (std::size_t offset = 0; offset <= text.size(); offset += 97) {
        bool last = false;
        const std::string block = LoaderFrames::XModemBlock(text, offset, static_cast<std::uint8_t>(offset), last);
        Check(block.size() == 132, "FuzzLoader: an XModem block of another size");
        std::uint8_t sum = 0;
        // Bytes 3 to 130 are the data, and byte 131 holds their sum modulo 256.
        for (std::size_t i = 3; i < 131; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
        Check(static_cast<std::uint8_t>(block[131]) == sum, "FuzzLoader: an XModem block with a wrong sum");
        Check(last == (offset + 128 >= text.size()), "FuzzLoader: the last block is not the one at the end");
    }
}
