#pragma once

// The QOP tests' tree and their own codec. The codec here (CRC-16/MODBUS bit by bit, stuffing, fragment
// headers) is written from the protocol's description, never from the product's code, so that a wrong byte
// in the product shows. The tree: a users folder ("Admin" level 4, "Gus" level 1), a resource folder with a
// QOP site "UNIT1" (no login) and a site "LOCKED" (login and password), a folder of values "Plant" (one
// published value "Level", one unpublished "Hidden"), and a fake line network (tests/comm/CommFixtures.h:
// every buffer sent is kept, bytes arriving are pushed in) whose connection runs QOP.

#include "comm/CommFixtures.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "qop/Mess_QOP.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qop_test {

using TBytes = std::string;

inline std::uint16_t Crc(std::string_view bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// STX, the fragment with its CRC (low byte first), each 0x02, 0x03, 0x10 sent as 0x10 and the byte + 0x80, ETX.
inline TBytes Frame(std::string_view fragment)
{
    TBytes body(fragment);
    const std::uint16_t crc = Crc(body);
    body += static_cast<char>(crc & 0xFF);
    body += static_cast<char>(crc >> 8);
    TBytes out = "\x02";
    for (const char c : body) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x02 || b == 0x03 || b == 0x10) {
            out += '\x10';
            out += static_cast<char>(b + 0x80);
        } else {
            out += c;
        }
    }
    return out + "\x03";
}

// A one-fragment message: header 0x00 and the message.
inline TBytes Single(std::string_view message) { return Frame(TBytes(1, '\0') + TBytes(message)); }

inline TBytes PStr(std::string_view text) { return TBytes(1, static_cast<char>(text.size())) + TBytes(text); }
inline TBytes Header(std::uint8_t code, std::uint8_t sequence)
{
    return TBytes(1, static_cast<char>(code * 16 + sequence));
}

struct TFragment {
    std::optional<std::uint32_t> announced;
    std::uint32_t number = 0;
    bool more = false;
    TBytes payload;
    std::size_t headerBytes = 0; // 1 or 3
};

// One frame as sent (STX ... ETX) back to its fragment; nothing for a bad frame.
inline std::optional<TFragment> Decode(std::string_view frame)
{
    if (frame.size() < 4 || frame.front() != '\x02' || frame.back() != '\x03') return std::nullopt;
    TBytes body;
    for (std::size_t i = 1; i + 1 < frame.size(); ++i) {
        if (frame[i] == '\x10') {
            if (i + 2 >= frame.size()) return std::nullopt;
            body += static_cast<char>(static_cast<unsigned char>(frame[++i]) - 0x80);
        } else {
            body += frame[i];
        }
    }
    if (body.size() < 3 || Crc(body) != 0) return std::nullopt;
    body.resize(body.size() - 2);
    TFragment fragment;
    std::size_t at = 0;
    if (static_cast<unsigned char>(body[0]) == 0xFF) {
        if (body.size() < 6) return std::nullopt;
        std::uint32_t size = 0;
        for (int i = 4; i >= 1; --i) size = size << 8 | static_cast<unsigned char>(body[static_cast<std::size_t>(i)]);
        fragment.announced = size;
        at = 5;
    }
    const auto first = static_cast<unsigned char>(body[at]);
    fragment.more = (first & 0x80) != 0;
    if ((first & 0x40) != 0) {
        if (body.size() < at + 3) return std::nullopt;
        fragment.number = static_cast<std::uint32_t>(first & 0x3F) << 16
            | static_cast<std::uint32_t>(static_cast<unsigned char>(body[at + 1])) << 8
            | static_cast<unsigned char>(body[at + 2]);
        fragment.headerBytes = 3;
    } else {
        fragment.number = first & 0x3F;
        fragment.headerBytes = 1;
    }
    fragment.payload = body.substr(at + fragment.headerBytes);
    return fragment;
}

// The messages carried by a list of sent buffers (frames in order; raw bytes such as the escape skipped).
inline std::vector<TBytes> Messages(const std::vector<std::string>& sent)
{
    std::vector<TBytes> messages;
    TBytes current;
    std::uint32_t expected = 0;
    for (const std::string& block : sent) {
        std::size_t at = 0;
        while ((at = block.find('\x02', at)) != std::string::npos) {
            const std::size_t end = block.find('\x03', at);
            if (end == std::string::npos) break;
            const auto fragment = Decode(std::string_view(block).substr(at, end - at + 1));
            at = end + 1;
            if (!fragment || fragment->number != expected) {
                current.clear();
                expected = 0;
                continue;
            }
            current += fragment->payload;
            if (fragment->more) {
                ++expected;
            } else {
                messages.push_back(current);
                current.clear();
                expected = 0;
            }
        }
    }
    return messages;
}

} // namespace qop_test

