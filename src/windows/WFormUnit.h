#pragma once

// The object forms of a remote unit's resources, notifications and functions: the three family bases
// (TWFormRess, TWFormDiff, TWFormFnct) and the resource forms built on TWFormRess, each a declared table of
// rows on the kind form of WParamKinds.h plus the few hooks the table cannot say.
//
// A resource shows a state box of live values beside its rows; a function shows its exit there. Counters
// get a reset button below them. Values shown with a decimal count chosen by another property are kept in
// the form while the operator edits them: a Single shown with that many decimals, or an integer scaled by
// ten to the power of the count (rounded to the nearest, and refused when it does not fit 32 bits).
//
// The measure opens the two-point scaling window (TFormInterpreter), which computes y = Ax + B from two
// points and writes A and B into the measure when the operator validates it.
//
// The forms own none of the nodes they show.

#include "windows/WParamKinds.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- pure rules -----------------------------------------------------------------------------------------

// The line through (x1, y1) and (x2, y2) as the two result texts "A" and "B"; "0", "0" when x1 = x2.
struct TTwoPoint {
    std::string a;
    std::string b;
};
[[nodiscard]] TTwoPoint TwoPointScale(double x1, double x2, double y1, double y2);

// An integer scaled by ten to the power of decimals (0 to 9), as the form shows it: "12345", 2 -> "123,45".
[[nodiscard]] std::string ScaledToText(std::int32_t value, int decimals);
// The scaled integer of a typed text, rounded to the nearest; none when it does not fit 32 bits. A text that
// is not a number reads as 0.
[[nodiscard]] std::optional<std::int32_t> ScaledFromText(std::string_view text, int decimals);

// The text of a cathodic protection's "LastInfo" code.
[[nodiscard]] std::string LastSmsText(int code);

// ---- the state box --------------------------------------------------------------------------------------

// A bold box in the group colour with one caption and one value a line, 21 pixels apart.
class TStateBox {
public:
    enum class TValueAlign : std::uint8_t {
        AfterCaptions, // 5 pixels right of the widest caption
        Fixed,
    };
    TStateBox(TWinControl& parent, TComponent& owner, int left, int top, int width, int height, TValueAlign align,
        int valueX);
    // Adds a line; returns its index.
    int AddLine(const std::string& caption);
    void SetTitle(const std::string& title);
    void SetCaption(int line, const std::string& caption);
    void SetValue(int line, const std::string& value);
    void SetLineVisible(int line, bool visible);
    void Arrange();
    [[nodiscard]] TGroupBox& Box() { return *m_box; }
    [[nodiscard]] int LineCount() const { return static_cast<int>(m_lines.size()); }
    [[nodiscard]] TLabel& Caption(int line) { return *m_lines.at(static_cast<std::size_t>(line)).caption; }
    [[nodiscard]] TLabel& Value(int line) { return *m_lines.at(static_cast<std::size_t>(line)).value; }

private:
    struct TLine {
        TLabel* caption = nullptr;
        TLabel* value = nullptr;
        bool visible = true;
    };
    TComponent& m_owner;
    TGroupBox* m_box = nullptr;
    TValueAlign m_align;
    int m_valueX;
    int m_baseHeight;
    std::vector<TLine> m_lines;
};

// ---- the family bases -----------------------------------------------------------------------------------

// The family forms share the reset-counter button (a Command row below its counter's Label row, id of the
// counter plus one) and the decimal fields.
class TWFormUnit : public TWFormKind {
public:
    using TWFormKind::TWFormKind;

    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;
    [[nodiscard]] bool FlushRow(ParamRow& row) override;
    void RowChanged(ParamRow& row) override;
    void ControlsToNode() override;

protected:
    // A reset button for the counter of the row with the given id: writes 0 (Small or Short) when pressed
    // and confirmed; with leaveToGeneric the engine writes the button's state as a Boolean instead.
    enum class TResetWidth : std::uint8_t {
        Small,
        Short,
        Generic,
    };
    [[nodiscard]] ParamRow ResetRow(const std::string& path, std::uint32_t counterId, TResetWidth width);

    // A field shown with the decimal count of another row.
    enum class TFieldKind : std::uint8_t {
        Single,
        Scaled,
    };
    void AddDecimalField(std::uint32_t id, TFieldKind kind);
    // The row whose Spin gives the decimal count, and its maximum.
    void SetDecimalRow(std::uint32_t id, int max) { m_decimalRow = id, m_decimalMax = max; }
    [[nodiscard]] int Decimals() const { return m_decimals; }
    // Shows every field again with the current count.
    void ShowDecimalFields();
    // The rows of the node's children that the given rows do not show, in a group "Parameters"; none without any.
    [[nodiscard]] std::vector<ParamRow> OtherChildRows(const std::vector<ParamRow>& taken);
    // Gives the push buttons of Command rows that show neither a text nor a picture a picture of their own,
    // so that they can be seen.
    void ShowCommandButtons();
    // A List row: a Custom row made into a drop-down list of the given items.
    void MakeList(ParamRow& row, int x, TWinControl& parent, int y, std::vector<std::string> items);

private:
    struct TField {
        std::uint32_t id = 0;
        TFieldKind kind = TFieldKind::Single;
        double single = 0;
        std::int32_t scaled = 0;
        bool loaded = false;
        std::string refused; // the typed text that does not fit, empty when none
    };
    TField* FindField(std::uint32_t id);
    void ShowField(TField& field);
    struct TReset {
        std::uint32_t id;
        TResetWidth width;
    };
    std::vector<TReset> m_resets;
    std::vector<TField> m_fields;
    std::uint32_t m_decimalRow = 0;
    int m_decimalMax = 0;
    int m_decimals = 0;
};

