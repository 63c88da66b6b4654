/*
 * Delivers a mail over SMTP as a state machine fed from two sides: arriving bytes in OnReceive and
 * the Tick event, both of which run HandleReplies and then Flush. ReadReply cuts m_rx into lines,
 * OnReply hands a final reply to the handler of the current state, and that handler queues the
 * next command in m_tx and calls Enter to set the new state and its deadline. Tick has to fetch
 * the mail before a reply is handled. QuitStep writes the outcome into the mail ahead of QUIT, and
 * Tick closes the socket once the state is Finished and m_tx is empty. The free functions build or
 * measure protocol text without touching the socket.
 */
#include "smtp/Mess_SMTP.h"

#include "comm/Net_Connexion.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Cipher.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNet.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <random>
#include <vector>

namespace {

// Both limits leave the same room for an address: "MAIL FROM:<" takes 11 characters and "RCPT
// TO:<" takes 9, so 74 - 11 and 72 - 9 both give 63.
constexpr std::size_t kMailFromMax = 74; // "MAIL FROM:<" and the address, before ">"
constexpr std::size_t kRcptToMax = 72; // "RCPT TO:<" and the address, before ">"

// Two lower-case digits per byte, high half first: byte 0xAF gives "af". The loop variable is
// unsigned so that a byte above 127 cannot give a negative index into kDigits.
std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// Returns the 16 raw digest bytes, not hexadecimal, because HmacMd5 and the DIGEST-MD5 calculation
// hash these bytes again. Callers that need text pass the result through Hex.
std::string Md5Bytes(std::string_view text)
{
    const TMd5Digest digest
        = Md5(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// An address that can go between "<" and ">" without adding anything to the command.
bool AddressIsSafe(std::string_view address)
{
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 32 || b == 127 || c == '<' || c == '>';
    });
}

// The directives of a DIGEST-MD5 challenge: name=value or name="value", separated by commas.
std::map<std::string, std::string> DigestDirectives(std::string_view text)
{
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ',' || text[i] == ' ' || text[i] == '\t')) ++i;
        const std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ',') ++i;
        std::string name = Upper(text.substr(nameStart, i - nameStart));
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            if (i < text.size() && text[i] == '"') {
                ++i;
                // Commas inside quotes belong to the value, so qop="auth,auth-int" stays one
                // directive. A backslash is dropped and the character after it kept as it is, so
                // an escaped quote does not end the value.
                while (i < text.size() && text[i] != '"') {
                    if (text[i] == '\\' && i + 1 < text.size()) ++i;
                    value.push_back(text[i++]);
                }
                // Steps over the closing quote. When the quote is missing, i ends one past the
                // size, which the loop conditions tolerate because they compare with "<".
                ++i;
            } else {
                const std::size_t valueStart = i;
                while (i < text.size() && text[i] != ',') ++i;
                value = std::string(text.substr(valueStart, i - valueStart));
            }
        }
        // The first of a repeated directive counts (a server offering several realms).
        if (!name.empty()) out.emplace(std::move(name), std::move(value));
    }
    return out;
}

// A value between double quotes in a DIGEST-MD5 response.
std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Climbs the class chain by name, so a network derived from TNodNetU counts as slow as well. No
// network at all counts as fast.
bool IsSlowLink(const TNodNet* network)
{
    // The IP networks over serial lines and modems; their class lives in a layer above this one.
    for (const TNodClass* cls = network != nullptr ? &network->Class() : nullptr; cls != nullptr; cls = cls->Base())
        if (cls->Name() == "TNodNetU") return true;
    return false;
}

} // namespace

// ---- pieces --------------------------------------------------------------------------------------------

std::string SmtpDotStuff(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 8);
    // Starts true because the first character of the text also begins a line: ".a" becomes "..a",
    // and "a\n.b" becomes "a", CR LF, "..b".
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF, a bare CR and a bare LF all end a line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.') out.push_back('.');
        out.push_back(c);
        lineStart = false;
    }
    return out;
}

std::string SmtpHeloName(std::string_view identity)
{
    // Works byte by byte, so dots and hyphens go too: "plant-3.local" becomes "plant_3_local".
    std::string out(identity);
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // A bare "EHLO " is refused (501) by servers that follow the mail RFCs: a station not named yet
    // still gets its mail through.
    if (out.empty()) out = "localhost";
    return out;
}

