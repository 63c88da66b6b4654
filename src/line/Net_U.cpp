/*
 * Runs a modem line as a network node: it owns the serial port, passes the line from one
 * sub-protocol to the next, and offers calls, channels, short messages and the settings pages on
 * top. Poll drives it all through m_phase, which goes from Idle to Choosing, then to the modem
 * driver and, once a call stands, to auto-configuration or PPP. Bytes from the port enter at
 * OnLineData and go to a direct channel or to the sub-protocol that the phase names; answers go
 * back through the callbacks AttachSlot gives out. Property writes and page buttons don't close
 * the link themselves but leave a request for the next Poll.
 */
#include "line/Net_U.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Monitor.h"
#include "comm/Net_Protocol.h"
#include "comm/SerialHost.h"
#include "html/HTMLBuffer.h"
#include "ipstack/TCPIP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Serial.h"
#include "kernel/K2Time.h"
#include "line/Driver_SmsPdu.h"
#include "line/Net_AutoConf.h"
#include "line/Net_PPP.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::uint8_t kFlagsProcedure = 0xA7;
constexpr std::int32_t kIconNetwork = 98;
constexpr std::int32_t kCnxAtId = 25;
// The character '(' has the code 40, the upper end of the range a posted button may use.
constexpr int kResetCountersCommand = '(';
// The buttons of the monitor page: a test call to PhoneNumber, and its end (a posted button's code lies
// in 1 to 40, and these are free on the monitor page).
constexpr int kCallTestCommand = 35;
constexpr int kStopCallCommand = 36;
constexpr int kMonitorWindowHeight = 500;
constexpr int kMonitorWindowWidth = 700;
constexpr std::int32_t kConnexionMonitorPage = 1000; // a connection's page showing its monitor

// The position in this table is the kind number that is saved, posted by the page and compared in
// the code, so entries must keep their places. A ninth entry would also need the upper limit in
// WriteKind raised.
constexpr std::array<std::string_view, 8> kKindNames { "External PSTN modem", "External GSM modem",
    "KelBus PSTN modem ", "KelBus GSM modem ", "Internal PSTN modem", "Internal GSM modem",
    "TETRA/IP TELTRONIC MDT400 Modem", "TETRA/IP MOTOROLA MTM700 Modem" };

// The width of the correspondent kind select.
constexpr std::int32_t kPeerKindWidth = 150;

// The odd kinds up to 5 are the GSM ones of kKindNames. This test opens the PIN, server and SMS
// rows, allows sending messages and picks whose login PPP gets; kind 6 shows a reception quality
// but does not count as GSM.
bool IsGsmKind(std::uint8_t kind) { return kind == 1 || kind == 3 || kind == 5; }

// The "Format" a kind starts with.
std::string_view FormatOfKind(std::uint8_t kind)
{
    // Kinds 4 and 5, the internal modems, start on COM2 at 115200; the others name no COM port and
    // start at 9600. This is only the starting value, which a write to "Format" replaces.
    return kind == 4 || kind == 5 ? "COM2|115200|N|8|1" : "-|9600|N|8|1";
}

} // namespace

// A number outside the table gives an empty name instead of reading past its end.
std::string_view ModemKindName(std::uint8_t kind) { return kind < kKindNames.size() ? kKindNames[kind] : ""; }

// ---- classes ---------------------------------------------------------------------------------------------

