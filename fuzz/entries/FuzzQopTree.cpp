/*
 * Drives a live QOP session over a small tree with a list of steps read from the input, so that a
 * peer can read, change and remove nodes while its own link runs. The reader turns bytes into
 * choices and slices, the send lambda frames a message and feeds it to the channel, and the tick
 * lambda runs both links, checks the invariants and only then lets the tree free its doomed nodes.
 * The main loop stops when the session ends or the input runs out.
 */
#include "entries/FuzzQopTree.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "entries/FuzzLink.h"
#include "kernel/K2Frame.h"
#include "platform/os/Check.h"
#include "qop/Mess_QOP.h"
#include "qopframe/QopFrame.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_User.h"

#include <array>
#include <string>
#include <string_view>

namespace {

// An input byte picks an entry modulo 12, so adding or moving a path changes what a stored input
// does. Net, Aux and their links are named here as well, which lets a step aim at the networks
// that are running.
constexpr std::array<std::string_view, 12> kPaths { ":", ":Net", ":Net.PEER", ":Aux", ":Aux.LIVE", ":P", ":P.Text",
    ":P.Q", ":System", ":System.User", ":System.Session", ":Nowhere" };
// The Inst entry has to match the user and password created at the start of FuzzQopTree, or that
// login no longer succeeds.
constexpr std::array<std::string_view, 6> kLogins { "Admin:fuzz", "Inst:inst", "Admin:nope", "", "Ghost:x", "Admin" };

// The classes a WriteQOD may make: the tree's, the connections', and the network without a medium.
TNodClassRegistry& Registry()
{
    // Filled once per process and shared by all runs; the initialiser of the static below
    // guarantees a single registration.
    static TNodClassRegistry registry;
    static const bool filled = [] {
        RegisterTreeClasses(registry);
        RegisterCommClasses(registry);
        registry.Register(TFuzzNet::StaticClass());
        return true;
    }();
    (void)filled;
    return registry;
}

// The input read a byte or a slice at a time; zeros past its end.
struct TReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    bool AtEnd() const { return at >= bytes.size(); }
    std::uint8_t Byte() { return AtEnd() ? 0 : bytes[at++]; }
    std::string Take(std::size_t n)
    {
        // Limits the slice to what is left, so a request for 200 bytes with 5 remaining gives 5,
        // and the position never passes the end.
        n = std::min(n, bytes.size() - std::min(at, bytes.size()));
        std::string out(reinterpret_cast<const char*>(bytes.data()) + at, n);
        at += n;
        return out;
    }
    std::string_view Path() { return kPaths[Byte() % kPaths.size()]; }
};

// A text behind one length byte: "Inst" becomes the byte 4 and its four letters. The cut to 255
// keeps the length within that byte.
std::string PStr(std::string_view text)
{
    text = text.substr(0, 255);
    return std::string(1, static_cast<char>(text.size())).append(text);
}

// A live link of a network: a connection with a QOP session on a channel of the entry's own.
struct TLink {
    TNodConnexion* connection = nullptr;
    // Owned by the network that adopted it, so this pointer is good only as long as that network
    // keeps the channel. Null when the channel did not open.
    TFuzzCv* channel = nullptr;

    TLink(TNodNet& network, std::string_view name, TCnxKind kind)
    {
        connection = static_cast<TNodConnexion*>(TNod::Create(TNodConnexionAbstract::StaticClass(), name, network));
        connection->Setup(false, 4, ":", "", "", kProtocolQOP, TCnxKind::Customer);
        ConnParams params;
        params.ProtocolId = kProtocolQOP;
        params.Kind = kind;
        channel = &static_cast<TFuzzCv&>(network.AdoptChannel(std::make_unique<TFuzzCv>(params)));
        if (channel->Open(connection, params) != TStatus::Ok) channel = nullptr;
    }
};

void CheckSentFrames(std::string_view sent)
{
    TBuffer input;
    input.AddStr(sent);
    TBuffer frame;
    for (;;) {
        const TQopCut cut = QopCutFrame(input, frame);
        if (cut == TQopCut::NeedMore) break;
        if (cut == TQopCut::Dropped) continue; // the escape travels unframed
        TQopFragment fragment;
        Check(QopParseFragment(frame.Bytes(), fragment), "FuzzQopTree: the program sent a fragment without a header");
    }
}

} // namespace

