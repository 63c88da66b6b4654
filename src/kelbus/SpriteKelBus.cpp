/*
 * Writes the HTML of two sprites, one for a module's site and one for the bus folder, from the
 * state the caller passes in. For a module, WriteModuleSprite asks ChannelPicture for a picture
 * and tooltip per channel, and falls back to the module's name when the module has no channels to
 * show. It also sets m_hasChannels, which WriteSettings reads later, so the settings depend on the
 * sprite having been written before. The bus folder's sprite remembers nothing from one writing to
 * the next: its two saved options switch the state picture and the count on or off.
 */
#include "kelbus/SpriteKelBus.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "kelbus/Hard_KelBus.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Ress_KelBUS_PID.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress.h"
#include "resources/Ress_Basic.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <string>

namespace {

namespace X {
inline constexpr std::int32_t Connected = 67299;
inline constexpr std::int32_t Unconnected = 67351;
inline constexpr std::int32_t Disabled = 1610577; // "Disabled ressource"
inline constexpr std::int32_t Faulty = 1610705; // "Ressource fault"
inline constexpr std::int32_t Opening = 4981001;
inline constexpr std::int32_t Closing = 4981201;
inline constexpr std::int32_t Sleep = 80411;
inline constexpr std::int32_t Hint = 6808101;
inline constexpr std::int32_t ResourceValue = 6808201;
inline constexpr std::int32_t ResourceStatus = 6792201;
inline constexpr std::int32_t KelBusStatus = 6808401;
inline constexpr std::int32_t ConnectedCount = 6808601;
inline constexpr std::int32_t Extensions = 6808801;
inline constexpr std::int32_t Extension = 6809001; // "Extension|Expension|..."
} // namespace X

// The catalogue row of the module whose channels are three-point valves.
constexpr int kValveModuleRow = 15;

// Disabled, faulty, true (or value), false pictures of a channel class.
struct TChannelPictures {
    std::int32_t disabled, faulty, on, off;
};
constexpr TChannelPictures kDI { 2115334, 2115426, 2115680, 2115801 };
constexpr TChannelPictures kDO { 2115922, 2116014, 2116266, 2116387 };
constexpr TChannelPictures kAI { 2116508, 2116600, 2116853, 2116853 };
constexpr TChannelPictures kAO { 2116945, 2117037, 2117294, 2117294 };
// On and off stay 0 because a valve has three states; ChannelPicture takes one of the three
// pictures below instead, since 0 would mean no picture.
constexpr TChannelPictures kValve { 2117386, 2117489, 0, 0 };
constexpr std::int32_t kValveOpening = 2117752;
constexpr std::int32_t kValveClosing = 2117897;
constexpr std::int32_t kValveRest = 2118042;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

} // namespace

// ---- the module's sprite

