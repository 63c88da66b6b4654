/*
 * Runs a bus site whose ten slots carry modules, each slot kept as a pointer in m_slots that the
 * tree owns. BuildRequest packs the slots' sub-frames into one poll and remembers in
 * m_pollPosition where it stopped, and DecodeReply splits the answer and hands each part to its
 * module, to the master's status or to the serial port. PlaceModule is the one way a slot gets or
 * loses a module, whether the wish comes from an answer, the saved Config text or the web tab. A
 * search sets m_searchDeadline when its request is built, and until then answers may replace or
 * remove modules.
 */
#include "kelbus/Ress_KelBUS_Nexa.h"

#include "comm/Net.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kelbus/KelBUS_IOCom.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Page.h"
#include "store/StoreItems.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint8_t kReadOnly = 0x97;
// Page mode of the Configuration tab: WriteExtraActions links to it, and the toolbar, page and
// command methods compare PageMode with it, so that other pages fall through to the base class.
constexpr std::int32_t kConfigurationPage = 33;

namespace T507Text {
inline constexpr std::int32_t Configuration = 3967601; // "Configuration"
inline constexpr std::int32_t ComKind = 3969901;
inline constexpr std::int32_t Connector = 3970001;
inline constexpr std::int32_t StopSearch = 4980201; // "Stop Nexa search"
inline constexpr std::int32_t LaunchSearch = 4980401; // "Launch Nexa search"
} // namespace T507Text

// The search button of the Configuration tab; a slot's model select posts a command naming its slot.
constexpr int kSearchButton = 25;
constexpr int kSlotCommand = 7;
constexpr std::int32_t kSearchImage = TStoreItem::ButtonAdd;

// The slot modules offered in a slot's select, in this order (never the master).
constexpr int kOfferedModels[] = { 4, 10, 3, 5, 12, 11, 6, 9, 2, 7, 8 };

// Family sets of the slots on the page: bit f for family f.
constexpr std::uint8_t FamilyBit(int family) { return static_cast<std::uint8_t>(1u << family); }

// The classes of the slot modules by type index (the master itself, 1, is no slot module).
const TNodClass* ModuleClass(int typeIndex)
{
    switch (typeIndex) {
    case 2:
        return &TNodRessNEXA508::StaticClass();
    case 3:
        return &TNodRessNEXA505::StaticClass();
    case 4:
        return &TNodRessNEXA501::StaticClass();
    case 5:
        return &TNodRessNEXA502::StaticClass();
    case 6:
        return &TNodRessNEXA503::StaticClass();
    case 7:
        return &TNodRessNEXA508S::StaticClass();
    case 8:
        return &TNodRessNEXA510::StaticClass();
    case 9:
        return &TNodRessNEXA511::StaticClass();
    case 10:
        return &TNodRessNEXA512::StaticClass();
    case 11:
        return &TNodRessNEXA513::StaticClass();
    case 12:
        return &TNodRessNEXA514::StaticClass();
    default:
        // Type 0 (empty slot), 1 (the master) and unknown types end here. PlaceModule reads null
        // as "nothing to create" and then looks at the type itself to tell an empty slot from an
        // unknown module.
        return nullptr;
    }
}

// Two digits a byte, high half first. The cast to unsigned matters: a char of 0x80 or more could
// be negative, and the shift would then give an index outside the digit table.
std::string HexOfBytes(std::string_view bytes)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The -1 for a character that is no hexadecimal digit is what lets WriteConfig tell a broken pair
// from a real 0.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string NexaConnectorName(int kind)
{
    switch (kind) {
    case 0:
        return "...";
    case 1:
        return "NEXA301 Halvo-CASE UC";
    case 2:
        return "NEXA302 Halvo-CASE Extension";
    case 3:
        return "NEXA303 Halvo-RAIL UC";
    case 4:
        return "NEXA304 Halvo-RAIL Extension";
    default:
        return "???";
    }
}

