#pragma once

// The traffic monitor of a network or a connection (TNetMonitor): a ring of the last 1000 monitor lines
// (data sent and received, events, errors), its text export and its page. The owner node creates it
// while its Monitor switch is on and frees it when the switch goes off or the node stops; the ring is
// allocated once and never grows.
//
// Also here: the system-wide monitoring switch and the program-wide monitor-window hook, and the one
// function that masks secrets in monitor lines: every line that reaches a monitor passes through it.

#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "tree/Forward.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TNodNet;
class TNodConnexion;

// Kinds of monitor lines.
enum class TTraceKind : std::uint8_t {
    Sent = 0, // "<Tx"
    Received = 1, // "Rx>"
    Error = 2, // "ERR"
    Event = 3, // "---"
};

// The system-wide monitoring switch: the hardware folder's "Monitor" property, which is on at its
// creation. The folder installs its reader; until then the switch reads on. An empty reader resets.
void SetNetMonitoringSwitch(std::function<bool()> reader);
[[nodiscard]] bool NetMonitoringOn();

// The monitor window's hook: every monitor line of every network while it is installed.
using TNetMonitorWindowHook = std::function<void(
    TNodNet& network, TTraceKind kind, TNodConnexion* connection, int channel, std::string_view text)>;
void SetNetMonitorWindowHook(TNetMonitorWindowHook hook);
const TNetMonitorWindowHook& NetMonitorWindowHook();

// Passwords and PINs never reach a monitor. Masked ("****") are the value after the keywords of the
// protocols that carry one ("PASS", "PASSWORD", "PSW=", "PWD=", "+CPIN=", "+CPWD=", "AUTH PLAIN",
// "AUTH LOGIN", an HTTP "Authorization:" header, the password field "C_00010002=" of the login and user
// forms, the token of a one-time login link "WOTL=", and the part after the ":" of "WLOG="), up to the end of the line
// (or the next "&" for the query and form fields), and every occurrence of the given secret (the conversation's own
// password) when it has 3 characters or more. Keywords are also recognised percent-coded ("WLOG=Admin%3A...",
// "C%5F00010002="), as browsers send them. The fields of the tree's own forms are named by node paths,
// not keywords: the receiver of a request judges them (TNetSecretScan::secretField).
std::string NetMaskSecrets(std::string_view text, std::string_view secret = {});
// Whether NetMaskSecrets(text) (without a secret of its own) may differ from the text: false for most
// monitor lines (events, states, addresses), which then go on as they are, without a copy.
[[nodiscard]] bool NetMayHoldSecrets(std::string_view text);

// What the masking of one direction of a link carries from one block of bytes to the next, so that a
// keyword or a secret cut by a block boundary is still masked.
struct TNetSecretScan {
    enum class TPending : std::uint8_t {
        None,
        Colon, // a "WLOG=" identity: the secret starts after the next ":"
        LineValue, // a secret that runs to the end of the line
        FieldValue, // a secret that runs to the end of the line or the next "&"
        FormValue, // the value of a secret form field: it runs to the next "&", blank or line end
    };
    // A keyword fully percent-coded fits, and so does the name of a form field (up to kCarry - 1 bytes as
    // it came) that a block boundary cut before its "=". Carried are only the longest keyword's bytes, or
    // the name of a field begun, or the most where a secret is sought: the next block rescans no more.
    static constexpr std::size_t kCarry = 256;
    static constexpr std::size_t kTargetMax = 255;
    TPending pending = TPending::None;
    std::uint16_t carried = 0;
    std::array<char, kCarry> tail {};
    char beforeTail = '\n'; // the byte before the carried ones: whether they start a line or a field
    // Typed secrets carry no keyword: only the receiver knows that a console is at its password prompt
    // or reads with its echo off. A receiver that knows installs this on the received side of its link:
    // it answers how many leading bytes of a block may be shown; the rest of the block shows as "****"
    // and nothing of it is carried to the next block. Empty: the whole block may be shown.
    std::function<std::size_t(std::string_view bytes)> shownInput;
    // The fields of a form or of a query ("name=value" at the start of a line, after "?" or "&") name what
    // they write by node paths: only the receiver knows, from its tree and the page a request names,
    // which of them hold a secret. A receiver that knows (the HTTP server) installs this on the received
    // side of its link: it is asked with the path of the last request line seen ("/WSID.../System-4",
    // percent-coded as it came; empty before any) and the field's name (decoded), and the value of a field
    // it answers true for shows as "****". Empty: fields are judged by the keywords alone.
    std::function<bool(std::string_view target, std::string_view name)> secretField;
    // The path of the last request line ("GET /path?query HTTP/1.1") this side carried, as it came, at
    // most kTargetMax bytes: what secretField is asked with.
    std::string target;
    // The sender of this side queues whole messages, none of which leaves a secret open past its end (the
    // HTTP server's answers). A block that ends a message (TBlockEnd::Message) then carries nothing to the
    // next block, and is scanned only as far as its monitor line shows: a page of 8 KB on one line costs
    // the bytes its line keeps, not a scan of the whole line.
    bool wholeMessages = false;
};

