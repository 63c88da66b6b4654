/*
 * Holds the prepared graph, a node whose children are tracks (a trace, a threshold or a grid),
 * with the pages that edit and draw it. A track describes itself through Descriptor, and
 * GrphPrepRender collects these descriptions, hands them to a graph control and lets it write the
 * drawing. The same walk serves the graph's own page and callers that pass an actor. Editing goes
 * through WriteHTMLPage, which applies a posted operation or button before it writes the page, so
 * the page shows the changed tree. The tracks' order among the children is the order in which they
 * are given to the control.
 */
#include "graph/Graph_Prep.h"

#include "graph/Graph_Actors.h"
#include "graph/Graph_CtrlHTML.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "store/StoreItems.h"
#include "trace/Fnct_Trace.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cmath>

namespace {

// Saved, written by pages, shown.
constexpr std::uint8_t kPropFlags = 0xB7;
constexpr std::int32_t kGraphIcon = 2561000;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

constexpr std::int32_t kImageDelete = 27062;
constexpr std::int32_t kImageDuplicate = 29343;

} // namespace

// Reads "#RRGGBB" into a number with red in the high byte: "#FF8000" gives 0xFF8000, 16744448.
// Anything else, such as an empty text, a missing #, the short three-digit form or a wrong
// character, gives the fallback as a whole, never a half-read colour.
std::uint32_t GraphParseColour(std::string_view text, std::uint32_t fallback)
{
    if (text.size() != 7 || text[0] != '#') return fallback;
    std::uint32_t colour = 0;
    for (char c : text.substr(1)) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return fallback;
        // Each digit shifts the earlier ones up by four bits. Six digits fill 24 bits, so the
        // value cannot overflow.
        colour = colour * 16 + static_cast<std::uint32_t>(digit);
    }
    return colour;
}

// ---------------------------------------------------------------------------------------------------
// Tracks

constinit const TNodPropDecl TNodGrphTrack::kProps[] = {
    NodProp(kPropUnit, "Unit", TNodPropVirtualString::StaticClass, kPropFlags).Member<&TNodGrphTrack::m_unit>().Cut(15),
    NodProp(kPropThickness, "Thickness", TNodPropVirtualLong::StaticClass, kPropFlags)
        .Member<&TNodGrphTrack::m_thickness>()
        .Range(0, 100),
    NodProp(kPropColor, "Color", TNodPropVirtualString::StaticClass, kPropFlags).Member<&TNodGrphTrack::m_color>(),
    NodProp(kPropMaximum, "Maximum", TNodPropVirtualDouble::StaticClass, kPropFlags)
        .Member<&TNodGrphTrack::m_maximum>(),
    NodProp(kPropMinimum, "Minimum", TNodPropVirtualDouble::StaticClass, kPropFlags)
        .Member<&TNodGrphTrack::m_minimum>(),
};
// The base is never made: no class code of its own.
DORVAN_NOD_CLASS_DEF(TNodGrphTrack, TNodVarString, ClassInfo(0, 0, kGraphIcon, TGraphText::HtmlHistory))

std::string TNodGrphTrack::GetCaption() const { return m_value.empty() ? GetName() : m_value.substr(0, 63); }

// The legend is the node's own text value, not a property child as the unit and the colour are.
void TNodGrphTrack::SetLegend(std::string_view text) { (void)SetValueText(text); }

// Fills the fields that the three kinds share and leaves the others alone, so a caller resets the
// descriptor first. Title and unit are cut to the lengths the descriptor allows. The title is the
// legend itself: without one it stays empty, whereas GetCaption would give the name. A colour that
// cannot be read becomes light grey.
void TNodGrphTrack::FillCommon(TGraphTrackDesc& desc) const
{
    desc.title = m_value.substr(0, TGraphTrackDesc::kTitleMax);
    desc.unit = m_unit.substr(0, TGraphTrackDesc::kUnitMax);
    desc.colour = GraphParseColour(m_color, 0xC0C0C0);
    desc.lineWidth = m_thickness;
    desc.maximum = m_maximum;
    desc.minimum = m_minimum;
}

// The answer of a track that has nothing to draw; GrphPrepRender skips a track that returns false.
bool TNodGrphTrack::Descriptor(TGraphTrackDesc&) { return false; }

