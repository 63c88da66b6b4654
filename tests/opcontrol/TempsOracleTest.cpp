// The operating control's date styles against python3's datetime: every instant of the oracle's walk over
// 2000 to 2067 is written by the control as the oracle writes it, and read back to the same seconds.

#include "opcontrol/Temps.h"
#include "support/PeerProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace corvane {
namespace {

std::vector<std::string> SplitBars(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', from)) {
        fields.push_back(line.substr(from, bar - from));
        from = bar + 1;
    }
    fields.push_back(line.substr(from));
    return fields;
}

TEST(TempsOracle, StylesMatchPythonsDatetime)
{
    TPeerProcess peer({ "/usr/bin/python3", PeerScriptPath("date_styles_oracle.py") });
    ASSERT_TRUE(peer.WaitDone(60));
    ASSERT_EQ(peer.ExitCode(), 0) << peer.Output();
    static constexpr std::array<int, 7> kStyles { 2, 7, 8, 9, 10, 14, 12 };
    std::istringstream lines(peer.Output());
    int instants = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = SplitBars(line);
        ASSERT_EQ(fields.size(), kStyles.size() + 1) << line;
        const auto t = static_cast<TKernelTime>(std::stoll(fields[0]));
        for (std::size_t i = 0; i < kStyles.size(); ++i) {
            const auto style = static_cast<DateFormat>(kStyles[i]);
            EXPECT_EQ(TempsToText(t, style), fields[i + 1]) << kStyles[i];
            if (kStyles[i] != 12) {
                EXPECT_EQ(TempsFromText(fields[i + 1], style), t) << fields[i + 1];
            }
        }
        ++instants;
    }
    EXPECT_GT(instants, 400) << "the oracle's walk was cut short";
}

} // namespace
} // namespace corvane
