#include "windows/WFormTable.h"

#include "kernel/K2Intl.h"
#include "kernel/K2ToolStr.h"

#include <algorithm>
#include <bit>
#include <cctype>

namespace {

constexpr std::uint32_t kTextNotFound = 9342000; // "Fichier non trouvé !"
constexpr std::uint32_t kTextNoX = 9342100; // "La colonne de x non trouvée !"
constexpr std::uint32_t kTextNoFx = 9342200; // "La colonne de f(x) non trouvée !"
constexpr std::uint32_t kTextApart = 9342300; // "Le numéro de ligne x et f(x) différent !"
constexpr std::uint32_t kTextReadError = 9342400; // "Erreur durant la lecture du Tableau !"
constexpr std::uint32_t kTextImported = 9342500; // "Import réussi !"
constexpr std::uint32_t kTextTooLarge = 9342600; // "Fichier trop grand !"

float SingleAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8
        | static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    return std::bit_cast<float>(bits);
}

void PutSingle(std::vector<std::uint8_t>& out, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
        return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
    });
}

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// The line holding a field equal to the header, and the header's column (from 0); -1 when none.
int FindHeader(const std::vector<std::string_view>& lines, std::string_view header, std::size_t& column)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = Fields(lines[i]);
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (SameText(fields[f], header)) {
                column = f;
                return static_cast<int>(i);
            }
    }
    return -1;
}

} // namespace

std::vector<TTablePoint> ReadTableBlock(std::span<const std::uint8_t> block)
{
    std::vector<TTablePoint> points;
    for (std::size_t at = 0; at + 8 <= std::min(block.size(), kTableBlockBytes); at += 8)
        points.push_back({ SingleAt(block, at), SingleAt(block, at + 4) });
    return points;
}

std::vector<std::uint8_t> WriteTableBlock(std::span<const TTablePoint> points)
{
    std::vector<std::uint8_t> out;
    out.reserve(kTableBlockBytes);
    for (int i = 0; i < kTablePointsPerBlock; ++i) {
        const TTablePoint point
            = static_cast<std::size_t>(i) < points.size() ? points[static_cast<std::size_t>(i)] : TTablePoint {};
        PutSingle(out, point.x);
        PutSingle(out, point.fx);
    }
    return out;
}

TTableImport ImportTable(std::string_view text, int count)
{
    TTableImport result;
    result.message = IntlText(kTextNotFound);
    if (text.empty()) return result;
    if (text.size() > kTableImportMaxBytes) {
        result.message = IntlText(kTextTooLarge);
        return result;
    }
    // Lines end at CR (dropped; a following LF stays at the start of the next line), at most 255 characters.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size() && lines.size() < kTableImportMaxLines) {
        const std::size_t cr = text.find('\r', start);
        const std::size_t end = cr == std::string_view::npos ? text.size() : cr;
        lines.push_back(text.substr(start, std::min<std::size_t>(end - start, 255)));
        start = end + 1;
    }
    result.message = IntlText(kTextNoX);
    std::size_t xColumn = 0;
    const int xLine = FindHeader(lines, "x", xColumn);
    if (xLine < 0) return result;
    result.message = IntlText(kTextNoFx);
    std::size_t fxColumn = 0;
    const int fxLine = FindHeader(lines, "f(x)", fxColumn);
    if (fxLine < 0) return result;
    result.message = IntlText(kTextApart);
    if (fxLine != xLine) return result;
    result.message = IntlText(kTextReadError);
    int remaining = std::clamp(count, 0, 40);
    for (std::size_t i = static_cast<std::size_t>(xLine) + 1; i < lines.size() && remaining > 0; ++i) {
        const std::vector<std::string_view> fields = Fields(lines[i]);
        const std::string x = xColumn < fields.size() ? StrKeepNumeric(fields[xColumn]) : std::string();
        if (x.empty()) continue;
        const std::string fx = fxColumn < fields.size() ? StrKeepNumeric(fields[fxColumn]) : std::string();
        result.points.push_back({ x, fx });
        --remaining;
    }
    if (remaining == 0) {
        result.ok = true;
        result.message = IntlText(kTextImported);
    }
    return result;
}
