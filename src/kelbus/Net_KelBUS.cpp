/*
 * Runs a field bus network as a node of the tree: the port fetches each frame to send from
 * NextFrame and passes each received one to HandleFrame, while Poll moves the slower state on. The
 * master searches for stations, gives them sites in a resource folder and polls these in turn; the
 * slave answers requests. Channels carry serial data in blocks, from the slave inside its answers
 * and from the master through a site's COM port. Frame handling leaves work for Poll in flags and
 * two rings, and OpenMedia must have created the port first.
 */
#include "kelbus/Net_KelBUS.h"

#include "html/HTMLBuffer.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TcpipContext.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/KelBUS_IOCom.h"
#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress_Folder.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "trsii/Ress_IEQorNet.h"

namespace {

constexpr std::uint8_t kReadOnly = 0x97;
constexpr std::uint8_t kSaved = 0xB7;
constexpr std::uint8_t kProcedure = 0xA7;
constexpr std::int32_t kIconNetwork = 98;

// An empty frame reads as control 0, which is also a valid control byte, so a caller that must
// tell them apart tests for empty first, as ScanTurn does.
std::uint8_t ControlOf(std::string_view frame) { return frame.empty() ? 0 : static_cast<std::uint8_t>(frame[0]); }
std::uint8_t LengthOf(std::string_view frame) { return frame.size() < 2 ? 0 : static_cast<std::uint8_t>(frame[1]); }

} // namespace