class TQopTest : public ::testing::Test {
protected:
    static constexpr const char* kAdminPassword = "Secr3t!";

    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterIEClasses(registry);
        ASSERT_TRUE(RegisterQopProtocols(ProtocolRegistry()));
        QodBlobBufferReset();
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *root);
        users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        admin = users->CreateUser("Admin", TUserLevel::Administrator);
        admin->SetPassword(kAdminPassword);
        TNodUser* guest = users->CreateUser("Gus", TUserLevel::Guest);
        guest->SetPassword("guest");
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *root);
        level = TNod::Create(TNodVarLong::StaticClass(), "Level", *plant);
        (void)level->SetLong(42);
        hidden = TNod::Create(TNodVarLong::StaticClass(), "Hidden", *plant);
        hidden->SetAttrib(static_cast<std::uint8_t>(hidden->Attrib() & ~kAttrReadable));
        net = static_cast<TTestNet*>(TNod::Create(TTestNet::StaticClass(), "LAN", *root));
        (void)net->SetBool(true);
        QodValue on;
        QodSetBool(on, true);
        (void)net->SetPropValue(6, on);
        net->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        unit = MakeSite("SITE1", "UNIT1");
        locked = MakeSite("SITE2", "LOCKED");
        locked->SetLogin("peer");
        locked->SetPassword("pw");
        root->Run();
    }
    void TearDown() override
    {
        net->SetMonitorHook({});
        root.reset();
    }

    TNodRessIESiteTeleQOPImport* MakeSite(std::string_view name, std::string_view label)
    {
        TNodRess* made = folder->CreateResourceNamed(TNodRessIESiteTeleQOPImport::StaticClass(), nullptr, name);
        EXPECT_NE(made, nullptr);
        auto* site = made->As<TNodRessIESiteTeleQOPImport>();
        site->SetIdentity(label);
        (void)site->SetBool(true);
        return site;
    }

    // A QOP connection of the fake line, opened at once.
    // The kind Accepted stands for a link that a server accepted: its peer called in.
    TNodConnexion* Open(std::uint8_t protocol = kProtocolQOP, TCnxKind kind = TCnxKind::Customer)
    {
        cnx = static_cast<TTestConnexion*>(TNod::Create(TTestConnexion::StaticClass(), "PEER", *net));
        (void)cnx->SetBool(true);
        cnx->SetProtocol(protocol);
        cnx->SetKind(kind);
        cnx->SetStatus(TRunState::Start);
        Run(10);
        return cnx;
    }
    TSocketQOP* Session() const { return cnx != nullptr ? dynamic_cast<TSocketQOP*>(cnx->Socket()) : nullptr; }
    TMessagerieQOP* Handler() const { return Session() != nullptr ? Session()->Qop() : nullptr; }
    TTestCv* Line() const { return net->Cv(1); }

    // Bytes arriving from the peer, then enough ticks for one frame each.
    void Arrive(std::string_view bytes, int ticks = 3)
    {
        (void)Line()->Arrive(bytes);
        for (int i = 0; i < ticks; ++i) Run(10);
    }
    // The messages the program sent from this call on.
    std::vector<qop_test::TBytes> NewMessages()
    {
        std::vector<std::string> fresh(net->sent.begin() + static_cast<std::ptrdiff_t>(m_seen), net->sent.end());
        m_seen = net->sent.size();
        return qop_test::Messages(fresh);
    }
    // The session's Ping answered by a peer "PEER" with status 0; the session is then idle and identified.
    void AnswerFirstPing()
    {
        Run(1100);
        const auto sent = NewMessages();
        ASSERT_FALSE(sent.empty());
        const auto header = static_cast<unsigned char>(sent.back()[0]);
        ASSERT_EQ(header >> 4, 8);
        Arrive(qop_test::Single(qop_test::Header(11, header & 15) + qop_test::PStr("PEER") + TBytesOf(0)));
    }
    // The peer logs in (a Ping with "identity:password") and the answer's status.
    int PeerLogin(std::string_view login, std::uint8_t sequence = 3)
    {
        (void)NewMessages();
        Arrive(qop_test::Single(
            qop_test::Header(8, sequence) + qop_test::PStr("PEER") + qop_test::PStr(login) + qop_test::PStr("")));
        const auto sent = NewMessages();
        for (const auto& m : sent)
            if (static_cast<unsigned char>(m[0]) == 11 * 16 + sequence) return static_cast<unsigned char>(m.back());
        return -1;
    }
    // A request of the peer and the one answer it got (empty when none).
    qop_test::TBytes Ask(const qop_test::TBytes& message)
    {
        (void)NewMessages();
        Arrive(qop_test::Single(message));
        const auto sent = NewMessages();
        return sent.empty() ? qop_test::TBytes() : sent.back();
    }
    static qop_test::TBytes TBytesOf(std::uint8_t byte) { return qop_test::TBytes(1, static_cast<char>(byte)); }
    bool Logged(std::string_view text) const
    {
        return std::any_of(
            monitor.begin(), monitor.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }

    // Built first, freed last.
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    TWebContext webContext;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderUser* users = nullptr;
    TNodUser* admin = nullptr;
    TNodFolderRessource* folder = nullptr;
    TNod* plant = nullptr;
    TNod* level = nullptr;
    TNod* hidden = nullptr;
    TTestNet* net = nullptr;
    TNodConnexion* cnx = nullptr;
    TNodRessIESiteTeleQOPImport* unit = nullptr;
    TNodRessIESiteTeleQOPImport* locked = nullptr;
    std::vector<std::string> monitor;

private:
    std::size_t m_seen = 0;
};
