#pragma once

// What the window side knows of every node class: its class descriptor (display name, family, icon,
// parameter form, cell editor, palette modes) and the cell editors that show and edit one node's value
// in a grid cell of the child grid. The text rules of the editors are pure functions (ParseLongWord,
// ParseShortUnsigned, ParseSingle, FormatSingle, CheckValueText): a text that is not a value of the
// node's type is refused with the reason, the node keeps its value and the caller keeps what was typed.
//
// An editor watches its node as a subscriber and forgets it when it goes; it never owns it. The grid
// that made an editor owns it.

#include "platform/vcl/VclControls.h"
#include "tree/Nod.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBDImageFiche;
class TNodClassRegistry;

// ---- pure text rules --------------------------------------------------------------------------------

// Leading blanks skipped, then decimal digits only, at most 4294967295. An empty reason: value set.
[[nodiscard]] std::string ParseLongWord(std::string_view text, std::uint32_t& value);
// The same, at most 65535.
[[nodiscard]] std::string ParseShortUnsigned(std::string_view text, std::uint32_t& value);
// A float with a comma or a point; blanks around it allowed; nothing else.
[[nodiscard]] std::string ParseSingle(std::string_view text, double& value);
// The value with exactly `digits` decimals and the kernel's comma.
[[nodiscard]] std::string FormatSingle(double value, int digits);
// Whether the text is a value of the QOD type (1 Boolean ... 8 BLOB): empty when it is, else the reason.
[[nodiscard]] std::string CheckValueText(std::uint8_t type, std::string_view text);
// The value type of a node: that of the class its code names in its tree's registry, else its own.
[[nodiscard]] std::uint8_t NodValueType(const TNod& node);

// ---- the cell editors ---------------------------------------------------------------------------------

enum class TNodEditorKind : std::uint8_t {
    Base,
    CheckBox,
    LongWord,
    ShortUnsigned,
    SingleNbDigit,
    Alias,
};

class TNodEditeProp : public TNodSubscriber {
public:
    TNodEditeProp(TControl* grid, TNod* node);
    ~TNodEditeProp() override;

    [[nodiscard]] TNod* Node() const { return m_node; }
    [[nodiscard]] TControl* Grid() const { return m_grid; }
    [[nodiscard]] bool ReadOnly() const { return m_readOnly; }
    [[nodiscard]] virtual TNodEditorKind Kind() const { return TNodEditorKind::Base; }

    [[nodiscard]] virtual std::string GetDisplayText();
    virtual void Paint(TCanvas& canvas, const TRect& cell);
    // A click in the cell; true: the grid drops its selection.
    [[nodiscard]] virtual bool Click(const TRect& cell, TPoint at);
    [[nodiscard]] virtual std::string GetEditText();
    // Stores the typed text. False, with the reason, when the text is refused: the node is unchanged.
    [[nodiscard]] virtual bool SetEditText(std::string_view text, std::string& error);
    [[nodiscard]] virtual bool CanDrop(TNod* dragged);
    virtual void Drop(TNod* dragged);
    // Dropped files: the first name becomes the value (refused like a typed text).
    [[nodiscard]] virtual bool SetFromStrings(const std::vector<std::string>& lines, std::string& error);

    void NodNotify(TNod& node, TNodReason reason) override;

protected:
    void Forget();
    TControl* m_grid;
    TNod* m_node = nullptr;
    bool m_readOnly = true;
};

class TNodEditePropCheckBox : public TNodEditeProp {
public:
    using TNodEditeProp::TNodEditeProp;
    [[nodiscard]] TNodEditorKind Kind() const override { return TNodEditorKind::CheckBox; }
    void Paint(TCanvas& canvas, const TRect& cell) override;
    [[nodiscard]] bool Click(const TRect& cell, TPoint at) override;
};

class TNodEditePropLongWord : public TNodEditeProp {
public:
    using TNodEditeProp::TNodEditeProp;
    [[nodiscard]] TNodEditorKind Kind() const override { return TNodEditorKind::LongWord; }
    std::string GetDisplayText() override;
    std::string GetEditText() override { return GetDisplayText(); }
    [[nodiscard]] bool SetEditText(std::string_view text, std::string& error) override;
};

