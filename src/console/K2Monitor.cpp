/*
 * Drives a text console over a byte link: Input takes the typed bytes one at a time, Poll is
 * called repeatedly and does the timed work, and both answer through the output function given at
 * construction. Poll opens the login dialogue, Enter moves it forward, and a level above 3 opens
 * the command table in RunCommand. Long answers are listings: a command sets m_listing and sets
 * m_listingStep to 1, then Poll writes one slice per call until EndListing returns the step to 0,
 * and no command runs before that. Downloads bypass the line editor or use lines starting with
 * ":", and gather in m_download. Values of secret nodes are masked in echo, recall and answer
 * alike.
 */
#include "console/K2Monitor.h"

#include "comm/NodSecret.h"
#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Memory.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "kernel/K2Version.h"
#include "platform/os/Clock.h"
#include "tree/Nod.h"
#include "tree/NodWriter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr char kAck = '\x06';
constexpr char kNak = '\x15';
// STX opens a binary download and ETX closes it. DLE says that the byte after it was sent with 128
// added, so a data byte 2 travels as 16, 130 and cannot be taken for an STX.
constexpr std::uint8_t kStx = 2;
constexpr std::uint8_t kEtx = 3;
constexpr std::uint8_t kDle = 16;
// The mask has a fixed width, so it does not tell the length of the value it replaces.
constexpr std::string_view kMaskedValue = "********";

std::string Hex(std::uint64_t value, int digits) { return IntToHexS(value, digits); }

std::size_t UnitSize(TMemoryFormat format)
{
    switch (format) {
    case TMemoryFormat::Byte:
        return 1;
    case TMemoryFormat::Word:
        return 2;
    case TMemoryFormat::LongWord:
        return 4;
    }
    return 1;
}

std::uint32_t UnitMax(TMemoryFormat format)
{
    switch (format) {
    case TMemoryFormat::Byte:
        return 0xFF;
    case TMemoryFormat::Word:
        return 0xFFFF;
    case TMemoryFormat::LongWord:
        return 0xFFFFFFFF;
    }
    return 0xFF;
}

// The digits of a number word: hexadecimal or decimal, at most 32 bits; false for anything else.
bool ParseUnsigned(std::string_view digits, bool hex, std::uint64_t& out)
{
    // Ten characters hold the largest 32-bit decimal number and keep the 64-bit sum from
    // overflowing even in hexadecimal; the last test then refuses what exceeds 32 bits, so
    // 4294967295 passes and 4294967296 does not. On a refusal out keeps what was read so far:
    // "12x" returns false and leaves 12.
    out = 0;
    if (digits.empty() || digits.size() > 10) return false;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        out = out * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    }
    return out <= 0xFFFFFFFFu;
}

// The size or sum after the "=" of a "name=number" word, in decimal; 0 when there is none.
std::uint32_t NumberAfterEquals(std::string_view word)
{
    // "SIZE=1200" gives 1200. A missing "=", an empty number or a non-decimal one gives 0, which
    // StartDownload refuses as a size.
    const std::size_t equals = word.find('=');
    std::uint64_t value = 0;
    if (equals == std::string_view::npos || !ParseUnsigned(word.substr(equals + 1), false, value)) return 0;
    return static_cast<std::uint32_t>(value);
}

bool SameText(std::string_view a, std::string_view b) { return StrUpper(a) == StrUpper(b); }

// Properties that hold a password or a PIN: they never show their value on the console. What the node
// is decides (its owner declares it a secret, whatever its name); the names are kept for the plain
// variables an integrator may have made to hold one.
bool IsSecretNode(const TNod& node)
{
    // The declaration is asked first, then the class name, where "Password" may stand anywhere
    // with this exact case. The node's own name must match whole, in any case: "Pin" is a secret,
    // "PinCount" is not by this test.
    if (NodIsSecret(node)) return true;
    if (node.Class().Name().find("Password") != std::string_view::npos) return true;
    const std::string name = StrUpper(node.GetName());
    return name == "PSW" || name == "PASSWORD" || name == "PWD" || name == "PIN";
}

} // namespace

TMonitor::TMonitor(TOutput output, TNodRoot* root, const TMonitorDevices* devices, TConsoleLogin login)
    : m_output(std::move(output))
    , m_root(root)
    , m_devices(devices)
    , m_login(std::move(login))
{
    // Device 1 is preselected only when it has a handler, so that D works without a DEVICE command
    // first.
    if (m_devices != nullptr && m_devices->Handler(1) != nullptr) m_selectedDevice = 1;
    Rearm();
}

TMonitor::~TMonitor()
{
    // The typed line may hold a password being typed.
    std::fill(m_inputLine.begin(), m_inputLine.end(), '\0');
}

// The area is allocated at its first use and starts zeroed, so a read before any write shows
// zeros. Callers check their addresses with ScratchRange or clip them before indexing into it.
std::uint8_t* TMonitor::Scratch()
{
    if (!m_scratch) m_scratch = std::make_unique<std::uint8_t[]>(kMonitorScratchSize);
    return m_scratch.get();
}

// ---- output ------------------------------------------------------------------------------------------

void TMonitor::Write(std::string_view text)
{
    if (m_output && !text.empty()) m_output(text);
}

// Restarts the idle time after writing. Plain Write does not, so output alone does not keep a
// console logged in.
void TMonitor::WriteRearm(std::string_view text)
{
    Write(text);
    Rearm();
}

void TMonitor::Prompt() { WriteRearm("\r\n\n>>"); }

void TMonitor::Separator() { Write("\r\n " + std::string(78, '-')); }

// The ACK byte stands before the text where Error puts a NAK, so success and failure can be told
// apart by one byte. Both end with the prompt, and a caller must not write a second one.
void TMonitor::Ok()
{
    Write(std::string("\r\n") + kAck + " OK");
    Prompt();
}

void TMonitor::Error(std::string_view text)
{
    Write(std::string("\r\n") + kNak + "### ERROR " + std::string(text));
    Prompt();
}

void TMonitor::Syntax(std::string_view usage)
{
    Write("\r\n!!! Syntaxe= " + std::string(usage));
    Prompt();
}

void TMonitor::InfoLine(std::string_view key, std::string_view value)
{
    Write("\r\n  " + StrPadRight(key, 8) + " = " + std::string(value));
}

void TMonitor::Rearm() { TimerSet(m_idleDeadline, m_idleSeconds); }

// ---- arguments ---------------------------------------------------------------------------------------

std::string TMonitor::ArgRaw(int n) const
{
    // Words count from 1, the command word included: in "MR $10 4" word 2 is "$10". Runs of blanks
    // count as one separator, and a word past the end is empty. The words come from m_commandLine,
    // not from the line being typed, so a listing can still read its arguments in later polls.
    int index = 0;
    std::size_t i = 0;
    const std::string& line = m_commandLine;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (++index == n) return line.substr(start, i - start);
    }
    return {};
}

// Upper case makes commands and options independent of case. Node paths and values go through
// ArgRaw instead, to keep the case as typed.
std::string TMonitor::Arg(int n) const { return StrUpper(StrTrim(ArgRaw(n))); }

