/*
 * Models the modules of a NEXA bus as resources: power supplies and I/O modules that are polled
 * with short sub-frames and answer in kind. While a module is unconnected the base asks for its
 * identity; once connected, the subclass builds the cyclic request and decodes the reply. An
 * accepted reply moves a deadline forward, and Process turns the module unconnected when that
 * deadline passes. An I/O module keeps a table of channel slots, each with the kinds it may take,
 * the kind selected and the child resource made for it. Requests and replies walk that table in
 * channel order, so slot order is also the layout on the wire. The models differ only in class
 * code, caption, frame lengths and channel table.
 */
#include "kelbus/Ress_Nexa.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kelbus/Ress_NexaIO.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Page.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <cstdio>

namespace {

constexpr std::uint8_t kReadOnly = 0x97;

namespace TNexaText {
inline constexpr std::int32_t Witness = 3653601; // "If unconnected"
inline constexpr std::int32_t Connected = 1620721; // "Connected"
inline constexpr std::int32_t Unconnected = 3967901;
inline constexpr std::int32_t Release = 3968001;
inline constexpr std::int32_t Models = 3968101; // model n at Models + 100 n
inline constexpr std::int32_t Configuration = 3967601; // "Configuration"
inline constexpr std::int32_t ResourceKind = 4980001; // "Type of resource"
} // namespace TNexaText

// A channel's kind select posts a command naming its channel.
constexpr int kChannelCommand = 7;

// One row of the model table; the row's position is the type index, so only the class code and the
// family are stored.
struct TNexaModel {
    std::int32_t code;
    std::uint8_t family;
};

// The position of a row matters: captions are computed from it, and the channel code asks for rows
// 5, 9 and 12 by number. A row put in the middle would shift those. Row 0 stands for no model.
constexpr TNexaModel kModels[kNexaModelCount] = {
    { 0, TNexaFamily::None }, { 199, TNexaFamily::Master }, // 507
    { 200, TNexaFamily::Power }, // 508
    { 197, TNexaFamily::IO }, // 505
    { 193, TNexaFamily::IO }, // 501
    { 194, TNexaFamily::IO }, // 502
    { 195, TNexaFamily::IO }, // 503
    { 198, TNexaFamily::SecondaryPower }, // 508S
    { 201, TNexaFamily::Power }, // 510
    { 202, TNexaFamily::IO }, // 511
    { 203, TNexaFamily::IO }, // 512
    { 204, TNexaFamily::IO }, // 513
    { 205, TNexaFamily::IO }, // 514
};

// Bits of a power supply's status byte.
constexpr std::uint8_t kPower24 = 0x01;
constexpr std::uint8_t kPower12 = 0x02;
constexpr std::uint8_t kBatt = 0x04;
constexpr std::uint8_t kFault = 0x08;
constexpr std::uint8_t kUserPowerOn = 0x10;
constexpr std::uint8_t kBattCharge = 0x20;

} // namespace

// An index outside the table gives 0, the same as row 0, so callers need no range test of their
// own.
std::int32_t NexaModelCode(int typeIndex)
{
    return typeIndex >= 0 && typeIndex < kNexaModelCount ? kModels[typeIndex].code : 0;
}

// The search starts at row 1, so class code 0 and an unknown code both come back as 0, no model.
int NexaModelIndex(std::int32_t classCode)
{
    for (int n = 1; n < kNexaModelCount; ++n)
        if (kModels[n].code == classCode) return n;
    return 0;
}

std::uint8_t NexaModelFamily(std::int32_t classCode)
{
    const int n = NexaModelIndex(classCode);
    return n != 0 ? kModels[n].family : TNexaFamily::None;
}

// Row 9 gives 3968101 + 900 = 3969001. Index 0 has no caption and gives 0, as does an index out of
// range.
std::int32_t NexaModelCaption(int typeIndex)
{
    return typeIndex > 0 && typeIndex < kNexaModelCount ? TNexaText::Models + 100 * typeIndex : 0;
}

// Reads the version as four hex digits: the first marks the stage and the other three are the
// number. 0xA123 becomes "v1.2.3 Alpha" and 0x0104 becomes "v1.0.4"; a first digit other than A or
// B is dropped without a mark.
std::string NexaVersionText(std::uint16_t version)
{
    // Four digits and the terminator; a 16-bit value cannot need more.
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", version);
    std::string text = std::string("v") + digits[1] + "." + digits[2] + "." + digits[3];
    if (digits[0] == 'A') text += " Alpha";
    if (digits[0] == 'B') text += " Beta";
    return text;
}