// ---- TNodNetKeB -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodNetKeB::kProps[] = {
    NodProp(TKelbusNetProp::ErrorRx, "ErrorRx", TNodPropVirtualLong::StaticClass, kReadOnly)
        .Get<&TNodNetKeB::ErrorRxNumber>(),
    NodProp(TKelbusNetProp::Format, "Format", TNodPropVirtualString::StaticClass, kSaved)
        .Get<&TNodNetKeB::FormatText>()
        .Set<&TNodNetKeB::WriteFormat>(),
    NodProp(TKelbusNetProp::Connected, "Connected", TNodPropVirtualBoolean::StaticClass, kReadOnly)
        .Get<&TNodNetKeB::m_connected>(),
    NodProp(TKelbusNetProp::Wink, "Wink", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Get<&TNodNetKeB::m_wink>()
        .Set<&TNodNetKeB::WriteWink>(),
    NodProp(TKelbusNetProp::MultiM, "MultiM", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Get<&TNodNetKeB::m_multiM>()
        .Set<&TNodNetKeB::WriteMultiM>(),
};
DORVAN_NOD_CLASS_DEF(TNodNetKeB, TNodNet, ClassInfoFixed(1, 0, kIconNetwork, 0))

TNodNetKeB::TNodNetKeB() { m_settings = SerialSettingsParseFixed(""); }

void TNodNetKeB::StateChanged(TNodCommand kind)
{
    TNodNet::StateChanged(kind);
    // A new connection of the page names a serial channel of a station.
    if (kind == TNodCommand::Create) SetConnexionClass(&TNodConnexionKeB::StaticClass());
}

// Both callbacks of the port capture this network, so the port is destroyed before the members
// they use.
TNodNetKeB::~TNodNetKeB() { m_port.reset(); }

bool TNodNetKeB::WriteFormat(const QodValue& value)
{
    SerialSettings settings;
    // The text is read into a local copy, so refused text leaves the settings as they were.
    // Accepted settings reach the line only when OpenMedia creates a port, hence the restart of a
    // running network.
    if (!SerialSettingsReadFixed(QodValueToText(value), settings)) return false;
    if (settings == m_settings) return true;
    m_settings = settings;
    if (IsOn()) RequestRestart();
    return true;
}

std::int32_t TNodNetKeB::ErrorRxNumber() const
{
    return m_port != nullptr ? static_cast<std::int32_t>(m_port->EventCounter()) : 0;
}

bool TNodNetKeB::WriteWink(const QodValue& value)
{
    SetWink(QodGetLong(value) != 0);
    return true;
}

bool TNodNetKeB::WriteMultiM(const QodValue& value)
{
    const bool on = QodGetLong(value) != 0;
    if (on == m_multiM) return true;
    m_multiM = on;
    if (IsOn()) RequestRestart();
    return true;
}

void TNodNetKeB::SetWink(bool on)
{
    // A repeated ON returns here and does not prolong the wink, because m_winkStart keeps the time
    // of the first one.
    if (on == m_wink) return;
    m_wink = on;
    if (on) m_winkStart = Uptime();
    // The platform has no signal lamp: the wink is told in the network's monitor.
    MonitorLine(TTraceKind::Event, on ? "=> Wink ON" : "=> Wink OFF", nullptr, 0);
    ChangedById(TKelbusNetProp::Wink);
}

void TNodNetKeB::SetOwnIdentity() { m_own = KelbusModuleIdentity(kKelbusRowMaster, KernelConfig().ID); }

std::string TNodNetKeB::StatusAnswer(std::uint8_t status) const
{
    return KelbusMakeFrame(0x43, m_own.id, std::string(1, static_cast<char>(status)));
}

// Opens or closes the line. Closing drops the port and opening builds a new one, but opening with
// a port already present only reports Start. Either way the exchange and the wink begin again from
// off.
void TNodNetKeB::OpenMedia(bool on, TRunState& status, TStatus& error)
{
    m_winkStart = 0;
    m_exchanging = false;
    SetWink(false);
    if (!on) {
        m_answerIdent = false;
        if (m_port != nullptr) {
            m_port.reset();
            MonitorLine(TTraceKind::Event, "=> Close ", nullptr, 0);
        }
        return;
    }
    if (m_port != nullptr) {
        status = TRunState::Start;
        return;
    }
    // The identity must be known first, because the port is constructed with its id.
    SetOwnIdentity();
    m_port = std::make_unique<TComKelBUS>(
        m_settings.port, [this](std::string& next) { next = NextFrame(); },
        [this](std::string_view f, std::string& answer) { answer = HandleFrame(f); }, m_settings.baud, m_own.id);
    // Port number 0 counts as a failed opening whatever the port reports. The port is dropped
    // again, so a non-null m_port means an open line for the rest of the class.
    if (m_settings.port == 0 || m_port->OpenStatus() != TStatus::Ok) {
        m_port.reset();
        error = TStatus::ErrorMedia;
        MonitorLine(TTraceKind::Error, "## Error When Open " + std::string(Class().Name()), nullptr, 0);
        return;
    }
    // The folder decides the role: a network that has one begins by listening and may take the
    // line later, one without it stays a slave.
    m_port->SetMode(ModuleFolder() != nullptr ? TKelbusMode::Listening : TKelbusMode::Slave);
    m_answerIdent = true;
    status = TRunState::Start;
    MonitorLine(TTraceKind::Event, "=> Open  " + std::string(Class().Name()), nullptr, 0);
    AfterOpen();
}

void TNodNetKeB::HeardPush(std::uint32_t id)
{
    // One slot stays free so that equal indexes can only mean empty; the ring therefore holds
    // kHeardMax - 1 ids. With read at 0 and write at the last slot, next wraps to 0 and the id is
    // not stored.
    const std::size_t next = (m_heardWrite + 1) % kHeardMax;
    if (next == m_heardRead) return; // full: dropped until the cycle drains it
    m_heard[m_heardWrite] = id;
    m_heardWrite = next;
}

bool TNodNetKeB::HeardPop(std::uint32_t& id)
{
    if (m_heardRead == m_heardWrite) return false;
    id = m_heard[m_heardRead];
    m_heardRead = (m_heardRead + 1) % kHeardMax;
    return true;
}

// Works as the ring of heard ids but reports a full ring, so that OnAnswer can withhold the
// acceptance from a station that was not stored.
bool TNodNetKeB::UnknownPush(const TKelbusIdentity& identity)
{
    const std::size_t next = (m_unknownWrite + 1) % kUnknownMax;
    if (next == m_unknownRead) return false;
    m_unknown[m_unknownWrite] = identity;
    m_unknownWrite = next;
    return true;
}

bool TNodNetKeB::UnknownPop(TKelbusIdentity& identity)
{
    if (m_unknownRead == m_unknownWrite) return false;
    identity = m_unknown[m_unknownRead];
    m_unknownRead = (m_unknownRead + 1) % kUnknownMax;
    return true;
}

// Sorts a received frame: answers go to OnAnswer, requests are handled by code, and the returned
// string is the reply. An empty return means that nothing is sent. A broadcast has no id and so is
// not forMe; of the codes below, only 0 and 1 act on one.
std::string TNodNetKeB::HandleFrame(std::string_view frame)
{
    if (frame.size() < 2) return {};
    const std::uint8_t control = ControlOf(frame);
    const std::uint8_t code = KelbusCodeOf(control);
    if (KelbusIsAnswer(control)) return OnAnswer(frame);
    const bool hasId = KelbusHasId(control);
    const bool forMe = hasId && KelbusFrameId(frame) == m_own.id;
    std::string answer;
    switch (code) {
    case 0:
        if (!hasId) m_answerIdent = true;
        break;
    case 1:
        // A broadcast is answered until this station is accepted. Code 2 then clears m_answerIdent
        // and sets m_exchanging, so further broadcasts stay unanswered until code 0 arrives or the
        // exchange times out. A request with the own id is answered in any state.
        if (forMe || (!hasId && (m_answerIdent || !m_exchanging)))
            answer = KelbusMakeFrame(0x41, m_own.id, m_own.Tail().substr(0, 8));
        break;
    case 2:
        if (forMe) {
            m_answerIdent = false;
            m_exchanging = true;
            OnAccepted();
        }
        break;
    case 9:
        if (forMe && m_exchanging) {
            answer = OnDataRequest(frame);
            // The request gets a status even when there is no data, so the asking side does not
            // have to wait for its timeout.
            if (answer.empty()) answer = StatusAnswer(1);
        }
        break;
    case 12:
        if (forMe) {
            m_answerIdent = false;
            m_exchanging = true;
            // With MultiM on, the station takes the line: the port goes to Holding, NextFrame
            // starts a scan when it sees m_tokenReceived, and the sender's id is kept from the
            // data. The status tells the sender the outcome, 1 for taken and 2 for not taken.
            if (m_multiM && m_port != nullptr) {
                m_port->SetMode(TKelbusMode::Holding);
                m_tokenReceived = true;
                HeardPush(KelbusStrToId(std::string_view(frame).substr(kKelbusDataAt)));
            }
            answer = StatusAnswer(m_multiM ? 1 : 2);
        }
        break;
    case 27:
    case 28:
        if (forMe) {
            // The request is only noted; UpdateExchanging makes the change, with its monitor line
            // and property notice, during Poll.
            m_exchanging = true;
            (code == 27 ? m_winkOnRequest : m_winkOffRequest) = true;
            answer = StatusAnswer(1);
        }
        break;
    default:
        if (forMe && m_exchanging) answer = OnRequest(frame, code);
        break;
    }
    // Only a frame that gets a reply refreshes the time, so traffic for other stations does not
    // keep the exchange alive.
    if (!answer.empty()) m_lastExchange = Uptime();
    return answer;
}

void TNodNetKeB::UpdateExchanging()
{
    // ON is applied before OFF, so when both arrived since the last poll the wink ends up off.
    if (m_winkOnRequest) SetWink(true);
    if (m_winkOffRequest) SetWink(false);
    m_winkOnRequest = m_winkOffRequest = false;
    if (m_exchanging && Uptime() - m_lastExchange > kExchangeSeconds) m_exchanging = false;
    if (m_wink && Uptime() - m_winkStart > kWinkSeconds) SetWink(false);
    // m_exchanging changes as frames arrive, m_connected only here. The property and the folder
    // are thus told once per change, and not at all of a change that was undone between two polls.
    if (m_exchanging != m_connected) {
        m_connected = m_exchanging;
        if (m_connected) m_lastExchange = Uptime();
        ChangedById(TKelbusNetProp::Connected);
        if (TNodRessKelBusFolder* folder = ModuleFolder()) folder->SetConnected(m_connected);
    }
}

void TNodNetKeB::Poll()
{
    // The port works first, so flags raised by frames it handles in this call take effect in the
    // same pass.
    if (m_port != nullptr) m_port->Poll();
    UpdateExchanging();
}

std::string TNodNetKeB::InfoText() const
{
    std::string text = m_connected ? "Connected" : "Disconnected";
    if (m_wink) text += ", Wink";
    if (m_port != nullptr) {
        // The mode's number is the index, so the texts must keep the order of TKelbusMode, and a
        // further mode needs a further text.
        static constexpr std::array<std::string_view, 3> kModes { ", Slave", ", Master OFF", ", Master ON" };
        text += kModes[static_cast<std::size_t>(m_port->Mode())];
        text += ", " + KelbusStatsText(m_port->LineStats(), TKelbusStatsForm::Compact, true, false);
    }
    // Baud code 12 is offered for the field bus but the port opens it at 9600.
    if (m_settings.baud == 12) text += " (9600 Bauds)";
    return text;
}

void TNodNetKeB::PropChanged(TNod& node) { TNodNet::PropChanged(node); }

void TNodNetKeB::WriteParamSection(THTMLPage& html)
{
    const bool editable = html.Request().MayWrite(*this);
    html.WriteNodValueRow("Format", 25, "", ChildById(TKelbusNetProp::Format), editable, false);
    html.WriteNodValueRow("MultiM", 0, "", ChildById(TKelbusNetProp::MultiM), editable, false);
    html.WriteTextRow("Connected", m_connected ? "Connected" : "Disconnected");
    html.WriteTextRow("Monitor", SecondsToText(NowLocal(), 2) + " " + InfoText());
}

void TNodNetKeB::ClearStatistics()
{
    if (m_port != nullptr) {
        m_port->ResetCounter();
        KelbusStatsReset(true, m_port->LineStats());
        KelbusStatsReset(false, m_port->ModuleStats());
    }
    if (TNodRessKelBusFolder* folder = ModuleFolder()) {
        // ChildAt counts from 1 while the loop counts from 0, hence the added 1. Children that are
        // not sites are passed over.
        for (std::size_t i = 0; i < folder->ChildCount(); ++i)
            if (auto* site = dynamic_cast<TNodRessKelBusSite*>(folder->ChildAt(static_cast<int>(i) + 1)))
                KelbusStatsReset(true, site->Stats());
        folder->Restart();
    }
}

// ---- TNodNetKeBMaster -------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodNetKeBMaster::kProps[] = {
    NodProp(TKelbusNetProp::Phase, "Phase", TNodPropVirtualSmall::StaticClass, kReadOnly)
        .Get<&TNodNetKeBMaster::PhaseNumber>(),
    NodProp(TKelbusNetProp::Build, "Build", TNodPropVirtualBoolean::StaticClass, kProcedure)
        .Set<&TNodNetKeBMaster::WriteBuild>(),
    NodProp(TKelbusNetProp::UpDate, "UpDate", TNodPropVirtualBoolean::StaticClass, kProcedure)
        .Set<&TNodNetKeBMaster::WriteUpDate>(),
    NodProp(TKelbusNetProp::Fault, "Fault", TNodPropVirtualBoolean::StaticClass, kReadOnly)
        .Get<&TNodNetKeBMaster::m_fault>(),
    NodProp(TKelbusNetProp::NightLink, "NightLink", TNodPropVirtualBoolean::StaticClass, kSaved)
        .Member<&TNodNetKeBMaster::m_nightLink>(),
    NodProp(TKelbusNetProp::Slave, "Slave", TNodAlias::StaticClass, kSaved),
};
DORVAN_NOD_CLASS_DEF(TNodNetKeBMaster, TNodNetKeB, ClassInfo(1, 97, kIconNetwork, TKelbusText::MasterCaption))

