// TAP pagers: the block codec, the agent, the handler and the conversation.

#include "telegestion/Mess_TAP.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "telegestion/Mess_ESPA.h"
#include "telegestion/Tele_Agent.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::int32_t kTextCaption = 3529201; // "Media Type -> TAP"
constexpr std::int32_t kTextParity = 3529401; // "8 Bits Parity"
constexpr std::int32_t kTextLineParity = 3535001; // "Parity"
// "None", "Odd", "Even", "Mark", "Space": the choices 0 to 4.
constexpr std::int32_t kTextParityChoices[] = { 3535201, 3535401, 3535601, 3535801, 3536001 };
constexpr std::int32_t kTextAcquireAll = 3536201; // "Acquire all"
constexpr std::int32_t kCommandGroup = 25;
constexpr std::int32_t kCommandAcquireAll = 1;
constexpr std::int32_t kTextTapPassword = 3529601; // "Password"

constexpr char kSTX = 0x02;
constexpr char kETX = 0x03;
constexpr char kEOT = 0x04;
constexpr char kACK = 0x06;
constexpr char kCR = 0x0D;
constexpr char kNAK = 0x15;
constexpr char kESC = 0x1B;
constexpr char kRS = 0x1E;

// These marks go into part 0 of the call's action. That part also starts the conversation: while
// it is 0, the socket stays in WaitLine.
constexpr std::uint8_t kPartRunning = 2;
constexpr std::uint8_t kPartDone = 3;
constexpr std::uint8_t kPartFailed = 4;

// Both delays are compared with a strict "greater than": a CR sent at second 100 has its deadline
// at 105 and expires at 106.
constexpr std::int32_t kIdSeconds = 5;
constexpr std::int32_t kAnswerSeconds = 12;

// Gives at most the first 80 bytes, three characters each, so a trace line stays under 240
// characters. The buffer holds two digits, the blank and the terminating zero.
std::string HexLine(std::string_view bytes)
{
    std::string text;
    char hex[4];
    for (unsigned char c : bytes.substr(0, 80)) {
        std::snprintf(hex, sizeof hex, "%02X ", c);
        text += hex;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

bool ContainsNoCase(std::string_view text, std::string_view what)
{
    return std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
        // The casts are needed because toupper is undefined for the negative values a plain char
        // can hold.
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    }) != text.end();
}

} // namespace

// Adds the bytes without their bit 7 and writes the low 12 bits of the sum as three characters,
// four bits each, on a base of 30 hex. A sum of 91 hex gives "091"; the digits ten to fifteen come
// out as ":" to "?", not as letters. Because bit 7 is left out, the result is the same whether or
// not parity is put on the bytes later.
std::string TapChecksum(std::string_view block)
{
    unsigned sum = 0;
    for (char c : block) sum += static_cast<unsigned char>(c) & 0x7Fu;
    std::string out(3, '0');
    out[0] = static_cast<char>(0x30 | ((sum >> 8) & 0x0F));
    out[1] = static_cast<char>(0x30 | ((sum >> 4) & 0x0F));
    out[2] = static_cast<char>(0x30 | (sum & 0x0F));
    return out;
}

// Builds STX, pager number, CR, text, CR, ETX, checksum, CR. Number and text pass through
// FramedText first, since a CR or ETX inside them would end a field or the block early. For the
// number "1" and the text "A" the bytes through ETX add up to 145, 91 hex, so "091" and a CR
// follow.
std::string TapBlock(std::string_view pagerId, std::string_view text)
{
    std::string block;
    block += kSTX;
    block += FramedText(pagerId);
    block += kCR;
    block += FramedText(text);
    block += kCR;
    // The cut is made before ETX and the checksum are added, so a long text cannot push them out,
    // and the sum covers what is really sent.
    if (block.size() > kShortStringMax) block.resize(kShortStringMax);
    block += kETX;
    return block + TapChecksum(block) + kCR;
}

