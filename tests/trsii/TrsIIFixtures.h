#pragma once

// The TRSII tests' tree: the resources' folder with a tele-site "UNIT1" (password "Pw1234", no clock
// keeping) and a fake line network (tests/comm/CommFixtures.h: every buffer sent is kept, bytes arriving
// are pushed in) whose connection runs TRSII. Lines are written and read here with a codec of the test's
// own (the check character summed here, never the product's), so a wrong sum in the product shows.

#include "comm/CommFixtures.h"
#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/Ress_IEQorNet.h"
#include "trsii/TrsII_Start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace trsii_test {

// The check character: the byte that makes the sum of the line a multiple of 64, in 64..127.
inline char Check(std::string_view line)
{
    unsigned sum = 0;
    for (const char c : line) sum += static_cast<unsigned char>(c);
    const unsigned rest = sum % 64;
    return static_cast<char>(rest == 0 ? 64 : 128 - rest);
}
// A line as a unit sends it: fields, TAB, check character, CR.
inline std::string Line(std::string_view body, char terminator = '\r')
{
    std::string text = std::string(body) + "\t";
    return text + Check(text) + terminator;
}
// A request as the station's client sends it: CR first, then the line.
inline std::string Request(std::string_view body) { return "\r" + Line(body); }
inline std::string WithoutParity(std::string text)
{
    for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    return text;
}
inline bool EvenParity(unsigned char byte) { return __builtin_popcount(byte) % 2 == 0; }

} // namespace trsii_test

class TTrsIITest : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "Pw1234";

    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterIEClasses(registry);
        RegisterQorNetClasses(registry);
        ASSERT_TRUE(RegisterTrsIIProtocols(ProtocolRegistry()));
        QodBlobBufferReset();
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        net = static_cast<TTestNet*>(TNod::Create(TTestNet::StaticClass(), "LAN", *root));
        (void)net->SetBool(true);
        QodValue on;
        QodSetBool(on, true);
        (void)net->SetPropValue(6, on);
        net->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        TNodRess* made = folder->CreateResourceNamed(SiteClass(), nullptr, "SITE");
        ASSERT_NE(made, nullptr);
        site = made->As<TNodRessIESiteTele>();
        site->SetIdentity("UNIT1");
        site->SetPassword(kPassword);
        ASSERT_TRUE(site->SetPropBool(TIETeleProp::DateSyncro, false));
        root->Run();
    }
    void TearDown() override
    {
        net->SetMonitorHook({});
        root.reset();
    }

    // The class of the site "UNIT1": a plain tele-site here.
    virtual const TNodClass& SiteClass() const { return TNodRessIESiteTele::StaticClass(); }

    // A TRSII client connection of the fake line, opened at once.
    TNodConnexion* Open(std::uint8_t protocol = kProtocolTrsII, bool linkSite = true)
    {
        cnx = static_cast<TTestConnexion*>(TNod::Create(TTestConnexion::StaticClass(), "UNIT", *net));
        (void)cnx->SetBool(true);
        cnx->SetIdentity("PC1");
        cnx->SetProtocol(protocol);
        cnx->SetKind(TCnxKind::Customer);
        (void)cnx->SetPropBool(TCnxProp::ParityEven, parity);
        if (linkSite) {
            EXPECT_TRUE(site->ChildById(TIESiteProp::Connexion)->SetValueText(cnx->GetRootPath()));
        }
        cnx->SetStatus(TRunState::Start);
        Run(10);
        return cnx;
    }
    TSocketTrsII* Session() const { return cnx != nullptr ? dynamic_cast<TSocketTrsII*>(cnx->Socket()) : nullptr; }
    TTestCv* Line() const { return net->Cv(1); }
    // Runs until the line has carried a request with this body (as sent, parity removed); false when none
    // came within the time given.
    bool RunUntilSent(std::string_view body, int seconds = 20)
    {
        const std::string wanted = trsii_test::Request(body);
        for (int t = 0; t < seconds * 100; ++t) {
            if (SentCount(wanted) > m_seen[wanted]) {
                m_seen[wanted] = SentCount(wanted);
                return true;
            }
            Run(10);
        }
        return false;
    }
    std::size_t SentCount(const std::string& bytes) const
    {
        return static_cast<std::size_t>(std::count_if(net->sent.begin(), net->sent.end(),
            [&](const std::string& s) { return trsii_test::WithoutParity(s) == bytes; }));
    }
    // A line arriving from the unit.
    void Answer(std::string_view body) { (void)Line()->Arrive(trsii_test::Line(body)); }
    // Opens the session and answers its identification and password: the session is started.
    void LogIn(std::uint8_t protocol = kProtocolTrsII)
    {
        Open(protocol);
        ASSERT_TRUE(RunUntilSent(protocol == kProtocolTrsIIPlus ? "#00000\tIDENT?" : "IDENT?"));
        Answer(protocol == kProtocolTrsIIPlus ? "#00000\tIDENT=\tUNIT1\t4.3.0\t15" : "IDENT=\tUNIT1\t4.3.0\t15");
        ASSERT_TRUE(RunUntilSent(protocol == kProtocolTrsIIPlus ? "#00001\tACCES\tPw1234" : "ACCES\tPw1234"));
        Answer(protocol == kProtocolTrsIIPlus ? "#00001\tSTATUT\t000\tOk" : "STATUT\t000\tOk");
        Run(10);
        ASSERT_NE(Session(), nullptr);
        ASSERT_TRUE(Session()->Started());
    }
    bool Logged(std::string_view text) const
    {
        return std::any_of(
            monitor.begin(), monitor.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    void Run(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    void Seconds(int s) { Run(std::int64_t { s } * 1000); }

    // Built first, freed last.
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodFolderRessource* folder = nullptr;
    TTestNet* net = nullptr;
    TNodConnexion* cnx = nullptr;
    TNodRessIESiteTele* site = nullptr;
    bool parity = false;
    std::vector<std::string> monitor;

private:
    std::map<std::string, std::size_t> m_seen;
};
