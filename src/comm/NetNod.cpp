#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "comm/SerialHost.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <malloc.h>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::uint8_t kFlagsReadOnly = 0x9E;
constexpr std::size_t kTitleMax = 31;
constexpr std::int32_t kRestartDelay = 2; // seconds a restart keeps the medium off
constexpr std::size_t kTrimAfter = 128; // channels gone since the most held beyond which the heap is trimmed

// The value of a property read as a whole number.
std::int32_t ValueInt(const QodValue& value) { return QodGetLong(value); }

std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

constinit const TNodPropDecl TNodNet::kProps[] = {
    NodProp(1, "Status", TNodPropVirtualNetStatus::StaticClass, kFlagsSaved)
        .Get<&TNodNet::StatusNumber>()
        .Set<&TNodNet::WriteStatus>(),
    NodProp(2, "Error", TNodPropVirtualNetError::StaticClass, kFlagsSaved)
        .Get<&TNodNet::ErrorNumber>()
        .Set<&TNodNet::WriteError>(),
    NodProp(3, "Title", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodNet::m_title>()
        .Set<&TNodNet::WriteTitle>(),
    NodProp(4, "Info", TNodPropVirtualString::StaticClass, kFlagsReadOnly).Get<&TNodNet::InfoText>(),
    NodProp(5, "Report", TNodPropVirtualDataGrid::StaticClass, kFlagsReadOnly).Get<&TNodNet::ReadReport>(),
    NodProp(6, "Monitor", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Get<&TNodNet::m_monitor>()
        .Set<&TNodNet::WriteMonitor>(),
    NodProp(7, "MonitorExport", TNodPropVirtualBLOB::StaticClass, kFlagsReadOnly).Get<&TNodNet::ReadMonitorExport>(),
};
DORVAN_NOD_CLASS_DEF(TNodNet, TNodVarBoolean, ClassInfo(1, 0, 98, 0))

DORVAN_NOD_CLASS_DEF(TNodPropVirtualNetStatus, TNodPropVirtualSmall, ClassInfoDefault(2, 102))

DORVAN_NOD_CLASS_DEF(TNodPropVirtualNetError, TNodPropVirtualSmall, ClassInfoDefault(2, 103))

TNodNet::~TNodNet()
{
    // The stop closed every channel; what is left is only closed objects awaiting their reap, and any
    // channel of a network that never ran through its stop (freed without its life cycle).
    m_retired.clear();
    m_channels.clear();
    m_wakeAt.clear();
}

// ---- the chain ------------------------------------------------------------------------------------------

TCv* TNodNet::ChannelAt(int number) const
{
    if (number < 1 || static_cast<std::size_t>(number) > m_channels.size()) return nullptr;
    return m_channels[static_cast<std::size_t>(number - 1)].get();
}

int TNodNet::ChannelNumber(const TCv& channel) const
{
    // Each channel knows its place; the list renumbers what follows a channel that leaves it.
    if (channel.m_network != this || channel.m_slot >= m_channels.size()) return 0;
    return m_channels[channel.m_slot].get() == &channel ? static_cast<int>(channel.m_slot + 1) : 0;
}

void TCv::SleepUntil(std::int32_t uptime)
{
    if (m_network == nullptr || m_network->ChannelNumber(*this) == 0) return;
    // 0 means awake: a sleep until the very first second wakes at the next scan instead.
    m_network->m_wakeAt[m_slot] = std::max<std::int32_t>(uptime, 1);
}

void TCv::Wake()
{
    if (m_network != nullptr && m_network->ChannelNumber(*this) != 0) m_network->m_wakeAt[m_slot] = 0;
}

bool TCv::Sleeping() const
{
    return m_network != nullptr && m_network->ChannelNumber(*this) != 0 && m_network->m_wakeAt[m_slot] != 0;
}

TCv& TNodNet::AdoptChannel(std::unique_ptr<TCv> channel)
{
    Check(channel != nullptr, "a network adopts no channel");
    TCv& c = *channel;
    c.m_network = this;
    c.m_slot = m_channels.size();
    m_channels.push_back(std::move(channel));
    m_wakeAt.push_back(0);
    m_handlerCount += static_cast<int>(c.m_handlers.size());
    m_socketCount += c.m_socketCount;
    m_channelPeak = std::max(m_channelPeak, m_channels.size());
    c.Trace(TTraceKind::Event, "=> Open  Cv (" + std::string(c.ClassName()) + ")", nullptr);
    c.Event(TTeleEvent::Opened);
    return c;
}

std::unique_ptr<TCv> TNodNet::ReleaseChannel(TCv& channel)
{
    const int number = ChannelNumber(channel);
    if (number == 0) return nullptr;
    const auto it = m_channels.begin() + (number - 1);
    std::unique_ptr<TCv> out = std::move(*it);
    m_handlerCount -= static_cast<int>(out->m_handlers.size());
    m_socketCount -= out->m_socketCount;
    const std::size_t slot = static_cast<std::size_t>(number - 1);
    m_channels.erase(it);
    m_wakeAt.erase(m_wakeAt.begin() + static_cast<std::ptrdiff_t>(slot));
    for (std::size_t i = slot; i < m_channels.size(); ++i) m_channels[i]->m_slot = i;
    out->m_slot = 0;
    return out;
}

void TNodNet::Retire(std::unique_ptr<TObjTele> object)
{
    if (object != nullptr) m_retired.push_back(std::move(object));
}

void TNodNet::Reap()
{
    // Freeing an object never closes another (destructors only free), so the list is simply emptied.
    std::vector<std::unique_ptr<TObjTele>> retired;
    retired.swap(m_retired);
    if (retired.empty()) return;
    retired.clear();
    // After a crowd of connections has gone (at least kTrimAfter channels, and half of the most held),
    // the memory it held goes back to the system. Not while connections come and go at a steady count (a
    // client per request): their memory is taken again at once, and each trim costs the system a flush
    // of every core's address cache.
    const std::size_t now = m_channels.size();
    if (m_channelPeak >= now + kTrimAfter && now <= m_channelPeak / 2) {
        (void)::malloc_trim(0);
        ++m_heapTrims;
        m_channelPeak = now;
    }
}

void TNodNet::ForgetSocket(TNetSocket& socket)
{
    if (m_lastOpenedSocket == &socket) m_lastOpenedSocket = nullptr;
    if (m_requester == &socket) m_requester = nullptr;
    // Only a socket that asked for a conversation can be named as a requester: the walk over every
    // socket of the network is for those alone (a mass of closing links would make it quadratic).
    if (!socket.m_wasRequester) return;
    for (const auto& channel : m_channels)
        for (const auto& handler : channel->Handlers())
            for (const auto& other : handler->Sockets())
                if (other->Requester() == &socket) other->ClearRequester();
}

TStatus TNodNet::OpenAsRequester(TNetSocket& requester, const ConnParams& params)
{
    TNetSocket* previous = m_requester;
    m_requester = &requester;
    requester.m_wasRequester = true;
    TStatus status = Open(nullptr, params);
    m_requester = previous;
    return status;
}

// ---- state ---------------------------------------------------------------------------------------------

void TNodNet::SetStatus(TRunState value)
{
    if (value == m_status) return;
    m_status = value;
    ChangedById(1);
}

void TNodNet::SetError(TStatus code)
{
    if (code == m_error) return;
    m_error = code;
    ChangedById(2);
}

void TNodNet::SetTitle(std::string_view title) { UpdateStr(3, title, kTitleMax, m_title); }

void TNodNet::Apply(bool on)
{
    TickEnable(true);
    if (!on) CloseAll(TStatus::Disabled);
    TRunState status = TRunState::Stop;
    TStatus error = TStatus::Ok;
    // The monitor first, so that the lines the medium writes while it opens or closes are kept in it.
    ApplyMonitor();
    OpenMedia(on, status, error);
    SetStatus(status);
    SetError(error);
}

void TNodNet::OpenMedia(bool /*on*/, TRunState& /*status*/, TStatus& /*error*/) { }

void TNodNet::ApplyMonitor()
{
    m_netMonitor.reset();
    if (m_monitor) m_netMonitor = std::make_unique<TNetMonitor>(this);
}

void TNodNet::RequestRestart()
{
    m_restartPending = m_value;
    m_restartAt = Uptime() + kRestartDelay;
    TickEnable(true);
}

TCv* TNodNet::FindChannel(const ConnParams& params) const
{
    for (const auto& channel : m_channels)
        if (!channel->IsClosed() && channel->Matches(params)) return channel.get();
    return nullptr;
}

TCv* TNodNet::FindOrCreateChannel(const ConnParams& params)
{
    if (TCv* channel = FindChannel(params)) return channel;
    std::unique_ptr<TCv> created = CreateChannel(params);
    if (created == nullptr) return nullptr;
    return &AdoptChannel(std::move(created));
}

TStatus TNodNet::Open(TNod* owner, const ConnParams& params)
{
    // A medium that failed to open answers its error (its connections record why), before the closed
    // status that such a medium also has.
    if (!m_value) return TStatus::Disabled;
    if (m_error != TStatus::Ok) return m_error;
    if (m_status == TRunState::Stop) return TStatus::Disabled;
    Scan();
    TCv* channel = FindOrCreateChannel(params);
    if (channel == nullptr) return TStatus::ErrorMedia;
    return channel->Open(owner, params);
}

void TNodNet::Scan()
{
    // One walk in list order; a channel's work may change the list (a channel closes itself or
    // others, or opens another). Each channel knows its place, so the walk goes on from the channel
    // that followed the one just served: from where that one now stands, or, when it has left the
    // list too, from the first channel not yet served in this scan. Channels opened meanwhile join
    // at the end and are served in turn. The cost is one visit per channel.
    const std::uint64_t pass = ++m_scanPass;
    const std::int32_t now = Uptime();
    std::size_t budget = 16 * (m_channels.size() + 4);
    std::size_t i = 0;
    while (i < m_channels.size() && budget-- > 0) {
        // A sleeper is passed by until its second comes (only its entry here is read).
        if (m_wakeAt[i] != 0) {
            if (m_wakeAt[i] > now) {
                ++i;
                continue;
            }
            m_wakeAt[i] = 0;
        }
        TCv* channel = m_channels[i].get();
        if (channel->m_scanPass == pass) {
            ++i;
            continue;
        }
        channel->m_scanPass = pass;
        if (channel->m_slowTick && (pass + channel->m_slot) % 10 != 0) {
            ++i;
            continue;
        }
        TCv* next = i + 1 < m_channels.size() ? m_channels[i + 1].get() : nullptr;
        if (channel->IsIdle())
            channel->Close(TStatus::Ok);
        else
            channel->Event(TTeleEvent::Tick);
        if (next == nullptr) {
            // The last one: anything added behind it is next; a shortened list ends the walk.
            const int number = ChannelNumber(*channel);
            i = number != 0 ? static_cast<std::size_t>(number) : std::min(i, m_channels.size());
            continue;
        }
        const int number = ChannelNumber(*next);
        i = number != 0 ? static_cast<std::size_t>(number - 1) : 0;
    }
}

void TNodNet::CloseAll(TStatus reason)
{
    if (reason == TStatus::Ok || reason == TStatus::End) reason = TStatus::Abort;
    std::vector<TCv*> channels;
    for (const auto& channel : m_channels) channels.push_back(channel.get());
    for (TCv* channel : channels)
        if (!channel->IsClosed()) channel->Close(reason);
}

std::string TNodNet::CountsText() const
{
    return "(Cv=" + std::to_string(m_channels.size()) + "  Mess.=" + std::to_string(m_handlerCount)
        + "  Socket=" + std::to_string(m_socketCount) + ")";
}

void TNodNet::MonitorLine(
    TTraceKind kind, std::string_view text, TNodConnexion* connection, int channel, TLineSecrets secrets)
{
    if (!NetMonitoringOn() || !m_monitor) return;
    // A line that holds nothing to mask (most events) goes on as it is.
    std::string masked;
    std::string_view line = text;
    if (secrets != TLineSecrets::Masked && NetMayHoldSecrets(text)) {
        masked = NetMaskSecrets(text);
        line = masked;
    }
    if (m_netMonitor != nullptr) {
        // "CV:007 HTTP " before the lines of a link; the ring keeps the head of the line only.
        char prefix[64];
        std::size_t length = 0;
        if (channel >= 2) {
            char digits[12];
            const std::size_t count
                = static_cast<std::size_t>(std::to_chars(digits, std::end(digits), channel).ptr - digits);
            std::memcpy(prefix, "CV:", 3);
            length = 3;
            for (std::size_t pad = count; pad < 3; ++pad) prefix[length++] = '0';
            std::memcpy(prefix + length, digits, count);
            length += count;
            prefix[length++] = ' ';
            if (connection != nullptr) {
                const std::string name = NetProtocolName(connection->Params().ProtocolId);
                const std::size_t take = std::min(name.size(), sizeof prefix - 1 - length);
                name.copy(prefix + length, take);
                length += take;
                if (length < sizeof prefix - 1) prefix[length++] = ' ';
            }
        }
        m_netMonitor->AddLine(kind, std::string_view(prefix, length), line);
    }
    if (m_monitorHook) m_monitorHook(*this, kind, connection, channel, line);
    if (const auto& hook = NetMonitorWindowHook()) hook(*this, kind, connection, channel, line);
}

std::string TNodNet::StatusLine() const { return NetStateText(m_status) + ", " + ::StatusText(m_error); }

std::string TNodNet::ReportText() const
{
    std::string text = "ID\tCV\tPROTOCOL\tSOCKET\r\n";
    for (std::size_t i = 0; i < m_channels.size(); ++i)
        text += std::to_string(i + 1) + "\t" + m_channels[i]->StatusText() + "\r\n";
    return text;
}

TNodConnexion* TNodNet::NewConnection(std::string_view name)
{
    if (m_connexionClass == nullptr) return nullptr;
    std::string clean = NameFromText(name);
    if (clean.empty()) clean = UniqueChildName("Cnx_");
    TNod* child = CreateChild(*m_connexionClass, clean, true);
    return child != nullptr ? child->As<TNodConnexion>() : nullptr;
}

// ---- TNod ------------------------------------------------------------------------------------------------

void TNodNet::Tick()
{
    Reap();
    if (m_reopenPending) {
        m_reopenPending = false;
        Apply(m_value);
    }
    Poll();
    Scan();
    if (m_restartPending) {
        if (TimerExpired(m_restartAt)) {
            if (m_value) {
                m_restartAt = Uptime() + kRestartDelay;
                (void)SetBool(false); // its own value, always taken: the change reopens (closed) through ReopenPending
            } else {
                m_restartPending = false;
                (void)SetBool(true); // its own value, always taken
            }
        }
    } else if (!m_value && !m_reopenPending) {
        TickEnable(false);
    }
}

void TNodNet::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_connexionClass = nullptr;
        m_status = TRunState::Stop;
        m_error = TStatus::Ok;
        break;
    case TNodCommand::Start:
        Apply(m_value);
        break;
    case TNodCommand::Tick:
        Tick();
        break;
    case TNodCommand::Stop:
        Apply(false);
        m_netMonitor.reset();
        m_restartPending = false;
        m_reopenPending = false;
        TickEnable(false);
        break;
    case TNodCommand::Destroy:
        Reap();
        break;
    default:
        break;
    }
}

