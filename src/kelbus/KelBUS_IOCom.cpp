/*
 * Runs a module's serial channel as a port that a network can open. At creation the channel finds
 * its row and COM number, sets up its exchange and then makes the network that suits them. In each
 * poll ComRequest sends line settings or port data, and ComAnswer stores the module's bytes and
 * has the port call its data method. SlaveExchange serves the reverse case, where this station
 * answers a master. Channel and port hold plain pointers to each other, which Forget and Unbind
 * clear when one of them goes.
 */
#include "kelbus/KelBUS_IOCom.h"

#include "comm/Net.h"
#include "comm/Net_Com.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TcpipContext.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Mess_Visual.h"
#include "kelbus/Ress_GSM.h"
#include "kernel/K2QOD.h"
#include "line/Net_U.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "trsii/Ress_IEQorNet.h"

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::int32_t kNexaMasterClassCode = 199;
constexpr std::string_view kNetworkName = "Net";
// The plain COM network on a module's port: no port of the PC, the module's default line.
constexpr std::string_view kPlainFormat = "-|9600|0|8|1";

struct TComPlace {
    // These defaults stand when the channel is neither on a Brant station nor directly under a
    // module site.
    int row = TNodKelBUS_COM::kDefaultRow;
    std::uint8_t com = 1;
};

// Where a channel sits: on a Brant station (software kind 1) the Brant unit's own channels, row 37 and the
// channel's own tag as its COM number; elsewhere the row of its module and the COM number its site gives it
// while creating it.
TComPlace PlaceOf(const TNod& channel)
{
    TComPlace place;
    if (const TNodHard* hard = TcpipContext().hard; hard != nullptr && hard->SoftKind() == kSoftKindBrant) {
        place.row = kKelbusRowSlave;
        place.com = static_cast<std::uint8_t>(channel.CreationTag() == 2 ? 2 : 1);
        return place;
    }
    if (const auto* site = dynamic_cast<const TNodRessKelBusSite*>(channel.Parent())) {
        place.row = site->Row();
        place.com = static_cast<std::uint8_t>(site->CurrentCom() == 2 ? 2 : 1);
    }
    return place;
}

// The network a module's kind puts on its port; nil for the plain COM network.
const TNodClass* SpecialNetwork(const TComPlace& place)
{
    // The same row can differ by COM number: row 36 has a modem network on COM 1 but the plain one
    // on COM 2, while row 37 has the same network on both.
    if (place.com == 1) {
        switch (place.row) {
        case 28:
            return &TNodNetComVisual::StaticClass();
        case 36:
            return &TNodNetModemLS::StaticClass();
        case 37:
            return &TNodNetBRANTLWan::StaticClass();
        case 40:
            return &TNodNetModemGSM::StaticClass();
        default:
            return nullptr;
        }
    }
    switch (place.row) {
    case 32:
    case 33:
        return &TNodNetModemGSM::StaticClass();
    case 37:
        return &TNodNetBRANTLWan::StaticClass();
    case 41:
        return &TNodNetU::StaticClass();
    default:
        return nullptr;
    }
}

bool PlainWithRS485(const TNod& channel)
{
    const TNod* owner = channel.Parent();
    // The owner's class is tested first because its row alone would not rule the property out. A
    // channel without a parent goes on to the row test.
    if (owner != nullptr && owner->GetClassCode() == kNexaMasterClassCode) return false;
    return SpecialNetwork(PlaceOf(channel)) == nullptr;
}

} // namespace

bool KelbusComTakesSettings(int row)
{
    // On other rows, such as 28 and 37, ComRequest leaves a settings wish pending and carries on
    // with data blocks.
    return (row >= 29 && row <= 33) || row == 35 || row == 36 || row == 40 || row == 41 || row == 51 || row == 52;
}

// ---- TNodKelBUS_COM ---------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodKelBUS_COM::kProps[] = {
    NodProp(kPropRS485, "RS485", TNodPropVirtualBoolean::StaticClass, kFlagsSaved)
        .Member<&TNodKelBUS_COM::m_rs485>()
        .When<&TNodKelBUS_COM::DeclaresRS485>(),
};
DORVAN_NOD_CLASS_DEF(TNodKelBUS_COM, TNodVarBoolean, ClassInfoFixed(1, TNodKelBUS_COM::kClassCode, kDefaultIcon, 0))