bool TMonitor::ArgAddress(int n, std::uint32_t& value) const
{
    // A leading "$" means hexadecimal in either mode; without it the mode decides, so "10" is 10
    // after DECIMAL and 16 after HEXA. A missing or unreadable word returns false with value 0.
    value = 0;
    const std::string word = Arg(n);
    std::uint64_t parsed = 0;
    const bool dollar = !word.empty() && word[0] == '$';
    if (!ParseUnsigned(dollar ? std::string_view(word).substr(1) : std::string_view(word), dollar || m_hexMode, parsed))
        return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

bool TMonitor::ArgValue(int n, std::int64_t& value) const
{
    // A minus sign is accepted in decimal mode only; in hexadecimal mode "-5" fails, because the
    // sign is no digit. Everything else follows the rules of ArgAddress, which is why the result
    // is wider than 32 bits: it must hold both -4294967295 and 4294967295.
    value = 0;
    const std::string word = Arg(n);
    if (!m_hexMode && word.size() > 1 && word[0] == '-') {
        std::uint64_t parsed = 0;
        if (!ParseUnsigned(std::string_view(word).substr(1), false, parsed)) return false;
        value = -static_cast<std::int64_t>(parsed);
        return true;
    }
    std::uint32_t unsignedValue = 0;
    if (!ArgAddress(n, unsignedValue)) return false;
    value = unsignedValue;
    return true;
}

// ---- the dialogue ------------------------------------------------------------------------------------

std::string_view MonitorLoginStepName(TMonitorLoginStep step)
{
    // The names are indexed by the step's value. The assertion catches a step added after Password
    // without a name, but not a change of order.
    static constexpr std::array<std::string_view, 3> kNames { "Prompt", "Name", "Password" };
    static_assert(kNames.size() == static_cast<std::size_t>(TMonitorLoginStep::Password) + 1);
    return kNames[static_cast<std::size_t>(step)];
}

// Logged in, a call advances the running listing by one slice and then checks the idle time.
// Logged out, it shows the banner once, closes an idle connection and writes the login prompt; the
// answers to that prompt are handled in Execute.
void TMonitor::Poll()
{
    if (LoggedIn()) {
        if (!m_paused) {
            switch (m_listing) {
            case TMonitorListing::Idle:
                // Execute runs a command only while the step is 0, so an idle console is brought
                // back to it here.
                m_listingStep = 0;
                break;
            case TMonitorListing::MemoryRead:
            case TMonitorListing::HeapBlock:
                PollMemoryRead();
                break;
            case TMonitorListing::HeapList:
                PollHeapList();
                break;
            case TMonitorListing::NodValue:
                PollNodValue();
                break;
            case TMonitorListing::NodStatistics:
                PollNodStatistics();
                break;
            case TMonitorListing::TaskList:
                PollTaskList();
                break;
            case TMonitorListing::ClockShift:
                PollClockShift();
                break;
            case TMonitorListing::Login:
                (void)DefaultState();
                break;
            }
        }
        // The check stands outside the pause test, so a paused listing times out as well. A
        // listing that writes without rearming, such as the node statistics, also ends here when
        // no key is typed for the idle time.
        if (TimerExpired(m_idleDeadline)) {
            // Logged out: the next poll asks for the login again. A download in progress ends unfinished.
            m_userLevel = 0;
            // The path must go with the level, or a later write could still be carried by the user
            // who was logged out.
            m_userPath.clear();
            m_listingStep = 0;
            m_listing = TMonitorListing::Login;
            m_paused = false;
            m_valueDump.reset();
            m_binaryActive = false;
            // A download switches the echo off; without this the next login would be typed blind.
            m_echo = true;
            m_inputLine.clear();
            // The login gets an idle period of its own. Without it the next poll would find the
            // deadline already passed and ask to close the connection instead of prompting.
            Rearm();
        }
        return;
    }
    // Nothing is said to the link until the uptime has reached 2 seconds.
    if (Uptime() < 2) return;
    if (!m_bannerShown) {
        // Set once for the life of the console: a new login after an idle logout shows the prompt
        // without the banner.
        m_bannerShown = true;
        Write("\f" + std::string(kMonitorVersion) + "\r\nAPPLIC " + ProductBuildText() + "\r\n"
            + SecondsToText(NowLocal(), kDateLong) + "\r\n");
    }
    if (TimerExpired(m_idleDeadline)) {
        // Nobody logged in and nothing typed for the idle time: the connection is not held open.
        m_shouldClose = true;
        return;
    }
    m_listing = TMonitorListing::Login;
    // Poll moves only the first step. The name and password steps wait for Enter, so repeated
    // polls do not write the prompt again.
    if (m_loginStep == TMonitorLoginStep::Prompt) AdvanceLogin();
}

// Runs from Poll to write the first prompt, then from Execute at each Enter. A step reads
// m_inputLine as the answer to the prompt written by the step before, so it must run before Input
// wipes the line.
void TMonitor::AdvanceLogin()
{
    switch (m_loginStep) {
    case TMonitorLoginStep::Prompt:
        Write("\r\nLogin: ");
        m_loginStep = TMonitorLoginStep::Name;
        return;
    case TMonitorLoginStep::Name:
        m_loginName = StrCut(m_inputLine, kMonitorLineMax);
        Write("\r\nPassword: ");
        m_loginStep = TMonitorLoginStep::Password;
        return;
    case TMonitorLoginStep::Password:
        CheckPassword();
        return;
    }
}

void TMonitor::CheckPassword()
{
    // The login function reports whom it admitted through this shared context, not through its
    // result. It is emptied before the call so that a path left by an earlier check cannot be
    // taken for this one.
    std::string& admitted = NodWriterContext().admittedPath;
    admitted.clear();
    // Without a login function the level is 0 and nobody gets in.
    const std::uint8_t level = m_login ? m_login(m_loginName, m_inputLine) : 0;
    // Whose writes the console carries (the program's check says whom it admitted); the user is found again by
    // its path at each write: it may go while the console stays logged in.
    m_userPath = level > 3 ? std::move(admitted) : std::string();
    // A moved-from string has no defined content, and on a refusal nothing was moved at all; the
    // explicit clear leaves no path behind in either case.
    admitted.clear();
    // The characters are overwritten first because clear only sets the length to 0. The password
    // itself is in m_inputLine, which Input wipes after Execute returns.
    std::fill(m_loginName.begin(), m_loginName.end(), '\0');
    m_loginName.clear();
    // Reset on success too: after an idle logout Poll finds the dialogue at its start and prompts
    // at once.
    m_loginStep = TMonitorLoginStep::Prompt;
    m_listingStep = 0;
    m_userLevel = level;
    if (level > 3) {
        // Only failures in a row count; one success starts the count again.
        m_loginFailures = 0;
        m_listing = TMonitorListing::Idle;
        Prompt();
        return;
    }
    // Levels 1 to 3 may be known to the login function but do not open the console: they are put
    // back to 0 and count as a failure like a wrong password.
    m_userLevel = 0;
    if (++m_loginFailures >= kMaxLoginFailures) {
        Write("\r\n### Login refused");
        m_shouldClose = true;
    }
}

// The order of the tests decides who gets a byte: a running listing first, then a binary download,
// then the line editor, and last the control keys.
void TMonitor::Input(std::uint8_t character)
{
    if (m_shouldClose) return;
    // Any byte counts as activity, even one that is ignored further down.
    Rearm();
    if (ListingRunning()) {
        // While a listing runs, a blank pauses or resumes it and any other printable character
        // aborts it. That character is consumed, not put into the line, and control bytes, Enter
        // included, do nothing.
        if (character == ' ') {
            m_paused = !m_paused;
        } else if (character >= 33 && character <= 126) {
            m_paused = false;
            m_listing = TMonitorListing::Idle;
            // The step has to return to 0 as well as the listing to Idle, since Execute tests it
            // before running the next command.
            m_listingStep = 0;
            m_valueDump.reset();
            Write("\r\nAborte...");
            Prompt();
        }
        return;
    }
    // Downloads only from a logged-in user: before the login an STX is one more ignored control byte.
    if (LoggedIn() && (m_binaryActive || character == kStx)) {
        // Once an STX has arrived, the following bytes go to the download, printable or not, until
        // its ETX. This is why the test stands before the editor's.
        BinaryByte(character);
        return;
    }
    if (character >= 32 && character <= 126) {
        // Characters beyond the line's limit are dropped without an echo, so the screen keeps
        // matching the buffer.
        if (m_inputLine.size() >= kMonitorLineMax) return;
        m_inputLine.push_back(static_cast<char>(character));
        // A line starting with ":" carries download data and is not echoed; TextDownloadLine
        // answers it with a progress count instead.
        if (m_echo && m_inputLine[0] != ':') {
            // A password, or the value of a command that writes a secret, goes back as asterisks: what the
            // console sends is seen by the link's traffic monitor too.
            const bool password
                = m_listing == TMonitorListing::Login && m_loginStep == TMonitorLoginStep::Password && !LoggedIn();
            // The index of the character just added is compared with the place where the secret
            // value starts. For any other line SecretFrom gives npos, which no index reaches.
            const bool secret = LoggedIn() && m_inputLine.size() - 1 >= SecretFrom(m_inputLine);
            Write(password || secret ? std::string_view("*") : std::string_view(&m_inputLine.back(), 1));
        }
        return;
    }
    switch (character) {
    case 8:
    case 127: // the erase key of most terminals
        if (m_inputLine.empty()) return;
        m_inputLine.pop_back();
        if (m_echo) Write("\b \b");
        return;
    case 13:
        // The line is wiped only after Execute has used it, and overwritten before it is cleared,
        // as it may hold a password or a secret value.
        Execute();
        std::fill(m_inputLine.begin(), m_inputLine.end(), '\0');
        m_inputLine.clear();
        return;
    // LF recalls a newer line and VT an older one. The LF that a client sends after its Enter is
    // harmless: Execute has just set the cursor to 0, where RecallHistory returns without doing
    // anything.
    case 10:
        RecallHistory(-1);
        return;
    case 11:
        RecallHistory(+1);
        return;
    // Byte 17 switches the echo on and byte 20 switches it off, for a sender that does not want
    // its own text back.
    case 17:
        m_echo = true;
        return;
    case 20:
        m_echo = false;
        return;
    default:
        return;
    }
}

// Returns how many leading bytes of a received block may be shown elsewhere; the rest must stay
// hidden. It replays the editor on copies of the line and the history cursor, so it changes
// nothing, and it has to follow any change made to Input's key handling.
std::size_t TMonitor::ShownInput(std::string_view typed) const
{
    // With the echo off, in a binary download or on a closing console, nothing of the block is
    // shown.
    if (m_shouldClose || !m_echo || m_binaryActive) return 0;
    if (!LoggedIn()) {
        if (m_bannerShown && m_listing == TMonitorListing::Login && m_loginStep == TMonitorLoginStep::Password)
            return 0;
        // A login name, typed at its prompt or ahead of it: shown up to its Enter and the LF or NUL a
        // client sends with it.
        const std::size_t enter = typed.find('\r');
        // For "bob" followed by CR, LF and more text, the CR is at 3 and 5 bytes are shown. What
        // follows may already be the password and stays hidden.
        if (enter == std::string_view::npos) return typed.size();
        std::size_t shown = enter + 1;
        if (shown < typed.size() && (typed[shown] == '\n' || typed[shown] == '\0')) ++shown;
        return shown;
    }
    // The line being typed, as the editor will see it. What follows an Enter in the same block cannot be
    // foreseen exactly (the command may start a listing, whose first keys only pause or abort it), and
    // neither can anything typed into a running listing: such a line is judged from every place where a
    // command word may begin, so that a secret shows however many of its first characters are dropped.
    std::string line = m_inputLine;
    // Starts true when a listing is running and becomes true at the first Enter in the block. It
    // never returns to false within a call, so doubt leads to hiding more, not less.
    bool uncertain = ListingRunning();
    int cursor = m_historyCursor;
    const int count = static_cast<int>(m_history.size());
    const auto secretTyped = [this, &uncertain](const std::string& text) {
        // The text must not be empty; the loop below calls this just after adding a character.
        const std::size_t last = text.size() - 1;
        if (!uncertain) return last >= SecretFrom(text);
        // Each position where the three letters can start is tried, so in "xxNOD P v" the command
        // is found at 2. SecretFrom counts from that position, hence the sum p + from in the
        // comparison.
        for (std::size_t p = 0; p + 3 <= text.size(); ++p) {
            const std::string_view rest = std::string_view(text).substr(p);
            if (!SameText(rest.substr(0, 3), "NOD")) continue;
            const std::size_t from = SecretFrom(rest);
            if (from != std::string_view::npos && last >= p + from) return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(typed[i]);
        // The block is shown up to a byte that switches the echo off, opens a binary download or
        // starts a download line; that byte and the rest are hidden.
        if (c == 20 || c == kStx || (c == ':' && line.empty())) return i;
        // The replay follows Execute: the line is emptied and the cursor leaves the history. What
        // the executed command does is not replayed, so the rest of the block is treated as
        // uncertain.
        if (c == '\r') {
            line.clear();
            cursor = 0;
            uncertain = true;
            continue;
        }
        if ((c == 10 || c == 11) && i > 0 && typed[i - 1] == '\r') continue; // the rest of a client's Enter
        if (c == 10 || c == 11) {
            // The recalled line is the console's own: it is not in the bytes, only what is typed after it.
            if (c == 10 && cursor > 1) --cursor;
            if (c == 11 && cursor < count) ++cursor;
            // The recalled text becomes the base of the line, so characters typed after a recalled
            // "NOD path " are still judged as its value.
            if (cursor >= 1) line = m_history[static_cast<std::size_t>(cursor - 1)];
            continue;
        }
        if (c == 8 || c == 127) {
            if (!line.empty()) line.pop_back();
            continue;
        }
        // The same characters are dropped here as in Input. Keeping one more would shift the index
        // that is compared with the start of the secret.
        if (c < 32 || c > 126 || line.size() >= kMonitorLineMax) continue;
        line.push_back(static_cast<char>(c));
        // Returning i leaves out the first secret character itself and everything after it in the
        // block, later harmless lines included.
        if (secretTyped(line)) return i;
    }
    return typed.size();
}

// Finds where the value begins in a NOD command that names a secret node, and gives npos for any
// other line. Input, ShownInput and ShownLine share it, so echo, display and recall agree on what
// is hidden.
std::size_t TMonitor::SecretFrom(std::string_view line) const
{
    if (m_root == nullptr) return std::string_view::npos;
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t wordStart = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (!SameText(line.substr(wordStart, i - wordStart), "NOD")) return std::string_view::npos;
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t pathStart = i;
    while (i < line.size() && line[i] != ' ') ++i;
    // The path counts as complete only once a blank follows it; before that, a shorter path could
    // name another node.
    if (i == pathStart || i == line.size()) return std::string_view::npos; // no path yet, or still typed
    const TNod* node = m_root->FindPath(line.substr(pathStart, i - pathStart));
    // In "NOD P x" the path is at 4 and its blank at 5, so the secret starts at 6. With nothing
    // typed after the blank the result equals the line's length, and callers must compare before
    // indexing.
    return node != nullptr && IsSecretNode(*node) ? i + 1 : std::string_view::npos;
}

std::string TMonitor::ShownLine(std::string_view line) const
{
    std::string shown(line);
    const std::size_t from = SecretFrom(line);
    // One asterisk per character keeps the length, so the cursor stands where it would with the
    // real text. The test also covers npos and a value not yet begun.
    if (from < shown.size()) std::fill(shown.begin() + static_cast<std::ptrdiff_t>(from), shown.end(), '*');
    return shown;
}

// The cursor counts from 1, the newest line, and 0 means that no line is recalled. A negative
// direction goes to newer lines, any other to older ones; at either end the typed line is left as
// it is.
void TMonitor::RecallHistory(int direction)
{
    const int count = static_cast<int>(m_history.size());
    if (direction < 0) {
        if (m_historyCursor <= 1) return;
        --m_historyCursor;
    } else {
        if (m_historyCursor >= count) return;
        ++m_historyCursor;
    }
    m_inputLine = m_history[static_cast<std::size_t>(m_historyCursor - 1)];
    // The row is blanked with 79 spaces before the prompt is drawn again, or the tail of a longer
    // line would stay visible. m_inputLine holds the real text; only the display is masked.
    Write("\r" + std::string(79, ' ') + "\r>>" + ShownLine(m_inputLine));
}

// The newest line goes to the front, which is what makes cursor 1 the latest. Past the limit the
// oldest one falls off the end.
void TMonitor::PushHistory(const std::string& line)
{
    m_history.insert(m_history.begin(), StrCut(line, kMonitorHistoryLineMax));
    if (m_history.size() > kMonitorHistoryCount) m_history.resize(kMonitorHistoryCount);
}

// Called at Enter. Logged in, it runs a command or takes a line of download data; before that it
// hands the line to the login dialogue.
void TMonitor::Execute()
{
    m_historyCursor = 0;
    if (LoggedIn() && m_listingStep == 0) {
        // Download lines are taken out before the command line is touched, so they neither enter
        // the history nor replace the command that an empty Enter repeats.
        if (!m_inputLine.empty() && m_inputLine[0] == ':') {
            TextDownloadLine();
            return;
        }
        // An empty Enter keeps m_commandLine and so runs the last command again, which is handy
        // for MR or HI. Typing the same command twice in a row adds it to the history once.
        if (!m_inputLine.empty() && m_inputLine != m_commandLine) {
            m_commandLine = m_inputLine;
            PushHistory(m_commandLine);
        }
        if (!m_commandLine.empty()) RunCommand();
        return;
    }
    if (!LoggedIn() && m_listing == TMonitorListing::Login) AdvanceLogin();
}

// The single way for a listing to finish by itself. The step must be 0 again, or Execute would
// refuse further commands, and the copied value is released here.
void TMonitor::EndListing()
{
    m_listingStep = 0;
    m_listing = TMonitorListing::Idle;
    m_paused = false;
    m_valueDump.reset();
    Prompt();
}

void TMonitor::RunCommand()
{
    struct TCommandRow {
        std::string_view word;
        void (TMonitor::*run)();
    };
    static constexpr TCommandRow kCommands[] = {
        { "?", &TMonitor::CmdHelp },
        { "DOWNLOAD", &TMonitor::CmdDownLoad },
        { "ENDLOAD", &TMonitor::CmdEndLoad },
        { "FF", nullptr },
        { "DATE", &TMonitor::CmdDate },
        { "DECIMAL", nullptr },
        { "DEBUG", &TMonitor::CmdDebug },
        { "HEXA", nullptr },
        { "INFO", &TMonitor::CmdInfo },
        { "K2HH", &TMonitor::CmdK2HH },
        { "NOD", &TMonitor::CmdNod },
        { "NODST", &TMonitor::CmdNodStatistics },
        { "NODTSK", &TMonitor::CmdNodTask },
        { "NODSTC", &TMonitor::CmdNodStatisticsClear },
        { "HB", &TMonitor::CmdHeapBlock },
        { "HI", &TMonitor::CmdHeapInfo },
        { "HL", &TMonitor::CmdHeapList },
        { "HC", &TMonitor::CmdHeapCompact },
        { "DEVICE", &TMonitor::CmdDevice },
        { "D", &TMonitor::CmdDeviceCommand },
        { "MF", &TMonitor::CmdMemoryFormat },
        { "MR", &TMonitor::CmdMemoryRead },
        { "MW", &TMonitor::CmdMemoryWrite },
        { "MC", &TMonitor::CmdMemoryClear },
        { "CLOCKSHIFT", &TMonitor::CmdClockShift },
    };
    // The word must match a row whole, so "NODST" is not taken for "NOD" and the order of the rows
    // does not matter.
    const std::string word = Arg(1);
    for (const TCommandRow& row : kCommands) {
        if (word != row.word) continue;
        if (row.run != nullptr) {
            (this->*row.run)();
        } else if (word == "FF") {
            WriteRearm("\f>>");
        } else if (word == "DECIMAL") {
            m_hexMode = false;
            Write("\r\nMode DECIMAL !");
            Prompt();
        } else {
            // This branch takes whatever row has no function and is neither FF nor DECIMAL.
            // Another such row needs its own test above, or it would switch to hexadecimal.
            m_hexMode = true;
            Write("\r\nMode HEXA !");
            Prompt();
        }
        return;
    }
    // Words outside the table are offered here before they are reported as unknown; a true result
    // means that the command was handled, its prompt included.
    if (ExtraCommand(word)) return;
    Unknown();
}

void TMonitor::Unknown()
{
    Write("\r\n??? " + m_commandLine);
    Prompt();
    // Forgetting the line keeps an empty Enter from repeating a command that does not exist.
    m_commandLine.clear();
}

// ---- commands ----------------------------------------------------------------------------------------

void TMonitor::CmdHelp()
{
    static constexpr std::string_view kLines[][2] = {
        { "==> ACTION <==", "==> COMMAND <==" },
        { "Help Command", "?" },
        { "Date System", "DATE [New Date]" },
        { "Decimal Mode", "DECIMAL" },
        { "Debug Display", "DEBUG" },
        { "Device Commande", "D cmd" },
        { "Device List/Select", "DEVICE [?,0..x]" },
        { "Hexadecimal Mode", "HEXA" },
        { "Info", "INFO" },
        { "Heap Block", "HB" },
        { "Heap Info", "HI" },
        { "Heap List", "HL" },
        { "Memory Format", "MF [B|W|L]" },
        { "Memory Read", "MR [Address [Len]]" },
        { "Memory Write", "MW Address Val1 [Val2...ValX]" },
        { "Memory Clear", "MC Address Len [Val]" },
        { "Hard Header K2", "K2HH" },
        { "Nod", "NOD [Path [Value]]" },
        { "Nod Task List", "NODTSK [DelayFilter]" },
        { "Nod Statistic", "NODST" },
        { "Nod Statistic Clear", "NODSTC" },
    };
    std::string text = " " + std::string(kMonitorVersion);
    for (const auto& line : kLines) text += "\r\n" + StrPadRight(line[0], 30) + std::string(line[1]);
    // The command is listed only while the test clock is enabled, in step with CmdClockShift,
    // which otherwise answers as for an unknown word.
    if (TPlatformClock::TestClockEnabled()) text += "\r\n" + StrPadRight("Test Clock Shift", 30) + "CLOCKSHIFT Seconds";
    Write(text);
    ExtraHelp();
    Prompt();
}

void TMonitor::CmdClockShift()
{
    if (!TPlatformClock::TestClockEnabled()) {
        Unknown();
        return;
    }
    std::uint64_t seconds = 0;
    // The shift itself is the last condition, so it is requested only when the number is readable
    // and nothing follows it. A value the clock refuses gets the same usage line as a typing
    // error.
    if (!ParseUnsigned(Arg(2), false, seconds) || !Arg(3).empty()
        || !TPlatformClock::ShiftTestClock(static_cast<std::int64_t>(seconds))) {
        Syntax("CLOCKSHIFT Seconds (1.." + IntToStrS(static_cast<std::int32_t>(kTestClockMaxShiftSeconds)) + ")");
        return;
    }
    m_shiftSeconds = static_cast<std::int64_t>(seconds);
    m_listing = TMonitorListing::ClockShift;
    m_listingStep = 1;
}

void TMonitor::PollClockShift()
{
    // Waiting on a command is no idleness: the shift would otherwise log out the console that asked for it.
    Rearm();
    // The answer comes a pass after the last step, once what fell due at the end of the shift has run.
    if (TPlatformClock::TestClockPendingMs() > 0) {
        // The count starts again for as long as part of the shift is pending.
        m_listingStep = 1;
        return;
    }
    // The first poll with nothing pending finds 1, makes it 2 and returns; the second finds 2 and
    // writes the answer. That is the one pass of delay.
    if (m_listingStep++ < 2) return;
    Write("\r\nClock shifted by " + IntToStrS(static_cast<std::int32_t>(m_shiftSeconds))
        + " s: " + SecondsToText(NowLocal(), kDateLong));
    m_shiftSeconds = 0;
    EndListing();
}

// The size comes from a word such as "SIZE=1200"; the part before "=" is not checked. The data
// then arrives as lines starting with ":".
void TMonitor::CmdDownLoad() { StartDownload(NumberAfterEquals(Arg(2)), false, false); }

void TMonitor::CmdEndLoad()
{
    if (m_download == nullptr) {
        Prompt();
        return;
    }
    // The number after "=" is the sender's sum in decimal, compared with the one that
    // TextDownloadLine kept.
    CloseDownload(NumberAfterEquals(Arg(2)), false);
}

void TMonitor::CmdDate()
{
    // The rest of the line after the command word (blanks typed before the word are no separator).
    const std::size_t word = m_commandLine.find_first_not_of(' ');
    const std::size_t blank = word == std::string::npos ? word : m_commandLine.find(' ', word);
    const std::string text = blank == std::string::npos ? std::string() : StrTrim(m_commandLine.substr(blank + 1));
    if (!text.empty()) {
        // The setting counts only when the time differs, the platform set its clock (a refusal leaves the
        // kernel's time alone) and the clock reads back; the kernel's time then follows what it reads. A
        // platform that cannot read its clock is not asked to set it: nothing would show the result.
        const TKernelTime wanted = TextToSeconds(text, kDateLong);
        THard* hard = HardPlatform();
        DateRec readable {};
        if (wanted <= 0 || hard == nullptr || !hard->ReadClock(readable) || !ClockSetFromDate(wanted, 0)
            || !ClockFromHardware()) {
            Error("Date");
            return;
        }
    }
    Write("\r\nDate: " + SecondsToText(NowLocal(), kDateLong) + "." + IntToStrZero(ClockMs(), 3));
    Prompt();
}

void TMonitor::CmdDebug()
{
    const THard* hard = HardPlatform();
    Write("\r\nDebug = " + (hard != nullptr ? hard->DebugText() : std::string()));
    // The diagnostic counter of the units; nothing here counts it.
    Write("\r\nDelta.Counter = 0");
    Prompt();
}

void TMonitor::CmdInfo()
{
    const TKernelConfig& config = KernelConfig();
    const THard* hard = HardPlatform();
    Write("\r\n System Information");
    Separator();
    Write("\r\n HARD:");
    InfoLine("ID", IdToStr(config.ID));
    InfoLine("HKIND", IntToStrS(config.HKIND));
    InfoLine("HINDICE", IntToStrS(config.HINDICE));
    InfoLine("MAC", MacToText(config.macAddress));
    Write("\r\n SOFT:");
    InfoLine("SVERSION", ProductBuildText());
    InfoLine("SKIND", IntToStrS(config.SKIND));
    Write("\r\n DATES:");
    // Any start cause other than 0 labels the start time "W.DOG" instead of "RESET"; with no
    // platform object it is "RESET".
    const bool watchdog = hard != nullptr && hard->StartCause() != 0;
    InfoLine(watchdog ? "W.DOG" : "RESET", SecondsToText(UtcToLocal(ClockStartTime()), kDateLong));
    InfoLine("NOW!", SecondsToText(NowLocal(), kDateLong) + " (" + IntToStrZero(ClockMs(), 4) + ")");
    Prompt();
}

void TMonitor::CmdK2HH()
{
    const TKernelConfig& config = KernelConfig();
    Write("\r\n Hard Header K2 (#NotInRom#)");
    Separator();
    Write("\r\n RAM Start     = $" + Hex(config.ramStart, 8));
    Write("\r\n RAM Size      = $" + Hex(config.ramSize, 8));
    Write("\r\n FLASH Start   = $" + Hex(config.flashStart, 8));
    Write("\r\n FLASH S.Count = $" + Hex(config.flashSectorCount, 8));
    Write("\r\n FLASH S.Size  = $" + Hex(config.flashSectorSize, 8));
    Separator();
    Write("\r\n ID      = " + IdToStr(config.ID));
    Write("\r\n HKIND   = $" + Hex(config.HKIND, 8));
    Write("\r\n HINDICE = $" + Hex(config.HINDICE, 8));
    Write("\r\n SKIND   = $" + Hex(config.SKIND, 8));
    Separator();
    Write("\r\n MAC.Add = " + MacToText(config.macAddress));
    Prompt();
}

// With a value the node is written first and read afterwards, so the answer shows what the node
// holds after the write. With a path alone it is only read.
void TMonitor::CmdNod()
{
    if (m_root == nullptr) {
        Prompt();
        return;
    }
    // The raw words keep their case. The value is the third word alone, so it ends at the first
    // blank.
    const std::string path = ArgRaw(2);
    const std::string text = ArgRaw(3);
    TNod* node = path.empty() ? nullptr : m_root->FindPath(path);
    if (!text.empty()) {
        // The same rule as a page's write: the node must be writable and the user's level reach its level.
        const bool allowed
            = node != nullptr && (node->Attrib() & kAttrWritable) != 0 && m_userLevel >= node->WriteLevel();
        Write("\r\nWrite ");
        // The write is the logged-in user's: what the tree checks per user (the journal's clear) sees who.
        const TNodWriterScope writer(m_userPath.empty() ? nullptr : m_root->FindPath(m_userPath));
        Write(allowed && node->SetValueText(text) ? "OK!" : "??");
    }
    Write("\r\nRead ");
    QodValue value;
    const bool readable = node != nullptr && (node->Attrib() & kAttrReadable) != 0 && m_userLevel >= node->ReadLevel();
    if (!readable || !node->GetValue(value)) {
        Write("??");
        Prompt();
        return;
    }
    Write("OK! =\r\n");
    // This test comes before the one on size, so a large secret value is masked too and does not
    // start a dump.
    if (IsSecretNode(*node)) {
        Write(kMaskedValue);
    } else if (value.type == TQodType::Blob && value.blob != nullptr && value.blob->Size() > 255) {
        // The value goes into a buffer of the console's own because the dump runs over several
        // polls, while the local value ends with this method. No prompt is written here;
        // EndListing adds it after the last piece.
        m_valueDump = std::make_unique<TBuffer>(value.blob->Size(), 256);
        m_valueDump->Append(value.blob->Bytes());
        m_dumpOffset = 0;
        m_listing = TMonitorListing::NodValue;
        m_listingStep = 1;
        return;
    } else {
        Write(QodValueToText(value));
    }
    Prompt();
}

void TMonitor::PollNodValue()
{
    if (m_valueDump == nullptr) {
        EndListing();
        return;
    }
    const std::string_view all = m_valueDump->View();
    // Pieces hold 255 bytes, and a shorter one ends the dump: 600 bytes go out as 255, 255 and 90.
    // With 510 bytes a third, empty piece ends it. The start is held to the size because substr
    // throws beyond it.
    const std::string_view piece = all.substr(std::min<std::size_t>(m_dumpOffset, all.size()), 255);
    m_dumpOffset += static_cast<std::uint32_t>(piece.size());
    Write(piece);
    if (piece.size() < 255) EndListing();
}

void TMonitor::CmdNodTask()
{
    if (m_root == nullptr) {
        Prompt();
        return;
    }
    std::uint64_t filter = 0;
    std::string word = Arg(2);
    // "-50" and "50" mean the same filter, a least duration in milliseconds.
    if (!word.empty() && word[0] == '-') word.erase(0, 1);
    // An unreadable or missing filter, or one too large for the signed field, becomes 0 and no
    // filter is announced.
    if (!ParseUnsigned(word, false, filter) || filter > 0x7FFFFFFF) filter = 0;
    m_taskFilter = static_cast<std::int32_t>(filter);
    std::string text = "\r\n Nod Task List (" + IntToStrS(m_root->TickCount()) + ")";
    if (m_taskFilter > 0) text += " Ms.Max>=" + IntToStrS(m_taskFilter);
    Write(text + "\r\n  ID   Ms.Max       Cycle  PATH");
    Separator();
    m_listing = TMonitorListing::TaskList;
    m_listingStep = 1;
}

void TMonitor::PollTaskList()
{
    // The count is read again at each poll, as the tree may change while the list is being
    // written. It is 0 without a tree, which keeps the loop from touching m_root.
    const auto count = static_cast<std::uint32_t>(m_root != nullptr ? m_root->TickCount() : 0);
    std::string text;
    // The step is the next entry, counted from 1, and a poll covers ten: 25 tasks go as 1-10,
    // 11-20 and 21-25, then the step is 26 and the listing ends. Filtered entries count among the
    // ten, so a poll may write nothing.
    const std::uint32_t last = std::min(m_listingStep + 9, count);
    for (std::uint32_t i = m_listingStep; i <= last; ++i) {
        const TNod* node = m_root->RunListEntry(i - 1);
        if (node == nullptr || node->LongestRun() < m_taskFilter) continue;
        text += "\r\n " + IntToStrZero(i, 5) + "  " + IntToStrRight(node->LongestRun(), 5)
            + IntToStrRight(node->RunCount(), 12) + "  " + StrEllipsis(node->GetRootPath(), 50);
    }
    Write(text);
    m_listingStep = last + 1;
    if (m_listingStep > count) EndListing();
}

void TMonitor::CmdNodStatistics()
{
    if (m_root == nullptr) {
        Prompt();
        return;
    }
    Write("\r\n Nod Statistics");
    // No uptime equals -1, so the first line appears at the next poll and not a second later.
    m_lastStatSecond = -1;
    m_listing = TMonitorListing::NodStatistics;
    m_listingStep = 1;
}

void TMonitor::PollNodStatistics()
{
    // One line is written for each new second of uptime. This listing has no end of its own: it
    // runs until a key aborts it or the idle time logs the user out.
    if (m_root == nullptr || Uptime() == m_lastStatSecond) return;
    m_lastStatSecond = Uptime();
    Write("\r\nNod.Count:" + IntToStrZero(m_root->NodeCount(), 6) + " Tsk.Count:" + IntToStrZero(m_root->TickCount(), 6)
        + " Tsk.Ms.Min/Moy/Max:" + IntToStrZero(m_root->MinCycle(), 5) + "/" + IntToStrZero(m_root->MeanCycle(), 5)
        + "/" + IntToStrZero(m_root->MaxCycle(), 5));
}

void TMonitor::CmdNodStatisticsClear()
{
    if (m_root != nullptr) {
        m_root->RequestStatsReset();
        Write("\r\n Nod Statistics Clear");
    }
    Prompt();
}

// ---- heap --------------------------------------------------------------------------------------------

std::string TMonitor::BlockText(std::uint32_t /*number*/, const std::uint8_t* block) const
{
    // The index is the block's kind; a kind outside 0 to 3 is shown with the first name. The
    // address is cut to its low 32 bits to fit eight digits, so on a 64-bit system it is not the
    // full pointer.
    static constexpr std::string_view kKinds[] = { "free  ", "SYSTEM", "OBJECT", "APPLIC" };
    std::uint32_t kind = 0;
    std::uint32_t size = 0;
    std::uint32_t used = 0;
    (void)KernelBlockInfo(block, kind, size, used);
    std::string text = " Add:$" + Hex(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block)), 8) + " "
        + std::string(kKinds[kind < 4 ? kind : 0]) + " Size:" + IntToStrRight(size, 9);
    if (kind != 0) text += " Use:" + IntToStrRight(used, 9);
    return text;
}

