#pragma once

// The resource's own pages (Ress_Page.cpp): the tabbed configuration page every resource writes, chosen by
// the request's sub-page (the "tab"), with its sections (identity, groups, information, sprite, witness, log,
// children, diagram, status), and the grid of a node's child resources that the children tab and the folder
// pages show. The sub-page last shown is remembered per session ("IdServiceRess"), so that the next visit
// without a sub-page opens the same tab.
//
// Safety: every change comes from a POST of the page's own form (moves, copies, deletions, creations, the
// group editor, the posted fields, the acknowledgement), by a user whose level is at least the write level
// of what changes; query parameters only choose what is shown. Texts of the tree are escaped where they
// enter the page.

#include "html/HTMLGrid.h"

#include <cstdint>
#include <string>

class TNodRess;

// Store texts of the resource pages and the resource folder pages.
namespace TRessPageText {
inline constexpr std::int32_t TabInformation = 2900001; // "Information"
inline constexpr std::int32_t TabSprite = 2900101; // "Sprite"
inline constexpr std::int32_t TabWitness = 2900201; // "Witness"
inline constexpr std::int32_t TabLog = 2900301; // "Log"
inline constexpr std::int32_t TabChildren = 2900401; // "Children"
inline constexpr std::int32_t TabDiagram = 2900501; // "Diagram"
inline constexpr std::int32_t TabStatus = 2900601; // "Status"
inline constexpr std::int32_t TabParameters = 2900701; // "Parameters"
inline constexpr std::int32_t TabNotes = 2900801; // "Notes"
inline constexpr std::int32_t Attributes = 2900901; // "Attributes"
inline constexpr std::int32_t PageHeader = 2901001; // "Ressource configuration"
inline constexpr std::int32_t DiagramHeader = 2901201; // "Diagram of the ressource"
inline constexpr std::int32_t BiggerWindow = 2901301; // "See in bigger window"
inline constexpr std::int32_t Legend = 2901501; // "Legend"
inline constexpr std::int32_t Equipment = 2901601; // "Equipment"
inline constexpr std::int32_t Area = 2901701; // "Area"
inline constexpr std::int32_t SpriteRow = 2901801; // "Graphical representation of status (Sprite)"
inline constexpr std::int32_t LinkSite = 2902101; // "Link toward site"
inline constexpr std::int32_t LinkSynoptic = 2902201; // "Link toward synoptic"
inline constexpr std::int32_t OperatingNotes = 2902401; // "Operating Notes"
inline constexpr std::int32_t Descriptive = 2902501; // "Descriptive"
inline constexpr std::int32_t Preview = 2902601; // "Preview"
inline constexpr std::int32_t Representation = 2902701; // "Representation"
inline constexpr std::int32_t WitnessManagement = 2902801; // "Witness Management"
inline constexpr std::int32_t Activation = 2903001; // "Activation"
inline constexpr std::int32_t WitnessInfluence = 2903101; // "Witness Influence on Attributes"
inline constexpr std::int32_t WitnessActs = 2903301; // "Witness acts on the alarm"
inline constexpr std::int32_t Ressource = 2903501; // "Ressource"
inline constexpr std::int32_t WitnessFrozen = 2903601; // "Witness Frozen when the area is Uncontrolled"
inline constexpr std::int32_t IntegrationUp = 2903901; // "Integration apparition (s)"
inline constexpr std::int32_t IntegrationDown = 2904101; // "Integration disappearance (s)"
inline constexpr std::int32_t AntiBeating = 2904301; // "Anti-beating time delay (s)"
inline constexpr std::int32_t EventManagement = 2904501; // "Event Management"
inline constexpr std::int32_t Recording = 2904601; // "Recording in the Event log"
inline constexpr std::int32_t UnselectAll = 2904801; // "Unselect all"
inline constexpr std::int32_t SelectAll = 2904901; // "Select all"
inline constexpr std::int32_t BackToOrigin = 2905001; // "Back to Origin"
inline constexpr std::int32_t ConnectedTo = 2905201; // "Ressources Connected To"
inline constexpr std::int32_t Kind = 2905401; // "Kind"
inline constexpr std::int32_t FolderName = 2905501; // "Folder name"
inline constexpr std::int32_t RessNumber = 2905601; // "Number of resources"
inline constexpr std::int32_t CreateModel = 2905701; // "Create a model"
inline constexpr std::int32_t StatusOf = 2905801; // "Resources Status of"
inline constexpr std::int32_t SeeChildren = 2906001; // "See the Subressoures"
inline constexpr std::int32_t Fault = 2906201; // "Fault"
inline constexpr std::int32_t OutOfOrder = 2906301; // "Out of order"
inline constexpr std::int32_t Alarm = 2906401; // "Alarm"
inline constexpr std::int32_t Export = 2906501; // "Export"
inline constexpr std::int32_t ResourcesList = 2906601; // "Resources list"
inline constexpr std::int32_t AddResource = 2906701; // "Add A Resource"
inline constexpr std::int32_t Models = 2906801; // "Models"
inline constexpr std::int32_t Cancel = 2906901; // "Cancel"
inline constexpr std::int32_t Rename = 2907001; // "Rename"
inline constexpr std::int32_t Import = 2907101; // "Import"
inline constexpr std::int32_t Add = 2907201; // "Add"
inline constexpr std::int32_t Resources = 2907301; // "Resources"
inline constexpr std::int32_t Statistics = 2907401; // "Statistics"
inline constexpr std::int32_t Ram = 2907501; // "Mémoire RAM"
inline constexpr std::int32_t Total = 2907601; // "Total"
inline constexpr std::int32_t Free = 2907701; // "Free"
inline constexpr std::int32_t Usage = 2907801; // "Utilisation"
inline constexpr std::int32_t Histories = 2907901; // "Histories"
inline constexpr std::int32_t Information = 2908001; // "Information"
inline constexpr std::int32_t Mode = 2908101; // "Mode"
inline constexpr std::int32_t TabIdentity = 63073; // "Identity"
inline constexpr std::int32_t TabGroup = 71133; // "Group"
inline constexpr std::int32_t Value = 99776; // "Value"
inline constexpr std::int32_t Zones = 69097; // "Zones"
} // namespace TRessPageText

