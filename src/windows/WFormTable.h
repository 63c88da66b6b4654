#pragma once

// The transfer table of a unit's function (kind 850): forty points x -> F(x) kept in five blocks "Tb1" to
// "Tb5" of 64 bytes, eight points a block, each point two IEEE 754 single-precision values, least
// significant byte first; and the import of the points from a TAB-separated text file whose header line
// names the columns "x" and "f(x)".
//
// The import reads at most kTableImportMaxBytes of a file and kTableImportMaxLines of its lines: a larger
// file is refused whole, with its own message.

#include "windows/WFormUnit.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TTablePoint {
    float x = 0;
    float fx = 0;
};

constexpr std::size_t kTableBlockBytes = 64;
constexpr int kTablePointsPerBlock = 8;
constexpr std::size_t kTableImportMaxBytes = 1024 * 1024;
constexpr std::size_t kTableImportMaxLines = 20000;

// The points of a block: eight from a block of 64 bytes; a shorter block gives only its whole points.
[[nodiscard]] std::vector<TTablePoint> ReadTableBlock(std::span<const std::uint8_t> block);
// The 64 bytes of a block from eight points (missing points are 0, extra ones left out).
[[nodiscard]] std::vector<std::uint8_t> WriteTableBlock(std::span<const TTablePoint> points);

// The texts of a point as the import puts them in the grid.
struct TImportedPoint {
    std::string x;
    std::string fx;
};
struct TTableImport {
    bool ok = false;
    std::string message; // the text of the step the import reached
    std::vector<TImportedPoint> points; // those read before the end, from point 1
};
// Imports up to `count` points from the file's text; a text above kTableImportMaxBytes imports nothing.
[[nodiscard]] TTableImport ImportTable(std::string_view text, int count);

// ---- the form -------------------------------------------------------------------------------------------

// The transfer table's form: the input link, the decimal and point counts, the points grid (forty points,
// as many shown as the count says), and the import of a file's points into the grid. The grid's cells are
// edited in place; a validation writes all five blocks.
class TWFormFnct_Table : public TWFormFnct {
public:
    using TWFormFnct::TWFormFnct;
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;
    [[nodiscard]] bool FlushRow(ParamRow& row) override;
    void RowChanged(ParamRow& row) override;
    void NodeToControls() override;
    [[nodiscard]] TStringGrid* Grid() const { return m_grid; }
    [[nodiscard]] TEdit* FileName() const { return m_fileName; }
    // The import button's press: the file named in the edit, into the grid.
    void ImportFile();

protected:
    [[nodiscard]] std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken) override;
    void RowsBuilt() override;

private:
    void ShowPointCount();
    TStringGrid* m_grid = nullptr;
    TEdit* m_fileName = nullptr;
    TSpeedButton* m_import = nullptr;
    int m_decimals = 0;
    int m_points = 2;
};
