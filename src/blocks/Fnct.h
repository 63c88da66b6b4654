#pragma once

// TNodFnct: the base of every function block. A block is a node of a resource's FNCT folder that computes
// output properties from input properties and parameters; the resource evaluates the direct children of its
// FNCT folder in child order every cycle, a block evaluates once when it starts and once before its page is
// drawn. What all blocks share lives here: class and draw information, the way a block declares its
// parameters, inputs and outputs (rows of its property table, see FnctParam and FnctIO below), the readers
// and writers of those properties, the block page with its diagram and editors, and the blocks with 2 to 8
// like inputs or outputs (TNodFnctDynIO). TNodFnctNil is the smallest concrete block.
//
// A block class declares its properties by table (docs/properties.md):
//
//     constinit const TNodPropDecl TNodFnctPump::kProps[] = {
//         FnctParam(2, "Speed", TNodPropVirtualShort::StaticClass).Member<&TNodFnctPump::m_speed>().Range(0, 300),
//         FnctIO(3, "In", TNodPropIOInAnalog::StaticClass, 1),
//         FnctIO(4, "Out", TNodPropIOOutVirtualAnalog::StaticClass, 1).Member<&TNodFnctPump::m_out>(),
//     };
//
// An input owns its link (property 1, whose Boolean "Not" is the input's INV flag: the link then pushes the
// complement of its source). Outputs notify their subscribers only when their value changes; a block that
// must see every change of an input (an edge) overrides PropChanged, which the tree calls synchronously.
//
// Owns its property children and its View child through the tree, nothing else.

#include "html/HTMLPageFrame.h"
#include "resources/Ress.h"
#include "tree/Nod.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_View.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Store texts of the blocks' base and their groups, from 1670001 (the families number theirs from 1625001 up:
// 1625001 arithmetic, aggregate, logic and comparison; 1630001 timing; 1640001 ramps, generators,
// integrator and trend; 1650001 PID and proportional time; 1660001 selection and shaping).
namespace TFnctText {
inline constexpr std::int32_t Functions = 57100; // "Functions": the caption of the base class
inline constexpr std::int32_t Function = 55300; // "Function", in the title of a block page
inline constexpr std::int32_t Nil = 1670001; // "NIL"
inline constexpr std::int32_t GroupArithmetic = 1670201; // "Arithmetic"
inline constexpr std::int32_t GroupAnalogic = 1670401; // "Analogic"
inline constexpr std::int32_t GroupLogic = 1670601; // "Logic"
inline constexpr std::int32_t GroupComparison = 1670801; // "Comparison"
inline constexpr std::int32_t GroupGenerators = 1671001; // "Generators"
inline constexpr std::int32_t GroupTime = 1671201; // "Time " (with its trailing blank)
inline constexpr std::int32_t GroupString = 1671401; // "String"
inline constexpr std::int32_t GroupRegulation = 1671601; // "Regulation"
inline constexpr std::int32_t GroupOthers = 1671801; // "Others"
inline constexpr std::int32_t PrefixIn = 1672001; // "In", the default prefix of dynamic properties
inline constexpr std::int32_t AddInput = 1672201; // "Add one Input"
inline constexpr std::int32_t RemoveInput = 1672401; // "Remove one Input"
inline constexpr std::int32_t ClickToReverse = 1672601; // "Click to Reverse"
inline constexpr std::int32_t Second = 1672801; // the time-unit choices, 0 to 2
inline constexpr std::int32_t Minute = 1673001;
inline constexpr std::int32_t Hour = 1673201;
inline constexpr std::int32_t PerSecond = 1673401; // the rate choices, 0 to 2
inline constexpr std::int32_t PerMinute = 1673601;
inline constexpr std::int32_t PerHour = 1673801;
} // namespace TFnctText