const TNodNet::TTreePlace& TNodNet::TreePlace() const
{
    // Without a root no generation tells a change: read afresh at every call.
    TTreePlace& kept = m_treePlace;
    const TNodRoot* root = Root();
    if (root != nullptr && kept.root == root && kept.generation == root->PathGeneration()) return kept;
    kept.root = root;
    kept.generation = root != nullptr ? root->PathGeneration() : 0;
    kept.connections.clear();
    const TNodClass& connexion = TNodConnexion::StaticClass();
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->IsOfClass(connexion)) kept.connections.push_back(static_cast<TNodConnexion*>(child));
    auto& self = const_cast<TNodNet&>(*this); // ChildById finds; it changes nothing
    kept.child3 = self.ChildById(3);
    kept.child6 = self.ChildById(6);
    kept.hosted = SerialHostOf(*this) != nullptr;
    return kept;
}

std::string TNodNet::GetCaption() const
{
    const std::string own = !m_title.empty() ? m_title : GetName();
    // A network on a field bus module's serial channel is named after the channel.
    if (TreePlace().hosted) return NodText::Cut(Parent()->GetCaption() + "." + own, kNodCaptionMax);
    return !m_title.empty() ? m_title : NodText::Cut(own, kNodCaptionMax);
}

TBuffer& TNodNet::PropertyBlob()
{
    if (m_propertyBlob == nullptr) m_propertyBlob = std::make_unique<TBuffer>(1024, 1024);
    return *m_propertyBlob;
}

