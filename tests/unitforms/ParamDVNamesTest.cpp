#include "unitforms/ParamDVNames.h"

#include "tree/Nod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

// A mirror of a unit: ":System", ":GSM.Crisis", a measure resource ":Ress.M1" (771), a WExport notification
// ":Diff.W1" (817) with its "State", and an analog input ":IO.AI3".
class UnitNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_owner = TNodRoot::Create(false);
        m_root = m_owner.get();
        TNod* ress = Made(*m_root, "Ress", 0);
        Made(*ress, "M1", 771);
        TNod* diff = Made(*m_root, "Diff", 0);
        TNod* w1 = Made(*diff, "W1", 817);
        Made(*w1, "State", 0);
        TNod* gsm = Made(*m_root, "GSM", 0);
        Made(*gsm, "Crisis", 0);
        Made(*m_root, "System", 0);
        TNod* io = Made(*m_root, "IO", 0);
        Made(*io, "AI3", 0);
        m_short = { true, m_root };
        m_long = { false, m_root };
    }

    static TNod* Made(TNod& parent, std::string_view name, std::int32_t code)
    {
        TNod* node = TNod::Create(TNodFolder::StaticClass(), name, parent);
        node->As<TNodMajor>()->SetCode(code);
        return node;
    }

    TNodRootOwner m_owner;
    TNod* m_root = nullptr;
    TUnitVocabulary m_short;
    TUnitVocabulary m_long;
};

struct TNameCase {
    const char* path;
    TNameDirection direction;
    const char* expected;
};

} // namespace

TEST_F(UnitNames, OneLevelIsConvertedByTheCategoryOfItsHolder)
{
    const std::vector<TNameCase> cases = {
        { ":System.PhoneNum", TNameDirection::ToShort, ":System.Num" },
        { ":system.psw", TNameDirection::ToShort, ":system.PSW" },
        { ":System.Identity", TNameDirection::ToShort, ":System.Identity" },
        { ":System.Num", TNameDirection::ToLong, ":System.Num" }, // a short-names unit is not spoken to in long
        // A measure resource: its own category 13, then the second try with 9; 7 is not reached.
        { ":Ress.M1.Delay", TNameDirection::ToShort, ":Ress.M1.TpInt" },
        { ":Ress.M1.Event", TNameDirection::ToShort, ":Ress.M1.Even" },
        { ":Ress.M1.Speed", TNameDirection::ToShort, ":Ress.M1.Speed" },
        // A notification of class 817 tries 18 then 16; its "State" object is category 19.
        { ":Diff.W1.AllEvent", TNameDirection::ToShort, ":Diff.W1.AllEv" },
        { ":Diff.W1.CallNumber", TNameDirection::ToShort, ":Diff.W1.NumApp" },
        { ":Diff.W1.State.Call", TNameDirection::ToShort, ":Diff.W1.State.Tx" },
        { ":GSM.Crisis.Delay1", TNameDirection::ToShort, ":GSM.Crisis.Dur1" },
        { ":GSM.SMSServer", TNameDirection::ToShort, ":GSM.ServSMS" },
        { ":IO.AI3.Enabled", TNameDirection::ToShort, ":IO.AI3.On" },
        // The name before a last "Link" is the one converted.
        { ":System.PhoneNum.Link", TNameDirection::ToShort, ":System.Num.Link" },
        { ":System.PhoneNum.link", TNameDirection::ToShort, ":System.Num.link" },
        // Rows that give the same text stop the scan and leave the path as it is.
        { ":IO.AI3.Offset", TNameDirection::ToShort, ":IO.AI3.Offset" },
        // One field and no class code: no holder, nothing converted.
        { "PhoneNum", TNameDirection::ToShort, "PhoneNum" },
        { "", TNameDirection::ToShort, "" },
    };
    for (const TNameCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TranslateName(&m_short, c.path, nullptr, c.direction), c.expected);
    }
}

TEST_F(UnitNames, AUnitOfLongNamesIsSpokenToInLongNamesOnly)
{
    EXPECT_EQ(TranslateName(&m_long, ":System.PhoneNum", nullptr), ":System.PhoneNum");
    EXPECT_EQ(TranslateName(&m_long, ":System.Num", nullptr, TNameDirection::ToLong), ":System.PhoneNum");
    EXPECT_EQ(TranslateName(&m_long, ":Ress.M1.TpInt", nullptr, TNameDirection::ToLong), ":Ress.M1.Delay");
    EXPECT_EQ(TranslateName(&m_long, ":Ress.M1.Grp", nullptr, TNameDirection::ToLong), ":Ress.M1.Class");
    EXPECT_EQ(TranslateName(nullptr, ":System.PhoneNum", nullptr), ":System.PhoneNum") << "no window";
}

