#include "resources/Ress_View.h"

#include "html/GUI.h"
#include "html/GUI_Menu.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "kernel/K2QOD.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_Model.h"
#include "resources/Ress_ViewSchema.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "web/WEB_KeptPages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::int32_t kOwnerCaptionText = 1610001; // "Resources": the owner kind's caption on the title
constexpr std::size_t kPaletteMax = 100;
constexpr std::size_t kPinValueMax = 63;
constexpr std::size_t kPinValueShown = 10;
constexpr int kCellPixels = 10;

// What each byte becomes: 0 itself, 1 a backslash before it, 2 "\xNN".
constexpr std::array<std::uint8_t, 256> kScriptTextCoding = [] {
    std::array<std::uint8_t, 256> coding {};
    for (int c = 0; c < 32; ++c) coding[static_cast<std::size_t>(c)] = 2;
    coding['<'] = 2;
    coding['>'] = 2;
    for (const char c : { '"', '\'', '\\', '/' }) coding[static_cast<unsigned char>(c)] = 1;
    return coding;
}();

// Appends a text inside a script's double-quoted string, whole (no cut): quotes, backslashes and "<" escaped,
// control characters as \xNN, so that nothing in it can end the string or the script element. Runs of plain
// characters are copied whole (a schema page writes some 500 of these texts).
void AppendScriptText(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        const std::uint8_t coding = kScriptTextCoding[u];
        if (coding == 0) continue;
        const bool control = coding == 2;
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (control) {
            const char hex[4] = { '\\', 'x', kHex[u >> 4], kHex[u & 15] };
            out.append(hex, 4);
        } else {
            out += '\\';
            out += c;
        }
    }
    out.append(text.data() + run, text.size() - run);
}

void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    AppendScriptText(out, text);
    out += '"';
}

void AppendInt(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    out.append(digits, end);
}

// A label as the pin list carries it, appended: the list's own separators cannot occur in it.
void AppendPinLabel(std::string& out, std::string_view label)
{
    for (const char c : label) out += c == '|' || c == ',' || c == '<' || c == '>' ? ' ' : c;
}

TNodView* FirstView(TNod& node)
{
    TNod* view = node.FirstChildOfClass(TNodView::StaticClass());
    return view != nullptr ? static_cast<TNodView*>(view) : nullptr;
}

bool IsBlock(const TNod* node) { return node != nullptr && node->IsOfClass(TNodRessBlock::StaticClass()); }

// The start of the library pictures' URLs (the item number follows).
std::string LibGifPrefix()
{
    std::string url = WebLibGifUrl(1);
    url.pop_back();
    return url;
}

// The pin of a view's owner that a posted pin id names: one of the owner's own I/Os, never a node elsewhere.
TNodPropIO* PinOf(TNod& owner, std::string_view id)
{
    TNod* found = owner.FindPath(id);
    if (found == nullptr || found->Parent() != &owner || !found->IsOfClass(TNodPropIO::StaticClass())) return nullptr;
    return static_cast<TNodPropIO*>(found);
}

// The palette of the function blocks, by group text then caption text (texts of the current language).
struct TPaletteEntry {
    TViewDrawInfo info;
    std::string group;
    std::string caption;
    std::int32_t icon = 0;
};

std::vector<TPaletteEntry> BlockPalette(const TNodRoot* root)
{
    std::vector<TPaletteEntry> entries;
    const TNodClassRegistry* registry = root != nullptr ? root->Registry() : nullptr;
    if (registry == nullptr) return entries;
    std::vector<const TNodClass*> classes;
    registry->ForEachClass([&](std::int32_t code, const TNodClass& cls) {
        if (code >= 1 && code <= 1024 && ViewIsPaletteClass(cls)) classes.push_back(&cls);
    });
    std::sort(
        classes.begin(), classes.end(), [](const TNodClass* a, const TNodClass* b) { return a->Code() < b->Code(); });
    for (const TNodClass* cls : classes) {
        if (entries.size() == kPaletteMax) break;
        // A detached sample answers the descriptor of its class (its view asks its block).
        TNodOwner sample = TNod::CreateDetached(*cls, "F");
        if (sample == nullptr) continue;
        TNodView* view = FirstView(*sample);
        TPaletteEntry entry;
        if (view != nullptr) view->GetDrawInfo(entry.info);
        if (entry.info.classCode == 0) entry.info.classCode = cls->Code();
        entry.group = entry.info.group != 0 ? HTMLIntlText(entry.info.group) : std::string();
        entry.caption = entry.info.caption != 0 ? HTMLIntlText(entry.info.caption) : TNod::ClassCaption(*cls);
        entry.icon = cls->Info().icon;
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const TPaletteEntry& a, const TPaletteEntry& b) {
        return a.group != b.group ? a.group < b.group : a.caption < b.caption;
    });
    return entries;
}

} // namespace

bool ViewIsPaletteClass(const TNodClass& cls)
{
    return cls.InheritsFrom(TNodRessBlock::StaticClass()) && &cls != &TNodRessBlock::StaticClass()
        && cls.Base() != &TNodRessBlock::StaticClass();
}

// ---- the classes -------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodRView, TNodView, TNodView::StaticClass().Info())
DORVAN_NOD_CLASS_DEF(TNodRViewRess, TNodRView, TNodView::StaticClass().Info())

void TNodRViewRess::GetDrawInfo(TViewDrawInfo& info) const
{
    info = TViewDrawInfo {};
    const TNod* parent = Parent();
    if (parent == nullptr || !parent->IsOfClass(TNodRess::StaticClass())) return;
    TRessCatalogEntry entry;
    static_cast<const TNodRess*>(parent)->FillCatalogEntry(entry);
    info.image = entry.image;
    info.icon = entry.icon;
    info.width = static_cast<std::uint16_t>(std::max<std::int16_t>(entry.width, 1));
    info.height = static_cast<std::uint16_t>(std::max<std::int16_t>(entry.height, 1));
    info.caption = entry.caption;
    info.classCode = entry.code != 0 ? entry.code : parent->GetClassCode();
    if (info.classCode == 0) info.classCode = 1;
    info.group = entry.family;
}