void TNodNet::WriteStatus(const QodValue& value) { SetStatus(static_cast<TRunState>(Clamp(ValueInt(value), 0, 2))); }

void TNodNet::WriteError(const QodValue& value) { SetError(static_cast<TStatus>(Clamp(ValueInt(value), 0, 20))); }

void TNodNet::WriteTitle(const QodValue& value) { SetTitle(QodValueToText(value)); }

bool TNodNet::ReadReport(QodValue& value)
{
    PropertyBlob().Clear();
    PropertyBlob().AddStr(ReportText());
    QodSetBlob(value, &PropertyBlob());
    return true;
}

void TNodNet::WriteMonitor(const QodValue& value)
{
    bool on = QodGetBool(value);
    if (on == m_monitor) return;
    m_monitor = on;
    // The property's reaction applies the monitor; a running network whose announcement stays silent
    // applies it here.
    const bool announced = AnnouncesById(6);
    ChangedById(6);
    if (!announced && State() == TNodState::Running) ApplyMonitor();
}

bool TNodNet::ReadMonitorExport(QodValue& value)
{
    PropertyBlob().Clear();
    if (m_netMonitor != nullptr) m_netMonitor->Export(PropertyBlob());
    QodSetBlob(value, &PropertyBlob());
    return true;
}

void TNodNet::PropChanged(TNod& node)
{
    if (&node == this) {
        m_reopenPending = true;
        TickEnable(true);
        return;
    }
    if (node.Parent() == this && node.ID() == 6) ApplyMonitor();
}

void RegisterCommClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropVirtualNetStatus::StaticClass());
    registry.Register(TNodPropVirtualNetError::StaticClass());
    registry.Register(TNodPropNetCnxMode::StaticClass());
    registry.Register(TNodPropNetProtocol::StaticClass());
    RegisterComClasses(registry);
}