// Writes the rows common to the kinds, then lets the derived class add its own through
// WriteKindRows. The legend row edits this node's value, the others edit property children.
void TNodGrphTrack::WriteTrackRows(THTMLPage& html)
{
    html.WriteNodValueRow(T(TGraphText::Legend), 31, "", this, true, false);
    html.WriteChildValueRowIntl(TGraphText::Unit, kPropUnit, 15);
    html.WriteChildColorRow(kPropColor, TGraphText::Colour, 0, true, true);
    html.WriteChildValueRowIntl(TGraphText::LineThickness, kPropThickness, 5);
    html.WriteChildValueRowIntl(TGraphText::Maximum, kPropMaximum, 10);
    html.WriteChildValueRowIntl(TGraphText::Minimum, kPropMinimum, 10);
    WriteKindRows(html);
}

// The form is taken before anything is written, because the title contains the caption and would
// otherwise show the old legend after a change.
void TNodGrphTrack::WriteHTMLPage(THTMLPage& html)
{
    html.SetEditMode(true);
    (void)html.ProcessPostedForm();
    html.Clear();
    html.SetCompact();
    html.SetRightLabels(true);
    // The level decides only whether the Validate button is offered here; the form itself is
    // handled above, before this test.
    const bool editor = html.UserLevel() >= 3;
    html.FormBeginHeader(T(Class().Info().caption) + " \"" + GetCaption() + "\"", GetIcon(),
        editor ? HeaderButtons({ THTMLButton::Refresh, THTMLButton::Validate })
               : HeaderButtons({ THTMLButton::Refresh }),
        0, this);
    html.Tag("<table width=\"100%\"><col width=\"150px\" align=\"right\">");
    WriteTrackRows(html);
    html.Tag("</table>");
    if (Parent() != nullptr) {
        html.Tag("<p>");
        html.WriteNodLink(Parent(), 0, 0, 0, "", Parent()->GetCaption(), "");
        html.Tag("</p>");
    }
}

constinit const TNodPropDecl TNodGrphTrackTrace::kProps[] = {
    NodProp(kPropTracePath, "TracePath", TNodAlias::StaticClass, kPropFlags),
    NodProp(kPropOffset, "Offset", TNodPropVirtualLong::StaticClass, kPropFlags)
        .Member<&TNodGrphTrackTrace::m_offset>(),
};
// Tracks of this kind need a trace to draw. The link is kept as an alias child, so it has no
// member here and is read through Target.
DORVAN_NOD_CLASS_DEF(TNodGrphTrackTrace, TNodGrphTrack,
    ClassInfo(
        static_cast<std::uint8_t>(TQodType::String), TNodGrphTrackTrace::kClassCode, kGraphIcon, TGraphText::Drawing))

void TNodGrphTrackTrace::StateChanged(TNodCommand kind)
{
    TNodGrphTrack::StateChanged(kind);
    // Done once, at creation: the alias is told to accept trace blocks as its target. Other
    // commands need nothing beyond the base class.
    if (kind != TNodCommand::Create) return;
    if (auto* alias = dynamic_cast<TNodAlias*>(ChildById(kPropTracePath)))
        alias->SetTargetClass(TNodFnctTrace::StaticClass());
}

// Gives the linked trace block, or nil when the alias is missing, points nowhere or points at a
// node of another class. The class is tested here as well, so callers can rely on it whatever the
// alias holds.
TNod* TNodGrphTrackTrace::Target()
{
    auto* alias = dynamic_cast<TNodAlias*>(ChildById(kPropTracePath));
    if (alias == nullptr) return nullptr;
    TNod* target = alias->GetTarget();
    return target != nullptr && target->IsOfClass(TNodFnctTrace::StaticClass()) ? target : nullptr;
}

// Choosing a trace gives the track its caption as legend, but only while the legend is empty. A
// legend typed by the user, or one taken from an earlier trace, stays when another trace is
// chosen.
void TNodGrphTrackTrace::PropChanged(TNod& node)
{
    TNodGrphTrack::PropChanged(node);
    if (node.ID() != kPropTracePath || !m_value.empty()) return;
    if (TNod* target = Target()) SetLegend(target->GetCaption());
}