constinit const TNodPropDecl TNodSpriteExt::kProps[] = {
    NodProp(TSpriteExtProp::Status, "Status", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteExt::m_status>()
        .Range(0, 1),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteExt, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

std::int32_t TNodSpriteExt::ChannelPicture(TNodRess& channel, std::string& text)
{
    // The running picture and value are worked out first, and the checks for disabled and faulty
    // further down then override them. The pointer remembers the class's row of pictures for that.
    const TChannelPictures* pictures = nullptr;
    std::int32_t picture = 0;
    std::string value;
    if (auto* di = channel.As<TNodRessKelBus_DI>()) {
        pictures = &kDI;
        picture = di->ModuleBit() ? kDI.on : kDI.off;
        value = di->GetPropText(di->ModuleBit() ? TRessDigitalProp::TrueStr : TRessDigitalProp::FalseStr);
    } else if (auto* output = channel.As<TNodRessKelBus_DO>()) {
        pictures = &kDO;
        const bool on = output->OutputValue();
        picture = on ? kDO.on : kDO.off;
        value = output->GetPropText(on ? TRessDigitalProp::TrueStr : TRessDigitalProp::FalseStr);
    } else if (auto* ai = channel.As<TNodRessKelBus_AI>()) {
        pictures = &kAI;
        picture = kAI.on;
        value = FloatToStrS(ai->Raw());
    } else if (auto* ao = channel.As<TNodRessKelBus_AO>()) {
        pictures = &kAO;
        picture = kAO.on;
        value = FloatToStrS(ao->CommandValue());
    } else if (auto* valve = channel.As<TNodRessKelBus_PID_SVA>()) {
        pictures = &kValve;
        if (valve->OpenOutput()) {
            picture = kValveOpening;
            value = T(X::Opening);
        } else if (valve->CloseOutput()) {
            picture = kValveClosing;
            value = T(X::Closing);
        } else {
            picture = kValveRest;
            value = T(X::Sleep);
        }
    } else {
        // The tooltip is left untouched, and the 0 makes WriteModuleSprite skip the channel.
        return 0;
    }
    text = NodText::Cut(channel.GetCaption(), 63) + " : ";
    // Disabled is tested before faulty, so an inactive digital input that also has a fault returns
    // kDI.disabled, 2115334, and its tooltip ends in the Disabled text.
    if (!channel.Active()) {
        text += T(X::Disabled);
        return pictures->disabled;
    }
    if (channel.Fault()) {
        text += T(X::Faulty);
        return pictures->faulty;
    }
    // The option changes the tooltip only: 1 gives the channel's own display value, 0 the value
    // found above. The picture follows the state in both cases.
    text += m_status == 1 ? channel.GetDisplayValue() : value;
    return picture;
}

void TNodSpriteExt::WriteModuleSprite(
    THTMLPage& html, bool connected, const TKelbusIdentity& identity, int row, std::span<TNodRess* const> channels)
{
    m_hasChannels = false;
    BeginTable(html);
    // The valve module is let in by its catalogue row, whatever its counts: row 15 with counts 0,
    // 0, 0 and 0 still gets the channel box.
    if (identity.di + identity.dout + identity.ai + identity.ao > 0 || row == kValveModuleRow) {
        // True means the module is of a kind with channels, not that a picture was drawn: with an
        // empty span the box is empty and the tooltip choice is still offered.
        m_hasChannels = true;
        html.Tag("<td>");
        WriteImage(
            html, connected ? kConnectedImage : kUnconnectedImage, connected ? X::Connected : X::Unconnected, "3", "0");
        html.Tag("</td><td>");
        html.Tag("<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:1 Solid "
                 "#777777;background-color:#CACACA;\">");
        html.Tag("<tr>");
        BeginCell(html, 0, 0);
        for (TNodRess* channel : channels) {
            if (channel == nullptr) continue;
            std::string text;
            if (const std::int32_t picture = ChannelPicture(*channel, text); picture != 0)
                html.WriteLibImageAlt(picture, text);
        }
        html.Tag("</td>").Tag("</tr>").Tag("</table>").Tag("</td>");
    } else {
        WriteStateHeader(html, KelbusModuleName(row), connected);
    }
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpriteExt::WriteSettings(THTMLPage& html)
{
    // The flag starts false and is not a saved property, so no choice is offered until
    // WriteModuleSprite has run on this object.
    if (!m_hasChannels) return;
    static constexpr TSpriteChoice kHints[] = { { 0, X::ResourceValue }, { 1, X::ResourceStatus } };
    WriteChoiceRow(html, X::Hint, TSpriteExtProp::Status, m_status, kHints);
}

// ---- the bus folder's sprite

constinit const TNodPropDecl TNodSpriteKelBus::kProps[] = {
    NodProp(TSpriteKelBusProp::State, "State", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteKelBus::m_state>(),
    NodProp(TSpriteKelBusProp::Count, "Count", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodSpriteKelBus::m_count>(),
};
DORVAN_NOD_CLASS_DEF(TNodSpriteKelBus, TNodSprite, ClassInfoFixed(0, 0, 0, 0))

void TNodSpriteKelBus::WriteKelBusSprite(THTMLPage& html, bool connected, std::int32_t answering, std::int32_t total)
{
    const std::string count = std::to_string(answering) + "/" + std::to_string(total) + " "
        + T(answering >= 1 ? X::Extensions : X::Extension);
    BeginTable(html);
    // An empty bus is tested before the comparison, as 0 of 0 would otherwise show the picture for
    // all modules answering. With 4 modules, 4 answers give kAllAnswerImage, while 3 give
    // kSomeSilentImage and a tooltip with "3/4" in it.
    if (m_state) {
        if (!connected)
            ImageCell(html, kUnconnectedImage, X::Unconnected);
        else if (total == 0)
            ImageCell2(html, kNoModuleImage, T(X::Connected) + ": 0 " + T(X::Extension));
        else if (total == answering)
            ImageCell2(html, kAllAnswerImage, T(X::Connected) + ": " + count);
        else
            ImageCell2(html, kSomeSilentImage, T(X::Connected) + ": " + count);
    }
    // Without a connection the counts say nothing, so the label shows the Unconnected text
    // instead.
    if (m_count) LabelCell(html, connected ? count : T(X::Unconnected));
    html.Tag("</tr>").Tag("</table>");
}

void TNodSpriteKelBus::WriteSettings(THTMLPage& html)
{
    html.WriteChildFieldRowIntl(X::KelBusStatus, TSpriteKelBusProp::State);
    html.WriteChildFieldRowIntl(X::ConnectedCount, TSpriteKelBusProp::Count);
}
