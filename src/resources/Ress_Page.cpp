// The resource's own page, as far as the resources go yet: its status (with its picture where it has one),
// its value and, for a user who may command it while its witness waits for an acknowledgement, the button
// that acknowledges it. The tabs of the full resource page come with the resource pages.
//
// Safety: the acknowledgement comes only from a POST of this page's form ("ItemAck" naming the resource and
// the button), by a user who may command the resource; the page is written for users who may view it.

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLValueWidgets.h"
#include "kernel/K2Intl.h"
#include "resources/Ress.h"

namespace {

// The posted field that names the resource to acknowledge, and the button that posts it.
constexpr std::string_view kItemAck = "ItemAck";
constexpr THTMLButton kAckButton = THTMLButton::Command;
constexpr std::size_t kFieldMax = 255;

} // namespace

void TNodRess::WriteHTMLPage(THTMLPage& html)
{
    const THTMLRequest& request = html.Request();
    if (!CanView(request)) {
        html.Clear();
        return;
    }
    if (request.IsPostRequest() && html.BeginFormRead()) {
        std::string name;
        std::string value;
        std::string named;
        bool pressed = false;
        while (html.ReadNextPair(name, kFieldMax, kFieldMax, value)) {
            if (name == kItemAck) named = value;
            if (THTMLBuffer::ButtonCode(name) == ButtonCodeOf(kAckButton)) pressed = true;
        }
        TNod* target = pressed && Root() != nullptr ? Root()->FindPath(named) : nullptr;
        if (auto* ress = target != nullptr ? target->As<TNodRess>() : nullptr;
            ress != nullptr && ress->CanCommand(request))
            ress->Acknowledge();
    }
    html.Clear();
    html.FormBeginHeader(GetCaption(), GetIcon(), HeaderButtons({ THTMLButton::Refresh }), html.PageMode(), this);
    html.FormTableBeginDefault();
    const std::int32_t image = GetStatusImage();
    html.WriteTextRow(
        HTMLIntlText(TRessText::MenuStatus), image != 0 ? HTMLIntlText(GetStatusCaption()) : std::string());
    html.WriteTextRow("StatusID", std::to_string(m_status));
    html.WriteTextRow(HTMLIntlText(THTMLWidgetTextNo::Value), GetDisplayValue());
    html.TableEnd();
    if (!m_wAck && CanCommand(request)) {
        html.Tag("<p><input type=\"hidden\"");
        html.Attr("name", kItemAck);
        html.Attr("value", GetRootPath());
        html.Tag("><input type=\"submit\" id=\"ItemAck\"");
        html.Attr("name", THTMLBuffer::ButtonName(kAckButton));
        html.Attr("value", HTMLIntlText(TRessText::Acknowledge));
        html.Tag("></p>");
    }
    html.Tag("</form>");
}