// Returns false and leaves the descriptor untouched when no trace is linked, so an unfinished
// track is left out of the drawing without disturbing the others.
bool TNodGrphTrackTrace::Descriptor(TGraphTrackDesc& desc)
{
    TNod* target = Target();
    if (target == nullptr) return false;
    // The reset comes before FillCommon; the other way round it would wipe the shared fields.
    desc = {};
    FillCommon(desc);
    desc.kind = TGraphTrackKind::Trace;
    desc.path = target->GetRootPath().substr(0, TGraphTrackDesc::kPathMax);
    // A shift in time for this track alone, entered on the page as seconds. It lets one trace be
    // laid over another period.
    desc.timeOffset = m_offset;
    desc.value = 0;
    return true;
}

void TNodGrphTrackTrace::WriteKindRows(THTMLPage& html)
{
    // The lag is edited as a time span and stored in seconds; the trace is picked from the tree.
    html.WriteChildSecondsRowIntl(TGraphText::TimeLag, kPropOffset);
    html.WritePickerRowIntl(TGraphText::Histories, kPropTracePath, 60);
}

constinit const TNodPropDecl TNodGrphTrackSeuil::kProps[] = {
    NodProp(kPropValue, "Value", TNodPropVirtualDouble::StaticClass, kPropFlags).Member<&TNodGrphTrackSeuil::m_level>(),
};
DORVAN_NOD_CLASS_DEF(TNodGrphTrackSeuil, TNodGrphTrack,
    ClassInfo(static_cast<std::uint8_t>(TQodType::String), TNodGrphTrackSeuil::kClassCode, kGraphIcon,
        TGraphText::HistoryThreshold))

bool TNodGrphTrackSeuil::Descriptor(TGraphTrackDesc& desc)
{
    // A threshold needs no other node, so it can be drawn as soon as it exists and this always
    // returns true. Its level goes into the value field, which a grid uses for its step: the kind
    // tells the reader of the descriptor which one it is.
    desc = {};
    FillCommon(desc);
    desc.kind = TGraphTrackKind::Threshold;
    desc.value = m_level;
    return true;
}

void TNodGrphTrackSeuil::WriteKindRows(THTMLPage& html)
{
    html.WriteChildValueRowIntl(TGraphText::Threshold, kPropValue, 10);
}

constinit const TNodPropDecl TNodGrphTrackGrid::kProps[] = {
    NodProp(kPropValue, "Value", TNodPropVirtualDouble::StaticClass, kPropFlags).Member<&TNodGrphTrackGrid::m_step>(),
};
DORVAN_NOD_CLASS_DEF(TNodGrphTrackGrid, TNodGrphTrack,
    ClassInfo(static_cast<std::uint8_t>(TQodType::String), TNodGrphTrackGrid::kClassCode, kGraphIcon,
        TGraphText::HistoryGrid))

bool TNodGrphTrackGrid::Descriptor(TGraphTrackDesc& desc)
{
    // As for the threshold, nothing can be missing. The value field carries the step between the
    // lines; the maximum and minimum come from the shared fields.
    desc = {};
    FillCommon(desc);
    desc.kind = TGraphTrackKind::Grid;
    desc.value = m_step;
    return true;
}

void TNodGrphTrackGrid::WriteKindRows(THTMLPage& html)
{
    html.WriteChildValueRowIntl(TGraphText::Step, kPropValue, 10);
}

// ---------------------------------------------------------------------------------------------------
// Prepared graph

constinit const TNodPropDecl TNodGrphPrep::kProps[] = {
    NodProp(kPropLibelle, "Libelle", TNodPropVirtualString::StaticClass, kPropFlags)
        .Member<&TNodGrphPrep::m_libelle>()
        .Cut(63),
    NodProp(kPropBckColor, "BckColor", TNodPropVirtualString::StaticClass, kPropFlags)
        .Member<&TNodGrphPrep::m_bckColor>()
        .Cut(15),
    NodProp(kPropStartTime, "StartTime", TNodPropVirtualLong::StaticClass, kPropFlags)
        .Member<&TNodGrphPrep::m_startTime>(),
    NodProp(kPropEchelle, "Echelle", TNodPropVirtualLong::StaticClass, kPropFlags)
        .Member<&TNodGrphPrep::m_echelle>()
        .Range(0, kGraphScaleYear),
    NodProp(kPropFontSize, "FontSize", TNodPropVirtualSmall::StaticClass, kPropFlags)
        .Member<&TNodGrphPrep::m_fontSize>()
        .Range(1, 100),
    NodProp(kPropRefresh, "Refresh", TNodPropVirtualSmall::StaticClass, kPropFlags)
        .Member<&TNodGrphPrep::m_refresh>()
        .Range(0, 127),
};
DORVAN_NOD_CLASS_DEF(
    TNodGrphPrep, TNodVarSmall, ClassInfo(7, TNodGrphPrep::kClassCode, kGraphIcon, TGraphText::CustomGraph))

