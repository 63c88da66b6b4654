#pragma once

// The mail server of the tests (tests/peers/smtp_peer.py, aiosmtpd) as a peer: started with or without
// authentication on a port of 127.0.0.1 the system chooses, and the mails it received, as it reported them.
// Beside it, the mail reader (tests/peers/mail_parts.py, Python's email package with strict Base64) that
// says what a received mail holds.

#include "support/PeerProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSmtpPeer {
public:
    struct TReceived {
        std::string from;
        std::vector<std::string> to;
        std::string data; // the text as received (decoded from the report's Base64)
        std::string auth; // the login the server accepted; "<null>" for none
    };

    // Without arguments no authentication is offered; with {mechanism, user, password} it is required and
    // only that mechanism is offered.
    explicit TSmtpPeer(std::vector<std::string> authArguments = {});
    // 0 when the server did not say its port within 10 s.
    std::uint16_t Port() const { return m_port; }
    // The mails reported so far, in order.
    const std::vector<TReceived>& Received();
    // What the server wrote (for failure messages).
    const std::string& Output() const { return m_process->Output(); }

private:
    std::unique_ptr<TPeerProcess> m_process;
    std::uint16_t m_port = 0;
    std::size_t m_read = 0;
    std::vector<TReceived> m_received;
};

// What a mail reader finds in a mail's text, one line each (see tests/peers/mail_parts.py): HEADER, DATE,
// DEFECT, ERROR and PART lines, in that order.
std::vector<std::string> ReadAsAMailReader(const std::string& text);
