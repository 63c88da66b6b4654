// The protocol registry: the fixed table, handlers registered by class, and the protocol list rows.

#include "comm/CommFixtures.h"
#include "html/HTMLBuffer.h"

#include <gtest/gtest.h>

namespace {

// Checks how a protocol number leads to a name, a handler class and a socket class, and how the
// registered numbers come out as rows of an HTML select. The empty subclasses give the tests
// distinct types, so a dynamic_cast or a refusal text can tell which class was used. Class objects
// made from a template are registered in ProtocolRegistry() and read back through
// NetProtocolClass, NetProtocolName or the rendered page. A number needs both a row in
// kProtocolTable and a registered handler before it answers with its own name.
class TSocketA : public TSocketMono {
public:
    using TSocketMono::TSocketMono;
};
class TMessagerieA : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};
class TMessagerieB : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};

class Registry : public ::testing::Test {
protected:
    // The name of number 24 depends on the language and one test switches to French, so the
    // starting language is set here.
    void SetUp() override { IntlSetLanguage(kLanguageEnglish); }

    // The registry and the language are the test's own.
    TKernelContext kernelContext;
    TCommContext commContext;
};

TEST_F(Registry, TableNamesNumbersAndClasses)
{
    struct TRow {
        int number;
        const char* name;
        const char* handler;
        const char* socket;
    };
    const TRow rows[] = {
        { 1, "TELNET", "TMessagerieMonitor", "TSocketMonitor" },
        { 8, "HTTP", "TMessagerieHTTP", "TSocketHTTP" },
        { 24, "Text Printer", "TMessagerieTextPrinter", "TSocketTextPrinter" },
        { 26, "EMI/UCP", "TMessagerieEMI_UCP", "TSocketEMI_UCP" },
        { 29, "TRSII+", "TMessagerieTrsIIPlus", "TSocketTrsII" },
        { 35, "SNMP", "TMessagerieSNMP", "TSocketSNMP" },
    };
    for (const TRow& row : rows) {
        // The assertion below stops the test when no row matches, so the null pointer is not
        // followed.
        const TProtocolRow* found = nullptr;
        for (const auto& r : kProtocolTable)
            if (r.number == row.number) found = &r;
        ASSERT_NE(found, nullptr) << row.number;
        EXPECT_EQ(found->handlerClass, row.handler);
        EXPECT_EQ(found->socketClass, row.socket);
    }
    EXPECT_EQ(NetProtocolName(8), "...") << "no handler registered yet";
    ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<24, TMessagerieA, TSocketA>::Instance()));
    EXPECT_EQ(NetProtocolName(24), "Text Printer");
    // The switch comes after Register: the name is looked up at the call, not fixed when the class
    // was registered.
    IntlSetLanguage(kLanguageFrench);
    EXPECT_EQ(NetProtocolName(24), "Imprimante Texte") << "the one translated name";
}

TEST_F(Registry, NumbersWithoutHandlerAnswerTheBaseClass)
{
    // Addresses are compared, so the fallback has to be one shared object; an equal copy would
    // fail.
    for (int number : { 0, 15, 21, 27, 30, 36, 37, 38, 255 }) {
        EXPECT_EQ(&NetProtocolClass(number), &BaseProtocolClass()) << number;
        EXPECT_EQ(NetProtocolName(number), "...");
    }
    EXPECT_FALSE(ProtocolRegistry().Register(TProtocolClassOf<27, TMessagerieB, TSocketA>::Instance()))
        << "a number the table lacks takes no handler";
    TProtocolInfo info = GetProtocolInfo(BaseProtocolClass());
    EXPECT_EQ(info.name, "...");
    EXPECT_EQ(info.number, 0);
    EXPECT_EQ(BaseProtocolClass().SocketClassName(), "TNetSocket");
    // The base class makes no handler, so whoever creates one from an unknown number must expect a
    // null pointer.
    EXPECT_EQ(BaseProtocolClass().CreateHandler(ConnParams {}), nullptr);
    // A name of 40 characters is cut to 31.
    EXPECT_EQ(FillProtocolInfo(std::string(40, 'n'), 3, nullptr).name.size(), 31u);
}