std::string TNodGrphPrep::GetCaption() const { return m_libelle.empty() ? GetName() : m_libelle.substr(0, 63); }

// Goes through the property child rather than writing the member, so the change takes the same way
// as one made on the page. The text is cut to 63 characters, the limit the property declares.
// Without the child nothing happens.
void TNodGrphPrep::SetLibelle(std::string_view text)
{
    if (TNod* child = ChildById(kPropLibelle)) (void)child->SetValueText(text.substr(0, 63));
}

// Adds an empty track of one of the three kinds. Classes are compared by address, since a class
// has a single static description. Any other class, the common base among them, gives nil, as does
// a lack of free names or a failed creation.
TNodGrphTrack* TNodGrphPrep::AddTrack(const TNodClass& cls)
{
    std::string prefix = "TRK";
    if (&cls == &TNodGrphTrackTrace::StaticClass())
        prefix = "TRKT";
    else if (&cls == &TNodGrphTrackSeuil::StaticClass())
        prefix = "TRKS";
    else if (&cls == &TNodGrphTrackGrid::StaticClass())
        prefix = "TRKG";
    else
        return nullptr;
    // The name is sought with the kind's prefix, such as TRKT for a trace, and is asked to be
    // unique in the tree. Duplicate below asks only for uniqueness among the children of this
    // graph.
    const std::string name = UniqueTreeName(prefix, 0, cls);
    if (name.empty()) return nullptr;
    TNod* made = CreateChild(cls, name, true);
    return made != nullptr ? dynamic_cast<TNodGrphTrack*>(made) : nullptr;
}

// Returns true when the page mode is one of the track operations, also when the operation was
// refused. WriteHTMLPage then falls back to the editor in both cases.
bool TNodGrphPrep::ApplyTrackOperation(THTMLPage& html)
{
    const std::int32_t mode = html.PageMode();
    // Relies on MoveUp to Duplicate being consecutive modes. The switch below treats what is
    // neither a move nor a delete as Duplicate.
    if (mode < TGraphSubPage::MoveUp || mode > TGraphSubPage::Duplicate) return false;
    TNod* item = html.ItemNod();
    // The path in ITEM can name any node, so it has to be a track and a direct child of this
    // graph; otherwise a request to one graph could change another.
    auto* track = item != nullptr && item->Parent() == this ? dynamic_cast<TNodGrphTrack*>(item) : nullptr;
    // Moving, deleting and duplicating change the tree: a POST of the page's own form, from an installer who may
    // write the track.
    if (track == nullptr || !html.IsPostRequest() || html.UserLevel() < 3 || !(html.UserLevel() >= track->WriteLevel()))
        return true;
    switch (mode) {
    case TGraphSubPage::MoveUp:
        (void)track->MoveInSiblings(1);
        break;
    case TGraphSubPage::MoveDown:
        (void)track->MoveInSiblings(2);
        break;
    case TGraphSubPage::Delete:
        (void)DeleteChild(track);
        break;
    default: {
        // The copy keeps the prefix of its kind, and without a free name the operation ends with
        // nothing changed.
        const std::string name = UniqueChildName(track->NamePrefix());
        if (name.empty()) break;
        TNod* copy = track->Duplicate(name);
        if (auto* made = dynamic_cast<TNodGrphTrack*>(copy)) {
            // The plus sign is put after the caption, so a track without a legend gets its name
            // and a plus: "TRKS1" leads to "TRKS1+".
            made->SetLegend(track->GetCaption() + "+");
            // Right after the first track.
            while (made->PrevSibling() != nullptr && made->PrevSibling() != track)
                if (!made->MoveInSiblings(1)) break;
        }
        break;
    }
    }
    return true;
}

