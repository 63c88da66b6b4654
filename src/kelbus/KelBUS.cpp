/*
 * Polls the modules of a KelBUS line and turns their answers into the values of channel nodes. The
 * folder's NextSite chooses whose turn it is; TakeRequest hands out the frame that site has ready,
 * and StoreAnswer keeps the reply until the site's SiteTick decodes it and builds the next frame.
 * A request and its answer are one run of channel blocks without markers, so the channels' order,
 * fixed by CreateChannels from the module's identity, is what ties bytes to channels. An output
 * that reads back differently asks its site for a command frame, which BuildNext puts between two
 * polls.
 */
#include "kelbus/KelBUS.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/KelBUS_IOCom.h"
#include "kelbus/Ress_GSM.h"
#include "kelbus/Ress_IEBrantLWan.h"
#include "kelbus/Ress_KelBUS_FP.h"
#include "kelbus/Ress_KelBUS_KeyReader.h"
#include "kelbus/Ress_KelBUS_Nexa.h"
#include "kelbus/Ress_KelBUS_PID.h"
#include "kelbus/Ress_Nexa.h"
#include "kelbus/Ress_NexaIO.h"
#include "kelbus/Ress_Visual.h"
#include "kelbus/SpriteKelBus.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Page.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropConvert.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

constexpr std::uint8_t kReadOnly = 0x97;
constexpr std::int32_t kTextSite = 3652401;
constexpr std::int32_t kTextFolder = 3652601;
constexpr std::int32_t kTextDI = 3652801;
constexpr std::int32_t kTextDO = 3653001;
constexpr std::int32_t kTextAI = 3653201;
constexpr std::int32_t kTextAO = 3653401;
constexpr std::int32_t kTextSiteWitness = 3653601;
constexpr std::int32_t kTextFolderWitness = 3653801;
constexpr std::int32_t kTextConnected = 3654001; // "Unconnected|Connected|Inhibited" per language, see texts

std::int32_t MsNow() { return MsTick(); }

// Two upper-case digits per byte, high half first: the byte 0x2F becomes "2F". An empty view gives
// an empty text.
std::string HexOf(std::string_view bytes)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        // Without the unsigned cast a byte from 0x80 up could be negative where char is signed,
        // and the shifted value would index before the digits.
        const auto b = static_cast<std::uint8_t>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Each pair of digits makes one byte, in either case: "3a" gives 3 * 16 + 10 = 58. An odd length
// fails before anything is touched, but a bad digit fails with the bytes before it already
// written, so the result counts only when true is returned. An empty text succeeds with no bytes.
bool BytesOfHex(std::string_view text, std::string& bytes)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// The text's fields are numbered from 1 and the index from 0, hence the + 1. The callers pass 0
// for not connected, 1 for connected and 2 for a node that is not active.
std::string StatusWord(std::int32_t index)
{
    return StrExtractField(IntlText(kTextConnected), static_cast<int>(index) + 1, '/');
}

} // namespace