class TNodEditePropShortUnsigned : public TNodEditeProp {
public:
    using TNodEditeProp::TNodEditeProp;
    [[nodiscard]] TNodEditorKind Kind() const override { return TNodEditorKind::ShortUnsigned; }
    std::string GetDisplayText() override;
    std::string GetEditText() override { return GetDisplayText(); }
    [[nodiscard]] bool SetEditText(std::string_view text, std::string& error) override;
};

class TNodEditePropSingleNbDigit : public TNodEditeProp {
public:
    TNodEditePropSingleNbDigit(TControl* grid, TNod* node, int digits = 8);
    [[nodiscard]] TNodEditorKind Kind() const override { return TNodEditorKind::SingleNbDigit; }
    [[nodiscard]] int Digits() const { return m_digits; }
    void SetDigits(int digits) { m_digits = digits; }
    std::string GetDisplayText() override;
    std::string GetEditText() override { return GetDisplayText(); }
    [[nodiscard]] bool SetEditText(std::string_view text, std::string& error) override;

private:
    int m_digits;
};

class TNodEditePropAlias : public TNodEditeProp {
public:
    using TNodEditeProp::TNodEditeProp;
    [[nodiscard]] TNodEditorKind Kind() const override { return TNodEditorKind::Alias; }
    [[nodiscard]] bool CanDrop(TNod* dragged) override;
    void Drop(TNod* dragged) override;
};

// ---- class descriptors --------------------------------------------------------------------------------

enum class TNodFormKind : std::uint8_t {
    ParamFormStd, // the parameter container
};

struct NodClassDesc {
    std::string name; // caption of the class, or its own name without caption
    TNodEditorKind editor = TNodEditorKind::Base;
    TNodFormKind form = TNodFormKind::ParamFormStd;
    int iconIndex = 0;
    std::uint8_t family = 0; // 1 to 8
    std::uint8_t paletteModes = 0; // bit n: shown in palette mode n
};

constexpr std::uint8_t kFamilyOthers = 1;
constexpr std::uint8_t kFamilyConnection = 2;
constexpr std::uint8_t kFamilyRessource = 3;
constexpr std::uint8_t kFamilyFunction = 4;
constexpr std::uint8_t kFamilyVariable = 5;
constexpr std::uint8_t kFamilyInternet = 6;
constexpr std::uint8_t kFamilySynoptic = 7;
constexpr std::uint8_t kFamilyDorvan = 8;

// The family of a class: first rule that applies (networks and connections, web nodes, remote-unit
// codes 768 to 1023, variables, others). Resources, function blocks and synoptic pages join their
// families where their classes are built.
[[nodiscard]] std::uint8_t NodClassFamily(const TNodClass& cls);
// Describes the class of a code from the registry; images: the class icon list (none: index 0).
void NodClassDescribe(
    const TNodClassRegistry& registry, std::int32_t code, const TBDImageFiche* images, NodClassDesc& desc);
[[nodiscard]] std::string NodClassName(const TNodClassRegistry& registry, std::int32_t code);
[[nodiscard]] std::string NodFamilyName(std::uint8_t family);
// The cell editor of a code's class; the base editor falls to the editor of the variable class of the
// same value type.
[[nodiscard]] TNodEditorKind NodClassEditorOf(const TNodClassRegistry& registry, std::int32_t code);
// A new editor of that kind for the node; none without node.
[[nodiscard]] std::unique_ptr<TNodEditeProp> NodCreateEditor(
    const TNodClassRegistry* registry, TControl* grid, TNod* node);
[[nodiscard]] std::unique_ptr<TNodEditeProp> NodMakeEditor(TNodEditorKind kind, TControl* grid, TNod* node);

// The attribute menu of a grid row: "=> ATTRIBUT <=", "Public" (toggles the enabled bit) and the greyed
// information lines of the node's attribute byte. Shown through the popup menu; answers whether Public
// was chosen.
[[nodiscard]] bool NodAttribPopup(TNodEditeProp& editor, TComponent& owner, TPoint at);
// The captions of that menu for a node, in order (a separator is "-").
[[nodiscard]] std::vector<std::string> NodAttribMenuLines(const TNod& node);