std::string SmtpPlainAnswer(std::string_view user, std::string_view password)
{
    std::string blob;
    // The zero bytes are pushed one by one because appending the literal "\0" would add nothing.
    // For user "a" and password "b" the blob is four bytes: 0, 'a', 0, 'b'. The empty field in
    // front means that no separate authorization identity is requested.
    blob.push_back('\0');
    blob += user;
    blob.push_back('\0');
    blob += password;
    return StrToBase64(blob);
}

std::string HmacMd5(std::string_view key, std::string_view text)
{
    constexpr std::size_t kBlock = 64;
    // Brings the key to exactly 64 bytes: a longer one is replaced by its 16-byte digest, then
    // zeros fill the rest. A key of exactly 64 bytes is used unchanged.
    std::string k = key.size() > kBlock ? Md5Bytes(key) : std::string(key);
    k.resize(kBlock, '\0');
    std::string inner(kBlock, '\0');
    std::string outer(kBlock, '\0');
    for (std::size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5C);
    }
    // The inner digest enters the outer hash as 16 raw bytes, so the outer input is 64 + 16 = 80
    // bytes. Passing it as hexadecimal would give a different result from the server's.
    return Md5Bytes(outer + Md5Bytes(inner + std::string(text)));
}

std::string SmtpCramMd5Answer(std::string_view user, std::string_view password, std::string_view challenge64)
{
    // The HMAC covers the decoded bytes of the challenge, not its Base64 form, since the server
    // computes it over what it encoded.
    const std::string challenge = StrFromBase64(challenge64);
    return StrToBase64(std::string(user) + " " + Hex(HmacMd5(password, challenge)));
}

std::string SmtpDigestMd5Answer(std::string_view user, std::string_view password, std::string_view challenge64,
    std::string_view cnonce, std::string_view host)
{
    const auto directives = DigestDirectives(StrFromBase64(challenge64));
    auto value = [&](const char* name) {
        auto it = directives.find(name);
        return it != directives.end() ? it->second : std::string();
    };
    // A missing directive reads as an empty string. An empty realm still keeps its place in the
    // hash, as "user::password", but is left out of the answer's text.
    const std::string realm = value("REALM");
    const std::string nonce = value("NONCE");
    // The use count of the nonce stays at 1 because an answer is built once per challenge, with a
    // fresh cnonce.
    const std::string nc = "00000001";
    const std::string qop = "auth";
    const std::string uri = "smtp/" + (realm.empty() ? std::string(host) : realm);
    // Only the user, realm and password part is hashed here, and it stays as 16 raw bytes in front
    // of the nonce and cnonce. The whole of a1 is then hashed again and turned into hexadecimal
    // inside the response.
    const std::string a1 = Md5Bytes(std::string(user) + ":" + realm + ":" + std::string(password)) + ":" + nonce + ":"
        + std::string(cnonce);
    const std::string a2 = "AUTHENTICATE:" + uri;
    const std::string response = Hex(Md5Bytes(
        Hex(Md5Bytes(a1)) + ":" + nonce + ":" + nc + ":" + std::string(cnonce) + ":" + qop + ":" + Hex(Md5Bytes(a2))));
    // The hashes above take the plain values and this text their quoted form. The nonce, cnonce,
    // nc, qop and uri sent must be the ones that were hashed, or the server's own calculation will
    // not match.
    std::string text = "username=" + Quoted(user);
    if (!realm.empty()) text += ",realm=" + Quoted(realm);
    text += ",nonce=" + Quoted(nonce) + ",cnonce=" + Quoted(cnonce) + ",nc=" + nc + ",qop=" + qop
        + ",digest-uri=" + Quoted(uri) + ",response=" + response;
    if (StrSameText(value("CHARSET"), "utf-8")) text += ",charset=utf-8";
    return StrToBase64(text);
}