// Drawing and editing part here. The drawing page returns at once and never looks at a posted
// form, so opening or reloading it cannot change the graph.
void TNodGrphPrep::WriteHTMLPage(THTMLPage& html)
{
    if (html.PageMode() == TGraphSubPage::Graph) {
        WriteGraphPage(html);
        return;
    }
    html.SetEditMode(true);
    // Mode 0 is the editor. The mode is reset before the header is written, so the page is not
    // written again under the mode of an operation already done.
    if (ApplyTrackOperation(html)) html.SetPageMode(0);
    // The posted values are stored before a track is added, so pressing an add button does not
    // lose what was typed in the fields.
    const int button = html.ProcessPostedForm();
    // The levels are tested again although the buttons are shown to editors only, because the
    // button code comes from the request. A request carries one code, so at most one track is
    // added.
    if (html.IsPostRequest() && html.UserLevel() >= 3 && (html.UserLevel() >= WriteLevel())) {
        if (button == kGraphButtonAddTrace) (void)AddTrack(TNodGrphTrackTrace::StaticClass());
        if (button == kGraphButtonAddThreshold) (void)AddTrack(TNodGrphTrackSeuil::StaticClass());
        if (button == kGraphButtonAddGrid) (void)AddTrack(TNodGrphTrackGrid::StaticClass());
    }
    html.Clear();
    WriteEditor(html);
}

// Writes the graph's own fields first and the grid of its tracks last, within the form that the
// header opens. The add buttons at the foot of the grid depend on that form to be posted.
void TNodGrphPrep::WriteEditor(THTMLPage& html)
{
    html.SetCompact();
    html.SetRightLabels(true);
    const bool editor = html.UserLevel() >= 3;
    html.FormBeginHeader(T(TGraphText::CustomGraph) + " \"" + GetCaption() + "\"", GetIcon(),
        editor ? HeaderButtons({ THTMLButton::Refresh, THTMLButton::Validate })
               : HeaderButtons({ THTMLButton::Refresh }),
        html.PageMode(), this);
    html.Tag("<p>");
    html.WriteWindowLink(html.NodPageUrl(this, TGraphSubPage::Graph, ""), T(TGraphText::View), TResizable::Yes,
        TScrollbars::Yes, 768, 1040, 0, 0, 0, GetName());
    html.Tag("</p><table width=\"100%\"><col width=\"150px\" align=\"right\">");
    html.WriteChildValueRowIntl(TGraphText::Legend, kPropLibelle, 63);
    html.WriteChildColorRow(kPropBckColor, TGraphText::Background, 0, true, true);
    // Builds the choices as number=name, parted by bars, with # before the current one. With scale
    // 4 the text runs "0=Minute|1=Quarter of an hour|2=Hour|3=Half-day|#4=Day|5=Week" and so on to
    // 7.
    std::string list;
    for (int scale = 0; scale < kGraphScaleCount; ++scale) {
        // The position in this array is the stored scale number, so the names must stay in the
        // order of the scale constants. A reordering would silently change the meaning of saved
        // graphs.
        static constexpr std::array<std::string_view, kGraphScaleCount> kNames
            = { "Minute", "Quarter of an hour", "Hour", "Half-day", "Day", "Week", "Month", "Year" };
        if (!list.empty()) list += "|";
        if (scale == m_echelle) list += "#";
        list += std::to_string(scale) + "=" + std::string(kNames[static_cast<std::size_t>(scale)]);
    }
    html.WriteChildSelectRow(T(TGraphText::Scale), kPropEchelle, 200, list);
    html.WriteChildValueRowIntl(TGraphText::TextSize, kPropFontSize, 5);
    html.WriteChildValueRowIntl(TGraphText::AutoRefresh, kPropRefresh, 5);
    html.Tag("</table>");
    html.WriteSectionRow(T(TGraphText::Items));
    WriteTracksGrid(html);
}

// Unlike the header buttons, the editing columns also ask for the node's own write level.
void TNodGrphPrep::WriteTracksGrid(THTMLPage& html)
{
    const bool editor = html.UserLevel() >= 3 && (html.UserLevel() >= WriteLevel());
    auto& grid = html.MakeControl<THTMLGridGrphTrack>(*this, editor);
    // Prepare loads the rows and Render writes them, in this order; after FreeControl the
    // reference is dead.
    grid.Prepare();
    grid.Render();
    html.FreeControl(grid);
}