TViewGrid TNodRView::Grid() const { return ViewBlockGrid(ResourcesContext().screenSize); }

TViewGrid TNodRView::CreationGrid() const { return ViewBlockGrid(ResourcesContext().screenSize); }

TNod* TNodRView::BlockFolder()
{
    if (OwnerKind() != TOwnerKind::Resource) return nullptr;
    return Owner()->ChildById(TRessProp::FNCT);
}

TNod* TNodRView::EditTarget() { return Owner(); }

// ---- objects and pins --------------------------------------------------------------------------------

namespace {

// The pin list of ViewPinListText appended.
void AppendPinList(std::string& out, TNodView& view, TNodRView& pageView)
{
    TNodView::AppendPinListText(
        out, view.ListPins(pageView, pageView.IsDiagram() ? &pageView : nullptr), AppendPinLabel);
}

// A pin label as AppendPinLabel gives it, in script-literal form: what the list's separators become is a
// blank, which needs no escape.
void AppendScriptPinLabel(std::string& out, std::string_view label)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        if (c != '|' && c != ',' && c != '<' && c != '>') continue;
        AppendScriptText(out, label.substr(run, i - run));
        out += ' ';
        run = i + 1;
    }
    AppendScriptText(out, label.substr(run));
}

// What the object calls of one page share: the calls written so far (one script line each), the last
// caption text read and the path of the folder whose children most blocks are, read once a page.
struct TObjectCalls {
    std::string calls;
    std::string session; // the session's part of the page's URLs, and its script-literal form
    std::string sessionText;
    std::int32_t captionId = 0;
    std::string captionText;
    const TNod* folder = nullptr;
    std::string folderPath;
};

// The node's path as TNod::GetPath gives it (the one of the page's block folder read once).
std::string NodPathOf(const TNod& node, const TObjectCalls& page)
{
    if (page.folder == nullptr || node.Parent() != page.folder) return node.GetPath();
    std::string path;
    path.reserve(page.folderPath.size() + 8);
    path += page.folderPath;
    path += '/';
    const std::size_t from = path.size();
    path += node.GetName();
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(from), path.end(), '~', '.');
    if (path.size() > kNodPathMax) path.resize(kNodPathMax);
    return path;
}

// Where a call written by AppendObjectCall put the owner's URL (the session's part of the page): offsets in
// the page's calls and the node path it was made from.
struct TCallUrl {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string nodPath;
};

void AppendObjectCall(
    TObjectCalls& page, TNodView& view, TNodRView& pageView, TNodView& drawing, TCallUrl* url = nullptr)
{
    TViewDrawInfo info;
    drawing.GetDrawInfo(info);
    if (info.classCode == 0) return;
    TNod* owner = view.Owner();
    TNod* parent = view.Parent();
    if (owner == nullptr || parent == nullptr) return;
    // The call is written straight into the page's calls; the texts that are only digits and bars need no
    // escaping, the others are escaped as they are appended.
    std::string& call = page.calls;
    call += "WAddNewObj(";
    AppendQuoted(call, pageView.GetRelativePath(owner));
    call += ",\"";
    // A resource has no picture text of its own: its block shows the picture of its class's value kind.
    AppendInt(call, view.OwnerKind() == TNodView::TOwnerKind::Resource ? parent->Class().Info().kind : info.image);
    call += '|';
    AppendInt(call, info.image2);
    call += '|';
    AppendInt(call, info.image3);
    call += '|';
    AppendInt(call, parent->GetIcon());
    call += "|\",";
    for (const std::int64_t n : { std::int64_t { drawing.X() }, std::int64_t { drawing.Y() },
             std::int64_t { info.width }, std::int64_t { info.height } }) {
        AppendInt(call, n);
        call += ',';
    }
    // The pin list and the class code in one string, escaped field by field (digits and bars need none).
    call += '"';
    TNodView::AppendPinListText(call, view.ListPins(pageView, pageView.IsDiagram() ? &pageView : nullptr),
        AppendScriptPinLabel, AppendScriptText);
    call += ',';
    AppendInt(call, parent->GetClassCode());
    call += "\",";
    {
        std::string nodPath = NodPathOf(*owner, page);
        const std::size_t from = call.size();
        AppendQuoted(call, WebNodPathUrl(nodPath, 0));
        if (url != nullptr) *url = TCallUrl { from, call.size(), std::move(nodPath) };
    }
    call += ",\"";
    if (info.caption != 0) {
        if (info.caption != page.captionId) {
            page.captionId = info.caption;
            page.captionText = HTMLIntlText(info.caption);
        }
        AppendScriptText(call, "|t>");
        AppendScriptText(call, page.captionText);
    }
    if (pageView.IsDiagram()) {
        std::string infos = "|t>" + parent->GetCaption();
        if (TNod* folder = ResourceFolder()) infos += "|c>" + GUIMenuNodUrl(folder, parent) + ">Edit The Ressource";
        if (view.OwnerKind() == TNodView::TOwnerKind::Resource)
            if (TNod* information = parent->ChildById(TRessProp::Info))
                infos += "|u>" + WebNodUrl(information, 0) + ">Information";
        AppendScriptText(call, infos);
    }
    call += "\",";
    AppendQuoted(call, parent->GetCaption());
    call += ",\"Remove the Ressource Picture ?\");\r";
}