class TWFormRess : public TWFormUnit {
public:
    TWFormRess(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    // The text of the state box's "Status" line: the text of the resource's child "State".
    [[nodiscard]] virtual std::string StateText();
    void NodeToControls() override;
    [[nodiscard]] TStateBox* StateBox() { return m_state.has_value() ? &*m_state : nullptr; }
    // The index of a state box line, -1 when it is not shown.
    [[nodiscard]] int StateLine(std::string_view property) const;

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
    void RowsBuilt() override;
    // The rows of the group "Parameters" (opened, left open for the trailing rows).
    [[nodiscard]] virtual std::vector<ParamRow> ParameterRows();
    // The counter offers three event modes only.
    [[nodiscard]] virtual bool ShortEventList() { return false; }
    // Extra state lines: caption and property, after the base lines.
    [[nodiscard]] virtual std::vector<std::pair<std::string, std::string>> ExtraStateLines() { return {}; }
    virtual void StateBoxMade(TStateBox& box) { (void)box; }
    [[nodiscard]] TNod* Child(std::string_view name);

private:
    std::optional<TStateBox> m_state;
    struct TStateLine {
        std::string property;
        int line = 0;
        bool delay16 = false; // the unsigned 16-bit value, else the unit's text
    };
    std::vector<TStateLine> m_stateLines;
};

class TWFormDiff : public TWFormUnit {
public:
    TWFormDiff(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;
    [[nodiscard]] bool FlushRow(ParamRow& row) override;

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
    void RowsBuilt() override;
    // The rows of the derived form, after the base's.
    [[nodiscard]] virtual std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken);
};

class TWFormFnct : public TWFormUnit {
public:
    TWFormFnct(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    void NodeToControls() override;
    [[nodiscard]] TStateBox* StateBox() { return m_state.has_value() ? &*m_state : nullptr; }

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
    void RowsBuilt() override;
    [[nodiscard]] virtual std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken);

private:
    std::optional<TStateBox> m_state;
};

// ---- the resource forms ---------------------------------------------------------------------------------

class TWFormRess_Sign : public TWFormRess {
public:
    using TWFormRess::TWFormRess;

protected:
    [[nodiscard]] std::vector<ParamRow> ParameterRows() override;
};

class TWFormRess_Tele : public TWFormRess {
public:
    using TWFormRess::TWFormRess;
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    void RowChanged(ParamRow& row) override;
    void NodeToControls() override;
    [[nodiscard]] bool EdgeMode() const { return m_edge; }

protected:
    [[nodiscard]] std::vector<ParamRow> ParameterRows() override;

private:
    void ApplyMode();
    bool m_edge = false;
};

class TFormInterpreter;

class TWFormRess_Mes : public TWFormRess {
public:
    TWFormRess_Mes(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    void ChildFormRemoved(TWActiveForm& child) override;
    [[nodiscard]] TSpeedButton* ScaleButton() const { return m_scaleButton; }
    [[nodiscard]] TFormInterpreter* Interpreter() const { return m_interpreter; }
    // The scaling button's press: validates the pending changes, then opens the window (or shows it).
    void OpenInterpreter();

protected:
    [[nodiscard]] std::vector<ParamRow> ParameterRows() override;

private:
    TSpeedButton* m_scaleButton = nullptr;
    TFormInterpreter* m_interpreter = nullptr;
};

class TWFormRess_Cpt : public TWFormRess {
public:
    TWFormRess_Cpt(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);

protected:
    [[nodiscard]] std::vector<ParamRow> ParameterRows() override;
    [[nodiscard]] bool ShortEventList() override { return true; }
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> ExtraStateLines() override;
};

class TWFormRess_CDebit : public TWFormRess {
public:
    using TWFormRess::TWFormRess;
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;
    [[nodiscard]] bool FlushRow(ParamRow& row) override;
    void RowChanged(ParamRow& row) override;

protected:
    [[nodiscard]] std::vector<ParamRow> ParameterRows() override;

private:
    void ApplyMode(int mode);
};

class TWFormRess_PCathodique : public TWFormRess {
public:
    TWFormRess_PCathodique(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    void NodeToControls() override;
    [[nodiscard]] TStateBox* Statistics() { return m_stats.has_value() ? &*m_stats : nullptr; }

protected:
    [[nodiscard]] std::vector<ParamRow> ParameterRows() override;
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> ExtraStateLines() override;
    void StateBoxMade(TStateBox& box) override;

private:
    std::optional<TStateBox> m_stats;
};

// ---- the two-point scaling window -----------------------------------------------------------------------

class TFormInterpreter : public TWActiveNodForm {
public:
    TFormInterpreter(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node);
    // The measured channel's input mode: 0 direct, 1 voltage 0-20 V, 2 current 0-20 mA.
    [[nodiscard]] int InputMode() const { return m_mode; }
    void Compute();
    void BpValiderClick();
    void BpAnnulerClick();

    TEdit& EdY2;
    TEdit& EdY1;
    TEdit& EdXMin;
    TEdit& EdXMax;
    TEdit& EdA;
    TEdit& EdB;
    TButton& BpValider;
    TButton& BpAnnuler;

    void NodeToControls() override;

protected:
    void Step(TFormStep kind) override;

private:
    int m_mode = 0;
    bool m_built = false;
    bool m_validate = false;
};

// Makes the object form of one of the family classes by its class name; none for the forms not declared
// here (they stay the kind form of WParamKinds.h).
[[nodiscard]] TWActiveNodExplore* MakeUnitForm(
    const std::string& className, TWinControl& parent, TWActiveForm& owner, TNod& node, TKindLayout layout);
