#pragma once

// The parameter forms of a remote unit's objects. A kind form derives from TWActiveNodExplore,
// declares its rows as a table of ParamRow and lays them out; the engine builds the controls in columns
// and group boxes, fills them from the node values on every refresh, checks every typed value and
// writes them back in two passes when the operator validates, carries the Validate / Refresh / Delete
// tool bar, and hands the dialogue with the unit the next node to read.
//
// A value that does not fit its node is refused as a whole: the form shows the reason, keeps what was
// typed and stays in edit mode, and no row of that validation reaches the tree.
//
// The form never owns the nodes it shows; its controls are components of the form.

#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclGraphics.h"
#include "platform/vcl/VclStdCtrls.h"
#include "winframe/WActive.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TParamToolBarForm;

enum class TRowKind : std::uint8_t {
    GroupBegin = 1,
    GroupEnd = 2,
    Title = 3,
    Label = 4,
    Text = 5,
    HookChoice = 6,
    Number = 7,
    Check = 8,
    Command = 9,
    Picture = 10,
    Link = 11,
    EventMode = 12,
    Digit = 13,
    Diffusion = 14,
    Resource = 15,
    Level = 16,
    PlanningLink = 17,
    CaptionOnly = 18,
    StatusInfo = 19,
    Period = 20,
    SamplePeriod = 21,
    Custom = 22,
};

// The options a kind reads (the others stay zero).
struct TRowOptions {
    std::uint8_t decimals = 0; // Label, Text: cut after the comma (0: no cut)
    std::uint8_t isUnsigned = 0; // Label, Text, Number
    std::uint8_t maxLength = 0; // Text
    std::uint8_t password = 0; // Text
    std::int32_t min = 0; // Number
    std::int32_t max = 0;
    std::int32_t increment = 0;
    std::uint8_t confirm = 0; // Command
    std::uint32_t confirmText = 0;
    std::uint32_t buttonCaption = 0;
    std::uint32_t picture = 0; // Picture
    std::uint8_t invert = 0;
    std::uint8_t noReverse = 0; // Link
    std::uint8_t booleanOnly = 0;
    std::uint8_t nonBooleanOnly = 0;
    std::uint8_t plainCounterDelta = 0;
    std::uint8_t shortList = 0; // EventMode
    std::uint8_t planningItself = 0; // PlanningLink
    std::uint8_t fullWidth = 0; // Custom
};

// One row of a kind form's table.
struct ParamRow {
    TRowKind kind = TRowKind::Label;
    std::uint32_t caption = 0; // text number; 0: the caption of the row's node
    std::string path; // "" none, "." the form's node, ":..." absolute, else relative
    std::uint32_t hint = 0;
    std::uint32_t unitText = 0;
    std::uint32_t glyph = 0;
    std::uint32_t tag = 0;
    std::uint16_t width = 0;
    std::uint8_t onlyTouched = 0;
    std::uint8_t changed = 0;
    std::uint8_t keepWithoutNode = 0;
    std::uint8_t secondPass = 0;
    TRowOptions options;
    // Set by a form's CreateRowControl: the pixels the row takes beyond the usual 23 (negative: fewer).
    std::int16_t extraHeight = 0;

    // Filled by the layout.
    TControl* control = nullptr;
    TLabel* captionLabel = nullptr;
    TLabel* unitLabel = nullptr;
    TCheckBox* reverseBox = nullptr; // link rows
    bool touched = false;
    // Picker rows: the root path of each item's object ("" for none), in item order.
    std::vector<std::string> itemPaths;
};

// A row of a table, in one expression.
[[nodiscard]] ParamRow Row(TRowKind kind, std::uint32_t caption, std::string path, TRowOptions options = {});

// The forms' own row tables write a row a line: `using FormRows::R;` in a form's file.
namespace FormRows {
// A row with the form's own tag for it (0 for none).
[[nodiscard]] ParamRow R(
    TRowKind kind, std::uint32_t caption, std::string path, std::uint32_t tag = 0, TRowOptions options = {});
} // namespace FormRows

// ---- pure rules of the row kinds ----------------------------------------------------------------------