void TMonitor::CmdHeapBlock()
{
    // The result is ignored on purpose: without a number the command describes block 0.
    std::uint64_t number = 0;
    (void)ParseUnsigned(Arg(2), false, number);
    std::uint8_t* block = nullptr;
    std::uint32_t kind = 0;
    std::uint32_t size = 0;
    std::uint32_t used = 0;
    if (!KernelFindBlock(static_cast<std::uint32_t>(number), block) || !KernelBlockInfo(block, kind, size, used)) {
        Error("Block ID:" + IntToStrS(static_cast<std::int64_t>(number)) + " Not Found");
        return;
    }
    // The block is described, never dumped: its bytes are the process's own data.
    Write("\r\n Block:" + BlockText(static_cast<std::uint32_t>(number), block));
    Separator();
    Prompt();
}

void TMonitor::CmdHeapInfo()
{
    TKernelMemStats stats;
    KernelMemStats(stats);
    // The busy size is held to the heap size before subtracting, since the unsigned difference
    // would otherwise wrap to a huge number. A heap of 1000 with 1200 busy shows 0 free.
    const std::uint64_t freeSize = stats.heapSize - std::min<std::uint64_t>(stats.busySize, stats.heapSize);
    Write("\r\n Heap Info");
    Separator();
    Write("\r\n Error Count = " + IntToStrRight(stats.errorCount, 8) + "   Heap Size = $" + Hex(stats.heapSize, 8)
        + " = " + IntToStrRight(stats.heapSize, 9));
    Write("\r\n  Busy Count = " + IntToStrRight(stats.busyCount, 8) + "   Busy Size = $" + Hex(stats.busySize, 8)
        + " = " + IntToStrRight(stats.busySize, 9));
    Write("\r\n  Free Count = " + IntToStrRight(stats.freeCount, 8) + "   Free Size = $" + Hex(freeSize, 8) + " = "
        + IntToStrRight(freeSize, 9));
    Prompt();
}