// Whether a block ends where its sender's queued bytes end: with a sender of whole messages
// (TNetSecretScan::wholeMessages), that is the end of a message.
enum class TBlockEnd : std::uint8_t {
    Open,
    Message,
};

// What the monitor line of a block of bytes does with control characters.
enum class TNetControlBytes : std::uint8_t {
    Keep,
    Drop, // received data
    Underscore, // sent data
};

// The monitor text of a block of bytes: the secrets masked on the bytes as they came (line ends still in
// place), then the control characters kept, dropped or shown as "_", at most `limit` characters. The
// block is scanned to its end only as far as the state carried to the next block needs (its last line).
// The part of the block that the scan's shownInput refuses is one "****". A block that ends a message of a
// sender of whole messages carries nothing and is scanned only as far as its line shows.
std::string NetMonitorBytes(TNetSecretScan& scan, std::string_view bytes, TNetControlBytes controls, std::size_t limit,
    std::string_view secret = {}, TBlockEnd end = TBlockEnd::Open);
// The same, appended to a line in the making. Its room and the room where the scan joins the carried bytes
// to the block's are the caller's: a caller that keeps them from one line to the next makes its lines
// without taking memory from the heap.
struct TNetMonitorLine {
    std::string text;
    std::string joined;
};
void NetMonitorBytes(TNetMonitorLine& line, TNetSecretScan& scan, std::string_view bytes, TNetControlBytes controls,
    std::size_t limit, std::string_view secret = {}, TBlockEnd end = TBlockEnd::Open);

// Whether a monitor line has been masked already (a data line masked on its bytes): the sinks mask the
// others.
enum class TLineSecrets : std::uint8_t {
    Unmasked,
    Masked,
};

// Store texts of the monitor page.
constexpr int kTextMonitorOfNetwork = 47433;
constexpr int kTextMonitorOfConnection = 47561;
constexpr int kTextMonitor = 47689;
constexpr int kTextExportMonitor = 47817;
constexpr int kTextClearMonitor = 47945;
constexpr int kTextAutoRefresh = 48073;

// Page commands of the monitor view.
namespace TMonitorCommand {
inline constexpr int Export = 25;
inline constexpr int Clear = 26;
inline constexpr int ToggleAutoRefresh = 27;
} // namespace TMonitorCommand

class TNetMonitor {
public:
    static constexpr std::size_t kLineCount = 1000;
    static constexpr std::size_t kTextMax = 127;
    static constexpr std::size_t kPageLines = 50;

    struct TEntry {
        bool used = false;
        TKernelTime time = 0; // local time
        std::uint8_t kind = 0;
        std::string text; // at most 127 characters
    };

    // owner: the network or connection the monitor belongs to (not owned); nil for a monitor without
    // owner, whose page is empty.
    explicit TNetMonitor(TNod* owner);
    TNetMonitor(const TNetMonitor&) = delete;
    TNetMonitor& operator=(const TNetMonitor&) = delete;

    void Clear();
    // Stores the line at the write place (text cut to 127 characters, time now), overwriting the oldest.
    void AddLine(TTraceKind kind, std::string_view text);
    void AddLine(std::uint8_t kind, std::string_view text);
    // The same for a line made of a prefix and a text, put together in the ring's own entry.
    void AddLine(TTraceKind kind, std::string_view prefix, std::string_view text);
    // Appends the export text: "KIND\tTIME\tDATA\r", then every used entry from the oldest.
    void Export(TBuffer& buffer) const;
    std::string ExportText() const;
    // The table of the newest `count` entries (at most 1000), newest first, into the current page.
    void WriteTable(THTMLPage& html, std::size_t count) const;
    // The monitor view, into the current page (commands 25 export, 26 clear, 27 auto-refresh).
    void WritePage(THTMLPage& html);

    TNod* Owner() const { return m_owner; }
    [[nodiscard]] bool AutoRefresh() const { return m_autoRefresh; }
    std::size_t NextIndex() const { return m_next; }
    const TEntry& Entry(std::size_t index) const { return m_entries[index % kLineCount]; }
    std::size_t UsedCount() const;

    // "<Tx", "Rx>", "---", and "ERR" for every other kind.
    static std::string_view KindLabel(std::uint8_t kind);
    // A text's export form: each character's low 7 bits; TAB, LF and CR as "\t", "\n", "\r"; other
    // control characters as "\x" and two upper-case hexadecimal digits.
    static std::string EscapeText(std::string_view text);

private:
    TNod* m_owner;
    bool m_autoRefresh = true;
    std::size_t m_next = 0;
    std::array<TEntry, kLineCount> m_entries;
};
