/*
 * Finds out who is at the other end of a line, chooses the protocol to speak with it and then
 * watches the exchange until it falls silent. Two paths work on the same state: received bytes go
 * through OnReceive and Recognise, which answer the peer's questions and record what it says of
 * itself, while Step advances a state machine that asks the missing questions and opens a
 * connection. They meet in the m_peer fields, m_hostApp, m_state and m_deadline, so an answer from
 * the line can shorten a wait or change the next step. OnStart must come first, because it clears
 * what the previous dialogue learned. Bytes that belong to neither side of the dialogue go to the
 * direct channel, and a recognised PPP start leaves the line to PPP.
 */
#include "line/Net_AutoConf.h"

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "html/HTMLBuffer.h"
#include "ipstack/TcpipContext.h"
#include "kernel/Hard.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Serial.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "line/Net_U.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::uint8_t SOH = 0x01;
constexpr std::uint8_t STX = 0x02;
constexpr std::uint8_t ETX = 0x03;
constexpr std::uint8_t EOT = 0x04;
constexpr std::uint8_t ENQ = 0x05;
constexpr std::uint8_t DC3 = 0x13;
constexpr std::uint8_t ESC = 0x1B;

// The position is the kind number kept in m_peerKind, so the order must agree with
// PeerKindOfProduct and with the cases in StepIdentify: 2 is "PC", 6 is "MARDO", 9 is "VEXO".
constexpr std::array<std::string_view, 14> kPeerKinds { "Divers", "Men", "PC", "VIREL", "e-VIREL", "DORVAN", "MARDO",
    "BRANT", "BRANT-LAN", "VEXO", "Print", "ZNR", "OLMA", "Pager" };
// Indexed by m_autoCreateSite, whose range WriteAutoCreateSite holds to 0..2. Mode 1 lets StepSite
// create a site, and a mode above 1 sends StepStart to the first enabled connection.
constexpr std::array<std::string_view, 3> kModes { "Qor-Net", "Qor-Net, Self-generation of unknown sites",
    "1er Connexion  valide" };

// Application codes travel as exactly two digits: 3 gives "03", 20 gives "20". The remainder keeps
// the text from growing to three digits, so 120 would also give "20".
std::string Code2(int code)
{
    std::string text = std::to_string(code % 100);
    return text.size() < 2 ? "0" + text : text;
}

// Protocol 0 means that no application is known yet, so it gets dashes instead of a name lookup.
std::string ProtocolName(std::uint8_t protocol)
{
    return protocol == 0 ? std::string("---") : NetProtocolName(protocol);
}

// The process folder of the base tree (":vexo", class 12) chooses with its QNProtocol switch (property 2)
// whether MARDO and BRANT units speak the Virel protocol rather than TRSII.
constexpr std::string_view kProcessName = "vexo";
constexpr std::int32_t kProcessClassCode = 12;
constexpr std::int32_t kProcessQNProtocol = 2;
constexpr std::uint8_t kProtocolTrsII = 2;
constexpr std::uint8_t kProtocolVirel = 14;

} // namespace

// The state's number is the index, so the names must stand in the order of the enumerators.
std::string_view AutoConfStateName(TAutoConfState state)
{
    static constexpr std::array<std::string_view, 6> kNames { "Stopped", "Start", "Announced", "Identify", "Site",
        "Exchange" };
    // Stops the build when a state is inserted before Exchange without its name; it relies on
    // Exchange staying the last enumerator.
    static_assert(kNames.size() == static_cast<std::size_t>(TAutoConfState::Exchange) + 1);
    return kNames[static_cast<std::size_t>(state)];
}

std::string_view PeerKindName(std::uint8_t kind) { return kind < kPeerKinds.size() ? kPeerKinds[kind] : "?"; }

// Turns the two characters of the peer's product record into an index of kPeerKinds. The first
// character picks the family and the second refines it: "15" gives 2, "16" gives 4, "1" with
// anything else gives 3, "20" to "28" give 6, "29" and "2A" give 7. Under '3' the second character
// does not matter. An unlisted product gives 0, which StepIdentify tells from "no answer" by
// looking at m_peerProduct as well.
std::uint8_t PeerKindOfProduct(char first, char second)
{
    switch (first) {
    case '1':
        return second == '5' ? 2 : second == '6' ? 4 : 3;
    case '2':
        if (second >= '0' && second <= '8') return 6;
        if (second == '9' || second == 'A') return 7;
        if (second == 'C') return 9;
        if (second == 'D') return 4;
        if (second == 'E') return 5;
        return 0;
    case '3':
        return 2;
    default:
        return 0;
    }
}

// Translates the code heard on the line into the program's protocol number; 0 means the code is
// not known. Must stay the inverse of ApplicationCodeOfProtocol, since one reads the announcements
// and the other writes them: 3 and 14, 6 and 2, 20 and 3.
std::uint8_t ProtocolOfApplicationCode(int code)
{
    switch (code) {
    case 3:
        return 14;
    case 6:
        return 2;
    case 20:
        return 3;
    default:
        return 0;
    }
}

// A protocol without a code gives 0, which Code2 then sends as "00".
int ApplicationCodeOfProtocol(std::uint8_t protocol)
{
    switch (protocol) {
    case 14:
        return 3;
    case 2:
        return 6;
    case 3:
        return 20;
    default:
        return 0;
    }
}