[[nodiscard]] TColor LevelColour(int level);
// The unit's GSM status text of a code (0 to 120), else "Error: <code>".
[[nodiscard]] std::string GsmStatusText(int code);
// The fixed choice lists, item index = stored value.
[[nodiscard]] std::vector<std::string> EventModeTexts(bool shortList);
[[nodiscard]] std::vector<std::string> PeriodTexts();
[[nodiscard]] std::vector<std::string> SamplePeriodTexts();
// The range of a Number row's spin edit.
void SpinRange(const TRowOptions& options, std::int32_t& min, std::int32_t& max);
// The value text a row shows for its node (Unsigned: the 32-bit value read as unsigned).
[[nodiscard]] std::string RowValueText(const ParamRow& row, TNod* node);
// What a Text or Label row shows: Yes/No for a Boolean in a label, the value text cut after the comma.
[[nodiscard]] std::string RowDisplayText(const ParamRow& row, TNod* node, bool asLabel);
// Checks a text typed into a Text or Number row for its node; empty when it may be written.
[[nodiscard]] std::string CheckRowText(const ParamRow& row, const TNod& node, std::string_view text);
// Writes a checked text into the node (Unsigned rows by the node's integer type).
void SetRowValueFromText(const ParamRow& row, TNod& node, std::string_view text);

// ---- the dialogue with the unit, as the forms see it ----------------------------------------------

// What the forms read of the connected unit (the parametering window's description of it).
struct TUnitTraits {
    std::uint8_t options = 0; // option flags; 8: the unit has the IP option
    bool version2 = false; // version 2.01.00 or later
    std::uint8_t major = 0;
    std::int32_t clockOffset = 0; // seconds of PC local time minus unit time
    bool phoneMedium = false;
};

// The dialogue form of the parametering window answers these; without one, link rows write nothing
// and every form is active.
class TParamDialogue {
public:
    virtual ~TParamDialogue() = default;
    [[nodiscard]] virtual TUnitTraits UnitTraits() { return {}; }
    // The system form sets the offset of the unit's clock (seconds of PC local time minus unit time).
    virtual void SetClockOffset(std::int32_t offset) { (void)offset; }
    // The maintenance form tells the window that the unit will restart (its structure is then read again).
    virtual void SetRestartExpected() { }
    [[nodiscard]] virtual bool IsNodeQueued(const TNod& node) = 0;
    virtual void SetLink(std::string_view linkPath, std::int32_t classCode, std::string_view targetPath) = 0;
    [[nodiscard]] virtual std::string TranslatePath(std::string_view path, const TNod* node)
    {
        (void)node;
        return std::string(path);
    }
    [[nodiscard]] virtual bool HasPendingValue(std::string_view path) { return (void)path, false; }
    virtual void QueuePendingValue(std::string_view path, std::string_view value) { (void)path, (void)value; }
    [[nodiscard]] virtual bool IsPathQueued(std::string_view path) { return (void)path, false; }
};
// The open dialogue, none when no unit is being parametered. Not owned.
void SetParamDialogue(TParamDialogue* dialogue);
[[nodiscard]] TParamDialogue* ParamDialogue();

// ---- the engine ---------------------------------------------------------------------------------------

class TWActiveNodExplore : public TWActiveNodForm {
public:
    TWActiveNodExplore(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm,
        const TNodClass* requiredClass, TNod* node);
    ~TWActiveNodExplore() override;

    // Rows of the table. While a pass walks the rows they wait and join at the next tick.
    void AddRows(std::span<const ParamRow> rows, bool toTail);
    void AddRow(const ParamRow& row, bool toTail) { AddRows({ &row, 1 }, toTail); }
    void LayoutRows(int left, int top, int groupWidth, int columnOffset);
    [[nodiscard]] ParamRow* FindRowByPath(std::string_view path);
    [[nodiscard]] ParamRow* FindRowByTag(std::uint32_t tag);
    [[nodiscard]] ParamRow* FindRowByControl(const TControl* control);
    [[nodiscard]] std::vector<ParamRow>& Rows() { return m_rows; }
    [[nodiscard]] std::size_t DeferredCount() const { return m_deferred.size(); }
    void ShowRow(ParamRow& row, bool hide);
    void PlaceRow(ParamRow& row, int centreY, bool visible);
    [[nodiscard]] TNod* ResolveRowNode(const ParamRow& row) const;
    void SetLocked(bool locked);
    [[nodiscard]] bool Locked() const { return m_locked; }
    [[nodiscard]] TParamToolBarForm* ToolBar() const { return m_toolBar; }
    // The reason the last validation was refused, empty when it wrote.
    [[nodiscard]] const std::string& LastRefusal() const { return m_lastRefusal; }