void TMonitor::CmdHeapList()
{
    // The filter stays in the command line; the listing reads it again at each poll.
    Write("\r\n Heap List");
    Separator();
    m_listing = TMonitorListing::HeapList;
    m_listingStep = 1; // the block number + 1
}

void TMonitor::PollHeapList()
{
    const std::string filter = Arg(2);
    std::uint64_t limit = 0;
    // The first character of the filter chooses the test and the rest is its number: "<1000" gives
    // a limit of 1000. The limits are inclusive, so a block of exactly 1000 passes "<1000",
    // "=1000" and ">1000".
    if (filter.size() > 1) (void)ParseUnsigned(std::string_view(filter).substr(1), false, limit);
    std::string text;
    // Only blocks that match are counted, so a poll goes on through the heap until it has 20 lines
    // or reaches the end. A rare match can therefore make one poll long.
    for (int lines = 0; lines < 20;) {
        const std::uint32_t number = m_listingStep - 1;
        std::uint8_t* block = nullptr;
        // The first number without a block is the end of the list. The lines gathered so far must
        // go out before EndListing writes the prompt.
        if (!KernelFindBlock(number, block)) {
            Write(text);
            EndListing();
            return;
        }
        // Advanced before the tests below, so a block that is skipped is not looked at again for
        // ever.
        ++m_listingStep;
        std::uint32_t kind = 0;
        std::uint32_t size = 0;
        std::uint32_t used = 0;
        if (!KernelBlockInfo(block, kind, size, used)) continue;
        bool match = true;
        if (!filter.empty()) {
            switch (filter[0]) {
            case '<':
                match = size <= limit;
                break;
            case '=':
                match = size == limit;
                break;
            case '>':
                match = size >= limit;
                break;
            case 'F':
                match = kind == 0;
                break;
            case 'S':
                match = kind == 1;
                break;
            case 'O':
                match = kind == 2;
                break;
            case 'A':
                match = kind == 3;
                break;
            // Any other first letter filters nothing.
            default:
                break;
            }
        }
        if (!match) continue;
        text += "\r\n #" + IntToStrZero(number, 5) + BlockText(number, block);
        ++lines;
    }
    Write(text);
}

