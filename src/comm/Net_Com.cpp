/*
 * Runs a network over one serial port, either opened here from the settings or supplied by the
 * parent node that hosts it. OpenMedia creates the port and binds ReceiveFrom to it; arriving
 * bytes gather in the network's receive buffer and are offered to the first channel. In the other
 * direction the channel's Send looks up the network's port and writes to it directly. Port and
 * buffer are shared this way without the channel owning them, so code reaching for them must
 * expect null: the port is absent while the network is off, after a failed opening and after
 * Destroy.
 */
#include "comm/Net_Com.h"

#include "comm/SerialHost.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Serial.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

namespace {

constexpr std::uint8_t kFlagsErrorRx = 0x97;
constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::int32_t kIconNetwork = 98;

// Port 0 at 9600 bauds, no parity, eight data bits, one stop bit.
SerialSettings FixedLineSettings()
{
    // The fields are indexes rather than quantities: baud 6 is 9600, data bits 1 is eight, stop
    // bits 0 is one. Port 0 also keeps OpenMedia from creating a TCom, so a network with these
    // settings gets a port only from a host.
    SerialSettings settings;
    settings.port = 0;
    settings.baud = 6;
    settings.parity = 0;
    settings.dataBits = 1;
    settings.stopBits = 0;
    return settings;
}

} // namespace

// ---- TNodNetCom -----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodNetCom::kProps[] = {
    NodProp(kPropErrorRx, "ErrorRx", TNodPropVirtualLong::StaticClass, kFlagsErrorRx).Get<&TNodNetCom::ErrorRxNumber>(),
    NodProp(kPropFormat, "Format", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodNetCom::ReadFormat>()
        .Set<&TNodNetCom::WriteFormat>()
        .When<&TNodNetCom::DeclaresFormat>(),
    NodProp(kConnexionId, "Cnx", TNodConnexionCOM::StaticClass, kFlagsSaved),
};
DORVAN_NOD_CLASS_DEF(TNodNetCom, TNodNet, ClassInfo(1, 96, kIconNetwork, kTextNetworkCom))

TNodNetCom::TNodNetCom() { m_settings = SerialSettingsParse(kDefaultFormat); }

TNodNetCom::~TNodNetCom()
{
    // The port goes first because its data method fills the buffer. Left to the language, members
    // are destroyed in reverse order of declaration and the buffer would go before the port.
    m_port.reset();
    m_rxBuffer.reset();
}

std::string TNodNetCom::FormatText() const { return SerialSettingsText(m_settings); }

std::uint32_t TNodNetCom::ErrorRx() const { return m_port != nullptr ? m_port->EventCounter() : 0; }

std::string TNodNetCom::InfoText() const
{
    // Only an open TCom has a device path to add; with another kind of port, or none, the settings
    // stand alone.
    const auto* com = dynamic_cast<const TCom*>(m_port.get());
    if (com != nullptr && com->IsOpen()) return FormatText() + " (" + com->DevicePath() + ")";
    return FormatText();
}

// Sets status only on success and error only on failure; switching off touches neither. The close
// line is traced only if there was a port to close.
void TNodNetCom::OpenMedia(bool on, TRunState& status, TStatus& error)
{
    if (!on) {
        if (m_port != nullptr) {
            m_port.reset();
            MonitorLine(TTraceKind::Event, "=> Close R\xE9seau (" + FormatText() + ")", nullptr, 0);
        }
        return;
    }
    // Created at the first switch on and kept when the network is switched off; Destroy and the
    // destructor release it.
    if (m_rxBuffer == nullptr) m_rxBuffer = std::make_unique<TBuffer>(1024, 256);
    // A port already open is kept as it is, which is why a changed format needs a switch off and
    // on before it counts.
    if (m_port != nullptr) {
        status = TRunState::Start;
        return;
    }
    m_lostReported = 0;
    // A network under a field bus module's serial channel opens the port that channel hosts; a passive
    // network, and the variants whose port a field bus node supplies, get no port of their own.
    if (TSerialHost* host = SerialHostOf(*this); host != nullptr && !IsPassive()) {
        m_port = host->OpenHostedPort([this](TSerial& port) { ReceiveFrom(port); });
    } else if (!IsPassive() && m_settings.port != 0 && !m_settings.pipe) {
        m_port = std::make_unique<TCom>(
            m_settings.port, [this](TSerial& port) { ReceiveFrom(port); }, kRingSize, kRingSize, m_settings.baud,
            m_settings.parity, m_settings.dataBits, m_settings.stopBits);
        // When the line has sent what was waiting, bytes that a handler left for lack of room are
        // offered to it again, even if nothing new arrives.
        m_port->SetTxRoomMethod([this](TSerial& /*port*/) { OfferReceived(); });
    }
    if (m_port != nullptr && m_port->OpenStatus() == TStatus::Ok) {
        status = TRunState::Start;
        MonitorLine(TTraceKind::Event, "=> Open  R\xE9seau (" + FormatText() + ")", nullptr, 0);
        return;
    }
    // A port that failed to open is dropped, so a port held after this method is an open one.
    // Cases where no port was created, a passive network or port 0 without a host, end here with
    // the same error.
    m_port.reset();
    error = TStatus::ErrorMedia;
    MonitorLine(TTraceKind::Error, "## Error When Open R\xE9seau (" + FormatText() + ")", nullptr, 0);
}