    // The operator's actions on the engine's controls (the controls' handlers call them).
    void RowEdited(TControl& control);
    void ButtonClick(TControl& control);

    // Read rotation of the dialogue.
    void BuildReadList();
    [[nodiscard]] TNod* NextWatchedNode();
    [[nodiscard]] bool HasMoreToRead() const;
    [[nodiscard]] static TNod* NextNodeToRead();
    [[nodiscard]] static bool IsReadRotationActive();

    // Hooks of the kind forms.
    virtual void GetFormTitle(std::string& text);
    virtual void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y);
    virtual void RowChanged(ParamRow& row) { (void)row; }
    [[nodiscard]] virtual bool RefreshRow(ParamRow& row) { return (void)row, false; }
    [[nodiscard]] virtual bool FlushRow(ParamRow& row) { return (void)row, false; }
    [[nodiscard]] virtual std::uint8_t ToolButtons() { return 30; }

    void NodeToControls() override;
    void ControlsToNode() override;
    void NodeSet() override;
    void NodeEvent(TNod& node, TNodReason reason) override;
    void ActiveChanged() override;
    void BeforeClose() override;
    void EditModeChanged() override;
    void Arrange() override;
    void ChildFormRemoved(TWActiveForm& child) override;

protected:
    void Step(TFormStep kind) override;

private:
    struct TWrite;
    void BuildRow(ParamRow& row, TWinControl& parent, int x, int y, int cx, TNod* node);
    void RefreshRowControl(ParamRow& row, TNod* node);
    [[nodiscard]] bool PrepareWrite(ParamRow& row, TNod* node, TWrite& write, std::string& error);
    void FillPicker(ParamRow& row);
    void FillLinkPicker(ParamRow& row);
    void ForgetLinkSources();
    [[nodiscard]] std::string TranslatePath(std::string_view path) const;
    void Centre(TControl& control, int y);
    [[nodiscard]] int RowIndex(const ParamRow& row) const;
    void ReadListEvent(TNod& node, TNodReason reason);
    void StopRotation();

    TPanel* m_toolPanel = nullptr;
    TParamToolBarForm* m_toolBar = nullptr;
    std::vector<TGroupBox*> m_groups;
    bool m_busy = false;
    std::vector<ParamRow> m_rows;
    std::vector<ParamRow> m_deferred;
    std::vector<ParamRow> m_tail;
    std::vector<TNod*> m_readList;
    std::size_t m_readCursor = 0;
    std::unique_ptr<TNodCallbackSubscriber> m_reader;
    bool m_locked = false;
    std::string m_lastRefusal;
    // The link sources listed for the current build or load, by the options that filter them.
    struct TLinkSources {
        bool valid = false;
        std::vector<std::string> texts;
        std::vector<std::string> paths;
    };
    std::array<TLinkSources, 8> m_linkSources;
};

// The Validate / Refresh / Delete tool bar of a parameter form. Its buttons show the pictures of its own
// image list, read from the resource store when the form is made: Refresh, Validate, Delete at indexes
// 0, 1 and 2. Should a picture not load, the buttons show their captions instead.
class TParamToolBarForm : public TWActiveForm {
public:
    static constexpr int kImageSide = 16;
    // The store items of the list's pictures, in the list's order.
    static constexpr std::int64_t kImageItems[] = { 2470000, 2470400, 2470800 };

    TParamToolBarForm(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm);
    void SetButtons(std::uint8_t flags);
    void EnableButtons(bool enabled);
    void SpBRefreshClick();
    void SpBValiderClick();
    void SpBDeleteClick();
    void Translate() override;

    TImageList& ImageListToolBar;
    TPanel& ParamToolBar;
    TSpeedButton& SpBValider;
    TSpeedButton& SpBRefresh;
    TSpeedButton& SpBDelete;

protected:
    void Step(TFormStep kind) override;

private:
    [[nodiscard]] TWActiveNodExplore* Explore() const;
    std::uint8_t m_flags = 0;
};
