#pragma once

// The archive records of the summary resource (Ress_Bilan.h): one record holds one summary, a matrix of
// Doubles with one column per time step (an hour of a day, a day of a week, a month or a year, a month of a
// year) and twenty Doubles per column, one per track. The record saves its matrix as the BLOB property
// "Data" (IEEE 754 doubles, least significant byte first, column after column, track 1 to 20 within a
// column); its own value is its text export, never saved. Its page shows the table and downloads the TXT
// and CSV exports; the summary that owns it (its nearest ancestor of class TNodRessBilan) gives the titles,
// formats and colours, and without one a record writes no table and no export.
//
// Safety: a Data BLOB whose size is not exactly the class's matrix size is ignored (a damaged or foreign
// tree never changes the matrix's size); the exports' names come from the record's own name, which the
// summary builds from digits only, and go through the header-safe attachment name.

#include "html/HTMLGrid.h"
#include "kernel/K2Time.h"
#include "web/K2QIL.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBuffer;
class TNodRessBilan;

namespace TBilanRecordProp {
inline constexpr std::int32_t Date = 1;
inline constexpr std::int32_t Rows = 2;
inline constexpr std::int32_t Data = 3;
} // namespace TBilanRecordProp

class TNodBilan : public TNodForWEB {
public:
    DORVAN_NOD_CLASS_PROPS(TNodBilan);

    static constexpr int kTracks = 20;
    // The posted buttons of the record's page.
    static constexpr int kButtonTxt = 25;
    static constexpr int kButtonCsv = 26;

    // ---- what each period class says
    // The period number (TBilanPeriod) of the class.
    virtual int Period() const { return 0; }
    // Columns of the matrix; the first column number (0 for the Day class, 1 for the others).
    virtual int ColumnCount() const { return 0; }
    virtual int FirstColumn() const { return 1; }
    // The time of column c (the row title of tables and exports).
    virtual TKernelTime ColumnTime(int column) const;
    std::size_t MatrixBytes() const { return static_cast<std::size_t>(ColumnCount()) * kTracks * 8; }

    // ---- fields
    TKernelTime Date() const { return m_date; }
    void SetDate(TKernelTime date);
    std::int16_t Rows() const { return m_rows; }
    void SetRows(std::int16_t rows);
    // Value of track 1..20 in column c; 0 outside the matrix.
    double Value(int column, int track) const;
    // Writes the twenty values of column c (nothing outside the matrix).
    void WriteColumn(int column, const double (&values)[kTracks]);
    // The matrix as the Data property gives it; LoadData takes bytes of exactly MatrixBytes() and answers
    // whether it took them.
    void SaveData(TBuffer& out) const;
    [[nodiscard]] bool LoadData(std::string_view bytes);
    // The columns shown and exported, first and last (none when last < first).
    int FirstShown() const { return FirstColumn(); }
    int LastShown() const;

    // The summary that owns the record; nil without one.
    TNodRessBilan* Owner() const;
    // Appends the TXT (TAB) or CSV (";") export; nothing without an owning summary.
    virtual void WriteExport(TBuffer& out, bool csv);
    // Writes the record's table (grid THTMLGridBilan) with the given rows per page.
    virtual void WriteTable(THTMLPage& html, std::int32_t rowsPerPage, bool pager);
    // The file name of an export: the display name without its last four characters and the extension.
    std::string ExportName() const;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    bool ReadData(QodValue& value);
    void WriteData(const QodValue& value);
    void EnsureMatrix();

    TKernelTime m_date = 0;
    std::int16_t m_rows = 0;
    std::vector<double> m_matrix;
    std::unique_ptr<TBuffer> m_dataOut;
};

class TNodBilanDay : public TNodBilan {
public:
    DORVAN_NOD_CLASS(TNodBilanDay);
    int Period() const override { return 0; }
    int ColumnCount() const override { return 24; }
    int FirstColumn() const override { return 0; }
    TKernelTime ColumnTime(int column) const override;
};

class TNodBilanWeek : public TNodBilan {
public:
    DORVAN_NOD_CLASS(TNodBilanWeek);
    int Period() const override { return 1; }
    int ColumnCount() const override { return 7; }
};

class TNodBilanMonth : public TNodBilan {
public:
    DORVAN_NOD_CLASS(TNodBilanMonth);
    int Period() const override { return 2; }
    int ColumnCount() const override { return 31; }
};

class TNodBilanYearDay : public TNodBilan {
public:
    DORVAN_NOD_CLASS(TNodBilanYearDay);
    int Period() const override { return 3; }
    int ColumnCount() const override { return 366; }
};

class TNodBilanYearMonth : public TNodBilan {
public:
    DORVAN_NOD_CLASS(TNodBilanYearMonth);
    int Period() const override { return 4; }
    int ColumnCount() const override { return 12; }
    TKernelTime ColumnTime(int column) const override;
};

// The record's table: one row per column shown, the time and one cell per present track, coloured by the
// track's thresholds.
class THTMLGridBilan : public THTMLGrid {
public:
    THTMLGridBilan(TNodBilan& record, TNodRessBilan& owner, std::int32_t rowsPerPage, bool pager);
    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;

private:
    TNodBilan& m_record;
    TNodRessBilan& m_owner;
    std::int32_t m_text = 0;
    std::int32_t m_back = 0;
    std::int32_t m_below = 0;
    std::int32_t m_above = 0;
    std::vector<int> m_columns; // the column numbers, one per row
};

// The records of one archive folder: icon, period date, a link that opens the record, the name and, from
// level 3, the delete button.
class THTMLGridBilanFolder : public THTMLGrid {
public:
    THTMLGridBilanFolder(TNod& folder, TNodRessBilan& owner, bool manager);
    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;

private:
    TNod& m_folder;
    TNodRessBilan& m_owner;
    bool m_manager;
};

// The script that opens a record's page in the summaries' window ("TGrid").
std::string BilanOpenScript(THTMLPage& html, TNod& record);

void RegisterBilanRecordClasses(TNodClassRegistry& registry);