void TNodNetCom::Poll()
{
    if (m_port == nullptr) return;
    m_port->Poll();
    // Comes after the port's poll so that bytes lost during it are reported in the same tick.
    ReportLoss();
}

void TNodNetCom::ReportLoss()
{
    if (m_port == nullptr || m_port->RxLost() == m_lostReported) return;
    // The port's count is cumulative and the trace gives the difference: with 5 already reported
    // and a count of 12, the line says 7.
    std::uint32_t lost = m_port->RxLost() - m_lostReported;
    m_lostReported = m_port->RxLost();
    MonitorLine(
        TTraceKind::Error, "## Rx Overflow: " + std::to_string(lost) + " byte(s) lost (receive ring full)", nullptr, 0);
    ChangedById(kPropErrorRx);
}

// Only the first channel is served. The cap is tested before reading, so one read may carry the
// buffer somewhat past it; once the cap is reached the read is skipped but the handler is still
// offered the bytes, since only its taking some can start the reading again.
void TNodNetCom::ReceiveFrom(TSerial& port)
{
    TCv* channel = ChannelAt(1);
    if (channel == nullptr || m_rxBuffer == nullptr) {
        port.ClearRx(); // nobody to give them to: data arriving with no channel is dropped
        return;
    }
    // A handler that takes nothing does not make the buffer grow without end: the bytes wait in the ring,
    // then in the driver. Nothing new in the ring: nothing to offer.
    if (m_rxBuffer->Size() < kRxBufferMax && port.ReadAll(m_rxBuffer.get()) != TStatus::Ok) return;
    (void)channel->OnReceive(*m_rxBuffer); // what the handler leaves waits for the next arrival
}

TStatus TNodNetCom::ReopenPort(std::uint8_t baudIndex)
{
    if (m_port == nullptr) return TStatus::ErrorMedia;
    // A hosted port has no rate of its own here: the host sends the line's settings.
    if (SerialHostOf(*this) != nullptr) return TStatus::Ok;
    // The number is taken from the open port before that port is destroyed.
    const std::uint16_t port = m_port->Port();
    // The old port must be closed before the new one is built. The assignment alone would
    // construct the new TCom first, while the old one still held the device.
    m_port.reset();
    m_port = std::make_unique<TCom>(
        port, [this](TSerial& p) { ReceiveFrom(p); }, kRingSize, kRingSize, baudIndex, m_settings.parity,
        m_settings.dataBits, m_settings.stopBits);
    m_port->SetTxRoomMethod([this](TSerial& /*port*/) { OfferReceived(); });
    // The new rate lives only in this port object. m_settings keeps its own, so the next switch
    // off and on returns to the rate of the format.
    if (m_port->OpenStatus() == TStatus::Ok) return TStatus::Ok;
    m_port.reset();
    MonitorLine(TTraceKind::Error, "## Error When Open R\xE9seau (" + FormatText() + ")", nullptr, 0);
    return TStatus::ErrorMedia;
}

// Offers again what is already in the buffer, without reading the port; with an empty buffer the
// handler is not called.
void TNodNetCom::OfferReceived()
{
    TCv* channel = ChannelAt(1);
    if (channel == nullptr || m_rxBuffer == nullptr || m_rxBuffer->IsEmpty()) return;
    (void)channel->OnReceive(*m_rxBuffer);
}

std::unique_ptr<TCv> TNodNetCom::CreateChannel(const ConnParams& params) { return std::make_unique<TCvCom>(params); }

void TNodNetCom::WriteParamSection(THTMLPage& html)
{
    if (!DeclaresFormat()) return;
    TNod* format = ChildById(kPropFormat);
    if (format != nullptr && format != this) html.WriteNodValueRow("Format", 80, "", format, true, false);
}

// On Destroy the port is closed before the buffer is freed, in the same order as in the
// destructor.
void TNodNetCom::StateChanged(TNodCommand kind)
{
    TNodNet::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Destroy:
        m_port.reset();
        m_rxBuffer.reset();
        break;
    default:
        break;
    }
}

std::string TNodNetCom::GetPropName(std::int32_t id) const
{
    if (id == kPropFormat && !DeclaresFormat()) return {};
    return TNodNet::GetPropName(id);
}