std::int32_t SmtpTextTimeOut(std::size_t bytes, bool slowLink)
{
    if (!slowLink) return TSocketSMTP::kStepTimeOut;
    // Whole blocks of 2000 bytes count, so 121999 bytes give 60 blocks and 120 s, which is not
    // above the normal limit. 122000 bytes give 122 s and 1000000 bytes give 1000 s; the result is
    // capped at 86400 s, one day.
    const std::size_t seconds = 2 * (bytes / 2000);
    return seconds > static_cast<std::size_t>(TSocketSMTP::kStepTimeOut)
        ? static_cast<std::int32_t>(std::min<std::size_t>(seconds, 86400))
        : TSocketSMTP::kStepTimeOut;
}

// ---- the socket ----------------------------------------------------------------------------------------

void TSocketSMTP::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        // Both buffers live from Opened to Closing. Code that can run outside that span has to
        // test the pointers first, as OnReceive, Tick and Flush do.
        m_tx = std::make_unique<TBuffer>(1000, 256);
        m_rx = std::make_unique<TBuffer>(1000, 256);
        m_state = TSmtpState::Created;
        m_closeReason = TStatus::End;
        return;
    case TTeleEvent::Closing:
        // A dialogue cut short from outside (the server or the line went away) leaves a mail to try again,
        // not one that still looks ready; an end of the dialogue's own keeps what it wrote.
        if (m_mail != nullptr && m_state != TSmtpState::Finished && m_mail->SendState() == TMailStatus::Ready)
            m_mail->SetSendState(TMailStatus::Retry);
        // The mail is not owned here: the pointer is dropped, never deleted.
        m_mail = nullptr;
        m_tx.reset();
        m_rx.reset();
        return;
    case TTeleEvent::Tick:
        Tick();
        return;
    }
}

// On ErrorMemory the incoming buffer is left uncleared, so its bytes are not lost; in the other
// outcomes of the append it is emptied. Bytes that come before Tick has fetched a mail just wait
// in m_rx, which is how an early greeting survives.
TStatus TSocketSMTP::OnReceive(TBuffer& buffer)
{
    if (!m_rx) return TStatus::ErrorMemory;
    const TStatus appended = m_rx->TryAppend(buffer.Bytes(), kReceiveMax);
    if (appended == TStatus::ErrorMemory) return appended;
    buffer.Clear();
    if (appended == TStatus::Full) {
        Close(TStatus::TooBig);
        return TStatus::TooBig;
    }
    // The reply is answered as it comes, not at the next pass (the pass still watches the deadline).
    if (m_mail != nullptr) {
        HandleReplies();
        if (!IsClosed() && m_state != TSmtpState::Finished) Flush();
    }
    return TStatus::Ok;
}

void TSocketSMTP::TakeMail()
{
    TSocketReport& report = Report();
    // Cleared before the callback so that an object left from an earlier report is not taken for a
    // mail, and cleared again afterwards so that the report does not keep the pointer.
    report.Object = nullptr;
    NotifyConnexion(TSocketEvent::DataRequest);
    if (IsClosed()) return;
    // The protocol number must match and the object must really be a TMail; otherwise m_mail stays
    // null and Tick closes the connection.
    if (report.ProtocolId == kProtocolSMTP) m_mail = dynamic_cast<TMail*>(report.Object);
    report.Object = nullptr;
}

void TSocketSMTP::Tick()
{
    if (!m_tx || !m_rx) {
        Close(TStatus::ErrorMemory);
        return;
    }
    if (m_mail == nullptr) {
        TakeMail();
        if (IsClosed()) return;
    }
    if (m_mail == nullptr) {
        Close(TStatus::End);
        return;
    }
    // A mail that is not Ready is not sent: QuitStep writes its own status back unchanged and ends
    // the session with QUIT. A Ready mail waits for the server to speak first.
    if (m_state == TSmtpState::Created) {
        if (m_mail->SendState() == TMailStatus::Ready)
            Enter(TSmtpState::Greeting, kStepTimeOut);
        else
            QuitStep(m_mail->SendState(), TStatus::End);
    }
    if (m_state == TSmtpState::Finished) {
        // What is still queued (a QUIT the line did not take at once) goes first.
        Flush();
        // The closed test comes first because the Closing event releases m_tx. While bytes remain
        // queued, the close is put off to a later tick.
        if (IsClosed() || !m_tx->IsEmpty()) return;
        m_mail = nullptr;
        Close(m_closeReason);
        return;
    }
    // The comparison is strict: a step entered at second 1000 with 120 s still runs at 1120 and
    // expires at 1121.
    if (static_cast<std::int32_t>(NowLocal()) > m_deadline) {
        // A server that never greeted has no session to quit, and one that ignores QUIT is not
        // sent a second, so both go straight to Finished. In the other states the mail is marked
        // Retry and QUIT gets its own short deadline.
        if (m_state == TSmtpState::Greeting || m_state == TSmtpState::Quit) {
            m_closeReason = TStatus::TimeOut;
            m_state = TSmtpState::Finished;
        } else
            QuitStep(TMailStatus::Retry, TStatus::TimeOut);
    } else
        HandleReplies();
    if (!IsClosed() && m_state != TSmtpState::Finished) Flush();
}