// Sets bit 7 when the seven low bits hold an odd number of ones, so the whole byte has an even
// number. "A" (41 hex, two ones) stays as it is; CR (0D, three ones) becomes 8D. A bit 7 already
// present in the input is ignored.
std::uint8_t TapEvenParity(std::uint8_t byte)
{
    const std::uint8_t low = byte & 0x7F;
    int ones = 0;
    for (int bit = 0; bit < 7; ++bit) ones += (low >> bit) & 1;
    return static_cast<std::uint8_t>((ones % 2) != 0 ? low | 0x80 : low);
}

// ---------------------------------------------------------------------------------------------------
// The agent

constinit const TNodPropDecl TNodATARTCMessTAP::kProps[] = {
    NodProp(TAgentProp::TapParity, "Parity", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Member<&TNodATARTCMessTAP::m_parity>(),
    NodProp(TAgentProp::TapPSW, "PSW", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodATARTCMessTAP::m_password>()
        .Cut(31)
        .Secret(),
};
DORVAN_NOD_CLASS_DEF(
    TNodATARTCMessTAP, TNodATARTCMess, ClassInfo(1, TNodATARTCMessTAP::kClassCode, kDefaultIcon, kTextCaption))

void TNodATARTCMessTAP::StateChanged(TNodCommand kind)
{
    TNodATARTCMess::StateChanged(kind);
    // Done only at creation, so later state changes leave the protocol alone.
    if (kind == TNodCommand::Create) SetProtocol(kProtocolTAP);
}

void TNodATARTCMessTAP::WriteParameterRows(THTMLPage& html)
{
    TNodATARTCMess::WriteParameterRows(html);
    html.WriteNodValueRow(IntlText(kTextParity), 0, {}, ChildById(TAgentProp::TapParity), true, false);
    html.WriteNodValueRow(IntlText(kTextTapPassword), 15, {}, ChildById(TAgentProp::TapPSW), true, true);
}

// ---------------------------------------------------------------------------------------------------
// The conversation

std::string_view TapStateName(TTapState state)
{
    switch (state) {
    case TTapState::WaitLine:
        return "WaitLine";
    case TTapState::NextBlock:
        return "NextBlock";
    case TTapState::SendCR:
        return "SendCR";
    case TTapState::WaitId:
        return "WaitId";
    case TTapState::SendLogin:
        return "SendLogin";
    case TTapState::WaitLogin:
        return "WaitLogin";
    case TTapState::SendBlock:
        return "SendBlock";
    case TTapState::WaitBlockAck:
        return "WaitBlockAck";
    case TTapState::Done:
        return "Done";
    case TTapState::Failed:
        return "Failed";
    }
    // Reached only by a value that is none of the enumerators above.
    return "?";
}

// Enters a waiting state and starts its deadline in one step. A waiting state entered without it
// would be judged by the deadline of the step before.
void TSocketTAP::Wait(TTapState state, std::int32_t seconds)
{
    m_state = state;
    m_deadline = Uptime() + seconds;
}

// Everything the conversation sends passes here, so each sending also arms the exchange watchdog.
// The trace is a separate argument because the bytes hold control characters that need a readable
// form.
void TSocketTAP::SendText(std::string_view bytes, std::string_view trace)
{
    Trace(TTraceKind::Sent, trace);
    ArmWatchdog();
    static_cast<TMessagerieTAP*>(Handler())->SendBytes(bytes, SoftParity());
}

// Counts one failure, from a silence or a refusal alike, and returns to the sending state given,
// which sends again at the next tick. At kAttemptLimit the conversation goes to Failed instead.
// The count is not cleared between the CR and the login, so their failures add up; NextBlock
// starts it afresh for each block.
void TSocketTAP::Failure(TTapState back)
{
    ++m_failures;
    if (m_failures < kAttemptLimit) {
        m_state = back;
        return;
    }
    m_failures = 0;
    m_state = TTapState::Failed;
}

// Sending, timeouts and closing happen on ticks, while OnLine merely changes the state when an
// answer comes. An answer is therefore acted on at the following tick, and each tick runs one
// state. The normal path is WaitLine, SendCR, WaitId, SendLogin, WaitLogin, NextBlock, then
// SendBlock, WaitBlockAck and NextBlock again for each event, and finally Done.
void TSocketTAP::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        // Without a user there is nobody to read events for; the connection is then closed by the
        // Failed state at the first tick.
        m_state = TakeUser() ? TTapState::WaitLine : TTapState::Failed;
        m_failures = 0;
        m_deadline = Uptime();
        return;
    case TTeleEvent::Closing:
        // Nothing is left to store here: each event was committed when its ACK came.
        return;
    case TTeleEvent::Tick:
        break;
    }
    const bool expired = Uptime() > m_deadline;
    switch (m_state) {
    case TTapState::WaitLine: {
        TATAction* action = Action();
        if (action == nullptr) {
            m_state = TTapState::Failed;
            return;
        }
        // The action has not started its part yet, so the state is kept and looked at again at the
        // next tick, with no time limit in this state.
        if (action->Part(0) == 0) return;
        const auto* agent = dynamic_cast<TNodATARTCMessTAP*>(Agent());
        m_parityMode = agent != nullptr && agent->Parity() ? 0 : 2;
        // Fifteen characters is what the login has room for: ESC and "PG1" take four of its 19. An
        // agent of another class gives an empty password.
        Params().SetPassword(agent != nullptr ? std::string_view(agent->Password()).substr(0, 15) : "");
        m_state = TTapState::SendCR;
        return;
    }
    case TTapState::SendCR:
        SendText(std::string_view(&kCR, 1), "<CR>");
        Wait(TTapState::WaitId, kIdSeconds);
        return;
    case TTapState::WaitId:
        if (expired) {
            Trace(TTraceKind::Error, "## Error Time Out");
            Failure(TTapState::SendCR);
        }
        return;
    case TTapState::SendLogin: {
        std::string login = std::string(1, kESC) + "PG1" + Params().PSW;
        if (login.size() > 19) login.resize(19);
        // The trace shows the password as the monitors mask it.
        SendText(login + kCR, "<ESC><PG1>" + Params().PSW + "<CR>");
        Wait(TTapState::WaitLogin, kAnswerSeconds);
        return;
    }
    case TTapState::WaitLogin:
        if (expired) {
            Trace(TTraceKind::Error, "## Error Time Out");
            Failure(TTapState::SendLogin);
        }
        return;
    case TTapState::NextBlock: {
        // The previous block is settled, so the next one gets its full number of attempts.
        m_failures = 0;
        if (TJrnlEvent* event = NextEvent()) {
            // The text is expanded once and kept, so a repeated block carries the same text and
            // the id in flight still belongs to it.
            m_blockText = EventText(*event);
            SetPart(kPartRunning);
            // While no event is found and the deadline has not passed, each tick searches the
            // journal again, so an event arriving in that time still goes out on this call.
            m_state = TTapState::SendBlock;
        } else if (expired) {
            SendText(std::string { kEOT, kCR }, "<EOT><CR>");
            m_state = TTapState::Done;
        }
        return;
    }
    case TTapState::SendBlock: {
        auto* handler = static_cast<TMessagerieTAP*>(Handler());
        TATAction* action = Action();
        // Bytes the channel has not taken yet must leave first. The answer time starts only once
        // the block is handed over, so a slow channel does not use it up.
        if (!handler->OutputEmpty() || action == nullptr) return;
        const std::string block = TapBlock(action->Address(), m_blockText);
        SendText(block, FramedText(block));
        Wait(TTapState::WaitBlockAck, kAnswerSeconds);
        return;
    }
    case TTapState::WaitBlockAck:
        if (expired) {
            Trace(TTraceKind::Error, "## Error Time Out");
            Failure(TTapState::SendBlock);
        }
        return;
    case TTapState::Done:
        SetPart(kPartDone);
        Handler()->Close(TStatus::Ok);
        return;
    case TTapState::Failed:
        // Closes with End, where Done closes with Ok. An event still in flight stays uncommitted.
        SetPart(kPartFailed);
        Handler()->Close(TStatus::End);
        return;
    }
}

