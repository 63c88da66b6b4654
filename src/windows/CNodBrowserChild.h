#pragma once

// The expert view of a node: a grid with the node itself and its children, one row each (number, icon
// and name, value). The value cell is drawn and edited by the row's cell editor, which the grid owns.
// The grid watches the node and the listed children; it owns none of them.
//
// What the operator does is reported through the User... operations (a backend or a test calls them):
// editing a value cell, clicking, dragging a row's node, dropping a node or files on a value cell.

#include "platform/vcl/VclComCtrls.h"
#include "windows/Nod_EditeProp.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TNodBrowserChild : public TStringGrid, public TNodSubscriber {
public:
    using TEditorFactory = std::function<std::unique_ptr<TNodEditeProp>(TNodBrowserChild& grid, TNod* node)>;

    // factory: none gives the default editor of each node's class.
    TNodBrowserChild(TComponent* owner, TEditorFactory factory);
    ~TNodBrowserChild() override;

    void ShowNode(TNod* node);
    void Clear();
    [[nodiscard]] TNod* ShownNode() const { return m_node; }
    [[nodiscard]] int NumberWidth() const { return m_numberWidth; }
    // The editor of a row (1: the node itself), none outside.
    [[nodiscard]] TNodEditeProp* Editor(int row) const;
    [[nodiscard]] std::string CellText(int col, int row);
    void FitColumns();

    // The operator's actions. Each answers whether it did something.
    [[nodiscard]] bool UserEditCell(int row, std::string_view text);
    [[nodiscard]] bool UserClickCell(int col, int row, TPoint at);
    [[nodiscard]] bool UserStartDrag(int col, int row);
    [[nodiscard]] bool UserDragOver(int col, int row);
    [[nodiscard]] bool UserDrop(int col, int row);
    [[nodiscard]] bool UserDropFiles(int col, int row, const std::vector<std::string>& names);
    // The right button on a row's number or name: the attribute menu of the row's node.
    [[nodiscard]] bool UserAttribMenu(int row);
    // The reason the last edit or drop was refused; empty when it was taken.
    [[nodiscard]] const std::string& LastRefusal() const { return m_lastRefusal; }

    void NodNotify(TNod& node, TNodReason reason) override;

private:
    void DrawCell(TCanvas& canvas, int col, int row, const TRect& rect);
    TEditorFactory m_factory;
    TNod* m_node = nullptr;
    std::vector<TNod*> m_rowNodes; // row - 1 -> node
    std::vector<std::unique_ptr<TNodEditeProp>> m_editors; // row - 1 -> editor
    int m_numberWidth = 2;
    bool m_busy = false;
    std::string m_lastRefusal;
};

// The editor the parameter container gives a node: two decimals for "AI" singles, unsigned words for the
// energy counter and the "AI" values, else the default editor of the node's class.
[[nodiscard]] std::unique_ptr<TNodEditeProp> ParamEditorFor(TNodBrowserChild& grid, TNod* node);