void TMonitor::CmdHeapCompact()
{
    if (!KernelCompactHeap()) {
        Write("\r\n #### Heap Incoherent !");
        Prompt();
        return;
    }
    auto freeSize = [] {
        TKernelMemStats stats;
        KernelMemStats(stats);
        return stats.heapSize - std::min<std::uint64_t>(stats.busySize, stats.heapSize);
    };
    // KernelCompactHeap has already returned at this point, so the two figures bracket
    // BufferCompactAll alone.
    const std::uint64_t before = freeSize();
    Write("\r\n Before -> Free Size = $" + Hex(before, 8) + " = " + IntToStrRight(before, 9));
    BufferCompactAll();
    const std::uint64_t after = freeSize();
    Separator();
    Write("\r\n Heap Compacte !");
    Separator();
    Write("\r\n  After -> Free Size = $" + Hex(after, 8) + " = " + IntToStrRight(after, 9));
    // No gain is written when nothing was freed; the test also keeps the unsigned difference from
    // wrapping.
    if (after > before)
        Write("\r\n           Gain Size = $" + Hex(after - before, 8) + " = " + IntToStrRight(after - before, 9));
    Prompt();
}

// ---- devices -----------------------------------------------------------------------------------------

std::string TMonitor::DeviceName(int number) const
{
    // Operation 0 asks a handler for its name, at most 63 characters; operation 1, in
    // CmdDeviceCommand, runs a command. No handler or a refusal gives an empty name, which
    // ListDevices skips.
    const TMonitorDeviceHandler* handler = m_devices != nullptr ? m_devices->Handler(number) : nullptr;
    std::string name;
    if (handler == nullptr || !(*handler)({}, 0, 63, name)) return {};
    return StrCut(name, 63);
}