// An editor gets the move, copy and delete columns and the drawing range; a reader gets the icon
// and the legend. Cells are found by column key, so the two sets share RenderRow.
THTMLGridGrphTrack::THTMLGridGrphTrack(TNodGrphPrep& prep, bool editor)
    : THTMLGrid(&prep, kKeyLegend, 0, TGridSortLinks::No, kRowsPerPage)
    , m_prep(prep)
    , m_editor(editor)
{
    if (m_editor) {
        AddColumn(25, TGridAlign::Center, "", false, false, kKeyMove);
        AddColumn(20, TGridAlign::Center, "", false, false, kKeyIcon);
        AddColumn(25, TGridAlign::Center, "", false, false, kKeyDuplicate);
        AddColumn(0, TGridAlign::Left, T(TGraphText::Legend), false, true, kKeyLegend);
        AddColumn(25, TGridAlign::Right, T(TGraphText::Minimum), false, false, kKeyMinimum);
        AddColumn(25, TGridAlign::Right, T(TGraphText::Maximum), false, false, kKeyMaximum);
        AddColumn(25, TGridAlign::Center, T(TGraphText::Colour), false, false, kKeyColour);
        AddColumn(25, TGridAlign::Center, "", false, false, kKeyDelete);
    } else {
        AddColumn(25, TGridAlign::Center, "", false, false, kKeyIcon);
        AddColumn(0, TGridAlign::Left, T(TGraphText::Legend), false, true, kKeyLegend);
    }
    SetFillHeight(false);
}

void THTMLGridGrphTrack::LoadRows()
{
    // Asking for the common base class finds the three kinds in one walk, in child order. Nodes
    // marked for removal are left out, so a track being deleted does not reappear in the list.
    for (TNod* child = m_prep.FirstChildOfClass(TNodGrphTrack::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodGrphTrack::StaticClass()))
        if (!child->IsDoomed()) AddRow(child);
}

// Gives the text columns. Colour and icon cells are drawn by RenderRow and have no text here.
std::string THTMLGridGrphTrack::CellText(void* row, std::uint32_t key)
{
    auto* track = static_cast<TNodGrphTrack*>(row);
    if (track == nullptr) return {};
    switch (key) {
    case kKeyLegend:
        return track->GetCaption();
    case kKeyMinimum:
        return FloatToStrS(track->GetPropDouble(TNodGrphTrack::kPropMinimum));
    case kKeyMaximum:
        return FloatToStrS(track->GetPropDouble(TNodGrphTrack::kPropMaximum));
    default:
        return {};
    }
}

// Writes one cell for each column the grid has, numbered from 1. Minimum and maximum have no case
// of their own and take the default, which prints CellText.
void THTMLGridGrphTrack::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* track = static_cast<TNodGrphTrack*>(row);
    if (html == nullptr || track == nullptr) return;
    RowBegin("WGrphTrack");
    // Identifies the track in the posts of Duplicate and Delete; ApplyTrackOperation resolves it
    // again and checks its parent.
    const std::string item = UrlParam("ITEM", track->GetPath());
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (column.key) {
        case kKeyMove:
            HTMLMoveUpDownCell(*html, track, &m_prep, TGraphSubPage::MoveUp, TGraphSubPage::MoveDown);
            break;
        case kKeyIcon:
            html->WriteToolCellNodLink(track, 0, 0, track->GetIcon(), "");
            break;
        case kKeyDuplicate:
            html->Tag("<td>");
            HTMLItemPostButton(
                *html, html->NodPageUrl(&m_prep, TGraphSubPage::Duplicate, item), kImageDuplicate, "Duplicate", "", "");
            html->Tag("</td>");
            break;
        case kKeyLegend:
            html->Tag("<td nowrap style=\"height:30px\">");
            html->WriteNodLink(track, 0, 0, 0, "", track->GetCaption(), "");
            html->Tag("</td>");
            break;
        case kKeyColour: {
            TNod* colourNode = track->ChildById(TNodGrphTrack::kPropColor);
            // Uses the same parser and the same grey fallback as FillCommon, so the swatch shows
            // the colour that is handed to the graph even when the stored text cannot be read.
            const std::uint32_t colour
                = GraphParseColour(colourNode != nullptr ? colourNode->GetValueText() : std::string(), 0xC0C0C0);
            html->Tag("<td class=\"WGrphTrackColour\" style=\"");
            html->Text(HTMLColorStyle(static_cast<std::int32_t>(colour), TColorUse::Background)).Tag("\"></td>");
            break;
        }
        case kKeyDelete:
            html->Tag("<td>");
            HTMLItemPostButton(*html, html->NodPageUrl(&m_prep, TGraphSubPage::Delete, item), kImageDelete, "Delete",
                "", "Delete \"" + track->GetCaption() + "\" ?");
            html->Tag("</td>");
            break;
        default:
            html->WriteTextCell(CellText(track, column.key));
            break;
        }
    }
    html->Tag("</tr>");
}

