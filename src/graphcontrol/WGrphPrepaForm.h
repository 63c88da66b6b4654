#pragma once

#include "graphcontrol/WGrphPrepa.h"
#include "tree/Nod.h"
#include "winframe/WActive.h"

#include <functional>
#include <string>

class TButton;
class TCheckBox;
class TCheckListBox;
class TColorDialog;
class TComboBox;
class TEdit;
class TGroupBox;
class TLabel;
class TListBox;
class TMemo;
class TPanel;
class TSpeedButton;

// The preparation editor of the graph control: the operator creates, names, orders and deletes the graph
// preparations, sets each one's display options, and adds, orders, sets and removes its elements (traces,
// thresholds and grids); two buttons ask the synchroniser to save all preparations to the server or to load
// them from it, and stay pressed while the request is pending (a save the server refused stays pending).
//
// Every change goes straight into the nodes of the folder "GRPH"; there is no separate validation. The editor
// keeps the current preparation (watched: it forgets one that goes), the current element's position (1..20,
// 0 for none) and a guard that keeps the controls' change events from writing while it fills them. It owns no
// node. Boxes are captioned "v@xo-graph"; every refused command sounds the default beep.

namespace plotwing {

class TMainGraphFiche;

// What the editor asks of the graph window: the preparation it shows, and a rebuild of its graph.
struct TPrepaEditorGraph {
    std::function<TNodPrepaGrph*()> shownPrepa;
    std::function<void()> requestRebuild;
};

inline constexpr std::string_view kPrepaBoxCaption = "v@xo-graph";

class TPrepaForm : public TWForm {
public:
    TPrepaForm(TComponent* owner, TMainGraphFiche& main);
    ~TPrepaForm() override;

    void SetGraphWindow(TPrepaEditorGraph graph) { m_graph = std::move(graph); }

    [[nodiscard]] TNodPrepaGrph* Current() const { return m_prepa; }
    [[nodiscard]] int CurrentElement() const { return m_element; }
    void SelectPrepa(TNodPrepaGrph* prepa);
    void SelectElement(int index);
    void Refresh();
    void WriteFields();
    void RedrawIfShown();

    // ---- the preparation side
    TLabel& TxtPrepa;
    TListBox& PopUpPrepa;
    TButton& BpPrepaNew;
    TButton& BpPrepaRename;
    TButton& BpPrepaDuplic;
    TButton& BpPrepaKill;
    TButton& BpPrepaPrev;
    TButton& BpPrepaNext;
    TSpeedButton& BpPrepaLoad;
    TSpeedButton& BpPrepaSave;
    TGroupBox& BoxEditePrepa;
    TLabel& TxtPrepaEchelle;
    TComboBox& PopUpPrepaEchelle;
    TLabel& TxtPrepaBackColor;
    TPanel& EdPrepaBackColor;
    TLabel& TxtPrepaBackImg;
    TButton& BpPrepaBackImg;
    TButton& BpPrepaBackImgKill;
    TGroupBox& BoxAfficher;
    TCheckBox& CheckPrepaHeader;
    TCheckBox& CheckPrepaLibelle;
    TCheckBox& CheckPrepaNavig;
    TLabel& TxtPrepaMemo;
    TMemo& EdPrepaMemo;

    // ---- the element side
    TLabel& TxtTraceList;
    TCheckListBox& EdTraceList;
    TButton& BpTraceAdd;
    TButton& BpSeuilAdd;
    TButton& BpGridAdd;
    TButton& BpItemSub;
    TButton& BpHaut;
    TButton& BpBas;
    TButton& BpStatistic;
    TGroupBox& BoxEditeItem;
    TLabel& TxtItemLibelle;
    TEdit& EdItemLibelle;
    TLabel& TxtItemColor;
    TPanel& EdItemColor;
    TLabel& TxtItemMax;
    TEdit& EdItemMax;
    TLabel& TxtItemMin;
    TEdit& EdItemMin;
    TLabel& TxtItemDigit;
    TEdit& EdItemDigit;
    TLabel& TxtItemDecimal;
    TEdit& EdItemDecimal;
    TLabel& TxtItemWidth;
    TEdit& EdItemWidth;
    TLabel& TxtItemUnite;
    TEdit& EdItemUnite;
    TLabel& TxtItemVisualKind;
    TComboBox& PopUpItemVisualKind;
    TCheckBox& ChkItemTraceFull;
    TCheckBox& ChkItemAutoRange;
    TLabel& TxtItemAddress;
    TButton& BpItemAddress;
    TLabel& TxtItemMemo;
    TMemo& EdItemMemo;
    TLabel& TxtItemStepSeuil;
    TEdit& EdItemStepSeuil;
    TColorDialog& DlgColor;

    // ---- commands
    void BpPrepaNewClick();
    void BpPrepaDuplicClick();
    void BpPrepaRenameClick();
    void BpPrepaKillClick();
    void PopUpPrepaClick();
    void BpPrepaPrevClick();
    void BpPrepaNextClick();
    void BpPrepaSaveClick();
    void BpPrepaLoadClick();
    void EdPrepaBackColorClick();
    void BpPrepaBackImgClick();
    void BpPrepaBackImgKillClick();
    void BpTraceAddClick();
    void BpSeuilAddClick();
    void BpGridAddClick();
    void BpItemSubClick();
    void EdTraceListClick();
    void EdTraceListClickCheck();
    void BpHautClick();
    void BpBasClick();
    void EdItemColorClick();
    void BpItemAddressClick();
    void BpStatisticClick();

protected:
    void Step(TFormStep step) override;

private:
    void Texts();
    void Layout();
    void DrawElementLine(TCanvas& canvas, int index, const TRect& rect);
    void Watch(TNodPrepaGrph* prepa);
    [[nodiscard]] TNodPrepaFolder* Folder() const;
    // The name dialog of a new or duplicated preparation: the title, or empty when cancelled, empty or taken
    // (a taken title warns).
    [[nodiscard]] std::string AskNewTitle();
    void AddElement(bool grid);
    void MoveElement(int how);
    void MovePrepa(int how);
    // Writes, then fills again: the change event of the editor's fields.
    void FieldChanged();

    TMainGraphFiche& m_main;
    TPrepaEditorGraph m_graph;
    TNodPrepaGrph* m_prepa = nullptr;
    int m_element = 0;
    bool m_guard = false;
    TNodCallbackSubscriber m_watch;
};

// The part of a background picture's name after its last "\", cut to 18 characters (a longer one shows its
// first 15 and "...").
std::string BackImgCaption(std::string_view backImg);

} // namespace plotwing