void TMonitor::ListDevices()
{
    Write("\r\n Devices");
    Separator();
    for (int number = 1; number <= TMonitorDevices::kCount; ++number) {
        const std::string name = DeviceName(number);
        if (!name.empty()) Write("\r\n " + IntToStrS(number) + "/" + name);
    }
    Prompt();
}

void TMonitor::ShowDevice()
{
    const std::string name = DeviceName(m_selectedDevice);
    Write("\r\nDEVICE " + IntToStrS(m_selectedDevice) + "/" + (name.empty() ? std::string("?") : name));
    Prompt();
}

void TMonitor::CmdDevice()
{
    const std::string word = Arg(2);
    if (word.empty()) {
        ListDevices();
        return;
    }
    // With no device selected "?" falls through to the search below, which treats it as a name.
    if (word == "?" && m_selectedDevice != 0) {
        ShowDevice();
        return;
    }
    std::uint64_t number = 0;
    // A number in range is selected even when it has no handler; ShowDevice then writes "?" for
    // its name.
    if (ParseUnsigned(word, false, number) && number >= 1 && number <= TMonitorDevices::kCount) {
        m_selectedDevice = static_cast<int>(number);
    } else {
        // The selection is dropped before the search, so an unknown name leaves no device selected
        // and the list is shown.
        m_selectedDevice = 0;
        for (int n = 1; n <= TMonitorDevices::kCount; ++n) {
            const std::string name = DeviceName(n);
            if (!name.empty() && SameText(name, word)) {
                m_selectedDevice = n;
                break;
            }
        }
    }
    if (m_selectedDevice != 0)
        ShowDevice();
    else
        ListDevices();
}