// The sub-pages of a resource page.
namespace TRessPage {
inline constexpr std::int32_t Identity = 1;
inline constexpr std::int32_t Group = 2;
inline constexpr std::int32_t Information = 3;
inline constexpr std::int32_t Sprite = 4;
inline constexpr std::int32_t Witness = 5;
inline constexpr std::int32_t Log = 6;
inline constexpr std::int32_t Children = 7;
inline constexpr std::int32_t Diagram = 8;
inline constexpr std::int32_t DiagramAlone = 9;
inline constexpr std::int32_t Status = 10;
inline constexpr std::int32_t Extra1 = 11;
inline constexpr std::int32_t Extra2 = 12;
inline constexpr std::int32_t Parameters = 13;
inline constexpr std::int32_t StatusList = 14;
inline constexpr std::int32_t ConnectedTo = 15;
inline constexpr std::int32_t Notes = 16;
inline constexpr std::int32_t WitnessLine = 21;
inline constexpr std::int32_t View = 22;
inline constexpr std::int32_t ParametersOnly = 23;
inline constexpr std::int32_t ParametersOnly2 = 24;
inline constexpr std::int32_t LogAfterKill = 25;
inline constexpr std::int32_t MenuEntry = 26;
inline constexpr std::int32_t MoveUp = 27;
inline constexpr std::int32_t MoveDown = 28;
inline constexpr std::int32_t Duplicate = 29;
inline constexpr std::int32_t Delete = 30;
inline constexpr std::int32_t Create = 31;
// The session value of the tab last shown, and the highest tab it keeps.
inline constexpr std::string_view kTabSession = "IdServiceRess";
inline constexpr std::int32_t kTabMax = 21;
} // namespace TRessPage

// The grid of the child resources (and resource folders) of a node, with the folder actions of each row
// for a user of level 3: open, copy, move up and down (posted buttons) and delete.
class THMLGridRessChild : public THTMLGrid {
public:
    explicit THMLGridRessChild(TNod& node);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;
    void RenderHeader() override;

    // Column keys.
    static constexpr std::uint32_t kKeyLegend = 3;
    static constexpr std::uint32_t kKeyValue = 4;
    static constexpr std::uint32_t kKeyKind = 5;
    static constexpr std::uint32_t kKeyStatus = 6;
    static constexpr std::uint32_t kKeyActions = 7;
    static constexpr std::uint32_t kKeyIcon = 8;
    static constexpr std::uint32_t kKeyCopy = 9;
    static constexpr std::uint32_t kKeyDelete = 10;

private:
    bool m_editor = false; // user level 3 and more: the action columns
};

// Whether the station numbers its resources for QOR-NET: the process folder's QorNet switch (its property 1),
// found above the node by its class name (the process lies above this layer); false outside a process.
[[nodiscard]] bool RessQorNetNumbering(const TNod& node);

// The posted button of a row action of the folder grids: it posts the page's form to the node's page at the
// sub-page of the action, naming the child in "ITEM".
void RessWriteRowActionButton(THTMLPage& html, TNod& page, TNod& child, std::int32_t subPage, std::int32_t image,
    std::string_view title, std::string_view confirm);