DORVAN_NOD_CLASS_DEF(TNodNetKeBSlave, TNodNetKeB, ClassInfo(1, 98, kIconNetwork, TKelbusText::SlaveCaption))

void TNodNetKeBSlave::SetOwnIdentity() { m_own = KelbusModuleIdentity(kKelbusRowSlave, KernelConfig().ID); }

void TNodNetKeBMaster::SetOwnIdentity() { m_own = KelbusModuleIdentity(kKelbusRowMaster, KernelConfig().ID); }

void TNodNetKeBMaster::StateChanged(TNodCommand kind)
{
    TNodNetKeB::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        if (auto* alias = dynamic_cast<TNodAlias*>(ChildById(TKelbusNetProp::Slave)))
            alias->SetTargetClass(TNodRessKelBusFolder::StaticClass());
    }
}

// The written value is ignored: any write starts the rebuild.
bool TNodNetKeBMaster::WriteBuild(const QodValue& /*value*/)
{
    Build();
    return true;
}

bool TNodNetKeBMaster::WriteUpDate(const QodValue& /*value*/)
{
    UpDate();
    return true;
}

// The sites go at once, but the search begins later: NextFrame sees the flag and enters Init, and
// the next Poll prepares the search. UpDate sets the same flag and keeps the sites.
void TNodNetKeBMaster::Build()
{
    if (TNodRessKelBusFolder* folder = ModuleFolder()) folder->DeleteSites();
    m_restartSearch = true;
}

void TNodNetKeBMaster::UpDate() { m_restartSearch = true; }

// Finds the folder through the alias, then by the network's own name among the resources, and
// creates it if neither works. The path is stored in the alias so that later calls take the first
// way. The call can therefore change the tree; it returns null without the alias, without a
// resource root or when the creation fails.
TNodRessKelBusFolder* TNodNetKeBMaster::ModuleFolder()
{
    auto* alias = dynamic_cast<TNodAlias*>(ChildById(TKelbusNetProp::Slave));
    if (alias == nullptr) return nullptr;
    if (auto* folder = dynamic_cast<TNodRessKelBusFolder*>(alias->GetTarget())) return folder;
    TNodFolderRessource* root = ResourceFolder();
    if (root == nullptr) return nullptr;
    TNod* existing = root->ChildByNameOfClass(GetName(), TNodRessKelBusFolder::StaticClass());
    auto* folder = existing != nullptr ? static_cast<TNodRessKelBusFolder*>(existing)
                                       : dynamic_cast<TNodRessKelBusFolder*>(root->CreateResourceNamed(
                                           TNodRessKelBusFolder::StaticClass(), nullptr, GetName()));
    if (folder != nullptr) (void)alias->SetValueText(folder->GetRootPath());
    return folder;
}

void TNodNetKeBMaster::AfterOpen() { Enter(m_port != nullptr ? TKelbusPhase::Init : TKelbusPhase::Closed); }