// What one object call reads from the tree besides the names and paths that the tree's path stamp
// answers for: the descriptor, the place, the owner's icon, class and caption, and each I/O child of the
// owner as the pin list reads it (TNodView::ListPins on a block view). Nodes are compared by identity: a
// node freed or made moves the path stamp, which drops every kept call.
//
// Beside the values, the nodes they are read from (the owner, each I/O's label node and links): which
// nodes those are depends only on what the path stamp answers for (children, their classes, IDs and
// names), so that while the stamp stays the values are read again from them without looking for them.
struct TObjectPinInput {
    TNodPropIO* io = nullptr;
    const TNod* target = nullptr;
    std::string label;
    std::int16_t position = 0;
    std::uint16_t type = 0;
    std::uint8_t shown = 0;
    bool enabled = false;
    // Where the values are read from (not compared).
    TNod* labelNode = nullptr;
    const TNodLinkRCplDyn* link = nullptr;
    TNodAlias* alias = nullptr;

    bool operator==(const TObjectPinInput& other) const
    {
        return io == other.io && target == other.target && label == other.label && position == other.position
            && type == other.type && shown == other.shown && enabled == other.enabled;
    }
};

struct TObjectInput {
    TNodView* view = nullptr;
    TNodView* drawing = nullptr;
    TViewDrawInfo info;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::int32_t kind = 0;
    std::int32_t icon = 0;
    std::int32_t classCode = 0;
    std::string caption;
    std::vector<TObjectPinInput> pins;
    // The owner whose values were read (not compared); nil when the view has no parent or owner.
    TNod* parent = nullptr;

    bool operator==(const TObjectInput& other) const
    {
        return view == other.view && drawing == other.drawing && std::memcmp(&info, &other.info, sizeof info) == 0
            && x == other.x && y == other.y && kind == other.kind && icon == other.icon && classCode == other.classCode
            && caption == other.caption && pins == other.pins;
    }
};
static_assert(sizeof(TViewDrawInfo) == 32, "the descriptor is compared as its 32 bytes");

// The pin's values, read from its I/O, label node and links.
void ReadPinValues(TObjectPinInput& pin)
{
    TNodPropIO& io = *pin.io;
    pin.shown = io.Shown();
    pin.type = 0;
    pin.label.clear();
    pin.enabled = false;
    pin.position = 0;
    pin.target = nullptr;
    if (pin.shown == 0) return;
    pin.type = IODisplayFlags(io, pin.link);
    pin.label = IOLabelText(pin.labelNode);
    pin.enabled = IOIsEnabled(io);
    pin.position = io.Position();
    if (pin.alias != nullptr) pin.target = pin.alias->GetTarget();
}

void ReadObjectInput(TObjectInput& input, TNodView& view, TNodView& drawing)
{
    input.view = &view;
    input.drawing = &drawing;
    drawing.GetDrawInfo(input.info);
    input.x = drawing.X();
    input.y = drawing.Y();
    input.pins.clear();
    input.parent = nullptr;
    TNod* parent = view.Parent();
    TNod* owner = view.Owner();
    if (parent == nullptr || owner == nullptr) return;
    input.parent = parent;
    input.kind = parent->Class().Info().kind;
    input.icon = parent->GetIcon();
    input.classCode = parent->GetClassCode();
    input.caption = parent->GetCaption();
    for (TNod* child = owner->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (!child->IsOfClass(TNodPropIO::StaticClass())) continue;
        auto& io = static_cast<TNodPropIO&>(*child);
        TObjectPinInput& pin = input.pins.emplace_back();
        pin.io = &io;
        pin.labelNode = IOLabelNode(io);
        if (io.IsInput()) {
            pin.link = static_cast<TNodPropIOIn&>(io).Link();
            pin.alias = NodLinkOf(io);
        }
        ReadPinValues(pin);
    }
}

// Whether the object reads as it did when `kept` was read, its nodes being the same ones (the path stamp
// unchanged since): its values read again from the kept nodes and compared where they are.
bool ReadsAsKept(const TObjectInput& kept)
{
    TViewDrawInfo info;
    kept.drawing->GetDrawInfo(info);
    if (std::memcmp(&info, &kept.info, sizeof info) != 0 || kept.drawing->X() != kept.x || kept.drawing->Y() != kept.y)
        return false;
    TNod* parent = kept.parent;
    if (parent == nullptr) return true;
    if (parent->GetIcon() != kept.icon || parent->GetClassCode() != kept.classCode
        || parent->GetCaption() != kept.caption)
        return false;
    TObjectPinInput now;
    for (const TObjectPinInput& pin : kept.pins) {
        now.io = pin.io;
        now.labelNode = pin.labelNode;
        now.link = pin.link;
        now.alias = pin.alias;
        ReadPinValues(now);
        if (!(now == pin)) return false;
    }
    return true;
}

// One kept call: what it was made from, and its bytes on both sides of the owner's URL (made again for
// each page: it carries the session).
struct TKeptObject {
    TObjectInput input;
    bool written = false;
    std::string head;
    std::string nodPath;
    std::string nodPathText; // in script-literal form
    std::string tail;
};

} // namespace

struct TKeptObjectCalls {
    TNodPathStamp stamp;
    const TNod* folder = nullptr;
    std::vector<TKeptObject> objects;
    std::size_t taken = 0;
};

// What the blocks read at the last walk of ObjectsGeneration, and the number that moves when it changes.
struct TKeptObjectInputs {
    TNodPathStamp stamp;
    const TNod* folder = nullptr;
    std::vector<TObjectInput> inputs;
    std::uint64_t generation = 0;
};

std::string ViewPinListText(TNodView& view, TNodRView& pageView)
{
    std::string text;
    AppendPinList(text, view, pageView);
    return text;
}