// Images of the block page and of the draw information (resource-store numbers).
namespace TFnctImage {
inline constexpr std::int32_t Icon = 1620214; // the base class's icon (20 x 14)
inline constexpr std::int32_t Line = 1536023; // 40 x 1, the block's frame lines
inline constexpr std::int32_t Body = 1536073; // 40 x 1, the block's body
inline constexpr std::int32_t ArrowPlain = 1619966; // an input's arrow, INV off (20 x 10)
inline constexpr std::int32_t ArrowInverted = 1620047; // INV on
inline constexpr std::int32_t ArrowLink = 1618610; // a link of another class
inline constexpr std::int32_t ArrowOut = 1620134; // an output's arrow
inline constexpr std::int32_t Add = 26860; // the add and remove buttons of the dynamic blocks
inline constexpr std::int32_t Remove = 27062;
} // namespace TFnctImage

// The page-builder codes of the buttons a block page takes.
namespace TFnctButton {
inline constexpr int First = 1; // 1 to 4: the first, previous, next and last sibling block
inline constexpr int Previous = 2;
inline constexpr int Next = 3;
inline constexpr int Last = 4;
inline constexpr int Create = 7; // the creation control ("C_" 0 and 1) on sub-page 4
inline constexpr int Back = 19;
inline constexpr int AddInput = 25;
inline constexpr int RemoveInput = 26;
} // namespace TFnctButton

// What the schema view and its palette know of a block class, without an instance.
struct TFnctDrawInfo {
    std::int32_t picture = 0; // the block picture (40 x 28)
    std::int32_t lineImage = TFnctImage::Line;
    std::int32_t bodyImage = TFnctImage::Body;
    std::int32_t iconImage = 0; // the class icon (20 x 14)
    std::uint16_t width = 4;
    std::uint16_t height = 3;
    std::int32_t captionText = 0;
    std::int32_t classCode = 0;
    std::int32_t groupText = 0; // the palette's group (TFnctText::Group...)
};

// The side of a row of the block diagram: the outer column (link source, arrow) or the block's own frame
// (name and editor).
enum class TFnctSide : std::uint8_t {
    Name = 0,
    Diagram = 1
};

// The attribute byte of every parameter, input and output of a block: saved with the tree, given back at
// load.
inline constexpr std::uint8_t kFnctPropFlags = 0xB7;

// A parameter row: a value the block keeps in a field (bind it with .Member<&T::m_x>(), clamp it with
// .Range(low, high)); the class is one of the virtual property classes (Boolean, Small, Short, Long,
// Double).
constexpr TNodPropDecl FnctParam(std::int32_t id, std::string_view name, const TNodClass& (*cls)())
{
    return NodProp(id, name, cls, kFnctPropFlags);
}
// Declares a block's input or output: shown (display flag 1), at its display order, and not enabled as an I/O
// of the resource's diagram.
TNod* FnctDeclareIORow(TNod& owner, const TNodPropDecl& row);
// An input or output row: an input class (its value is what its link pushed or what was written), an output
// that holds its value, or a virtual output whose value is a field of the block (.Member<&T::m_x>()).
constexpr TNodPropDecl FnctIO(std::int32_t id, std::string_view name, const TNodClass& (*cls)(), std::int16_t order)
{
    TNodPropDecl row = NodProp(id, name, cls, kFnctPropFlags);
    row.declare = &FnctDeclareIORow;
    row.position = order;
    row.shown = 1;
    return row;
}