// Tells watchers of the property only about a real change. The timer is left alone, so a caller
// that enters a waiting phase must set it as well.
void TNodNetKeBMaster::Enter(TKelbusPhase phase)
{
    if (phase == m_phase) return;
    m_phase = phase;
    ChangedById(TKelbusNetProp::Phase);
}

void TNodNetKeBMaster::MsTimerSet(std::int32_t ms)
{
    m_timerStart = MsTick();
    m_timerMs = ms;
}

bool TNodNetKeBMaster::MsTimerExpired() const
{
    // A negative interval counts as expired at once. With 500 ms set at tick 1000, the timer
    // expires from tick 1500 on.
    return m_timerMs < 0 || TickDistance(m_timerStart, MsTick()) >= m_timerMs;
}

// Takes the line and begins a fresh round over the sites. Clearing m_tokenReceived matters:
// NextFrame would otherwise come back here on every call and never reach a scan turn.
void TNodNetKeBMaster::StartScanning()
{
    if (m_port != nullptr) m_port->SetMode(TKelbusMode::Holding);
    Enter(TKelbusPhase::Scan);
    m_scanCount = 0;
    m_retries = 0;
    m_identWanted = false;
    MsTimerStop();
    m_tokenReceived = false;
    if (TNodRessKelBusFolder* folder = ModuleFolder()) folder->Restart();
}

void TNodNetKeBMaster::Poll()
{
    TNodRessKelBusFolder* folder = ModuleFolder();
    if (m_port == nullptr) {
        Enter(TKelbusPhase::Closed);
        TNodNetKeB::Poll();
        return;
    }
    TNodNetKeB::Poll();
    // The rest needs both port and folder, and a port in Slave mode has no search to run.
    if (m_port == nullptr || folder == nullptr || m_port->Mode() == TKelbusMode::Slave) return;
    // The switch below handles Init in this same pass, so a collision makes the port listen and
    // the search start over without waiting for another poll.
    if (m_port->Collision()) Enter(TKelbusPhase::Init);
    // Modules that answered without a site get theirs; the clock follows them a second later.
    TKelbusIdentity identity;
    bool drained = false;
    while (UnknownPop(identity)) {
        (void)folder->SiteForIdentity(identity);
        drained = true;
    }
    if (drained) m_clockAt = Uptime() + 1;
    // m_heldAt keeps the last time the port was not listening. After more than kListenSeconds of
    // listening, the station again answers broadcast identity requests, so that another master can
    // find it.
    if (m_port->Mode() == TKelbusMode::Listening) {
        if (Uptime() - m_heldAt > kListenSeconds) m_answerIdent = true;
    } else {
        m_heldAt = Uptime();
    }
    switch (m_phase) {
    case TKelbusPhase::Closed:
        // Makes the SendInitIdent phase broadcast code 0 before it asks for identities.
        m_identWanted = true;
        Enter(TKelbusPhase::Init);
        break;
    // Drops what an earlier search left behind, including ids and identities still in the rings. A
    // clock time of 0 is already past, so the clock frame is due as soon as scanning starts.
    case TKelbusPhase::Init:
        m_answerIdent = false;
        m_tokenReceived = false;
        m_heardRead = m_heardWrite = 0;
        m_unknownRead = m_unknownWrite = 0;
        m_firstUnheard = 0;
        MsTimerStop();
        m_pollMiss = false;
        m_clockAt = 0;
        m_firstScan = true;
        m_port->Listen();
        // Until this is cleared, NextFrame sends nothing and only returns to Init.
        m_restartSearch = false;
        // With MultiM the line must first fall silent, except after a scan that found no site:
        // then the search starts at once. Clearing m_noSite limits that exception to one pass, so
        // the next Init waits again.
        if (MultiM() && !m_noSite) {
            Enter(TKelbusPhase::WaitSilence);
        } else {
            m_retries = 3;
            Enter(TKelbusPhase::SendInitIdent);
            m_port->SetMode(TKelbusMode::Holding);
            m_noSite = false;
        }
        break;
    case TKelbusPhase::WaitSilence:
        if (Uptime() - m_port->LastActivity() > kSilenceSeconds) {
            MsTimerStop();
            m_retries = 3;
            Enter(TKelbusPhase::SendInitIdent);
            m_port->SetMode(TKelbusMode::Holding);
        } else {
            // While the line is in use, the coming search is set to skip the code 0 broadcasts.
            // The heard ids count as activity of their sites; of those without a site only the
            // first is kept, and ScanTurn asks it for its identity.
            m_identWanted = false;
            std::uint32_t id = 0;
            while (HeardPop(id)) {
                if (TNodRessKelBusSite* site = folder->SiteById(id))
                    site->Activity(0);
                else if (m_firstUnheard == 0)
                    m_firstUnheard = id;
            }
        }
        break;
    // These phases move on in NextFrame and OnAnswer, not here.
    case TKelbusPhase::SendInitIdent:
    case TKelbusPhase::SendGetIdent:
    case TKelbusPhase::Scan:
    case TKelbusPhase::WaitAnswer:
    case TKelbusPhase::WaitStatus:
    case TKelbusPhase::WaitAckToken:
        break;
    }
    const bool fault = folder->Count() != folder->CountOk();
    if (fault != m_fault) {
        m_fault = fault;
        ChangedById(TKelbusNetProp::Fault);
    }
}

std::string TNodNetKeBMaster::ClockFrame() const
{
    const TKernelTime now = NowLocal();
    const DateRec d = SecondsToDate(now);
    std::string data;
    // Each value becomes one byte, and the order is fixed by the frame. Dividing by 10 turns
    // milliseconds into hundredths, so 987 is sent as 98. The flag after the weekday is 0 while
    // NightLink is on and 1 otherwise.
    for (int b : { 1, int { d.year }, int { d.month }, int { d.day }, int { d.hour }, int { d.minute },
             int { d.second }, ClockMs() / 10, WeekDay(now), m_nightLink ? 0 : 1, 0, 0, 0, 0 })
        data += static_cast<char>(b);
    return KelbusMakeBroadcast(0x0E, data);
}

