// The option-negotiation automaton of PPP on a layer of the test's own, which writes down every action:
// the cells of RFC 1661's table the program takes, and each of its departures from it (the request that
// leaves from the timer, LCP opening on its own Ack, no timer in Ack-Received, the Ack that stands, the
// open layer that answers without going down, the ends at once). PppTest drives the same automata
// through the PPP node byte for byte.

#include "line/Net_PPPAutomaton.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

// Stands in for a real layer: each action the automaton orders becomes a short text in actions, in
// the order of the calls. The automaton gets just two things back from it, the verdict on a
// request and whether an identifier answers the last one sent.
class TRecordingLayer : public TPppLayer {
public:
    void ThisLayerUp() override { actions.emplace_back("tlu"); }
    void ThisLayerDown() override { actions.emplace_back("tld"); }
    void ThisLayerStarted() override { actions.emplace_back("tls"); }
    // The cause is written with its event name, so a case can tell a timeout, "tlf TO-", from the
    // peer's own end, "tlf RTR".
    void ThisLayerFinished(TPppEvent cause) override { actions.push_back("tlf " + std::string(PppEventName(cause))); }
    // The identifier is raised before it is written down, so the first request is number 1. As a
    // single byte it would wrap to 0 after 255.
    void SendConfigureRequest() override
    {
        ++lastId;
        actions.push_back("scr " + std::to_string(lastId));
    }
    // Takes its number from the same counter as the configure requests: closing after request 1
    // gives "str 2".
    void SendTerminateRequest() override
    {
        ++lastId;
        actions.push_back("str " + std::to_string(lastId));
    }
    // The options are not looked at; the test decides the verdict beforehand, so the automaton is
    // tested apart from any option rules.
    TPppVerdict CheckRequest(std::span<const std::uint8_t> /*options*/) override { return verdict; }
    // The number in an answer is the one received from the peer, unlike those of the layer's own
    // requests.
    void SendConfigureAck(std::uint8_t id) override { actions.push_back("sca " + std::to_string(id)); }
    void SendConfigureNak(std::uint8_t id) override { actions.push_back("scn " + std::to_string(id)); }
    void TakeNak(std::uint8_t code, std::span<const std::uint8_t> options) override
    {
        // Code and length are enough to show that the options were passed on whole: a reject, code
        // 4, with two bytes gives "take 4/2".
        actions.push_back("take " + std::to_string(code) + "/" + std::to_string(options.size()));
    }
    void SendTerminateAck(std::uint8_t id) override { actions.push_back("sta " + std::to_string(id)); }
    void SendCodeReject(std::uint8_t id) override { actions.push_back("scj " + std::to_string(id)); }
    void SendEchoReply(std::uint8_t id, std::span<const std::uint8_t> data) override
    {
        actions.push_back("ser " + std::to_string(id) + "/" + std::to_string(data.size()));
    }
    // Only the latest request can be answered. An answer to an earlier one, or with a foreign
    // number, is thereby told apart and ignored.
    bool AnswersLastRequest(std::uint8_t id) const override { return id == lastId; }
    void ArmRestartTimer(TPppRestart when) override
    {
        actions.emplace_back(when == TPppRestart::AtOnce ? "timer now" : "timer later");
    }

    std::vector<std::string> actions;
    std::uint8_t lastId = 0;
    TPppVerdict verdict = TPppVerdict::Ack;
};

using TDrive = std::function<void(TPppAutomaton&, TRecordingLayer&)>;