void ViewWriteObject(THTMLPage& html, TNodView& view, TNodRView& pageView, TNodView& drawing)
{
    TObjectCalls page;
    AppendObjectCall(page, view, pageView, drawing);
    html.AddScriptTo(TScriptSection::OnLoad, page.calls);
}

void ViewWritePinValues(THTMLPage& html, TNodView& view, TNodRView& pageView, TNodView& drawing)
{
    TViewDrawInfo info;
    drawing.GetDrawInfo(info);
    if (info.classCode == 0) return;
    const std::vector<TViewPin> pins = view.ListPins(pageView, pageView.IsDiagram() ? &pageView : nullptr);
    for (const TViewPin& pin : pins) {
        if (pin.io == nullptr) continue;
        const std::string value = NodText::Cut(pin.io->GetValueText(), kPinValueMax);
        const bool cut = value.size() > kPinValueShown;
        const std::string shown = cut ? value.substr(0, kPinValueShown) + "..." : value;
        const int row = drawing.Y() + pin.position;
        const bool input = (pin.type & 0x0F) == 8;
        int left = 0;
        if (input)
            left = drawing.X() * kCellPixels - (5 * static_cast<int>(shown.size()) + 20) + (cut ? 10 : 0);
        else
            left = (drawing.X() + info.width) * kCellPixels + 10;
        const std::size_t dot = pin.id.rfind('.');
        std::string tip = "t>" + (dot == std::string::npos ? pin.id : pin.id.substr(dot + 1)) + ":" + value;
        if (!pin.object.empty()) tip += "|t>" + pin.object + pin.target + " ->";
        html.Tag("<div class=\"WPinValue\"");
        html.Attr("style",
            "position:absolute;cursor:none;font-size:10px;top:" + std::to_string(row * kCellPixels - 7)
                + "px;left:" + std::to_string(left) + "px;");
        // The info box reads its text from the element (the attribute writer escapes it).
        html.Attr("data-tip", tip);
        html.Tag(" onmouseover=\"WInfoOpen(this)\" onmouseout=\"WInfoClose()\">");
        html.Text(shown);
        html.Tag("</div>");
    }
}

TNodRView::TNodRView() = default;
TNodRView::~TNodRView()
{
    if (const std::shared_ptr<TKeptPages>& pages = ResourcesContext().editPages) pages->ForgetNode(this);
}

TKeptPages& TNodRView::KeptEditPages()
{
    // An edit page of 50 blocks is some 17 KB: eight of them, whichever views they show.
    std::shared_ptr<TKeptPages>& pages = ResourcesContext().editPages;
    if (pages == nullptr) pages = std::make_shared<TKeptPages>(8, 2 * 1024 * 1024);
    return *pages;
}

std::uint64_t TNodRView::ObjectsGeneration()
{
    TNod* blocks = BlockFolder();
    const TNodPathStamp stamp = PathStamp();
    if (m_keptInputs == nullptr) m_keptInputs = std::make_unique<TKeptObjectInputs>();
    TKeptObjectInputs& kept = *m_keptInputs;
    bool same = stamp.IsValid() && kept.stamp == stamp && kept.folder == blocks;
    if (same) {
        // The same nodes as at the last walk (the stamp answers for the views found, their owners and pins):
        // their values read again where they were read.
        for (const TObjectInput& input : kept.inputs)
            if (!ReadsAsKept(input)) {
                same = false;
                break;
            }
        if (same) return kept.generation;
    }
    // Another tree, or a value changed: the views looked for and read anew, in the same order as WriteObjects
    // writes them, each with the nodes of this tree.
    kept.stamp = stamp;
    kept.folder = blocks;
    std::size_t index = 0;
    const auto read = [&](TNodView& view) {
        if (index == kept.inputs.size()) kept.inputs.emplace_back();
        ReadObjectInput(kept.inputs[index++], view, view);
    };
    if (TNodView* own = FirstView(*Owner()); own != nullptr && own == this) read(*this);
    if (blocks != nullptr)
        for (TNod* block = blocks->FirstChild(); block != nullptr; block = block->NextSibling())
            if (IsBlock(block))
                if (TNodView* view = FirstView(*block)) read(*view);
    kept.inputs.resize(index);
    return ++kept.generation;
}

void TNodRView::ForgetKeptObjects() { m_keptObjects.reset(); }

std::size_t TNodRView::KeptObjectsTaken() const { return m_keptObjects != nullptr ? m_keptObjects->taken : 0; }