// Gives at most one frame per call, by priority: an identity request to a heard but unknown
// station, the clock when due, a periodic identity broadcast, then the next site's request. An
// empty result means this turn sends nothing.
std::string TNodNetKeBMaster::ScanTurn()
{
    TNodRessKelBusFolder* folder = ModuleFolder();
    m_firstScan = false;
    if (m_firstUnheard != 0) {
        const std::string frame = KelbusMakeFrame(0x01, m_firstUnheard, "");
        m_firstUnheard = 0;
        // WaitAnswer returns to this phase when its timer runs out, so it must be set before the
        // wait is entered.
        m_savedPhase = TKelbusPhase::Scan;
        Enter(TKelbusPhase::WaitAnswer);
        MsTimerSet(TNodRessKelBusSite::kAnswerTimeoutMs);
        return frame;
    }
    if (m_clockAt <= Uptime()) {
        m_clockAt = Uptime() + kClockPeriod;
        m_savedPhase = TKelbusPhase::Scan;
        Enter(TKelbusPhase::WaitAnswer);
        // A broadcast gets no answer; the 10 ms only keep the next frame away from it.
        MsTimerSet(10);
        return ClockFrame();
    }
    // Turns used for a clock or a single identity request return earlier and are not counted. The
    // broadcast goes out only with MultiM or when an active site was passed over as not due since
    // the last one.
    if (++m_scanCount > kScanTurnsBeforeIdent) {
        m_scanCount = 0;
        if (MultiM() || m_pollMiss) {
            m_pollMiss = false;
            // With no retries left, SendGetIdent waits 500 ms and scans again. An identity answer
            // in that time raises m_retries to 1, which gives one more broadcast.
            m_retries = 0;
            Enter(TKelbusPhase::SendGetIdent);
            MsTimerSet(500);
            return KelbusMakeBroadcast(0x01, "");
        }
    }
    TNodRessKelBusSite* site = folder != nullptr ? folder->NextSite(m_port->ModuleStats()) : nullptr;
    if (site == nullptr) {
        // An empty round leads to a new search, and the flag lets Init skip the wait for silence.
        m_noSite = true;
        Enter(TKelbusPhase::Init);
        return {};
    }
    if (!site->Active()) return {};
    if (!site->IsDue()) {
        m_pollMiss = true;
        return {};
    }
    std::string request = site->TakeRequest();
    // Only a request with an id is answered, so only that one starts a wait. After any other the
    // phase stays Scan and the next call goes on to the next site.
    if (!request.empty() && KelbusHasId(ControlOf(request))) {
        m_savedPhase = TKelbusPhase::Scan;
        Enter(TKelbusPhase::WaitAnswer);
        MsTimerSet(site->AnswerTimeoutMs());
    }
    return request;
}

// Called by the port for the next frame to send; an empty string leaves the line idle. A wanted
// restart comes before a received token, and both before the current phase.
std::string TNodNetKeBMaster::NextFrame()
{
    if (ModuleFolder() == nullptr || m_port == nullptr) return {};
    if (m_restartSearch) {
        Enter(TKelbusPhase::Init);
        return {};
    }
    if (m_tokenReceived) StartScanning();
    switch (m_phase) {
    case TKelbusPhase::SendInitIdent:
        // Starting from 3 retries, code 0 is broadcast three times, 500 ms apart; the next expiry
        // moves on to the identity requests, which count down in the same way.
        if (m_identWanted) {
            if (!MsTimerExpired()) return {};
            if (m_retries > 0) {
                --m_retries;
                MsTimerSet(500);
                return KelbusMakeBroadcast(0x00, "");
            }
            m_retries = 3;
            Enter(TKelbusPhase::SendGetIdent);
            return {};
        }
        m_retries = 3;
        Enter(TKelbusPhase::SendGetIdent);
        [[fallthrough]];
    case TKelbusPhase::SendGetIdent:
        if (!MsTimerExpired()) return {};
        if (m_retries > 0) {
            --m_retries;
            MsTimerSet(500);
            return KelbusMakeBroadcast(0x01, "");
        }
        StartScanning();
        return {};
    case TKelbusPhase::Scan:
        return ScanTurn();
    case TKelbusPhase::WaitAnswer:
    case TKelbusPhase::WaitAckToken:
        // A silent station costs only its timeout: the frame is not repeated here and the saved
        // phase carries on.
        if (MsTimerExpired()) Enter(m_savedPhase);
        return {};
    case TKelbusPhase::Closed:
    case TKelbusPhase::Init:
    case TKelbusPhase::WaitSilence:
    case TKelbusPhase::WaitStatus:
        return {};
    }
    return {};
}

std::string TNodNetKeBMaster::OnAnswer(std::string_view frame)
{
    TNodRessKelBusFolder* folder = ModuleFolder();
    if (folder == nullptr || m_port == nullptr) return {};
    const std::uint8_t control = ControlOf(frame);
    const bool hasId = KelbusHasId(control);
    const std::uint32_t id = KelbusFrameId(frame);
    // While another master has the line, answers show only which stations exist. Their ids are
    // kept for Poll, and nothing is sent in reply.
    if (m_port->Mode() == TKelbusMode::Listening) {
        if (hasId) HeardPush(id);
        return {};
    }
    // The search has not begun or the line is not ours, so the answer is dropped and does not
    // count as an exchange.
    if (m_phase == TKelbusPhase::Init || m_phase == TKelbusPhase::WaitSilence) {
        m_exchanging = false;
        return {};
    }
    m_exchanging = true;
    m_lastExchange = Uptime();
    TNodRessKelBusSite* site = hasId ? folder->SiteById(id) : nullptr;
    switch (KelbusCodeOf(control)) {
    case 1: {
        // Ends the current 500 ms wait, so the next broadcast can follow at once.
        if (m_phase == TKelbusPhase::SendGetIdent) MsTimerStop();
        if (LengthOf(frame) < 12 || !hasId) return {};
        const std::string_view data = std::string_view(frame).substr(kKelbusDataAt);
        std::string reply;
        if (site != nullptr) {
            TKelbusIdentity identity = site->Identity();
            identity.SetTail(data.substr(0, TKelbusIdentity::kAnswerMax));
            // Read before ApplyIdentity, so that the test below sees the connection as it was
            // before this answer.
            const bool hadConnection = site->Connected();
            site->ApplyIdentity(identity);
            // A master station that was already connected is offered the line, but not during the
            // first scan. The frame carries the own id, which the receiver's HandleFrame takes as
            // a heard station. Without a status within 1000 ms, NextFrame returns to the saved
            // phase and this station keeps the line.
            if (MultiM() && !m_firstScan && site->Identity().IsMaster() && hadConnection) {
                m_savedPhase = m_phase;
                Enter(TKelbusPhase::WaitAckToken);
                MsTimerSet(1000);
                return KelbusMakeFrame(0x0C, id, KelbusIdToStr(m_own.id) + std::string(1, '\0'));
            }
        } else {
            TKelbusIdentity identity;
            identity.id = id;
            identity.SetTail(data.substr(0, TKelbusIdentity::kAnswerMax));
            if (!UnknownPush(identity)) return {}; // full: dropped, no acceptance
        }
        // An answer extends the search: up to three more broadcasts follow before the first scan
        // and one later, so the search ends only when these bring no further answer.
        m_retries = m_firstScan ? 3 : 1;
        return KelbusMakeFrame(0x02, id, "");
    }
    case 3:
        if (m_phase == TKelbusPhase::WaitAnswer) MsTimerStop();
        // The status that follows the offer of the line completes the handover: the port goes back
        // to listening, and WaitSilence decides when to take the line again.
        if (m_phase == TKelbusPhase::WaitAckToken) {
            Enter(TKelbusPhase::WaitSilence);
            MsTimerStop();
            m_port->SetMode(TKelbusMode::Listening);
            if (site != nullptr) site->Activity(0);
            return {};
        }
        // Length 5 is a frame with a single data byte, the status. The size is tested as well,
        // because the length byte comes from the line and does not prove that the data is there.
        if (LengthOf(frame) == 5 && frame.size() > kKelbusDataAt) {
            Enter(TKelbusPhase::Scan);
            if (site != nullptr) site->Activity(static_cast<std::uint8_t>(frame[kKelbusDataAt]));
        }
        return {};
    case 4:
    case 9:
    case 10:
    case 11:
    case 16:
    case 31:
        if (m_phase == TKelbusPhase::WaitAnswer) MsTimerStop();
        if (LengthOf(frame) < 4) return {};
        // Going back to Scan at once lets NextFrame poll the next site without waiting for the
        // rest of the timeout.
        Enter(TKelbusPhase::Scan);
        if (site != nullptr) site->StoreAnswer(frame);
        return {};
    default:
        return {};
    }
}

