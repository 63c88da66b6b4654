/*
 * Starts the mail server script, learns its port from the first output line and turns its later
 * report lines into received mails. m_read marks how far the output has been parsed, so each call
 * of Received() handles only new lines and adds to the same list. The mail reader is a separate
 * script, run once per call.
 */
#include "support/SmtpPeer.h"

#include "kernel/K2Base64.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace {

// The value of a field of one report line: a string between quotes, or a list of strings, or null.
std::vector<std::string> FieldValues(std::string_view line, std::string_view name)
{
    // The match relies on the exact spacing of one colon and one blank. A missing field gives no
    // values, while null gives the single value "<null>".
    const std::string key = "\"" + std::string(name) + "\": ";
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) return {};
    std::size_t i = at + key.size();
    if (line.compare(i, 4, "null") == 0) return { "<null>" };
    const bool list = i < line.size() && line[i] == '[';
    std::vector<std::string> values;
    while (i < line.size()) {
        const std::size_t open = line.find('"', i);
        const std::size_t stop = list ? line.find(']', i) : std::string_view::npos;
        // In "to": ["a", "b"], "data": "x" the next quote after b lies beyond the bracket, so the
        // list ends with two values and does not run into data.
        if (open == std::string_view::npos || (list && open > stop)) break;
        const std::size_t close = line.find('"', open + 1);
        if (close == std::string_view::npos) break;
        values.emplace_back(line.substr(open + 1, close - open - 1));
        if (!list) break;
        i = close + 1;
    }
    return values;
}

std::string First(const std::vector<std::string>& values) { return values.empty() ? std::string() : values[0]; }

} // namespace

TSmtpPeer::TSmtpPeer(std::vector<std::string> authArguments)
{
    authArguments.insert(authArguments.begin(), { "/usr/bin/python3", PeerScriptPath("smtp_peer.py") });
    m_process = std::make_unique<TPeerProcess>(authArguments);
    // 2000 rounds of 5 ms make the 10 s limit. The line must be complete before it is read, or a
    // port could be cut short after its first digits.
    for (int i = 0; i < 2000 && m_port == 0; ++i) {
        (void)m_process->Done();
        const std::string& out = m_process->Output();
        const std::size_t end = out.find('\n');
        if (out.rfind("PORT ", 0) == 0 && end != std::string::npos) {
            m_port = static_cast<std::uint16_t>(std::atoi(out.c_str() + 5));
            m_read = end + 1;
        } else
            ::usleep(5000);
    }
}

const std::vector<TSmtpPeer::TReceived>& TSmtpPeer::Received()
{
    (void)m_process->Done();
    const std::string& out = m_process->Output();
    // A last line still without its newline is left for the next call.
    for (std::size_t end = out.find('\n', m_read); m_port != 0 && end != std::string::npos;
         end = out.find('\n', m_read)) {
        const std::string_view line = std::string_view(out).substr(m_read, end - m_read);
        m_read = end + 1;
        // m_read has already moved on, so a line that reports no mail is skipped for good.
        if (line.find("\"data\"") == std::string_view::npos) continue;
        m_received.push_back({ First(FieldValues(line, "from")), FieldValues(line, "to"),
            StrFromBase64(First(FieldValues(line, "data"))), First(FieldValues(line, "auth")) });
    }
    return m_received;
}

std::vector<std::string> ReadAsAMailReader(const std::string& text)
{
    TPeerProcess reader(
        { "/usr/bin/python3", PeerScriptPath("mail_parts.py"), StrToBase64(text) }, TPeerProcess::TErrors::Kept);
    std::vector<std::string> lines;
    // The notice comes first, and whatever the reader had written by then still follows it.
    if (!reader.WaitDone(20)) lines.emplace_back("<the mail reader did not end>");
    const std::string& out = reader.Output();
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        // For a last line without a newline end is npos, and substr cuts the huge length down to
        // the rest of the text.
        lines.push_back(out.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}
