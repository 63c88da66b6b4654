#pragma once

// The SQL table actor (542): the result of an SQL text run on the station's SQL database, shown on a synoptic
// page as a paged grid (one row per record, one cell per visible column, a row colour formula, clickable cells
// and a text export) or as a drop-down list whose options come from two of its columns. Its columns (543) are
// children of its columns folder "Item", read from the query's result fields on demand ("Execute" or a write of
// Exec) and then edited one by one; a reading keeps the columns whose Field a result field still names.
//
// Only a text whose first six characters, blank-padded, read "select" (case ignored) fills the grid, the list
// or the export; any other text runs only through Exec. The text and Exec are an administrator's (level 4),
// and every statement runs on a read-only connection unless the settings file says otherwise ("[SQL]
// ActorWrites=True"). Nothing of a result is kept between requests: every drawing runs the query again.
//
// Cells are escaped for the page; a clicked cell posts its value, escaped for its script string, to the
// page's script through the page's form. The actor never owns the database or the page.

#include "synoptic/Syn_Acteur.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TBuffer;
class TSQLCmd;
class TSQLResultSet;
class TNodPropFormula;

namespace TActTableProp {
inline constexpr std::int32_t NbLignes = 14;
inline constexpr std::int32_t Title = 15;
inline constexpr std::int32_t Formula = 16;
inline constexpr std::int32_t Footer = 17;
inline constexpr std::int32_t SurLignes = 18;
inline constexpr std::int32_t Item = 19;
inline constexpr std::int32_t Script = 20;
inline constexpr std::int32_t Exec = 21;
inline constexpr std::int32_t Export = 22;
inline constexpr std::int32_t ExpEnable = 23;
inline constexpr std::int32_t Type = 24;
inline constexpr std::int32_t ColAff = 25;
inline constexpr std::int32_t ColVal = 26;
inline constexpr std::int32_t AutoValid = 27;
inline constexpr std::int32_t Value = 28;
inline constexpr std::int32_t PremLigne = 29;
inline constexpr std::int32_t PremLigneVal = 30;
inline constexpr std::int32_t PremLigneAff = 31;
} // namespace TActTableProp

namespace TActColProp {
inline constexpr std::int32_t Kind = 1;
inline constexpr std::int32_t Enabled = 2;
inline constexpr std::int32_t Title = 3;
inline constexpr std::int32_t Field = 4;
inline constexpr std::int32_t Formula = 5;
inline constexpr std::int32_t Representation = 7;
inline constexpr std::int32_t IconTrue = 8;
inline constexpr std::int32_t IconFalse = 9;
inline constexpr std::int32_t Value = 10;
inline constexpr std::int32_t Width = 11;
inline constexpr std::int32_t Clic = 12;
inline constexpr std::int32_t AlignH = 13;
} // namespace TActColProp

// How a column reads its field into Value.
namespace TActColKind {
inline constexpr std::int8_t None = 0;
inline constexpr std::int8_t Boolean = 1;
inline constexpr std::int8_t Number = 2;
inline constexpr std::int8_t Text = 3;
inline constexpr std::int8_t Blob = 4;
} // namespace TActColKind

// Whether the SQL text is a query: its first six characters, padded with blanks, equal "select" ignoring case.
[[nodiscard]] bool SynSQLIsQuery(std::string_view text);
// The statement that counts the records of a query in the database: the query (without its closing blanks and
// semicolons) inside "SELECT COUNT(*) FROM (" ... ") AS DorvanRows", each on a line of its own so that a closing
// comment of the query stays closed.
std::string SynSQLCountStatement(std::string_view query);

// The actor's SQL text: a BLOB that only an administrator writes.
class TNodPropActSQL : public TNodVarBLOB {
public:
    DORVAN_NOD_CLASS(TNodPropActSQL);
    std::uint8_t WriteLevel() const override;
};

// The actor's Exec command: written by an administrator only.
class TNodPropActExec : public TNodPropProcedure {
public:
    DORVAN_NOD_CLASS(TNodPropActExec);
    std::uint8_t WriteLevel() const override;
};

class TNodWebActColTableau;

// The columns folder "Item" of a table actor: its caption is the actor's; its page lists the columns.
class TNodWebActBDFolderItem : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodWebActBDFolderItem);
    std::string GetCaption() const override;
    void WriteHTMLPage(THTMLPage& html) override;
    // The columns in pre-order.
    std::vector<TNodWebActColTableau*> Columns();
    // The column the request names: its "ITEM" node, else the column at the position its "ITEM" control name
    // gives, else the first; nil without columns.
    TNodWebActColTableau* ColumnFromRequest(THTMLPage& html);
};