std::string TNodNetKeBMaster::InfoText() const
{
    return TNodNetKeB::InfoText() + ", Phase:" + std::string(kKelbusPhaseNames[static_cast<std::size_t>(m_phase)])
        + " ";
}

// ---- channels over the bus ------------------------------------------------------------------------------

std::uint8_t KelbusParamsChannel(const ConnParams& params) { return params.FieldBus[0]; }

// Bytes 1 to 4 hold the station with the highest first: 1, 2, 3, 4 give 0x01020304. The casts keep
// the shifts unsigned, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t KelbusParamsStation(const ConnParams& params)
{
    return static_cast<std::uint32_t>(params.FieldBus[1]) << 24 | static_cast<std::uint32_t>(params.FieldBus[2]) << 16
        | static_cast<std::uint32_t>(params.FieldBus[3]) << 8 | params.FieldBus[4];
}

// Writes the layout that the two readers above expect, so all three must change together.
void KelbusParamsSet(ConnParams& params, std::uint8_t channel, std::uint32_t station)
{
    params.FieldBus[0] = channel;
    params.FieldBus[1] = static_cast<std::uint8_t>(station >> 24);
    params.FieldBus[2] = static_cast<std::uint8_t>(station >> 16);
    params.FieldBus[3] = static_cast<std::uint8_t>(station >> 8);
    params.FieldBus[4] = static_cast<std::uint8_t>(station);
}

std::unique_ptr<TCv> TNodNetKeB::CreateChannel(const ConnParams& params)
{
    const std::uint8_t channel = KelbusParamsChannel(params);
    // Channels count from 1 up to the number in the own identity, and none is made before a master
    // has connected.
    if (channel == 0 || channel > m_own.com || !m_connected) return nullptr;
    return std::make_unique<TCvKeB>(params);
}

// Here the limits come from the addressed station: its site must exist, be connected and have at
// least that many serial channels.
std::unique_ptr<TCv> TNodNetKeBMaster::CreateChannel(const ConnParams& params)
{
    TNodRessKelBusFolder* folder = ModuleFolder();
    TNodRessKelBusSite* site = folder != nullptr ? folder->SiteById(KelbusParamsStation(params)) : nullptr;
    const std::uint8_t channel = KelbusParamsChannel(params);
    if (site == nullptr || channel == 0 || site->Identity().com < channel || !site->Connected()) return nullptr;
    return std::make_unique<TCvKeBMaster>(params);
}

TNodNetKeBSlave::~TNodNetKeBSlave() { ForgetPeer(); }

void TNodNetKeBSlave::StateChanged(TNodCommand kind)
{
    TNodNetKeB::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        SetOwnIdentity();
        break;
    case TNodCommand::Start: {
        SetOwnIdentity();
        const TNodHard* hard = TcpipContext().hard;
        if (hard == nullptr || hard->SoftKind() != kSoftKindBrant) break;
        THard* platform = HardPlatform();
        const std::string password = platform != nullptr
            ? platform->ReadString(kPeerPasswordSection, kPeerPasswordKey, kPeerPasswordDefault)
            : std::string(kPeerPasswordDefault);
        TakePeer(CreateQNPeerSite(kPeerIdentity, password, kPeerKind, true));
        // The port opens again with the site's serial channels in place.
        RequestRestart();
        break;
    }
    case TNodCommand::Stop:
        ForgetPeer();
        break;
    default:
        break;
    }
}

void TNodNetKeBSlave::TakePeer(TNodRessIESiteQN* site)
{
    ForgetPeer();
    if (site == nullptr) return;
    // The site is a resource of its folder: it may go (deleted from a page) while this network runs.
    m_peerWatch = std::make_unique<TNodCallbackSubscriber>([this](TNod& from, TNodReason reason) {
        if (reason == TNodReason::Unsubscribed && &from == m_peer) m_peer = nullptr;
    });
    // m_peer is set only after the subscription succeeded, so a non-null m_peer always has a watch
    // that will clear it when the site goes.
    if (!site->Subscribe(*m_peerWatch)) {
        m_peerWatch.reset();
        return;
    }
    m_peer = site;
}