// Drivers of the cases: events, timeouts and packets (identifier 0 answers nothing the layer sent).
TDrive Event(TPppEvent event)
{
    // The event is captured by value because the driver runs long after this function has
    // returned.
    return [event](TPppAutomaton& a, TRecordingLayer&) { a.Handle(event); };
}
TDrive Timeout()
{
    return [](TPppAutomaton& a, TRecordingLayer&) { a.Timeout(); };
}
// A negative id means the number of the layer's last request. It is resolved when the packet is
// delivered and not when the case is written, since the number is known only after the earlier
// steps have run.
TDrive Packet(std::uint8_t code, int id = -1, std::vector<std::uint8_t> data = {})
{
    return [code, id, data](TPppAutomaton& a, TRecordingLayer& layer) {
        a.Receive(code, static_cast<std::uint8_t>(id < 0 ? layer.lastId : id), data);
    };
}
TDrive Request(TPppVerdict verdict, std::uint8_t id = 0x40)
{
    // The verdict is set just before the packet goes in, because the automaton asks for it while
    // it handles the request. It stays set for later packets. The default identifier 0x40 appears
    // as 64 in the actions.
    return [verdict, id](TPppAutomaton& a, TRecordingLayer& layer) {
        layer.verdict = verdict;
        a.Receive(TPppCode::ConfigureRequest, id, {});
    };
}

// Stops before the timer has run: the automaton is in Req-Sent, but no request has left yet.
const TDrive kOpenUp = [](TPppAutomaton& a, TRecordingLayer&) {
    a.Open();
    a.Up();
};
// Open and Up, the first request out: Req-Sent with request 1 unanswered.
const TDrive kRequestSent = [](TPppAutomaton& a, TRecordingLayer&) {
    a.Open();
    a.Up();
    a.Timeout();
};

// The steps in before bring the automaton to its starting state; actions and state describe what
// the single input that follows must do.
struct TCase {
    const char* name;
    TPppLayerKind kind;
    std::vector<TDrive> before;
    TDrive input;
    std::vector<std::string> actions;
    TPppState state;
};

constexpr auto kLink = TPppLayerKind::LinkControl;
constexpr auto kNetwork = TPppLayerKind::NetworkControl;

class PppAutomaton : public ::testing::TestWithParam<TCase> { };

TEST_P(PppAutomaton, TakesTheCellOfItsTable)
{
    const TCase& c = GetParam();
    TRecordingLayer layer;
    // The 3 is the number of configure requests allowed before the automaton gives up.
    TPppAutomaton automaton(layer, c.kind, 3);
    for (const TDrive& drive : c.before) drive(automaton, layer);
    // Forgets what the preparation did, so that the case lists the actions of its input alone. The
    // layer's request counter is kept, which is why later requests don't begin again at 1.
    layer.actions.clear();
    c.input(automaton, layer);
    EXPECT_EQ(layer.actions, c.actions);
    // Names are compared instead of the values, so a failure prints the states in readable form.
    EXPECT_EQ(PppStateName(automaton.State()), PppStateName(c.state));
}

