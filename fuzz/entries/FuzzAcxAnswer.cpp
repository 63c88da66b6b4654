/*
 * Runs one byte string through the HTTP answer reader under two size bounds and compares each
 * outcome with the raw answer text.
 */
#include "entries/FuzzAcxAnswer.h"

#include "acxhost/AcxFetch.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

void FuzzAcxAnswer(std::span<const std::uint8_t> bytes)
{
    const std::string_view answer(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A 100-byte body exceeds the first bound and fits the second, so short inputs can test both
    // sides of the limit.
    for (const std::size_t bound : { std::size_t { 64 }, std::size_t { 1024 * 1024 } }) {
        std::string body;
        std::string why;
        if (AcxHttpAnswerBody(answer, bound, body, why)) {
            Check(body.size() <= bound, "FuzzAcxAnswer: a body over the bound was taken");
            const std::size_t end = answer.find("\r\n\r\n");
            Check(end != std::string_view::npos && answer.substr(end + 4, body.size()) == body,
                "FuzzAcxAnswer: the body is not what follows the headers");
            // "HTTP/1.1 " is nine characters, so the status code starts at offset 9.
            Check(answer.starts_with("HTTP/1.") && answer.substr(9, 3) == "200",
                "FuzzAcxAnswer: a body taken from an answer other than 200");
        } else {
            Check(!why.empty(), "FuzzAcxAnswer: a refused answer says no why");
        }
    }
}