void TNodRView::WriteObjects(THTMLPage& html)
{
    TObjectCalls page;
    TNod* blocks = BlockFolder();
    if (blocks != nullptr) {
        page.folder = blocks;
        page.folderPath = blocks->GetPath();
        page.calls.reserve(320 * (blocks->ChildCount() + 1));
    }
    // The calls kept from the last page hold while the paths name what they named then (the stamp) and
    // each object reads as it did.
    const TNodPathStamp stamp = PathStamp();
    if (!stamp.IsValid()) {
        m_keptObjects.reset();
    } else if (m_keptObjects == nullptr || m_keptObjects->stamp != stamp || m_keptObjects->folder != blocks) {
        m_keptObjects = std::make_unique<TKeptObjectCalls>();
        m_keptObjects->stamp = stamp;
        m_keptObjects->folder = blocks;
    }
    TKeptObjectCalls* kept = m_keptObjects.get();
    if (kept != nullptr) {
        page.session = HTMLSessionPath();
        AppendScriptText(page.sessionText, page.session);
    }
    std::size_t index = 0;
    TObjectInput input;
    const auto write = [&](TNodView& view) {
        if (kept == nullptr) {
            AppendObjectCall(page, view, *this, view);
            return;
        }
        ReadObjectInput(input, view, view);
        if (index < kept->objects.size() && kept->objects[index].input == input) {
            const TKeptObject& object = kept->objects[index++];
            ++kept->taken;
            if (!object.written) return;
            page.calls += object.head;
            if (page.session.size() + object.nodPath.size() <= kHTMLTextMax) {
                // The URL is the session's part and the path, uncut: each part escaped on its own is the same.
                page.calls += '"';
                page.calls += page.sessionText;
                page.calls += object.nodPathText;
                page.calls += '"';
            } else {
                AppendQuoted(page.calls, WebNodPathUrl(object.nodPath, 0));
            }
            page.calls += object.tail;
            return;
        }
        if (index == kept->objects.size()) kept->objects.emplace_back();
        TKeptObject& object = kept->objects[index++];
        const std::size_t start = page.calls.size();
        TCallUrl url;
        AppendObjectCall(page, view, *this, view, &url);
        object.written = page.calls.size() != start;
        object.head.assign(page.calls, start, object.written ? url.from - start : 0);
        object.tail.assign(page.calls, object.written ? url.to : page.calls.size());
        object.nodPath = std::move(url.nodPath);
        object.nodPathText.clear();
        AppendScriptText(object.nodPathText, object.nodPath);
        std::swap(object.input, input);
    };
    if (kept != nullptr) kept->taken = 0;
    if (TNodView* own = FirstView(*Owner()); own != nullptr && own == this) write(*this);
    if (blocks != nullptr)
        for (TNod* block = blocks->FirstChild(); block != nullptr; block = block->NextSibling())
            if (IsBlock(block))
                if (TNodView* view = FirstView(*block)) write(*view);
    if (kept != nullptr) kept->objects.resize(index);
    html.AddScriptTo(TScriptSection::OnLoad, page.calls);
}

void TNodRView::WritePinValuesPage(THTMLPage& html)
{
    html.Clear();
    html.PageBegin(GetCaption(), 3);
    html.AddOnLoadScriptLine("if(self.document.URL==parent.document.URL){self.document.URL='';}");
    if (OwnerKind() == TOwnerKind::Resource) {
        auto* resource = static_cast<TNodRess*>(Parent());
        html.Tag("<div style=\"position:absolute;top:0px;left:10px\">");
        html.WriteLibImage(resource->GetStatusImage());
        html.Tag("<b>");
        html.Text(" " + HTMLIntlText(TRessText::MenuStatus) + ": " + resource->GetDisplayValue());
        html.Tag("</b></div>");
    }
    ViewWritePinValues(html, *this, *this, *this);
    if (TNod* blocks = BlockFolder())
        for (TNod* block = blocks->FirstChild(); block != nullptr; block = block->NextSibling())
            if (IsBlock(block))
                if (TNodView* view = FirstView(*block)) ViewWritePinValues(html, *view, *this, *view);
}

// ---- applying a posted schema --------------------------------------------------------------------------

bool TNodRView::ApplySchema(const THTMLRequest& request, std::string_view posted, std::string& selected)
{
    TNod* owner = Owner();
    TNod* blocks = BlockFolder();
    if (posted.empty() || owner == nullptr || !request.MayWrite(*owner)) return false;
    std::vector<TObjSchem> objects;
    if (SchemaParse(posted, objects) != TSchemaParse::Ok) return false;
    // Every post of the editor carries the owner's own block: one without it is not the editor's whole
    // schema, and would delete every block.
    const bool hasOwner = std::any_of(
        objects.begin(), objects.end(), [&](const TObjSchem& object) { return owner->FindPath(object.path) == owner; });
    if (!hasOwner) return false;

    int counter = 0;
    for (TObjSchem& object : objects) {
        TNod* node = owner->FindPath(object.path);
        // Only the owner and the blocks of its FNCT folder are on this page.
        if (node != nullptr && node != owner && (blocks == nullptr || node->Parent() != blocks || !IsBlock(node)))
            node = nullptr;
        if (node == nullptr && owner->FindPath(object.path) == nullptr && blocks != nullptr
            && request.MayWrite(*blocks)) {
            const TNodRoot* root = Root();
            const TNodClassRegistry* registry = root != nullptr ? root->Registry() : nullptr;
            if (registry != nullptr && object.classCode != 0 && registry->IsRegistered(object.classCode)) {
                const TNodClass& cls = registry->NodClassFromCode(object.classCode);
                if (ViewIsPaletteClass(cls)) {
                    node = blocks->CreateChild(cls, blocks->NextFreeName("F", 4, counter), true);
                    if (node != nullptr) selected = GetRelativePath(node);
                }
            }
        }
        object.node = node;
        if (node == nullptr) continue;
        if (TNodView* view = FirstView(*node)) view->SetPosition(object.x, object.y);
    }

    // The blocks the post does not list are deleted.
    if (blocks != nullptr && request.MayWrite(*blocks)) {
        std::vector<TNod*> unlisted;
        for (TNod* block = blocks->FirstChild(); block != nullptr; block = block->NextSibling()) {
            if (!IsBlock(block)) continue;
            const bool listed = std::any_of(
                objects.begin(), objects.end(), [&](const TObjSchem& object) { return object.node == block; });
            if (!listed) unlisted.push_back(block);
        }
        for (TNod* block : unlisted) (void)blocks->DeleteChild(block);
    }

    // Renames: a block posted under another path than its own is the target of its pins by its real path.
    for (TObjSchem& object : objects) {
        if (object.node == nullptr) continue;
        const std::string real = GetRelativePath(object.node);
        if (NodText::SameText(real, object.path)) continue;
        for (TObjSchem& other : objects)
            for (TObjIO& pin : other.pins)
                if (NodText::SameText(pin.object, object.path)) pin.object = real;
    }
    ApplyPins(request, objects);
    return true;
}

