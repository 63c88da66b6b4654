#include "system/Srv_Process.h"

#include "access/Srv_EKey.h"
#include "graph/Graph_Folder.h"
#include "html/GUI.h"
#include "html/HTMLBuffer.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TcpipContext.h"
#include "journal/Nod_Jrnl.h"
#include "journal/Nod_JrnlBD.h"
#include "journal/SQLDataBase.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "qop/Srv_QOPExport.h"
#include "qop/Srv_QOPImport.h"
#include "resources/Ress_Folder.h"
#include "synoptic/Syn_Synoptique.h"
#include "system/Srv_FolderLink.h"
#include "system/SystemContext.h"
#include "telegestion/Tele_Folder.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"
#include "web/WEB_HTMLExplore.h"

namespace {

// Attribute bytes of the children: 0xB7 persistent, made by the parent, major, readable, writable; the
// link picker and the graphs folder are neither readable nor writable.
constexpr std::uint8_t kAttrService = 0xB7;
constexpr std::uint8_t kAttrHidden = 0x87;

// The software kind of a station without key box, and of a QorNet station (whose switches start set).
constexpr std::uint8_t kSoftKindNoKeyBox = 1;
constexpr std::uint8_t kSoftKindQorNet = 6;

// The name of the sets folder, made as a property: a text of the store that reads the same in every
// language, so that paths to it never change with the language.
constexpr std::int32_t kTextSetName = 97001;
constexpr std::int32_t kTextServices = 97881;
constexpr std::int32_t kTextLegendTitle = 48969;
constexpr std::int32_t kTextOutputs = 97489;

// One service folder the process makes, with its class; `nameText` is set for the child made as a property.
struct TProcessChild {
    std::int32_t id;
    std::string_view name;
    const TNodClass& (*cls)();
    std::uint8_t attrib;
    std::int32_t nameText;
};

// Made in this order.
constexpr TProcessChild kChildren[] = {
    { TProcessProp::Explore, "Explore", &TNodFolderExplore::StaticClass, kAttrService, 0 },
    { TProcessProp::Link, "LINK", &TNodFolderLink::StaticClass, kAttrHidden, 0 },
    { TProcessProp::EKey, "EKey", &TNodEKeyFolder::StaticClass, kAttrService, 0 },
    { TProcessProp::Jrnl, "JRNL", &TNodJrnlBD::StaticClass, kAttrService, 0 },
    { TProcessProp::Graph, "GRAPH", &TNodGraphFolder::StaticClass, kAttrHidden, 0 },
    { TProcessProp::Ress, "RESS", &TNodFolderRessource::StaticClass, kAttrService, 0 },
    { TProcessProp::Set, "Set", &TNodFolderSet::StaticClass, kAttrService, kTextSetName },
    { TProcessProp::Syn, "SYN", &TNodFolderSynoptique::StaticClass, kAttrService, 0 },
    { TProcessProp::QOPExport, "QOPExport", &TNodQOPExport::StaticClass, kAttrService, 0 },
    { TProcessProp::QOPImport, "QOPImport", &TNodQOPImport::StaticClass, kAttrService, 0 },
    { TProcessProp::Telegestion, "Telegestion", &TNodFolderTelegestion::StaticClass, kAttrService, 0 },
    { TProcessProp::Lib, "LIB", &TNodFolder::StaticClass, kAttrService, 0 },
    { TProcessProp::DB, "DB", &TSQLDataBase::StaticClass, kAttrService, 0 },
    { TProcessProp::GUI, "GUI", &TNodGUI::StaticClass, kAttrService, 0 },
};

std::uint8_t StationSoftKind()
{
    const TNodHard* hard = TcpipContext().hard;
    return hard != nullptr ? hard->SoftKind() : TNodHard::kDefaultSoftKind;
}

} // namespace

TNodProcess* ProcessNode() { return SystemContext().processNode; }

// The switches; the service folders follow them, made by MakeChildren from kChildren.
constinit const TNodPropDecl TNodProcess::kProps[] = {
    NodProp(TProcessProp::QorNet, "QorNet", TNodPropVirtualBoolean::StaticClass, kAttrService)
        .Member<&TNodProcess::m_qorNet>()
        .AnswersChange(),
    NodProp(TProcessProp::QNProtocol, "QNProtocol", TNodPropVirtualBoolean::StaticClass, kAttrService)
        .Member<&TNodProcess::m_qnProtocol>()
        .AnswersChange(),
    NodProp(TProcessProp::QNTrsIILF, "QNTrsIILF", TNodPropVirtualBoolean::StaticClass, kAttrService)
        .Member<&TNodProcess::m_qnTrsIILF>()
        .AnswersChange(),
};
DORVAN_NOD_CLASS_DEF(TNodProcess, TNodFolder, ClassInfoDefault(0, 12))

