#pragma once

// The kind forms of a remote unit's objects, as the node-to-form map names them: one class per form name,
// each with its geometry (group width, control column, top), its tool bar buttons, its title and its row
// table.
//
// The rows common to a family come from the family's base form: the resources' "Ressource" group (label
// and class) before their own rows and the crisis level and "Broadcast" group after them; the
// notifications' "Broadcast" group (link medium, call number, destination, repetitions, call state and
// counters); the functions' "Function" group. What a kind adds of its own is shown, until each kind
// declares its table, as one row per value child of the node that no common row shows, the control chosen
// by the child's value type (check box, spin edit, text edit; a label for what cannot be written).
//
// The forms own none of the nodes they show.

#include "windows/WParamStd.h"

#include <cstdint>
#include <string>
#include <vector>

// The geometry and tool bar of a kind form.
struct TKindLayout {
    int groupWidth = 480;
    int columnOffset = 170;
    int top = 0;
    std::uint8_t toolButtons = 30; // 22: Refresh and Validate only
};

enum class TKindFamily : std::uint8_t {
    None, // the system, I/O card, crisis, modem, energy, maintenance and appointment forms, the traces
    Resource,
    Diffusion,
    Function,
};

class TWFormKind : public TWActiveNodExplore {
public:
    TWFormKind(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindFamily family, TKindLayout layout);
    [[nodiscard]] const std::string& ClassName() const { return m_className; }
    [[nodiscard]] TKindFamily Family() const { return m_family; }
    [[nodiscard]] const TKindLayout& Layout() const { return m_layout; }
    [[nodiscard]] std::uint8_t ToolButtons() override { return m_layout.toolButtons; }
    void GetFormTitle(std::string& text) override;

    // The link medium of a notification (row tag 2): a list of its own, read and written as a Small; the
    // medium decides which of the call number and destination rows show.
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;
    [[nodiscard]] bool FlushRow(ParamRow& row) override;
    void RowChanged(ParamRow& row) override;
    // The tool bar goes to the top right (the engine's part); when it would cover the rows there, as in the
    // explorer's narrower panel, the rows move down below it, and back up when the form is wide enough.
    void Arrange() override;
    // How far the rows are moved down below the tool bar (0: where the layout put them).
    [[nodiscard]] int RowsShift() const { return m_rowsShift; }

    // The table the form lays out for its node.
    [[nodiscard]] static std::vector<ParamRow> KindRows(TKindFamily family, TNod& node);
    // One row per value child of the node that none of the taken rows shows.
    static void AddChildRows(std::vector<ParamRow>& rows, TNod& node, const std::vector<ParamRow>& taken);

protected:
    void Step(TFormStep kind) override;
    // The table laid out at the build: by default the family's common rows and one row per other value child.
    [[nodiscard]] virtual std::vector<ParamRow> FormRows() { return KindRows(m_family, *Node()); }
    // Runs once the rows are laid out, to add the form's own controls.
    virtual void RowsBuilt() { }

private:
    void ApplyMedium(int medium);
    void KeepRowsClearOfToolBar();
    std::string m_className;
    int m_rowsShift = 0;
    TKindFamily m_family;
    TKindLayout m_layout;
};

// The link media of a notification, item index = stored value.
[[nodiscard]] std::vector<std::string> DiffusionMediumTexts();