void TNodRView::ApplyPins(const THTMLRequest& request, std::vector<TObjSchem>& objects)
{
    TNod* owner = Owner();
    for (TObjSchem& object : objects) {
        if (object.node == nullptr || !request.MayWrite(*object.node)) continue;
        for (const TObjIO& posted : object.pins) {
            TNodPropIO* pin = PinOf(*object.node, posted.id);
            if (pin == nullptr) continue;
            (void)pin->SetEnabled(posted.enabled);
            IOSetLabel(*pin, posted.enabled, posted.label);
            if (!pin->IsInput()) continue;
            TNodAlias* link = NodLinkOf(*pin);
            if (link == nullptr) continue;
            std::string path = posted.object;
            if (!path.empty() && path.find_first_not_of('.') == std::string::npos) path.pop_back();
            path += posted.target;
            TNod* target = path.empty() ? nullptr : owner->FindPath(path);
            // The link's path from itself: "." and the target's path from the input.
            const std::string text = target != nullptr ? link->TNod::GetRelativePath(target) : std::string();
            if (!text.empty() && link->GetTarget() == target) continue;
            if (text.empty() && link->GetTarget() == nullptr && link->PendingPath().empty()) continue;
            // A link is given only toward a node the user may read.
            if (!request.MayWriteText(*link, text)) continue;
            (void)link->SetValueText(text);
        }
    }
}

// ---- pages -----------------------------------------------------------------------------------------------

void TNodRView::WriteHTMLPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    switch (subPage & 0xFF00) {
    case TViewPage::Schema:
        if (TakeSchemaPagePost(html)) return;
        WriteSchemaPage(html, false, GetRelativePath(Owner()));
        return;
    case TViewPage::Edit: {
        const THTMLRequest& request = html.Request();
        TNod* target = EditTarget();
        if (target == nullptr || !request.MayWrite(*target)) {
            html.SetPageMode(TViewPage::Schema);
            WriteSchemaPage(html, false, GetRelativePath(Owner()));
            return;
        }
        std::string selected = GetRelativePath(Owner());
        bool leave = false;
        std::string cancel;
        if (html.IsPostRequest() && request.PostedData()
            && html.FindPostedField(THTMLBuffer::ButtonName(THTMLButton::Cancel), cancel, kHTMLTextMax)) {
            // Cancel leaves the edit page without applying what was drawn.
            leave = true;
        } else if (html.IsPostRequest() && request.PostedData()) {
            // The form reader decodes the posted body once; the schema text is taken whole.
            const std::string_view body = request.PostedBody();
            std::size_t at = 0;
            std::string name;
            std::string value;
            while (THTMLRequest::ReadPostedPair(body, at, name, 32, kSchemaTextMax + 1, value))
                if (NodText::SameText(name, "Blob")) {
                    if (value.size() <= kSchemaTextMax) (void)ApplySchema(request, value, selected);
                    break;
                }
            html.SetEditMode(true);
            if (html.BeginFormRead()) {
                int code = 0;
                while (html.NextPostedAction(value, kHTMLTextMax, code)) {
                    if (code == TViewButton::ToggleLinks && OwnerKind() == TOwnerKind::Resource) {
                        IOToggleRelativeLinks(*Owner());
                        leave = true;
                    } else if (code == ButtonCodeOf(THTMLButton::Validate)) {
                        leave = true;
                    }
                }
            }
        }
        if (leave) {
            html.SetPostRequest(false);
            html.SetPageMode(TViewPage::Schema);
            WriteSchemaPage(html, false, GetRelativePath(Owner()));
            return;
        }
        WriteEditPage(html, selected);
        return;
    }
    case TViewPage::Palette:
        WritePalette(html, subPage == TViewPage::PaletteResources);
        return;
    case TViewPage::PinValues:
        WritePinValuesPage(html);
        return;
    default:
        WriteFramePage(html);
        return;
    }
}

bool TNodRView::TakeSchemaPagePost(THTMLPage& html)
{
    if (!html.IsPostRequest() || !html.BeginFormRead()) return false;
    std::string value;
    int code = 0;
    int last = 0;
    while (html.NextPostedAction(value, kHTMLTextMax, code)) last = code;
    if (last == ButtonCodeOf(THTMLButton::Back) && !IsDiagram()) {
        html.Clear();
        html.PageBegin(GetCaption(), 0);
        if (TNod* folder = ResourceFolder(); folder != nullptr && Parent() != nullptr)
            html.AddOnLoadScriptLine(
                "WAbsMainFrame().WChoice.location=\"" + JSStrEscape(GUIMenuNodUrl(folder, Parent()->Parent())) + "\";");
        return true;
    }
    const THTMLButton pager[]
        = { THTMLButton::PageFirst, THTMLButton::PagePrevious, THTMLButton::PageNext, THTMLButton::PageLast };
    if (std::find_if(std::begin(pager), std::end(pager), [&](THTMLButton b) { return ButtonCodeOf(b) == last; })
        == std::end(pager))
        return false;
    // The sibling of the same class: a diagram among the diagrams, a resource among its folder's resources.
    TNod* current = IsDiagram() ? static_cast<TNod*>(this) : Parent();
    if (current == nullptr) return false;
    const TNodClass& cls = IsDiagram() ? Class() : TNodRess::StaticClass();
    TNod* sibling = nullptr;
    if (last == ButtonCodeOf(THTMLButton::PageFirst)) sibling = current->FirstSiblingOfClass(cls);
    if (last == ButtonCodeOf(THTMLButton::PagePrevious)) sibling = current->PrevSiblingOfClass(cls);
    if (last == ButtonCodeOf(THTMLButton::PageNext)) sibling = current->NextSiblingOfClass(cls);
    if (last == ButtonCodeOf(THTMLButton::PageLast)) sibling = current->LastSiblingOfClass(cls);
    if (sibling == nullptr || sibling == current) return false;
    TNod* page = IsDiagram() ? sibling : sibling->FirstChildOfClass(TNodView::StaticClass());
    if (page == nullptr) return false;
    html.WriteRedirectPage(page, html.PageMode(), html.Request().Query());
    return true;
}