// Takes one received line, without its CR, and moves the state according to what is being waited
// for. A line that fits no expected answer changes nothing, and the deadline goes on running. An
// ACK arriving after the timeout has already put the state back to SendBlock is ignored too, and
// the block is sent again.
void TSocketTAP::OnLine(std::string_view line)
{
    Trace(TTraceKind::Received, HexLine(line));
    ArmWatchdog();
    const bool waitingAnswer = m_state == TTapState::WaitLogin || m_state == TTapState::WaitBlockAck;
    // ESC EOT means the centre is hanging up. It goes straight to Failed without using up
    // attempts, since a repeat would find nobody listening.
    if (waitingAnswer && line.size() >= 2 && line[0] == kESC && line[1] == kEOT) {
        Trace(TTraceKind::Event, "Deconnexion du Serveur");
        m_state = TTapState::Failed;
        return;
    }
    // An empty line gives a zero character, which matches none of the answers tested below.
    const char first = line.empty() ? '\0' : line[0];
    switch (m_state) {
    case TTapState::WaitId:
        if (ContainsNoCase(line, "ID=")) m_state = TTapState::SendLogin;
        return;
    case TTapState::WaitLogin:
        // ESC and "[p" may stand anywhere in the line, so text the centre puts before them does no
        // harm.
        if (line.find(kESC) != std::string_view::npos && line.find("[p") != std::string_view::npos) {
            Trace(TTraceKind::Received, "<ESC>[p<CR>");
            m_state = TTapState::NextBlock;
        } else if (first == kNAK || first == kRS) {
            Trace(TTraceKind::Received, "<NACK>");
            Failure(TTapState::SendLogin);
        }
        return;
    case TTapState::WaitBlockAck:
        if (first == kACK) {
            Trace(TTraceKind::Received, "<ACK>");
            // Must come before NextBlock, whose search starts at the committed id; otherwise the
            // same event would be found and sent again.
            Commit();
            // The next block goes at once; the end waits 12 s more for nothing (the deadline of the block).
            m_state = TTapState::NextBlock;
        } else if (first == kNAK || first == kRS) {
            Trace(TTraceKind::Received, "<NACK>");
            Failure(TTapState::SendBlock);
        }
        return;
    case TTapState::WaitLine:
    case TTapState::NextBlock:
    case TTapState::SendCR:
    case TTapState::SendLogin:
    case TTapState::SendBlock:
    case TTapState::Done:
    case TTapState::Failed:
        return;
    }
}