void TSocketSMTP::HandleReplies()
{
    // Every whole line that came is handled at once: an EHLO answer has a line per extension, and a reply
    // left for the next pass holds the connection for nothing.
    std::size_t end = 0;
    int code = 0;
    std::string line;
    // Closed is tested before m_rx is touched, since Closing releases that buffer. The loop ends
    // because each ReadReply removes at least the CR it found, even when it returns false for a
    // blank line.
    while (!IsClosed() && m_state != TSmtpState::Created && m_state != TSmtpState::Finished
        && m_rx->FindByte('\r', 0, end)) {
        if (!ReadReply(code, line)) continue;
        // Drops the code and its separator: "250-AUTH LOGIN" gives "AUTH LOGIN", and a bare "250"
        // gives an empty text.
        const std::string text = line.size() > 4 ? line.substr(4) : std::string();
        OnReply(code, line, text);
    }
}

// Takes one line off m_rx and returns false when no line is complete or the line is blank. The
// code stays 0 unless the line is the last of a reply: "250 OK" gives 250, "250-SIZE" gives 0.
bool TSocketSMTP::ReadReply(int& code, std::string& line)
{
    std::size_t position = 0;
    if (!m_rx->FindByte('\r', 0, position)) return false;
    // Only the first kLineMax bytes of a long line are kept, but the whole line is deleted below.
    // The view points into m_rx, so it has to be copied before that deletion.
    const std::string_view raw = m_rx->View().substr(0, std::min(position + 1, kLineMax));
    line.clear();
    // Lines are cut at CR, which leaves the LF at the head of the next line; dropping control
    // characters removes it.
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 32) line.push_back(c);
    m_rx->Delete(0, position + 1, TFit::Loose);
    if (line.empty()) return false;
    Trace(TTraceKind::Received, line);
    code = 0;
    if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0]))
        && std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]))
        && (line.size() == 3 || line[3] == ' '))
        code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return true;
}

std::string_view SmtpStateName(TSmtpState state)
{
    static constexpr std::array<std::string_view, 12> kNames { "Created", "Greeting", "Ehlo", "Auth", "AuthFirst",
        "AuthSecond", "MailFrom", "RcptTo", "Data", "Text", "Quit", "Finished" };
    // Checks the number of entries only. The names must also stay in the order of the enumerators,
    // because the state's value is the index.
    static_assert(kNames.size() == static_cast<std::size_t>(TSmtpState::Finished) + 1);
    return kNames[static_cast<std::size_t>(state)];
}