void FuzzQopTree(std::span<const std::uint8_t> bytes)
{
    TReader in { bytes };
    (void)RegisterQopProtocols(ProtocolRegistry());
    TFuzzClock clock;
    TFuzzSite site;
    site.root->SetRegistry(&Registry());
    if (TNodUser* installer = site.users->CreateUser("Inst", TUserLevel::Installer)) installer->SetPassword("inst");
    auto* aux = static_cast<TFuzzNet*>(TNod::Create(TFuzzNet::StaticClass(), "Aux", *site.root));
    const TLink live(*aux, "LIVE", TCnxKind::Customer);
    const TLink peer(*site.net, "PEER", TCnxKind::Accepted);
    // Without the peer's channel there is no session to drive. The other link is optional, and
    // each use of it tests for null.
    if (peer.channel == nullptr) return;
    TFuzzCv& channel = *peer.channel;
    TFuzzCv* other = live.channel;
    std::string sent;
    std::uint8_t sequence = 0;

    // One tick of both links, the invariants, then the tree's safe point; false once the session is over.
    const auto tick = [&] {
        clock.Advance(10);
        const bool alive = channel.Tick();
        if (other != nullptr) (void)other->Tick();
        sent += channel.sent;
        channel.sent.clear();
        if (other != nullptr) other->sent.clear();
        // The total is static and spans all handlers, so it is checked whether or not this session
        // is still alive.
        Check(TMessagerieQOP::ReceivingTotal()
                <= static_cast<std::size_t>(TMessagerieQOP::kReceiveTotalDefaultMB) * 1024 * 1024,
            "FuzzQopTree: the messages received passed their total");
        if (auto* session = alive ? dynamic_cast<TSocketQOP*>(channel.Socket()) : nullptr) {
            Check(session->Sequence() <= 15 && session->Access() <= 2, "FuzzQopTree: a session out of its states");
            // What carries the session is still in the tree, in its place.
            Check(session->Owner() == peer.connection && peer.connection->Parent() == site.net
                    && site.net->Parent() == site.root.get(),
                "FuzzQopTree: the connection carrying the session left the tree");
            if (const TMessagerieQOP* handler = session->Qop(); handler != nullptr && handler->PeerIsStranger())
                Check(handler->ReceivingSize() <= kQopStrangerMessageMax,
                    "FuzzQopTree: a peer that has not logged in holds more than a stranger's message");
        }
        // A network killed from the peer goes at the safe point; the entry lets go of it and its link first.
        if (aux != nullptr && aux->IsDoomed()) {
            // Must come before ReapDoomed below, which frees the network and the channel it owns;
            // the next tick would otherwise use both after they are gone.
            aux = nullptr;
            other = nullptr;
        }
        Check(!site.net->IsDoomed(), "FuzzQopTree: the network carrying the session was marked to go");
        site.root->ReapDoomed();
        return alive;
    };
    const auto send = [&](std::uint8_t code, const std::string& body) {
        // Sequence numbers run from 1 for the first message up to 15, then go on with 0.
        sequence = static_cast<std::uint8_t>((sequence + 1) & 15);
        std::string message(1, static_cast<char>(QopHeader(code, sequence)));
        message += body;
        TBuffer framed;
        QopFrameMessage(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
            TQopAnnouncement::WhenFragmented, 1024, framed);
        if (!channel.Feed(framed.View())) return false;
        // Three ticks, 30 ms of the fuzz clock, give the session time to handle the message and
        // answer before the next step.
        for (int n = 0; n < 3; ++n)
            if (!tick()) return false;
        return true;
    };

    bool alive = true;
    // Each step consumes at least its selector byte, so the loop ends. A step begun on the last
    // byte still completes, because reads past the end give zeros.
    while (alive && !in.AtEnd()) {
        switch (in.Byte() % 9) {
        case 0: // a Ping with a login
            alive = send(TQopCode::Ping, PStr("PEER") + PStr(kLogins[in.Byte() % kLogins.size()]) + PStr(""));
            break;
        case 1: { // a WriteQOD of a node's records, some bytes changed, perhaps cut short
            const std::string_view source = in.Path();
            TNod* node = site.root->FindPath(source);
            TBuffer records;
            // A path without a node leaves the records empty; the message is then sent with flags
            // and parent alone.
            if (node != nullptr) (void)node->WriteQODTo(records, true);
            std::string body = records.ToString();
            for (int n = in.Byte() % 4; n > 0 && !body.empty(); --n) {
                // The high byte is read in a statement of its own because the operands of the |
                // below have no fixed order of evaluation. Bytes 1 and 4 give 260, which in a body
                // of 100 bytes is position 60.
                const std::size_t high = in.Byte();
                const std::size_t at = (high << 8 | in.Byte()) % body.size();
                body[at] = static_cast<char>(in.Byte());
            }
            // Runs for one byte value in four. The next byte is the share kept in 256ths: 128
            // keeps half, 0 keeps nothing, and 255 still drops something.
            if ((in.Byte() & 3) == 0 && !body.empty()) body.resize(in.Byte() * body.size() / 256);
            const auto flags = static_cast<char>(in.Byte());
            alive = send(TQopCode::WriteQOD, std::string(1, flags) + PStr(in.Path()) + body);
            break;
        }
        case 2: { // a WriteQOD of the input's own records
            // Flags and parent are read into locals first, so the order in which the input is
            // consumed does not depend on how the compiler evaluates the concatenation.
            const auto flags = static_cast<char>(in.Byte());
            const std::string_view parent = in.Path();
            alive = send(TQopCode::WriteQOD, std::string(1, flags) + PStr(parent) + in.Take(in.Byte()));
            break;
        }
        case 3: { // a ReadQOD
            const auto flags = static_cast<char>(in.Byte());
            alive = send(TQopCode::ReadQOD, std::string(1, flags) + PStr(in.Path()));
            break;
        }
        case 4: { // an Edite
            std::string body(1, static_cast<char>(in.Byte() % 20));
            body += in.Take(4);
            // The four raw bytes may be short at the end of the input; zeros fill them up so that
            // the path always starts at offset 5.
            body.resize(5, '\0');
            body += PStr(in.Path());
            body += PStr(in.Take(in.Byte() % 8));
            alive = send(TQopCode::Edite, body);
            break;
        }
        case 5: { // a WriteValue of the input's record
            const std::string_view path = in.Path();
            alive = send(TQopCode::WriteValue, PStr(path) + in.Take(in.Byte() % 16));
            break;
        }
        case 6: { // a message of the input's bytes
            // The high half of the byte gives codes 0 to 15, including ones that the other steps
            // do not send.
            const auto code = static_cast<std::uint8_t>(in.Byte() >> 4);
            alive = send(code, in.Take(in.Byte()));
            break;
        }
        // Framed by hand, because QopFrameMessage would finish the message. There are at most 15
        // fragments of 128 to 1024 bytes, and each header carries 0x80 with the fragment's number.
        case 7: { // the fragments of a message that never ends
            const std::uint8_t header = in.Byte();
            const int count = in.Byte() % 16;
            const std::size_t size = (in.Byte() % 8 + 1) * 128u;
            for (int n = 0; n < count && alive; ++n) {
                std::string fragment(1, static_cast<char>(0x80 | n));
                fragment += std::string(size, 'f');
                // The first byte after the fragment header is the message's own header, so the
                // input chooses it in fragment 0 only.
                if (n == 0) fragment[1] = static_cast<char>(header);
                TBuffer framed;
                TBuffer body;
                body.AddStr(fragment);
                const std::uint16_t crc = Crc16Update(kCrc16Ones, body.Bytes());
                // The CRC goes low byte first and is stuffed together with the body, so it has to
                // be added before StuffTo.
                body.AddByte(static_cast<std::uint8_t>(crc));
                body.AddByte(static_cast<std::uint8_t>(crc >> 8));
                framed.AddByte(kStx);
                // The largest body is 1 + 1024 + 2 = 1027 bytes, at most 2054 once stuffed, which
                // fits in these 2400. Raising the fragment size means raising this too.
                std::array<std::uint8_t, 2 * 1200> stuffed {};
                const std::size_t made = StuffTo(body.Bytes(), stuffed.data(), kDle, kStx, kEtx, kStuffOffset);
                framed.Append(stuffed.data(), made);
                framed.AddByte(kEtx);
                alive = channel.Feed(framed.View()) && tick();
            }
            break;
        }
        default: { // ticks, now and then past the 120 s of an accepted link
            const int ticks = in.Byte() % 64;
            for (int n = 0; n < ticks && alive; ++n) alive = tick();
            // The long jump needs an actual 255 in the input; a read past the end gives 0 and
            // skips it.
            if (alive && in.Byte() == 255) {
                clock.Advance(121000);
                alive = tick();
            }
            break;
        }
        }
    }
    CheckSentFrames(sent);
    if (channel.Alive()) channel.Close(TStatus::End);
    // The channels are closed before their networks are reaped. Both pointers are null if the
    // second network was already freed during a tick.
    if (other != nullptr && other->Alive()) other->Close(TStatus::End);
    site.net->Reap();
    if (aux != nullptr) aux->Reap();
}