// ---- TNodRessKelBusSite -----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessKelBusSite::kProps[] = {
    NodProp(TKelbusSiteProp::Id, "Id", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessKelBusSite::IdText>()
        .Set<&TNodRessKelBusSite::WriteIdText>(),
    NodProp(TKelbusSiteProp::Error, "Error", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBusSite::m_error>(),
    NodProp(TKelbusSiteProp::Kind, "Kind", TNodPropVirtualString::StaticClass, kReadOnly)
        .Get<&TNodRessKelBusSite::KindText>(),
    NodProp(TKelbusSiteProp::Connected, "Connected", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Member<&TNodRessKelBusSite::m_connected>(),
    NodProp(TKelbusSiteProp::Wink, "Wink", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Get<&TNodRessKelBusSite::m_wink>()
        .Set<&TNodRessKelBusSite::WriteWink>(),
    NodProp(TKelbusSiteProp::Option, "Option", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Get<&TNodRessKelBusSite::m_option>()
        .Set<&TNodRessKelBusSite::WriteOption>(),
    NodProp(TKelbusSiteProp::Format, "Format", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessKelBusSite::FormatText>()
        .Set<&TNodRessKelBusSite::WriteFormat>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessKelBusSite, TNodRess, ClassInfo(1, 564, kDefaultIcon, kTextSite))

std::string TNodRessKelBusSite::IdText() const { return IdToStr(m_identity.id); }

// Changes the identifier alone: the module row and the channels stay as they are, and a frame
// already waiting in m_pending keeps the identifier it was built with.
bool TNodRessKelBusSite::WriteIdText(const QodValue& value)
{
    m_identity.id = StrToId(QodValueToText(value));
    return true;
}

std::string TNodRessKelBusSite::KindText() const { return KelbusModuleName(m_row); }

// The whole 28-byte record as 56 hexadecimal digits, the form WriteFormat reads back.
std::string TNodRessKelBusSite::FormatText() const { return HexOf(m_identity.Record()); }

// Restores a module from its stored record, channels included, without the module having answered.
// A text that is not hexadecimal, or a record that is not 28 bytes long, is refused with nothing
// changed, because both tests come before ApplyIdentity.
bool TNodRessKelBusSite::WriteFormat(const QodValue& value)
{
    std::string bytes;
    TKelbusIdentity identity;
    if (!BytesOfHex(QodValueToText(value), bytes) || !identity.FromRecord(bytes)) return false;
    ApplyIdentity(identity);
    return true;
}

bool TNodRessKelBusSite::WriteWink(const QodValue& value)
{
    const bool on = QodGetLong(value) != 0;
    // Compared with the old m_wink before it is overwritten, so writing the same state again sends
    // nothing. The request holds one value: on followed by off before a frame is built leaves 2,
    // and only the off command goes out.
    if (on != m_wink) m_winkRequest = on ? 1 : 2;
    m_wink = on;
    return true;
}

void TNodRessKelBusSite::WriteOption(const QodValue& value)
{
    const std::int32_t option = QodGetLong(value);
    // An unchanged value returns here, so it neither makes the channels again nor signals a
    // change.
    if (option == m_option) return;
    m_option = option;
    // The channels follow at the next step, not inside the write (a page may be walking them).
    m_rebuild = true;
    ChangedById(TKelbusSiteProp::Option);
}

// Splits the ticks of an active site between the full resource cycle and the short step. With a
// cycle at 1000 ms, the ticks at 1025, 1050 and 1075 run SiteTick alone; at 1100 the distance is
// no longer below 100 and the base class runs the cycle, which reaches SiteTick through Process.
// For other commands the base class acts first.
void TNodRessKelBusSite::StateChanged(TNodCommand kind)
{
    if (kind == TNodCommand::Tick && Active()) {
        // The resource's cycle every 100 ms and, between two, the site's own step every 25 ms: an answer is
        // decoded, and the next request ready, within 25 ms of its arrival rather than at the next cycle.
        if (m_cycleMs >= 0 && TickDistance(m_cycleMs, MsNow()) < kCycleMs) {
            SiteTick();
            TickIn(kSiteTickMs);
            return;
        }
        // Process sets this flag again. If it is still false after the base class returns, the
        // cycle did not run, and m_cycleMs must not be moved as if it had.
        m_cycled = false;
        TNodRess::StateChanged(kind);
        if (!m_cycled) return; // the kernel is still starting: no cycle ran
        m_cycleMs = MsNow();
        TickIn(kSiteTickMs);
        return;
    }
    TNodRess::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        SetWitnessSourceText(kTextSiteWitness);
        KelbusStatsReset(true, m_stats);
        break;
    case TNodCommand::Start:
        KelbusStatsReset(true, m_stats);
        m_connected = false;
        // A start counts as a sign of life: the next SiteTick sees m_activity and connects the
        // site, so it is polled at once. If the module stays silent, the silence limit disconnects
        // it and identification requests begin.
        Activity(0);
        break;
    case TNodCommand::Stop:
        // The folder holds a plain pointer to the site whose turn it is. Forget clears it, so that
        // NextSite does not go on from a stopped site or store statistics in it.
        if (auto* folder = dynamic_cast<TNodRessKelBusFolder*>(Parent())) folder->Forget(*this);
        m_connected = false;
        break;
    default:
        break;
    }
}

// Records that the module was heard; the flags are consumed by the next SiteTick. Status 0 is a
// mere sign of life, 1 reports success and the values from 2 up are errors, each counted here.
void TNodRessKelBusSite::Activity(std::uint8_t status)
{
    m_lastAnswer = Uptime();
    m_activity = true;
    // Only a request that was really taken can be answered, so a frame arriving when none is
    // outstanding does not enter the delay measurement.
    if (m_requestTakenMs >= 0) m_answered = true;
    // One status is kept until the next SiteTick: a later one replaces it, while a plain sign of
    // life (0) leaves it in place.
    if (status >= 1) m_lastStatus = status;
    if (status < 2) return;
    switch (status) {
    case 3:
        KelbusCount(m_stats.eeprom);
        break;
    case 4:
        KelbusCount(m_stats.extLen);
        break;
    case 5:
        KelbusCount(m_stats.code);
        break;
    case 6:
        KelbusCount(m_stats.busy);
        break;
    case 7:
        KelbusCount(m_stats.wid);
        break;
    // Status 2 and the values without a counter of their own, such as 9, are counted together
    // here.
    default:
        KelbusCount(m_stats.misc);
        break;
    }
}

// Keeps one answer for the next SiteTick to decode. Activity comes before the tests, so even a
// frame that is then dropped holds off the silence limit. A frame is dropped when the next request
// is already built, when an earlier answer is still undecoded or when it is empty; only a kept one
// counts as received.
void TNodRessKelBusSite::StoreAnswer(std::string_view frame)
{
    Activity(0);
    if (!m_pending.empty() || !m_answer.empty() || frame.empty()) return;
    m_answer = frame;
    KelbusCount(m_stats.rx);
}

// Hands the waiting frame over and starts the clock for its answer. With nothing waiting it
// returns an empty string and leaves the clock and the sent counter alone.
std::string TNodRessKelBusSite::TakeRequest()
{
    std::string request = std::move(m_pending);
    // A moved-from string is valid but its content is unspecified, and both StoreAnswer and
    // SiteTick test m_pending for empty.
    m_pending.clear();
    if (request.empty()) return request;
    m_requestTakenMs = MsNow();
    // Forgets an answer noted before this request, which would otherwise end the new measurement
    // at once.
    m_answered = false;
    KelbusCount(m_stats.tx);
    return request;
}

// A connected site is due on every call, an unconnected one only on each kUnconnectedTurns-th, so
// absent modules take little of the line's time. The call itself advances the count and should be
// made once per turn.
bool TNodRessKelBusSite::IsDue()
{
    if (m_connected) {
        m_skip = 0;
        return true;
    }
    if (++m_skip < kUnconnectedTurns) return false;
    m_skip = 0;
    return true;
}

// Takes over what a module says it is, and makes the channels again only if its make-up differs.
// It also counts as a sign of life.
void TNodRessKelBusSite::ApplyIdentity(const TKelbusIdentity& identity)
{
    Activity(0);
    // Bytes 1 to 6 of the tail are the channel counts and the kind code. The version (byte 0) and
    // the reserved byte (7) lie outside, so a module with only a new version keeps its channels.
    // The slot bytes are compared apart, and row 0, no module type found yet, forces the full
    // path.
    const bool same = identity.Tail().substr(1, 6) == m_identity.Tail().substr(1, 6)
        && std::equal(identity.sub.begin(), identity.sub.end(), m_identity.sub.begin()) && m_row != 0;
    // These three are taken even when the rest is equal, since they have no part in which channels
    // exist.
    m_identity.id = identity.id;
    m_identity.version = identity.version;
    m_identity.reserved = identity.reserved;
    if (same) return;
    m_identity = identity;
    // The row has to be known before CreateChannels, which chooses the groups by it.
    m_row = KelbusModuleFind(m_identity);
    CreateChannels();
    ChangedById(TKelbusSiteProp::Format);
}

// The change is signalled only when the site was connected, but the serial channels are marked on
// every call.
void TNodRessKelBusSite::Disconnect()
{
    if (m_connected) {
        m_connected = false;
        ChangedById(TKelbusSiteProp::Connected);
    }
    // The module may have been restarted: its serial channels get their settings again.
    for (std::size_t i = 1; i <= ChildCount(); ++i)
        if (auto* com = dynamic_cast<TNodKelBUS_COM*>(ChildAt(static_cast<int>(i)))) com->SetSettingsWanted();
}

// ---- the page's own tabs: the identity on the main tab, the status, the statistics (32) and the
// Configuration (33: the Option bits of the channels that have an alternative form)

namespace {

constexpr std::int32_t kSiteStatisticsPage = 32;
constexpr std::int32_t kSiteConfigurationPage = 33;
constexpr std::int32_t kTextStatistics = 1620081; // "Statistics"
constexpr std::int32_t kTextRelease = 2973001; // "Release"
constexpr std::int32_t kTextStatusColon = 4943001;
constexpr std::int32_t kTextLastAnswer = 4943201;
constexpr std::int32_t kTextReceivedFrames = 4943401;
constexpr std::int32_t kTextSentFrames = 4943601;
constexpr std::int32_t kTextCpuErrors = 4943801;
constexpr std::int32_t kTextFrame = 4944001;
constexpr std::int32_t kTextParity = 4944201;
constexpr std::int32_t kTextOverflow = 4944401;
constexpr std::int32_t kTextLength = 4944601;
constexpr std::int32_t kTextDelayMax = 4944801;
constexpr std::int32_t kTextModuleErrors = 4945001;
constexpr std::int32_t kTextEeprom = 4945201;
constexpr std::int32_t kTextFrameLength = 4945401;
constexpr std::int32_t kTextControlCode = 4945601;
constexpr std::int32_t kTextBusy = 4945801;
constexpr std::int32_t kTextUnknownWid = 4946001;
constexpr std::int32_t kTextOthers = 4946201;
constexpr std::int32_t kTextConfiguration = 3967601; // "Configuration"
constexpr std::int32_t kTextConfigurePID = 4980601; // "Configure a PID in"
constexpr std::int32_t kTextConfigureOutputs = 4980801; // "Configure 2 outputs as resource"
constexpr int kOptionCommand = 7;

} // namespace

void TNodRessKelBusSite::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    html.WriteNodTabIntl(kTextStatistics, this, 0, "", kSiteStatisticsPage);
    // The same condition guards the page in ParameterPage and the command in OnWebCommand. Hiding
    // the tab would not be enough, as a request can name the page number directly.
    if (html.UserLevel() >= 3 && m_configurable != 0)
        html.WriteNodTabIntl(kTextConfiguration, this, 0, "", kSiteConfigurationPage);
}

// The statistics and configuration tabs replace the base page completely; on the identity and
// status tabs the base page comes first and the site's own table follows it.
void TNodRessKelBusSite::ParameterPage(THTMLPage& html)
{
    const std::int32_t tab = html.PageMode();
    if (tab == kSiteStatisticsPage) {
        WriteStatisticsPage(html);
        return;
    }
    if (tab == kSiteConfigurationPage && html.UserLevel() >= 3 && m_configurable != 0) {
        WriteConfigurationPage(html);
        return;
    }
    TNodRess::ParameterPage(html);
    if (tab == TRessPage::Identity && html.UserLevel() >= 3) {
        // The module signals itself while Wink is ticked; its identity as it answered.
        html.FormTableBegin(300, 23);
        html.WriteNodCheckBoxRow("Wink", html.MayWrite(*this), ChildById(TKelbusSiteProp::Wink));
        html.WriteSectionRowIntl(kTextRelease);
        html.WriteTextRow("WID", IdToStr(m_identity.id));
        html.WriteTextRow("Version", IntToHexS(m_identity.version, 2));
        html.TableEnd();
    }
    if (tab == TRessPage::Status) {
        html.FormTableBegin(300, 23);
        html.WriteTextRow(IntlText(kTextStatusColon), GetValueText());
        html.TableEnd();
    }
}

void TNodRessKelBusSite::WriteStatisticsPage(THTMLPage& html)
{
    // Counters as 10 digits, "---" while nothing was counted.
    auto count = [](std::uint32_t value) { return value == 0 ? std::string("---") : IntToStrZero(value, 10); };
    const KelbusStats& stats = m_stats;
    html.FormTableBegin(300, 23);
    // The last answer is kept in seconds of uptime and turned into local time by its age: at
    // uptime 5000 an answer from 4940 is shown as the local time 60 seconds ago. Zero means no
    // answer yet.
    html.WriteTextRow(IntlText(kTextLastAnswer),
        m_lastAnswer > 0 ? SecondsToText(NowLocal() - (Uptime() - m_lastAnswer), 2) : std::string("---"));
    html.WriteTextRow(IntlText(kTextReceivedFrames), count(stats.rx));
    html.WriteTextRow(IntlText(kTextSentFrames), count(stats.tx));
    html.WriteSectionRowIntl(kTextCpuErrors);
    html.WriteTextRow(IntlText(kTextFrame), count(stats.frame));
    html.WriteTextRow(IntlText(kTextParity), count(stats.parity));
    html.WriteTextRow(IntlText(kTextOverflow), count(stats.overload));
    html.WriteTextRow("CRC", count(stats.crc));
    html.WriteTextRow(IntlText(kTextLength), count(stats.len));
    html.WriteTextRow(IntlText(kTextDelayMax), count(stats.delayMax));
    html.WriteSectionRowIntl(kTextModuleErrors);
    html.WriteTextRow(IntlText(kTextEeprom), count(stats.eeprom));
    html.WriteTextRow(IntlText(kTextFrameLength), count(stats.extLen));
    html.WriteTextRow(IntlText(kTextControlCode), count(stats.code));
    html.WriteTextRow(IntlText(kTextBusy), count(stats.busy));
    html.WriteTextRow(IntlText(kTextUnknownWid), count(stats.wid));
    html.WriteTextRow(IntlText(kTextOthers), count(stats.misc));
    html.TableEnd();
}

void TNodRessKelBusSite::WriteConfigurationPage(THTMLPage& html)
{
    // One check box per channel that the Option bits may change, its bit ticked or not.
    const bool editable = html.MayWrite(*this);
    html.FormTableBegin(300, 23);
    // The Option value has 32 bits, so channels past index 32 cannot be offered here although
    // m_configurable has room for more.
    for (int index = 1; index <= 32; ++index) {
        if (((m_configurable >> (index - 1)) & 1U) == 0) continue;
        auto* node = dynamic_cast<TNod*>(ChannelAt(index));
        // The cast of a null channel is null too, so a channel that could not be made is left out.
        if (node == nullptr) continue;
        const TNodClass& cls = node->Class();
        // Both the plain output and its alternative form count as analogue, so the row keeps its
        // wording after the box has been ticked.
        const bool analog = &cls == &TNodRessKelBus_AO::StaticClass() || &cls == &TNodRessKelBus_AV::StaticClass();
        html.FieldRowBegin(IntlText(analog ? kTextConfigurePID : kTextConfigureOutputs) + " " + node->GetCaption());
        html.WriteCheckBox(
            HTMLCtrlName(index, 0), "", editable, ((static_cast<std::uint32_t>(m_option) >> (index - 1)) & 1U) != 0);
        html.FieldRowEnd();
    }
    html.TableEnd();
}

void TNodRessKelBusSite::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    // An Option bit changes only from a POST of the tab's own form, by an installer, for a channel it offers.
    if (html.PageMode() == kSiteConfigurationPage && code == kOptionCommand) {
        // The index comes from the request and is checked against 1 to 32 before it is used in a
        // shift, then against the channels that really offer a choice.
        const int index = html.CommandA();
        if (!html.IsPostRequest() || html.UserLevel() < 3 || !html.MayWrite(*this) || index < 1 || index > 32
            || ((m_configurable >> (index - 1)) & 1U) == 0)
            return;
        const std::uint32_t bit = 1U << (index - 1);
        const auto old = static_cast<std::uint32_t>(m_option);
        // Only the text "1" sets the bit; any other text clears it. For index 3 the bit is 4, so
        // an option of 1 becomes 5 when ticked and goes back to 1 when cleared.
        const std::uint32_t next = text == "1" ? old | bit : old & ~bit;
        if (next == old) return;
        m_option = static_cast<std::int32_t>(next);
        // The channels are made again at the next step, not while the page is written.
        m_rebuild = true;
        ChangedById(TKelbusSiteProp::Option);
        return;
    }
    TNodRess::OnWebCommand(html, text, code);
}

// Finds a channel by the index it was created with, not by its position among the children, which
// also include nodes that are not channels. A child with the same tag but no channel interface is
// passed over; null when no channel has the index.
TKelbusChannel* TNodRessKelBusSite::ChannelAt(int index) const
{
    for (std::size_t i = 0; i < ChildCount(); ++i) {
        TNod* child = const_cast<TNodRessKelBusSite*>(this)->ChildAt(static_cast<int>(i) + 1);
        if (child->CreationTag() != index) continue;
        if (auto* channel = dynamic_cast<TKelbusChannel*>(child)) return channel;
    }
    return nullptr;
}

// Brings a run of channels into being and moves the shared index past it, so that the next group
// continues there. After 4 inputs from index 1, two outputs "DO1" and "DO2" get the indexes 5 and
// 6, and the index is left at 7. A channel already of the wanted class is kept with its settings;
// one of another class is freed and made anew.
void TNodRessKelBusSite::MakeGroup(
    const TNodClass& cls, std::string_view group, int count, int& index, std::uint8_t place)
{
    TNodFolderRessource* folder = ResourceFolder();
    for (int n = 1; n <= count && index <= kChannelMax; ++n, ++index) {
        // Called for existing channels as well: it also rebuilds m_configurable, and comparing
        // with the class it returns is what replaces a channel whose Option bit has changed.
        const TNodClass& made = OptionClass(cls, index);
        TKelbusChannel* existing = ChannelAt(index);
        if (existing != nullptr) {
            auto* node = dynamic_cast<TNod*>(existing);
            if (node != nullptr && &node->Class() == &made) {
                existing->SetSite(this);
                existing->SetPlaceCode(place);
                // A command that a kept channel still has waiting is asked for again, so that
                // making the channels anew does not lose it.
                if (existing->ValveCommandWaiting()) WantValveCommand();
                continue;
            }
            if (node != nullptr) FreeChild(*node);
        }
        // Without a resource folder nothing can be created, yet the index moves on, so the
        // remaining channels keep their numbers.
        if (folder == nullptr) continue;
        // A channel alone of its kind (the badge reader) takes the group's name without a number.
        const bool alone = &cls == &TNodRessKBKeyReader::StaticClass();
        TNodRess* resource
            = folder->CreateResource(made, this, index, std::string(group) + (alone ? "" : std::to_string(n)));
        // A channel made again in place of another keeps its place among the channels.
        if (TKelbusChannel* following = ChannelAt(index + 1); resource != nullptr && following != nullptr)
            (void)resource->MoveBefore(dynamic_cast<TNod*>(following));
        if (auto* channel = dynamic_cast<TKelbusChannel*>(resource)) {
            channel->SetSite(this);
            channel->SetPlaceCode(place);
            if (channel->ValveCommandWaiting()) WantValveCommand();
        }
    }
}

// Like MakeGroup, but a serial channel is kept only if its COM number fits as well as its class.
void TNodRessKelBusSite::MakeSerialChannels(int& index)
{
    for (int c = 1; c <= m_identity.com && index <= kChannelMax; ++c, ++index) {
        TKelbusChannel* existing = ChannelAt(index);
        auto* com = dynamic_cast<TNodKelBUS_COM*>(existing);
        if (com == nullptr || com->ComNumber() != c) {
            if (existing != nullptr) FreeChild(*dynamic_cast<TNod*>(existing));
            // The channel reads its COM number (and its module's row) from the site as it is made.
            m_comTurn = c;
            const std::string name = "COM" + std::to_string(c);
            // The name may still belong to a channel at another index. When the module loses an
            // analogue output and COM1 moves from index 8 to 7, the old COM1 is still tagged 8 and
            // has to go before the name can be used again.
            if (TNod* clash = ChildByName(name); clash != nullptr && clash->CreationTag() != index) FreeChild(*clash);
            com = dynamic_cast<TNodKelBUS_COM*>(CreateChildTagged(TNodKelBUS_COM::StaticClass(), name, index));
            if (com == nullptr) continue;
            if (TKelbusChannel* following = ChannelAt(index + 1)) (void)com->MoveBefore(dynamic_cast<TNod*>(following));
        }
        com->SetSite(this);
    }
    // Ends the use of m_comTurn for creation. From 0, the next BuildRequest goes to COM 1.
    m_comTurn = 0;
}

// Returns the class to create for an index and, for the two classes that have an alternative,
// notes the index in m_configurable. With an option of 4 (bit 2), an analogue output at index 3
// becomes the alternative class; the other indexes keep theirs.
const TNodClass& TNodRessKelBusSite::OptionClass(const TNodClass& cls, int index)
{
    // An analogue output may be a PID's output, a regulated valve two plain outputs: the Option bit of the
    // index says so, and the index is then one the configuration page offers.
    const bool ao = &cls == &TNodRessKelBus_AO::StaticClass();
    const bool valve = &cls == &TNodRessKelBus_PID_SVA::StaticClass();
    if (!ao && !valve) return cls;
    m_configurable |= std::uint64_t { 1 } << (index - 1);
    // Indexes above 32 have no Option bit and always get the ordinary class; the test also keeps
    // the shift of the 32-bit value in range.
    const bool bit = index <= 32 && ((static_cast<std::uint32_t>(m_option) >> (index - 1)) & 1U) != 0;
    if (!bit) return cls;
    return ao ? TNodRessKelBus_AV::StaticClass() : TNodRessKelBus_SV2DO::StaticClass();
}

// Lays out the module's channels from its row and identity. The order of the groups is the order
// of the blocks in requests and answers, so changing it would shift every later block. Running it
// again on an unchanged module keeps the existing channels and their settings.
void TNodRessKelBusSite::CreateChannels()
{
    // Cleared first, because OptionClass only adds bits; one from an earlier layout would
    // otherwise go on offering a channel that no longer has a choice.
    m_configurable = 0;
    int index = 1;
    if (m_row == kKelbusRowRack) {
        // The rack has 16 places, each with a kind byte. A kind above 5 adds no channels and takes
        // no index, so the next filled place follows on directly. The names carry the place: the
        // first input of place 3 is "NEXA03_DI1".
        for (int p = 1; p <= 16; ++p) {
            const int kind = m_identity.sub[static_cast<std::size_t>(p - 1)];
            if (kind > 5) continue;
            const TKelbusSubModuleRow& sub = KelbusSubModule(kind);
            const std::string prefix = "NEXA" + IntToStrZero(p, 2) + "_";
            const auto place = static_cast<std::uint8_t>(kind);
            MakeGroup(TNodRessKelBus_DI::StaticClass(), std::string(prefix) + "DI", sub.di, index, place);
            MakeGroup(TNodRessKelBus_DO::StaticClass(), std::string(prefix) + "DO", sub.dout, index, place);
            MakeGroup(TNodRessKelBus_AI::StaticClass(), std::string(prefix) + "AI", sub.ai, index, place);
            MakeGroup(TNodRessKelBus_AO::StaticClass(), std::string(prefix) + "AO", sub.ao, index, place);
        }
    } else if (m_row != kKelbusRowNexa) {
        MakeGroup(TNodRessKelBus_DI::StaticClass(), "DI", m_identity.di, index, 5);
        // Regulator and valve modules have regulated valves, a pilot-wire module four zones and no analogue
        // output, in place of their digital outputs.
        const TNodClass& valve = TNodRessKelBus_PID_SVA::StaticClass();
        if (m_row == kKelbusRowRegulator) {
            MakeGroup(valve, "SV", 1, index, 5);
        } else if (m_row == kKelbusRowValves) {
            MakeGroup(valve, "SV", 4, index, 5);
        } else if (m_row == kKelbusRowDIValves) {
            MakeGroup(valve, "SV", 2, index, 5);
        } else if (m_row == kKelbusRowPilotWire) {
            // With the count at 0, the analogue output group below creates nothing for this
            // module.
            m_identity.ao = 0;
            MakeGroup(TNodRessKelBus_FP::StaticClass(), "FP", 4, index, 5);
        } else {
            MakeGroup(TNodRessKelBus_DO::StaticClass(), "DO", m_identity.dout, index, 5);
        }
        MakeGroup(TNodRessKelBus_AI::StaticClass(), "AI", m_identity.ai, index, 5);
        MakeGroup(TNodRessKelBus_AO::StaticClass(), "AO", m_identity.ao, index, 5);
        MakeSerialChannels(index);
        // A badge reader's block comes after every other channel's: the reader reads to the answer's end.
        if (m_row == kKelbusRowKeyReader) MakeGroup(TNodRessKBKeyReader::StaticClass(), "KeyReader", 1, index, 5);
    }
    // The index stands one past the last channel used. For the Nexa row no group was made, so the
    // count is 0 and the clean-up below removes any channel left directly under the site.
    m_channelCount = index - 1;
    // Items beyond the last index used go.
    for (std::size_t i = ChildCount(); i > 0; --i) {
        TNod* child = ChildAt(static_cast<int>(i));
        if (dynamic_cast<TKelbusChannel*>(child) != nullptr && child->CreationTag() > m_channelCount) FreeChild(*child);
    }
}

// Appends the blocks of all channels in index order for a poll.
void TNodRessKelBusSite::BuildRequest(std::string& request)
{
    // One serial channel is served per poll, in rotation: with three, the turn goes 1, 2, 3 and
    // back to 1.
    if (m_identity.com > 0) m_comTurn = m_comTurn % m_identity.com + 1;
    for (int i = 1; i <= m_channelCount; ++i) {
        TKelbusChannel* channel = ChannelAt(i);
        // Stops at a gap rather than skipping it: the blocks carry no channel number, so
        // everything after a missing one would stand in the wrong position.
        if (channel == nullptr) break;
        // Of the serial channels, the one whose turn it is sends its block, which ends the request.
        if (auto* com = dynamic_cast<TNodKelBUS_COM*>(channel)) {
            if (com->ComNumber() != m_comTurn) continue;
            com->ComRequest(request);
            break;
        }
        channel->KelbusRequest(request);
    }
}

// Walks the answer with one shared position that each channel moves past its own block: an input
// that takes two bytes at 6 leaves the next channel to start at 8. A channel must therefore
// consume its full block even where it ignores part of it.
void TNodRessKelBusSite::DecodeReply(std::string_view answer, std::size_t end, std::size_t at)
{
    // Cut at the end given by the length byte, so a channel that reads to the end does not take
    // the CRC for data; the minimum covers an answer shorter than it declares.
    const std::string_view body = answer.substr(0, std::min(end, answer.size()));
    // Index of the first three-point valve, 0 for none. It lets the second pass start there and is
    // skipped altogether for modules without such valves.
    int firstValve = 0;
    for (int i = 1; i <= m_channelCount && at < body.size(); ++i) {
        TKelbusChannel* channel = ChannelAt(i);
        if (channel == nullptr) break;
        channel->KelbusAnswer(body, at);
        if (firstValve == 0 && channel->ValveKind() == TKelbusValve::ThreePoint) firstValve = i;
    }
    // The motions of the three-point valves follow all the channels' blocks, one word each.
    if (firstValve == 0) return;
    for (int i = firstValve; i <= m_channelCount && at < body.size(); ++i) {
        TKelbusChannel* channel = ChannelAt(i);
        if (channel == nullptr) break;
        if (channel->ValveKind() == TKelbusValve::ThreePoint) channel->KelbusValveMotion(body, at);
    }
}

void TNodRessKelBusSite::AppendValveCommands(std::string& request)
{
    // The settings byte says the module kind's valve layout; modules with several valves take a mask of
    // the valves whose command is new.
    std::uint8_t kind = 0;
    if (m_row == kKelbusRowRegulator) kind = 2;
    if (m_row == kKelbusRowValves) kind = 3;
    if (m_row == kKelbusRowDIValves) kind = 6;
    request += static_cast<char>(kind);
    // The mask stands before the commands but is known only after them, so its place is kept and
    // filled in at the end. The position is stored as an index, because the string may move its
    // memory as it grows.
    const std::size_t maskAt = request.size();
    const bool withMask = kind == 3 || kind == 6;
    if (withMask) request += '\0';
    std::uint8_t mask = 0;
    int valve = 0;
    for (int i = 1; i <= m_channelCount; ++i) {
        TKelbusChannel* channel = ChannelAt(i);
        if (channel == nullptr || channel->ValveKind() == TKelbusValve::None) continue;
        // The call comes first in the condition, so the valve's bytes are appended even where the
        // mask has no bit left. Bits count valves, not channels: with four valves at indexes 5 to
        // 8, new commands for the second and fourth give 0x0A.
        if (channel->KelbusValveCommand(request) && valve < 8) mask |= static_cast<std::uint8_t>(1U << valve);
        ++valve;
    }
    if (withMask) request[maskAt] = static_cast<char>(mask);
}

// Chooses the next frame by priority: identification while unconnected, a wink change, an output
// command, a valve command, and otherwise a poll. It puts the result in m_pending, where
// TakeRequest finds it.
void TNodRessKelBusSite::BuildNext()
{
    // Six bytes with code 0 and no data; the branches replace the code, append data, and the
    // length is corrected at the end.
    std::string request = KelbusMakeFrame(0, m_identity.id, "");
    auto setCode = [&](std::uint8_t code) { request[0] = static_cast<char>(code); };
    bool built = false;
    if (!m_connected) {
        setCode(static_cast<std::uint8_t>(TKelbusCode::GetIdent));
        built = true;
    } else if (m_winkRequest != 0) {
        setCode(m_winkRequest == 1 ? 27 : 28);
        // Cleared as the frame is built, not when the module confirms it, so each wink change is
        // sent once.
        m_winkRequest = 0;
        built = true;
    } else if (!m_commandTurn && (m_wantDO || m_wantAO)) {
        const std::uint8_t code = m_wantDO ? 6 : 8;
        setCode(code);
        // The size before any output was added. If it has not changed after the loop, no plain
        // output contributed and the valves are asked instead.
        const std::size_t head = request.size();
        for (int i = 1; i <= m_channelCount; ++i) {
            TKelbusChannel* channel = ChannelAt(i);
            if (channel != nullptr && (code == 8 || channel->ValveKind() == TKelbusValve::None))
                (void)channel->KelbusCommand(code, request);
        }
        // A module without plain digital outputs takes its valves' output bytes instead.
        if (code == 6 && request.size() == head) {
            for (int i = 1; i <= m_channelCount; ++i) {
                TKelbusChannel* channel = ChannelAt(i);
                if (channel != nullptr && channel->ValveKind() != TKelbusValve::None)
                    (void)channel->KelbusCommand(code, request);
            }
        }
        (m_wantDO ? m_wantDO : m_wantAO) = false;
        m_commandTurn = true;
        built = true;
    } else if (!m_commandTurn && m_wantValve) {
        setCode(11);
        AppendValveCommands(request);
        m_wantValve = false;
        m_commandTurn = true;
        built = true;
    }
    if (!built) {
        setCode(static_cast<std::uint8_t>(TKelbusCode::Poll));
        BeforeRequest();
        BuildRequest(request);
        m_commandTurn = false;
    }
    // Leaves two bytes for the CRC within the longest frame of 255. The length byte counts what
    // follows it: with three output bytes the frame has 9 bytes and the length is 7. At the limit
    // of 253 it is 251, which still fits in a byte.
    request.resize(std::min(request.size(), kKelbusFrameMax - 2));
    request[1] = static_cast<char>(request.size() - 2);
    m_pending = std::move(request);
}

// One step of the site, in an order that matters: pending channel changes, connection, status,
// silence, the stored answer, and last the next request. The channels are made before the answer
// is read and the request is built, so both follow the same layout.
void TNodRessKelBusSite::SiteTick()
{
    if (m_rebuild) {
        m_rebuild = false;
        CreateChannels();
    }
    if (m_activity) {
        m_activity = false;
        // Any frame heard since the last step connects the site, whatever its content; the change
        // is signalled only on the transition.
        if (!m_connected) {
            m_connected = true;
            ChangedById(TKelbusSiteProp::Connected);
        }
    }
    if (m_lastStatus >= 2) {
        // Status 2 sets bit 0, status 7 bit 5, and everything from 17 up shares bit 15. The bits
        // accumulate; nothing in this step clears them.
        const auto bits = static_cast<std::int16_t>(m_error | (1 << std::min(m_lastStatus - 2, 15)));
        if (bits != m_error) {
            m_error = bits;
            ChangedById(TKelbusSiteProp::Error);
        }
    }
    m_lastStatus = 0;
    // In the step that disconnects the site, decoding and building are left out; they resume with
    // the next step.
    const bool silent = m_connected && Uptime() - m_lastAnswer >= kSilenceSeconds;
    if (silent) Disconnect();
    if (!silent) {
        if (m_answer.size() > 1) {
            // The length byte counts the identifier and the data, so adding the two bytes before
            // them gives the end of the data without the CRC. A length of 8 gives 10, with data at
            // positions 6 to 9; at 6 or less there is nothing to decode.
            const std::size_t end = static_cast<std::size_t>(static_cast<std::uint8_t>(m_answer[1])) + 2;
            if (end > kKelbusDataAt) DecodeReply(m_answer, end, kKelbusDataAt);
        }
        m_answer.clear();
        if (m_requestTakenMs >= 0) {
            // The time the module took: kept when larger; a request without answer runs out after twice the
            // answer time-out.
            const int delay = TickDistance(m_requestTakenMs, MsNow());
            // A negative m_requestTakenMs means that no request is outstanding. It is set so
            // either by an answer or by the time-out, and only an answer enters the maximum delay.
            if (m_answered) {
                if (delay > m_stats.delayMax) m_stats.delayMax = static_cast<std::uint16_t>(delay);
                m_requestTakenMs = -1;
            } else if (delay >= 2 * kAnswerTimeoutMs) {
                m_requestTakenMs = -1;
            }
        }
        m_answered = false;
        // One exchange at a time: a new frame is built only when the last one has been answered or
        // given up and none is waiting to be taken.
        if (m_requestTakenMs < 0 && m_pending.empty()) BuildNext();
    }
    SetFault(Active() && !m_connected);
    SetWitnessInput(Active() && !m_connected);
}

void TNodRessKelBusSite::Process()
{
    // Tells StateChanged that the base class really ran a cycle.
    m_cycled = true;
    SiteTick();
}

std::string TNodRessKelBusSite::GetValueText()
{
    if (!Active()) return StatusWord(2);
    return StatusWord(m_connected ? 1 : 0);
}

// ---- TNodRessKelBusFolder ---------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessKelBusFolder::kProps[] = {
    NodProp(TKelbusFolderProp::Connected, "Connected", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Member<&TNodRessKelBusFolder::m_connected>(),
    NodProp(TKelbusFolderProp::Count, "Count", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessKelBusFolder::m_count>(),
    NodProp(TKelbusFolderProp::CountOk, "CountOk", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessKelBusFolder::m_countOk>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessKelBusFolder, TNodRess, ClassInfo(1, 563, kDefaultIcon, kTextFolder))

void TNodRessKelBusFolder::SetConnected(bool on)
{
    if (on == m_connected) return;
    m_connected = on;
    ChangedById(TKelbusFolderProp::Connected);
}

// With the current site cleared, the next NextSite starts a round at the first site and drops the
// counts of the unfinished one.
void TNodRessKelBusFolder::Forget(const TNodRessKelBusSite& site)
{
    if (m_current == &site) m_current = nullptr;
}

// Ends the turn of the current site and begins the next one's, exchanging the caller's working
// statistics on the way. With three sites, three calls return them in child order; the fourth
// publishes a Count of 3 and returns the first again. Null when the folder has no site.
TNodRessKelBusSite* TNodRessKelBusFolder::NextSite(KelbusStats& moduleRecord)
{
    // Only these six values go back to the site. It counts frames, status errors and the like in
    // its own record during its turn, and copying the whole record would overwrite those. A
    // disabled record belongs to no site and is not copied.
    if (m_current != nullptr && moduleRecord.enabled) {
        KelbusStats& s = m_current->Stats();
        s.frame = moduleRecord.frame;
        s.parity = moduleRecord.parity;
        s.overload = moduleRecord.overload;
        s.crc = moduleRecord.crc;
        s.len = moduleRecord.len;
        s.delayMax = moduleRecord.delayMax;
    }
    // The sites in child order; the one after the current, or the first when the round ends.
    TNodRessKelBusSite* first = nullptr;
    TNodRessKelBusSite* next = nullptr;
    // Becomes true behind the current site, so the first site seen after that is the next. If the
    // current one is last, or no longer a child, none is found and the round ends.
    bool passed = m_current == nullptr;
    for (std::size_t i = 0; i < ChildCount(); ++i) {
        auto* site = dynamic_cast<TNodRessKelBusSite*>(ChildAt(static_cast<int>(i) + 1));
        if (site == nullptr) continue;
        if (first == nullptr) first = site;
        if (passed && next == nullptr && site != m_current) next = site;
        if (site == m_current) passed = true;
    }
    if (m_current == nullptr) {
        // A start (or a restart): the round begins with the first site, its timing with the first round end.
        m_roundCount = 0;
        m_roundOk = 0;
        next = first;
    } else if (next == nullptr) {
        // The round ends.
        if (m_count != m_roundCount) {
            m_count = m_roundCount;
            ChangedById(TKelbusFolderProp::Count);
        }
        if (m_countOk != m_roundOk) {
            m_countOk = m_roundOk;
            ChangedById(TKelbusFolderProp::CountOk);
        }
        m_roundCount = 0;
        m_roundOk = 0;
        const std::int32_t now = MsNow();
        if (m_roundStartMs >= 0) {
            const std::int32_t round = TickDistance(m_roundStartMs, now);
            // 0 and 65535 are the starting values of the longest and shortest round, which
            // RoundText shows as dashes, so a measurement equal to either is left out.
            if (round != 0 && round != 65535) {
                m_shortest = std::min(m_shortest, round);
                m_longest = std::max(m_longest, round);
            }
        }
        m_roundStartMs = now;
        next = first;
    }
    m_current = next;
    if (m_current == nullptr) {
        KelbusStatsReset(false, moduleRecord);
        return nullptr;
    }
    // The caller goes on counting from the site's own figures, which is why the six values can
    // simply be stored back at the next call.
    moduleRecord = m_current->Stats();
    ++m_roundCount;
    if (m_current->Connected()) ++m_roundOk;
    return m_current;
}

// The first site in child order wins if two carry the same identifier; null when none does.
TNodRessKelBusSite* TNodRessKelBusFolder::SiteById(std::uint32_t id) const
{
    for (std::size_t i = 0; i < ChildCount(); ++i) {
        auto* site = dynamic_cast<TNodRessKelBusSite*>(
            const_cast<TNodRessKelBusFolder*>(this)->ChildAt(static_cast<int>(i) + 1));
        if (site != nullptr && site->ModuleId() == id) return site;
    }
    return nullptr;
}

// Finds the site of a module that has identified itself, or creates one. A site already known is
// returned as it stands, without applying the identity. Null when the module type is unknown,
// there is no resource folder or the creation fails.
TNodRessKelBusSite* TNodRessKelBusFolder::SiteForIdentity(const TKelbusIdentity& identity)
{
    if (TNodRessKelBusSite* site = SiteById(identity.id)) return site;
    const int row = KelbusModuleFind(identity);
    TNodFolderRessource* folder = ResourceFolder();
    if (row == kKelbusRowUnknown || folder == nullptr) return nullptr;
    const std::string name = FreeChildName("EXT", 3);
    // A Nexa master carries its slot modules, a visual module its terminal, a GSM module has its radio level;
    // every other module is a plain site.
    const TNodClass* gsm = KelbusGsmSiteClass(row);
    const TNodClass& cls = row == kKelbusRowNexa ? TNodRessNEXA507::StaticClass()
        : row == kKelbusRowVisual                ? TNodRessKelBusVisual::StaticClass()
        : gsm != nullptr                         ? *gsm
                                                 : TNodRessKelBusSite::StaticClass();
    auto* site = dynamic_cast<TNodRessKelBusSite*>(folder->CreateResourceNamed(cls, this, name));
    if (site == nullptr) return nullptr;
    // Before the title is set, because this call determines the row from which the module's name
    // is taken.
    site->ApplyIdentity(identity);
    (void)site->SetPropText(TRessProp::Title, KelbusModuleName(site->Row()));
    return site;
}

void TNodRessKelBusFolder::DeleteSites()
{
    // Cleared before the sites go, so that the pointer does not outlive the site it refers to.
    m_current = nullptr;
    for (std::size_t i = ChildCount(); i > 0; --i) {
        TNod* child = ChildAt(static_cast<int>(i));
        if (dynamic_cast<TNodRessKelBusSite*>(child) != nullptr) FreeChild(*child);
    }
}

// Besides the timing, this drops the current site, so polling starts over at the first one and the
// unfinished round is not counted.
void TNodRessKelBusFolder::Restart()
{
    m_roundStartMs = -1;
    m_shortest = 65535;
    m_longest = 0;
    m_current = nullptr;
}

// Measures anew without disturbing the round in progress. The next round end only sets the
// starting mark and the one after gives the first duration, so a part of a round is not taken for
// a whole one.
void TNodRessKelBusFolder::RestartTiming()
{
    m_roundStartMs = -1;
    m_shortest = 65535;
    m_longest = 0;
}

// The witness is on while the last complete round found at least one site unconnected.
void TNodRessKelBusFolder::Process() { SetWitnessInput(Active() && m_count != m_countOk); }

// ---- the folder's tabs: I/O Management (32) and Statistics (33)

namespace {

constexpr std::int32_t kFolderIOPage = 32;
constexpr std::int32_t kFolderStatisticsPage = 33;

namespace TFolderButton {
// The four codes of the I/O tab must stay consecutive: OnWebCommand accepts them as the range from
// EnableInputs to DisableOutputs.
inline constexpr int EnableInputs = 25;
inline constexpr int DisableInputs = 26;
inline constexpr int EnableOutputs = 27;
inline constexpr int DisableOutputs = 28;
inline constexpr int Initialize = 29;
} // namespace TFolderButton

namespace TFolderText {
inline constexpr std::int32_t IOManagement = 4947001;
inline constexpr std::int32_t Summary = 4947201;
inline constexpr std::int32_t EnableInputs = 4947601;
inline constexpr std::int32_t DisableInputs = 4947801;
inline constexpr std::int32_t EnableOutputs = 4948001;
inline constexpr std::int32_t DisableOutputs = 4948201;
inline constexpr std::int32_t AcquisitionLoop = 4948401;
inline constexpr std::int32_t MinimumRound = 4948601;
inline constexpr std::int32_t MaximumRound = 4948801;
inline constexpr std::int32_t Initialize = 4949001;
inline constexpr std::int32_t Statistics = 1620081;
} // namespace TFolderText

// The values index kKindNames and the arrays of the summary, so all of them must keep this order.
// kKindNone marks a node that is no channel and is not an index; ForEachChannel does not pass it
// to its visitor.
enum TChannelKind : int {
    kKindDI,
    kKindDO,
    kKindAI,
    kKindAO,
    kKindSV,
    kKindFP,
    kKindNone
};
constexpr std::array<std::string_view, 6> kKindNames { "DI", "DO", "AI", "AO", "SV", "FP" };

// The summary's kind of a channel resource; `weight` the outputs it stands for (2 for a two-output valve).
TChannelKind ChannelKindOf(TNod& node, int& weight)
{
    weight = 1;
    if (dynamic_cast<TNodRessKelBus_DI*>(&node) != nullptr || dynamic_cast<TNodRessNexaDI*>(&node) != nullptr)
        return kKindDI;
    if (dynamic_cast<TNodRessKelBus_AI*>(&node) != nullptr || dynamic_cast<TNodRessNexaAI*>(&node) != nullptr)
        return kKindAI;
    if (dynamic_cast<TNodRessKelBus_DO*>(&node) != nullptr) return kKindDO;
    if (dynamic_cast<TNodRessKelBus_SV2DO*>(&node) != nullptr) {
        weight = 2;
        return kKindDO;
    }
    // A valve-position channel is an analogue output in its alternative form.
    if (dynamic_cast<TNodRessKelBus_AO*>(&node) != nullptr || dynamic_cast<TNodRessKelBus_AV*>(&node) != nullptr)
        return kKindAO;
    if (dynamic_cast<TNodRessKelBus_SVA*>(&node) != nullptr || dynamic_cast<TNodRessKelBus_PID_SVA*>(&node) != nullptr)
        return kKindSV;
    if (dynamic_cast<TNodRessKelBus_FP*>(&node) != nullptr) return kKindFP;
    return kKindNone;
}

// Everything else counts as output, so enabling or disabling the outputs also reaches the
// regulated valves and the pilot-wire zones.
bool IsInputKind(TChannelKind kind) { return kind == kKindDI || kind == kKindAI; }

// Every channel resource below a node (the sites' channels, a Nexa master's slot modules' channels).
template <typename F> void ForEachChannel(TNod& node, const F& visit)
{
    for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
        // A node about to be removed is passed over together with everything below it.
        if (child->IsDoomed()) continue;
        int weight = 1;
        const TChannelKind kind = ChannelKindOf(*child, weight);
        if (kind != kKindNone) {
            if (auto* ress = child->As<TNodRess>()) visit(*ress, kind, weight);
            // The walk does not go below a channel; only nodes that are no channel themselves are
            // searched further.
            continue;
        }
        ForEachChannel(*child, visit);
    }
}

std::string RoundText(std::int32_t ms)
{
    return ms == 0 || ms == 65535 ? std::string("-----") : std::to_string(ms) + " ms";
}

} // namespace

TNodRessKelBusFolder::TSummary TNodRessKelBusFolder::Summary()
{
    TSummary summary;
    ForEachChannel(*this, [&summary](TNodRess& ress, TChannelKind kind, int weight) {
        summary.total[kind] += weight;
        if (ress.Enabled()) ++summary.enabled[kind];
    });
    return summary;
}

void TNodRessKelBusFolder::EnableKinds(bool inputs, bool on)
{
    ForEachChannel(*this, [inputs, on](TNodRess& ress, TChannelKind kind, int /*weight*/) {
        // Only channels in the other state are written, and the result is ignored, so one that
        // refuses does not stop the rest.
        if (IsInputKind(kind) == inputs && ress.Enabled() != on) (void)ress.SetBool(on);
    });
}

void TNodRessKelBusFolder::EnableInputs(bool on) { EnableKinds(true, on); }

void TNodRessKelBusFolder::EnableOutputs(bool on) { EnableKinds(false, on); }

void TNodRessKelBusFolder::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    html.WriteNodTabIntl(TFolderText::IOManagement, this, 0, "", kFolderIOPage);
    html.WriteNodTabIntl(TFolderText::Statistics, this, 0, "", kFolderStatisticsPage);
}

void TNodRessKelBusFolder::ParameterPage(THTMLPage& html)
{
    const std::int32_t tab = html.PageMode();
    if (tab != kFolderIOPage && tab != kFolderStatisticsPage) {
        TNodRess::ParameterPage(html);
        return;
    }
    // Other users see the figures of both tabs but get no buttons; OnWebCommand repeats the test
    // for the commands themselves.
    const bool installer = html.UserLevel() >= 3 && html.MayWrite(*this);
    html.FormTableBegin(300, 23);
    if (tab == kFolderIOPage) {
        const TSummary summary = Summary();
        html.WriteSectionRowIntl(TFolderText::Summary);
        for (std::size_t kind = 0; kind < kKindNames.size(); ++kind)
            html.WriteTextRow(
                kKindNames[kind], std::to_string(summary.enabled[kind]) + "/" + std::to_string(summary.total[kind]));
    } else {
        html.WriteSectionRowIntl(TFolderText::AcquisitionLoop);
        html.WriteTextRow(IntlText(TFolderText::MinimumRound), RoundText(m_shortest));
        html.WriteTextRow(IntlText(TFolderText::MaximumRound), RoundText(m_longest));
    }
    html.TableEnd();
    if (!installer) return;
    html.ButtonBarBegin();
    if (tab == kFolderIOPage) {
        html.WriteSubmitButtonIntl(TFolderButton::EnableInputs, TFolderText::EnableInputs, 190, 0);
        html.WriteSubmitButtonIntl(TFolderButton::DisableInputs, TFolderText::DisableInputs, 190, 0);
        html.WriteSubmitButtonIntl(TFolderButton::EnableOutputs, TFolderText::EnableOutputs, 190, 0);
        html.WriteSubmitButtonIntl(TFolderButton::DisableOutputs, TFolderText::DisableOutputs, 190, 0);
    } else {
        html.WriteSubmitButtonIntl(TFolderButton::Initialize, TFolderText::Initialize, 110, 0);
    }
    html.ButtonBarEnd();
}

void TNodRessKelBusFolder::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    const std::int32_t tab = html.PageMode();
    // A command belongs here only if its code fits the tab it came from. Anything else goes to the
    // base class, whereas an own command that fails the permission test below is dropped.
    const bool own
        = (tab == kFolderIOPage && code >= TFolderButton::EnableInputs && code <= TFolderButton::DisableOutputs)
        || (tab == kFolderStatisticsPage && code == TFolderButton::Initialize);
    if (!own) {
        TNodRess::OnWebCommand(html, text, code);
        return;
    }
    // Only a POST of the tab's own form, by an installer who may write the folder.
    if (!html.IsPostRequest() || html.UserLevel() < 3 || !html.MayWrite(*this)) return;
    switch (code) {
    case TFolderButton::EnableInputs:
        EnableInputs(true);
        break;
    case TFolderButton::DisableInputs:
        EnableInputs(false);
        break;
    case TFolderButton::EnableOutputs:
        EnableOutputs(true);
        break;
    case TFolderButton::DisableOutputs:
        EnableOutputs(false);
        break;
    // Only Initialize can arrive here, since the test above lets no other code through.
    default:
        RestartTiming();
        break;
    }
}

std::string TNodRessKelBusFolder::GetValueText()
{
    if (!Active()) return StatusWord(2);
    if (!m_connected) return StatusWord(0);
    // A connected folder adds the figures of the last complete round, such as "(3/4)" when three
    // of four sites were connected.
    return StatusWord(1) + " (" + std::to_string(m_countOk) + "/" + std::to_string(m_count) + ")";
}

// ---- TNodRessKelBus_DI ------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessKelBus_DI::kProps[] = {
    NodProp(37, "Integration", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_DI::m_integration>()
        .Range(0, 7),
    NodProp(38, "Not", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodRessKelBus_DI::m_not>(),
    NodProp(39, "MinPulse", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_DI::m_minPulse>()
        .Range(0, 1893455999),
    NodProp(40, "Fall", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodRessKelBus_DI::m_fall>(),
    NodProp(41, "Clear", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(15, 1),
    NodProp(42, "CountIndex", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_DI::m_countIndex>()
        .Range(0, 2147483647),
};
DORVAN_NOD_CLASS_DEF(TNodRessKelBus_DI, TNodRessBasicDigitalIn, ClassInfoFixed(1, 565, kDefaultIcon, kTextDI))

void TNodRessKelBus_DI::KelbusRequest(std::string& request)
{
    request += static_cast<char>(KelbusDIRequestByte(static_cast<std::uint8_t>(m_integration), m_moduleBit, Fault()));
}

// Takes a state byte and a counter byte. The bit is stored here and reaches the resource's value
// through ReadInput.
void TNodRessKelBus_DI::KelbusAnswer(std::string_view answer, std::size_t& at)
{
    const std::uint8_t state = KelbusTakeByte(answer, at);
    const std::uint8_t counter = KelbusTakeByte(answer, at);
    const bool bit = (state & 1) != 0;
    // After an accepted change the bit is held for m_minPulse seconds. With 5, a change at uptime
    // 100 blocks the opposite one until 105; a pulse that ends before then still shows for the
    // whole time, and the next answer after it brings the bit up to date.
    if (bit != m_moduleBit && Uptime() >= m_pulseUntil) {
        m_moduleBit = bit;
        m_pulseUntil = Uptime() + m_minPulse;
    }
    SetFault((state & 0x10) != 0);
    // The first counter value serves only as a reference, since what the module had counted before
    // must not be added to the total.
    if (!m_counterKnown) {
        m_counterKnown = true;
        m_lastCounter = counter;
        return;
    }
    if (counter != m_lastCounter) {
        auto* clear = dynamic_cast<TNodPropIOInBoolean*>(ChildById(41));
        if (clear == nullptr || !clear->Read()) {
            // Added in 64 bits and capped, so that the total stops at 2147483647 instead of
            // overflowing.
            const std::int64_t sum = std::int64_t { m_countIndex } + KelbusCounterStep(m_lastCounter, counter);
            m_countIndex = static_cast<std::int32_t>(std::min<std::int64_t>(sum, 2147483647));
            ChangedById(42);
        }
        // Follows the module even while Clear is on, so pulses from that time are not added once
        // it is released.
        m_lastCounter = counter;
    }
}

// Comparing for inequality inverts the bit when m_not is set: a module bit of 0 is then stored as
// true.
void TNodRessKelBus_DI::ReadInput() { StoreInput(m_moduleBit != m_not); }

void TNodRessKelBus_DI::Process()
{
    TNodRessBasicDigitalIn::Process();
    auto* clear = dynamic_cast<TNodPropIOInBoolean*>(ChildById(41));
    if (clear != nullptr && clear->Read() && m_countIndex != 0) {
        m_countIndex = 0;
        ChangedById(42);
    }
}

// ---- TNodRessKelBus_DO ------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessKelBus_DO::kProps[] = {
    NodProp(37, "InLink", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(3, 1),
    NodProp(38, "BackValue", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Member<&TNodRessKelBus_DO::m_backValue>(),
    NodProp(39, "NotDO", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodRessKelBus_DO::m_notDO>(),
    NodProp(40, "DefDO", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodRessKelBus_DO::m_defDO>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessKelBus_DO, TNodRessBasicDigitalOut, ClassInfoFixed(1, 566, kDefaultIcon, kTextDO))

void TNodRessKelBus_DO::KelbusRequest(std::string& request)
{
    // Bit 0 carries the present output and bit 7 the default state from DefDO.
    request += static_cast<char>((OutputValue() ? 0x01 : 0x00) | (m_defDO ? 0x80 : 0x00));
}

// Compares the module's read-back with the wanted output. Each answer that differs asks for
// another command, so a lost command is repeated after a later poll until the two agree. The
// second byte has no use here but must be taken to keep the position for the next channel.
void TNodRessKelBus_DO::KelbusAnswer(std::string_view answer, std::size_t& at)
{
    const bool back = (KelbusTakeByte(answer, at) & 1) != 0;
    (void)KelbusTakeByte(answer, at);
    if (back != m_backValue) {
        m_backValue = back;
        ChangedById(38);
    }
    if (OutputValue() != m_backValue && Site() != nullptr) Site()->WantDigitalCommand();
}

bool TNodRessKelBus_DO::KelbusCommand(std::uint8_t code, std::string& request)
{
    // The site offers an analogue command (code 8) to every channel, so an output has to refuse
    // codes that are not its own or its byte would shift the others.
    if (code != 6) return false;
    request += static_cast<char>(OutputValue() ? 0x01 : 0x00);
    return true;
}

void TNodRessKelBus_DO::ReadInput()
{
    auto* input = m_inLink.Get(*this, 37);
    // A missing input reads as off.
    StoreInput(input != nullptr && input->Read());
}

void TNodRessKelBus_DO::SetFromText(int flag, std::string_view text)
{
    RessSetInputFromText(m_inLink.Get(*this, 37), flag, text);
}

void TNodRessKelBus_DO::ChildRemoved(TNod& child)
{
    // The child may be the one m_inLink found earlier, so it is forgotten before the base class
    // deals with the removal.
    m_inLink.Forget(child);
    TNodRessBasicDigitalOut::ChildRemoved(child);
}

// ---- TNodRessKelBus_AI ------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessKelBus_AI::kProps[] = {
    NodProp(48, "Filter", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodRessKelBus_AI::m_filter>(),
    NodProp(49, "Offset", TNodPropVirtualLong::StaticClass, kRessPropSaved).Member<&TNodRessKelBus_AI::m_offset>(),
    NodProp(50, "Convert", TNodPropConvert::StaticClass, kRessPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodRessKelBus_AI, TNodRessBasicAnalog, ClassInfoFixed(1, 567, kDefaultIcon, kTextAI))

void TNodRessKelBus_AI::KelbusRequest(std::string& request)
{
    // A resistance sensor asks the module for its measuring current.
    const auto* convert = dynamic_cast<const TNodPropConvert*>(ChildById(50));
    request += static_cast<char>(convert != nullptr && ConvertIsResistive(*convert) ? 0x80 : 0x00);
}

void TNodRessKelBus_AI::KelbusAnswer(std::string_view answer, std::size_t& at)
{
    const std::uint8_t b0 = KelbusTakeByte(answer, at);
    const std::uint8_t b1 = KelbusTakeByte(answer, at);
    std::int32_t raw = KelbusAIRaw(b0, b1);
    if (m_filter) {
        // Five-sample window, the first sample filling it; the mean of the window.
        if (m_samples == 0) m_window.fill(raw);
        m_window[m_samples % m_window.size()] = raw;
        // The number goes up by two: 0, 2, 4, 6, 8, and so through the slots 0, 2, 4, 1 and 3.
        // After 250 it continues with 2, which keeps that slot order, fits in a byte and does not
        // return to 0, so the window is not filled again.
        m_samples = static_cast<std::uint8_t>((m_samples + 1) % 250 + 1);
        std::int64_t sum = 0;
        for (std::int32_t v : m_window) sum += v;
        raw = static_cast<std::int32_t>(sum / static_cast<std::int64_t>(m_window.size()));
    }
    m_raw = raw;
}

void TNodRessKelBus_AI::ReadInput()
{
    const int row = Site() != nullptr ? Site()->Row() : 0;
    // Summed in 64 bits, since the raw value and a large offset together may exceed 32 bits.
    const std::int64_t counts = std::int64_t { m_raw } + m_offset;
    if (row == kKelbusRowMixed10 || row == kKelbusRowVisual) {
        // These two module types deliver sixteenths of a unit, so 400 counts give 25.0, and the
        // Convert property is not used for them.
        StoreInput(static_cast<double>(counts) * 0.0625);
        return;
    }
    const auto* convert = dynamic_cast<const TNodPropConvert*>(ChildById(50));
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        counts, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    // The conversion gets the value limited to 32 bits; without a Convert property the counts
    // themselves are the value.
    StoreInput(convert != nullptr ? ConvertRawValue(*convert, clamped) : static_cast<double>(counts));
}

// ---- TNodRessKelBus_AO ------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessKelBus_AO::kProps[] = {
    NodProp(48, "InLink", TNodPropIOInAnalog::StaticClass, kRessPropSaved).Io(3, 1),
    NodProp(49, "DefAO", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessKelBus_AO::m_defAO>()
        .Range(0, 100),
};
DORVAN_NOD_CLASS_DEF(TNodRessKelBus_AO, TNodRessBasicAnalog, ClassInfoFixed(1, 568, kDefaultIcon, kTextAO))

TNodRessKelBus_AO::TNodRessKelBus_AO() { SetOutputRange(0, 100); }

void TNodRessKelBus_AO::KelbusRequest(std::string& request)
{
    // A poll carries only the default value; the present output travels in the command frame.
    request += static_cast<char>(KelbusPercentToByte(m_defAO));
}

void TNodRessKelBus_AO::KelbusAnswer(std::string_view answer, std::size_t& at)
{
    (void)KelbusTakeByte(answer, at);
    // The first byte of the block is passed over and the second holds the module's value. A
    // difference from m_command asks for an analogue command, again after every answer until both
    // agree.
    m_moduleValue = KelbusTakeByte(answer, at);
    if (m_moduleValue != m_command && Site() != nullptr) Site()->WantAnalogCommand();
}

bool TNodRessKelBus_AO::KelbusCommand(std::uint8_t code, std::string& request)
{
    if (code != 8) return false;
    // Two bytes per output, a zero and then the value, in the same order as in the answer.
    request += '\0';
    request += static_cast<char>(m_command);
    return true;
}

void TNodRessKelBus_AO::ReadInput()
{
    auto* input = m_inLink.Get(*this, 48);
    StoreInput(input != nullptr ? input->Read() : 0.0);
}

// The percentage is converted once and kept in the module's own byte form, so the comparison with
// the read-back is exact and rounding cannot cause endless commands.
void TNodRessKelBus_AO::WriteOutput() { m_command = KelbusPercentToByte(Output()); }

void TNodRessKelBus_AO::SetFromText(int flag, std::string_view text)
{
    auto* input = m_inLink.Get(*this, 48);
    // A linked input takes its value from the link and is not overwritten by a text; other flags
    // than 0 are ignored.
    if (input == nullptr || input->IsLinked() || flag != 0) return;
    QodValue value;
    QodSetDouble(value, StrToFloatS(text));
    (void)input->SetValue(value);
}

void TNodRessKelBus_AO::ChildRemoved(TNod& child)
{
    // As with the digital output, the remembered input is dropped before the base class handles
    // the removal.
    m_inLink.Forget(child);
    TNodRessBasicAnalog::ChildRemoved(child);
}

void RegisterKelbusClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessKelBusFolder::StaticClass());
    registry.Register(TNodRessKelBusSite::StaticClass());
    registry.Register(TNodRessKelBus_DI::StaticClass());
    registry.Register(TNodRessKelBus_DO::StaticClass());
    registry.Register(TNodRessKelBus_AI::StaticClass());
    registry.Register(TNodRessKelBus_AO::StaticClass());
    RegisterKelbusPIDClasses(registry);
    RegisterKelbusFPClasses(registry);
    RegisterKelbusKeyReaderClasses(registry);
    RegisterNexaClasses(registry);
    RegisterNexa507Classes(registry);
    RegisterKelbusComClasses(registry);
    RegisterKelbusGsmClasses(registry);
    RegisterBrantClasses(registry);
}

// ---- the sprites

const TNodClass* TNodRessKelBusSite::SpriteClass() const { return &TNodSpriteExt::StaticClass(); }

void TNodRessKelBusSite::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    auto* own = sprite.As<TNodSpriteExt>();
    // A sprite of another class cannot show the module and is left as it is.
    if (own == nullptr) return;
    std::vector<TNodRess*> channels;
    // The count is limited to 0 from below, because a negative number turned into std::size_t
    // would ask for an enormous reserve.
    channels.reserve(static_cast<std::size_t>(std::max(m_channelCount, 0)));
    // A channel that is missing or is no resource goes in as null, so that position n - 1 still
    // stands for index n.
    for (int index = 1; index <= m_channelCount; ++index) channels.push_back(dynamic_cast<TNodRess*>(ChannelAt(index)));
    own->WriteModuleSprite(html, m_connected, m_identity, m_row, channels);
}

const TNodClass* TNodRessKelBusFolder::SpriteClass() const { return &TNodSpriteKelBus::StaticClass(); }

void TNodRessKelBusFolder::WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
{
    if (auto* own = sprite.As<TNodSpriteKelBus>()) own->WriteKelBusSprite(html, m_connected, m_countOk, m_count);
}