void TMonitor::CmdDeviceCommand()
{
    const std::string word = Arg(2);
    const TMonitorDeviceHandler* handler = m_devices != nullptr ? m_devices->Handler(m_selectedDevice) : nullptr;
    if (word.empty() || handler == nullptr) {
        ShowDevice();
        return;
    }
    // The handler gets the command in this string and leaves its error text in the same place.
    // Only the second word of the line is passed, in upper case.
    std::string text = word;
    // On success no prompt is written here; what closes the answer is up to the handler.
    if ((*handler)([this](std::string_view out) { Write(out); }, 1, 255, text)) return;
    Error(StrCut(text, 255));
}

// ---- memory (the scratch area) -----------------------------------------------------------------------

bool TMonitor::ScratchRange(std::uint64_t address, std::uint64_t length)
{
    // The length is compared with the room left after the address, so no sum can overflow; the
    // first test keeps that subtraction from wrapping. A failure has already written its error and
    // prompt, and the caller just returns.
    if (address <= kMonitorScratchSize && length <= kMonitorScratchSize - address) return true;
    Error("Address <> [$00000000..$" + Hex(kMonitorScratchSize - 1, 8) + "]");
    return false;
}

void TMonitor::CmdMemoryFormat()
{
    const std::string word = Arg(2);
    if (!word.empty()) {
        // A word other than W or L selects bytes, and no word at all just shows the current
        // format.
        if (word == "W")
            m_memoryFormat = TMemoryFormat::Word;
        else if (word == "L")
            m_memoryFormat = TMemoryFormat::LongWord;
        else
            m_memoryFormat = TMemoryFormat::Byte;
    }
    static constexpr std::string_view kNames[] = { "Byte ($0..$FF)", "Word ($0..$FFFF)", "LongWord ($0..$FFFFFFFF)" };
    Write("\r\nMemory Format:" + std::string(kNames[static_cast<int>(m_memoryFormat)]));
    Ok();
}

void TMonitor::CmdMemoryRead()
{
    std::uint32_t address = 0;
    if (ArgAddress(2, address)) {
        std::uint32_t length = 0;
        // The length counts units, not bytes, and a missing one or 0 becomes 1.
        if (!ArgCount(3, length) || length == 0) length = 1;
        // The product is made in 64 bits: a length of $FFFFFFFF long words would wrap in 32 bits
        // and could pass the range check.
        if (!ScratchRange(address, std::uint64_t { length } * UnitSize(m_memoryFormat))) return;
        m_currentAddress = address;
        m_dumpLength = static_cast<std::int32_t>(length);
    } else if (!ScratchRange(m_currentAddress,
                   static_cast<std::uint64_t>(std::max(m_dumpLength, 0)) * UnitSize(m_memoryFormat))) {
        return;
    }
    Write("\r\n Memory Read");
    Separator();
    m_dumpOffset = 0;
    m_listing = TMonitorListing::MemoryRead;
    m_listingStep = 1;
}

void TMonitor::PollMemoryRead()
{
    const std::size_t unit = UnitSize(m_memoryFormat);
    const std::uint64_t total = static_cast<std::uint64_t>(std::max(m_dumpLength, 0)) * unit;
    // The range was checked when the listing started; a format changed since cannot happen (no command
    // runs while a listing does), but the end is held to the area all the same.
    const std::uint64_t end = std::min<std::uint64_t>(m_currentAddress + total, kMonitorScratchSize);
    const std::uint8_t* area = Scratch();
    // A poll writes one line of 16 bytes, starting at the asked address without aligning it.
    const std::uint64_t lineAddress = std::uint64_t { m_currentAddress } + m_dumpOffset;
    std::string text = "\r\n$" + Hex(lineAddress, 8) + "=";
    for (std::size_t i = 0; i < 16; i += unit) {
        const std::uint64_t at = lineAddress + i;
        // Units past the end become dashes to keep the columns: five bytes give five values and
        // eleven "--".
        if (at + unit > end) {
            text += " " + std::string(unit * 2, '-');
            continue;
        }
        std::uint32_t value = 0;
        // Units are little-endian: the loop starts at the highest byte, so 34 12 in memory shows
        // as 1234 in Word format. CmdMemoryWrite stores in the same order.
        for (std::size_t b = unit; b-- > 0;) value = value << 8 | area[at + b];
        text += " " + Hex(value, static_cast<int>(unit * 2));
    }
    text += " \"";
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint64_t at = lineAddress + i;
        if (at >= end)
            text += '-';
        else
            text += area[at] >= 32 && area[at] <= 126 ? static_cast<char>(area[at]) : '_';
    }
    text += '"';
    Write(text);
    m_dumpOffset += 16;
    // Tested after the line is written: 20 bytes take two lines, as the offset goes to 16 and then
    // to 32. A length of 0 still gives one line of dashes.
    if (m_dumpOffset >= total) EndListing();
}

