#include "entries/FuzzUnitForms.h"

#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "platform/os/Check.h"
#include "windows/WFormModem.h"
#include "windows/WFormPlan.h"
#include "windows/WFormSystem.h"
#include "windows/WFormSystemObjects.h"
#include "windows/WFormTable.h"
#include "windows/WFormUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

void FuzzUnitForms(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    const int decimals = bytes[0] % 10;
    const int paint = bytes[0] >> 6;
    const std::string text(reinterpret_cast<const char*>(bytes.data() + 1), bytes.size() - 1);

    // The programme: every quarter reads as -1 to 3; painting one changes its digit alone, and reads back.
    for (int q = -1; q <= kQuarters; ++q) {
        const int before = QuartValue(text, q);
        Check(before >= -1 && before <= 3, "FuzzUnitForms: a quarter outside -1 to 3");
        std::string painted = text;
        const bool set = SetQuartValue(painted, q, paint);
        Check(set == (before >= 0), "FuzzUnitForms: a quarter without a digit was painted, or one with none");
        Check(painted.size() == text.size(), "FuzzUnitForms: painting changed the programme's length");
        if (!set) {
            Check(painted == text, "FuzzUnitForms: a refused paint changed the programme");
            continue;
        }
        Check(QuartValue(painted, q) == paint, "FuzzUnitForms: a painted quarter does not read back");
        Check(QuartValue(painted, q ^ 1) == QuartValue(text, q ^ 1), "FuzzUnitForms: the digit's other quarter moved");
        for (std::size_t i = 0; i < text.size(); ++i)
            if (i != static_cast<std::size_t>(q / 2))
                Check(painted[i] == text[i], "FuzzUnitForms: another digit moved");
    }

    // A counter's entry: the nearest scaled integer, or nothing when it does not fit 32 bits.
    if (const std::optional<std::int32_t> scaled = ScaledFromText(text, decimals)) {
        const double wanted = StrToFloatS(text) * std::pow(10.0, decimals);
        Check(std::fabs(static_cast<double>(*scaled) - wanted) <= 0.5 + 1e-6 * std::fabs(wanted),
            "FuzzUnitForms: a scaled integer is not the nearest");
        (void)ScaledToText(*scaled, decimals);
    }

    // The system form's readers: a unit clock that reads prints back the same; an appointment that is booked
    // has a date that prints; any end-of-life text gives a text.
    if (const std::optional<std::int64_t> clock = UnitClockSeconds(text))
        Check(SecondsToText(static_cast<TKernelTime>(*clock), kDateLong) == text,
            "FuzzUnitForms: a unit clock does not print back as it was read");
    const TAppointment appointment = ReadAppointment(text);
    if (appointment.booked)
        Check(!SecondsToText(static_cast<TKernelTime>(appointment.utc), kDateLong).empty(),
            "FuzzUnitForms: a booked appointment without a date");
    (void)EndOfLifeText(text);

    // The transfer table: a block's points write back to the same bytes; an import gives at most its count.
    const std::span<const std::uint8_t> rest = bytes.subspan(1);
    const std::vector<TTablePoint> points = ReadTableBlock(rest);
    Check(points.size() == std::min<std::size_t>(rest.size(), kTableBlockBytes) / 8, "FuzzUnitForms: block points");
    if (rest.size() >= kTableBlockBytes) {
        const std::vector<std::uint8_t> written = WriteTableBlock(points);
        Check(std::equal(written.begin(), written.end(), rest.begin()), "FuzzUnitForms: a block does not write back");
    }
    const TTableImport import = ImportTable(text, bytes[0] % 41);
    Check(import.points.size() <= static_cast<std::size_t>(bytes[0] % 41), "FuzzUnitForms: more points than asked");

    // The modem's history: at most ten codes, each 1 to 255 or unknown, in either width.
    for (const int digits : { 2, 3 }) {
        const std::vector<int> codes = ReadLastInfo(text, digits);
        Check(codes.size() <= 10, "FuzzUnitForms: more than ten modem codes");
        for (const int code : codes)
            Check(code == kLastInfoUnknown || (code >= 1 && code <= 255), "FuzzUnitForms: a modem code out of range");
        Check(ModemHistoryLines(text, digits == 2 ? 2 : 3).size() == codes.size(), "FuzzUnitForms: history lines");
    }

    // The current quarter for any clock and offset.
    std::int64_t seconds = 0;
    std::int32_t offset = 0;
    std::memcpy(&seconds, bytes.data() + 1, std::min<std::size_t>(sizeof seconds, bytes.size() - 1));
    if (bytes.size() > 1 + sizeof seconds)
        std::memcpy(&offset, bytes.data() + 1 + sizeof seconds,
            std::min<std::size_t>(sizeof offset, bytes.size() - 1 - sizeof seconds));
    seconds /= 4; // away from the ends of the range, where the offset would overflow it
    const int quarter = CurrentQuarter(seconds, offset);
    Check(quarter >= 0 && quarter < kQuarters, "FuzzUnitForms: a current quarter outside the day");
}
