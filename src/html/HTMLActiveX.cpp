/*
 * Writes the OBJECT element for one of three ActiveX controls, composes the text that tells a
 * control how to reach the server, and writes a link for browsers that cannot create the control.
 * A kind number from 1 to 3 selects the class id, cab item and version from one constant table.
 * The host text begins with a Base64 identity, then "@", host, ":" and port; kind 3 goes through
 * TAcxHostParams and has further fields behind these. The functions keep no state of their own:
 * they read the session, host, port and path from the page.
 */
#include "html/HTMLActiveX.h"

#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"

namespace {

// "Open with the Dorvan control host".
constexpr std::int64_t kAcxFallbackText = 9379001;

struct TAcxControl {
    const char* classId;
    std::int32_t cabItem; // 0: no codebase
    const char* version;
};

const TAcxControl* ControlOf(std::uint8_t kind)
{
    // The position is the kind less one, so kind 3 reads kControls[2]; a new entry must keep this
    // order, and the upper bound below must grow with it. Other kinds give nullptr, which callers
    // have to test.
    static constexpr TAcxControl kControls[] = {
        { "A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48", 243544, "4,0,2,0" },
        { "C9F03B52-E14A-4A86-8D71-3B6A2E95D0C4", 0, "4,0,2,0" },
        { "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73", 853670, "1,0,0,0" },
    };
    return kind >= 1 && kind <= 3 ? &kControls[kind - 1] : nullptr;
}

} // namespace

void AcxHostParamsInit(TAcxHostParams& params) { params = TAcxHostParams {}; }

std::string AcxHostParamsText(const TAcxHostParams& params)
{
    std::string identity;
    // A session number other than 0 replaces login and password altogether; only a session of 0
    // lets them into the text.
    if (params.session != 0)
        identity = "#" + IntToStrZero(params.session, 10);
    else
        identity = params.login.substr(0, 63) + ":" + params.password.substr(0, 17);
    std::string text = StrToBase64Blank(identity) + "@" + params.host.substr(0, 127) + ":" + std::to_string(params.port)
        + "@" + std::to_string(params.timeZone) + "|" + std::to_string(params.summerHour) + "|"
        + params.name.substr(0, 63) + "|" + params.folder.substr(0, 127) + "|";
    HTMLCut(text);
    return text;
}

void AcxHostAddText(const THTMLPage& html, std::uint8_t kind, std::string& text)
{
    const std::uint32_t session = html.SessionNumber();
    const std::string& host = html.Host();
    const std::uint16_t port = html.Port();
    if (kind == 1 || kind == 2) {
        // Session 42 gives "#42:" before the Base64 step, with a closing colon and no padding,
        // unlike the form kind 3 gets.
        text = StrToBase64Blank("#" + std::to_string(session) + ":") + "@" + host + ":" + std::to_string(port);
        HTMLCut(text);
    } else if (kind == 3) {
        TAcxHostParams params;
        AcxHostParamsInit(params);
        params.host = host.substr(0, 127);
        params.port = port;
        params.session = session;
        params.timeZone = TimeZone();
        params.summerHour = SummerHour() ? 1 : 0;
        text = AcxHostParamsText(params);
    }
}

void AcxObjectTag(THTMLPage& html, std::uint8_t kind, std::int32_t width, std::int32_t height, TAcxTagEnd end,
    THTMLMarkup extra, TAcxDownload download)
{
    // An unknown kind still writes the element, but with an empty class id and codebase.
    const TAcxControl* control = ControlOf(kind);
    html.Tag("<OBJECT classid=\"clsid:");
    if (control != nullptr) THTMLWriter::Raw(html, control->classId);
    html.Tag("\" \r align=center\r space=0\r codebase=\"");
    if (control != nullptr) {
        THTMLWriter::Raw(html, WebLibUrl(control->cabItem, TWebLibKind::Cab));
        html.Tag("#Version=");
        // Version -1,-1,-1,-1 makes the browser fetch the newest control even where one is
        // installed.
        THTMLWriter::Raw(html, download == TAcxDownload::Fresh ? "-1,-1,-1,-1" : control->version);
    }
    html.Tag("\"\r");
    if (width != 0) THTMLWriter::Raw(html, HTMLWidthAttrText(width));
    if (height != 0) THTMLWriter::Raw(html, HTMLHeightAttrText(height));
    html.Tag(extra);
    // After LeaveOpen the caller may add attributes and must write the closing ">" itself.
    if (end == TAcxTagEnd::Closed) html.Tag(">");
}

std::string AcxFallbackUrl(const THTMLPage& html)
{
    std::string path = html.RequestPath();
    if (!html.Query().empty()) path += "?" + html.Query();
    const std::string& host = html.Host();
    // An IPv6 address needs brackets, or its colons would run into the port: "::1" becomes
    // "[::1]".
    const std::string server = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "dorvan-acx:http://" + server + ":" + std::to_string(html.Port()) + HTMLSessionFormUrl(path);
}

void AcxFallbackLink(THTMLPage& html)
{
    // The address and the text are the page's and the request's: attribute and text escaped.
    html.Tag("<a").Attr("href", AcxFallbackUrl(html)).Tag(">");
    // In the page's language, escaped as an attribute value is (its blanks stay blanks).
    THTMLWriter::Raw(html, HTMLAttrValueText(HTMLIntlText(kAcxFallbackText)));
    html.Tag("</a>");
}