void TNodNetKeBSlave::ForgetPeer()
{
    if (m_peer != nullptr && m_peerWatch != nullptr) {
        TNod* site = m_peer;
        // Cleared before Unsubscribe, so the notice it causes finds no match in the callback. The
        // watch itself must live until the call has returned.
        m_peer = nullptr;
        site->Unsubscribe(*m_peerWatch);
    }
    m_peer = nullptr;
    m_peerWatch.reset();
}

// Looks for the serial channel in a fixed order: the peer site's COM node, then an open channel of
// this network, and last an exchange with no channel behind it.
std::string TNodNetKeBSlave::OnRequest(std::string_view frame, std::uint8_t /*code*/)
{
    if (frame.size() <= kKelbusDataAt) return {};
    // The top bit of the first data byte selects the channel: 0x21 gives COM1 and 0xA1 gives COM2.
    const std::uint8_t com = (static_cast<std::uint8_t>(frame[kKelbusDataAt]) >> 7) + 1;
    // A Brant station's serial channels are its site's: without the site (deleted) there is none.
    const TNodHard* hard = TcpipContext().hard;
    if (m_peer != nullptr || (hard != nullptr && hard->SoftKind() == kSoftKindBrant)) {
        auto* channel = m_peer != nullptr
            ? dynamic_cast<TNodKelBUS_COM*>(m_peer->ChildByName("COM" + std::to_string(com)))
            : nullptr;
        return channel != nullptr ? KelbusSlaveComExchange(*channel, frame) : std::string();
    }
    for (const auto& channel : Channels()) {
        auto* bus = dynamic_cast<TCvKeB*>(channel.get());
        if (bus != nullptr && !bus->IsClosed() && bus->ComNumber() == com) return bus->Exchange(frame, kKelbusDataAt);
    }
    return TKelbusComExchange::SlaveExchange(frame, kKelbusDataAt, nullptr);
}

// HandleFrame calls this when the master accepts the station. Without it, a first block whose
// toggle bit equals the stored one would pass for a repeat, and its bytes would be lost.
void TNodNetKeBSlave::OnAccepted()
{
    for (const auto& channel : Channels())
        if (auto* bus = dynamic_cast<TCvKeB*>(channel.get())) bus->ForgetToggle();
    // The master started again: the next block of each of the site's channels is new.
    if (m_peer != nullptr)
        for (int number = 1; number <= 2; ++number)
            if (auto* com = dynamic_cast<TNodKelBUS_COM*>(m_peer->ChildByName("COM" + std::to_string(number))))
                com->SlaveForgetToggle();
}

TCvKeB::TCvKeB(const ConnParams& params)
    : TCv(params)
    , m_received(std::make_unique<TBuffer>())
{ }

TCvKeB::~TCvKeB() = default;

std::size_t TCvKeB::ReceivedWaiting() const { return m_received->Size(); }

bool TCvKeB::Matches(const ConnParams& params) const
{
    return TCv::Matches(params) && KelbusParamsChannel(params) == ComNumber();
}

TStatus TCvKeB::Open(TNod* owner, const ConnParams& params) { return OpenWithRegistry(owner, params); }

TStatus TCvKeB::Send(TBuffer& buffer, TMessagerie& /*handler*/)
{
    // One block waits at a time, until Exchange takes it with the next new request. Wait leaves
    // the caller's buffer untouched; a longer buffer loses only its first kBlockMax bytes and
    // keeps the rest for later.
    if (!m_out.empty()) return TStatus::Wait;
    const std::size_t n = std::min(buffer.Size(), kBlockMax);
    m_out.assign(buffer.View().substr(0, n));
    buffer.Delete(0, n, TFit::Loose);
    return TStatus::Ok;
}

// m_reply is kept, so a repeated request still gets the block it got before.
void TCvKeB::Purge()
{
    m_out.clear();
    m_received->Clear();
}

void TCvKeB::Event(TTeleEvent kind)
{
    TCv::Event(kind);
    if (kind == TTeleEvent::Opened) m_out.clear();
    if (kind == TTeleEvent::Tick && !IsClosed())
        if (TMessagerie* first = FirstHandler(); first != nullptr && !first->IsClosed()) first->Event(TTeleEvent::Tick);
}

void TCvKeB::Deliver(std::string_view bytes)
{
    // A protocol that takes nothing does not make the buffer grow without end: the station says it is not
    // ready long before, and what comes past the cap is dropped.
    if (!bytes.empty() && m_received->Size() + bytes.size() <= 8 * kReceiveHold) m_received->AddStr(bytes);
    // This runs for an empty block too, so each new request offers the handler again what it left
    // in the buffer.
    if (!m_received->IsEmpty() && FirstHandler() != nullptr) (void)OnReceive(*m_received);
}

// Handles one poll of the master: it takes the request's block, gives back the waiting one and
// builds the answer from the request's head. The byte at the given position is the header, and the
// block follows it.
std::string TCvKeB::Exchange(std::string_view request, std::size_t at)
{
    // The answer's head is the request's: at least its control and length bytes before the block.
    if (at < 2 || at >= request.size()) return {};
    const auto header = static_cast<std::uint8_t>(request[at]);
    const bool toggle = (header & 0x40) != 0;
    // A request with the toggle bit of the last one repeats it (its answer was lost): its bytes were taken,
    // and it gets the same block again. A new one acknowledges the block of the last answer.
    if (!m_haveToggle || toggle != m_lastToggle) {
        m_haveToggle = true;
        m_lastToggle = toggle;
        m_reply = std::move(m_out);
        // A moved-from string has no guaranteed content, so it is emptied explicitly; Send accepts
        // a new block only when it is empty.
        m_out.clear();
        // The reply is fixed before delivery, so what the handler sends in response travels with
        // the next new request.
        Deliver(request.substr(at + 1));
    }
    std::string answer(request.substr(0, at));
    // Bit 0x40 in the control byte turns the request's head into that of an answer.
    answer[0] = static_cast<char>(static_cast<std::uint8_t>(answer[0]) | 0x40);
    // Keeps the channel bit and inverts the toggle: header 0x40 gives 0x21, and header 0x80 gives
    // 0xE1. Bit 0x08 is added below while more than kReceiveHold bytes wait for the handler, so
    // 0x21 becomes 0x29.
    std::uint8_t out = static_cast<std::uint8_t>((header & 0x80) | (toggle ? 0 : 0x40) | 0x21);
    if (m_received->Size() > kReceiveHold) out |= 0x08;
    answer += static_cast<char>(out);
    answer += m_reply;
    // The length is 4 more than the data, and the header is one data byte: a block of 10 bytes
    // gives 15.
    answer[1] = static_cast<char>(5 + m_reply.size());
    return answer;
}