TNodKelBUS_COM::~TNodKelBUS_COM()
{
    // The port may outlive the channel. Without this its destructor would call Unbind on a channel
    // that no longer exists.
    if (m_port != nullptr) m_port->Forget();
}

bool TNodKelBUS_COM::DeclaresRS485() const { return PlainWithRS485(*this); }

TNodNet* TNodKelBUS_COM::Network() const
{
    // The child is looked up at each call instead of being remembered, so a removed network leaves
    // no stale pointer. Callers must expect null.
    TNod* child = ChildByName(kNetworkName);
    return child != nullptr ? child->As<TNodNet>() : nullptr;
}

void TNodKelBUS_COM::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        // Row and COM number must be stored before CreateNetwork, which picks the network class
        // from both.
        const TComPlace place = PlaceOf(*this);
        m_row = place.row;
        m_exchange.Setup(place.com, m_row == 28 ? TKelbusComExchange::kVisualBlockMax : TKelbusComExchange::kBlockMax);
        CreateNetwork();
        break;
    }
    case TNodCommand::Start:
        // A channel that is already on at start sends its line settings before any data, where its
        // row takes them.
        if (Enabled()) SetSettingsWanted();
        break;
    default:
        break;
    }
}

void TNodKelBUS_COM::CreateNetwork()
{
    // A network that is already there is kept, so calling this again makes no second one.
    if (Network() != nullptr) return;
    const TNodClass* special = SpecialNetwork({ m_row, ComNumber() });
    const TNodClass& cls = special != nullptr ? *special : TNodNetCom::StaticClass();
    TNod* made = CreateChildTagged(cls, kNetworkName, ComNumber());
    // Only the plain network gets the format text; a special one keeps the settings it was created
    // with.
    if (made == nullptr || special != nullptr) return;
    (void)made->SetPropText(TNodNetCom::kPropFormat, kPlainFormat);
}

void TNodKelBUS_COM::Restart()
{
    // A channel that is off neither drops its block nor asks for settings here; PropChanged does
    // the dropping when it is switched off.
    if (!Enabled()) return;
    m_exchange.DropBlock();
    SetSettingsWanted();
}

void TNodKelBUS_COM::PropChanged(TNod& node)
{
    TNodVarBoolean::PropChanged(node);
    TNodNet* network = Network();
    if (&node == this) {
        // The channel switches its network with it; a channel switched on starts with its settings.
        if (!Enabled()) m_exchange.DropBlock();
        // Channel and network follow each other's switch. Comparing before setting ends the loop:
        // once the network has the channel's value, its own change finds both equal below and goes
        // no further.
        if (network != nullptr && network->GetBool() != Enabled()) (void)network->SetBool(Enabled());
        Restart();
        return;
    }
    // RS-485 travels in the settings block, so a change reaches the module only by sending that
    // block again.
    if (node.Parent() == this && node.ID() == kPropRS485) {
        Restart();
        return;
    }
    // The other direction: switching the network on or off switches its channel.
    if (&node == network && network->GetBool() != Enabled()) (void)SetBool(network->GetBool());
}

void TNodKelBUS_COM::WriteHTMLPage(THTMLPage& html)
{
    if (Parent() != nullptr) Parent()->WriteHTMLPage(html);
}

SerialSettings TNodKelBUS_COM::ComSettings() const
{
    // This default line is what remains when there is no network, or one whose settings are not
    // read here.
    SerialSettings settings = SerialSettingsParse("COM" + std::to_string(ComNumber()) + "|9600|0|8|1");
    TNodNet* network = Network();
    if (const auto* u = dynamic_cast<const TNodNetU*>(network)) settings = u->Settings();
    // The plain COM network only: the terminal, modem and BRANT networks keep the module's default line.
    if (network != nullptr && network->Class().Code() == TNodNetCom::StaticClass().Code())
        settings = static_cast<const TNodNetCom*>(network)->Settings();
    // Matches the fallback of KelbusComBaudByte, so callers see the rate that is really sent: code
    // 7 or 12 becomes 6.
    if (settings.baud == 7 || settings.baud > 8) settings.baud = 6;
    return settings;
}

