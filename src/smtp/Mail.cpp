/*
 * Builds the text of an e-mail in the message's own buffer, strictly by appending. The constructor
 * with arguments writes the header lines; a multipart message then needs its parts begun and
 * filled in turn and MailEnd as the last call, while the part methods do nothing for a plain one.
 * Texts from outside pass through MailHeaderText or MailQuotedName before they enter a header
 * line.
 */
#include "smtp/Mail.h"

#include "kernel/K2Base64.h"

namespace {

constexpr std::size_t kCapacity = 1024;

bool IsControl(char c)
{
    // Without the cast, bytes from 128 up could be negative where char is signed, and accented or
    // UTF-8 letters would count as controls.
    const auto b = static_cast<unsigned char>(c);
    return b < 32 || b == 127;
}

std::string_view Cut(std::string_view text, std::size_t length) { return text.substr(0, length); }

std::string_view PartContentType(TMailPartKind kind)
{
    switch (kind) {
    case TMailPartKind::Binary:
        return "Content-Type: application/octet-stream";
    case TMailPartKind::Text:
        return "Content-Type: text/plain";
    case TMailPartKind::Image:
        return "Content-Type: image/*";
    case TMailPartKind::Html:
        return "Content-Type: text/html";
    case TMailPartKind::Gif:
        return "Content-Type: image/gif";
    case TMailPartKind::Jpeg:
        return "Content-Type: image/jpeg";
    }
    return {};
}

} // namespace

std::string MailHeaderText(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (IsControl(c)) c = ' ';
    return out;
}

std::string MailQuotedName(std::string_view name)
{
    std::string out = "\"";
    // The limit applies to the raw name; escaping comes afterwards and can make the result longer,
    // but never splits an escape pair.
    for (char c : Cut(name, TMail::kPartNameMax)) {
        if (IsControl(c)) continue;
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string MailBase64(std::string_view bytes)
{
    const std::string text = StrToBase64(bytes);
    std::string out;
    // Room for two more bytes per line: 100 characters make lines of 76 and 24, so 4 bytes are
    // added.
    out.reserve(text.size() + (text.size() / TMail::kBase64LineMax + 1) * 2);
    for (std::size_t at = 0; at < text.size(); at += TMail::kBase64LineMax) {
        out += std::string_view(text).substr(at, TMail::kBase64LineMax);
        out += "\r\n";
    }
    return out;
}

TMail::TMail()
    : TBuffer(kCapacity, kCapacity)
{ }

TMail::TMail(std::string_view from, TMailForm form, std::string_view subject, std::string_view to, TKernelTime date)
    : TBuffer(kCapacity, kCapacity)
    , m_date(date)
    , m_form(form)
{
    SetFrom(from);
    SetTo(to);
    m_subject = std::string(Cut(subject, kSubjectMax));
    // The message's identity: unique among the live messages, and not a text a body would hold by chance.
    const auto identity = reinterpret_cast<std::uintptr_t>(this);
    m_boundary = "wMailID" + std::to_string(static_cast<std::uint32_t>(identity ^ (identity >> 32)));

    AddStr("Date: " + SecondsToText(m_date, kDateWeb) + " +0000\r\n");
    AddStr("From: " + MailHeaderText(m_from) + "\r\n");
    AddStr("Subject: " + MailHeaderText(Cut(m_subject, kSubjectSent)) + "\r\n");
    AddStr("To: " + MailHeaderText(m_to) + "\r\n");
    // The header of a multipart message stays open here; MailBeginPart supplies the blank line
    // that ends it.
    if (form == TMailForm::Multipart) {
        AddStr("MIME-Version: 1.0\r\n");
        AddStr("Content-Type: multipart/mixed;Boundary=\"" + m_boundary + "\"\r\n");
    } else
        // The body follows at once: the blank line ends the header here.
        AddCRLF();
}

void TMail::SetFrom(std::string_view address) { m_from = std::string(Cut(address, kAddressMax)); }

void TMail::SetTo(std::string_view address) { m_to = std::string(Cut(address, kAddressMax)); }

void TMail::MailSetRcpt(TMailRecipient state)
{
    m_rcptState = state;
    if (state == TMailRecipient::Refused) m_sendState = TMailStatus::Refused;
}

void TMail::MailBeginPart(TMailPartKind kind, std::string_view name)
{
    if (!IsMultipart()) return;
    // The first CR LF ends the header of the message (its blank line) or the body of the part before.
    AddStr("\r\n\r\n--" + m_boundary + "\r\n");
    AddStr(PartContentType(kind));
    if (!name.empty()) {
        const std::string quoted = MailQuotedName(name);
        AddStr("; name=" + quoted + "\r\nContent-Disposition: attachment; filename=" + quoted);
    } else
        AddStr("\r\nContent-Disposition: inline");
    if (kind == TMailPartKind::Binary) AddStr("\r\nContent-Transfer-Encoding: base64");
    AddStr("\r\n\r\n");
    ++m_parts;
}

void TMail::MailAddPart(std::string_view bytes)
{
    if (!IsMultipart()) return;
    // Appended as given. After a Binary part header the bytes must already be Base64, as
    // MailAddAttachment makes them.
    AddStr(bytes);
}

void TMail::MailAddAttachment(std::string_view name, std::string_view bytes)
{
    // The calls below test this too; testing first saves encoding bytes that would be dropped.
    if (!IsMultipart()) return;
    MailBeginPart(TMailPartKind::Binary, name);
    MailAddPart(MailBase64(bytes));
}

void TMail::MailEnd()
{
    if (!IsMultipart()) return;
    // A multipart body holds at least one part, and only a part ends the header.
    if (m_parts == 0) MailBeginPart(TMailPartKind::Text, {});
    // The two hyphens after the boundary mark the end of all parts. Nothing records that the
    // message is closed, so no part may be added afterwards.
    AddStr("\r\n\r\n--" + m_boundary + "--\r\n");
}
