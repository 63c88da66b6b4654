#pragma once

// The OBJECT element of the system's ActiveX controls and the text of their HostAdd parameter, which
// tells a control how to reach the program back (session or login, host and port, and for the graph
// control the time zone, summer hour, a name and a local folder).

#include "html/HTMLBuffer.h"

#include <cstdint>
#include <string>

enum class TAcxKind : std::uint8_t {
    Operating = 1, // the operating control (Corvane)
    Third = 2, // a control pages may embed, not delivered with the program
    Graph = 3, // the graph control (Plotwing_Proj)
};

// The host parameters of the graph control (416 bytes in its saved form).
struct TAcxHostParams {
    std::string host; // at most 127 characters
    std::uint16_t port = 80;
    std::string login; // at most 63
    std::string password; // at most 17; never written into a page
    std::uint32_t session = 0;
    std::int8_t timeZone = 1;
    std::uint8_t summerHour = 1;
    std::uint32_t period = 31536000;
    std::string name; // at most 63
    std::string folder = "c:\\QOR\\Plotwing";
};

void AcxHostParamsInit(TAcxHostParams& params);
std::string AcxHostParamsText(const TAcxHostParams& params);
// From the page's request; the text is left as it was for another kind.
void AcxHostAddText(const THTMLPage& html, std::uint8_t kind, std::string& text);

enum class TAcxTagEnd : std::uint8_t {
    Closed,
    LeaveOpen
};
enum class TAcxDownload : std::uint8_t {
    Installed,
    Fresh
};
// Appends the opening OBJECT tag to the page; `extra` is markup the page adds inside the tag.
void AcxObjectTag(THTMLPage& html, std::uint8_t kind, std::int32_t width, std::int32_t height, TAcxTagEnd end,
    THTMLMarkup extra, TAcxDownload download);

// The link a browser shows inside the OBJECT element, where it cannot make the control itself: "dorvan-acx:"
// and the page's own address (its server as the browser named it, the session path, the path and query), which
// the desktop hands to our control host. Written just before "</OBJECT>".
void AcxFallbackLink(THTMLPage& html);
// The address the link names.
std::string AcxFallbackUrl(const THTMLPage& html);
