/*
 * Runs the web service's text readers over the same bytes one after another, then writes those
 * bytes out and reads them back.
 */
#include "entries/FuzzWebService.h"

#include "platform/os/Check.h"
#include "webservice/Srv_WebService.h"

#include <string>
#include <string_view>

void FuzzWebService(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const TWebServiceQuery query = TWebServiceQuery::Parse(text);
    Check(query.path.size() <= 255, "a path past 255 characters");
    Check(query.steps == 0 || text.find('=') != std::string_view::npos, "steps without a value");

    std::string body(text);
    std::string content;
    // With a QOR_ASCII block present, the DATA64 search below looks at its content alone;
    // otherwise it looks at the whole text.
    if (TagExtract(body, "QOR_ASCII", content, TTagTake::Move)) body = content;
    std::string decoded;
    if (Data64Read(body, decoded)) Check(decoded.size() <= text.size(), "more bytes than text");
    std::string value;
    if (FieldRead(text, "Libelle", 32, value)) Check(value.size() <= 32, "a field past its width");

    std::string answer;
    Data64Write(answer, text);
    std::string back;
    // The text is a view with its own length, so NUL bytes take part in the comparison.
    Check(Data64Read(answer, back) && back == text, "bytes written do not read back");
}