// The line's settings, its sub-protocols (the Hayes driver, the auto-configuration, PPP), the SIM's PIN
// and the shared connection that the auto-configuration hands a caller to.
constinit const TNodPropDecl TNodNetU::kProps[] = {
    NodProp(kPropHoteIP, "HoteIP", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodNetU::HostAddressText>()
        .Set<&TNodNetU::WriteHostAddress>(),
    NodProp(kPropKind, "Kind", TNodPropVirtualSmall::StaticClass, kFlagsSaved)
        .Get<&TNodNetU::KindNumber>()
        .Set<&TNodNetU::WriteKind>(),
    NodProp(kPropFormat, "Format", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodNetU::FormatText>()
        .Set<&TNodNetU::WriteFormat>(),
    NodProp(kPropPhoneNumber, "PhoneNumber", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodNetU::m_phoneNumber>()
        .Set<&TNodNetU::WriteNumber>(),
    NodProp(kPropModemNumber, "ModemNumber", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodNetU::m_modemNumber>()
        .Set<&TNodNetU::WriteNumber>(),
    NodProp(kPropCall, "Call", TNodPropVirtualBoolean::StaticClass, kFlagsProcedure)
        .Get<&TNodNetU::NoCommand>()
        .Set<&TNodNetU::WriteCall>(),
    NodProp(kPropReset, "Reset", TNodPropVirtualBoolean::StaticClass, kFlagsProcedure)
        .Get<&TNodNetU::NoCommand>()
        .Set<&TNodNetU::WriteReset>(),
    NodProp(kPropEnabledDial, "EnabledDial", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodNetU::m_enabledDial>()
        .NotifiesEveryWrite(),
    NodProp(kPropHayes, "Hayes", TNodProtocolHayes::StaticClass, kFlagsSaved),
    // The auto-configuration comes enabled (it answers every call after the modem); PPP stays off until
    // the operator switches it on in the network page's "Network Protocols" box.
    NodProp(kPropAutoConf, "AutoConf", TNodProtocolAutoConf::StaticClass, kFlagsSaved),
    NodProp(kPropPpp, "PPP", TNodProtocolPPP::StaticClass, kFlagsSaved),
    NodProp(kPropGsmPin, "GSMPin", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodNetU::PinForReader>()
        .Set<&TNodNetU::WritePin>()
        .Secret(),
    NodProp(kPropGsmServer, "GSMServer", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodNetU::m_server>()
        .Set<&TNodNetU::WriteServer>(),
    NodProp(kPropSmsTxEnabled, "SMSTxEnabled", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodNetU::m_smsTxEnabled>()
        .NotifiesEveryWrite(),
    NodProp(kPropSmsRxCount, "SMSRxCount", TNodPropVirtualLong::StaticClass, kFlagsSaved)
        .Get<&TNodNetU::SmsRxCountNumber>()
        .Set<&TNodNetU::WriteSmsCount>(),
    NodProp(kPropSmsTxCount, "SMSTxCount", TNodPropVirtualLong::StaticClass, kFlagsSaved)
        .Get<&TNodNetU::SmsTxCountNumber>()
        .Set<&TNodNetU::WriteSmsCount>(),
    NodProp(kCnxAtId, "CnxAT", TNodConnexion::StaticClass, kFlagsSaved),
};
// The two classes derived from TNodNetU add no behaviour here; the kind they start with comes from
// KindAtCreation when the Create command arrives.
DORVAN_NOD_CLASS_DEF(TNodNetU, TNodNetIPQor, ClassInfo(1, 514, kIconNetwork, kTextNetworkModem))

DORVAN_NOD_CLASS_DEF(TNodNetModemEmbedded, TNodNetU, ClassInfo(1, 522, kIconNetwork, kTextNetworkModemEmbedded))

DORVAN_NOD_CLASS_DEF(TNodNetModemGSM, TNodNetU, ClassInfo(1, 523, kIconNetwork, kTextNetworkModemGsm))

TNodNetU::TNodNetU() { m_settings = SerialSettingsParse(FormatOfKind(0)); }

// The port goes first because its callback holds this object and calls OnLineData on it.
TNodNetU::~TNodNetU()
{
    m_port.reset();
    m_queue.reset();
}

// ---- slots -----------------------------------------------------------------------------------------------

TNodSubProtocol* TNodNetU::SubProtocol(std::int32_t slot) const
{
    // Looking a child up changes nothing in the network.
    TNod* child = const_cast<TNodNetU*>(this)->ChildById(slot);
    // A lookup that answers the network itself counts as not found, and the cast turns a child of
    // another class into null. Callers therefore need just one null test.
    if (child == nullptr || child == this) return nullptr;
    return dynamic_cast<TNodSubProtocol*>(child);
}

TNodProtocolHayes* TNodNetU::Hayes() const { return dynamic_cast<TNodProtocolHayes*>(SubProtocol(kPropHayes)); }

TNodConnexion* TNodNetU::SharedConnexion() const
{
    TNod* child = const_cast<TNodNetU*>(this)->ChildById(kCnxAtId);
    return child != nullptr && child != this ? child->As<TNodConnexion>() : nullptr;
}

TNodSubProtocol* TNodNetU::ActiveSubProtocol() const
{
    // The three phases without a sub-protocol give null, which callers must expect: OnLineData
    // then drops the bytes and the monitor page shows "---".
    switch (m_phase) {
    case TLinkPhase::Hayes:
        return SubProtocol(kPropHayes);
    case TLinkPhase::AutoConf:
        return SubProtocol(kPropAutoConf);
    case TLinkPhase::Ppp:
        return SubProtocol(kPropPpp);
    case TLinkPhase::Idle:
    case TLinkPhase::Choosing:
    case TLinkPhase::Fourth:
        return nullptr;
    }
    return nullptr;
}

bool TNodNetU::AttachSlot(std::int32_t slot)
{
    // A missing or switched-off child leaves m_phase as it was and returns false, which lets
    // AttachFirstFrom try the next slot. On success the sub-protocol gets the network's monitor
    // switch and two callbacks, one for the free space and one for writing. Both test m_port at
    // the time of the call, since OpenLine may replace or drop the port while a sub-protocol stays
    // attached.
    TNodSubProtocol* sub = SubProtocol(slot);
    if (sub == nullptr || !sub->GetBool()) return false;
    sub->Attach(
        Monitor() ? 1 : 0,
        [this] {
            // The free space is limited before it is narrowed to 16 bits. With 70000 bytes free
            // the answer is 65535; the cast alone would give 4464.
            return static_cast<std::uint16_t>(m_port != nullptr ? std::min<std::size_t>(m_port->TxFree(), 65535) : 0);
        },
        [this](const std::uint8_t* bytes, std::size_t length) {
            // All or nothing: a block that does not fit is dropped whole.
            if (m_port == nullptr || m_port->TxFree() < length) return;
            (void)m_port->WriteData(bytes, length);
            (void)m_port->WritePort();
        });
    m_phase = slot == kPropHayes ? TLinkPhase::Hayes : slot == kPropAutoConf ? TLinkPhase::AutoConf : TLinkPhase::Ppp;
    return true;
}

bool TNodNetU::AttachFirstFrom(std::int32_t slot)
{
    // The slot ids are taken in their numeric order, Hayes, AutoConf, PPP, which is also the order
    // in which the line is handed on. Starting at kPropAutoConf with that one switched off, the
    // loop goes on to PPP.
    for (std::int32_t s = slot; s <= kPropPpp; ++s)
        if (AttachSlot(s)) return true;
    return false;
}

void TNodNetU::DetachAll()
{
    // Takes the link down in order: the IP interface, the open direct channels, then the
    // sub-protocols. It leaves m_phase alone, so the caller has to set the phase that follows.
    InterfaceDown();
    // The channels are gathered first and closed in a second loop, so that Close does not run
    // while the channel list is being walked.
    std::vector<TCv*> direct;
    for (const auto& channel : Channels())
        if (dynamic_cast<TCvComDirect*>(channel.get()) != nullptr && !channel->IsClosed())
            direct.push_back(channel.get());
    for (TCv* channel : direct) channel->Close(TStatus::End);
    for (std::int32_t slot = kPropHayes; slot <= kPropPpp; ++slot)
        if (TNodSubProtocol* sub = SubProtocol(slot)) sub->Stop();
}

// ---- the link machine ------------------------------------------------------------------------------------

void TNodNetU::Poll()
{
    // The flag is cleared before the close runs, so a request made during CloseLink is kept for
    // the next tick instead of being wiped.
    if (m_closePending) {
        m_closePending = false;
        CloseLink(m_closeReason);
    }
    // This reopens the port alone. OpenLine does not touch m_phase, so the phase machine below
    // goes on from where it stood.
    if (m_reopenLine) {
        m_reopenLine = false;
        if (IsOn()) OpenLine(true);
    }
    if (m_port != nullptr) m_port->Poll();
    // The port and all three sub-protocols are polled even while the network is off; the test
    // after this loop holds back only the phase machine.
    for (std::int32_t slot = kPropHayes; slot <= kPropPpp; ++slot)
        if (TNodSubProtocol* sub = SubProtocol(slot)) sub->Poll();
    if (!IsOn() || Status() == TRunState::Stop) return;

    // One call handles one phase, and a change of m_phase takes effect at the next tick. A fresh
    // start thus needs one tick to clean up in Idle and another to attach the modem in Choosing.
    switch (m_phase) {
    case TLinkPhase::Idle:
        // Idle is where every ended link comes back to, so leftovers of the last call are cleared
        // here: channels, sub-protocols and the address.
        DetachAll();
        SetAddress(0);
        m_phase = TLinkPhase::Choosing;
        // The shared connection follows the network's monitor switch, and is written to only when
        // the two differ.
        if (TNodConnexion* cnx = SharedConnexion(); cnx != nullptr && cnx->Monitor() != Monitor())
            cnx->SetMonitor(Monitor());
        return;
    case TLinkPhase::Choosing:
        (void)AttachFirstFrom(kPropHayes); // none switched on yet: the next tick looks again
        return;
    case TLinkPhase::Hayes: {
        TNodSubProtocol* hayes = SubProtocol(kPropHayes);
        // Switching the driver off during a call sends the phase back to Idle, where DetachAll
        // stops what is left.
        if (hayes == nullptr || !hayes->GetBool()) {
            m_phase = TLinkPhase::Idle;
            return;
        }
        switch (hayes->Phase()) {
        // If auto-configuration or PPP is on, attaching it moves m_phase on and the modem phase is
        // over. If both are off, m_phase stays at Hayes, which is what LineIsDirect looks for, and
        // the attempt is repeated at each tick, so one that is switched on during the call still
        // takes over.
        case TNodProtocolHayes::kPhaseConnected:
            // Connected: the line goes on to the next sub-protocol.
            if (!AttachFirstFrom(kPropAutoConf)) {
                // Nothing after the modem: the call carries the direct channels as it is.
            }
            return;
        case TNodProtocolHayes::kPhaseStopped:
            m_phase = TLinkPhase::Idle;
            return;
        case TNodProtocolHayes::kPhaseCalling:
        case TNodProtocolHayes::kPhaseIdle:
            return;
        default: // the end the call came to
            CloseLink(hayes->Phase());
            return;
        }
    }
    case TLinkPhase::AutoConf: {
        TNodSubProtocol* sub = SubProtocol(kPropAutoConf);
        if (sub == nullptr || !sub->GetBool()) {
            m_phase = TLinkPhase::Idle;
            return;
        }
        // While it runs, the phase waits. When it ends with kPhasePpp it is stopped before PPP is
        // attached, so the two don't hold the line together; any other end goes to Idle and so
        // ends the whole link.
        if (sub->Underway()) return;
        if (sub->Phase() == TNodProtocolAutoConf::kPhasePpp) {
            sub->Stop();
            if (!AttachSlot(kPropPpp)) m_phase = TLinkPhase::Idle;
            return;
        }
        m_phase = TLinkPhase::Idle;
        return;
    }
    case TLinkPhase::Ppp:
    case TLinkPhase::Fourth: {
        TNodSubProtocol* sub = SubProtocol(kPropPpp);
        // The phase holds only as long as PPP is present, switched on and under way. When one of
        // these fails the machine returns to Idle, where the modem driver is stopped too.
        if (m_phase == TLinkPhase::Ppp && sub != nullptr && sub->GetBool() && sub->Underway()) return;
        m_phase = TLinkPhase::Idle;
        return;
    }
    }
}

void TNodNetU::CloseLink(TStatus reason)
{
    // CloseAll comes before DetachAll so that the channels are closed with the real reason;
    // DetachAll would close the direct ones with End.
    CloseAll(reason);
    DetachAll();
    m_phase = TLinkPhase::Idle;
    SetError(reason);
    // m_offReason must be set before the switch-off, because OpenMedia hands it out as the error
    // on its off path and resets it. Other reasons leave the network on, and Poll then starts
    // again from Idle; with a refused PIN that would repeat the attempt, and a SIM locks after a
    // few wrong ones.
    if (reason == TStatus::PinError) {
        // Off until the operator switches it on again; the reason stays shown meanwhile.
        m_offReason = reason;
        (void)SetBool(false);
    }
}

void TNodNetU::RequestClose(TStatus reason)
{
    // Only a mark is left here, so a property write or a page action can ask for the close without
    // channels going away beneath it. Two requests before the next tick make one close, with the
    // later reason.
    m_closePending = true;
    m_closeReason = reason;
}

void TNodNetU::OnLineData(TSerial& port)
{
    // A call the modem connected, with no sub-protocol after the driver to take the line over (no
    // auto-configuration, no PPP): the line is the direct channel's, byte for byte.
    if (LineIsDirect()) {
        // There is no break in this loop, so with several open direct channels the last one in the
        // list gets the bytes. With none, the data falls through to the modem driver below.
        TCvComDirect* direct = nullptr;
        for (const auto& channel : Channels())
            if (auto* candidate = dynamic_cast<TCvComDirect*>(channel.get());
                candidate != nullptr && !candidate->IsClosed())
                direct = candidate;
        if (direct != nullptr) {
            // All waiting bytes are collected in the channel first and handed over by one Deliver,
            // so its handler sees a block and not single bytes.
            std::uint8_t byte = 0;
            while (port.ReadByte(byte) == TStatus::Ok) direct->AddByte(byte);
            direct->Deliver();
            return;
        }
    }
    // The comparison relies on the order of TLinkPhase, where Idle and Choosing come before Hayes.
    // If the phase names a sub-protocol that is gone or not attached, it falls back to Idle and
    // the bytes are dropped, so they don't reach whatever is attached next.
    if (m_phase >= TLinkPhase::Hayes) {
        if (TNodSubProtocol* sub = ActiveSubProtocol(); sub != nullptr && sub->Attached()) {
            sub->OnReceive(port);
            return;
        }
        m_phase = TLinkPhase::Idle;
    }
    port.ClearRx();
}

// AttachSlot moves m_phase on as soon as another sub-protocol takes the line, so the Hayes phase
// together with a standing call means that nobody has taken it over. OnLineData and
// TCvComDirect::Send both rely on this.
bool TNodNetU::LineIsDirect() const { return m_phase == TLinkPhase::Hayes && IsConnected(); }

void TNodNetU::PurgeLine()
{
    if (m_port == nullptr) return;
    m_port->ClearRx();
    m_port->ClearTx();
}

void TNodNetU::OpenLine(bool open)
{
    // Opens, reopens or closes the port. OpenLine(true) on an open line first drops the old port,
    // so a change of settings takes effect by opening again.
    const std::string settings = SerialSettingsText(m_settings);
    if (m_port != nullptr) {
        // The old port must be gone before a new one is made, since both may name the same device.
        // The "Close" line is written only for a real close; a reopen reports itself further down.
        m_port.reset();
        // The byte E9 is the accented e in Latin-1. The escape ends by itself because the "s"
        // after it is no hexadecimal digit; a letter from a to f there would be swallowed.
        if (!open) MonitorLine(TTraceKind::Event, "=> Close R\xE9seau (" + settings + ")", nullptr, 0);
    }
    if (!open) return;
    // The phase tells the two messages apart: OpenMedia sets Idle before it opens, which gives
    // "Open", while a reopen in a later phase gives "Reset".
    const bool again = m_phase != TLinkPhase::Idle;
    // A host that supplies the port comes before the serial settings. Without one, a COM port is
    // opened only if a port number is set and the settings don't ask for a pipe; otherwise m_port
    // stays null and is reported as an error below.
    if (TSerialHost* host = SerialHostOf(*this)) {
        m_port = host->OpenHostedPort([this](TSerial& port) { OnLineData(port); });
    } else if (m_settings.port != 0 && !m_settings.pipe) {
        m_port = std::make_unique<TCom>(
            m_settings.port, [this](TSerial& port) { OnLineData(port); }, kRingSize, kRingSize, m_settings.baud,
            m_settings.parity, m_settings.dataBits, m_settings.stopBits);
    }
    if (m_port != nullptr && m_port->OpenStatus() == TStatus::Ok) {
        MonitorLine(
            TTraceKind::Event, (again ? "=> Reset R\xE9seau (" : "=> Open  R\xE9seau (") + settings + ")", nullptr, 0);
        return;
    }
    // A port that failed to open is dropped at once, so a non-null m_port means an open line to
    // the rest of the class, and OpenMedia can test for just that.
    m_port.reset();
    MonitorLine(TTraceKind::Error, "## Error When Open R\xE9seau (" + settings + ")", nullptr, 0);
}

void TNodNetU::SetRadioLevel(int percent)
{
    if (TSerialHost* host = SerialHostOf(*this)) host->ModemRadioLevel(percent);
}

void TNodNetU::OpenMedia(bool on, TRunState& status, TStatus& error)
{
    // The base class acts first, then any old link is taken down, so that switching on starts from
    // Idle just as switching off ends there.
    TNodNetIP::OpenMedia(on, status, error);
    DetachAll();
    m_phase = TLinkPhase::Idle;
    if (!on) {
        OpenLine(false);
        // The stored reason is given out once and reset to Ok. After a PIN error the network thus
        // shows why it went off, while an ordinary switch-off that follows shows no error.
        error = std::exchange(m_offReason, TStatus::Ok);
        return;
    }
    // Switching on again drops a reason left from the last time, so it cannot turn up at a later
    // switch-off.
    m_offReason = TStatus::Ok;
    status = TRunState::Start;
    OpenLine(true);
    if (m_port == nullptr) {
        error = TStatus::ErrorMedia;
        return;
    }
    Poll();
}

void TNodNetU::ApplyMonitor()
{
    TNodNetIP::ApplyMonitor();
    // The sub-protocols take the network's switch at their next attach.
}

// ---- channels --------------------------------------------------------------------------------------------

std::unique_ptr<TCv> TNodNetU::MakeIpChannel(const ConnParams& params) { return TNodNetIPQor::CreateChannel(params); }

std::unique_ptr<TCv> TNodNetU::CreateChannel(const ConnParams& params)
{
    // The marker decides the type: 0 and 2 give a direct channel, 1 an IP channel, and any other
    // value null. m_nextDirect overrides it for a single channel and is cleared as it is used, so
    // the next one follows its own marker again.
    std::uint8_t marker = params.IPMarker;
    if (m_nextDirect) {
        m_nextDirect = false;
        marker = 0;
    }
    if (marker == 0 || marker == 2) return std::make_unique<TCvComDirect>(params);
    if (marker == 1) return MakeIpChannel(params);
    return nullptr;
}

void TNodNetU::SetPppLogin(std::string_view login, std::string_view password)
{
    // Copies are taken because a string_view only borrows its characters, and PPP may need the
    // login after the caller's strings have gone.
    m_pppLogin = std::string(login);
    m_pppPassword = std::string(password);
}

TStatus TNodNetU::Open(TNod* owner, const ConnParams& params)
{
    // Works out a number to dial, passes it to the modem driver if the line allows it, and then
    // opens a channel. Dialling is only requested here; the call itself comes about over later
    // ticks of Poll. A result of No means the line could not take this call now.
    TNodProtocolHayes* hayes = Hayes();
    if (hayes == nullptr || !IsOn() || Status() == TRunState::Stop) return TStatus::Disabled;
    if (Error() != TStatus::Ok) return Error();
    Scan();
    TStatus result = TStatus::No;
    std::string number = params.DialNumber;
    // Without a login, the identity of the connection stands in for it.
    std::string login = params.Login.empty() ? params.Identity : params.Login;
    std::string password = params.PSW;
    const std::uint8_t gprs = hayes->GprsEnabled();
    // For an IP call without a number, mode 2 serves every connection and mode 1 only those of
    // kind Customer. The signal must be above 30: a quality of 30 is refused with No, and 31 goes
    // on to dial.
    if ((gprs == 2 || (gprs == 1 && params.Kind == TCnxKind::Customer)) && number.empty() && params.IPMarker == 1) {
        if (hayes->SignalQuality() <= 30) return TStatus::No;
        number = hayes->GprsDialString();
    }
    // The Internet provider of the IP hub, for an IP call that PPP will carry (a direct channel without
    // number stays on the line as it is).
    if (number.empty() && params.IPMarker == 1 && HasPpp()) {
        // The provider's number and login come as a set, so a login given by the caller is
        // replaced as well. If the hub has no number either, nothing is dialled and the channel
        // opens on the line as it stands.
        if (const TNodTCPIP* hub = TcpipContext().hub) {
            number = hub->IspPhone();
            login = hub->IspLogon();
            password = hub->IspPassword();
        }
    }
    // Without a number, or during an incoming call, there is nothing to dial, and the channel
    // simply joins the line. In all other cases the result stays No unless the next test lets the
    // call through.
    if (number.empty()) {
        result = TStatus::Ok;
    } else if (m_incoming) {
        result = TStatus::Ok;
    } else if (hayes->DialNumber().empty() && (hayes->CanDial() || (params.IPMarker == 1 && hayes->IsConnected()))
        && (params.IPMarker == 0 || params.IPMarker == 2 || params.IPMarker == 3
            || (params.IPMarker == 1 && HasPpp()))) {
        // This point is reached only if no other number is pending and the driver can dial, or an
        // IP call finds it already connected. Marker 1 needs PPP as well, while 0, 2 and 3 do not.
        result = TStatus::Ok;
        m_callMode = params.IPMarker;
        // The login is stored only once the driver has taken the number, so a refused one does not
        // change the login of the call in progress. GSM kinds use the driver's own logon, not the
        // one worked out above.
        if (hayes->SetDialNumber(number) && params.IPMarker == 1 && HasPpp()) {
            if (IsGsmKind(m_kind))
                SetPppLogin(hayes->LogOn(), hayes->Password());
            else
                SetPppLogin(login, password);
        }
    }
    // Marker 3 only has the number dialled: the result goes back before any channel is made.
    if (params.IPMarker == 3 || result != TStatus::Ok) return result;
    TCv* channel = FindOrCreateChannel(params);
    if (channel == nullptr) return TStatus::ErrorMedia;
    return channel->Open(owner, params);
}

bool TNodNetU::Dial(std::string_view number)
{
    // An empty number stands for the stored PhoneNumber. The return value says whether the driver
    // took the number, not whether the call succeeded.
    TNodProtocolHayes* hayes = Hayes();
    if (!m_enabledDial || hayes == nullptr || Status() == TRunState::Stop) return false;
    return hayes->SetDialNumber(number.empty() ? std::string_view(m_phoneNumber) : number);
}

bool TNodNetU::CanDial() const
{
    const TNodProtocolHayes* hayes = Hayes();
    return m_enabledDial && m_value && hayes != nullptr && hayes->CanDial();
}

bool TNodNetU::IsConnected() const
{
    const TNodProtocolHayes* hayes = Hayes();
    return hayes != nullptr && hayes->IsConnected();
}

void TNodNetU::GetLineState(char& kind, char& result) const
{
    // Without a driver the pair 'V' and 'X' is set, so the caller does not read two unset
    // characters.
    if (const TNodProtocolHayes* hayes = Hayes()) {
        hayes->GetLineState(kind, result);
        return;
    }
    kind = 'V';
    result = 'X';
}

void TNodNetU::RestartServers()
{
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* connection = child->As<TNodConnexion>();
        // Connections that are off are skipped, since the off and on below would otherwise switch
        // them on. Those of kind Customer are left alone too.
        if (connection == nullptr || !connection->IsEnabled() || connection->Params().Kind == TCnxKind::Customer)
            continue;
        (void)connection->SetBool(false);
        (void)connection->SetBool(true);
    }
}

// ---- short messages --------------------------------------------------------------------------------------

bool TNodNetU::CanSendSMS() const
{
    const TNodProtocolHayes* hayes = Hayes();
    return m_smsTxEnabled && IsGsmKind(m_kind) && hayes != nullptr && hayes->CanSendSMS();
}

std::uint32_t TNodNetU::SendSMS(const SmsRecord& record)
{
    TNodProtocolHayes* hayes = Hayes();
    // A handle of 0 means the message was not taken. The kind of modem is not checked here, so ask
    // CanSendSMS first.
    if (!m_smsTxEnabled || hayes == nullptr) return 0;
    return hayes->SendSMS(record);
}

void TNodNetU::ReleaseSMS(std::uint32_t& handle)
{
    // Releasing does not depend on m_smsTxEnabled, so a handle can still be given back after
    // sending was switched off. Without a driver nobody can know the handle, and it is just
    // cleared.
    if (TNodProtocolHayes* hayes = Hayes())
        hayes->ReleaseSMS(handle);
    else
        handle = 0;
}

TSendState TNodNetU::GetSMSState(std::uint32_t& handle) const
{
    const TNodProtocolHayes* hayes = Hayes();
    // This query also ends the handle: with sending off or no driver it is set to 0, and the
    // caller is told Parameters instead of being left to wait for a state that will not come.
    if (!m_smsTxEnabled || hayes == nullptr) {
        handle = 0;
        return TSendState::Parameters;
    }
    return hayes->GetSMSState(handle);
}

bool TNodNetU::QueueHasRoom() const
{
    // The answer matches what QueueSMS would do: with sending off nothing is queued.
    if (!m_smsTxEnabled) return false;
    // The queue is made by the first QueueSMS, so no queue yet means there is room.
    return m_queue == nullptr || m_queue->Count() < kSmsQueueMax;
}

bool TNodNetU::QueueSMS(const SmsRecord& record)
{
    if (!m_smsTxEnabled) return false;
    // Made on first use, so a line that sends no messages has none and the page leaves out its
    // waiting row.
    if (m_queue == nullptr) m_queue = std::make_unique<TStackSMS>(kSmsQueueMax);
    return m_queue->Push(record);
}

bool TNodNetU::TakeQueuedSms(SmsRecord& record)
{
    if (m_queue == nullptr) return false;
    // Pop with Remove takes the record off the queue, so a caller that fails to send it has to
    // queue it again itself.
    return m_queue->Pop(record, TStackSMS::TSmsPop::Remove);
}

void TNodNetU::ResetSMSCounters()
{
    m_smsRxCount = 0;
    m_smsTxCount = 0;
    ChangedById(kPropSmsRxCount);
    ChangedById(kPropSmsTxCount);
}

void TNodNetU::CountSmsTx()
{
    // The counter stops at 4000000000, short of the 32-bit limit of 4294967295, so it cannot wrap
    // round to 0. The change is still announced when the count stands still.
    if (m_smsTxCount < 4000000000u) ++m_smsTxCount;
    ChangedById(kPropSmsTxCount);
}

void TNodNetU::CountSmsRx()
{
    if (m_smsRxCount < 4000000000u) ++m_smsRxCount;
    ChangedById(kPropSmsRxCount);
}

std::vector<TSmsReceiver*> TNodNetU::SmsReceivers()
{
    // Collects the receivers behind the network's subscribers: from each subscriber's node it
    // climbs the parents to the nearest one that can take messages. The pointers are not owned, so
    // use the list at once and build it again next time, as the two callers below do.
    std::vector<TSmsReceiver*> receivers;
    // Positions count from 1, and the first empty one ends the list.
    for (int position = 1;; ++position) {
        TNodSubscriber* subscriber = GetSubscriber(position);
        if (subscriber == nullptr) break;
        for (TNod* node = subscriber->SubscriberNod(); node != nullptr; node = node->Parent()) {
            if (auto* receiver = dynamic_cast<TSmsReceiver*>(node)) {
                // Two subscribers can sit below the same receiver. Without this test it would be
                // listed twice and be given the same message twice.
                if (std::find(receivers.begin(), receivers.end(), receiver) == receivers.end())
                    receivers.push_back(receiver);
                break;
            }
        }
    }
    return receivers;
}

bool TNodNetU::SmsReceiverReady()
{
    const auto receivers = SmsReceivers();
    // With no receiver at all the answer is no, as there is nobody to hand a message to. A single
    // receiver that still holds one also makes it no, even if the others are free.
    if (receivers.empty()) return false;
    for (const TSmsReceiver* receiver : receivers)
        if (receiver->HoldsMessage()) return false;
    return true;
}

void TNodNetU::DeliverSms(const SmsRecord& record)
{
    // Each receiver takes the message or lets it pass (another filter, one still shown); none is owed it.
    for (TSmsReceiver* receiver : SmsReceivers()) (void)receiver->TakeMessage(record);
}

// ---- page ------------------------------------------------------------------------------------------------

std::string TNodNetU::InfoText() const
{
    std::string text = TNodNetIPQor::InfoText();
    text += "\tComTx/Rx:" + std::to_string(m_port != nullptr ? m_port->TxCounter() : 0) + "/"
        + std::to_string(m_port != nullptr ? m_port->RxCounter() : 0) + "\t";
    if (const TNodSubProtocol* sub = ActiveSubProtocol()) text += sub->PhaseText();
    return text;
}

std::uint8_t TNodNetU::HandleAction(THTMLPage& html, const std::string& parameter, int command)
{
    // A reset without the right to write is ignored, and like the other buttons handled here it
    // returns 0. Commands not known here go on to the base class.
    if (command == kResetCountersCommand) {
        if (html.MayWrite(*this)) ResetSMSCounters();
        return 0;
    }
    if (command == kCallTestCommand || command == kStopCallCommand) {
        // A call costs money and takes the line: only a user who may write the network makes or ends one.
        if (!html.MayWrite(*this)) return 0;
        // What the page offered is checked again when the button arrives, because the line may
        // have changed since the page was drawn. A stop is only requested, and Poll carries it
        // out.
        if (command == kCallTestCommand && CallTestOffered())
            (void)Dial(""); // offered only while the modem can dial, to a number checked when it was written
        else if (command == kStopCallCommand && StopCallOffered())
            RequestClose(TStatus::End);
        return 0;
    }
    return TNodNetIP::HandleAction(html, parameter, command);
}

void TNodNetU::WriteTabsExtras(THTMLPage& html)
{
    static constexpr std::array<std::string_view, 3> kTabs { "Hayes", "AutoConf", "PPP" };
    // The tab number is tied to the slot, not to the position on screen: Hayes is 1, AutoConf 2
    // and PPP 3. With only PPP switched on its tab is still 3, and WriteParamSection turns 3 back
    // into the same slot.
    for (std::int32_t slot = kPropHayes; slot <= kPropPpp; ++slot) {
        TNodSubProtocol* sub = SubProtocol(slot);
        if (sub != nullptr && sub->GetBool())
            html.WriteNodTab(kTabs[static_cast<std::size_t>(slot - kPropHayes)], this, 0, "", slot - kPropHayes + 1);
    }
}

void TNodNetU::WriteToolbarExtras(THTMLPage& html)
{
    // Nothing below appears while the network's monitor is off, and that includes the button that
    // resets the counters. The window of the shared connection also needs monitoring on in general
    // and on that connection.
    if (!Monitor()) return;
    if (TNodConnexion* cnx = SharedConnexion(); cnx != nullptr && NetMonitoringOn() && cnx->Monitor())
        html.ToolbarAddWindow(0, kTextMonitorOfSharedConnexion, TResizable::Yes, kMonitorWindowHeight,
            kMonitorWindowWidth, "NetMonitor", "", kConnexionMonitorPage, cnx);
    if (IsGsmKind(m_kind)) html.ToolbarAddPost(0, "Initialize the Statistics", kResetCountersCommand);
}

void TNodNetU::WritePeerKindSelect(THTMLPage& html, std::string_view caption, TNod* node, std::uint16_t allowed)
{
    if (node == nullptr) return;
    const std::int32_t current = node->GetLong();
    std::string kinds;
    for (int kind = 0; kind < kPeerKindCount; ++kind) {
        // A mask of 0 allows every kind; otherwise bit n allows kind n. A mask of 5, binary 101,
        // leaves kinds 0 and 2. The "#" marks the current choice, so if the mask excludes the
        // current kind no entry is marked.
        if (allowed != 0 && (allowed & (1u << kind)) == 0) continue;
        kinds += (kind == current ? "#" : "") + std::to_string(kind) + "=" + PeerKindText(kind) + "|";
    }
    html.WriteNodOptionSelectRow(caption, kinds, node, kPeerKindWidth);
}

void TNodNetU::WriteParamSection(THTMLPage& html)
{
    // Modes 1 to 3 are the tabs written by WriteTabsExtras and show just that sub-protocol; any
    // other mode gives the main settings below.
    const int tab = html.PageMode();
    if (tab >= 1 && tab <= 3) {
        // The tab of one sub-protocol: its own rows.
        if (TNodSubProtocol* sub = SubProtocol(kPropHayes + tab - 1)) {
            sub->WriteStatusRow(html, false);
            sub->WriteStatusRow(html, true);
        }
        return;
    }
    const bool gsm = IsGsmKind(m_kind);
    html.WriteSectionRow("Modem");
    std::string kinds;
    for (std::uint8_t kind = 0; kind < kKindNames.size(); ++kind) {
        if (!KindAllowed(kind)) continue;
        kinds += (kind == m_kind ? "#" : "") + std::to_string(kind) + "=" + std::string(kKindNames[kind]) + "|";
    }
    html.WriteNodOptionSelectRow("Modem Type", kinds, ChildById(kPropKind), 250);
    // The format can be edited for kinds 0, 1, 6 and 7. For 2 to 5, the KelBus and internal
    // modems, the row is left out, though their settings are still used by OpenLine.
    if (m_kind < 2 || m_kind > 5) html.WriteNodValueRow("Format", 60, "", ChildById(kPropFormat), true, false);
    html.WriteNodValueRow("Incoming telephone number", 20, "", ChildById(kPropModemNumber), true, false);
    html.WriteNodCheckBoxRow("Allowed Outgoing Call", true, ChildById(kPropEnabledDial));
    if (gsm) {
        html.WriteNodValueRow("PIN Code", 4, "", ChildById(kPropGsmPin), true, true);
        html.WriteNodValueRow("Server Center Nr.", 20, "", ChildById(kPropGsmServer), true, false);
        html.WriteNodCheckBoxRow("Allowed SMS Emission", true, ChildById(kPropSmsTxEnabled));
        html.WriteSectionRow("Statistics");
        html.WriteTextRow("Received SMS Count", std::to_string(m_smsRxCount));
        html.WriteTextRow("Transmitted SMS Count", std::to_string(m_smsTxCount));
        if (m_queue != nullptr) html.WriteTextRow("SMS in wait of transmission", std::to_string(m_queue->Count()));
    }
    if (gsm || m_kind == 6) {
        const TNodProtocolHayes* hayes = Hayes();
        html.WriteTextRow("Reception quality", std::to_string(hayes != nullptr ? hayes->SignalQuality() : 0) + "%");
    }
    // Each sub-protocol's switch, under its class caption: the operator enables PPP here, and its tab
    // then comes with those of the others that are on.
    html.WriteSectionRow("Network Protocols");
    for (std::int32_t slot = kPropHayes; slot <= kPropPpp; ++slot)
        if (TNodSubProtocol* sub = SubProtocol(slot))
            html.WriteNodCheckBoxRow(TNod::ClassCaption(sub->Class()), true, sub);
    if (TNodSubProtocol* sub = ActiveSubProtocol()) sub->WriteStatusRow(html, true);
    html.WriteNodValueRow("Calling number for test", 20, "", ChildById(kPropPhoneNumber), true, false);
}

void TNodNetU::WriteMonitorExtras(THTMLPage& html)
{
    TNodSubProtocol* sub = ActiveSubProtocol();
    html.WriteTextRow("Network Protocols Run", sub != nullptr ? sub->GetName() : std::string("---"));
    const bool offerCall = CallTestOffered();
    const bool offerStop = StopCallOffered();
    // Without the right to write, the buttons are not drawn; HandleAction tests the right once
    // more, since a post need not come from this page.
    if ((offerCall || offerStop) && html.MayWrite(*this)) {
        html.FieldRowBegin("");
        if (offerCall) html.WriteSubmitButton(kCallTestCommand, "Launch the Call Test", 200, 0);
        if (offerStop) html.WriteSubmitButton(kStopCallCommand, "Stop the Call", 200, 0);
        html.FieldRowEnd();
    }
    if (sub != nullptr) sub->WriteStatusRow(html, true);
}

bool TNodNetU::CallTestOffered() const { return !m_phoneNumber.empty() && CanDial(); }

bool TNodNetU::StopCallOffered() const
{
    const TNodProtocolHayes* hayes = Hayes();
    return hayes != nullptr && (hayes->IsCalling() || hayes->IsConnected());
}

// ---- TNod ------------------------------------------------------------------------------------------------

void TNodNetU::StateChanged(TNodCommand kind)
{
    TNodNetIP::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        // The kind has to be set first, as the starting format depends on it. This replaces the
        // kind 0 format from the constructor: kind 5, for example, now starts on COM2 at 115200.
        m_kind = KindAtCreation();
        m_settings = SerialSettingsParse(FormatOfKind(m_kind));
        // The driver comes switched on, because Choosing would otherwise find no modem to attach
        // and the line would stay there.
        if (TNod* hayes = ChildById(kPropHayes)) (void)hayes->SetBool(true);
        // The shared connection of the line: what the auto-configuration hands a caller to.
        if (TNod* cnx = ChildById(kCnxAtId)) (void)cnx->SetPropBool(TCnxProp::ParityEven, true);
        break;
    }
    case TNodCommand::Start:
        // The QOP server of the base tree's modem networks is made with them, before the saved tree is
        // loaded, so that the installer's settings of it are kept.
        if (TNodConnexion* cnx = SharedConnexion()) (void)cnx->SetBool(true);
        RequestRestart();
        break;
    case TNodCommand::Stop:
    case TNodCommand::Destroy:
        // The link is taken down while the port still exists, and the port goes last. Messages
        // still in the queue are lost here, whereas OpenMedia does not empty the queue when the
        // network is switched off.
        DetachAll();
        m_queue.reset();
        m_port.reset();
        break;
    default:
        break;
    }
}

std::string TNodNetU::GetCaption() const
{
    if (!Title().empty()) return Title();
    return std::string(ModemKindName(m_kind));
}

std::string TNodNetU::FormatText() const { return SerialSettingsText(m_settings); }

std::string TNodNetU::PinForReader() const { return SecretForReader(*this, m_pin); }

std::int32_t TNodNetU::SmsRxCountNumber() const
{
    // The property is signed, so a large count is limited for it: 3000000000 is read and saved as
    // 2147483647. The page shows the full count, as it reads the member directly.
    return static_cast<std::int32_t>(std::min<std::uint32_t>(m_smsRxCount, 2147483647u));
}

std::int32_t TNodNetU::SmsTxCountNumber() const
{
    return static_cast<std::int32_t>(std::min<std::uint32_t>(m_smsTxCount, 2147483647u));
}

void TNodNetU::WriteHostAddress(std::int32_t id, const QodValue& value)
{
    const std::string text = QodValueToText(value);
    // An empty text means address 0. A value equal to the present one returns before the purge, so
    // saving a page unchanged does not disturb the traffic. Poll sets the address back to 0 each
    // time it passes through Idle.
    const TIPAddr address = text.empty() ? 0 : IPAddrFromText(text);
    if (address == Address()) return;
    SetAddress(address);
    if (TNodTCPIP* hub = TcpipContext().hub; hub != nullptr && InterfaceIndex() != 0)
        hub->RequestPurge(InterfaceIndex(), true);
    ChangedById(id);
}

void TNodNetU::WriteKind(std::int32_t id, const QodValue& value)
{
    const std::int32_t kind = QodGetLong(value);
    // The range is tested before the cast to 8 bits, since 256 would otherwise turn into 0 and
    // pass as a valid kind.
    if (kind < 0 || kind > 7 || !KindAllowed(static_cast<std::uint8_t>(kind))) return; // left unchanged
    if (kind == m_kind) return;
    m_kind = static_cast<std::uint8_t>(kind);
    ChangedById(id);
    // The link is closed so that the next one starts with the new kind. The serial format is not
    // changed along with it; a kind's own format is applied only at creation.
    RequestClose(TStatus::End);
}

bool TNodNetU::WriteFormat(std::int32_t id, const QodValue& value)
{
    // The text is read into a copy, so one that is refused cannot leave half of its values in
    // m_settings. The port is not reopened here: OpenLine uses the new values the next time it
    // runs.
    SerialSettings settings = m_settings;
    if (!SerialSettingsRead(QodValueToText(value), settings)) return false;
    if (!(settings == m_settings)) {
        m_settings = settings;
        ChangedById(id);
    }
    return true;
}

bool TNodNetU::WriteNumber(std::int32_t id, const QodValue& value)
{
    // Serves both number properties, with the id choosing the member. The whole text is checked
    // for being dialable before it is cut to kDialNumberMax, and the converted form is thrown
    // away: the text is stored as the operator wrote it.
    const std::string text = QodValueToText(value);
    std::string dial;
    if (!text.empty() && !HayesDialText(text, dial)) return false;
    (id == kPropPhoneNumber ? m_phoneNumber : m_modemNumber) = text.substr(0, ConnParams::kDialNumberMax);
    ChangedById(id);
    return true;
}

void TNodNetU::WriteCall(const QodValue& value)
{
    // A call asked while the modem cannot dial (disabled, busy, no number) is not kept for later: the line
    // state shows that no call started.
    if (QodGetBool(value)) (void)Dial("");
}

void TNodNetU::WriteReset(const QodValue& value)
{
    if (QodGetBool(value)) RequestClose(TStatus::End);
}

bool TNodNetU::WritePin(std::int32_t id, const QodValue& value)
{
    const std::string text = QodValueToText(value);
    // A page's password box comes back empty or masked when the operator left it alone.
    if (KeepsSecret(text)) return true;
    // Four digits, or none: anything else could not be sent and would end the PIN command early.
    if (!text.empty() && !HayesPinAllowed(text)) return false;
    m_pin = text;
    ChangedById(id);
    return true;
}

bool TNodNetU::WriteServer(std::int32_t id, const QodValue& value)
{
    const std::string text = QodValueToText(value);
    if (!text.empty() && !HayesCentreAllowed(text)) return false;
    m_server = text;
    ChangedById(id);
    return true;
}

void TNodNetU::WriteSmsCount(std::int32_t id, const QodValue& value)
{
    (id == kPropSmsRxCount ? m_smsRxCount : m_smsTxCount) = static_cast<std::uint32_t>(std::max(0, QodGetLong(value)));
}

// ---- TCvComDirect ----------------------------------------------------------------------------------------

TCvComDirect::TCvComDirect(const ConnParams& params)
    : TCv(params)
{
    SetFlags(static_cast<std::uint8_t>(Flags() | TCvFlag::Line));
}

TCvComDirect::~TCvComDirect() = default;

TNodNetU* TCvComDirect::ModemNetwork() const
{
    TNodNet* network = Network();
    return network != nullptr ? network->As<TNodNetU>() : nullptr;
}

void TCvComDirect::Event(TTeleEvent kind)
{
    TCv::Event(kind);
    if (kind == TTeleEvent::Opened) {
        // The buffer exists from Opened to Closing. AddByte and Deliver therefore test for null,
        // and bytes that arrive outside that time are dropped.
        m_buffer = std::make_unique<TBuffer>(kBufferStep, kBufferStep);
        const TNodNetU* network = ModemNetwork();
        m_incoming = network != nullptr && network->IncomingCallMark();
    } else if (kind == TTeleEvent::Closing) {
        m_buffer.reset();
    } else if (kind == TTeleEvent::Tick && !IsClosed()) {
        // Ticks go to the first handler only, and not once the channel is closed.
        if (TMessagerie* first = FirstHandler()) first->Event(TTeleEvent::Tick);
    }
}

TStatus TCvComDirect::Open(TNod* owner, const ConnParams& params) { return OpenWithRegistry(owner, params); }

TStatus TCvComDirect::Send(TBuffer& buffer, TMessagerie& /*handler*/)
{
    TNodNetU* network = ModemNetwork();
    TSerial* port = network != nullptr ? network->Port() : nullptr;
    // Without a port the data is thrown away and the answer is No, so the caller must not expect
    // to find it still in the buffer.
    if (port == nullptr) {
        buffer.Clear();
        return TStatus::No;
    }
    // The line is the channel's once a sub-protocol handed it over (Deliver), or at once on a connected
    // call that none takes over: a protocol that speaks first (a pager terminal) need not wait for the
    // far end's first byte.
    if (!m_ready && network->LineIsDirect()) m_ready = true;
    // Wait leaves the buffer untouched, so the same data can be sent again later.
    if (!m_ready) return TStatus::Wait;
    const TStatus status = port->WriteBuffer(&buffer);
    (void)port->WritePort();
    return status;
}

void TCvComDirect::Purge()
{
    // Purging also empties both directions of the port, so bytes that are on their way for anyone
    // else on the line go too.
    TCv::Purge();
    if (TNodNetU* network = ModemNetwork()) network->PurgeLine();
    if (m_buffer != nullptr) m_buffer->Clear();
}

void TCvComDirect::AddByte(std::uint8_t byte)
{
    if (m_buffer != nullptr) m_buffer->AddByte(byte);
}

void TCvComDirect::Deliver()
{
    // The line becomes the channel's even if no byte has come in: a sub-protocol hands it over
    // with this call, and from then on Send no longer answers Wait.
    m_ready = true;
    if (m_buffer != nullptr && !m_buffer->IsEmpty()) {
        StampActivity();
        (void)OnReceive(*m_buffer);
        // The extra tick lets the handler react to the new data now rather than at the next
        // regular one.
        if (TMessagerie* first = FirstHandler()) first->Event(TTeleEvent::Tick);
    }
}

void RegisterModemClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodNetU::StaticClass());
    registry.Register(TNodNetModemEmbedded::StaticClass());
    registry.Register(TNodNetModemGSM::StaticClass());
}