TEST_F(UnitNames, WithoutAMirrorNodeTheClassCodeOrAGivenContextNamesTheCategory)
{
    // The holder is absent from the mirror: the class code given for it decides.
    EXPECT_EQ(TranslateName(&m_short, ":Ress.T9.Tempo", nullptr, TNameDirection::ToShort, 769), ":Ress.T9.TpDuree");
    EXPECT_EQ(TranslateName(&m_short, ":Ress.T9.Tempo", nullptr, TNameDirection::ToShort, 0), ":Ress.T9.Tempo");
    EXPECT_EQ(TranslateName(&m_short, "Trace1.Enabled", nullptr, TNameDirection::ToShort, 893), "Trace1.On");
    // A relative path with its holder given.
    TNod* m1 = m_root->FindPath(":Ress.M1");
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(TranslateName(&m_short, "ThrMax", m1), "THigh");
    // A path from the root ignores the context given.
    EXPECT_EQ(TranslateName(&m_short, ":System.ThrMax", m1), ":System.ThrMax");
}

TEST_F(UnitNames, CategoriesByClassCodeAndByName)
{
    struct TCategoryCase {
        const char* path;
        std::int32_t code;
        std::uint8_t category;
    };
    const std::vector<TCategoryCase> cases = {
        { ":Ress.M1", 0, 13 }, // the mirror's class code wins over the one given
        { ":Nowhere", 768, 10 },
        { ":Nowhere", 772, 14 },
        { ":Nowhere", 773, 15 },
        { ":Nowhere", 816, 17 },
        { ":Nowhere", 818, 16 },
        { ":Nowhere", 892, 21 },
        { ":Nowhere", 895, 21 },
        { ":Nowhere", 896, 0 },
        { ":GSM.Crisis", 0, 2 },
        { ":System.Crisis", 0, 5 },
        { ":system", 0, 3 },
        { ":Memory", 0, 4 },
        { ":IO.di4", 0, 7 },
        { ":IO.AI3", 0, 8 },
        { ":Jrnl", 0, 20 },
        { ":Energy", 0, 6 },
        { ":GSM", 0, 1 },
        { ":Diff.W1.State", 0, 19 },
        { ":Other.State", 0, 0 },
        { ":Crisis", 0, 0 },
        { "", 0, 0 },
    };
    for (const TCategoryCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.code));
        EXPECT_EQ(NameCategory(&m_short, c.path, c.code), c.category);
    }
}

TEST_F(UnitNames, EveryRowConvertsBothWaysForItsCategory)
{
    // One holder per category, named so that its name alone gives the category.
    const std::map<int, std::pair<const char*, std::int32_t>> holders = {
        { 1, { ":GSM", 0 } },
        { 2, { ":GSM.Crisis", 0 } },
        { 3, { ":System", 0 } },
        { 4, { ":Memory", 0 } },
        { 5, { ":System.Crisis", 0 } },
        { 6, { ":Energy", 0 } },
        { 7, { ":X.DI1", 0 } },
        { 8, { ":X.AI1", 0 } },
        { 9, { ":X.R", 768 } },
        { 10, { ":X.R", 768 } },
        { 11, { ":X.R", 769 } },
        { 12, { ":X.R", 770 } },
        { 13, { ":X.R", 771 } },
        { 14, { ":X.R", 772 } },
        { 15, { ":X.R", 773 } },
        { 16, { ":X.R", 818 } },
        { 17, { ":X.R", 816 } },
        { 18, { ":X.R", 817 } },
        { 19, { ":Diff.W1.State", 0 } },
        { 20, { ":Jrnl", 0 } },
        { 21, { ":X.R", 894 } },
    };
    // Holders named for their category are found in the mirror; a path alone names no category.
    for (std::string_view path : { "Memory", "Energy", "Jrnl", "X" }) Made(*m_root, path, 0);
    Made(*m_root->FindPath(":System"), "Crisis", 0);
    Made(*m_root->FindPath(":X"), "DI1", 0);
    Made(*m_root->FindPath(":X"), "AI1", 0);
    for (const TNameRow& row : kNameRows) {
        const auto& [holder, code] = holders.at(row.category);
        const std::string longPath = std::string(holder) + "." + row.longName;
        const std::string shortPath = std::string(holder) + "." + row.shortName;
        SCOPED_TRACE(longPath);
        EXPECT_EQ(TranslateName(&m_short, longPath, nullptr, TNameDirection::ToShort, code), shortPath);
        EXPECT_EQ(TranslateName(&m_long, shortPath, nullptr, TNameDirection::ToLong, code), longPath);
    }
}

TEST_F(UnitNames, RandomPathsNeverBreakTheConversion)
{
    std::mt19937 random(105);
    const std::string alphabet = "..::aAiIdDsSyYtTeEmMLlinkK09_ ";
    for (int round = 0; round < 3000; ++round) {
        std::string path;
        const int n = static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) path.push_back(alphabet[random() % alphabet.size()]);
        if (round % 5 == 0) path = ":System." + path;
        for (const TUnitVocabulary* window : { &m_short, &m_long }) {
            for (TNameDirection direction : { TNameDirection::ToShort, TNameDirection::ToLong }) {
                const std::string out
                    = TranslateName(window, path, nullptr, direction, static_cast<std::int32_t>(random() % 1000));
                // Only one field changes: the number of fields stays.
                EXPECT_EQ(std::count(out.begin(), out.end(), '.'), std::count(path.begin(), path.end(), '.'));
            }
        }
    }
}