TCvKeBMaster::TCvKeBMaster(const ConnParams& params)
    : TCvKeB(params)
{ }

// The port's callback captures this channel, so the port goes first.
TCvKeBMaster::~TCvKeBMaster() { m_port.reset(); }

TSerial* TCvKeBMaster::Port() const { return m_port.get(); }

bool TCvKeBMaster::Matches(const ConnParams& params) const
{
    // The channel number alone is not enough, because several stations can each have a COM1.
    return TCvKeB::Matches(params) && KelbusParamsStation(params) == Station();
}

TStatus TCvKeBMaster::Open(TNod* owner, const ConnParams& params)
{
    // A port from an earlier Open is used again. Otherwise a missing network, folder, site or COM
    // node gives ErrorMedia, and a COM node that hands out no port gives Busy.
    if (m_port == nullptr) {
        auto* network = dynamic_cast<TNodNetKeBMaster*>(Network());
        TNodRessKelBusFolder* folder = network != nullptr ? network->ModuleFolder() : nullptr;
        TNodRessKelBusSite* site = folder != nullptr ? folder->SiteById(Station()) : nullptr;
        auto* com = site != nullptr
            ? dynamic_cast<TNodKelBUS_COM*>(site->ChildByName("COM" + std::to_string(ComNumber())))
            : nullptr;
        if (com == nullptr) return TStatus::ErrorMedia;
        m_port = com->OpenBusPort([this](TSerial& port) { FromPort(port); });
        if (m_port == nullptr) return TStatus::Busy;
    }
    return OpenWithRegistry(owner, params);
}

TStatus TCvKeBMaster::Send(TBuffer& buffer, TMessagerie& /*handler*/)
{
    auto* port = static_cast<TComKelB*>(m_port.get());
    if (port == nullptr || port->Channel() == nullptr) {
        // No line will take these bytes any more, so they are dropped and not kept for a retry.
        buffer.Clear();
        return TStatus::ErrorMedia;
    }
    // The channel's block: what the port holds until the site's poll takes it.
    if (port->TxCount() != 0) return TStatus::Wait;
    const std::size_t n = std::min(buffer.Size(), kBlockMax);
    // The bytes leave the buffer only after the port has taken them, so a refused block is offered
    // again unchanged.
    if (port->WriteData(buffer.Data(), n) != TStatus::Ok) return TStatus::Wait;
    buffer.Delete(0, n, TFit::Loose);
    return TStatus::Ok;
}

void TCvKeBMaster::Purge()
{
    TCvKeB::Purge();
    if (m_port != nullptr) {
        m_port->ClearTx();
        m_port->ClearRx();
    }
}

void TCvKeBMaster::Event(TTeleEvent kind)
{
    // The site's serial channel went (its module was built again): the link has no line any more.
    if (kind == TTeleEvent::Tick && m_port != nullptr && static_cast<TComKelB*>(m_port.get())->Channel() == nullptr
        && !IsClosed()) {
        // The tick ends here and is not passed on to a handler that has just been closed.
        CloseHandlers(TStatus::ErrorMedia);
        return;
    }
    TCvKeB::Event(kind);
}

void TCvKeBMaster::FromPort(TSerial& port)
{
    TBuffer bytes;
    (void)port.ReadAll(&bytes);
    // The bytes go through the same capped buffer as on the slave side, so a handler that takes
    // nothing cannot make it grow without end.
    Deliver(bytes.View());
}

// ---- TNodConnexionKeB ---------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodConnexionKeB::kProps[] = {
    NodProp(TNodConnexionKeB::kPropChannel, "Channel", TNodPropVirtualSmall::StaticClass, kSaved)
        .Get<&TNodConnexionKeB::ChannelNumber>()
        .Set<&TNodConnexionKeB::WriteChannel>(),
    NodProp(TNodConnexionKeB::kPropStation, "Station", TNodPropVirtualString::StaticClass, kSaved)
        .Get<&TNodConnexionKeB::StationText>()
        .Set<&TNodConnexionKeB::WriteStation>(),
};
DORVAN_NOD_CLASS_DEF(TNodConnexionKeB, TNodConnexionAbstract,
    ClassInfo(1, TNodConnexionKeB::kClassCode, kIconNetwork, TKelbusText::ConnexionCaption))

bool TNodConnexionKeB::WriteChannel(const QodValue& value)
{
    const std::int32_t channel = QodGetLong(value);
    // The block header has a single bit for the channel, so only 1 and 2 can be addressed.
    if (channel != 1 && channel != 2) return false;
    m_channel = static_cast<std::uint8_t>(channel);
    return true;
}

std::string TNodConnexionKeB::StationText() const { return IdToStr(m_station); }

bool TNodConnexionKeB::WriteStation(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    if (text.empty()) {
        m_station = 0;
        return true;
    }
    const std::uint32_t id = StrToId(text);
    // Zero stands for no station and is set by empty text only. Text that converts to 0 is
    // refused, so it does not clear the setting unnoticed.
    if (id == 0 || id == 0xFFFFFFFFu) return false;
    m_station = id;
    return true;
}

ConnParams TNodConnexionKeB::GetParams() const
{
    // The base class fills the common part first; the channel and station are then added in the
    // layout that CreateChannel and Matches read.
    ConnParams record = TNodConnexionAbstract::GetParams();
    KelbusParamsSet(record, m_channel, m_station);
    return record;
}

const TNodClass& TNodConnexionKeB::NetworkClass() const { return TNodNetKeB::StaticClass(); }

void TNodConnexionKeB::WriteParamSection(THTMLPage& html, std::uint16_t flags)
{
    TNodConnexionAbstract::WriteParamSection(html, flags);
    const bool editable = html.Request().MayWrite(*this);
    html.WriteNodValueRow("Channel", 2, "", ChildById(kPropChannel), editable, false);
    html.WriteNodValueRow("Station", 12, "", ChildById(kPropStation), editable, false);
    WriteApplicationSection(html);
}

void RegisterKelbusNetClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodNetKeBMaster::StaticClass());
    registry.Register(TNodNetKeBSlave::StaticClass());
    registry.Register(TNodConnexionKeB::StaticClass());
}
