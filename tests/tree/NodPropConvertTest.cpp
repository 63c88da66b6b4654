#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropConvert.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Makes English current for the life of the object and then puts back the language that was.
class TEnglishTexts {
public:
    TEnglishTexts() { IntlSetLanguage(kLanguageEnglish); }
    ~TEnglishTexts() { IntlSetLanguage(m_before); }
    TEnglishTexts(const TEnglishTexts&) = delete;
    TEnglishTexts& operator=(const TEnglishTexts&) = delete;

private:
    int m_before = IntlLanguage();
};

struct TRawCase {
    std::uint8_t kind;
    std::int32_t raw;
    double expected;
};

TEST(ConvertRawValue, EveryKindAgainstTheTables)
{
    const TRawCase cases[] = {
        { 0, -7, -7.0 },
        { 0, 123456, 123456.0 },
        { 9, 42, 42.0 }, // an unknown kind converts as none
        { 4, 8000, 11.0 }, // 8000 * 0.001375
        { 5, 16000, 20.0 }, // 16000 * 0.00125
        { 4, -8000, -11.0 },
        // CTN: the first breakpoint at most r picks the segment.
        { 1, 5000, -30.0 }, // segment 0: 5000 * -0.025 + 95
        { 1, 4720, -23.0 }, // segment 0: 4720 * -0.025 + 95 = -118 + 95
        { 1, 4719, -22.782 }, // segment 1: 4719 * -0.018 + 62.16 = -84.942 + 62.16
        { 1, 2400, 16.08 }, // p3 = 2400 is the first at most r: segment 2, 2400 * -0.016 + 54.48 = -38.4 + 54.48
        { 1, 960, 49.92 }, // segment 4: 960 * -0.02925 + 78 = -28.08 + 78
        { 1, 959, 0.0 }, // segment 5: slope and offset 0
        { 1, 500, 0.0 },
        { 1, 0, 0.0 },
        { 1, 5001, kConvertAboveRange },
        { 1, -1, kConvertBelowRange },
        // Pt100
        { 3, 12480, 850.394 }, // segment 0: 12480 * 0.1045 - 453.766 = 1304.16 - 453.766
        { 3, 7905, 399.9875 }, // segment 2: 7905 * 0.0931 - 335.968 = 735.9555 - 335.968
        { 3, 592, -199.9904 }, // segment 7: 592 * 0.0758 - 244.864 = 44.8736 - 244.864
        { 3, 591, kConvertAboveRange }, // below the last breakpoint: segment 8
        { 3, 0, kConvertAboveRange },
        { 3, 12481, kConvertAboveRange },
        { 3, -5, kConvertBelowRange },
        // Pt1000
        { 6, 6052, 300.0428 }, // segment 0: 6052 * 0.0989 - 298.5 = 598.5428 - 298.5
        { 6, 3500, 55.85 }, // segment 4 (3480 <= 3500 < 3524): 3500 * 0.0909 - 262.3 = 318.15 - 262.3
        { 6, 536, -199.944 }, // segment 7: 536 * 0.0835 - 244.7 = 44.756 - 244.7
        { 6, 535, kConvertAboveRange },
        { 6, 6053, kConvertAboveRange },
        // 0-2250 ohms: r / 2.855 - 15, clamped.
        { 7, 10000, 2250.0 }, // 3502.6 - 15, clamped
        { 7, 0, 0.0 }, // -15, clamped
        { 7, 2898, 1000.061296 }, // 2898 / 2.855 - 15 = 1015.061296 - 15
        { 7, std::numeric_limits<std::int32_t>::min(), 0.0 },
        // Nickel of R = 2898 / 2.855 - 15 = 1000.061296 ohms: y = 10.00061296, n = 10, f = 0.00061296.
        // 5000 ppm/K: t0 = 0, tp = 10.99215, tm = -11.604: f * (22.59615 + f * -0.61185) = 0.0138503
        { 2, 2898, 0.0138503 },
        // 6180 ppm/K: t0 = 0, tp = 8.92245, tm = -9.327: f * (18.24945 + f * -0.40455) = 0.0111860
        { 8, 2898, 0.0111860 },
        { 2, 0, 0.0 }, // R = -15: out of the table
        { 8, std::numeric_limits<std::int32_t>::max(), 0.0 },
    };
    for (const TRawCase& c : cases) {
        const double got = ConvertRawValueOfKind(c.kind, c.raw);
        if (c.expected == kConvertAboveRange || c.expected == kConvertBelowRange)
            EXPECT_EQ(got, c.expected) << int { c.kind } << " " << c.raw;
        else
            EXPECT_NEAR(got, c.expected, 1e-5) << int { c.kind } << " " << c.raw;
    }
}