void TNodRView::WriteFramePage(THTMLPage& html)
{
    html.Clear();
    html.PageBegin(GetCaption(), 0);
    html.Tag("<table style=\"width:100%;height:100%\" cellspacing=0 cellpadding=0>");
    html.Tag("<tr style=\"height:100%\" WPrint=\"H\"><td>");
    html.Tag("<iframe name=\"IFViewSchema\" id=\"IFViewSchema\" width=\"100%\" height=\"100%\" scrolling=\"no\" "
             "frameborder=\"0\" style=\"border:0px;min-height:520px\"");
    html.Attr("src", WebNodUrl(this, TViewPage::Schema));
    html.Tag("></iframe></td></tr>");
    if (!IsDiagram()) {
        html.Tag("<tr><td><iframe name=\"IFViewParam\" id=\"IFViewParam\" width=\"100%\" height=\"300\" "
                 "frameborder=\"0\" style=\"border:0px\" src=\"about:blank\"></iframe></td></tr>");
    }
    html.Tag("</table>");
}

std::string TNodRView::EditPageKey(std::string_view selected)
{
    // Every value the edit page reads beyond the request, the skin, the texts and the tree's path and
    // shown generations (names, paths, levels, attributes) that the shared key holds: the blocks' calls
    // (ObjectsGeneration), the title (the owner's caption, caption text and icon), the model tool (a
    // built-in owner has none; the model and resource folders), the grid, the pictures' URL prefix and the
    // selected block.
    TNod* owner = Owner();
    TNod* titled = IsDiagram() ? static_cast<TNod*>(this) : owner;
    const TViewGrid grid = Grid();
    TKeptKeyText key;
    (void)key.Add(static_cast<std::int64_t>(ObjectsGeneration()))
        .Add(static_cast<const void*>(owner))
        .Add(owner != nullptr && owner->IsBuiltIn())
        .Add(static_cast<const void*>(ResourceModelFolder()))
        .Add(static_cast<const void*>(ResourceFolder()))
        .Add(std::string_view(titled != nullptr ? titled->GetCaption() : GetCaption()))
        .Add(std::int64_t { titled != nullptr ? titled->GetCaptionId() : 0 })
        .Add(std::int64_t { titled != nullptr ? titled->GetIcon() : GetIcon() })
        .Add(std::int64_t { grid.width })
        .Add(std::int64_t { grid.height })
        .Add(std::string_view(LibGifPrefix()))
        .Add(selected);
    return key.Bytes();
}

void TNodRView::WriteEditPage(THTMLPage& html, std::string_view selected)
{
    // A post's answer is made anew (it may have changed what it shows); a GET from the kept bytes when
    // nothing it reads has changed.
    if (!TKeptPages::Keepable(html)) {
        WriteSchemaPage(html, true, selected);
        return;
    }
    const std::string page(selected);
    KeptEditPages().Answer(html, *this, EditPageKey(selected),
        [this, &page](THTMLPage& written) { WriteSchemaPage(written, true, page); });
}

void TNodRView::WriteSchemaPage(THTMLPage& html, bool edit, std::string_view selected)
{
    html.Clear();
    TNod* owner = Owner();
    const bool diagram = IsDiagram();
    THeaderButtons buttons;
    std::int32_t mode = TViewPage::Schema;
    if (edit) {
        mode = html.PageMode();
        // No delete button here: the resource is deleted from its own page and the folder's, and a block
        // with the Delete key of the grid.
        buttons = HeaderButtons({ THTMLButton::Refresh, THTMLButton::Cancel, THTMLButton::Validate });
        std::int32_t palette = TViewPage::PaletteBlocks;
        std::string label = "Functions";
        if (diagram) {
            label = "Resources";
            palette = (mode & 0xFF) == 0x12 ? TViewPage::PaletteBlocks : TViewPage::PaletteResources;
        } else {
            html.ToolbarAddPost(TViewItem::ToggleLinks, "Path Relatif/Absolue", TViewButton::ToggleLinks);
            // A model is taken from the resource in a small window of the model folder.
            TNodFolderRessModel* models = ResourceModelFolder();
            TNod* folder = ResourceFolder();
            if (owner != nullptr && !owner->IsBuiltIn() && models != nullptr && folder != nullptr)
                html.ToolbarAdd(TViewItem::CreateModel, "Create a model",
                    GUIOpenSubWindowScript(
                        WebNodUrl(models, TModelPage::Dialog) + "?" + UrlParam("NOD", folder->GetRelativePath(owner)),
                        "WMain", 750, 150, true, false));
        }
        html.AddOnLoadScriptLine(GUISlideAddGroupScript({}, label, {}, WebNodUrl(this, palette), true));
        html.AddScriptTo(TScriptSection::OnSubmit, "WPackSyn();");
    } else {
        buttons = HeaderButtons({ THTMLButton::Refresh, THTMLButton::Back });
        if (owner != nullptr && html.Request().MayWrite(*EditTarget()))
            html.ToolbarAdd(TViewItem::Conception, "Resource Conception",
                // The toolbar is the schema frame's own: the frame itself goes to the edit page.
                "self.location.href='"
                    + JSStrEscape(WebNodUrl(this, diagram ? TViewPage::EditDiagram : TViewPage::EditResource)) + "';");
        if (TNod* folder = ResourceFolder(); folder != nullptr && !diagram && Parent() != nullptr) {
            const std::string list = GUIMenuNodUrl(folder, Parent()->Parent());
            if (!list.empty()) html.AddOnLoadScriptLine(GUISlideOpenScript({}, "Resources list", list));
        }
    }
    html.Frame().SetHeaderPager(true);
    TNod* titled = diagram ? static_cast<TNod*>(this) : owner;
    const std::string caption = titled != nullptr ? titled->GetCaption() : GetCaption();
    const std::int32_t captionId = titled != nullptr ? titled->GetCaptionId() : 0;
    const std::string title = (captionId != 0 ? HTMLIntlText(captionId) + " " : std::string()) + "\"" + caption + "\"";
    html.FormBeginHeader(title, titled != nullptr ? titled->GetIcon() : GetIcon(), buttons, mode, this);
    if (edit) html.Tag("<input type=\"hidden\" name=\"Blob\" id=\"Blob\" value=\"\">");
    WriteGridScript(html, edit, selected);
}