void TSocketSMTP::OnReply(int code, const std::string& /*line*/, const std::string& text)
{
    // EHLO extensions arrive mostly on continuation lines, whose code is 0, so they are noted
    // before the return below. The dialogue itself moves only on the final line.
    if (m_state == TSmtpState::Ehlo && (code == 0 || code == 250)) NoteOffered(text);
    if (code == 0) return;
    if (code == 334) {
        const std::size_t first = text.find_first_not_of(' ');
        const std::size_t last = text.find_last_not_of(' ');
        // Kept without surrounding blanks for AuthAnswer, which decodes it for CRAM-MD5 and
        // DIGEST-MD5.
        m_challenge = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }
    switch (m_state) {
    case TSmtpState::Greeting:
        GreetingReply(code);
        return;
    case TSmtpState::Ehlo:
        EhloReply(code);
        return;
    case TSmtpState::Auth:
    case TSmtpState::AuthFirst:
        AuthReply(code);
        return;
    case TSmtpState::AuthSecond:
        // Any final reply leads on to MAIL FROM, even a refusal of the credentials; whether to
        // take the mail without them is left to the server.
        MailFromStep();
        return;
    case TSmtpState::MailFrom:
    case TSmtpState::RcptTo:
        EnvelopeReply(code);
        return;
    case TSmtpState::Data:
    case TSmtpState::Text:
        DataReply(code);
        return;
    case TSmtpState::Quit:
        // Other codes are passed over here, so a late reply to an earlier command does not end the
        // wait; without 221 or 500, the deadline does.
        if (code == 221 || code == 500) m_state = TSmtpState::Finished;
        return;
    case TSmtpState::Created:
    case TSmtpState::Finished:
        return;
    }
}

void TSocketSMTP::NoteOffered(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(Upper(std::string_view(text).substr(start, i - start)));
    }
    // Without a mail password the offer is ignored, m_offered stays empty and ChooseMechanism goes
    // straight to MAIL FROM.
    if (words.empty() || words.front() != "AUTH" || MailPassword().empty()) return;
    // A later AUTH line replaces an earlier one instead of adding to it. "AUTH LOGIN CRAM-MD5"
    // gives 2 | 8 = 10; unknown mechanisms set no bit.
    m_offered = 0;
    m_challenge.clear();
    for (std::size_t w = 1; w < words.size(); ++w) {
        if (words[w] == "LOGIN") m_offered |= TSmtpAuth::Login;
        if (words[w] == "PLAIN") m_offered |= TSmtpAuth::Plain;
        if (words[w] == "CRAM-MD5") m_offered |= TSmtpAuth::CramMd5;
        if (words[w] == "DIGEST-MD5") m_offered |= TSmtpAuth::DigestMd5;
    }
}

// Codes other than 220 and 421 change nothing, and the step's deadline then ends the wait.
void TSocketSMTP::GreetingReply(int code)
{
    if (code == 220) {
        SendCommand("EHLO " + SmtpHeloName(StationIdentity()));
        Enter(TSmtpState::Ehlo, kStepTimeOut);
    } else if (code == 421) {
        m_closeReason = TStatus::ErrorParam;
        m_state = TSmtpState::Finished;
    }
}

void TSocketSMTP::EhloReply(int code)
{
    if (code == 235 || code == 250)
        ChooseMechanism();
    else if (code == 421 || code == 500 || code == 501 || code == 504)
        QuitStep(TMailStatus::Refused, TStatus::ErrorParam);
    else if (code == 535)
        MailFromStep();
}

void TSocketSMTP::AuthReply(int code)
{
    if (code != 334) {
        // The server ended the exchange (accepted after one answer, or refused the mechanism or the
        // credentials): the mail goes on without waiting for a prompt that will not come.
        MailFromStep();
        return;
    }
    // Read before Enter changes the state. With LOGIN, the first 334 is answered with the user and
    // the second with the password; PLAIN and CRAM-MD5 normally get their final code after one
    // answer, which takes the branch above.
    const bool first = m_state == TSmtpState::Auth;
    AuthAnswer(first);
    Enter(first ? TSmtpState::AuthFirst : TSmtpState::AuthSecond, kStepTimeOut);
}

void TSocketSMTP::EnvelopeReply(int code)
{
    switch (code) {
    case 250:
    case 251:
        // The state tells which command is being answered: 250 to MAIL FROM brings RCPT TO, while
        // 250 to RCPT TO brings DATA.
        if (m_state == TSmtpState::MailFrom) {
            const std::string command = "RCPT TO:<" + m_mail->To();
            SendCommand(command.substr(0, kRcptToMax) + ">");
            Enter(TSmtpState::RcptTo, kStepTimeOut);
        } else
            RecipientStep(TMailRecipient::Accepted);
        return;
    case 421:
        QuitStep(TMailStatus::Refused, TStatus::ErrorParam);
        return;
    case 450:
    case 500:
    case 501:
    case 503:
    case 550:
    case 551:
    case 553:
        RecipientStep(TMailRecipient::Refused);
        return;
    case 451:
        QuitStep(TMailStatus::Retry, TStatus::ErrorMedia);
        return;
    case 452:
    case 552:
        RecipientStep(TMailRecipient::Accepted);
        return;
    default: // any other reply code leaves the dialogue waiting
        return;
    }
}

