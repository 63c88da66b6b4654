/*
 * Gives a sub-protocol its binding to the line, its start, poll and stop, and its way to the
 * parent node. Attach starts it when its Boolean value is on, and Poll reads that value again each
 * time, so switching it off ends the work at the next poll. The parent is looked up at each use;
 * one of an unsuitable class gives no call mark, interface number 0 and no log line.
 */
#include "comm/Driver_SubPro.h"

#include "comm/Net.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "tree/NodPropTable.h"

namespace {

constexpr std::uint8_t kFlagsPhase = 0x97;

} // namespace

constinit const TNodPropDecl TNodSubProtocol::kProps[] = {
    NodProp(kPropPhase, "Phase", TNodPropVirtualString::StaticClass, kFlagsPhase).Get<&TNodSubProtocol::PhaseText>(),
};
DORVAN_NOD_CLASS_DEF(TNodSubProtocol, TNodPropBoolean, ClassInfo(1, 0, 98, 0))

void TNodSubProtocol::Attach(std::uint8_t monitor, TTxRoom room, TSendBytes send)
{
    // Ends the earlier run while its line functions are still in place; it also leaves m_started
    // false for a disabled sub-protocol.
    Stop();
    SetPhase(kPhaseInitial);
    m_monitor = monitor;
    m_sendBytes = std::move(send);
    m_txRoom = std::move(room);
    if (m_value) {
        m_started = true;
        OnStart();
    }
}

void TNodSubProtocol::Poll()
{
    if (!m_started) return;
    if (m_value)
        Step();
    else
        Stop();
}

void TNodSubProtocol::Stop()
{
    // OnStop comes before the line functions are dropped, so an override can still send a last
    // message. It also runs when nothing was started, so overrides must bear repeated calls.
    OnStop();
    m_started = false;
    m_sendBytes = nullptr;
    m_txRoom = nullptr;
}

bool TNodSubProtocol::LineConnected() const
{
    const auto* line = dynamic_cast<const TSubProtocolLine*>(Parent());
    return line != nullptr && line->IncomingCallMark();
}

void TNodSubProtocol::SetLineConnected(bool on)
{
    if (auto* line = dynamic_cast<TSubProtocolLine*>(Parent())) line->SetIncomingCallMark(on);
}

int TNodSubProtocol::InterfaceNumber() const
{
    const auto* line = dynamic_cast<const TSubProtocolLine*>(Parent());
    return line != nullptr ? line->InterfaceNumber() : 0;
}

void TNodSubProtocol::Log(TTraceKind kind, std::string_view text)
{
    if (!NetMonitoringOn() || m_monitor == 0) return;
    TNod* parent = Parent();
    TNodNet* network = parent != nullptr ? parent->As<TNodNet>() : nullptr;
    if (network != nullptr) network->MonitorLine(kind, text, nullptr, 0);
}

void TNodSubProtocol::SetPhase(TStatus phase)
{
    // Setting the same phase again raises no change notice.
    if (phase == m_phase) return;
    m_phase = phase;
    ChangedById(kPropPhase);
}

void TNodSubProtocol::StateChanged(TNodCommand kind)
{
    TNodPropBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_phase = kPhaseInitial;
        break;
    case TNodCommand::Stop:
        Stop();
        break;
    default:
        break;
    }
}

void TNodSubProtocol::WriteStatusRow(THTMLPage& html, bool statusView)
{
    if (!statusView || !m_value) return;
    html.WriteTextRow(IntlText(kTextStatus), PhaseText());
}
