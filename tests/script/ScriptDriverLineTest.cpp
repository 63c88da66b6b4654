// A script driver whose task script holds a whole conversation over a real TCP line: a python peer of
// tests/peers on 127.0.0.1 greets, the script answers through the Communication functions, takes the
// value the peer sends into a variable and an output, says goodbye and ends the line; the peer checks
// every line it heard. On the way the script tries to queue more than its send buffer takes, which is
// refused without growing the buffer or sending a part of it.

#include "comm/Mess_Terminal.h"
#include "comm/Ress_ScriptDriver.h"
#include "ipnet/TcpipFixtures.h"
#include "script/Nod_Script.h"
#include "script/Script.h"
#include "script/ScriptFixtures.h"
#include "tree/Nod_BDClass.h"

#include <cstdlib>
#include <string>

namespace {

class ScriptDriverLine : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        ASSERT_TRUE(RegisterRelayProtocols(ProtocolRegistry()));
        peer = std::make_unique<TPeerProcess>(
            std::vector<std::string> { "/usr/bin/python3", PeerScriptPath("line_peer.py"), "site-7", "42.5" });
        for (int i = 0; i < 2000 && port == 0; ++i) {
            (void)peer->Done();
            const std::string& out = peer->Output();
            if (out.rfind("PORT ", 0) == 0 && out.find('\n') != std::string::npos)
                port = static_cast<std::uint16_t>(std::atoi(out.c_str() + 5));
            else
                ::usleep(5000);
        }
        ASSERT_NE(port, 0) << peer->Output();
        cnx = AddConnexion("LINE", kProtocolScriptDriver, TCnxKind::Customer, 0, port, "127.0.0.1");
        driver = Add<TNodRessScriptDriver>(*root, "SD");
        ASSERT_TRUE(driver->ChildById(TScriptProp::Connexion)->SetValueText(cnx->GetRootPath()));
        ASSERT_EQ(driver->Connexion(), cnx);
        QodValue strip;
        QodSetSmall(strip, 1); // text lines ending in CR, the LF dropped
        ASSERT_TRUE(driver->SetPropValue(TScriptProp::RxStrip, strip));
        QodValue txSize;
        QodSetLong(txSize, TNodRessScriptDriver::kSizeMin); // smaller than the longest text a script holds
        ASSERT_TRUE(driver->SetPropValue(TScriptProp::TxSize, txSize));
        task = dynamic_cast<TNodScriptTsk*>(driver->TaskNod());
        ASSERT_NE(task, nullptr);
    }
    void TearDown() override
    {
        peer.reset();
        TTcpipTest::TearDown();
    }
    // Writes the source into the task's "Script" property, as the editor page does.
    bool WriteScript(std::string_view source)
    {
        TBuffer text;
        text.AddStr(source);
        QodValue value;
        QodSetBlob(value, &text);
        return task->ChildById(TScriptNodProp::Script)->SetValue(value);
    }
    std::string Var(std::string_view name) const
    {
        TMathArg* v = task->Script() != nullptr ? task->Script()->FindVariable(name) : nullptr;
        return v != nullptr ? v->GetText() : "<none>";
    }

    std::unique_ptr<TPeerProcess> peer;
    std::uint16_t port = 0;
    TNodConnexionTCP* cnx = nullptr;
    TNodRessScriptDriver* driver = nullptr;
    TNodScriptTsk* task = nullptr;
};

TEST_F(ScriptDriverLine, TheTaskScriptGreetsTakesTheValueSaysByeAndEndsTheLine)
{
    ASSERT_TRUE(WriteScript(Lines({
        "OUT Analog .Reading",
        "var Analog Step",
        "var String Line",
        "var String Value",
        "var String Big",
        "var Digital BigQueued = #True",
        "var Digital Sent",
        "MyLine = RxLine",
        "if (StrLength(MyLine) > 0) then",
        "  if (MyStep = 0) then",
        "    while (StrLength(MyBig) < 250) do",
        "      MyBig = MyBig && '0123456789'",
        "    end",
        "    MyBigQueued = TxString(MyBig)",
        "    MySent = TxLine('ACK ' && MyLine)",
        "    MyStep = 1",
        "  else",
        "    if (MyStep = 1) then",
        "      MyValue = StrField(MyLine; 2; ' ')",
        "      .Reading = Double(MyValue)",
        "      MySent = TxLine('GOT ' && MyValue)",
        "      MySent = TxLine('BYE')",
        "      MySent = Disconnect",
        "      MyStep = 2",
        "    end",
        "  end",
        "end",
    })));
    ASSERT_NE(task->Script(), nullptr);
    ASSERT_NE(driver->ChildByName("Reading"), nullptr);
    const std::size_t txRoom = driver->TxBuffer()->Capacity();
    ASSERT_LT(txRoom, 250u) << "the test's text must exceed the send buffer";

    Run(6000); // the task runs once the program has been up 5 s
    cnx->SetStatus(TRunState::Start);
    ASSERT_TRUE(Until([&] { return peer->Done(); }, 3000)) << peer->Output();
    EXPECT_NE(peer->Output().find("\nOK\n"), std::string::npos) << peer->Output();
    EXPECT_EQ(peer->Output().find("0123456789"), std::string::npos) << "nothing of the refused text went out";
    EXPECT_EQ(Var("MyStep"), "2");
    EXPECT_EQ(Var("MyValue"), "42.5");
    QodValue reading;
    ASSERT_TRUE(driver->ChildByName("Reading")->GetValue(reading));
    EXPECT_DOUBLE_EQ(QodGetDouble(reading), 42.5);
    EXPECT_EQ(Var("MyBigQueued"), "False") << "a text larger than the send buffer is refused";
    EXPECT_EQ(driver->TxBuffer()->Capacity(), txRoom) << "and the buffer does not grow for it";
    ASSERT_TRUE(Until([&] { return cnx->Status() == TRunState::Stop; }));
}

} // namespace