void TNodKelBUS_COM::ComRequest(std::string& request)
{
    // Settings go before data and take the whole turn; the data block waits for a later one. The
    // request must not be empty, because its first byte is rewritten below.
    if (m_exchange.SettingsWanted() && KelbusComTakesSettings(m_row) && !request.empty()) {
        (void)m_exchange.TakeSettingsWanted();
        // The wish is cleared when the request is built, not when it is answered. The module can
        // raise it again with bit 0x10 of its header.
        request[0] = static_cast<char>(TKelbusCode::ComSettings);
        const SerialSettings settings = ComSettings();
        m_exchange.AppendSettings(
            request, settings.baud, settings.parity, settings.dataBits, settings.stopBits, m_rs485);
        return;
    }
    // A bus channel keeps the blocks running even while the node's own value is off.
    m_exchange.AppendData(request, Enabled() || m_busChannel, m_port);
}

void TNodKelBUS_COM::ComAnswer(std::string_view answer, std::size_t at)
{
    const bool took = m_exchange.TakeAnswer(answer, at, m_port);
    // The network takes the bytes in the same cycle.
    TNodNet* network = Network();
    // With the network off, the bytes stay in the receive ring and the data method is not called.
    if (took && m_port != nullptr && (m_busChannel || (network != nullptr && network->GetBool()))) m_port->Poll();
}

void TNodKelBUS_COM::KelbusAnswer(std::string_view answer, std::size_t& at)
{
    if (at >= answer.size()) return;
    const auto header = static_cast<std::uint8_t>(answer[at]);
    // Bit 7 clear means COM 1, set means COM 2. Leaving the position where it is lets the module's
    // other channel read the same block.
    if ((header >> 7) + 1 != ComNumber()) return; // another channel's block: passed over
    ComAnswer(answer, at);
    // The serial block runs to the end of the answer, so nothing is left for a later reader.
    at = answer.size();
}

std::unique_ptr<TSerial> TNodKelBUS_COM::OpenHostedPort(TSerial::TDataMethod dataMethod)
{
    // One port at a time: a second request gets null and the first port stays bound.
    if (m_port != nullptr) return nullptr;
    auto port = std::make_unique<TComKelB>(*this, std::move(dataMethod));
    // The caller owns the port; the channel keeps only this pointer, which Unbind clears. Dropping
    // the block keeps bytes of an earlier port from going out under the new one.
    m_port = port.get();
    m_exchange.DropBlock();
    return port;
}

std::unique_ptr<TSerial> TNodKelBUS_COM::OpenBusPort(TSerial::TDataMethod dataMethod)
{
    std::unique_ptr<TSerial> port = OpenHostedPort(std::move(dataMethod));
    // Set only once the port is really held, so a refused request does not change how the current
    // port is run.
    if (port != nullptr) m_busChannel = true;
    return port;
}

void TNodKelBUS_COM::ModemRadioLevel(int percent)
{
    if (auto* gsm = dynamic_cast<TNodRessKelBusGSM*>(Parent())) gsm->SetRadioLevel(percent);
}

void TNodKelBUS_COM::Unbind(const TComKelB& port)
{
    // A port that is not the bound one must not detach the one in use.
    if (m_port != &port) return;
    m_port = nullptr;
    m_busChannel = false;
    m_exchange.DropBlock();
}

// ---- the station's own channel ----------------------------------------------------------------------------

namespace {

// A byte on the wire: STX, ETX and DLE go as two.
std::size_t LineCost(std::uint8_t byte) { return byte == 0x02 || byte == 0x03 || byte == 0x10 ? 2 : 1; }

constexpr std::size_t kSlaveReplyMax = 128;
// The answer's line form: STX and ETX, the CRC counted as stuffed (4) and the length byte too (2).
constexpr std::size_t kLineOverhead = 2 + 4 + 2;

} // namespace