// ---- TNodRessNEXA ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessNEXA::kProps[] = {
    NodProp(TNexaProp::Connected, "Connected", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA::m_connected>()
        .Io(9, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessNEXA, TNodRess, ClassInfoFixed(1, 0, kDefaultIcon, 0))

TNodRessNEXA::TNodRessNEXA() { SetWitnessSourceText(TNexaText::Witness); }

// Returns true only when there is something to send. The first byte of a request is its length, so
// an empty text or a leading zero means that this module is skipped.
bool TNodRessNEXA::MakeSubRequest(std::string& request)
{
    request.clear();
    // A module that has timed out falls back to the identity request by itself, since Process
    // clears m_connected.
    if (m_connected) {
        BuildSubRequest(request);
    } else {
        // Identify: the module answers with its identity record.
        request += '\x06';
        // The second byte tells the requests apart: 9 asks for the identity, 8 opens the cyclic
        // requests of the power supplies and I/O modules.
        request += '\x09';
        // The tail of the identity record held is sent along, from byte 5 to its end.
        for (std::size_t n = 5; n < TNexaIdentity::kSize; ++n) request += static_cast<char>(m_identity.bytes[n]);
    }
    return !request.empty() && request[0] != '\0';
}

// Takes one reply: byte 0 is its length, byte 1 the flags, byte 2 the type index, and the payload
// starts at byte 3. Only an identity record or a payload the subclass accepts keeps the module
// alive; a refused reply leaves the deadline where it was, so a module that sends nothing usable
// times out.
bool TNodRessNEXA::TakeSubReply(std::string_view reply)
{
    // Length, flags, type index at least, and no more claimed than was received.
    if (reply.size() < 3) return false;
    // Read as unsigned, since char may be signed and a length above 127 would turn negative.
    const auto length = static_cast<std::uint8_t>(reply[0]);
    if (length < 3 || length > reply.size()) return false;
    // Bytes after the claimed length are cut off here, because the decoders compare the size of
    // the reply with their own fixed length.
    reply = reply.substr(0, length);
    if (reply[2] == '\0') {
        // The slot reports itself empty: the module is gone at its next cycle.
        m_deadline = Uptime();
        return false;
    }
    // Bit 0 of the flags marks an identity record, which must have exactly the record's size.
    if ((static_cast<std::uint8_t>(reply[1]) & 1) != 0) {
        if (length != TNexaIdentity::kSize) return false;
        // The record is stored whole, header bytes included, so its offsets are the same as in the
        // frame; MakeSubRequest counts from them.
        for (std::size_t n = 0; n < TNexaIdentity::kSize; ++n)
            m_identity.bytes[n] = static_cast<std::uint8_t>(reply[n]);
        // The identity alone makes the module connected, so the next request is already a cyclic
        // one.
        KeepAlive();
        return true;
    }
    if (!DecodeSubReply(reply)) return false;
    KeepAlive();
    return true;
}

// Sets Connected at once instead of waiting for Process, so the next MakeSubRequest sees it.
void TNodRessNEXA::KeepAlive()
{
    m_deadline = Uptime() + kAliveSeconds;
    UpdateBool(TNexaProp::Connected, true, m_connected);
}

void TNodRessNEXA::Process()
{
    // A deadline of 0 means that the module has not answered yet. The comparison is strict, so a
    // deadline set to the present second already counts as passed; this is how an empty slot
    // disconnects the module.
    UpdateBool(TNexaProp::Connected, m_deadline != 0 && Uptime() < m_deadline, m_connected);
    // An inactive module does not raise the witness, even though it is unconnected.
    SetWitnessInput(Active() && !m_connected);
}

std::string TNodRessNEXA::GetValueText()
{
    return IntlText(m_connected ? TNexaText::Connected : TNexaText::Unconnected);
}

void TNodRessNEXA::ParameterPage(THTMLPage& html)
{
    TNodRess::ParameterPage(html);
    // A version of 0 is taken as no identity received, and the release table is left out.
    if (html.PageMode() != TRessPage::Identity || m_identity.Version() == 0) return;
    html.FormTableBegin(300, 23);
    html.WriteSectionRowIntl(TNexaText::Release);
    html.WriteTextRow("WID", IdToStr(m_identity.Wid()));
    html.WriteTextRow("Software", NexaVersionText(m_identity.Version()));
    html.TableEnd();
}

// ---- power supplies ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessNEXA508x::kProps[] = {
    NodProp(TNexaProp::UserPower, "UserPower", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(3, 1),
    NodProp(TNexaProp::UserPowerOn, "UserPowerOn", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::UserPowerOnValue>()
        .Io(9, 1),
    NodProp(TNexaProp::BattVolt, "BattVolt", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::BattVoltValue>()
        .Io(11, 1),
    NodProp(TNexaProp::BattCharge, "BattCharge", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::m_battCharge>()
        .Io(13, 1),
    NodProp(TNexaProp::Batt, "Batt", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::m_batt>()
        .Io(16, 1),
    NodProp(TNexaProp::Power12v, "Power12v", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::m_power12>()
        .Io(17, 1),
    NodProp(TNexaProp::Power24v, "Power24v", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::m_power24>()
        .Io(18, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessNEXA508x, TNodRessNEXA, ClassInfoFixed(1, 0, kDefaultIcon, 0))

void TNodRessNEXA508x::StateChanged(TNodCommand kind)
{
    TNodRessNEXA::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, TNexaProp::Connected, false, 1, 7);
        (void)RessSetIOEnable(*this, TRessProp::Fault, false, 1, 15);
    }
}

void TNodRessNEXA508x::ChildRemoved(TNod& child)
{
    // The input reference may point to the child being removed, so it is dropped before the base
    // handles the removal.
    m_userPower.Forget(child);
    TNodRessNEXA::ChildRemoved(child);
}

// Answers from the state kept by the last decoded reply, without any exchange. An ID that is no
// flag, BattVolt among them, gives false.
bool TNodRessNEXA508x::Flag(std::int32_t id) const
{
    switch (id) {
    case TNexaProp::UserPowerOn:
        return m_userPowerOn;
    case TNexaProp::BattCharge:
        return m_battCharge;
    case TNexaProp::Batt:
        return m_batt;
    case TNexaProp::Power12v:
        return m_power12;
    case TNexaProp::Power24v:
        return m_power24;
    case TRessProp::Fault:
        return Fault();
    default:
        return false;
    }
}

// Unpacks the status byte at 3 and the battery value at 4. A status of 0x13 sets Power24v,
// Power12v and UserPowerOn and clears Batt, Fault and BattCharge. Nothing is touched when the
// length is wrong.
bool TNodRessNEXA508x::DecodeSubReply(std::string_view reply)
{
    if (reply.size() != kReplySize || static_cast<std::uint8_t>(reply[0]) != kReplySize) return false;
    const auto status = static_cast<std::uint8_t>(reply[3]);
    const std::int32_t battery = static_cast<std::uint8_t>(reply[4]);
    UpdateBool(TNexaProp::Power24v, (status & kPower24) != 0, m_power24);
    UpdateBool(TNexaProp::Power12v, (status & kPower12) != 0, m_power12);
    UpdateBool(TNexaProp::Batt, (status & kBatt) != 0, m_batt);
    SetFault((status & kFault) != 0);
    // UserPowerOn is declared as an analogue property read through a getter, so the flag is
    // flipped and signalled by hand, and only when the bit differs from the one held.
    if (((status & kUserPowerOn) != 0) != m_userPowerOn) {
        m_userPowerOn = !m_userPowerOn;
        ChangedById(TNexaProp::UserPowerOn);
    }
    UpdateBool(TNexaProp::BattCharge, (status & kBattCharge) != 0, m_battCharge);
    // The raw byte is compared first, so a steady battery value signals no change at each poll.
    if (battery != m_battery) {
        m_battery = battery;
        ChangedById(TNexaProp::BattVolt);
    }
    return true;
}

// The wanted user power goes out with each cyclic request, so a lost frame is made good by the
// next one. What the module really applies comes back as UserPowerOn in its reply.
void TNodRessNEXA508x::BuildSubRequest(std::string& request)
{
    auto* userPower = m_userPower.Get(*this, TNexaProp::UserPower);
    request += static_cast<char>(kRequestSize);
    request += '\x08';
    // 16 is the same bit as kUserPowerOn in the status byte. Without a UserPower property the bit
    // is sent as 0.
    request += static_cast<char>(userPower != nullptr && userPower->Read() ? 16 : 0);
}

// The power supplies write their class codes out: 200, 198 and 201 must stay equal to rows 2, 7
// and 8 of kModels, and the caption offsets to 100 times those rows.
DORVAN_NOD_CLASS_DEF(TNodRessNEXA508, TNodRessNEXA508x, ClassInfoFixed(1, 200, kDefaultIcon, TNexaText::Models + 200))

DORVAN_NOD_CLASS_DEF(TNodRessNEXA508S, TNodRessNEXA508x, ClassInfoFixed(1, 198, kDefaultIcon, TNexaText::Models + 700))

void TNodRessNEXA508S::StateChanged(TNodCommand kind)
{
    TNodRessNEXA508x::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    // The loop runs over the numbers from BattVolt to Power12v, so a property given an ID between
    // them is affected too.
    for (std::int32_t id = TNexaProp::BattVolt; id <= TNexaProp::Power12v; ++id) (void)NodSetIOEnable(*this, id, 0);
}

// Declares the ID of Power24v again under the name Power230v. It still reads m_power24, so bit 0
// of the status byte drives it and Flag answers for it under the same ID.
constinit const TNodPropDecl TNodRessNEXA510::kProps[] = {
    NodProp(TNexaProp::Power24v, "Power230v", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA510::m_power24>()
        .Io(18, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessNEXA510, TNodRessNEXA508x, ClassInfoFixed(1, 201, kDefaultIcon, TNexaText::Models + 800))

// ---- I/O modules ---------------------------------------------------------------------------------------------

namespace {

// The channel classes a module may give its channels.
const TNodClass* ChannelClass(std::int32_t code)
{
    switch (code) {
    case TNexaChannelCode::DI:
        return &TNodRessNexaDI::StaticClass();
    case TNexaChannelCode::DO:
        return &TNodRessNexaDO::StaticClass();
    case TNexaChannelCode::AI:
        return &TNodRessNexaAI::StaticClass();
    case TNexaChannelCode::AO:
        return &TNodRessNexaAO::StaticClass();
    case TNexaChannelCode::DOCP:
        return &TNodRessNexaDOCP::StaticClass();
    case TNexaChannelCode::PIDValve:
        return &TNodRessNexaPID_SVA::StaticClass();
    case TNexaChannelCode::AVA:
        return &TNodRessNexaAVA::StaticClass();
    case TNexaChannelCode::Valve:
        return &TNodRessNexa_SVA::StaticClass();
    default:
        // Code 0, the empty channel, ends here; CreateChannel then frees what the slot holds.
        return nullptr;
    }
}

// Both kinds use two channels: their own and the one after it.
bool IsValveCode(std::int32_t code) { return code == TNexaChannelCode::PIDValve || code == TNexaChannelCode::Valve; }

// Kinds that share a prefix keep the channel's name when one is exchanged for the other: a DO and
// a DOCP on channel 1 are both "DO1".
std::string_view ChannelPrefix(std::int32_t code)
{
    switch (code) {
    case TNexaChannelCode::DI:
        return "DI";
    case TNexaChannelCode::DO:
    case TNexaChannelCode::DOCP:
        return "DO";
    case TNexaChannelCode::PIDValve:
    case TNexaChannelCode::Valve:
        return "SV";
    case TNexaChannelCode::AI:
        return "AI";
    case TNexaChannelCode::AO:
        return "AO";
    default:
        return "AV";
    }
}

// The size follows the channel's family and not the kind selected, so the layout of a frame stays
// the same when a channel changes kind or is empty.
std::size_t RequestRecordSize(std::uint8_t family)
{
    return family == TNexaChannelFamily::DI || family == TNexaChannelFamily::AO ? kNexaLongRecord : kNexaShortRecord;
}

// Input families report a long record; output families answer with a single byte.
std::size_t ReplyRecordSize(std::uint8_t family)
{
    return family == TNexaChannelFamily::DI || family == TNexaChannelFamily::AI ? kNexaLongRecord : 1;
}

} // namespace

constinit const TNodPropDecl TNodRessNEXAIO::kProps[] = {
    NodProp(kNexaIOKindProp, "IOKind", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessNEXAIO::IOKindText>()
        .Set<&TNodRessNEXAIO::WriteIOKind>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessNEXAIO, TNodRessNEXA, ClassInfoFixed(1, 0, kDefaultIcon, 0))

void TNodRessNEXAIO::SetChannel(int n, std::uint8_t family, std::array<std::int32_t, 4> allowed)
{
    // Channels count from 1 and slots from 0.
    TNexaChannelSlot& slot = m_channels[static_cast<std::size_t>(n - 1)];
    slot.family = family;
    slot.allowed = allowed;
    // The first code allowed is the default kind of a new module. Only the table is filled here;
    // CreateChannel makes the resource.
    slot.selected = allowed[0];
}

void TNodRessNEXAIO::StateChanged(TNodCommand kind)
{
    TNodRessNEXA::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        // The table comes first: the loop below needs its channel count and each slot's selected
        // kind.
        InitChannelTable();
        for (int n = 1; n <= m_count; ++n) CreateChannel(n);
    } else if (kind == TNodCommand::Start) {
        RestoreOlderNames();
    }
}

void TNodRessNEXAIO::RestoreOlderNames()
{
    // Trees saved when the 511's outputs were numbered 3 and 4.
    if (Class().Info().code != NexaModelCode(9)) return;
    RenameOldChannel(3, "AO3", "AV3");
    RenameOldChannel(4, "AO4", "AV4");
}

// Puts a resource with an old name back on channel n under its new number: "AO3" on channel 3
// becomes "AO1". A child with an old name counts only if it also has the matching class; otherwise
// nothing is changed.
void TNodRessNEXAIO::RenameOldChannel(int n, std::string_view oldAO, std::string_view oldAV)
{
    TNod* old = ChildByName(oldAO);
    std::string_view prefix = "AO";
    if (old == nullptr || old->As<TNodRessNexaAO>() == nullptr) {
        old = ChildByName(oldAV);
        prefix = "AV";
        if (old == nullptr || old->As<TNodRessNexaAVA>() == nullptr) return;
    }
    TNexaChannelSlot& slot = m_channels[static_cast<std::size_t>(n - 1)];
    // The slot may already hold another resource, such as the default made at creation; the saved
    // one takes its place.
    if (slot.resource != nullptr && slot.resource != old) FreeChild(*slot.resource);
    slot.resource = old;
    // The selected kind follows the resource taken over, or the next CreateChannel would replace
    // it by the default kind.
    slot.selected = old->Class().Info().code;
    const std::string name = std::string(prefix) + std::to_string(n - 2);
    // Another child that holds the new name has to go first, so that the name is free for the
    // rename.
    if (TNod* clash = ChildByName(name); clash != nullptr && clash != old) FreeChild(*clash);
    (void)old->Rename(name);
}

// Clears the slot's pointer but keeps its selected kind, so the same kind can be made again later.
// CreateChannel relies on this: after FreeChild it tests the pointer for null.
void TNodRessNEXAIO::ChildRemoved(TNod& child)
{
    for (TNexaChannelSlot& slot : m_channels)
        if (slot.resource == &child) slot.resource = nullptr;
    TNodRessNEXA::ChildRemoved(child);
}

// Brings the child of channel n in line with the slot's selected kind: it frees a child of another
// class, makes a missing one and leaves a matching one alone. It can therefore be called again
// without harm to a channel that already fits.
void TNodRessNEXAIO::CreateChannel(int n)
{
    if (n < 1 || n > m_count) return;
    TNexaChannelSlot& slot = m_channels[static_cast<std::size_t>(n - 1)];
    const TNodClass* cls = ChannelClass(slot.selected);
    if (cls == nullptr) {
        if (slot.resource != nullptr) FreeChild(*slot.resource);
        return;
    }
    if (slot.resource != nullptr && &slot.resource->Class() != cls) FreeChild(*slot.resource);
    if (slot.resource == nullptr) {
        TNodFolderRessource* folder = ResourceFolder();
        // Without a resource folder the channel keeps its kind but has no resource; a later call
        // tries again.
        if (folder == nullptr) return;
        // The 511's outputs are numbered after its inputs: AO1 and AO2 on channels 3 and 4.
        const bool secondHalf = Class().Info().code == NexaModelCode(9) && n >= 3;
        // Channel 3 of a 511 gets number 1 and, as an AO, the name "AO1"; on the other models the
        // number is the channel's own.
        const int number = secondHalf ? n - 2 : n;
        slot.resource = folder->CreateResource(
            *cls, this, number, std::string(ChannelPrefix(slot.selected)) + std::to_string(number));
    }
    // The channel resources in channel order among the module's children (the properties stay first).
    TNod* previous = nullptr;
    // Empty channels are passed over and a child is moved only when it is out of place. A resource
    // made anew for channel 2 thus returns between those of channels 1 and 3.
    for (int k = 1; k <= m_count; ++k) {
        TNod* resource = m_channels[static_cast<std::size_t>(k - 1)].resource;
        if (resource == nullptr) continue;
        if (previous != nullptr && resource->PrevSibling() != previous) (void)resource->MoveAfter(previous);
        previous = resource;
    }
}

// Changes the kind of one channel and keeps the rule that a valve owns the channel behind it. A
// refused kind is not an error: the channel becomes empty.
void TNodRessNEXAIO::SelectChannel(int n, std::int32_t classCode)
{
    if (n < 1 || n > m_count) return;
    TNexaChannelSlot& slot = m_channels[static_cast<std::size_t>(n - 1)];
    const bool afterValve = n > 1 && IsValveCode(m_channels[static_cast<std::size_t>(n - 2)].selected);
    // The allowed lists are padded with zeros, so code 0 is ruled out before the search.
    const bool allowed
        = classCode != 0 && std::find(slot.allowed.begin(), slot.allowed.end(), classCode) != slot.allowed.end();
    slot.selected = afterValve || !allowed ? 0 : classCode;
    CreateChannel(n);
    // A valve takes the next channel's output as its close output.
    if (IsValveCode(slot.selected) && n < m_count) {
        // Index n is channel n + 1: a valve chosen on channel 1 empties channel 2. Going back to a
        // plain output does not refill channel 2; it stays empty until a kind is chosen for it.
        m_channels[static_cast<std::size_t>(n)].selected = 0;
        CreateChannel(n + 1);
    }
}

// Gives the saved form of the channel kinds: one field per channel, each closed by a bar, the last
// one too. WriteIOKind reads the same form back.
std::string TNodRessNEXAIO::IOKindText() const
{
    std::string text;
    for (int n = 1; n <= m_count; ++n) {
        const TNexaChannelSlot& slot = m_channels[static_cast<std::size_t>(n - 1)];
        // The class of the existing resource counts before the selected kind; the latter serves
        // only when the resource is missing.
        const std::int32_t code = slot.resource != nullptr ? slot.resource->Class().Info().code : slot.selected;
        text += ObjRefText(static_cast<std::uint32_t>(code)) + "|";
    }
    return text;
}

// Applies a saved text field by field, counted from 1, and makes the resource of each channel as
// it goes. A kind that the channel does not offer leaves it empty.
void TNodRessNEXAIO::WriteIOKind(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    for (int n = 1; n <= m_count; ++n) {
        // A field that is no bracketed code, or missing, leaves the channel empty.
        const std::int32_t code = static_cast<std::int32_t>(ObjRefFromText(StrExtractField(text, n, '|')));
        TNexaChannelSlot& slot = m_channels[static_cast<std::size_t>(n - 1)];
        const bool allowed
            = code != 0 && std::find(slot.allowed.begin(), slot.allowed.end(), code) != slot.allowed.end();
        slot.selected = allowed ? code : 0;
        CreateChannel(n);
    }
    // Signalled once, after all channels have been set.
    ChangedById(kNexaIOKindProp);
}

// ---- the Configuration tab: a kind select per channel

void TNodRessNEXAIO::WriteExtraActions(THTMLPage& html)
{
    TNodRessNEXA::WriteExtraActions(html);
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TNexaText::Configuration, this, 0, "", TRessPage::Parameters);
}

void TNodRessNEXAIO::WriteChannelKindSelect(THTMLPage& html, int n) const
{
    const TNexaChannelSlot& slot = m_channels[static_cast<std::size_t>(n - 1)];
    // Without the right to write, the kind is shown as plain text and no control is made.
    if (!html.MayWrite(*this)) {
        const TNodClass* cls = ChannelClass(slot.selected);
        html.Tag("<i>").Text(cls != nullptr ? TNod::ClassCaption(*cls) : "...").Tag("</i>");
        return;
    }
    // The name of the control carries the channel number, so the selects of one form can be told
    // apart.
    html.SelectBegin(0, 300, true, HTMLCtrlName(n, 0));
    html.WriteOption("0", "...", slot.selected == 0);
    for (std::int32_t code : slot.allowed) {
        const TNodClass* cls = ChannelClass(code);
        // Skips the zeros that pad the allowed list.
        if (cls == nullptr) continue;
        html.WriteOption(ObjRefText(static_cast<std::uint32_t>(code)), TNod::ClassCaption(*cls), code == slot.selected);
    }
    html.SelectEnd();
}

void TNodRessNEXAIO::ParameterPage(THTMLPage& html)
{
    // The other tabs, and users below level 3, get the page of the base class.
    if (html.PageMode() != TRessPage::Parameters || html.UserLevel() < 3) {
        TNodRessNEXA::ParameterPage(html);
        return;
    }
    html.FormTableBegin(300, 23);
    html.WriteSectionRowIntl(TNexaText::ResourceKind);
    for (int n = 1; n <= m_count; ++n) {
        // The second output of a valve's pair is the valve's: no kind of its own.
        const TNod* previous = n > 1 ? m_channels[static_cast<std::size_t>(n - 2)].resource : nullptr;
        // Looks at the resource that exists and not at the selected kind, so a valve whose
        // resource was deleted no longer hides the second channel.
        if (previous != nullptr && IsValveCode(previous->Class().Info().code)) {
            html.WriteTextRow("---", "");
            continue;
        }
        const TNod* resource = m_channels[static_cast<std::size_t>(n - 1)].resource;
        // An empty channel has no name of its own and is shown by number, as "I/O3".
        html.FieldRowBegin(resource != nullptr ? resource->GetName() : "I/O" + std::to_string(n));
        WriteChannelKindSelect(html, n);
        html.FieldRowEnd();
    }
    html.TableEnd();
}

void TNodRessNEXAIO::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    // A channel's kind changes only from a POST of the tab's own form, by an installer.
    if (html.PageMode() == TRessPage::Parameters && code == kChannelCommand) {
        // A refused command ends here and is not handed to the base class.
        if (!html.IsPostRequest() || html.UserLevel() < 3 || !html.MayWrite(*this)) return;
        const int n = html.CommandA();
        if (n < 1 || n > m_count) return;
        // Only a class the channel offers is taken; any other empties it. The channel's resource is made again
        // when it was deleted.
        SelectChannel(n, static_cast<std::int32_t>(ObjRefFromText(text)));
        ChangedById(kNexaIOKindProp);
        return;
    }
    TNodRessNEXA::OnWebCommand(html, text, code);
}

// Rows 5 and 12 are the 502 and the 514, the models whose odd outputs may be valves. A new model
// with valves must be added here as well.
bool TNodRessNEXAIO::HasValvePairs() const
{
    const std::int32_t code = Class().Info().code;
    return code == NexaModelCode(5) || code == NexaModelCode(12);
}

// Finds the valve that owns an even channel: the one on the channel before it, provided that
// channel n itself holds no resource. The parity test also keeps n = 1 from reaching index -1.
TNod* TNodRessNEXAIO::PairValve(int n) const
{
    if (!HasValvePairs() || n % 2 != 0 || m_channels[static_cast<std::size_t>(n - 1)].resource != nullptr)
        return nullptr;
    TNod* first = m_channels[static_cast<std::size_t>(n - 2)].resource;
    // The first channel may hold a plain output, so the cast decides whether there is a valve at
    // all.
    return first != nullptr && dynamic_cast<TNexaValve*>(first) != nullptr ? first : nullptr;
}

// Writes the length, the code 8 and then one record per channel. A valve fills two records: its
// own with true and, through PairValve, the next channel's with false.
void TNodRessNEXAIO::BuildSubRequest(std::string& request)
{
    request += static_cast<char>(RequestLength());
    request += '\x08';
    for (int n = 1; n <= m_count; ++n) {
        const TNexaChannelSlot& slot = m_channels[static_cast<std::size_t>(n - 1)];
        const std::size_t size = RequestRecordSize(slot.family);
        if (auto* valve = dynamic_cast<TNexaValve*>(slot.resource)) {
            // Valve records are not padded here, so EncodeValve has to append exactly the record's
            // size, or the channels behind it would shift.
            valve->EncodeValve(true, request);
        } else if (auto* pair = dynamic_cast<TNexaValve*>(PairValve(n))) {
            pair->EncodeValve(false, request);
        } else if (auto* channel = dynamic_cast<TNexaChannel*>(slot.resource)) {
            const std::size_t before = request.size();
            channel->EncodeRecord(request);
            // Pads a short record with zeros and cuts a long one, so the next channel starts where
            // the module expects it.
            request.resize(before + size, '\0');
        } else {
            // An empty channel still takes up its record.
            request.append(size, '\0');
        }
    }
    // Makes the frame exactly as long as its first byte says.
    request.resize(RequestLength(), '\0');
}

// Walks the reply with the same channel order and the same tests as BuildSubRequest. A reply of
// another length is refused whole, before any channel is changed.
bool TNodRessNEXAIO::DecodeSubReply(std::string_view reply)
{
    if (reply.size() != ReplyLength() || static_cast<std::uint8_t>(reply[0]) != ReplyLength()) return false;
    // Skips the length, the flags and the type index.
    std::size_t at = 3;
    for (int n = 1; n <= m_count && at < reply.size(); ++n) {
        const TNexaChannelSlot& slot = m_channels[static_cast<std::size_t>(n - 1)];
        const std::size_t size = ReplyRecordSize(slot.family);
        const std::string_view record = reply.substr(at, size);
        // The position moves on for empty channels too, as their bytes are present in the reply.
        at += size;
        if (auto* valve = dynamic_cast<TNexaValve*>(slot.resource)) {
            valve->DecodeValve(true, static_cast<std::uint8_t>(record[0]));
        } else if (auto* pair = dynamic_cast<TNexaValve*>(PairValve(n))) {
            pair->DecodeValve(false, static_cast<std::uint8_t>(record[0]));
        } else if (auto* channel = dynamic_cast<TNexaChannel*>(slot.resource)) {
            channel->DecodeRecord(record);
        }
    }
    return true;
}

// Models: class code, caption, the sub-frame lengths and the channel tables.
#define DORVAN_NEXA_IO_MODEL_DEF(Name, Base, index, request, reply)                                                    \
    DORVAN_NOD_CLASS_DEF(Name, Base, ClassInfoFixed(1, NexaModelCode(index), kDefaultIcon, NexaModelCaption(index)))   \
    std::uint8_t Name::RequestLength() const { return request; }                                                       \
    std::uint8_t Name::ReplyLength() const { return reply; }

namespace {
using F = std::array<std::int32_t, 4>;
constexpr F kDI { TNexaChannelCode::DI, 0, 0, 0 };
// The first code is the default, so an output starts as a plain DO even where valves are offered.
constexpr F kDOValve { TNexaChannelCode::DO, TNexaChannelCode::DOCP, TNexaChannelCode::PIDValve,
    TNexaChannelCode::Valve };
constexpr F kDO { TNexaChannelCode::DO, TNexaChannelCode::DOCP, 0, 0 };
constexpr F kAI { TNexaChannelCode::AI, 0, 0, 0 };
constexpr F kAO { TNexaChannelCode::AO, TNexaChannelCode::AVA, 0, 0 };
} // namespace

// The numbers are the kModels row and the request and reply lengths. These fit five bytes per
// channel behind headers of two and three bytes: 2 + 4 x 5 = 22 and 3 + 4 x 5 = 23.
DORVAN_NEXA_IO_MODEL_DEF(TNodRessNEXA501, TNodRessNEXAIO, 4, 22, 23)
void TNodRessNEXA501::InitChannelTable()
{
    SetChannels(4);
    for (int n = 1; n <= 4; ++n) SetChannel(n, TNexaChannelFamily::DI, kDI);
}

DORVAN_NEXA_IO_MODEL_DEF(TNodRessNEXA512, TNodRessNEXA501, 10, 22, 23)
void TNodRessNEXA512::InitChannelTable() { TNodRessNEXA501::InitChannelTable(); }

// Seven inputs with the same records: 2 + 7 x 5 = 37 and 3 + 7 x 5 = 38.
DORVAN_NEXA_IO_MODEL_DEF(TNodRessNEXA505, TNodRessNEXAIO, 3, 37, 38)
void TNodRessNEXA505::InitChannelTable()
{
    SetChannels(7);
    for (int n = 1; n <= 7; ++n) SetChannel(n, TNexaChannelFamily::DI, kDI);
}

// Outputs fit three bytes in the request and one in the reply: 2 + 4 x 3 = 14 and 3 + 4 = 7.
DORVAN_NEXA_IO_MODEL_DEF(TNodRessNEXA502, TNodRessNEXAIO, 5, 14, 7)
void TNodRessNEXA502::InitChannelTable()
{
    SetChannels(4);
    // Valves are offered on channels 1 and 3 only, so their second outputs are 2 and 4, the even
    // channels that PairValve looks for.
    for (int n = 1; n <= 4; ++n) SetChannel(n, TNexaChannelFamily::DO, n % 2 == 1 ? kDOValve : kDO);
}

DORVAN_NEXA_IO_MODEL_DEF(TNodRessNEXA514, TNodRessNEXA502, 12, 14, 7)
void TNodRessNEXA514::InitChannelTable() { TNodRessNEXA502::InitChannelTable(); }

// Seven plain outputs without valves: 2 + 7 x 3 = 23 and 3 + 7 = 10.
DORVAN_NEXA_IO_MODEL_DEF(TNodRessNEXA513, TNodRessNEXAIO, 11, 23, 10)
void TNodRessNEXA513::InitChannelTable()
{
    SetChannels(7);
    for (int n = 1; n <= 7; ++n) SetChannel(n, TNexaChannelFamily::DO, kDO);
}

// Analogue inputs take the short record in the request and the long one in the reply: 2 + 4 x 3 =
// 14 and 3 + 4 x 5 = 23.
DORVAN_NEXA_IO_MODEL_DEF(TNodRessNEXA503, TNodRessNEXAIO, 6, 14, 23)
void TNodRessNEXA503::InitChannelTable()
{
    SetChannels(4);
    for (int n = 1; n <= 4; ++n) SetChannel(n, TNexaChannelFamily::AI, kAI);
}

// Mixes both layouts. The request is 2 + 3 + 3 + 5 + 5 = 18 and the reply 3 + 5 + 5 + 1 + 1 = 15,
// so the inputs must stay on channels 1 and 2, ahead of the outputs.
DORVAN_NEXA_IO_MODEL_DEF(TNodRessNEXA511, TNodRessNEXAIO, 9, 18, 15)
void TNodRessNEXA511::InitChannelTable()
{
    SetChannels(4);
    SetChannel(1, TNexaChannelFamily::AI, kAI);
    SetChannel(2, TNexaChannelFamily::AI, kAI);
    SetChannel(3, TNexaChannelFamily::AO, kAO);
    SetChannel(4, TNexaChannelFamily::AO, kAO);
}

// Registers the concrete models and then the channel classes they create; the shared bases are not
// registered here. A new model needs its line here besides its row in kModels.
void RegisterNexaClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessNEXA508::StaticClass());
    registry.Register(TNodRessNEXA508S::StaticClass());
    registry.Register(TNodRessNEXA510::StaticClass());
    registry.Register(TNodRessNEXA501::StaticClass());
    registry.Register(TNodRessNEXA512::StaticClass());
    registry.Register(TNodRessNEXA505::StaticClass());
    registry.Register(TNodRessNEXA502::StaticClass());
    registry.Register(TNodRessNEXA514::StaticClass());
    registry.Register(TNodRessNEXA513::StaticClass());
    registry.Register(TNodRessNEXA503::StaticClass());
    registry.Register(TNodRessNEXA511::StaticClass());
    RegisterNexaIOClasses(registry);
}