void TNodRView::WriteGridScript(THTMLPage& html, bool edit, std::string_view selected)
{
    const bool diagram = IsDiagram();
    const TViewGrid grid = Grid();
    html.Tag("<div id=\"DivTab\" style=\"position:absolute;left:0px;z-index:0;");
    if (diagram)
        html.Tag("top:60px\"></div>");
    else
        html.Tag("top:30px\"></div>");
    html.UseScriptLibs(THTMLLib::Shell | THTMLLib::Utilities | THTMLLib::Drag);
    html.Frame().AddHeadScriptLib(TViewItem::ScriptHelpers);
    html.Frame().AddHeadScriptLib(TViewItem::ScriptGrid);

    // The fixed parts are literals; only the grid, the page's kind, the selected object and the URLs vary.
    static constexpr std::string_view kFrames
        = "var gIFrameSchemaName=\"IFViewSchema\";var gIFrameParamName=\"IFViewParam\";var gCellDim=10;";
    static constexpr std::string_view kRecord
        = "var gIORecordSize=7;var gIOId=0;var gIOPos=1;var gIOType=2;var gIOObjDest=3;var gIdIoDest=4;"
          "var gIOPublic=5;var gIOLibelle=6;";
    static constexpr std::string_view kImageRefs
        = "function WImageRefToK2(r){var m={\"0\":1536387,\"1\":1536447,\"2\":1536518,\"3\":1536589,"
          "\"4\":1536650,\"5\":1536721,\"6\":1536783,\"7\":1536841,\"8\":1536904,\"9\":1536975,"
          "\"10\":1537036,\"11\":1537093,\"12\":1537154,\"13\":1537213,\"14\":1537276,\"15\":1537336,"
          "\"16\":1537399,\"64\":1537462,\"4098\":1536312,\"4104\":1536312,\"8192\":1537608,"
          "\"32776\":1537531,\"65536\":1537919,\"Select\":1537670};"
          "return m.hasOwnProperty(r)?m[r]:r;}";
    std::string globals;
    globals.reserve(kFrames.size() + kRecord.size() + kImageRefs.size() + 400);
    globals += diagram ? "var gInBlocEdit=true;" : "var gInBlocEdit=false;";
    globals += kFrames;
    globals += "var gDataTabWidth=";
    AppendInt(globals, grid.width);
    globals += ";var gDataTabHeigh=";
    AppendInt(globals, grid.height);
    globals += ';';
    globals += kRecord;
    globals += edit ? "var gCanEdit=true;var gNodDest=\"Blob\";" : "var gCanEdit=false;var gNodDest=\"Blob\";";
    globals += "var gSelectedObjId=";
    AppendQuoted(globals, selected);
    globals += ";var gLibGif=";
    AppendQuoted(globals, LibGifPrefix());
    globals += ";var gPinValuesUrl=";
    AppendQuoted(globals, edit ? std::string() : WebNodUrl(this, TViewPage::PinValues));
    globals += diagram ? ";var gSelectCells=false;" : ";var gSelectCells=true;";
    globals += "var gGridBack=";
    AppendInt(globals, edit ? TViewItem::GridBackground : 0);
    globals += ';';
    globals += kImageRefs;
    html.AddScriptLine(globals);
    html.AddOnLoadScriptLine("WBuildGrid(document.getElementById(\"DivTab\"));");
    html.AddOnLoadScriptLine("gGrilleTab=document.getElementById(\"GrilleTab\");");
    html.AddOnLoadScriptLine("gRouteTab=new Array(gDataTabHeigh*gDataTabWidth);");
    html.AddOnLoadScriptLine("for(var i=0;i<gRouteTab.length;i++){gRouteTab[i]=0;}");
    WriteObjects(html);
    html.AddOnLoadScriptLine("WInitPlaceAllObjOnStart(gGrilleTab,gRouteTab);");
}

void TNodRView::WritePalette(THTMLPage& html, bool resources)
{
    html.Clear();
    html.PageBegin(resources ? "Resources" : "Functions", 0);
    html.UseScriptLibs(THTMLLib::Drag);
    auto& tree = html.MakeControl<THTMLTree>(this, "WMain", true, false, "Palette");
    tree.SetDragPrefix("RESS");
    if (resources) {
        if (TNod* folder = ResourceFolder())
            tree.AddNodTree(nullptr, folder, nullptr, nullptr, nullptr, true, &TNodRess::StaticClass(), nullptr);
    } else {
        std::string group = "\x01";
        THTMLTreeItem* head = nullptr;
        for (const TPaletteEntry& entry : BlockPalette(Root())) {
            if (head == nullptr || entry.group != group) {
                group = entry.group;
                head = tree.AddItem(nullptr, group.empty() ? std::string("Functions") : group, {}, {},
                    TViewItem::PaletteGroup, 0, false, true);
            }
            (void)tree.AddItem(
                head, entry.caption, std::to_string(entry.info.classCode), {}, entry.icon, 0, false, false);
        }
    }
    tree.Render();
    html.FreeControl(tree);
}