// Identifiers in the expected actions follow from the steps before. In the Max-Configure case
// kRequestSent sends request 1 and the two timeouts send 2 and 3; the fourth timeout finds no try
// left and ends the layer with "tlf TO-". An Ack with identifier 9 is ignored because the last
// request was 1. The peer's 0x21 comes back as 33 and its 0x41 as 65. The same Ack in Req-Sent
// leads to different states for the two kinds of layer, so the kind is part of each case.
INSTANTIATE_TEST_SUITE_P(Ppp, PppAutomaton,
    ::testing::Values(
        // Up and Open in either order; the first request leaves from the timer.
        TCase { "Up then Open", kLink, { Event(TPppEvent::Up) }, Event(TPppEvent::Open), { "timer now" },
            TPppState::RequestSent },
        TCase { "Open then Up", kLink, { Event(TPppEvent::Open) }, Event(TPppEvent::Up), { "timer now" },
            TPppState::RequestSent },
        TCase { "TO+ sends the request", kLink, { kOpenUp }, Timeout(), { "scr 1", "timer later" },
            TPppState::RequestSent },
        TCase { "TO- after Max-Configure requests", kLink, { kRequestSent, Timeout(), Timeout() }, Timeout(),
            { "tlf TO-" }, TPppState::Stopped },
        // The peer's request.
        TCase { "an acceptable request in Req-Sent", kNetwork, { kRequestSent }, Request(TPppVerdict::Ack),
            { "sca 64" }, TPppState::AckSent },
        TCase { "a refused request in Req-Sent", kNetwork, { kRequestSent }, Request(TPppVerdict::Reject), { "scn 64" },
            TPppState::RequestSent },
        TCase { "RCR+ in Ack-Rcvd opens", kNetwork, { kRequestSent, Packet(TPppCode::ConfigureAck) },
            Request(TPppVerdict::Ack), { "sca 64", "tlu" }, TPppState::Opened },
        TCase { "the Ack sent stands: RCR- in Ack-Sent", kNetwork, { kRequestSent, Request(TPppVerdict::Ack) },
            Request(TPppVerdict::Nak, 0x41), { "scn 65" }, TPppState::AckSent },
        TCase { "an open layer answers without going down", kNetwork,
            { kRequestSent, Request(TPppVerdict::Ack), Packet(TPppCode::ConfigureAck) }, Request(TPppVerdict::Ack),
            { "sca 64" }, TPppState::Opened },
        // Answers to the program's request.
        TCase { "RCA in Req-Sent: IPCP waits for the peer's request", kNetwork, { kRequestSent },
            Packet(TPppCode::ConfigureAck), {}, TPppState::AckReceived },
        TCase { "RCA in Req-Sent: LCP opens on its own Ack", kLink, { kRequestSent }, Packet(TPppCode::ConfigureAck),
            { "tlu" }, TPppState::Opened },
        TCase { "RCA in Ack-Sent opens", kNetwork, { kRequestSent, Request(TPppVerdict::Ack) },
            Packet(TPppCode::ConfigureAck), { "tlu" }, TPppState::Opened },
        TCase { "an Ack of another identifier is not taken", kNetwork, { kRequestSent },
            Packet(TPppCode::ConfigureAck, 9), {}, TPppState::RequestSent },
        TCase { "RCN: options taken, the request again from the timer", kLink, { kRequestSent },
            Packet(TPppCode::ConfigureReject, -1, { 7, 2 }), { "take 4/2", "timer now" }, TPppState::RequestSent },
        TCase { "Ack-Rcvd runs no timer", kNetwork, { kRequestSent, Packet(TPppCode::ConfigureAck) }, Timeout(), {},
            TPppState::AckReceived },
        // Ends.
        TCase { "RTR in Req-Sent ends the layer at once", kLink, { kRequestSent },
            Packet(TPppCode::TerminateRequest, 0x21), { "sta 33", "tlf RTR" }, TPppState::Stopped },
        TCase { "RTR when open", kLink, { kRequestSent, Packet(TPppCode::ConfigureAck) },
            Packet(TPppCode::TerminateRequest, 0x21), { "tld", "sta 33", "tlf RTR" }, TPppState::Stopped },
        TCase { "RTA to the last request", kNetwork, { kRequestSent }, Packet(TPppCode::TerminateAck), { "tlf RTA" },
            TPppState::Closed },
        TCase { "RTA to another request is not taken", kNetwork, { kRequestSent }, Packet(TPppCode::TerminateAck, 9),
            {}, TPppState::RequestSent },
        TCase { "a Code-Reject is catastrophic", kNetwork, { kRequestSent }, Packet(TPppCode::CodeReject, 5),
            { "tlf RXJ-" }, TPppState::Stopped },
        TCase { "LCP's Protocol-Reject is catastrophic", kLink, { kRequestSent }, Packet(TPppCode::ProtocolReject, 5),
            { "tlf RXJ-" }, TPppState::Stopped },
        TCase { "Down when open", kLink, { kRequestSent, Packet(TPppCode::ConfigureAck) }, Event(TPppEvent::Down),
            { "tld" }, TPppState::Starting },
        TCase { "Close sends Terminate-Request", kLink, { kRequestSent }, Event(TPppEvent::Close),
            { "str 2", "timer later" }, TPppState::Closing },
        TCase { "RTA in Closing", kLink, { kRequestSent, Event(TPppEvent::Close) }, Packet(TPppCode::TerminateAck),
            { "tlf RTA" }, TPppState::Closed },
        // Other codes.
        TCase { "LCP answers an Echo-Request before it opens", kLink, { kRequestSent },
            Packet(TPppCode::EchoRequest, 7, { 0, 0, 0, 0, 'h' }), { "ser 7/5" }, TPppState::RequestSent },
        TCase { "an Echo-Reply draws nothing", kLink, { kRequestSent }, Packet(TPppCode::EchoReply, 7), {},
            TPppState::RequestSent },
        TCase { "Identification draws nothing", kLink, { kRequestSent }, Packet(TPppCode::Identification, 7), {},
            TPppState::RequestSent },
        TCase { "an unknown code draws a Code-Reject", kLink, { kRequestSent }, Packet(13, 7), { "scj 7" },
            TPppState::RequestSent },
        TCase { "LCP's codes are unknown to IPCP", kNetwork, { kRequestSent }, Packet(TPppCode::EchoRequest, 7),
            { "scj 7" }, TPppState::RequestSent },
        TCase { "nothing is taken before the layer is up", kNetwork, {}, Request(TPppVerdict::Ack), {},
            TPppState::Initial }),
    [](const ::testing::TestParamInfo<TCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them to
        // be unique, so everything else is dropped: "Up then Open" becomes "UpthenOpen". Two cases
        // whose names differ just in signs or blanks would collide.
        std::string name;
        for (const char* p = info.param.name; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

// Follows the restart counter over a whole call and into the next. It starts at 3, and each
// request sent takes one off, whether the peer stayed silent or answered with a Nak. Without that
// rule two ends that keep refusing each other would negotiate forever.
TEST(PppAutomatonCounter, NakDoesNotGiveTheTriesBackAndResetStartsANewCall)
{
    TRecordingLayer layer;
    TPppAutomaton automaton(layer, TPppLayerKind::LinkControl, 3);
    automaton.Open();
    automaton.Up();
    EXPECT_EQ(automaton.RestartCounter(), 3);
    automaton.Timeout();
    // The Nak carries the number of the last request; with another one it would be ignored, and
    // the test would prove nothing about the counter.
    automaton.Receive(TPppCode::ConfigureNak, layer.lastId, {});
    automaton.Timeout();
    EXPECT_EQ(automaton.RestartCounter(), 1) << "two requests sent, the Nak gave nothing back";
    automaton.Timeout();
    // The timeout before this one sent the third and last request, so this one finds the counter
    // at 0 and stops the layer.
    automaton.Timeout();
    EXPECT_EQ(automaton.State(), TPppState::Stopped);
    automaton.Reset();
    EXPECT_EQ(automaton.State(), TPppState::Initial);
    // IPCP's tries are what authentication left of the call's.
    automaton.SetMaxConfigure(1);
    // The new limit is set after the reset and before the layer opens again, so the new call
    // starts with a single try.
    automaton.Open();
    automaton.Up();
    layer.actions.clear();
    automaton.Timeout();
    automaton.Timeout();
    // One request, then the end at the next timeout. Its number is 4 because the layer's counter
    // went on from the three requests of the first call; the reset concerns the automaton alone.
    EXPECT_EQ(layer.actions, (std::vector<std::string> { "scr 4", "timer later", "tlf TO-" }));
}

// The spellings are fixed here because the cases above compare states and causes by these names.
TEST(PppAutomatonCounter, NamesOfStatesAndEvents)
{
    EXPECT_EQ(PppStateName(TPppState::AckReceived), "Ack-Rcvd");
    EXPECT_EQ(PppStateName(TPppState::Opened), "Opened");
    EXPECT_EQ(PppEventName(TPppEvent::BadRequest), "RCR-");
    EXPECT_EQ(PppEventName(TPppEvent::EchoOrDiscard), "RXR");
}

} // namespace