std::string TNodKelBUS_COM::SlaveExchange(std::string_view request)
{
    constexpr std::size_t at = kKelbusDataAt;
    if (request.size() <= at) return {};
    const auto header = static_cast<std::uint8_t>(request[at]);
    const bool toggle = (header & 0x40) != 0;
    // A new block (another toggle bit than the last one taken) acknowledges the bytes of the last answer.
    if (!m_slaveHaveToggle || toggle != m_slaveToggle) {
        // The toggle is recorded even without a port; the block's bytes are then dropped and the
        // reply stays empty.
        m_slaveHaveToggle = true;
        m_slaveToggle = toggle;
        m_slaveReply.clear();
        if (m_port != nullptr) {
            // What the ring cannot take is counted lost by the port: a master that heeds bit 3 sends none.
            for (std::size_t i = at + 1; i < request.size(); ++i)
                (void)m_port->PutRx(static_cast<std::uint8_t>(request[i]));
            // Starts from the 8 fixed bytes and adds the request's head in place of the answer's.
            // Index 1, the length byte, is left out because the overhead already counts it at its
            // worst.
            std::size_t line = kLineOverhead;
            for (std::size_t i = 0; i <= at; ++i)
                if (i != 1) line += LineCost(static_cast<std::uint8_t>(request[i]));
            // The cost is tested before it is added, so the byte that would overflow the frame
            // stays in the ring for the next new block. A 0x10 byte costs 2, an ordinary one 1.
            m_slaveReply = m_port->TakeTx(kSlaveReplyMax, [&line](std::uint8_t byte) {
                if (line + LineCost(byte) > kKelbusFrameMax) return false;
                line += LineCost(byte);
                return true;
            });
        }
    }
    std::string answer(request.substr(0, at));
    answer[0] = static_cast<char>(static_cast<std::uint8_t>(answer[0]) | kKelbusAnswer);
    // The COM bit and bit 3 are kept and the toggle turned: 0x41 gives 0x00, then 0x21 with a port
    // attached.
    auto out = static_cast<std::uint8_t>((header & 0xC8) ^ 0x40);
    if (m_port != nullptr) {
        out |= 0x21;
        // Measured before the network reads, so bytes just stored still count as occupied. Bit 3
        // asks the master to hold its data until a whole frame fits.
        if (m_port->RxFree() < kKelbusFrameMax) out |= 0x08;
    }
    answer += static_cast<char>(out);
    answer += m_slaveReply;
    // At most 5 + 128 = 133, which fits the single length byte.
    answer[1] = static_cast<char>(5 + m_slaveReply.size());
    // The network on the port takes the bytes in the same cycle.
    TNodNet* network = Network();
    // Tests the ring and not this block, so bytes left from earlier are delivered too, even on a
    // repeat. It comes after the reply is built: what the network writes now waits for a later
    // block.
    if (m_port != nullptr && m_port->RxCount() > 0 && network != nullptr && network->GetBool()) m_port->Poll();
    return answer;
}

std::string KelbusSlaveComExchange(TNodKelBUS_COM& channel, std::string_view request)
{
    return channel.SlaveExchange(request);
}

// ---- TComKelB ---------------------------------------------------------------------------------------------

TComKelB::TComKelB(TNodKelBUS_COM& channel, TDataMethod dataMethod)
    : TSerial(1, std::move(dataMethod), kRingSize, kRingSize, 8, 0, 1, 0)
    , m_channel(&channel)
{
    // Open runs only when the base class has its rings; otherwise the open status is left as it
    // was.
    if (HasRings()) SetOpenStatus(Open());
}

TComKelB::~TComKelB()
{
    // Null after Forget, when the channel went first. Otherwise the channel must drop its pointer
    // before this port is gone.
    if (m_channel != nullptr) m_channel->Unbind(*this);
}

TStatus TComKelB::Open()
{
    ClearRx();
    ClearTx();
    return TStatus::Ok;
}

void TComKelB::Poll()
{
    // One call however many bytes wait, so a data method that takes only some of them leaves the
    // rest for the next Poll.
    if (RxCount() > 0) CallDataMethod();
}

std::string TComKelB::TakeTx(std::size_t max, const std::function<bool(std::uint8_t)>& take)
{
    std::string bytes;
    // The count is read again for each byte, so the loop carries on where the ring wraps to its
    // start.
    while (bytes.size() < max && TxContiguousCount() > 0) {
        const std::uint8_t next = *TxReadPointer();
        // The byte is only looked at until it is accepted and then released; a refused one stays
        // first in the ring and nothing is lost or reordered.
        if (!take(next)) break;
        bytes += static_cast<char>(next);
        ReleaseTx(1);
    }
    return bytes;
}

void RegisterKelbusComClasses(TNodClassRegistry& registry) { registry.Register(TNodKelBUS_COM::StaticClass()); }