TNodProcess::~TNodProcess()
{
    if (SystemContext().processNode == this) SystemContext().processNode = nullptr;
}

void TNodProcess::StateChanged(TNodCommand kind)
{
    switch (kind) {
    case TNodCommand::Create: {
        TNodFolder::StateChanged(kind);
        // One process at a time: the newest is the one the program reaches.
        SystemContext().processNode = this;
        const bool qorNet = StationSoftKind() == kSoftKindQorNet;
        m_qorNet = qorNet;
        m_qnProtocol = qorNet;
        m_qnTrsIILF = false;
        MakeChildren();
        break;
    }
    case TNodCommand::Stop:
        if (SystemContext().processNode == this) SystemContext().processNode = nullptr;
        TNodFolder::StateChanged(kind);
        break;
    default:
        TNodFolder::StateChanged(kind);
        break;
    }
}

void TNodProcess::MakeChildren()
{
    const bool keyBox = StationSoftKind() != kSoftKindNoKeyBox;
    for (const TProcessChild& child : kChildren) {
        if (child.id == TProcessProp::EKey && !keyBox) continue;
        if (child.nameText != 0)
            (void)AddProp(child.id, child.cls(), child.attrib, child.nameText);
        else
            (void)AddPropNamed(child.id, child.cls(), child.attrib, child.name);
    }
}

TNod* TNodProcess::Library() const
{
    return const_cast<TNodProcess*>(this)->ChildByIdOfClass(TProcessProp::Lib, TNodFolder::StaticClass());
}

TNodJrnl* TNodProcess::Journal() const
{
    TNod* child = const_cast<TNodProcess*>(this)->ChildById(TProcessProp::Jrnl);
    return child != nullptr ? child->As<TNodJrnl>() : nullptr;
}

TNodFolderLink* TNodProcess::LinkPicker() const
{
    TNod* child = const_cast<TNodProcess*>(this)->ChildByIdOfClass(TProcessProp::Link, TNodFolderLink::StaticClass());
    return child != nullptr ? static_cast<TNodFolderLink*>(child) : nullptr;
}

// The process shows its own page, its switches and the service folders the user may open; the browser
// shell is its child "GUI" (the start page after the login).
void TNodProcess::WriteHTMLPage(THTMLPage& html)
{
    // The process folder is what the operator's browser opens: its page is the browser shell.
    TNodGUI* gui = GUINode();
    if (gui != nullptr && html.PageMode() != kProcessServicesPage && html.UserLevel() >= gui->ReadLevel()) {
        html.SetPageNod(gui);
        gui->WriteHTMLPage(html);
        return;
    }
    const std::uint8_t level = html.UserLevel();
    const bool edit = level >= WriteLevel();
    (void)html.ProcessPostedForm();
    html.Clear();
    THeaderButtons buttons = HeaderButtons({ THTMLButton::Refresh });
    if (edit) buttons |= HeaderButtons({ THTMLButton::Validate });
    html.FormBeginHeader(GetName(), GetIcon(), buttons, html.PageMode(), this);
    html.FormTableBeginDefault();
    for (std::int32_t id : { TProcessProp::QorNet, TProcessProp::QNProtocol, TProcessProp::QNTrsIILF }) {
        TNod* child = ChildById(id);
        if (child != nullptr) html.WriteNodCheckBoxRow(child->GetName(), edit && html.MayWrite(*child), child);
    }
    html.TableEnd();

    html.WriteStyledTextIntl(kTextServices, true, false);
    const THTMLBuffer::TColumn columns[] = { { -1, 1, 0 }, { 200, 1, kTextLegendTitle }, { -99, 1, 0 } };
    html.ListTableBegin(columns, 0, 19, 1);
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->IsOfClass(TNodProperty::StaticClass()) || level < child->ReadLevel()) continue;
        // The picker needs a caller; on its own it is the configuration of the outputs.
        const bool picker = child->IsOfClass(TNodFolderLink::StaticClass());
        html.RowBegin(16, 0);
        const std::int32_t mode = picker ? TLinkPage::Outputs : 0;
        html.WriteToolCellNodLink(child, mode, child->GetCaptionId(), child->GetIcon(), {});
        html.Tag("<td>");
        html.WriteNodLink(child, mode, 0, 0, "", child->GetName(), {});
        html.Tag("</td>");
        html.WriteTextCell(picker ? IntlText(kTextOutputs) : TNod::ClassCaption(child->Class()));
        html.Tag("</tr>");
    }
    html.TableEnd();
}

void RegisterProcessClasses(TNodClassRegistry& registry)
{
    // The link picker keeps the plain folder's code: saved trees know it as a folder made by the process.
    registry.Register(TNodProcess::StaticClass());
    // The explorer window of the pickers (code 546). A saved tree of older versions holds a plain folder
    // in its place: that record clashes with the one the process makes and is passed over with nothing
    // below it.
    RegisterExploreClasses(registry);
}
