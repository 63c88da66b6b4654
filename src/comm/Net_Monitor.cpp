#include "comm/Net_Monitor.h"

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <cctype>

// ---- monitoring switch and window hook --------------------------------------------------------------

namespace {
std::function<bool()>& MonitoringReader()
{
    static std::function<bool()> reader;
    return reader;
}
TNetMonitorWindowHook& WindowHook()
{
    static TNetMonitorWindowHook hook;
    return hook;
}
} // namespace

void SetNetMonitoringSwitch(std::function<bool()> reader) { MonitoringReader() = std::move(reader); }

bool NetMonitoringOn()
{
    const auto& reader = MonitoringReader();
    return !reader || reader();
}

void SetNetMonitorWindowHook(TNetMonitorWindowHook hook) { WindowHook() = std::move(hook); }
const TNetMonitorWindowHook& NetMonitorWindowHook() { return WindowHook(); }

// ---- secrets ------------------------------------------------------------------------------------------

namespace {

constexpr std::string_view kMask = "****";

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool MatchesAt(std::string_view text, std::size_t at, std::string_view keyword)
{
    if (at + keyword.size() > text.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (UpperAscii(text[at + i]) != keyword[i]) return false;
    return true;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Keywords after which the rest of the line is a secret. A keyword counts at the start of the text, of
// a line, or after a blank or a separator, so that "BYPASS" or "COMPASS" do not trigger "PASS".
struct TSecretKeyword {
    std::string_view keyword;
    char startAfter; // 0: the secret begins right after the keyword; else after this character
};
constexpr TSecretKeyword kKeywords[] = {
    { "PASSWORD", 0 }, { "PASS ", 0 }, { "PASS=", 0 }, { "PASS:", 0 }, { "PSW=", 0 }, { "PWD=", 0 }, { "+CPIN=", 0 },
    { "+CPWD=", 0 }, { "AUTH PLAIN", 0 }, { "AUTH LOGIN", 0 }, { "WLOG=", ':' },
    { "AUTHORIZATION:", 0 }, // HTTP credentials, Basic or any other scheme
    { "C_00010002=", 0 }, // the password field of the login and user forms, in posted bodies
};

bool KeywordBoundary(std::string_view text, std::size_t at, std::string_view keyword)
{
    if (keyword.front() == '+') return true; // "AT+CPIN=": always a command
    if (at == 0) return true;
    char before = text[at - 1];
    return !std::isalnum(static_cast<unsigned char>(before));
}

} // namespace

std::string NetMaskSecrets(std::string_view text, std::string_view secret)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool masked = false;
        for (const auto& entry : kKeywords) {
            if (!MatchesAt(text, i, entry.keyword) || !KeywordBoundary(text, i, entry.keyword)) continue;
            std::size_t from = i + entry.keyword.size();
            if (entry.startAfter != 0) {
                while (from < text.size() && !IsLineEnd(text[from]) && text[from] != entry.startAfter) ++from;
                if (from < text.size() && text[from] == entry.startAfter) ++from;
            }
            // Keep the blanks and separators that follow the keyword, mask the value up to the line end.
            while (from < text.size() && (text[from] == ' ' || text[from] == ':' || text[from] == '=')) ++from;
            std::size_t to = from;
            while (to < text.size() && !IsLineEnd(text[to]) && text[to] != '&') ++to;
            out.append(text.substr(i, from - i));
            if (to > from) out.append(kMask);
            i = to;
            masked = true;
            break;
        }
        if (masked) continue;
        if (secret.size() >= 3 && text.compare(i, secret.size(), secret) == 0) {
            out.append(kMask);
            i += secret.size();
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// ---- the ring -------------------------------------------------------------------------------------------

TNetMonitor::TNetMonitor(TNod* owner)
    : m_owner(owner)
{
    Clear();
}

void TNetMonitor::Clear()
{
    m_next = 0;
    for (auto& entry : m_entries) entry = TEntry {};
}

void TNetMonitor::AddLine(TTraceKind kind, std::string_view text) { AddLine(static_cast<std::uint8_t>(kind), text); }

void TNetMonitor::AddLine(std::uint8_t kind, std::string_view text)
{
    TEntry& entry = m_entries[m_next];
    entry.used = true;
    entry.kind = kind;
    entry.time = NowLocal();
    entry.text.assign(text.substr(0, kTextMax));
    m_next = (m_next + 1) % kLineCount;
}

std::size_t TNetMonitor::UsedCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const TEntry& e) { return e.used; }));
}

std::string_view TNetMonitor::KindLabel(std::uint8_t kind)
{
    switch (kind) {
    case 0:
        return "<Tx";
    case 1:
        return "Rx>";
    case 3:
        return "---";
    default:
        return "ERR";
    }
}

std::string TNetMonitor::EscapeText(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char raw : text) {
        auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(raw) & 0x7F);
        if (c == 9)
            out += "\\t";
        else if (c == 10)
            out += "\\n";
        else if (c == 13)
            out += "\\r";
        else if (c >= 32)
            out.push_back(static_cast<char>(c));
        else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