class TNodFnct : public TNodRessBlock {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnct);

    static constexpr std::int32_t kPropView = 1;
    static constexpr std::int32_t kClassCode = 63;
    static constexpr std::size_t kTextMax = 255;

    // ---- what the block classes override
    // Computes the outputs; nothing in the base.
    void Evaluate() override { }
    // The block's head and fields, and the values of its inputs and outputs: what a cycle's evaluation reads.
    void HotSpans(std::vector<TRessHotSpan>& spans) override;
    // Fills the draw information of the block's class: the base gives the class's icon, caption and code
    // (FillDrawInfo); a concrete class sets its block picture and its group.
    virtual void GetDrawInfo(TFnctDrawInfo& info) const;
    // A posted button the page does not take itself: 19 (Back) opens the parent's page; others are ignored.
    virtual void WebCommand(THTMLPage& html, std::string_view field, int code);
    // Called just before the page header is written: may change the set of header buttons and add toolbar
    // buttons; nothing in the base.
    virtual void PageHeaderExtras(THTMLPage& html, THeaderButtons& buttons);
    // The diagram and the property rows (user level 3 and up, sub-page 0).
    virtual void WriteBlockDiagram(THTMLPage& html);
    // One row of an input or a parameter.
    virtual void WriteInputRow(THTMLPage& html, TNod& node, TFnctSide side);
    // The editor of a property, by its value kind; read-only (grey) when not editable. The parameter that
    // TimeUnitParam names gets the select of the time units when editable.
    virtual void WriteValueEditor(THTMLPage& html, TNod& node, bool editable);
    // The ID of the block's parameter that holds a time unit (0 second, 1 minute, 2 hour); 0 for none.
    virtual std::int32_t TimeUnitParam() const { return 0; }
    // One row of an output.
    virtual void WriteOutputRow(THTMLPage& html, TNod& node, TFnctSide side);
    // The first row of the diagram table; an empty spacer in the base.
    virtual void WriteHeaderRow(THTMLPage& html);

    // The draw information of any block class, asked of the class alone: icon, caption and code from its
    // class information (FillDrawInfo), picture and group from the class's GetDrawInfo.
    static void FillDrawInfo(const TNodClass& cls, TFnctDrawInfo& info);
    static TFnctDrawInfo DrawInfoOfClass(const TNodClass& cls);

    // Whether the add and remove buttons of the dynamic inputs are shown (TNodFnctDynIO only).
    [[nodiscard]] bool ShowsDynButtons() const { return m_showDynButtons; }

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    std::string GetPropCaption(std::int32_t id) const override;
    void WriteHTMLPage(THTMLPage& html) override;
    void WriteWebActor(TWebActorContext& actor) override;

protected:
    // Readers of an input or any property by ID: the input's value (its link refreshed first when its source
    // is read on demand), converted; false, 0 or empty when the block has no such property. The property is
    // found through Prop.
    [[nodiscard]] bool InBool(std::int32_t id);
    std::int32_t InInteger(std::int32_t id);
    double InAnalog(std::int32_t id);
    std::string InText(std::int32_t id);
    // Writers of an output that holds its value: the output notifies its subscribers only on a change (an
    // unchanged value is seen without a write). A virtual output is written with UpdateBool/UpdateDouble/
    // UpdateStr on the field behind it.
    void OutBool(std::int32_t id, bool value);
    void OutDouble(std::int32_t id, double value);
    void OutText(std::int32_t id, std::string_view value);
    // The property child of that ID, as ChildById finds it; nil for none (and for 0, the block itself).
    TNod* Prop(std::int32_t id) { return Kept(id).node; }

    // A select of the time units 0..2 named by the node's path: "Second", "Minute", "Hour" (variant 0) or
    // "per second", "per minute", "per hour" (variant 1), the node's value clamped to 0..2 selected.
    void WriteTimeUnitSelect(THTMLPage& html, TNod& node, int variant);
    // The block's body in the middle of the diagram: the white 40 px column of its frame lines and its
    // picture (the draw information's).
    void WriteBlockBody(THTMLPage& html, const TFnctDrawInfo& info);
    // The rows of the properties of one kind, in child order: inputs, outputs or parameters (every other
    // child above ID 1 but InCount and DynVarCount); a BLOB gets no row.
    enum class TRowKind : std::uint8_t {
        Inputs,
        Outputs,
        Parameters
    };
    void WritePropertyRows(THTMLPage& html, TRowKind which, TFnctSide side);

    void SetShowsDynButtons(bool on) { m_showDynButtons = on; }