TEST(ConvertRawValue, TablesAreNearlyContinuousAtTheirBreakpoints)
{
    // Neighbouring segments meet within half a degree (the worst, Pt1000 at 3480, by 0.48): a wrong
    // sign or a slipped digit in a table would not.
    for (std::int32_t p : { 4720, 3680, 2400, 1440 })
        EXPECT_NEAR(ConvertRawValueOfKind(1, p), ConvertRawValueOfKind(1, p - 1), 0.5) << p;
    for (std::int32_t p : { 11044, 9516, 7905, 6210, 4432, 3200, 2570 })
        EXPECT_NEAR(ConvertRawValueOfKind(3, p), ConvertRawValueOfKind(3, p - 1), 0.5) << p;
    for (std::int32_t p : { 5365, 4701, 4043, 3524, 3480, 2883, 2033 })
        EXPECT_NEAR(ConvertRawValueOfKind(6, p), ConvertRawValueOfKind(6, p - 1), 0.5) << p;
}

struct TOhmCase {
    double ohms;
    double expected;
};

TEST(ResistanceToTemperature, NickelTables)
{
    const TOhmCase at5000[] = {
        { 1000, 0.0 },
        { 800, -47.7008 }, // n = 8, f = 0: the table point
        { 2000, 180.4291 }, // n = 20, f = 0
        // 1050 ohms: n = 10, f = 0.5, t0 = 0, tp = 10.99215, tm = -11.604:
        // 0 + 0.5 * (22.59615 + 0.5 * (-0.61185)) = 0.5 * 22.290225 = 11.1451125
        { 1050, 11.1451125 },
        // 2099.99: n = 20, f = 0.9999: t0 = 180.4291, tp = 97.4038, tm = 82.77265:
        // 180.4291 + 0.9999 * (14.63115 + 0.9999 * -0.25265) = 180.4291 + 14.3770874 = 194.8061874
        { 2099.99, 194.8061874 },
        { 799, 0.0 }, // n = 7
        { 2100, 0.0 }, // n = 21
        { -1000, 0.0 },
        { std::nan(""), 0.0 },
        { std::numeric_limits<double>::infinity(), 0.0 },
        { -std::numeric_limits<double>::infinity(), 0.0 },
        { 1e300, 0.0 },
    };
    for (const TOhmCase& c : at5000) EXPECT_NEAR(NickelToTemperature(true, c.ohms), c.expected, 1e-4) << c.ohms;
    const TOhmCase at6180[] = {
        { 1000, 0.0 },
        { 1500, 82.6394 },
        // 950 ohms: n = 9, f = 0.5, t0 = -18.654, tp = 0, tm = -19.1238:
        // -18.654 + 0.5 * (19.1238 + 0.5 * (-19.1238 + 18.654)) = -18.654 + 0.5 * 18.8889 = -9.20955
        { 950, -9.20955 },
        { 799.999, 0.0 },
        { 2100, 0.0 },
    };
    for (const TOhmCase& c : at6180) EXPECT_NEAR(NickelToTemperature(false, c.ohms), c.expected, 1e-4) << c.ohms;
}

TEST(ResistanceToTemperature, PlatinumScales)
{
    const TOhmCase pt100[] = {
        { 100, 0.0 },
        { 80, -50.781 },
        { 190, 238.756 },
        { 79.99, 0.0 }, // n = 7
        { 200, 0.0 }, // n = 20
        { std::nan(""), 0.0 },
    };
    for (const TOhmCase& c : pt100) EXPECT_NEAR(PlatinumToTemperature(false, c.ohms), c.expected, 1e-4) << c.ohms;
    // 138.5 ohms, the Pt100's resistance at 100 degrees: y = 13.85, n = 13, f = 0.85, t0 = 77.66,
    // tp = 103.958 / 2 = 51.979, tm = 51.571 / 2 = 25.7855:
    // 77.66 + 0.85 * (26.1935 + 0.85 * 0.1045) = 77.66 + 0.85 * 26.282325 = 99.99997625
    EXPECT_NEAR(PlatinumToTemperature(false, 138.5), 99.99997625, 1e-6);
    EXPECT_NEAR(PlatinumToTemperature(true, 1385), 99.99997625, 1e-6);
    EXPECT_NEAR(PlatinumToTemperature(true, 1000), 0.0, 1e-12);
    EXPECT_EQ(PlatinumToTemperature(true, 2000), 0.0); // n = 20
    EXPECT_EQ(PlatinumToTemperature(true, 799.9), 0.0);
}