// ---------------------------------------------------------------------------------------------------
// The handler

void TMessagerieTAP::SendBytes(std::string_view bytes, bool parity)
{
    std::string out(bytes);
    if (parity)
        for (char& c : out) c = static_cast<char>(TapEvenParity(static_cast<std::uint8_t>(c)));
    m_output += out;
    FlushOutput();
}

TStatus TMessagerieTAP::Receive(TBuffer& buffer)
{
    auto* socket = dynamic_cast<TSocketTAP*>(FirstSocket());
    // Bit 7 has to go before the search for CR: with even parity a CR arrives as 8D hex and would
    // never be found. Without a socket to ask, the bit is cleared as well.
    const bool clearBit7 = socket == nullptr || socket->SoftParity();
    for (char c : buffer.View()) m_input += clearBit7 ? static_cast<char>(c & 0x7F) : c;
    buffer.Clear();
    for (;;) {
        const std::size_t cr = m_input.find(kCR);
        if (cr == std::string::npos) break;
        // The line is copied before the input is erased, because OnLine receives a view that must
        // stay valid. Several lines in one buffer are handled in turn, and a line for a closed or
        // absent socket is taken out and dropped.
        const std::string line = m_input.substr(0, cr);
        m_input.erase(0, cr + 1);
        if (socket != nullptr && !socket->IsClosed()) socket->OnLine(line);
    }
    // A centre that never ends its line keeps no more than a line's worth.
    if (m_input.size() > kLineMax) m_input.erase(0, m_input.size() - kLineMax);
    // Wait tells that the start of an unfinished line is still held.
    return m_input.empty() ? TStatus::Ok : TStatus::Wait;
}