// Keeps seven bits of each character and sets bit 7 when the count of ones is odd. 'W' is 0x57
// with five ones and becomes 0xD7; ESC is 0x1B with four and stays as it is. Only for seven-bit
// text: a byte's own top bit is lost.
std::string EvenParity(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c & 0x7F);
        if (std::popcount(b) % 2 != 0) b |= 0x80;
        out += static_cast<char>(b);
    }
    return out;
}

// ---- class -----------------------------------------------------------------------------------------------

// A value out of its range is refused.
constinit const TNodPropDecl TNodProtocolAutoConf::kProps[] = {
    NodProp(kPropTempo, "Tempo", TNodPropVirtualShort::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolAutoConf::m_tempo>()
        .Set<&TNodProtocolAutoConf::WriteTempo>(),
    NodProp(kPropAutoCreateSite, "AutoCreateSite", TNodPropVirtualSmall::StaticClass, kFlagsSaved)
        .Get<&TNodProtocolAutoConf::AutoCreateSiteNumber>()
        .Set<&TNodProtocolAutoConf::WriteAutoCreateSite>(),
};
DORVAN_NOD_CLASS_DEF(TNodProtocolAutoConf, TNodSubProtocol, ClassInfo(1, 520, 98, kTextAutoConfProtocol))

TNodNetU* TNodProtocolAutoConf::Network() const { return dynamic_cast<TNodNetU*>(Parent()); }

// Gives the first open channel that has IPMarker 0 or 2 and is a TCvComDirect. It is searched for
// at each use, as channels may close between two steps, so callers must expect null. The channel
// stays in the network's list and the pointer is only borrowed.
TCvComDirect* TNodProtocolAutoConf::DirectChannel() const
{
    TNodNetU* network = Network();
    if (network == nullptr) return nullptr;
    for (const auto& channel : network->Channels()) {
        if (channel->IsClosed()) continue;
        const std::uint8_t marker = channel->Params().IPMarker;
        if (marker != 0 && marker != 2) continue;
        if (auto* direct = dynamic_cast<TCvComDirect*>(channel.get())) return direct;
    }
    return nullptr;
}

// Looks among the network's direct children only, and the first one of that name decides the
// result.
TNodConnexion* TNodProtocolAutoConf::CnxAT() const
{
    TNodNetU* network = Network();
    if (network == nullptr) return nullptr;
    for (TNod* child = network->FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->GetName() == "CnxAT") return child->As<TNodConnexion>();
    return nullptr;
}

// Without a root or the process folder the answer is no, so StepIdentify falls back to TRSII.
bool TNodProtocolAutoConf::ProcessAsksVirel() const
{
    TNodRoot* root = Root();
    if (root == nullptr) return false;
    TNod* process = root->ChildByNameAndCode(kProcessName, kProcessClassCode);
    return process != nullptr && process->GetPropBool(kProcessQNProtocol);
}

// Always returns exactly 15 characters, the longest body PeerRecord reads: a shorter identity is
// filled with spaces and a longer one is cut. "ABC" followed by a tab becomes "ABC" and twelve
// spaces.
std::string TNodProtocolAutoConf::StationIdentity() const
{
    std::string identity;
    if (THard* hard = HardPlatform()) identity = hard->ReadString("SYSTEM", "IDENTITY", "");
    std::string clean;
    // The cast matters: where char is signed, accented letters would compare as negative and be
    // dropped along with the control characters.
    for (char c : identity)
        if (static_cast<std::uint8_t>(c) >= 0x20) clean += c;
    clean.resize(15, ' ');
    return clean;
}

void TNodProtocolAutoConf::CloseLink(TStatus status)
{
    if (TNodNetU* network = Network()) network->CloseLink(status);
}

// Everything learned from an earlier peer is cleared before the first step, otherwise StepIdentify
// would skip its questions and use the old answers.
void TNodProtocolAutoConf::OnStart()
{
    m_answering = true;
    m_inText = false;
    m_peerProduct.clear();
    m_peerKind = 0;
    m_peerVersion.clear();
    m_peerIdentity.clear();
    m_peerApp = 0;
    m_hostApp = 0;
    m_pppRecognised = false;
    m_stopModem = false;
    m_queries = 0;
    m_state = TAutoConfState::Start;
    m_connectionKind = 1;
    SetPhase(TStatus::Wait);
    // On an incoming call this delay runs before the first question, which leaves the caller time
    // to announce itself with ESC W and move the state to Announced.
    TimerSet(m_deadline, 2);
    Log(TTraceKind::Event, "AUTO-CF:Start");
    Step();
}

// A dialogue stopped while still underway ends as aborted; one that has already reported its
// result keeps it. The Stopped state then makes OnReceive leave the ring alone.
void TNodProtocolAutoConf::OnStop()
{
    if (m_state != TAutoConfState::Stopped && m_state != TAutoConfState::Exchange)
        Log(TTraceKind::Event, "AUTO-CF:Stop");
    if (Underway()) SetPhase(TStatus::Abort);
    m_state = TAutoConfState::Stopped;
}

// ---- what the line brings --------------------------------------------------------------------------------

void TNodProtocolAutoConf::Consume(TSerial& port, std::size_t n)
{
    std::uint8_t byte = 0;
    for (std::size_t i = 0; i < n && port.ReadByte(byte) == TStatus::Ok; ++i) { }
}

// The bytes go out as they are given, without the parity that Query adds.
void TNodProtocolAutoConf::Answer(std::string_view bytes, std::string_view trace)
{
    SendBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    Log(TTraceKind::Sent, "PProQN:" + std::string(trace));
}

// Recognise looks at the front of the ring again and again. Wait leaves the bytes there until more
// arrive, Consumed means they were dealt with, and Pass moves one byte to the direct channel
// before looking afresh. Without a direct channel a passed byte is dropped.
void TNodProtocolAutoConf::OnReceive(TSerial& port)
{
    // Once PPP is recognised the line is PPP's: its frames stay in the ring for it.
    if (m_pppRecognised || m_state == TAutoConfState::Stopped) return;
    TNodNetU* network = Network();
    const std::uint8_t mode = network != nullptr ? network->CallMode() : 0;
    // PPP may take the line only before the exchange and only when the call mode is neither 0 nor
    // 2; a missing network counts as mode 0.
    const bool pppAllowed = m_state != TAutoConfState::Exchange && mode != 0 && mode != 2;
    TCvComDirect* direct = DirectChannel();
    while (port.RxCount() > 0 && !m_pppRecognised) {
        const TSeen seen = Recognise(port, pppAllowed);
        if (seen == TSeen::Wait) break;
        if (seen == TSeen::Consumed) continue;
        std::uint8_t byte = 0;
        if (port.ReadByte(byte) != TStatus::Ok) break;
        if (direct != nullptr) direct->AddByte(byte);
    }
    if (m_pppRecognised) {
        SetPhase(kPhasePpp);
        return;
    }
    // The stop request is obeyed after the loop, so the bytes that came with it are handled before
    // the link closes.
    if (m_stopModem) CloseLink(TStatus::End);
}

// Reads without removing, and strips bit 7 so that a sequence is recognised with or without
// parity. False means the byte at that index has not arrived, which callers turn into Wait.
bool TNodProtocolAutoConf::PeekByte(TSerial& port, std::size_t index, std::uint8_t& byte)
{
    if (port.PeekRx(byte, index) != TStatus::Ok) return false;
    byte &= 0x7F;
    return true;
}

// Decides from the first byte in the ring. Once StartExchange has cleared m_answering, every byte
// passes untouched to the exchange.
TNodProtocolAutoConf::TSeen TNodProtocolAutoConf::Recognise(TSerial& port, bool pppAllowed)
{
    if (!m_answering) return TSeen::Pass;
    std::uint8_t first = 0;
    if (!PeekByte(port, 0, first)) return TSeen::Wait;
    // Between STX and ETX everything passes, so an ENQ or ESC inside a text is not taken for a
    // question. The STX itself is removed, while the ETX passes with the text.
    if (m_inText) {
        if (first == ETX) m_inText = false;
        return TSeen::Pass;
    }
    switch (first) {
    case SOH:
        return PeerRecord(port);
    case STX:
        m_inText = true;
        Consume(port, 1);
        return TSeen::Consumed;
    case ENQ:
        return Enquiry(port);
    // DC3 and the byte after it are dropped together, so the second must have arrived first;
    // otherwise it would later be read as the start of something else.
    case DC3: {
        std::uint8_t b = 0;
        if (!PeekByte(port, 1, b)) return TSeen::Wait;
        Consume(port, 2);
        return TSeen::Consumed;
    }
    case ESC:
        return Escape(port);
    case 0x7E:
        return PppStart(port, pppAllowed);
    default:
        return TSeen::Pass;
    }
}

TNodProtocolAutoConf::TSeen TNodProtocolAutoConf::Enquiry(TSerial& port)
{
    Log(TTraceKind::Received, "PProQN:ENQ (Kind ?)");
    Consume(port, 1);
    // The literal is split because a hexadecimal escape takes in every hexadecimal digit after it,
    // and the 1 and 5 would become part of the first character.
    Answer("\x01"
           "15\x04",
        "SOH+\"15\"+EOT (Kind = 15)");
    return TSeen::Consumed;
}

// ESC ':' is a four-byte sequence and ESC ';' a five-byte one; both are dropped without an answer
// once their last byte, at index n - 1, is there. An unknown second byte lets the ESC alone pass,
// and what follows is examined on its own.
TNodProtocolAutoConf::TSeen TNodProtocolAutoConf::Escape(TSerial& port)
{
    std::uint8_t second = 0;
    if (!PeekByte(port, 1, second)) return TSeen::Wait;
    if (second == ':' || second == ';') {
        const std::size_t n = second == ':' ? 4 : 5;
        std::uint8_t b = 0;
        if (!PeekByte(port, n - 1, b)) return TSeen::Wait;
        Consume(port, n);
        return TSeen::Consumed;
    }
    if (second == '9') return ModemEscape(port);
    if (second == 'W' || second == 'w') return ApplicationCode(port, second);
    return TSeen::Pass;
}

// The three bytes are removed before the choice, so an unknown letter is swallowed too and gets no
// answer.
TNodProtocolAutoConf::TSeen TNodProtocolAutoConf::ModemEscape(TSerial& port)
{
    std::uint8_t x = 0;
    if (!PeekByte(port, 2, x)) return TSeen::Wait;
    Consume(port, 3);
    switch (x) {
    case 'g':
        Log(TTraceKind::Received, "PProQN:ESC+\"9g\" (Stop Modem)");
        m_stopModem = true;
        break;
    case 'l':
    case 'm':
        Log(TTraceKind::Received,
            std::string("PProQN:ESC+\"9") + static_cast<char>(x) + "\" (Return Modem, Dont'Care)");
        break;
    case 'z': {
        Log(TTraceKind::Received, "PProQN:ESC+\"9z\" (Identity ?)");
        const std::string identity = StationIdentity();
        Answer("\x01" + identity + "\x04", "SOH+\"" + identity + "\"+EOT (Identity = " + identity + ")");
        break;
    }
    case '{':
        Log(TTraceKind::Received, "PProQN:ESC+$7B (Version ?)");
        // The trace text is split because two question marks followed by a closing parenthesis
        // form a trigraph, which some compilers replace with a bracket.
        Answer("\x01???\x04",
            "SOH+\"???\"+EOT (Version = ??"
            "?)");
        break;
    default:
        break;
    }
    return TSeen::Consumed;
}

// Handles three forms: a question mark asks for this side's application, two digits after 'W' name
// the one this side is to host, and two digits after 'w' name the peer's own.
TNodProtocolAutoConf::TSeen TNodProtocolAutoConf::ApplicationCode(TSerial& port, std::uint8_t letter)
{
    std::uint8_t x = 0;
    if (!PeekByte(port, 2, x)) return TSeen::Wait;
    if (x == '?') {
        Consume(port, 3);
        Log(TTraceKind::Received, "PProQN:ESC+\"W?\" (Application ID ?)");
        // Stays 0 on an incoming call, where the application is still to be settled, and also when
        // there is no "CnxAT".
        int code = 0;
        if (!LineConnected())
            if (const TNodConnexion* cnx = CnxAT()) code = ApplicationCodeOfProtocol(cnx->Params().ProtocolId);
        Answer("\x1Bw" + Code2(code), "ESC+\"w" + Code2(code) + "\" (Application ID = " + Code2(code) + ")");
        return TSeen::Consumed;
    }
    std::uint8_t y = 0;
    // Nothing has been removed yet, so the ESC goes on to the direct channel like ordinary data.
    if (x < '0' || x > '9') return TSeen::Pass;
    if (!PeekByte(port, 3, y)) return TSeen::Wait;
    Consume(port, 4);
    if (y < '0' || y > '9') return TSeen::Consumed;
    // '0' and '6' give 6, which is protocol 2; '2' and '0' give 20, which is protocol 3.
    const int code = (x - '0') * 10 + (y - '0');
    const std::uint8_t protocol = ProtocolOfApplicationCode(code);
    Log(TTraceKind::Received,
        std::string("PProQN:ESC+\"") + static_cast<char>(letter) + Code2(code) + "\" (Application ID = " + Code2(code)
            + ")");
    if (letter == 'W') {
        // An announcement replaces the identification: the next Step runs StepAnnounced instead of
        // asking questions. An unknown code is ignored, and so is one that comes during the
        // exchange, which must not be restarted.
        if (protocol != 0 && m_state != TAutoConfState::Exchange) {
            m_state = TAutoConfState::Announced;
            m_hostApp = protocol;
        }
    } else {
        // An unknown code stores 0, the same as no answer, so StepIdentify may ask again while it
        // has queries left.
        m_peerApp = protocol;
    }
    return TSeen::Consumed;
}

// Compares the bytes after the 0x7E flag with three spellings of the same PPP header. PPP escapes
// a byte as 0x7D and the byte XOR 0x20, so 0x7D 0x23 stands for 0x03 and 0x7D 0xDF for 0xFF.
TNodProtocolAutoConf::TSeen TNodProtocolAutoConf::PppStart(TSerial& port, bool pppAllowed)
{
    if (!pppAllowed) return TSeen::Pass;
    // Raw bytes: the PPP frame starts hold bytes with the top bit set.
    static constexpr std::array<std::string_view, 3> kStarts { "\xFF\x03\xC0", "\xFF\x7D\x23\xC0",
        "\x7D\xDF\x7D\x23\xC0" };
    static constexpr std::array<std::string_view, 3> kTexts { "PPP Magic Header ($FF,$03,$C0)",
        "PPP Magic Header ($FF,$7D,$23,$C0)", "PPP Magic Header ($7D,$DF,$7D,$23,$C0)" };
    bool waiting = false;
    for (std::size_t k = 0; k < kStarts.size(); ++k) {
        bool match = true;
        bool shortOfBytes = false;
        for (std::size_t i = 0; i < kStarts[k].size(); ++i) {
            std::uint8_t b = 0;
            // Index 0 is the flag, hence i + 1.
            if (port.PeekRx(b, i + 1) != TStatus::Ok) {
                shortOfBytes = true;
                break;
            }
            if (b != static_cast<std::uint8_t>(kStarts[k][i])) {
                match = false;
                break;
            }
        }
        // Nothing is removed from the ring despite the Consumed result, because PPP needs the
        // whole frame; m_pppRecognised is what ends the loop in OnReceive.
        if (match && !shortOfBytes) {
            Log(TTraceKind::Received, "PProQN:" + std::string(kTexts[k]));
            m_pppRecognised = true;
            return TSeen::Consumed;
        }
        // After 0x7E 0xFF two spellings are still possible, so the answer is Wait; after 0x7E 0xFF
        // 0x05 none is left and the flag passes as data.
        if (match && shortOfBytes) waiting = true;
    }
    return waiting ? TSeen::Wait : TSeen::Pass;
}

// Reads SOH and a body that ends at EOT or at 15 bytes. Until then nothing is removed, and the
// next call reads the record again from its start. A body that reaches 15 bytes ends by its
// length, without looking for the EOT.
TNodProtocolAutoConf::TSeen TNodProtocolAutoConf::PeerRecord(TSerial& port)
{
    std::string body;
    bool ended = false;
    for (std::size_t i = 1; i <= 15 && !ended; ++i) {
        std::uint8_t b = 0;
        if (port.PeekRx(b, i) != TStatus::Ok) return TSeen::Wait;
        b &= 0x7F;
        if (b == SOH || b == ESC) {
            // Not a record: the first SOH alone goes.
            Consume(port, 1);
            return TSeen::Consumed;
        }
        if (b == EOT)
            ended = true;
        else
            body += static_cast<char>(b);
    }
    // SOH + the body (+ EOT).
    Consume(port, 1 + body.size() + (ended ? 1 : 0));
    const std::string tail = ended ? "\"+EOT" : "\"";
    // The length alone tells the records apart: two characters before EOT are the product, three
    // the version, and any other length the identity. A peer sending "15" is thus recorded as kind
    // 2.
    if (ended && body.size() == 2) {
        m_peerProduct = body;
        m_peerKind = PeerKindOfProduct(body[0], body[1]);
        Log(TTraceKind::Received,
            "PProQN:SOH+\"" + body + tail + " (Peer Kind = " + std::string(PeerKindName(m_peerKind)) + ")");
        // Brings the deadline forward to now, so StepIdentify goes on to its next question without
        // waiting out the rest of the query delay.
        if (m_state == TAutoConfState::Identify) m_deadline = Uptime();
    } else if (ended && body.size() == 3) {
        m_peerVersion = body;
        Log(TTraceKind::Received, "PProQN:SOH+\"" + body + tail + " (Peer Version = " + body + ")");
    } else {
        m_peerIdentity = body.substr(0, 15);
        Log(TTraceKind::Received, "PProQN:SOH+\"" + body + tail + " (Peer Identity = " + m_peerIdentity + ")");
        if (m_state == TAutoConfState::Identify) m_deadline = Uptime();
    }
    return TSeen::Consumed;
}

// ---- the dialogue ----------------------------------------------------------------------------------------

void TNodProtocolAutoConf::Query(std::string_view bytes, std::string_view trace)
{
    // Without an attached line the dialogue ends here, and the query is not counted.
    if (!Attached()) {
        SetPhase(TStatus::ErrorMemory);
        return;
    }
    const std::string out = EvenParity(bytes);
    SendBytes(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
    Log(TTraceKind::Sent, trace);
    // One counter serves all the questions, so kQueries limits the whole identification and not
    // each question: repeats of the first leave fewer for the others.
    ++m_queries;
    TimerSet(m_deadline, kQuerySeconds);
}

// Opens the shared connection again with the protocol the dialogue settled on, and the peer's kind
// as its option. Success is read from the connection's state after the call; false also covers a
// missing connection or network. The password is empty unless the caller was matched to an
// existing site.
bool TNodProtocolAutoConf::ReopenCnxAT(std::uint8_t protocol, std::uint8_t kind, const std::string& password)
{
    TNodConnexion* cnx = CnxAT();
    TNodNetU* network = Network();
    if (cnx == nullptr || network == nullptr) return false;
    cnx->SetError(TStatus::Ok);
    ConnParams record;
    record.ProtocolId = protocol;
    record.NetworkClassCode = TNod::ClassCode(network->Class());
    record.Option = m_peerKind;
    record.Kind = static_cast<TCnxKind>(kind);
    record.IPMarker = 0;
    record.PSW = password;
    cnx->OpenWithParams(cnx->TentaTempo(), record);
    return cnx->Status() != TRunState::Stop;
}

// Compares the port's counters with those of the previous call and then stores them, so each call
// reports only what moved since the last one. A second caller in the same round would hide traffic
// from StepExchange. Bytes still waiting to be sent count as activity.
bool TNodProtocolAutoConf::LineActive()
{
    TNodNetU* network = Network();
    TSerial* port = network != nullptr ? network->Port() : nullptr;
    if (port == nullptr) return false;
    const bool moved = port->RxCounter() != m_rxSeen || port->TxCounter() != m_txSeen;
    m_rxSeen = port->RxCounter();
    m_txSeen = port->TxCounter();
    return moved || port->TxCount() > 0;
}

// Needs an open direct channel; without one it closes the link and returns false. The bytes
// OnReceive gathered before this point are delivered first, so the connection gets the start of
// the peer's message.
bool TNodProtocolAutoConf::StartExchange()
{
    TCvComDirect* direct = DirectChannel();
    if (direct == nullptr) {
        CloseLink(TStatus::ErrorUnknown);
        return false;
    }
    direct->Deliver();
    const std::uint8_t protocol = direct->Params().ProtocolId;
    // Only with these protocols does Recognise go on answering questions during the exchange; with
    // the others all received bytes belong to the connection.
    m_answering = protocol == 2 || protocol == 7 || protocol == 14 || protocol == 29;
    m_state = TAutoConfState::Exchange;
    (void)LineActive(); // what came before the exchange is not its traffic
    // A first delay of 20 seconds to get going; from the first traffic on, StepExchange uses
    // m_tempo instead.
    TimerSet(m_deadline, 20);
    return true;
}

// Asks one question per deadline, in the order product, identity, application, and each call
// starts again from the first one still open. When nothing is left to ask, or the queries are used
// up, it chooses the protocol and goes on to StepSite.
void TNodProtocolAutoConf::StepIdentify()
{
    if (!TimerExpired(m_deadline)) return;
    const bool queryLeft = m_queries < kQueries;
    // Both tests are needed: a product that is not listed also gives kind 0, but it is an answer,
    // and goes on to the default choice below.
    if (m_peerKind == 0 && m_peerProduct.empty()) {
        if (!queryLeft) {
            // A peer that never named its product may speak PPP, so it is sent the start of a PPP
            // header and the line is left to PPP.
            static constexpr std::uint8_t kPppStart[] = { 0xFF, 0x03, 0xC0 };
            SendBytes(kPppStart, sizeof kPppStart);
            Log(TTraceKind::Sent, "AUTO-CF:Magic Frame1 PPP");
            SetPhase(kPhasePpp);
            return;
        }
        Query("   \x03\x05", "AUTO-CF:ETX+ENQ (Product Kind ?)");
        return;
    }
    if (m_peerIdentity.empty() && queryLeft) {
        // Split for the same reason as in Enquiry: the 9 is a hexadecimal digit and would join the
        // escape.
        Query("   \x1B"
              "9z",
            "AUTO-CF:ESC+\"9z\" (Identity ?)");
        return;
    }
    // Only kinds 2 and 9 are asked, as the other kinds have their protocol fixed by the choice
    // below.
    if ((m_peerKind == 2 || m_peerKind == 9) && m_peerApp == 0 && queryLeft) {
        Query("\x1BW?", "AUTO-CF:ESC+\"W?\" (Application ID ?)");
        return;
    }
    // A peer that sent "15" and then ESC w03 has kind 2 and application 14, so this side hosts 14
    // with connection kind 2. Had it not named an application, protocol 2 would be used.
    switch (m_peerKind) {
    case 2:
    case 9:
        m_hostApp = m_peerApp != 0 ? m_peerApp : 2;
        m_connectionKind = m_peerKind == 2 ? 2 : 1;
        break;
    case 3:
    case 4:
        m_hostApp = 2;
        m_connectionKind = 3;
        break;
    case 5:
        m_hostApp = 3;
        m_connectionKind = 1;
        break;
    case 6:
    case 7:
        m_hostApp = ProcessAsksVirel() ? kProtocolVirel : kProtocolTrsII;
        m_connectionKind = 1;
        break;
    default:
        m_hostApp = 2;
        m_connectionKind = 1;
        break;
    }
    m_state = TAutoConfState::Site;
}

// Matches the caller to a site, links it to "CnxAT" and reopens that connection with the chosen
// protocol. If any of these is missing or fails, the link is closed with NoConnexion. The identity
// loses its trailing spaces first, because stations pad it to 15 characters.
void TNodProtocolAutoConf::StepSite()
{
    TAutoConfSites* sites = TcpipContext().autoConfSites;
    std::string identity = m_peerIdentity;
    while (!identity.empty() && identity.back() == ' ') identity.pop_back();
    TNod* site = nullptr;
    bool found = false;
    // A caller that gave no identity matches no site (not even one whose identity is blank).
    if (sites != nullptr && !identity.empty()) {
        site = sites->Find(identity);
        found = site != nullptr;
        // Only mode 1 creates a site for an unknown caller; in mode 0 the call ends without one.
        if (site == nullptr && m_autoCreateSite == 1) site = sites->Create(identity, m_hostApp, m_peerKind);
    }
    TNodConnexion* cnx = CnxAT();
    bool started = false;
    if (site != nullptr && cnx != nullptr) {
        sites->Link(*site, *cnx);
        // The site's password goes out only to the caller that named this existing site.
        const std::string password = found ? sites->Password(*site) : std::string();
        if (m_hostApp != 0 && ReopenCnxAT(m_hostApp, m_connectionKind, password)) {
            // A peer that has not named its application is told the one chosen here: protocol 2
            // has code 6, so ESC W06 goes out. This comes after the reopening, so an application
            // that could not be opened is not announced.
            if (m_peerApp == 0) {
                m_peerApp = m_hostApp;
                const std::string code = Code2(ApplicationCodeOfProtocol(m_hostApp));
                const std::string announce = EvenParity("\x1BW" + code);
                SendBytes(reinterpret_cast<const std::uint8_t*>(announce.data()), announce.size());
                if (m_hostApp == 3) SendBytes(reinterpret_cast<const std::uint8_t*>(announce.data()), announce.size());
                Log(TTraceKind::Sent, "AUTO-CF:ESC+\"W" + code + "\" (Application ID !)");
            }
            started = StartExchange();
            if (started) Log(TTraceKind::Event, "AUTO-CF:Exchange");
        }
    }
    if (!started && m_state != TAutoConfState::Exchange) CloseLink(TStatus::NoConnexion);
}

void TNodProtocolAutoConf::Step()
{
    // Once it has said how it ended, the network takes over.
    if (!Underway()) return;
    switch (m_state) {
    case TAutoConfState::Stopped:
        return;
    case TAutoConfState::Start:
        StepStart();
        return;
    case TAutoConfState::Announced:
        StepAnnounced();
        return;
    case TAutoConfState::Identify:
        StepIdentify();
        return;
    case TAutoConfState::Site:
        StepSite();
        return;
    case TAutoConfState::Exchange:
        StepExchange();
        return;
    }
}

// The first-connection mode is tested before the direction of the call and so applies to both. An
// incoming call only changes state here, and the deadline set by OnStart still has to pass before
// the first question.
void TNodProtocolAutoConf::StepStart()
{
    if (m_autoCreateSite > 1) {
        StepStartFirstConnection();
        return;
    }
    if (LineConnected()) {
        m_state = TAutoConfState::Identify;
        m_connectionKind = 1;
        return;
    }
    StepStartOutgoing();
}

// An outgoing call asks the peer nothing: mode 1 goes straight to PPP, and modes 0 and 2 need a
// connection that already holds the first socket of the direct channel. Without that socket, or in
// another mode, the dialogue ends with ErrorParam.
void TNodProtocolAutoConf::StepStartOutgoing()
{
    TNodNetU* network = Network();
    const std::uint8_t mode = network != nullptr ? network->CallMode() : 0;
    if (mode == 1) {
        SetPhase(kPhasePpp);
        return;
    }
    if (mode != 0 && mode != 2) {
        SetPhase(TStatus::ErrorParam);
        return;
    }
    TCvComDirect* direct = DirectChannel();
    const TMessagerie* handler = direct != nullptr ? direct->FirstHandler() : nullptr;
    const TNetSocket* socket = handler != nullptr ? handler->FirstSocket() : nullptr;
    if (socket != nullptr && socket->Owner() != nullptr && socket->Owner()->As<TNodConnexion>() != nullptr) {
        SetPhase(TStatus::Ok);
        Log(TTraceKind::Event, "AUTO-CF:Exchange");
        (void)StartExchange(); // one that cannot start closes the link itself
    } else {
        SetPhase(TStatus::ErrorParam);
    }
}

// Tries one connection only, the first that qualifies, and closes the link if it does not start.
void TNodProtocolAutoConf::StepStartFirstConnection()
{
    // Outgoing use of the network's first enabled connection. The shared "CnxAT" is not one of them: it
    // has no protocol of its own until this dialogue gives it the caller's, and it always comes before the
    // operator's connections.
    TNodNetU* network = Network();
    bool started = false;
    if (network != nullptr) {
        for (TNod* child = network->FirstChild(); child != nullptr && !started; child = child->NextSibling()) {
            auto* cnx = child->As<TNodConnexion>();
            if (cnx == nullptr || !cnx->IsEnabled() || cnx == network->SharedConnexion()) continue;
            cnx->SetAutoStart(false);
            cnx->SetError(TStatus::Ok);
            ConnParams record;
            record.NetworkClassCode = TNod::ClassCode(network->Class());
            // The connection keeps its own protocol; the other fields of the record are filled in
            // for this call.
            record.ProtocolId = cnx->Params().ProtocolId;
            record.Identity = StationIdentity();
            while (!record.Identity.empty() && record.Identity.back() == ' ') record.Identity.pop_back();
            record.Option = 0;
            record.Kind = TCnxKind::Customer;
            // Must come before the opening, since StartExchange looks for a direct channel
            // afterwards.
            network->SetNextChannelDirect();
            cnx->OpenWithParams(10, record);
            if (cnx->Status() != TRunState::Stop) {
                started = StartExchange();
                Log(TTraceKind::Event, "AUTO-CF: Cnx:" + cnx->GetCaption());
            }
            break;
        }
    }
    if (!started && m_state != TAutoConfState::Exchange) CloseLink(TStatus::NoConnexion);
}

// Reached when the peer sent ESC W with a known code. No site is looked up, so the connection
// opens without a password.
void TNodProtocolAutoConf::StepAnnounced()
{
    TNodConnexion* cnx = CnxAT();
    bool started = false;
    if (cnx != nullptr && m_hostApp != 0) {
        // No call of the program's own holds "CnxAT" (no tele action is in progress on it): it is reopened
        // for the application the peer announced, as a multi-server.
        if (ReopenCnxAT(m_hostApp, 2, "")) {
            started = StartExchange();
            Log(TTraceKind::Event,
                "AUTO-CF:Exchange Peer:" + ProtocolName(m_peerApp) + " Hote:" + ProtocolName(m_hostApp));
        }
    }
    if (!started && m_state != TAutoConfState::Exchange) CloseLink(TStatus::NoConnexion);
}

// Delivers the gathered bytes first, then judges the silence. With a Tempo of 60, each round that
// sees traffic moves the end to 60 seconds later. A channel that is not Ready() keeps the link
// open even past the deadline.
void TNodProtocolAutoConf::StepExchange()
{
    TCvComDirect* direct = DirectChannel();
    TNodNetU* network = Network();
    if (direct == nullptr) {
        CloseLink(TStatus::ErrorUnknown);
        return;
    }
    direct->Deliver();
    // The exchange lasts while the line carries bytes either way; Tempo seconds of silence end it.
    if (network != nullptr && LineActive())
        TimerSet(m_deadline, m_tempo);
    else if (direct->Ready() && TimerExpired(m_deadline))
        CloseLink(TStatus::TimeOut);
}

// ---- display ---------------------------------------------------------------------------------------------

std::string TNodProtocolAutoConf::PhaseText() const
{
    // Only reads the state, so it may be called at any time. During the exchange the connection is
    // reached through channel, handler, socket and owner, each of which may be absent, hence the
    // texts with question marks.
    if (m_state == TAutoConfState::Stopped) return "AUTO-CF:Idle";
    std::string text = std::string("AUTO-CF:") + (LineConnected() ? "CallIn" : "CallOut");
    switch (m_state) {
    case TAutoConfState::Stopped:
    case TAutoConfState::Start:
        return text + " Wait...";
    case TAutoConfState::Announced:
    case TAutoConfState::Identify:
    case TAutoConfState::Site:
        return text + " (Kind=" + std::string(PeerKindName(m_peerKind)) + "|Id=\"" + m_peerIdentity
            + "\"|Peer=" + ProtocolName(m_peerApp) + "|Hote=" + ProtocolName(m_hostApp) + ")";
    case TAutoConfState::Exchange: {
        const TCvComDirect* direct = DirectChannel();
        if (direct == nullptr) return text + " CV ???";
        const TMessagerie* handler = direct->FirstHandler();
        const TNetSocket* socket = handler != nullptr ? handler->FirstSocket() : nullptr;
        TNodConnexion* cnx
            = socket != nullptr && socket->Owner() != nullptr ? socket->Owner()->As<TNodConnexion>() : nullptr;
        if (cnx == nullptr) return text + " Cnx ???";
        return text + " Cnx (Site=" + cnx->Params().Identity + "|Cnx=" + cnx->GetPath() + "|Protocol="
            + ProtocolName(cnx->Params().ProtocolId) + "|Mode=" + ChannelModeText(cnx->Params().Kind) + ")";
    }
    }
    return text;
}

void TNodProtocolAutoConf::WriteStatusRow(THTMLPage& html, bool statusView)
{
    if (statusView) {
        TNodSubProtocol::WriteStatusRow(html, statusView);
        return;
    }
    html.WriteSectionRow("Parameters");
    html.WriteNodValueRow("Maximum time limit without exchange (s)", 5, "", ChildById(kPropTempo), true, false);
    // The options are joined into one text with '#' before the current one: in mode 1 it begins
    // "0=Qor-Net|#1=Qor-Net, Self-generation". A reader without write access gets the plain name
    // instead.
    std::string modes;
    for (std::size_t n = 0; n < kModes.size(); ++n)
        modes += (n == m_autoCreateSite ? "#" : "") + std::to_string(n) + "=" + std::string(kModes[n]) + "|";
    if (html.MayWrite(*this))
        html.WriteNodOptionSelectRow("Mode de fonctionnement", modes, ChildById(kPropAutoCreateSite), 300);
    else
        html.WriteTextRow("Mode de fonctionnement", kModes[std::min<std::size_t>(m_autoCreateSite, 2)]);
}

// ---- TNod ------------------------------------------------------------------------------------------------

void TNodProtocolAutoConf::StateChanged(TNodCommand kind)
{
    TNodSubProtocol::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    // Takes the fixed ID kSlot only under a TSubProtocolLine parent in which no other child holds
    // it; a second node of this kind keeps the ID it has.
    if (TNod* parent = Parent(); parent != nullptr && dynamic_cast<TSubProtocolLine*>(parent) != nullptr
        && ID() != kSlot && parent->ChildById(kSlot) == nullptr)
        SetID(kSlot);
    m_value = true;
}

// Accepts 10 to 3600 seconds, which also fits the 16-bit field. The range is tested on the 32-bit
// value before narrowing, so a large number cannot wrap into the range.
bool TNodProtocolAutoConf::WriteTempo(std::int32_t id, const QodValue& value)
{
    const std::int32_t n = QodGetLong(value);
    if (n < 10 || n > 3600) return false;
    m_tempo = static_cast<std::int16_t>(n);
    ChangedById(id);
    return true;
}

// The upper limit must follow the size of kModes, as the value is used as its index.
bool TNodProtocolAutoConf::WriteAutoCreateSite(std::int32_t id, const QodValue& value)
{
    const std::int32_t n = QodGetLong(value);
    if (n < 0 || n > 2) return false;
    m_autoCreateSite = static_cast<std::uint8_t>(n);
    ChangedById(id);
    return true;
}

void RegisterAutoConfClasses(TNodClassRegistry& registry) { registry.Register(TNodProtocolAutoConf::StaticClass()); }