void TMonitor::CmdMemoryWrite()
{
    std::uint32_t address = 0;
    if (!ArgAddress(2, address)) {
        Syntax("MW Address Val1 [Val2...ValX]");
        return;
    }
    const std::size_t unit = UnitSize(m_memoryFormat);
    const std::uint32_t max = UnitMax(m_memoryFormat);
    std::uint8_t* area = Scratch();
    std::uint64_t at = address;
    std::int64_t value = 0;
    // The loop ends at the first word that is missing or not a number. The units go to consecutive
    // addresses, and MW alone with an address writes nothing and still answers OK.
    for (int n = 3; ArgValue(n, value); ++n, at += unit) {
        // Each value is checked just before it is stored, so after an error the values before it
        // remain written. Negative values pass: -1 in Word format stores FF FF.
        if (value > static_cast<std::int64_t>(max)) {
            Error("Value <> [0.." + IntToStrS(max) + "]");
            return;
        }
        if (!ScratchRange(at, unit)) return;
        auto bits = static_cast<std::uint32_t>(value);
        for (std::size_t b = 0; b < unit; ++b, bits >>= 8) area[at + b] = static_cast<std::uint8_t>(bits);
    }
    Write("\r\n Memory Write");
    Ok();
}

void TMonitor::CmdMemoryClear()
{
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    if (!ArgAddress(2, address) || !ArgCount(3, length)) {
        Syntax("MC Address Len [Val]");
        return;
    }
    std::int64_t value = 0;
    (void)ArgValue(4, value);
    // The fill is one byte whatever the memory format: a missing value gives 0 and 300 gives 255.
    // The length is in bytes too, unlike that of MR.
    value = std::clamp<std::int64_t>(value, 0, 255);
    if (!ScratchRange(address, length)) return;
    std::memset(Scratch() + address, static_cast<int>(value), length);
    // The next MR without an address starts just after the cleared range.
    m_currentAddress = address + length;
    Write("\r\n Memory Clear with " + Hex(static_cast<std::uint64_t>(value), 2));
    Ok();
}

// ---- downloads ---------------------------------------------------------------------------------------

void TMonitor::StartDownload(std::uint32_t size, bool binary, bool show)
{
    // An earlier download is dropped even when the new size is refused, and the null pointer then
    // makes the following data be rejected or ignored.
    m_download.reset();
    if (size == 0 || size > kDownloadMax) {
        Write("\r\nDownLoad ???");
        Prompt();
        return;
    }
    m_downloadSize = size;
    m_downloadShow = show;
    m_downloadBinary = binary;
    m_downloadSum = 0;
    m_download = std::make_unique<TBuffer>(std::min<std::size_t>(std::size_t { size } + 256, 65536), 4096);
    Write(binary ? std::string("\r\n") + kAck : std::string("\r\n") + kAck + "DownLoad");
    // The echo stays off until CloseDownload, or an idle logout, switches it on again.
    m_echo = false;
}

void TMonitor::CloseDownload(std::uint32_t senderSum, bool binary)
{
    if (m_download == nullptr) return;
    const std::size_t received = m_download->Size();
    // The size is judged before the sum, so a short or long image is reported as a size error
    // whatever its sum.
    if (received != m_downloadSize) {
        Write(std::string("\r\n") + kNak + "DownLoad #### Erreur Size ("
            + IntToStrS(static_cast<std::int64_t>(received)) + "<>" + IntToStrS(m_downloadSize) + ")");
    } else {
        std::uint32_t sum = m_downloadSum;
        if (binary) {
            // A binary image is added up here in full 32 bits, because its trailer is among the
            // received bytes until the ETX. A text download brings its 16-bit sum along in
            // m_downloadSum.
            sum = 0;
            for (std::uint8_t byte : m_download->Bytes()) sum += byte;
        }
        if (senderSum == sum) {
            if (m_downloadShow) Error(PlatformVersionText());
            Write(std::string("\r\n") + kAck + "DownLoad Ok !");
        } else {
            Write(std::string("\r\n") + kNak + "DownLoad #### Erreur CheckSum (" + IntToStrS(senderSum) + "<>"
                + IntToStrS(sum) + ")");
        }
    }
    Prompt();
    m_echo = true;
}

// Works in two phases told apart by m_downloadSize: while it is 0 the bytes fill the 8-byte
// header, afterwards they are the image and its 4-byte sum. An STX starts again from any point,
// and an ETX closes.
void TMonitor::BinaryByte(std::uint8_t character)
{
    if (character == kStx) {
        m_binaryActive = true;
        m_dlePending = false;
        m_downloadSize = 0;
        m_downloadSum = 0;
        m_download = std::make_unique<TBuffer>(256, 4096);
        return;
    }
    if (character == kEtx) {
        m_binaryActive = false;
        m_dlePending = false;
        // An ETX before the header is complete, or with less than a trailer received, ends the
        // transfer without an answer.
        if (m_download == nullptr || m_downloadSize == 0 || m_download->Size() < 4) return;
        const std::size_t size = m_download->Size();
        const auto bytes = m_download->Bytes();
        const std::uint32_t trailer = std::uint32_t { bytes[size - 4] } | std::uint32_t { bytes[size - 3] } << 8
            | std::uint32_t { bytes[size - 2] } << 16 | std::uint32_t { bytes[size - 1] } << 24;
        // The trailer, lowest byte first, is cut off so that the size left can be compared with
        // the announced one and the sum covers the image alone.
        m_download->SetSize(size - 4, TFit::Loose);
        CloseDownload(trailer, true);
        return;
    }
    if (character == kDle) {
        m_dlePending = true;
        return;
    }
    // After a DLE the received 130 becomes 2. The flag is cleared with each data byte, so it acts
    // on one byte only.
    const auto byte = static_cast<std::uint8_t>(m_dlePending ? character - 128 : character);
    m_dlePending = false;
    if (m_download == nullptr) return; // refused or out of memory: dropped until the next STX
    if (m_downloadSize == 0) {
        m_download->AddByte(byte);
        if (m_download->Size() < 8) return;
        const auto header = m_download->Bytes();
        // The header is two little-endian numbers, flags then size: 00 04 00 00 in the second half
        // means 1024. Bit 0 of the flags is passed on as the show option.
        const std::uint32_t flags = std::uint32_t { header[0] } | std::uint32_t { header[1] } << 8
            | std::uint32_t { header[2] } << 16 | std::uint32_t { header[3] } << 24;
        const std::uint32_t size = std::uint32_t { header[4] } | std::uint32_t { header[5] } << 8
            | std::uint32_t { header[6] } << 16 | std::uint32_t { header[7] } << 24;
        // This replaces the header's buffer with a new, empty one, so header must not be read
        // after it. If the size is refused there is no buffer and m_downloadSize stays 0.
        StartDownload(size, true, (flags & 1) != 0);
        return;
    }
    // The image and its 4-byte trailer; one byte more is kept so that the size check sees the excess.
    if (m_download->Size() > std::size_t { m_downloadSize } + 4) return;
    m_download->AddByte(byte);
    // An ACK and a dot go back after each 65536 bytes stored, as a sign of progress to the sender.
    if (m_download->Size() % 65536 == 0) Write(std::string(1, kAck) + ".");
}

void TMonitor::TextDownloadLine()
{
    if (m_download == nullptr) {
        Write("\r\nDownLoad ???");
        Prompt();
        return;
    }
    std::string digits;
    for (char c : std::string_view(m_inputLine).substr(1))
        if (static_cast<unsigned char>(c) >= 32) digits.push_back(c);
    // The digits are read in pairs: ":0A1F" adds 10 and 31, and 41 to the sum. A pair that is not
    // hexadecimal is skipped, and a last single digit is ignored.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        std::uint64_t byte = 0;
        if (!ParseUnsigned(std::string_view(digits).substr(i, 2), true, byte)) continue;
        if (m_download->Size() > m_downloadSize) break; // one byte past the size is enough to tell
        m_download->AddByte(static_cast<std::uint8_t>(byte));
        // The sum is kept to 16 bits at each byte, so the sender must give its own modulo 65536
        // with ENDLOAD.
        m_downloadSum = (m_downloadSum + static_cast<std::uint32_t>(byte)) & 0xFFFF;
    }
    // A CR without LF makes each count overwrite the one before on the same row.
    Write(std::string("\r") + kAck + "DownLoad:" + IntToStrZero(m_downloadSize, 8) + "/"
        + IntToStrZero(static_cast<std::int64_t>(m_download->Size()), 8));
}