void TMessagerieTAP::WriteConnexionSection(THTMLPage& html, TNodConnexion& connection)
{
    if (TNod* logOn = connection.ChildById(TCnxProp::LogOn); logOn != nullptr && logOn != &connection) {
        const std::string current = StrTrim(connection.Params().LogOn);
        std::string list;
        for (int choice = 0; choice < 5; ++choice) {
            const std::string value = std::to_string(choice);
            if (!list.empty()) list += "|";
            // The mark "#" goes before the selected choice, and an unset value counts as choice 0.
            // With "2" stored the list is "0=None|1=Odd|#2=Even|3=Mark|4=Space" in the language of
            // the page. A stored value outside 0 to 4 marks none.
            list += (value == current || (choice == 0 && current.empty()) ? "#" : "") + value + "="
                + IntlText(kTextParityChoices[choice]);
        }
        html.WriteNodOptionSelectRow(IntlText(kTextLineParity), list, logOn, 0);
    }
    if (html.MayWrite(connection)) {
        html.FieldRowBegin(IntlText(kTextAcquireAll));
        html.WriteCommandButton(kCommandGroup, kCommandAcquireAll, 160, 0, IntlText(kTextAcquireAll));
        html.FieldRowEnd();
    }
}

// Returns false for a command that is not this one, and true once it is recognised, even if
// nothing was done. The write right is tested again because the request arrives separately from
// the page that showed the button. Only a POST changes the users' ids.
bool TMessagerieTAP::ConnexionWebCommand(THTMLPage& html, TNodConnexion& connection, int /*command*/)
{
    if (html.CommandA() != kCommandGroup || html.CommandB() != kCommandAcquireAll) return false;
    if (html.IsPostRequest() && html.MayWrite(connection)) (void)AcquireAll();
    return true;
}

// Moves the last-event id of each user who is behind up to the newest event, and returns how many
// were moved. With 120 as the newest id, users at 100, 115 and 120 give 2. An empty journal or a
// missing users folder gives 0.
int TMessagerieTAP::AcquireAll()
{
    const TNodJrnl* journal = JrnlContext().journal;
    TNodFolderUser* users = UsersFolder();
    const TJrnlEvent* newest = journal != nullptr ? journal->NewestEvent() : nullptr;
    if (users == nullptr || newest == nullptr) return 0;
    int moved = 0;
    for (TNod* child = users->FirstChildOfClass(TNodUser::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodUser::StaticClass())) {
        auto* user = child->As<TNodUser>();
        // Users already at or past the newest event are passed over, so they are neither moved nor
        // counted.
        if (user == nullptr || user->LastEventId() >= newest->Id()) continue;
        user->AdvanceLastEventId(newest->Id());
        ++moved;
    }
    return moved;
}

bool RegisterTapProtocol(TProtocolRegistry& registry)
{
    // Socket and handler have to be registered as a pair: TSocketTAP casts its handler to
    // TMessagerieTAP without a check.
    return registry.Register(TProtocolClassOf<kProtocolTAP, TMessagerieTAP, TSocketTAP>::Instance());
}

void RegisterTeleTapClasses(TNodClassRegistry& registry) { registry.Register(TNodATARTCMessTAP::StaticClass()); }