void TNetMonitor::Export(TBuffer& buffer) const
{
    (void)buffer.AddStr("KIND\tTIME\tDATA\r");
    for (std::size_t n = 0; n < kLineCount; ++n) {
        const TEntry& entry = m_entries[(m_next + n) % kLineCount];
        if (!entry.used) continue;
        std::string line(KindLabel(entry.kind));
        line += '\t';
        line += SecondsToText(entry.time, kDateTimeOfDay);
        line += '\t';
        line += EscapeText(entry.text);
        line += '\r';
        (void)buffer.AddStr(line);
    }
}

std::string TNetMonitor::ExportText() const
{
    TBuffer buffer(4096, 4096);
    Export(buffer);
    return buffer.ToString();
}

namespace {

// Pictures of the resource store for the line kinds and the control characters the table shows as
// pictures; 0 where the store holds none yet (the writers then write nothing).
constexpr std::int32_t kKindPicture[4] = { 0, 0, 0, 0 };
constexpr std::uint8_t kKindColour[4] = { 2, 8, 5, 11 };

void WriteTableText(THTMLBuffer& html, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string run;
    auto flush = [&] {
        if (!run.empty()) html.Text(run);
        run.clear();
    };
    for (char raw : text) {
        auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(raw) & 0x7F);
        switch (c) {
        case 0:
            flush();
            html.Tag("<small>[NUL]</small>");
            break;
        case 2:
            flush();
            html.Tag("<small>[STX]</small>");
            break;
        case 3:
            flush();
            html.Tag("<small>[ETX]</small>");
            break;
        case 5:
            flush();
            html.Tag("<small>[ENQ]</small>");
            break;
        case 9:
            flush();
            html.Tag("<small>[TAB]</small>");
            break;
        case 10:
            flush();
            html.Tag("<small>[LF]</small>");
            break;
        case 13:
            flush();
            html.Tag("<small>[CR]</small>");
            break;
        case 27:
            flush();
            html.Tag("<small>[ESC]</small>");
            break;
        default:
            if (c >= 32)
                run.push_back(static_cast<char>(c));
            else {
                run += "\\x";
                run.push_back(kHex[c >> 4]);
                run.push_back(kHex[c & 0x0F]);
            }
        }
    }
    flush();
}

} // namespace

void TNetMonitor::WriteTable(std::size_t count) const
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    count = std::min(count, kLineCount);
    html->Tag("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\">");
    std::size_t index = m_next;
    for (std::size_t n = 0; n < count; ++n) {
        index = index == 0 ? kLineCount - 1 : index - 1;
        const TEntry& entry = m_entries[index];
        if (!entry.used) continue;
        std::uint8_t kind = entry.kind <= 3 ? entry.kind : 2;
        html->Tag("<tr")
            .Attr("style", "font-size:10;background-color:" + HTMLSkinColorText(kKindColour[kind]))
            .Tag(">");
        html->Tag("<td>");
        if (kKindPicture[kind] != 0)
            html->WriteLibImageAlt(kKindPicture[kind], std::string(KindLabel(entry.kind)));
        else
            html->Text(KindLabel(entry.kind));
        html->Tag("</td><td>").Text(SecondsToText(entry.time, kDateTimeOfDay)).Tag("</td><td>");
        WriteTableText(*html, entry.text);
        html->Tag("</td></tr>");
    }
    html->Tag("</table>");
}

void TNetMonitor::WritePage()
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr || m_owner == nullptr) return;
    int command = html->BeginFormRead() ? html->ProcessPostedForm() : 0;
    switch (command) {
    case TMonitorCommand::Export: {
        html->Clear();
        std::string name = m_owner->GetName().substr(0, 30);
        html->SetAttachment(2, "NetMonitor_" + name, false, "Txt");
        TBuffer text(4096, 4096);
        Export(text);
        // A text file, not markup: its bytes go out as they are (the builder's raw append).
        (void)html->AppendRequestBytes(text.View());
        return;
    }
    case TMonitorCommand::Clear:
        if (html->MayWrite(*m_owner)) Clear(); // clearing needs the right to write the owner
        break;
    case TMonitorCommand::ToggleAutoRefresh:
        m_autoRefresh = !m_autoRefresh;
        break;
    default:
        break;
    }
    html->Clear();
    if (m_autoRefresh) html->SetRefreshInterval(5);
    std::int32_t titleText = kTextMonitor;
    if (m_owner->As<TNodNet>() != nullptr)
        titleText = kTextMonitorOfNetwork;
    else if (m_owner->As<TNodConnexion>() != nullptr)
        titleText = kTextMonitorOfConnection;
    std::string title = IntlText(titleText) + " \"" + m_owner->GetCaption() + "\"";
    html->PageBegin(title, 0);
    html->ToolbarAddPost(0, IntlText(kTextExportMonitor), TMonitorCommand::Export);
    html->ToolbarAddPost(0, IntlText(kTextClearMonitor), TMonitorCommand::Clear);
    html->ToolbarAddPost(
        0, IntlText(kTextAutoRefresh) + (m_autoRefresh ? " (On)" : " (Off)"), TMonitorCommand::ToggleAutoRefresh);
    html->FormBeginPlain(title, m_owner, 0, html->PageMode());
    if (auto* network = m_owner->As<TNodNet>()) network->WriteMonitorExtras();
    WriteTable(kPageLines);
    html->PageEnd();
}
