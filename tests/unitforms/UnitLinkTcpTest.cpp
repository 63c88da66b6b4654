// The link dialogue over TCP: the tool connection of the IP network reaches the unit simulator listening on
// loopback (tests/peers/unit_sim.py in its TCP mode) with the QOP Explore session; the mirror fills, a
// rename is written to the unit.

#include "ipnet/TcpipFixtures.h"
#include "qop/Mess_QOP.h"
#include "unitforms/Telecom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The link fiche and its passive mirror tree, with the simulator process they talk to. The
// mirror's event lambda captures this fixture and calls the fiche, so TearDown stops the fiche
// before it frees the mirror.
class UnitLinkTcp : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterQopProtocols(ProtocolRegistry()));
        mirrorOwner = TNodRoot::Create(false, [this](TNodEvent& event) { fiche.OnMirrorEvent(event); });
        mirror = mirrorOwner.get();
        mirror->Command(TNodCommand::MakePassive);
        fiche.SetMirror(mirror);
    }
    void TearDown() override
    {
        fiche.Stop();
        // Lets the loop run after Stop while the peer and the mirror still exist; only then are
        // they released.
        Run(20);
        peer.reset();
        mirrorOwner.reset();
        TTcpipTest::TearDown();
    }
    std::string PeerOutput()
    {
        (void)peer->Done();
        return peer->Output();
    }
    // The added newline ties the match to the end of a printed line, so a line still half received
    // does not count.
    bool PeerSaid(std::string_view line) { return PeerOutput().find(std::string(line) + "\n") != std::string::npos; }
    bool Pump(const std::function<bool()>& done)
    {
        // Each poll refreshes the fiche before it tests the condition, so the dialogue moves on
        // while the test waits.
        return Until(
            [&] {
                fiche.Refresh();
                return done();
            },
            4000);
    }

    std::unique_ptr<TPeerProcess> peer;
    TTelecomFiche fiche;
    TNodRootOwner mirrorOwner;
    TNodRoot* mirror = nullptr;
};

} // namespace

TEST_F(UnitLinkTcp, TheToolConnectionReachesTheUnitOnItsAddressAndPort)
{
    peer = std::make_unique<TPeerProcess>(std::vector<std::string> {
        "/usr/bin/python3", PeerScriptPath("unit_sim.py"), "tcp", "0", "--password", "tcppw", "--version", "1.02.01" });
    std::uint16_t port = 0;
    for (int i = 0; i < 1000 && port == 0; ++i) {
        const std::string out = PeerOutput();
        const std::size_t at = out.find("PORT ");
        // The newline must have come too: reading "PORT 40" out of an unfinished "PORT 40123"
        // would give port 40. With 1000 tries of 10 ms the wait ends after about ten seconds.
        if (at != std::string::npos && out.find('\n', at) != std::string::npos)
            port = static_cast<std::uint16_t>(std::stoi(out.substr(at + 5)));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(port, 0) << PeerOutput();
    TNodConnexionTCP* tool = AddConnexion("TOOL", 0, TCnxKind::Customer, 0, 0, "");
    ASSERT_EQ(fiche.OpenLink(TLinkKind::Tcp, tool, TLinkRequest::Parametering, "tcppw", "USER", "", "127.0.0.1", port),
        TStatus::Ok);
    ASSERT_TRUE(Pump([&] { return mirror->FindPath(":Ress.M2.TpInt") != nullptr; })) << PeerOutput();
    EXPECT_NE(mirror->FindPath(":System.Num"), nullptr) << "a unit of 1.02.01 speaks short names";
    TNod* identity = mirror->FindPath(":System.Identity");
    ASSERT_NE(identity, nullptr);
    ASSERT_TRUE(identity->SetValueText("Tower"));
    // The write line is checked next without a wait of its own, so this relies on the unit
    // reporting UNITWRITE before UNITREAD.
    ASSERT_TRUE(Pump([&] { return PeerSaid("UNITREAD :System.Identity"); })) << PeerOutput();
    EXPECT_TRUE(PeerSaid("UNITWRITE :System.Identity Tower"));
    EXPECT_EQ(fiche.CloseLink(), TStatus::Ok);
    ASSERT_TRUE(Pump([&] { return PeerSaid("CLOSED"); })) << PeerOutput();
}