private:
    // What a kept property is, so that the readers and writers of the usual I/O classes go to its value at
    // once: an input of a class (or below it), or an output of exactly that class (a class below it could
    // store its value its own way).
    enum class TPropKind : std::uint8_t {
        Other,
        InBoolean,
        InInteger,
        InAnalog,
        InString,
        OutDigital,
        OutAnalog
    };
    struct TKept {
        TNod* node = nullptr;
        TPropKind kind = TPropKind::Other;
    };
    // A block reads and writes its properties by ID at every evaluation; finding one touches the child list
    // and the head of the child, both cold in a cycle over thousands of blocks. So the properties below
    // kKeptIds are kept once found, for as long as the tree's path generation stays: it moves with every
    // child linked, unlinked, moved among its siblings or given another ID, i.e. with everything that can
    // change what ChildById answers, and before an unlinked child is freed. A block without root (a
    // detached sample) keeps nothing.
    static constexpr std::int32_t kKeptIds = 16;
    TKept Kept(std::int32_t id);
    static TPropKind KindOf(const TNod& node);

    bool m_showDynButtons = false;
    bool m_keptValid = false;
    std::uint64_t m_keptGeneration = 0;
    std::array<TNod*, kKeptIds> m_kept {}; // nil: not looked for yet; the block itself: none
    std::array<TPropKind, kKeptIds> m_keptKind {};
};

// The View child of a block (property 1): it places the block on the schema page and answers the draw
// information of its block's class.
class TNodViewFnct : public TNodView {
public:
    DORVAN_NOD_CLASS(TNodViewFnct);
    void GetDrawInfo(TFnctDrawInfo& info) const;
    // The schema's descriptor: the block's own, in the schema's order.
    void GetDrawInfo(TViewDrawInfo& info) const override;

protected:
    TViewGrid CreationGrid() const override;
};

// A block with 2 to 8 like inputs (or outputs): In1 .. In8 by default, made and freed as InCount says.
class TNodFnctDynIO : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctDynIO);

    static constexpr std::int32_t kPropInCount = 2;
    static constexpr int kDynMax = 8;

    // What a concrete class sets while it is being created (after this class's creation), before it calls
    // SetInputCount(minimum): the class of the dynamic properties (while it is the abstract TNodPropIO
    // nothing is made), the ID of the first one, the minimum count, the display order of the first (the
    // next ones step by 2), the name prefix and the texts of the two buttons.
    struct TConfig {
        const TNodClass* cls = nullptr;
        std::int32_t firstId = 0;
        std::uint8_t minCount = 2;
        std::uint8_t orderBase = 2;
        std::int32_t prefixText = TFnctText::PrefixIn;
        std::int32_t addText = TFnctText::AddInput;
        std::int32_t removeText = TFnctText::RemoveInput;
    };
    // Sets the configuration and makes the minimum count of dynamic properties.
    void Configure(const TConfig& config);

    std::uint8_t Count() const { return m_count; }
    std::uint8_t MinCount() const { return m_config.minCount; }
    std::int32_t FirstId() const { return m_config.firstId; }
    // Brings the count to n clamped into minimum..8: frees the properties above it (with their links) and
    // finds or makes by name those up to it, so that properties restored from a saved tree are kept.
    void SetInputCount(int n);
    // Dynamic property n (1..count); nil otherwise.
    TNodPropIO* GetInput(int n) const;
    // The name of dynamic property n: the prefix and n, at most 19 characters.
    virtual std::string GetInputName(int n) const;

    // ---- TNodFnct
    void WebCommand(THTMLPage& html, std::string_view field, int code) override;
    void WriteHeaderRow(THTMLPage& html) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    // The block's own value is its count, saved in its own record: a load applies it before it reads the
    // records of the children, so the dynamic properties exist by then and take their saved values and
    // links (made by the block, they are not made from their records).
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

private:
    std::int16_t CountValue() const { return m_count; }
    void WriteCount(const QodValue& value);

    TConfig m_config {};
    std::uint8_t m_count = 0;
    std::array<TNodPropIO*, kDynMax> m_inputs {};
};

// The smallest concrete block: it passes its text input on to its output.
class TNodFnctNil : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctNil);

    static constexpr std::int32_t kClassCode = 321;
    static constexpr std::int32_t kPropIn = 2;
    static constexpr std::int32_t kPropOut = 3;

    const std::string& Text() const { return m_text; }
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    std::string m_text;
};

class TNodClassRegistry;
// The base classes of the blocks (63 and 321).
void RegisterFnctBaseClasses(TNodClassRegistry& registry);