bool TNodNetCom::ReadFormat(QodValue& value)
{
    if (!DeclaresFormat()) return false;
    QodSetString(value, FormatText());
    return true;
}

bool TNodNetCom::WriteFormat(const QodValue& value)
{
    if (!DeclaresFormat()) return false;
    // A text that is not a settings text is refused and the settings stay as they were. The open port
    // keeps its line until the network is switched off and on, or restarted.
    SerialSettings settings = m_settings;
    // The text is read into a copy, so a refused text cannot leave m_settings half changed. A text
    // giving the same settings is accepted without announcing a change.
    if (!SerialSettingsRead(QodValueToText(value), settings)) return false;
    if (!(settings == m_settings)) {
        m_settings = settings;
        ChangedById(kPropFormat);
    }
    return true;
}

// ---- variants -------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodNetModemLS, TNodNetCom, ClassInfo(1, 99, kIconNetwork, kTextNetworkModemLS))

TNodNetModemLS::TNodNetModemLS() { SetSettings(FixedLineSettings()); }

DORVAN_NOD_CLASS_DEF(TNodNetBRANTLWan, TNodNetCom, ClassInfo(1, 100, kIconNetwork, kTextNetworkBrantCom))

TNodNetBRANTLWan::TNodNetBRANTLWan() { SetSettings(FixedLineSettings()); }

std::string TNodNetBRANTLWan::GetCaption() const
{
    // Without a title, a parent named UNIT1 gives BRANT_UNIT1. The prefix takes 6 of the 24
    // characters, which leaves 18 for the parent's name.
    if (!Title().empty()) return Title();
    std::string parent = Parent() != nullptr ? Parent()->GetName() : std::string();
    return NodText::Cut("BRANT_" + parent, 24);
}

// ---- TCvCom ---------------------------------------------------------------------------------------------

TNodNetCom* TCvCom::ComNetwork() const
{
    // Null when the channel has no network or when its network is not a COM network; the callers
    // below test for it.
    TNodNet* network = Network();
    return network != nullptr ? network->As<TNodNetCom>() : nullptr;
}

void TCvCom::Event(TTeleEvent kind)
{
    TCv::Event(kind);
    // The base class handles the event first, so a channel it has just closed does not pass the
    // tick on to its handler.
    if (kind == TTeleEvent::Tick && !IsClosed())
        if (TMessagerie* first = FirstHandler()) first->Event(TTeleEvent::Tick);
}

TStatus TCvCom::Send(TBuffer& buffer, TMessagerie& /*handler*/)
{
    TNodNetCom* network = ComNetwork();
    TSerial* port = network != nullptr ? network->Port() : nullptr;
    // With no port the bytes can never leave, so they are dropped rather than kept until a port
    // opens, and the answer No tells the caller.
    if (port == nullptr) {
        buffer.Clear();
        return TStatus::No;
    }
    TStatus status = port->WriteBuffer(&buffer);
    // Handed to the driver at once rather than at the next tick.
    (void)port->WritePort();
    return status;
}

int TCvCom::MaxFrame() const
{
    const TNodNetCom* network = ComNetwork();
    const TSerialHost* host = network != nullptr ? SerialHostOf(*network) : nullptr;
    // A host's block size replaces the base size only when it is above 0: a host giving 240 limits
    // frames to 240, one giving 0 leaves the base size.
    return host != nullptr && host->BlockMax() > 0 ? host->BlockMax() : TCv::MaxFrame();
}

// Empties both directions of the port and the bytes already moved to the network's buffer;
// otherwise old data could still reach the handler. The buffer is cleared even when there is no
// port.
void TCvCom::Purge()
{
    TNodNetCom* network = ComNetwork();
    if (network == nullptr) return;
    if (TSerial* port = network->Port()) {
        port->ClearTx();
        port->ClearRx();
    }
    if (TBuffer* rx = network->RxBuffer()) rx->ClearShrink();
}

// ---- TNodConnexionCOM -----------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodConnexionCOM, TNodConnexionAbstract, ClassInfo(1, 104, kIconNetwork, kTextConnectComPort))

void TNodConnexionCOM::WriteParamSection(THTMLPage& html, std::uint16_t flags)
{
    TNodConnexionAbstract::WriteParamSection(html, flags);
    WriteApplicationSection(html);
}

// Only the direct parent counts as a host. The cast gives null for a network without a parent or
// under another kind of node, and OpenMedia then falls back to the network's own settings.
TSerialHost* SerialHostOf(const TNod& network) { return dynamic_cast<TSerialHost*>(network.Parent()); }

void RegisterComClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodNetCom::StaticClass());
    registry.Register(TNodNetModemLS::StaticClass());
    registry.Register(TNodNetBRANTLWan::StaticClass());
    registry.Register(TNodConnexionCOM::StaticClass());
}