// A column of a table actor: its own Boolean value is "Visible".
class TNodWebActColTableau : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActColTableau);
    static constexpr std::int32_t kClassCode = 543;

    std::int8_t Kind() const { return m_kind; }
    bool ColEnabled() const { return m_enabled; }
    const std::string& Title() const { return m_title; }
    const std::string& Field() const { return m_field; }
    const std::string& IconTrue() const { return m_iconTrue; }
    const std::string& IconFalse() const { return m_iconFalse; }
    std::int16_t ColWidth() const { return m_width; }
    bool Clic() const { return m_clic; }
    std::int8_t AlignH() const { return m_alignH; }
    TNodPropFormula* Formula();
    bool HasFormula();

    // The working fields of the record being drawn.
    std::int32_t Position() const { return m_position; }
    void SetPosition(std::int32_t position) { m_position = position; }
    // Reads the field of the current record into Value by Kind; false when the result has no such field.
    [[nodiscard]] bool ReadValue(const TSQLResultSet& rows);
    // The cell text: the Formula's result when there is a formula (after ReadValue), else the field as text.
    std::string CellText(const TSQLResultSet& rows);
    [[nodiscard]] bool BoolValue() const { return m_boolValue; }
    double FloatValue() const { return m_floatValue; }
    const std::string& TextValue() const { return m_textValue; }

    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    void WriteHTMLPage(THTMLPage& html) override;
    void WriteParamRows(THTMLPage& html);

private:
    [[nodiscard]] bool GetValueProp(QodValue& value);
    [[nodiscard]] int FieldIndex(const TSQLResultSet& rows) const;

    std::int8_t m_kind = 0;
    bool m_enabled = true;
    std::string m_title;
    std::string m_field;
    std::int16_t m_representation = 0;
    std::string m_iconTrue;
    std::string m_iconFalse;
    std::int16_t m_width = 100;
    bool m_clic = false;
    std::int8_t m_alignH = 0;
    std::int32_t m_position = 0;
    bool m_boolValue = false;
    double m_floatValue = 0.0;
    std::string m_textValue;
};

class TNodWebActTableau : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActTableau);
    static constexpr std::int32_t kClassCode = 542;
    // The page mode of the export page.
    static constexpr std::int32_t kPageExport = 4;
    // The posted button of "Execute" and of the export page's "Export".
    static constexpr int kButtonExecute = 1;
    static constexpr int kButtonExport = 1;
    // The settings file's switch that lets the actor's statements write.
    static constexpr std::string_view kSettingsSection = "SQL";
    static constexpr std::string_view kSettingsWrites = "ActorWrites";

    std::uint8_t ClassFlags() const override
    {
        return TActorFlag::NoLibAlign | TActorFlag::NoHint | TActorFlag::NoFlags | TActorFlag::NoFlagLinks
            | TActorFlag::NoBackground;
    }
    // The list's value and a clicked cell come from any viewer of the page; the actor checks what it keeps.
    bool ChecksNodeRights() const override { return true; }

    TNodWebActBDFolderItem* Items();
    std::vector<TNodWebActColTableau*> Columns();
    std::string GetScriptText();
    [[nodiscard]] bool IsQuery() { return SynSQLIsQuery(GetScriptText()); }
    std::int16_t NbLignes() const { return m_nbLignes; }
    bool Headings() const { return m_title; }
    bool Footer() const { return m_footer; }
    bool SurLignes() const { return m_surLignes; }
    bool ExpEnable() const { return m_expEnable; }
    std::int16_t Type() const { return m_type; }
    const std::string& Value() const { return m_value; }
    TNodPropFormula* RowFormula();
    // The error of the last statement that failed (empty after one that ran).
    const std::string& LastError() const { return m_lastError; }

    // A command for the actor's statements: read-only unless the settings file allows writes; nil while the
    // database is not connected.
    std::unique_ptr<TSQLCmd> NewCmd();
    // Keeps the command's error (empty when it ran) as the actor's last error.
    void NoteResult(const TSQLCmd& cmd);

    // Reads the columns from the query's result fields, or runs a text that is no query.
    void ReadColumns();
    void WriteDropDown(THTMLPage& html, const WebStyleRec& style);
    void WriteExport(TBuffer& buffer);
    std::string ExportText();

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void WriteParamRows(THTMLPage& html) override;
    void ApplyParamForm(THTMLPage& html) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void WriteValueScript(THTMLPage& html, const WebStyleRec& style) override;
    void SetParam(THTMLPage& html, std::int16_t kind, std::string_view text) override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    [[nodiscard]] bool GetExport(QodValue& value);
    void WriteExportPage(THTMLPage& html);

    std::int16_t m_nbLignes = 0;
    bool m_title = false;
    bool m_footer = false;
    bool m_surLignes = false;
    bool m_expEnable = false;
    std::int16_t m_type = 0;
    std::string m_colAff;
    std::string m_colVal;
    bool m_autoValid = false;
    std::string m_value;
    bool m_premLigne = false;
    std::string m_premLigneVal;
    std::string m_premLigneAff;
    std::string m_lastError;
};

class TNodClassRegistry;
void RegisterTableActorClasses(TNodClassRegistry& registry);