void TSocketSMTP::DataReply(int code)
{
    switch (code) {
    case 250:
        QuitStep(TMailStatus::Delivered, TStatus::Ok);
        return;
    case 354:
        QueueText();
        return;
    case 421:
    case 500:
    case 501:
    case 503:
        QuitStep(TMailStatus::Refused, TStatus::ErrorParam);
        return;
    case 451:
    case 554:
        QuitStep(TMailStatus::Retry, TStatus::ErrorMedia);
        return;
    case 452:
    case 552:
        QuitStep(TMailStatus::Full, TStatus::Full);
        return;
    case 550:
        RecipientStep(TMailRecipient::Refused);
        return;
    default: // any other reply code leaves the dialogue waiting
        return;
    }
}

// States that wait for the server are entered through here, so that none runs on the deadline of
// the step before. Finished is set directly, as it has no reply to wait for.
void TSocketSMTP::Enter(TSmtpState state, std::int32_t seconds)
{
    m_state = state;
    m_deadline = static_cast<std::int32_t>(NowLocal()) + seconds;
}

// Needs m_mail to be set. The status is written before QUIT is queued, so a line lost afterwards
// cannot turn a Delivered mail into Retry: Closing changes only one that is still Ready.
void TSocketSMTP::QuitStep(TMailStatus status, TStatus reason)
{
    m_mail->SetSendState(status);
    m_closeReason = reason;
    SendCommand("QUIT");
    Enter(TSmtpState::Quit, kQuitTimeOut);
}

void TSocketSMTP::MailFromStep()
{
    // Both addresses are checked before MAIL FROM, so a bad recipient ends the session before any
    // envelope has begun.
    if (!AddressIsSafe(m_mail->From()) || !AddressIsSafe(m_mail->To())) {
        Trace(TTraceKind::Error, "## SMTP: address refused");
        QuitStep(TMailStatus::Refused, TStatus::ErrorParam);
        return;
    }
    const std::string command = "MAIL FROM:<" + m_mail->From();
    // The ">" is added after the cut, so the command is closed whatever the length of the address.
    SendCommand(command.substr(0, kMailFromMax) + ">");
    Enter(TSmtpState::MailFrom, kStepTimeOut);
}

void TSocketSMTP::RecipientStep(TMailRecipient result)
{
    m_mail->MailSetRcpt(result);
    // The decision is read back from the mail, not from the argument, so the mail's own record of
    // its recipient has the last word.
    if (m_mail->RcptState() != TMailRecipient::Accepted) {
        QuitStep(TMailStatus::Refused, TStatus::ErrorParam);
        return;
    }
    SendCommand("DATA");
    Enter(TSmtpState::Data, kStepTimeOut);
}

void TSocketSMTP::ChooseMechanism()
{
    // The table order decides, not the order of the server's words: an offer of 10 (LOGIN and
    // CRAM-MD5) picks LOGIN. The command goes out without an initial answer, so even PLAIN waits
    // for a 334.
    static constexpr std::array<std::pair<std::uint8_t, std::string_view>, 4> kOrder { {
        { TSmtpAuth::Login, "AUTH LOGIN" },
        { TSmtpAuth::Plain, "AUTH PLAIN" },
        { TSmtpAuth::CramMd5, "AUTH CRAM-MD5" },
        { TSmtpAuth::DigestMd5, "AUTH DIGEST-MD5" },
    } };
    for (const auto& [bit, command] : kOrder)
        if ((m_offered & bit) != 0) {
            m_mechanism = bit;
            SendCommand(command);
            Enter(TSmtpState::Auth, kStepTimeOut);
            return;
        }
    MailFromStep();
}