// Config and ComClass are written through methods because a write has effects: Config creates and
// frees modules, ComClass swaps the port's network. MotherKind is a plain member, which a master's
// status may overwrite. The two power values go out through getters that divide the raw tenths by
// 10.
constinit const TNodPropDecl TNodRessNEXA507::kProps[] = {
    NodProp(TNexa507Prop::MotherKind, "MotherKind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessNEXA507::m_motherKind>()
        .Range(0, 7),
    NodProp(TNexa507Prop::Config, "Config", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessNEXA507::ConfigText>()
        .Set<&TNodRessNEXA507::WriteConfig>(),
    NodProp(TNexa507Prop::Light, "Light", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA507::m_light>()
        .Io(11, 1),
    NodProp(TNexa507Prop::Power5v, "Power5v", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA507::Power5v>(),
    NodProp(TNexa507Prop::Power15v, "Power15v", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA507::Power15v>(),
    NodProp(TNexa507Prop::ComClass, "ComClass", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Get<&TNodRessNEXA507::m_comClass>()
        .Set<&TNodRessNEXA507::WriteComClass>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessNEXA507, TNodRessKelBusSite, ClassInfoFixed(1, 199, kDefaultIcon, NexaModelCaption(1)))

TNodRessNEXA* TNodRessNEXA507::Slot(int n) const
{
    // Slots count from 1, the array from 0. A number out of range gives null, the same as an empty
    // slot, so callers need one test only.
    return n >= 1 && n <= kSlots ? m_slots[static_cast<std::size_t>(n - 1)] : nullptr;
}

void TNodRessNEXA507::StateChanged(TNodCommand kind)
{
    TNodRessKelBusSite::StateChanged(kind);
    if (kind == TNodCommand::Create) (void)RessSetIOEnable(*this, TRessProp::Synchro, false, 0, 0);
}

void TNodRessNEXA507::ChildRemoved(TNod& child)
{
    // The pointer is dropped before the base class handles the removal, whoever removed the
    // module. Without it the next poll, or PlaceModule after a FreeChild, would use a freed
    // module.
    for (TNodRessNEXA*& slot : m_slots)
        if (slot == &child) slot = nullptr;
    TNodRessKelBusSite::ChildRemoved(child);
}

void TNodRessNEXA507::CreateChannels()
{
    // A new identity: the slot modules wait for the operator again, and the slots are searched.
    for (TNodRessNEXA* module : m_slots)
        if (module != nullptr) (void)module->SetBool(false);
    // The serial port: its channel, with the plain COM network it makes for itself.
    if (ComChannel() == nullptr) {
        // Made only when no channel exists yet, so a later new identity keeps the port's channel
        // and the network under it.
        if (auto* com
            = dynamic_cast<TNodKelBUS_COM*>(CreateChildTagged(TNodKelBUS_COM::StaticClass(), "COM1", kComChannelTag)))
            com->SetSite(this);
    }
    // Only asks for a search; the identify request goes out, and the 30 s start, at the next
    // BuildRequest.
    m_search = true;
}

TNodKelBUS_COM* TNodRessNEXA507::ComChannel() const
{
    // The channel is looked up among the children by tag rather than held in a pointer, so nothing
    // has to be reset when it is removed. Tag 11 lies just above the slot numbers 1 to 10.
    for (std::size_t i = 1; i <= ChildCount(); ++i) {
        TNod* child = const_cast<TNodRessNEXA507*>(this)->ChildAt(static_cast<int>(i));
        if (child->CreationTag() == kComChannelTag)
            if (auto* com = dynamic_cast<TNodKelBUS_COM*>(child)) return com;
    }
    return nullptr;
}

// Makes the network under the port match m_comClass, so the member must be set before the call.
// Without a channel nothing happens and only the value is kept.
void TNodRessNEXA507::ApplyComClass()
{
    TNodKelBUS_COM* com = ComChannel();
    if (com == nullptr) return;
    TNodNet* network = com->Network();
    if (network != nullptr && network->GetClassCode() != m_comClass) {
        com->FreeChild(*network);
        network = nullptr;
    }
    // Either the right network is already there, or none is wanted (class 0) and a wrong one has
    // just been freed.
    if (network != nullptr || m_comClass == 0) return;
    const TNodClassRegistry* registry = Root() != nullptr ? Root()->Registry() : nullptr;
    const TNodClass* cls = registry != nullptr ? &registry->NodClassFromCode(m_comClass) : nullptr;
    // A class that cannot be found, or that is not a network, must not be created here; the
    // setting falls back to 0 so that it shows what really exists.
    if (cls == nullptr || !cls->InheritsFrom(TNodNet::StaticClass())) {
        m_comClass = 0;
        ChangedById(TNexa507Prop::ComClass);
        return;
    }
    // The new network is enabled only if its channel is; one made under a disabled channel is left
    // as created.
    if (TNod* made = com->CreateChildTagged(*cls, "Net", 1); made != nullptr && com->Enabled())
        (void)made->SetBool(true);
}

void TNodRessNEXA507::WriteComClass(const QodValue& value)
{
    // The serial port's network: a plain COM network, a "U" network or a GSM modem; anything else is none.
    const std::int32_t code = QodGetLong(value);
    // An unlisted code becomes 0, which removes the network rather than being ignored.
    const std::int32_t next = code == 96 || code == 514 || code == 523 ? code : 0;
    if (next == m_comClass) return;
    m_comClass = next;
    ApplyComClass();
    ChangedById(TNexa507Prop::ComClass);
}

// The sub-frame's first byte is its length, itself included. An empty sub-frame, or one of length
// 0, returns true: the module has nothing to send and the round goes on. On false the request is
// left as it was.
bool TNodRessNEXA507::AppendSubFrame(std::string& request, int slot, std::string_view subFrame)
{
    if (subFrame.empty() || subFrame[0] == '\0') return true;
    const std::size_t length = static_cast<std::uint8_t>(subFrame[0]);
    // The 1 is the slot byte. A sub-frame of length 6 adds 7 bytes, so it still fits a request of
    // 240 bytes (247 in all) but not one of 241. A length byte larger than the bytes present is
    // refused too, or the entry would be shorter than it announces and the following ones would be
    // misread.
    if (request.size() + 1 + length > kRequestMax || length > subFrame.size()) return false;
    // Built in a copy, because whether the frame fits once stuffed is known only after the slot's
    // bytes and the new length are in it.
    std::string next = request;
    next += static_cast<char>(slot);
    next.append(subFrame.substr(0, length));
    // On the line the frame is stuffed: it must stay within 255 bytes there too, or it would never be sent.
    next[1] = static_cast<char>(next.size() - 2);
    // An empty line form means the stuffed frame is too long. The result is used for this test
    // only; the request itself stays unstuffed.
    if (KelbusLineForm(next).empty()) return false;
    request = std::move(next);
    return true;
}

void TNodRessNEXA507::BuildRequest(std::string& request)
{
    if (request.size() < 6) return;
    if (m_search) {
        request[0] = static_cast<char>(kSubFrameCode);
        // Every slot identifies itself; for 30 s the answers place the modules.
        m_search = false;
        // The next ordinary poll starts at the last slot, so the round ends quickly and the serial
        // port gets its turn before slot 1 is polled again.
        m_pollPosition = kSlots;
        for (int slot = 1; slot <= kSlots; ++slot) request += std::string { static_cast<char>(slot), 6, 9, 0, 0, 0, 0 };
        m_searchDeadline = Uptime() + kSearchSeconds;
        return;
    }
    // The serial port's turn, once a round of the slots is complete: a poll (or settings) of the port alone.
    if (std::exchange(m_comTurn, false)) {
        // The turn has been cleared even if the channel is gone; the request then becomes an
        // ordinary slot poll.
        if (TNodKelBUS_COM* com = ComChannel()) {
            com->ComRequest(request);
            return;
        }
    }
    request[0] = static_cast<char>(kSubFrameCode);
    // The master's own entry, then the slots from where the last request stopped.
    request += std::string { 0, 3, 8, 6 };
    // Size with the master's entry alone. A request longer than this already carries a slot, which
    // is how the loop below tells "full" from "can never fit".
    const std::size_t base = request.size();
    if (m_pollPosition < 1 || m_pollPosition > kSlots) m_pollPosition = 1;
    std::string subFrame;
    for (; m_pollPosition <= kSlots; ++m_pollPosition) {
        TNodRessNEXA* module = Slot(m_pollPosition);
        if (module == nullptr || !module->MakeSubRequest(subFrame)) continue;
        if (AppendSubFrame(request, m_pollPosition, subFrame)) continue;
        // Position and m_comTurn stay untouched, so the slot that did not fit comes first next
        // time. Its module is asked for its sub-frame again then.
        if (request.size() > base) return; // the next request resumes at this slot
        // Alone in a request it still does not fit: counted, and passed over.
        KelbusCount(Stats().len);
    }
    // Reached only when the last slot has been dealt with. Setting the port's turn here, and not
    // after a partial request, keeps the port from cutting into a round that needs several
    // requests.
    m_pollPosition = 1;
    const TNodKelBUS_COM* com = ComChannel();
    m_comTurn = com != nullptr && com->Enabled();
}

void TNodRessNEXA507::DecodeReply(std::string_view answer, std::size_t end, std::size_t at)
{
    if (answer.empty()) return;
    // Bytes from end onward are never read as entries, and end itself is held to the answer's real
    // size.
    const std::string_view body = answer.substr(0, std::min(end, answer.size()));
    const std::uint8_t code = KelbusCodeOf(static_cast<std::uint8_t>(answer[0]));
    if (code != kSubFrameCode) {
        // Any other answer but the transfer's is the serial port's.
        if (TNodKelBUS_COM* com = ComChannel(); com != nullptr && code != kTransferCode) com->ComAnswer(body, at);
        return;
    }
    // The deadline starts at 0, so before the first search no answer can replace or remove a
    // module.
    const bool allowChange = Uptime() < m_searchDeadline;
    // An entry is the slot byte, then the length byte, which counts itself but not the slot, then
    // a flag byte and the type index. The type sits at offset 3, hence the loop's bound.
    while (at + 3 < body.size()) {
        const int slot = static_cast<std::uint8_t>(body[at]);
        const std::size_t length = static_cast<std::uint8_t>(body[at + 1]);
        // The reply starts at its length byte, so reply[0] is the length, reply[1] the flags and
        // reply[2] the type. If the answer is cut short, substr gives a shorter reply whose length
        // byte no longer matches its size.
        const std::string_view reply = body.substr(at + 1, length);
        if (length > 1) {
            const int typeIndex = static_cast<std::uint8_t>(body[at + 3]);
            if (slot >= 1 && slot <= kSlots) {
                // True does not promise a module: an empty slot that stays empty also returns
                // true, so the pointer is tested as well. False means that the held module is of
                // another type and must not be given this reply.
                if (PlaceModule(slot, typeIndex, allowChange) && Slot(slot) != nullptr)
                    (void)Slot(slot)->TakeSubReply(reply);
            } else if (slot == 0 && typeIndex == 1) {
                DecodeMasterStatus(reply);
            }
        }
        // The extra 1 is the slot byte: an entry at 6 with length 6 is followed by one at 13. Even
        // a length of 0 moves on by one byte, so the loop ends.
        at += length + 1;
    }
}

void TNodRessNEXA507::DecodeMasterStatus(std::string_view reply)
{
    // Bit 0 of the flags marks an identity instead of a status. It is kept only if it is exactly
    // as long as m_masterIdentity (9 bytes) and says so itself.
    if (reply.size() >= 2 && (static_cast<std::uint8_t>(reply[1]) & 1) != 0) {
        if (reply.size() == m_masterIdentity.size() && static_cast<std::uint8_t>(reply[0]) == reply.size())
            std::copy(reply.begin(), reply.end(), m_masterIdentity.begin());
        return;
    }
    if (reply.size() != 6 || static_cast<std::uint8_t>(reply[0]) != 6) return;
    // Bit 3 is the light and bits 5 to 7 the mother board. For example 0x68 gives light on and
    // board 3. The two power bytes are in tenths: 50 reads as 5.0.
    const auto status = static_cast<std::uint8_t>(reply[3]);
    UpdateBool(TNexa507Prop::Light, (status & 0x08) != 0, m_light);
    const std::int32_t power5 = static_cast<std::uint8_t>(reply[5]);
    const std::int32_t power15 = static_cast<std::uint8_t>(reply[4]);
    if (power5 != m_power5) {
        m_power5 = power5;
        ChangedById(TNexa507Prop::Power5v);
    }
    if (power15 != m_power15) {
        m_power15 = power15;
        ChangedById(TNexa507Prop::Power15v);
    }
    const int mother = status >> 5;
    // Board 0 means that the master reports none: the kind set by hand is kept, and ParameterPage
    // offers it for editing again.
    m_motherReported = mother != 0;
    if (mother != 0 && mother != m_motherKind)
        UpdateSmall(TNexa507Prop::MotherKind, static_cast<std::int8_t>(mother), m_motherKind);
}

bool TNodRessNEXA507::PlaceModule(int slot, int typeIndex, bool allowChange)
{
    // Outside a search, type 0 leaves a held module in place and returns true, so a slot that
    // reports itself empty does not cost the tree its module.
    if (slot < 1 || slot > kSlots || (!allowChange && typeIndex == 0)) return true;
    TNodRessNEXA*& held = m_slots[static_cast<std::size_t>(slot - 1)];
    const TNodClass* cls = ModuleClass(typeIndex);
    if (cls == nullptr) {
        if (held == nullptr) return true;
        // An unknown type never frees a module, not even during a search; only type 0 with
        // allowChange does.
        if (typeIndex != 0 || !allowChange) return false;
        FreeChild(*held);
        return true;
    }
    if (held != nullptr && held->ModelIndex() == typeIndex) return true;
    if (held != nullptr) {
        // Only replacing depends on allowChange. An empty slot is filled with a known type
        // whatever its value, so an answer can create a module outside the search period.
        if (!allowChange) return false;
        FreeChild(*held);
    }
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return true;
    // The slot number becomes the child's tag and, in two digits, its name: slot 3 gives "NEXA03".
    TNodRess* made = folder->CreateResource(*cls, this, slot, "NEXA" + IntToStrZero(slot, 2));
    held = made != nullptr ? made->As<TNodRessNEXA>() : nullptr;
    OrderSlots();
    ChangedById(TNexa507Prop::Config);
    return true;
}

// Puts the modules in slot order among the site's children, since a new one need not be created in
// its place. With children 2, 5, 3, module 3 is moved after 2, and 5 then already follows 3. Empty
// slots are skipped.
void TNodRessNEXA507::OrderSlots()
{
    TNod* previous = nullptr;
    for (TNodRessNEXA* module : m_slots) {
        if (module == nullptr) continue;
        if (previous != nullptr && module->PrevSibling() != previous) (void)module->MoveAfter(previous);
        previous = module;
    }
}

std::string TNodRessNEXA507::ConfigText() const
{
    std::string bytes;
    // The type index fits one byte. Type 4 in slot 1 and 12 in slot 2, the rest empty, gives
    // "040C" and sixteen zeros.
    for (TNodRessNEXA* module : m_slots) bytes += static_cast<char>(module != nullptr ? module->ModelIndex() : 0);
    return HexOfBytes(bytes);
}

void TNodRessNEXA507::WriteConfig(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    for (int slot = 1; slot <= kSlots; ++slot) {
        // Missing or broken pairs read as 0: an empty slot.
        const std::size_t at = static_cast<std::size_t>(slot - 1) * 2;
        int typeIndex = 0;
        // Both digits must be valid for the pair to count: "0C" gives 12, "0G" gives 0. As changes
        // are allowed here, a text that is too short empties the remaining slots.
        if (at + 1 < text.size() && HexDigit(text[at]) >= 0 && HexDigit(text[at + 1]) >= 0)
            typeIndex = HexDigit(text[at]) * 16 + HexDigit(text[at + 1]);
        (void)PlaceModule(slot, typeIndex, true);
    }
}

void TNodRessNEXA507::WriteExtraActions(THTMLPage& html)
{
    TNodRessKelBusSite::WriteExtraActions(html);
    // The same level is tested for the tab, its toolbar button, its page and its commands; a
    // change to it belongs in all four places.
    if (html.UserLevel() < 3) return;
    html.WriteNodTabIntl(T507Text::Configuration, this, 0, "", kConfigurationPage);
}

void TNodRessNEXA507::WriteToolbar(THTMLPage& html)
{
    TNodRessKelBusSite::WriteToolbar(html);
    if (html.PageMode() != kConfigurationPage || html.UserLevel() < 3) return;
    html.ToolbarAddPost(
        kSearchImage, IntlText(m_search ? T507Text::StopSearch : T507Text::LaunchSearch), kSearchButton);
}

void TNodRessNEXA507::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    // The slots and the search change only from a POST of the tab's own form, by an installer.
    if (html.PageMode() == kConfigurationPage) {
        // A command that fails this test ends here and does not reach the base class. One that
        // passes but is neither the search nor a slot choice goes on to the base class below.
        if (!html.IsPostRequest() || html.UserLevel() < 3 || !html.MayWrite(*this)) return;
        if (code == kSearchButton) {
            // Toggles only a search not yet sent, as BuildRequest clears the flag. A search
            // already on the bus keeps its 30 s, since m_searchDeadline is not touched.
            m_search = !m_search;
            return;
        }
        if (code == kSlotCommand) {
            const int slot = html.CommandA();
            if (slot >= 1 && slot <= kSlots) (void)PlaceModule(slot, StrToByte(text), true);
            return;
        }
    }
    TNodRessKelBusSite::OnWebCommand(html, text, code);
}

namespace {

std::string NexaComClassCaption(const TNod& node, std::int32_t code)
{
    if (code == 0) return "...";
    const TNodClassRegistry* registry = node.Root() != nullptr ? node.Root()->Registry() : nullptr;
    // A class that is not registered shows as its bare number, so the choice stays visible in the
    // list.
    if (registry == nullptr || !registry->IsRegistered(code)) return std::to_string(code);
    return TNod::ClassCaption(registry->NodClassFromCode(code));
}

void HTMLNexaModelSelect(THTMLPage& html, int slot, int current, std::uint8_t families, bool editable)
{
    if (!editable) {
        html.Tag("<i>").Text(current != 0 ? IntlText(NexaModelCaption(current)) : "...").Tag("</i>");
        return;
    }
    html.SelectBegin(0, 300, true, HTMLCtrlName(slot, 0));
    html.WriteOption("0", "...", current == 0);
    for (int index : kOfferedModels) {
        const std::uint8_t family = NexaModelFamily(NexaModelCode(index));
        // A family set of 0 means no filter. Otherwise the model is offered only if its family's
        // bit is set, so bits 4 and 5 together admit both families.
        if (families != 0 && (families & FamilyBit(family)) == 0) continue;
        html.WriteOption(std::to_string(index), IntlText(NexaModelCaption(index)), index == current);
    }
    html.SelectEnd();
}

} // namespace

void TNodRessNEXA507::WriteSlotRow(THTMLPage& html, std::string_view label, int slot, std::uint8_t families)
{
    TNodRessNEXA* module = Slot(slot);
    html.FieldRowBegin(label);
    HTMLNexaModelSelect(html, slot, module != nullptr ? module->ModelIndex() : 0, families, html.MayWrite(*this));
    html.FieldRowEnd();
}

void TNodRessNEXA507::ParameterPage(THTMLPage& html)
{
    if (html.PageMode() != kConfigurationPage || html.UserLevel() < 3) {
        TNodRessKelBusSite::ParameterPage(html);
        return;
    }
    html.FormTableBegin(300, 23);
    std::string com;
    // The select takes its options as one text: entries split by "|", each "code=caption", with
    // "#" before the current one, as in "0=...|#96=caption".
    for (std::int32_t code : { 0, 96, 514, 523 }) {
        if (!com.empty()) com += "|";
        if (code == m_comClass) com += "#";
        com += std::to_string(code) + "=" + NexaComClassCaption(*this, code);
    }
    html.WriteChildSelectRow(IntlText(T507Text::ComKind), TNexa507Prop::ComClass, 250, com);
    // While the connected master reports its board, the kind is shown as text: a choice made by
    // hand would be overwritten by the next status.
    if (m_motherReported && Connected()) {
        html.WriteTextRow(IntlText(T507Text::Connector), NexaConnectorName(m_motherKind));
    } else {
        std::string kinds;
        for (int kind : { 0, 1, 3, 4 }) {
            if (!kinds.empty()) kinds += "|";
            if (kind == m_motherKind) kinds += "#";
            kinds += std::to_string(kind) + "=" + NexaConnectorName(kind);
        }
        html.WriteChildSelectRow(IntlText(T507Text::Connector), TNexa507Prop::MotherKind, 250, kinds);
    }
    html.TableEnd();
    // With any other kind the slot layout is not known, so the page ends after the two settings.
    if (m_motherKind != 1 && m_motherKind != 3 && m_motherKind != 4) return;
    // Two columns: the master, the extra and power slots on the left, the I/O slots on the right.
    html.Tag("<table><tr><td valign=\"top\">");
    html.FormTableBegin(150, 23);
    html.WriteTextRow("MASTER NEXA", IntlText(NexaModelCaption(1)));
    if (m_motherKind == 1) {
        // The label is split in two literals because a hexadecimal escape takes in all the hex
        // digits that follow: "\xB02" would be read as one character code.
        WriteSlotRow(html,
            "EXTRA NEXA N\xB0"
            "2",
            8, FamilyBit(5));
        WriteSlotRow(html,
            "EXTRA NEXA N\xB0"
            "1",
            9, FamilyBit(4) | FamilyBit(5));
    }
    WriteSlotRow(html, "POWER NEXA", 10, FamilyBit(TNexaFamily::Power));
    html.TableEnd();
    html.Tag("</td><td valign=\"top\">");
    html.FormTableBegin(150, 23);
    // I/O slots per board: 5 for kind 1, 4 for kind 3, 9 for kind 4. Kind 1 uses slots 8 and 9 as
    // extras, and slot 10 is the power slot in all three. Rows run from the highest number down.
    const int top = m_motherKind == 1 ? 5 : m_motherKind == 3 ? 4 : 9;
    for (int slot = top; slot >= 1; --slot)
        WriteSlotRow(html, "I/O NEXA N\xB0" + std::to_string(slot), slot, FamilyBit(TNexaFamily::IO));
    html.TableEnd();
    html.Tag("</td></tr></table>");
}

void RegisterNexa507Classes(TNodClassRegistry& registry) { registry.Register(TNodRessNEXA507::StaticClass()); }
