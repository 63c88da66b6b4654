#include "system/ShellPages.h"

#include "web/WebTestRequest.h"

TShellPage ShellPage(
    TNod& root, std::string_view path, std::uint8_t level, std::string_view body, std::string_view query)
{
    TWebTestRequest request(root);
    request.Path(path).UserLevel(level);
    if (!query.empty()) request.Query(query);
    if (!body.empty()) request.Body(body);
    TShellPage page;
    page.bytes = request.Run();
    page.attachment = request.AttachmentName();
    // The texts as a person reads them: the page writes their blanks as non-breaking spaces.
    if (page.attachment.empty())
        for (std::size_t at = page.bytes.find("&nbsp;"); at != std::string::npos;
             at = page.bytes.find("&nbsp;", at + 1))
            page.bytes.replace(at, 6, " ");
    return page;
}