void TSocketSMTP::AuthAnswer(bool first)
{
    // The login name is the sender address of the mail; the password comes from the station, not
    // from the mail.
    const std::string& user = m_mail->From();
    const std::string password = MailPassword();
    switch (m_mechanism) {
    case TSmtpAuth::Login:
        SendSecret(StrToBase64(first ? user : password));
        return;
    case TSmtpAuth::Plain:
        SendSecret(first ? SmtpPlainAnswer(user, password) : std::string());
        return;
    case TSmtpAuth::CramMd5:
        SendSecret(first ? SmtpCramMd5Answer(user, password, m_challenge) : std::string());
        return;
    case TSmtpAuth::DigestMd5:
        if (first) {
            std::random_device random;
            std::string cnonce;
            // Four 32-bit words make 16 random bytes, which Hex turns into a 32-character cnonce
            // that needs no escaping.
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t word = random();
                cnonce.append(reinterpret_cast<const char*>(&word), sizeof word);
            }
            SendSecret(
                SmtpDigestMd5Answer(user, password, m_challenge, Hex(cnonce), IPAddrToText(Params().RemoteAddress)));
        } else
            // The server's proof (rspauth) is acknowledged with an empty line.
            SendSecret(std::string());
        return;
    default:
        SendSecret(std::string());
        return;
    }
}

void TSocketSMTP::SendCommand(std::string_view text)
{
    // Empty text sends nothing, not even a line end. An empty authentication answer therefore has
    // to go through SendSecret, which does send the bare CR LF.
    if (text.empty() || !m_tx) return;
    m_tx->AddStr(text);
    m_tx->AddCRLF();
    Trace(TTraceKind::Sent, text);
}

void TSocketSMTP::SendSecret(std::string_view text)
{
    if (!m_tx) return;
    m_tx->AddStr(text);
    m_tx->AddCRLF();
    Trace(TTraceKind::Sent, "****");
    // The channel traces the bytes it sends: the line it sends next is a secret to its end (and what it
    // carried of the line before, which ended, is not read again).
    if (TCv* channel = Channel()) {
        TNetSecretScan& scan = channel->SecretScan(TTraceKind::Sent);
        scan.pending = TNetSecretScan::TPending::LineValue;
        scan.carried = 0;
    }
}

void TSocketSMTP::QueueText()
{
    const std::string text = SmtpDotStuff(m_mail->View());
    m_tx->AddStr(text);
    // The leading CR LF puts the final dot on a line of its own even when the text does not end
    // with a line end. It is added after the dot-stuffing, which would otherwise double that dot.
    m_tx->AddStr("\r\n.\r\n");
    Trace(TTraceKind::Event, "=> Mail text " + std::to_string(m_mail->Size()) + " bytes");
    // The time allowed is based on what is queued, stuffing and final dot included, not on the
    // size of the mail.
    Enter(TSmtpState::Text, SmtpTextTimeOut(m_tx->Size(), IsSlowLink(Network())));
}

void TSocketSMTP::Flush()
{
    if (!m_tx || m_tx->IsEmpty() || Handler() == nullptr) return;
    const TStatus status = Handler()->Send(*m_tx);
    // Wait is no failure: what is left in m_tx is offered again at the next flush. Any other
    // status closes the connection, and a mail still Ready then becomes Retry.
    if (status != TStatus::Ok && status != TStatus::Wait) Close(status);
}

std::string TSocketSMTP::StationIdentity() const
{
    TNod* root = Owner() != nullptr ? Owner()->Root() : nullptr;
    TNod* system = root != nullptr ? root->ChildByName("System") : nullptr;
    // A station without a "System" node gives an empty name, which SmtpHeloName turns into
    // "localhost".
    return system != nullptr ? system->GetPropText(4) : std::string();
}

std::string TSocketSMTP::MailPassword() const
{
    TNod* root = Owner() != nullptr ? Owner()->Root() : nullptr;
    TNod* system = root != nullptr ? root->ChildByName("System") : nullptr;
    return system != nullptr ? system->GetPropText(7) : std::string();
}

bool RegisterSmtpProtocol(TProtocolRegistry& registry)
{
    // Ties the protocol number to its two classes; TakeMail requires the same number in the report
    // before it accepts a mail.
    return registry.Register(TProtocolClassOf<kProtocolSMTP, TMessagerieSMTP, TSocketSMTP>::Instance());
}