// A last row across all columns with the three add buttons. Their codes are the ones WriteHTMLPage
// compares with the posted button, and readers do not get the row.
void THTMLGridGrphTrack::RenderTrailer()
{
    THTMLBuffer* html = Builder();
    if (html == nullptr || !m_editor) return;
    html->Tag("<tr><td colspan=").Int(static_cast<std::int64_t>(ColumnCount())).Tag("><table><tr><td>");
    html->WriteSubmitButton(kGraphButtonAddTrace, T(TGraphText::AddHistory), 120, 0);
    html->Tag("</td><td>");
    html->WriteSubmitButton(kGraphButtonAddThreshold, T(TGraphText::AddThreshold), 120, 0);
    html->Tag("</td><td>");
    html->WriteSubmitButton(kGraphButtonAddGrid, T(TGraphText::AddGrid), 120, 0);
    html->Tag("</td></tr></table></td></tr>");
}

// The page of the drawing alone, opened in its own window from the editor or the list of graphs.
void TNodGrphPrep::WriteGraphPage(THTMLPage& html)
{
    html.Clear();
    html.SetCompact();
    // The refresh is kept in seconds and the browser timer counts in milliseconds: 30 becomes
    // 30000. 0 turns the reload off. The property's range ends at 127, so the product stays small.
    if (m_refresh > 0)
        html.AddOnLoadScript(
            "setTimeout(function(){window.location.reload();}," + std::to_string(m_refresh * 1000) + ");");
    html.FormBeginHeader(T(TGraphText::CustomGraph) + " \"" + GetCaption() + "\"", GetIcon(),
        HeaderButtons({ THTMLButton::Refresh }), TGraphSubPage::Graph, this);
    html.Tag("<div style=\"position: absolute; left: 0px; top: 25px;\">");
    // No actor here: nil and 0. The navigation bar and the legend are both on, at the standard
    // size.
    GrphPrepRender(html, *this, nullptr, 0, true, true, kGraphHeight, kGraphWidth);
    html.Tag("</div>");
}

// Draws a prepared graph into any builder: settings first, then the tracks, then the output. The
// graph control learns its tracks only through AddTrack, so Render has to come after the loop.
void GrphPrepRender(THTMLBuffer& html, TNodGrphPrep& prep, TNod* actor, std::int32_t actorNumber, bool navigationBar,
    bool legend, std::int32_t height, std::int32_t width)
{
    TGraphSettings settings;
    settings.navigationBar = navigationBar;
    settings.legend = legend;
    settings.fontSize = prep.FontSize();
    settings.background = prep.BckColor();
    settings.defaultScale = prep.Echelle();
    // The window ends at the present moment of each rendering, which is what makes a reloaded page
    // move on with time.
    settings.endTime = Now();
    settings.height = height;
    settings.width = width;
    settings.prepared = &prep;
    settings.actor = actor;
    settings.actorNumber = actorNumber;
    THTMLCtrlGrphHTML& graph = MakeGraph(html, &prep, settings);
    for (TNod* child = prep.FirstChildOfClass(TNodGrphTrack::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodGrphTrack::StaticClass())) {
        TGraphTrackDesc desc;
        // A fresh descriptor is used for each child, and one that answers false, such as a trace
        // track without a trace, is passed over. The cast is sound because the walk returns only
        // nodes of the track class. A track the control refuses is ignored, and the others are
        // still drawn.
        if (static_cast<TNodGrphTrack*>(child)->Descriptor(desc)) (void)graph.AddTrack(desc);
    }
    graph.Render();
    // The control has written its output into the builder by now and is given back, rather than
    // waiting for the end of the page.
    html.FreeControl(graph);
}

// Makes the classes known so that nodes of these kinds can be created from their class. The common
// track base is left out, because it is never made by itself. A new kind of track needs a line
// here and a prefix in AddTrack.
void RegisterGraphClasses(TNodClassRegistry& registry)
{
    RegisterGraphActorClasses(registry);
    registry.Register(TNodGrphPrep::StaticClass());
    registry.Register(TNodGrphTrackTrace::StaticClass());
    registry.Register(TNodGrphTrackSeuil::StaticClass());
    registry.Register(TNodGrphTrackGrid::StaticClass());
}