TEST(ConvertKind, NamesAndResistiveKinds)
{
    TEnglishTexts english;
    EXPECT_EQ(ConvertKindName(0), "No");
    EXPECT_EQ(ConvertKindName(9), "No");
    EXPECT_EQ(ConvertKindName(255), "No");
    EXPECT_EQ(ConvertKindName(7), "0-2250 Ohms");
    const bool resistive[] = { false, true, true, true, false, false, true, true, true, false };
    for (std::uint8_t kind = 0; kind <= 9; ++kind)
        EXPECT_EQ(ConvertKindIsResistive(kind), resistive[kind]) << int { kind };
}

class ConvertProperty : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        host = Add(*root, "Host");
        root->Run();
        prop = static_cast<TNodPropConvert*>(host->AddPropNamed(1, TNodPropConvert::StaticClass(), 0xB7, "Convert"));
    }
    TEnglishTexts english;
    TNod* host = nullptr;
    TNodPropConvert* prop = nullptr;
};

TEST_F(ConvertProperty, WritesAreSaturatedThenClampedAndNotifiedOnlyOnAChange)
{
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->GetSmall(), 0) << "0 on creation";
    prop->Command(TNodCommand::Start); // only a running node tells its subscribers
    TChangeCounter counter;
    ASSERT_TRUE(prop->Subscribe(counter));
    const int subscribed = counter.changes;
    struct TWrite {
        std::int32_t written;
        std::int8_t stored;
    };
    const TWrite writes[]
        = { { 3, 3 }, { 9, 8 }, { 300, 8 } /* saturated to 127, then clamped */, { -5, 0 }, { -300, 0 }, { 6, 6 } };
    for (const TWrite& w : writes) {
        EXPECT_TRUE(prop->SetLong(w.written));
        EXPECT_EQ(prop->GetSmall(), w.stored) << w.written;
    }
    // 3, 8, 0, 6: four changes; 300 after 9 and -300 after -5 change nothing.
    EXPECT_EQ(counter.changes - subscribed, 4);
    EXPECT_TRUE(prop->SetLong(6));
    EXPECT_EQ(counter.changes - subscribed, 4) << "writing the present kind notifies nothing";
    EXPECT_TRUE(prop->SetValueText("2"));
    EXPECT_EQ(prop->Kind(), 2);
}

TEST_F(ConvertProperty, ConvertsByItsKind)
{
    EXPECT_TRUE(prop->SetLong(3));
    EXPECT_NEAR(ConvertRawValue(*prop, 592), -199.9904, 1e-9);
    EXPECT_TRUE(ConvertIsResistive(*prop));
    EXPECT_TRUE(prop->SetLong(4));
    EXPECT_DOUBLE_EQ(ConvertRawValue(*prop, 8000), 11.0);
    EXPECT_FALSE(ConvertIsResistive(*prop));
}

TEST_F(ConvertProperty, OptionListMarksThePresentKind)
{
    EXPECT_TRUE(prop->SetLong(3));
    EXPECT_EQ(ConvertKindOptions(*prop),
        "0=No|1=CTN|2=Ni1000 (5000 ppm/K)|#3=Pt100|4=Volt|5=Ampere|6=Pt1000|7=0-2250 Ohms|8=Ni1000 (6180 ppm/K)|");
    EXPECT_TRUE(prop->SetLong(0));
    EXPECT_EQ(ConvertKindOptions(*prop).substr(0, 8), "#0=No|1=");
    IntlSetLanguage(kLanguageFrench);
    EXPECT_EQ(ConvertKindOptions(*prop).substr(0, 9), "#0=Non|1=");
}

TEST(ConvertRegistry, CodeTwentyNineIsTheConversionProperty)
{
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    EXPECT_EQ(&registry.NodClassFromCode(29), &TNodPropConvert::StaticClass());
    EXPECT_EQ(registry.NodKindFromCode(29), 5);
    EXPECT_TRUE(TNodPropConvert::StaticClass().InheritsFrom(TNodPropVirtualSmall::StaticClass()));
}

} // namespace
