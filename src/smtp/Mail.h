#pragma once

// One e-mail message as the SMTP client sends it after DATA: a byte buffer holding the header lines and the
// MIME body, with the envelope (sender, recipient) and the send state the client writes back. The owner
// (the e-mail tele-alarm action, or a connection's owner that brings a text of its own) builds the text and
// frees the message; the SMTP client reads it, reports into it and never frees it.
//
// The builder writes the message as the station always did (a Date line in UTC, From, Subject, To, then for
// a multipart message "multipart/mixed" with the boundary "wMailID<n>", a part header per part and the
// closing boundary), with these repairs, so that every mail reader takes it as written:
//   - the header always ends with a blank line: a plain message gets it at creation, a multipart one from
//     its first part (a multipart message ended without any part gets one empty text part);
//   - no CR, LF or other control byte reaches a header line: event texts end up in the subject, and an
//     address or a file name is configuration or a file's name, none of them trusted to be one line;
//   - an attachment's name is a quoted string ("name=" and "filename="), its quotes and backslashes escaped;
//   - an attachment's Base64 is padded with "=" and cut into lines of 76 characters (RFC 2045; one long
//     line would also pass the 1000-octet line limit of SMTP for any file above 700 bytes).

#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"

#include <cstdint>
#include <string>
#include <string_view>

// The send state of a message (the names of SendStateText: "---", "To Send", "Sending", "Sended", "TimeOut",
// "Unknown", "Parameters", "Full").
enum class TMailStatus : std::uint8_t {
    None = 0, // not ready: the client sends QUIT at once
    Ready = 1,
    Sending = 2,
    Delivered = 3,
    Retry = 4, // temporary failure
    Unknown = 5,
    Refused = 6,
    Full = 7, // storage exhausted at the server
};

// The outcome of the recipient command.
enum class TMailRecipient : std::uint8_t {
    None = 0,
    Accepted = 1,
    Refused = 2,
};

enum class TMailForm : std::uint8_t {
    Plain,
    Multipart,
};

// The content kinds of a part, numbered as the station numbers them.
enum class TMailPartKind : std::uint8_t {
    Binary = 1, // application/octet-stream, in Base64
    Text = 2,
    Image = 3,
    Html = 4,
    Gif = 5,
    Jpeg = 6,
};

class TMail : public TBuffer {
public:
    static constexpr std::size_t kAddressMax = 63;
    static constexpr std::size_t kSubjectMax = 255;
    // The subject as sent: "Subject: ", the text and CR LF stay within 255 characters.
    static constexpr std::size_t kSubjectSent = 244;
    static constexpr std::size_t kBoundaryMax = 31;
    static constexpr std::size_t kPartNameMax = 127;
    static constexpr std::size_t kBase64LineMax = 76;

    // A message whose owner writes all of its text (headers included).
    TMail();
    // A message with its header lines written; date is the kernel time (UTC) of its Date line.
    TMail(
        std::string_view from, TMailForm form, std::string_view subject, std::string_view to, TKernelTime date = Now());

    TMailStatus SendState() const { return m_sendState; }
    void SetSendState(TMailStatus state) { m_sendState = state; }
    const std::string& From() const { return m_from; }
    void SetFrom(std::string_view address);
    const std::string& To() const { return m_to; }
    void SetTo(std::string_view address);
    TMailRecipient RcptState() const { return m_rcptState; }
    // Called by the SMTP client; Refused also makes the message refused ("Parameters").
    void MailSetRcpt(TMailRecipient state);
    const std::string& Subject() const { return m_subject; }
    const std::string& Boundary() const { return m_boundary; }
    bool IsMultipart() const { return m_form == TMailForm::Multipart; }
    // How many parts were begun.
    int PartCount() const { return m_parts; }

    // The header of a new part (name empty: an inline part); nothing for a plain message.
    void MailBeginPart(TMailPartKind kind, std::string_view name);
    // The bytes of the current part's body; nothing for a plain message.
    void MailAddPart(std::string_view bytes);
    // A part of kind Binary named name whose body is the Base64 text of bytes.
    void MailAddAttachment(std::string_view name, std::string_view bytes);
    // The closing boundary; nothing for a plain message.
    void MailEnd();

private:
    TMailStatus m_sendState = TMailStatus::None;
    TKernelTime m_date = 0;
    std::string m_from;
    std::string m_to;
    TMailRecipient m_rcptState = TMailRecipient::None;
    std::string m_subject;
    std::string m_boundary;
    TMailForm m_form = TMailForm::Plain;
    int m_parts = 0;
};

// ---- the pieces, exposed for their tests -----------------------------------------------------------------

// The text as one header line: every control byte (CR and LF among them) becomes a blank.
std::string MailHeaderText(std::string_view text);
// The name as a quoted string, cut to 127 characters first, control bytes dropped, '"' and '\' escaped.
std::string MailQuotedName(std::string_view name);
// Base64 with "=" padding, CR LF after every 76 characters and at the end (nothing for no bytes).
std::string MailBase64(std::string_view bytes);