TEST_F(Registry, ARefusedRegistrationIsKeptToBeReported)
{
    EXPECT_EQ(ProtocolRefusalReport(ProtocolRegistry()), "");
    ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<2, TMessagerieA, TSocketA>::Instance()));
    // Beyond the table's numbers, and a gap inside them; the same refusal twice is one line.
    EXPECT_FALSE(ProtocolRegistry().Register(TProtocolClassOf<99, TMessagerieB, TSocketA>::Instance()));
    // The report keeps the order of the first refusals, 99 before 27, and the second refusal of 99
    // below adds no line.
    EXPECT_FALSE(ProtocolRegistry().Register(TProtocolClassOf<27, TMessagerieA, TSocketA>::Instance()));
    EXPECT_FALSE(ProtocolRegistry().Register(TProtocolClassOf<99, TMessagerieB, TSocketA>::Instance()));
    EXPECT_EQ(ProtocolRefusalReport(ProtocolRegistry()),
        "protocol 99 ((anonymous namespace)::TMessagerieB) is not in the protocol table: its connections will never "
        "answer\n"
        "protocol 27 ((anonymous namespace)::TMessagerieA) is not in the protocol table: its connections will never "
        "answer\n");
    EXPECT_TRUE(ProtocolRegistry().HasHandler(2)) << "a refusal leaves the others in place";
    ProtocolRegistry().Clear();
    EXPECT_EQ(ProtocolRefusalReport(ProtocolRegistry()), "");
}

TEST_F(Registry, TwoAndTwentyNineMakeDifferentHandlersWithTheSameSocketClass)
{
    ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<2, TMessagerieA, TSocketA>::Instance()));
    ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<29, TMessagerieB, TSocketA>::Instance()));
    ConnParams record;
    // The record is reused, so its number is brought in line with the class asked before each
    // creation.
    record.ProtocolId = 2;
    std::unique_ptr<TMessagerie> two = NetProtocolClass(2).CreateHandler(record);
    record.ProtocolId = 29;
    std::unique_ptr<TMessagerie> plus = NetProtocolClass(29).CreateHandler(record);
    EXPECT_NE(dynamic_cast<TMessagerieA*>(two.get()), nullptr);
    EXPECT_NE(dynamic_cast<TMessagerieB*>(plus.get()), nullptr);
    EXPECT_EQ(NetProtocolClass(2).SocketClassName(), NetProtocolClass(29).SocketClassName());
    // The socket is a temporary that dies at the end of this statement; the cast pointer may be
    // compared with null here but not kept.
    EXPECT_NE(dynamic_cast<TSocketA*>(NetProtocolClass(29).CreateSocket(record).get()), nullptr);
    EXPECT_EQ(plus->ProtocolName(), "TRSII+");
    EXPECT_EQ(two->ProtocolName(), "TRSII");
}

// A node holding one Small value, as the "Protocol" property does.
class TSmallNod : public TNodMajor {
public:
    static const TNodClass& StaticClass()
    {
        // Built once, at the first call; the last argument is the factory for nodes of this class.
        static const TNodClass cls { "TSmallNod", &TNodMajor::StaticClass(), ClassInfoDefault(2, 9310),
            &MakeNod<TSmallNod> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    bool GetValue(QodValue& value) override
    {
        QodSetLong(value, v);
        return true;
    }
    std::int32_t v = 0;
};

TEST_F(Registry, ProtocolSelectListsRegisteredNumbersOfTheSet)
{
    ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<2, TMessagerieA, TSocketA>::Instance()));
    ASSERT_TRUE(ProtocolRegistry().Register(TProtocolClassOf<29, TMessagerieB, TSocketA>::Instance()));
    TNodRootOwner root = TNodRoot::Create(false);
    auto* property = static_cast<TSmallNod*>(TNod::Create(TSmallNod::StaticClass(), "Protocol", *root));
    THTMLBuffer html;
    // An empty set means no restriction: the first and third cases still list number 2.
    struct TCase {
        std::int32_t value;
        TProtocolSet set;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Number 3 stays out of the second case although the set holds it, because it has no handler.
    // Value 40 is not registered, so nothing is selected. With the set { 3 } even the current
    // value 2 gets no row.
    const TCase cases[] = {
        { 29, {}, { "value=\"2\"", "value=\"29\" selected" }, { "value=\"0\"", "value=\"27\"", "value=\"37\"" } },
        { 2, { 0, 2, 3, 29 }, { "value=\"2\" selected", "value=\"29\"" }, { "value=\"3\"" } },
        { 40, {}, { "value=\"2\"" }, { "selected" } },
        { 2, { 3 }, {}, { "value=\"2\"" } },
    };
    for (const TCase& c : cases) {
        property->v = c.value;
        // The buffer is shared by the cases; without this, rows of the previous case would still
        // be found.
        html.Clear();
        WriteProtocolSelect(html, 47049, *property, c.set);
        std::string page = html.ToString();
        for (const auto& text : c.present) EXPECT_NE(page.find(text), std::string::npos) << text << " in " << page;
        for (const auto& text : c.absent) EXPECT_EQ(page.find(text), std::string::npos) << text << " in " << page;
    }
}

} // namespace
