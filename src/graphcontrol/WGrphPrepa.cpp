/*
 * Keeps the graph preparations as a tree: a folder holds preparations, a preparation holds traces,
 * thresholds and grids, and each node's settings are declared properties. The folder is saved to
 * and loaded from one buffer image; a load replaces the preparations and then strips what does not
 * fit that shape. A property change in an element raises the redraw flag of its preparation. A
 * trace turns its path into a cache file, writes header and data blocks to it and remembers its
 * dates, from which the next request starts. Cache access needs the folder's work folder and path
 * mapper, so SetCacheContext has to run before traces are made or loaded.
 */
#include "graphcontrol/WGrphPrepa.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/PathMapper.h"
#include "tracecache/TraceCache.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <cstring>

namespace plotwing {

namespace {

// Saved, fixed (made by the owner's code).
constexpr std::uint8_t kPropFlags = 0xB7;
// The same, and read from the owner on demand.
constexpr std::uint8_t kPropPulled = 0xBF;
constexpr std::int32_t kFolderIcon = 4949;
// Limit for a title made unique, its suffix included.
constexpr std::size_t kTitleMax = 255;
constexpr std::size_t kStyleTextMax = 31;

// Set while an element writes the title it made unique: that write must not check again.
bool g_titleGuard = false;

std::string Cut(std::string text, std::size_t n)
{
    if (text.size() > n) text.resize(n);
    return text;
}

bool StartsWithText(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && StrSameText(text.substr(0, prefix.size()), prefix);
}

// The kernel's file name cleaning: blanks trimmed at both ends, characters outside 32..126 and the ones a
// Windows file name cannot hold turned into "_", a final "." too.
std::string FileNameClean(std::string_view text)
{
    // Trimming comes first, so blanks at the ends disappear while inner characters are replaced
    // one for one: " a/b:1. " becomes "a_b_1_". With "/", "\" and ":" gone, the result is a single
    // file name without any folder part.
    std::string out = StrTrim(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126 || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
    }
    if (!out.empty() && out.back() == '.') out.back() = '_';
    return out;
}

void AddLine(TPrepaList& list, std::string text, std::int32_t data, bool checked = false)
{
    list.lines.push_back(TPrepaListLine { std::move(text), data, checked });
}

} // namespace

// One set of counters for the whole program, made at the first call. FindByTitle and
// MakeTitleUnique add to it at each title they compare.
TPrepaWorkCounts& PrepaWorkCounts()
{
    static TPrepaWorkCounts counts;
    return counts;
}

// ---------------------------------------------------------------------------------------------------
// Folder

constinit const TNodPropDecl TNodPrepaFolder::kProps[] = {
    NodProp(kPropSyncroDelay, "SyncroDelay", TNodPropVirtualLong::StaticClass, kPropPulled)
        .Member<&TNodPrepaFolder::m_syncroDelay>()
        .Range(5, 86400),
};
// The folder keeps the plain folder's code, icon and caption: it is made by the process node, never by a load.
DORVAN_NOD_CLASS_DEF(TNodPrepaFolder, TNodFolder, ClassInfo(0, 2, kFolderIcon, 14670))

void TNodPrepaFolder::SetCacheContext(std::string_view workFolder, const TPathMapper* mapper)
{
    m_workFolder = std::string(workFolder);
    // The text is copied but the mapper is kept as a pointer: it has to outlive the folder, or be
    // replaced by another call here.
    m_mapper = mapper;
}

// Fills the list in child order and returns the 0-based position of the current preparation in it,
// or -1 when it is null or not in this folder.
int TNodPrepaFolder::FillTitleList(std::vector<std::string>& list, const TNodPrepaGrph* current) const
{
    list.clear();
    int found = -1;
    TNod* cursor = nullptr;
    while (NextChildOfClass(cursor, TNodPrepaGrph::StaticClass())) {
        // The size before the push is the position this title is about to take.
        if (cursor == current) found = static_cast<int>(list.size());
        list.push_back(static_cast<TNodPrepaGrph*>(cursor)->Title());
    }
    return found;
}

TNodPrepaGrph* TNodPrepaFolder::FirstPrepa() const
{
    return static_cast<TNodPrepaGrph*>(FirstChildOfClass(TNodPrepaGrph::StaticClass()));
}

// Compares titles one after the other in child order. Setting a preparation's title does not make
// it unique, unlike an element's, so with equal titles the first one wins.
TNodPrepaGrph* TNodPrepaFolder::FindByTitle(std::string_view title) const
{
    TNod* cursor = nullptr;
    while (NextChildOfClass(cursor, TNodPrepaGrph::StaticClass())) {
        auto* prep = static_cast<TNodPrepaGrph*>(cursor);
        ++PrepaWorkCounts().titlesCompared;
        if (StrSameText(prep->Title(), title)) return prep;
    }
    return nullptr;
}

TNodPrepaGrph* TNodPrepaFolder::CreatePrepa(std::string_view title)
{
    // The node name and the title are separate: UniqueChildName keeps names distinct inside the
    // folder, while the title is stored as the caller gave it.
    TNod* child = CreateChild(TNodPrepaGrph::StaticClass(), UniqueChildName("Prepa"), true);
    auto* prep = child != nullptr ? child->As<TNodPrepaGrph>() : nullptr;
    if (prep == nullptr) return nullptr;
    (void)prep->SetPropLong(TNodPrepaGrph::kPropBackColor, 0);
    (void)prep->SetPropText(TNodPrepaGrph::kPropTitle, title);
    return prep;
}

TNodPrepaGrph* TNodPrepaFolder::DuplicatePrepa(TNodPrepaGrph* source, std::string_view title)
{
    // Only a direct child is accepted. The copy is then made beside its source, and the free name
    // asked of this folder is the right one for it.
    if (source == nullptr || source->Parent() != this) return nullptr;
    TNod* copy = source->Duplicate(UniqueChildName("Prepa"));
    auto* prep = copy != nullptr ? copy->As<TNodPrepaGrph>() : nullptr;
    if (prep == nullptr) return nullptr;
    (void)prep->SetPropText(TNodPrepaGrph::kPropTitle, title);
    return prep;
}

// Refuses null and a preparation of another folder. After true the node is gone with its elements,
// so the caller must drop each pointer it still holds to them.
bool TNodPrepaFolder::DeletePrepa(TNodPrepaGrph* prep)
{
    if (prep == nullptr || prep->Parent() != this) return false;
    FreeChild(*prep);
    return true;
}

// Returns the image, owned by the caller, or null when the tree could not be written, so a partial
// image is never handed out. The pending save is untouched: only SaveDone with the right stamp
// ends it.
std::unique_ptr<TBuffer> TNodPrepaFolder::SaveToQOD()
{
    auto image = std::make_unique<TQOD>(kPrepaImageCapacity, kPrepaImageCapacity);
    if (!WriteQOD(*image, true)) return nullptr;
    return image;
}

bool TNodPrepaFolder::LoadFromQOD(const TBuffer* answer)
{
    // The tree reads from a buffer it moves through: a copy of the answer's bytes.
    std::unique_ptr<TQOD> copy;
    // A null answer is valid: the old preparations are still deleted and the call returns true,
    // leaving an empty folder that counts as loaded.
    if (answer != nullptr) {
        copy = std::make_unique<TQOD>(answer->Size(), kPrepaImageCapacity);
        copy->Append(answer->Data(), answer->Size());
    }
    TBuffer* image = copy.get();
    (void)DeleteChildrenOfClass(TNodPrepaGrph::StaticClass());
    bool ok = true;
    if (image != nullptr) {
        // The file is this folder's image or nothing: its first record names the folder itself. A record of
        // another name would rename the folder (and the process node would no longer find it); the folder's
        // own attributes stay whatever the record says, so that the next save still writes it.
        image->Seek(0);
        QodValue first;
        // Read before the load, because the image's first record is applied to this folder and can
        // change its attributes.
        const std::uint8_t attrib = Attrib();
        // The order matters: the name is checked before LoadFromBuffer changes anything, so an
        // image of another node is refused without touching the folder's name.
        ok = QodPeek(*image, first) && StrSameText(first.name, GetName()) && LoadFromBuffer(*image);
        if (Attrib() != attrib) SetAttrib(attrib);
        // Runs after a failed load too, since a load that stopped may have left children that are
        // not preparations, which the deletion below would not remove.
        DropStrangers();
        // A load that stopped half-way leaves no half of a file: the folder stays empty, as for a file that
        // names another node.
        if (!ok) (void)DeleteChildrenOfClass(TNodPrepaGrph::StaticClass());
    }
    // The state is updated on failure as well: the request has been answered, and the preparations
    // shown before are gone in either case, so readers must look at the folder again.
    m_loadRequested = false;
    m_reloaded = true;
    m_loadedOnce = true;
    ++m_loadCount;
    return ok;
}

void TNodPrepaFolder::DropStrangers()
{
    // The folder holds its property and preparations; a preparation its properties and at most 20 elements; an
    // element its properties. A property holds nothing and keeps the attributes its class gives it; a preparation
    // and an element keep a new node's. Anything else came from a file this control did not write: it would be
    // written back by the next save, and an attribute without its persistent bit would drop a node from it.
    auto keepProperty = [](TNod& owner, TNod& child) {
        // A property stays only if the owner's class declares its id and it has the declared
        // class. Even then its children are freed and its flags reset to the declared ones, so
        // nothing but its value comes from the file.
        if (!child.IsOfClass(TNodProperty::StaticClass())) return false;
        const TNodPropDecl* row = owner.Class().FindProp(child.ID());
        if (row == nullptr || !child.IsOfClass(row->cls())) return false;
        child.FreeChildren();
        child.SetAttrib(row->flags);
        return true;
    };
    // Walks the direct children of one owner and frees those that neither test keeps. keepProperty
    // is asked first, so keepOther sees only children that are not valid properties.
    auto sweep = [&](TNod& owner, auto&& keepOther) {
        // Collected first and freed afterwards, because freeing a child during the walk would
        // leave the cursor on a dead node.
        std::vector<TNod*> doomed;
        TNod* cursor = nullptr;
        while (owner.NextChild(cursor))
            if (!keepProperty(owner, *cursor) && !keepOther(*cursor)) doomed.push_back(cursor);
        for (TNod* node : doomed) owner.FreeChild(*node);
    };
    auto none = [](TNod&) { return false; };
    // The nested sweeps go down level by level while the outer one is still walking. That works
    // because each frees children of the visited node only, never the visited node itself.
    sweep(*this, [&](TNod& child) {
        auto* prep = child.As<TNodPrepaGrph>();
        if (prep == nullptr) return false;
        prep->SetAttrib(kAttrDefault);
        int elements = 0;
        sweep(*prep, [&](TNod& inner) {
            // The || counts an element only once its class is accepted, so strangers do not use up
            // places. With a limit of 20, the 20th element is kept and the 21st returns false and
            // is freed.
            if (!inner.IsOfClass(TNodPrepaObj::StaticClass()) || ++elements > kPrepaElementMax) return false;
            inner.SetAttrib(kAttrDefault);
            // Below an element only its own declared properties survive.
            sweep(inner, none);
            return true;
        });
        return true;
    });
}

void TNodPrepaFolder::RequestSave()
{
    // A stamp is never 0 (no save pending) and never one given before, even within one second: an upload
    // answered after a newer request then leaves that request pending.
    m_lastStamp = m_lastStamp == UINT32_MAX ? 1 : m_lastStamp + 1;
    m_saveStamp = m_lastStamp;
}

void TNodPrepaFolder::SaveDone(std::uint32_t stamp)
{
    // If request 7 is being uploaded when request 8 arrives, SaveDone(7) does not match the
    // pending 8 and the newer save stays due. Stamp 0 means that nothing is pending and is
    // ignored.
    if (stamp != 0 && m_saveStamp == stamp) m_saveStamp = 0;
}

// Reading clears the flag, so one load is reported once: the first caller gets true and a second
// one false until the next load.
bool TNodPrepaFolder::TakeReloaded()
{
    const bool was = m_reloaded;
    m_reloaded = false;
    return was;
}

// ---------------------------------------------------------------------------------------------------
// Preparation

constinit const TNodPropDecl TNodPrepaGrph::kProps[] = {
    NodProp(kPropTitle, "Title", TNodPropString::StaticClass, kPropFlags),
    NodProp(kPropMemo, "Memo", TNodPropString::StaticClass, kPropFlags),
    NodProp(kPropBackColor, "BackColor", TNodPropLong::StaticClass, kPropFlags),
    NodProp(kPropBackImg, "BackImg", TNodPropString::StaticClass, kPropFlags),
    NodProp(kPropHeader, "Header", TNodPropSmall::StaticClass, kPropFlags),
    NodProp(kPropNavigFlg, "NavigFlg", TNodPropSmall::StaticClass, kPropFlags),
    NodProp(kPropTraceFlg, "TraceFlg", TNodPropSmall::StaticClass, kPropFlags),
    NodProp(kPropTimeScale, "TimeScale", TNodPropSmall::StaticClass, kPropFlags),
    NodProp(kPropTimeOffset, "TimeOffset", TNodPropLong::StaticClass, kPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodPrepaGrph, TNodFolder, ClassInfo(0, TNodPrepaGrph::kClassCode, kFolderIcon, 0))

void TNodPrepaGrph::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    // Writing these defaults in a later state would overwrite loaded or edited values. Time scale
    // 5 is the week, as in FillTimeScaleList.
    if (kind != TNodCommand::Create) return;
    // Defaults, set before the node runs (a load's values come after).
    (void)SetPropSmall(kPropHeader, 1);
    (void)SetPropSmall(kPropNavigFlg, 1);
    (void)SetPropSmall(kPropTimeScale, 5);
}

void TNodPrepaGrph::PropChanged(TNod& node)
{
    // The test is a range of ids: a new property asks for a redraw only if its id lies between
    // BackColor and TimeOffset. Properties of elements have another parent and raise the flag
    // through TNodPrepaObj::PropChanged.
    if (node.Parent() == this && node.ID() >= kPropBackColor && node.ID() <= kPropTimeOffset) m_redraw = true;
}

// Makes the child, then writes its title. That write passes through PropChanged, which can add a
// suffix, so the title kept may differ from the one given. Returns null when the preparation is
// full or the node cannot be made.
TNodPrepaObj* TNodPrepaGrph::AddElement(const TNodClass& cls, std::string_view prefix, std::string_view title)
{
    if (ElementCount() >= kPrepaElementMax) return nullptr;
    TNod* child = CreateChild(cls, UniqueChildName(prefix), true);
    auto* element = child != nullptr ? child->As<TNodPrepaObj>() : nullptr;
    if (element == nullptr) return nullptr;
    (void)element->SetPropText(TNodPrepaObj::kPropTitle, title);
    return element;
}

TNodGrphTrace* TNodPrepaGrph::AddTrace(std::string_view title, std::string_view path)
{
    // The path is set once the node exists, and TNodGrphTrace::PropChanged then reads the dates of
    // the cache file it names.
    TNodPrepaObj* element = AddElement(TNodGrphTrace::StaticClass(), "Track", title);
    if (element == nullptr) return nullptr;
    (void)element->SetPropText(TNodGrphTrace::kPropPath, path);
    return static_cast<TNodGrphTrace*>(element);
}

TNodPrepaObj* TNodPrepaGrph::AddThreshold(std::string_view title)
{
    return AddElement(TNodGrphSeuil::StaticClass(), "Threshold", title);
}

TNodPrepaObj* TNodPrepaGrph::AddGrid(std::string_view title)
{
    return AddElement(TNodGrphGrid::StaticClass(), "Grid", title);
}

// Positions start at 1, like the data of the lines from FillElementList; 0, a negative position or
// one past the last element gives null.
TNodPrepaObj* TNodPrepaGrph::ElementAt(int i) const
{
    if (i < 1 || i > kPrepaElementMax) return nullptr;
    return static_cast<TNodPrepaObj*>(ChildOfClassAt(i, TNodPrepaObj::StaticClass()));
}

// The elements behind the deleted one move down by one: after deleting 2, the former 3 answers to
// 2. Positions held by a caller, such as those in a filled list, are then out of date.
bool TNodPrepaGrph::DeleteElement(int i)
{
    TNodPrepaObj* element = ElementAt(i);
    if (element == nullptr) return false;
    FreeChild(*element);
    return true;
}

int TNodPrepaGrph::ElementCount() const { return CountChildrenOfClass(TNodPrepaObj::StaticClass()); }

// Each line reads "kind|title", with the shown flag as its check mark. Line data counts from 1 but
// the returned selection counts from 0: the second element has data 2 and is selected by 1.
int TNodPrepaGrph::FillElementList(TPrepaList& list, int current) const
{
    list.lines.clear();
    TNod* cursor = nullptr;
    std::int32_t index = 0;
    while (NextChildOfClass(cursor, TNodPrepaObj::StaticClass())) {
        auto* element = static_cast<TNodPrepaObj*>(cursor);
        AddLine(list, element->GetKindText() + "|" + element->Title(), ++index, element->GetBool());
    }
    list.enabled = !list.lines.empty();
    return current >= 0 && current < static_cast<int>(list.lines.size()) ? current : -1;
}

// Lines are added in the order of their data, 0 to 7, which is why the scale can be returned
// directly as the line to select. An unknown scale selects nothing.
int TNodPrepaGrph::FillTimeScaleList(TPrepaList& list, int scale)
{
    list.lines.clear();
    const std::string hour = IntlPick("Heure|Hour|Uhrzeit|Ora|Hora");
    const std::string day = IntlPick("Jour|Day|Tag|Giorno|Dia");
    AddLine(list, IntlPick("Minute|||Minuto|Minutos"), 0);
    AddLine(list, "1/4 " + hour, 1);
    AddLine(list, hour, 2);
    AddLine(list, "1/2 " + day, 3);
    AddLine(list, day, 4);
    AddLine(list, IntlPick("Semaine|Week|Woche|Settimana|Semana"), 5);
    AddLine(list, IntlPick("Mois|Month|Monat|Mese|Mes"), 6);
    // The literal is split after \xE9 because a hex escape takes every hex digit that follows: the
    // "e" of the word would otherwise become part of the escape.
    AddLine(list,
        IntlPick("Ann\xE9"
                 "e|Year|Jahr|Anno|A\xF1o"),
        7);
    list.enabled = true;
    return scale >= 0 && scale <= 7 ? scale : -1;
}

// ---------------------------------------------------------------------------------------------------
// Elements

constinit const TNodPropDecl TNodPrepaObj::kProps[] = {
    NodProp(kPropTitle, "Title", TNodPropString::StaticClass, kPropFlags),
    NodProp(kPropColor, "Color", TNodPropLong::StaticClass, kPropFlags),
    NodProp(kPropScaleMax, "ScaleMax", TNodPropDouble::StaticClass, kPropFlags),
    NodProp(kPropScaleMin, "ScaleMin", TNodPropDouble::StaticClass, kPropFlags),
    NodProp(kPropWidth, "Width", TNodPropSmall::StaticClass, kPropFlags),
    NodProp(kPropUnit, "Unit", TNodPropStr31::StaticClass, kPropFlags),
    NodProp(kPropDigit, "Digit", TNodPropVirtualSmall::StaticClass, kPropFlags)
        .Member<&TNodPrepaObj::m_digit>()
        .Range(1, 15),
    NodProp(kPropDecimal, "Decimal", TNodPropVirtualSmall::StaticClass, kPropFlags)
        .Member<&TNodPrepaObj::m_decimal>()
        .Range(0, 8),
};
// The base is never made: no class code of its own, saved trees hold 434 to 436 only.
DORVAN_NOD_CLASS_DEF(TNodPrepaObj, TNodVarBoolean, ClassInfo(1, 0, 98, 0))

void TNodPrepaObj::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    // Derived classes call this method first and write their own defaults afterwards, so a
    // threshold's colour replaces the one set here.
    if (kind != TNodCommand::Create) return;
    (void)SetPropLong(kPropColor, 0xC0C0C0);
    (void)SetPropDouble(kPropScaleMax, 100);
    (void)SetPropSmall(kPropWidth, 1);
    // Every element is made shown; a load's value comes after.
    (void)SetBool(true);
}

// Null while the element has no parent or its parent is not a preparation, so callers must test
// the result.
TNodPrepaGrph* TNodPrepaObj::Prepa() const { return Parent() != nullptr ? Parent()->As<TNodPrepaGrph>() : nullptr; }

void TNodPrepaObj::PropChanged(TNod& node)
{
    if (node.Parent() != this || node.ID() <= 0) return; // the shown flag asks for no redraw
    const std::int32_t id = node.ID();
    // Ids 1 to 6 redraw for every kind of element; for any other id the element's class decides
    // through RedrawsOn.
    if (TNodPrepaGrph* prep = Prepa(); prep != nullptr && ((id >= 1 && id <= 6) || RedrawsOn(id)))
        prep->SetRedraw(true);
    // Checked only while running, so a title written in an earlier state, such as during creation,
    // is left as it is.
    if (id == kPropTitle && !g_titleGuard && State() == TNodState::Running) MakeTitleUnique();
}

// Tries the title itself, then the title with "_1", "_2" and so on until no other element of the
// same class has it. With "Temp" and "Temp_1" taken, a new "Temp" becomes "Temp_2".
void TNodPrepaObj::MakeTitleUnique()
{
    TNodPrepaGrph* prep = Prepa();
    if (prep == nullptr) return;
    const std::string title = Title();
    // Only the exact class counts, so a trace and a threshold may share a title. Comparing class
    // addresses also skips the preparation's properties and makes the cast below valid.
    const TNodClass& own = Class();
    // The elements are at most 20 (and the preparation's properties 9): each pass walks them once.
    auto clashes = [&](const std::string& candidate) {
        TNod* cursor = nullptr;
        while (prep->NextChild(cursor))
            if (cursor != this && &cursor->Class() == &own) {
                ++PrepaWorkCounts().titlesCompared;
                if (StrSameText(static_cast<TNodPrepaObj*>(cursor)->Title(), candidate)) return true;
            }
        return false;
    };
    std::string candidate = title;
    std::uint32_t counter = 1;
    bool renamed = false;
    while (clashes(candidate)) {
        const std::string digits = IntToStrS(counter);
        // Each try starts again from the original title, so suffixes do not pile up as "Temp_1_2".
        std::string stem = title;
        // The stem gives way to the suffix: a title of 255 characters is cut to 253 before "_1",
        // and to 252 before "_10".
        if (stem.size() + 1 + digits.size() > kTitleMax) stem.resize(kTitleMax - 1 - digits.size());
        candidate = stem + "_" + digits;
        ++counter;
        renamed = true;
    }
    // Without a clash nothing is written, which spares a second change notice.
    if (!renamed) return;
    g_titleGuard = true;
    (void)SetPropText(kPropTitle, candidate);
    g_titleGuard = false;
}

// Traces

constinit const TNodPropDecl TNodGrphTrace::kProps[] = {
    NodProp(kPropKind, "Kind", TNodPropLong::StaticClass, kPropFlags),
    NodProp(kPropPath, "Path", TNodPropString::StaticClass, kPropFlags),
    NodProp(kPropFormat, "Format", TNodPropSmall::StaticClass, kPropFlags),
    NodProp(kPropMemo, "Memo", TNodPropString::StaticClass, kPropFlags),
    NodProp(kPropTimeOffset, "TimeOffset", TNodPropLong::StaticClass, kPropFlags),
    NodProp(kPropTraceFull, "TraceFull", TNodPropBoolean::StaticClass, kPropFlags),
    NodProp(kPropAutoRange, "AutoRange", TNodPropBoolean::StaticClass, kPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodGrphTrace, TNodPrepaObj, ClassInfo(1, TNodGrphTrace::kClassCode, 98, 0))

void TNodGrphTrace::StateChanged(TNodCommand kind)
{
    TNodPrepaObj::StateChanged(kind);
    // Kind 4 is the line style of FillStyleList.
    if (kind == TNodCommand::Create) (void)SetPropLong(kPropKind, 4);
    // A trace made or loaded knows where its cache stands.
    if (kind == TNodCommand::Start) (void)ReadCacheDates();
}

void TNodGrphTrace::PropChanged(TNod& node)
{
    // The base handles the redraw and the title first; only the cache dates are added here.
    TNodPrepaObj::PropChanged(node);
    // A new path names another cache file (a trace is made before its path is given).
    if (node.Parent() == this && node.ID() == kPropPath && State() == TNodState::Running) (void)ReadCacheDates();
}

// Path and memo are missing on purpose from the list: changing them alone does not ask for a
// redraw.
bool TNodGrphTrace::RedrawsOn(std::int32_t id) const
{
    return id == kPropKind || id == kPropFormat || id == kPropTimeOffset || id == kPropTraceFull
        || id == kPropAutoRange;
}

std::string TNodGrphTrace::GetKindText() const
{
    return Cut(IntlPick("Trace|Historical|Spur|Tracce|Hist\xF3rico"), 31);
}

// Adds the sample format to the kind, such as "Historical:Analogic" in English. Format 0 adds
// nothing, and the whole text is cut to kKindTextMax.
std::string TNodGrphTrace::GetDisplayKind()
{
    std::string text = GetKindText();
    switch (GetFormat()) {
    case 1:
        text += ":" + IntlPick("Digital|||Digitale|");
        break;
    case 2:
        text += ":" + IntlPick("Analogique|Analogic|Analog|Analogico|Analogica");
        break;
    case 3:
        text += ":" + IntlPick("Chaine|String|Text|Stringa|Texto");
        break;
    default:
        break;
    }
    return Cut(std::move(text), kKindTextMax);
}

// The stored value can come from a loaded file, so it is forced into 0..3: 7 reads as 3 and -1 as
// 0. ApplyData relies on this range when it casts the format to a byte.
std::int32_t TNodGrphTrace::GetFormat() { return std::clamp<std::int32_t>(GetPropSmall(kPropFormat), 0, 3); }

// Goes two levels up, from trace to preparation to folder, and gives null if either is missing.
// The cache methods then have no mapper and report failure.
TNodPrepaFolder* TNodGrphTrace::Folder() const
{
    TNodPrepaGrph* prep = Prepa();
    return prep != nullptr && prep->Parent() != nullptr ? prep->Parent()->As<TNodPrepaFolder>() : nullptr;
}

const TPathMapper* TNodGrphTrace::Mapper() const
{
    const TNodPrepaFolder* folder = Folder();
    return folder != nullptr ? folder->Mapper() : nullptr;
}

int TNodGrphTrace::FillStyleList(TPrepaList& list, int kind)
{
    list.lines.clear();
    AddLine(list, Cut(IntlPick("Digital|||Digitale|"), kStyleTextMax), 3);
    AddLine(list, Cut(IntlPick("Ligne|Line|Trend|Linea|Linea"), kStyleTextMax), 4);
    AddLine(list, Cut(IntlPick("Point|Dot|Punkt|Punto|Punto"), kStyleTextMax), 5);
    AddLine(list, Cut(IntlPick("Croix|Cross|Kreuz|Croce|Cruz"), kStyleTextMax), 6);
    list.enabled = true;
    return kind >= 4 && kind <= 6 ? kind - 3 : 0;
}

bool ReadHeaderField(const TBuffer& block, std::string_view key, std::string& output, std::size_t length)
{
    // Cleared first so that a missing field never leaves the previous field's text in output. A
    // field that is present but empty still returns true.
    output.clear();
    const std::unique_ptr<TBuffer> value = FindReplyBlock(&block, key.substr(0, 31), TReplyFind::Field);
    if (value == nullptr) return false;
    output = value->ToString().substr(0, length);
    return true;
}

std::string PrepaCacheName(std::string_view path)
{
    const std::string cleaned = StrRemoveCtrl(path);
    if (!StartsWithText(cleaned, "/vexo/")) return cleaned;
    // The 6 is the length of "/vexo/": "/vexo/Boiler/T1" becomes "RTrace_Boiler_T1.tra". A path
    // without that prefix is returned with only StrRemoveCtrl applied, and is used as a file path.
    return "RTrace_" + FileNameClean(std::string_view(cleaned).substr(6)) + ".tra";
}

std::string TNodGrphTrace::GetCacheName() { return PrepaCacheName(GetServerPath()); }

std::string TNodGrphTrace::GetCachePath()
{
    std::string name = GetCacheName();
    // Only "RTrace_" names belong in the work folder: with "c:\W", "RTrace_T1.tra" becomes
    // "c:\W\TRA\RTrace_T1.tra". Other names are already paths.
    if (!StartsWithText(name, "RTrace_")) return name;
    const TNodPrepaFolder* folder = Folder();
    const std::string work = folder != nullptr ? folder->WorkFolder() : std::string();
    return work + "\\TRA\\" + name;
}

// Gives the mapped location without checking that a file is there; nothing is returned without a
// mapper or with an empty path.
std::optional<std::string> TNodGrphTrace::GetCacheFile()
{
    const TPathMapper* mapper = Mapper();
    if (mapper == nullptr) return std::nullopt;
    const std::string path = GetCachePath();
    if (path.empty()) return std::nullopt;
    return mapper->Map(path);
}

bool TNodGrphTrace::CacheExists()
{
    const TPathMapper* mapper = Mapper();
    TraceFileHandle file;
    return mapper != nullptr && TraceFileOpen(*mapper, GetCachePath(), file);
}

bool TNodGrphTrace::ReadCacheDates()
{
    // Reset before the read, so a missing or unreadable cache leaves 0, which GetRequestStart
    // takes as "no samples yet".
    m_firstDate = 0;
    m_lastDate = 0;
    const TPathMapper* mapper = Mapper();
    TraceRecord first;
    TraceRecord last;
    if (mapper == nullptr || !TraceReadFirstLast(*mapper, GetCachePath(), first, last)) return false;
    m_firstDate = FromTraceTime(first.date);
    m_lastDate = FromTraceTime(last.date);
    return true;
}

namespace {

void PutLong(TraceHeader& header, std::size_t offset, std::int32_t value)
{
    // Stored lowest byte first whatever the machine's own order: 900 is written as 84 03 00 00 in
    // hex. The unsigned copy gives negative values a defined bit pattern to shift.
    const auto u = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) header.bytes[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

void PutDouble(TraceHeader& header, std::size_t offset, double value)
{
    std::uint64_t u = 0;
    // memcpy takes the bits of the double without breaking the aliasing rules; they are then
    // written lowest byte first, as in PutLong.
    std::memcpy(&u, &value, sizeof u);
    for (std::size_t i = 0; i < 8; ++i) header.bytes[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::uint8_t KindOfFormatWord(std::string_view word)
{
    if (StrSameText(word, "Bool")) return 1;
    if (StrSameText(word, "Real")) return 2;
    if (StrSameText(word, "Str")) return 3;
    return 0;
}

// A sample date of a DATA line: the 14 digits of date style 8 naming a real date (one that reads back the same),
// else nothing. An empty or damaged line must not become a sample of 2000-01-01.
std::optional<TKernelTime> SampleDate(std::string_view text)
{
    if (text.size() != 14 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const TKernelTime seconds = TextToSeconds(text, 8);
    // Converting back catches digits that form no real date, since the text would come out
    // different. Zero is refused too, because 0 stands for "no date" in the code that uses the
    // result.
    if (seconds <= 0 || SecondsToText(seconds, 8) != text) return std::nullopt;
    return seconds;
}

} // namespace

bool TNodGrphTrace::ApplyHeader(const TBuffer& block)
{
    // Starts from a fresh header, so a field absent from the block falls back to its fresh value
    // and not to what the cache file held before.
    TraceHeader header = TraceHeader::Fresh(0);
    std::string value;
    if (ReadHeaderField(block, "FORMAT", value, 255)) {
        // The kind goes into both the file header and the Format property. ApplyData reads the
        // property, so a header has to be applied before the data that follows it.
        const std::uint8_t kind = KindOfFormatWord(value);
        header.SetKind(kind);
        (void)SetPropSmall(kPropFormat, static_cast<std::int8_t>(kind));
    }
    if (ReadHeaderField(block, "HEADETAT", value, 255))
        header.bytes[5] = StrSameText(value, "Stop") ? 1 : StrSameText(value, "Run") ? 2 : 0;
    if (ReadHeaderField(block, "NAME", value, 32)) header.SetCaption(value);
    if (ReadHeaderField(block, "HEADSTEPTIME", value, 255))
        for (int i = 0; i < 3; ++i)
            PutLong(header, 39 + 4 * static_cast<std::size_t>(i), StrToIntS(StrExtractField(value, i + 1, '|')));
    if (ReadHeaderField(block, "MOY", value, 255)) header.bytes[51] = StrToBool(value) ? 1 : 0;
    if (ReadHeaderField(block, "MINMAX", value, 255)) {
        PutDouble(header, 52, StrToFloatS(StrExtractField(value, 1, '|')));
        PutDouble(header, 60, StrToFloatS(StrExtractField(value, 2, '|')));
    }
    if (ReadHeaderField(block, "CAPTION", value, 32)) header.SetTitle(value);
    const TPathMapper* mapper = Mapper();
    // The result tells only whether the header was written: the format property may already have
    // changed, and the cache dates are read again in both cases.
    const bool written = mapper != nullptr && TraceHeaderWrite(*mapper, GetCachePath(), header);
    (void)ReadCacheDates();
    return written;
}

bool TNodGrphTrace::ApplyData(const TBuffer& block)
{
    if (block.Size() == 0) return false;
    const TPathMapper* mapper = Mapper();
    // Read once for the whole block, so all its samples are converted alike.
    const std::int32_t format = GetFormat();
    TraceFileHandle file;
    if (mapper == nullptr || !TraceFileOpenWrite(*mapper, GetCachePath(), static_cast<std::uint8_t>(format), file))
        return false;
    // 0 means that no sample was accepted; SampleDate lets no date of 0 or less through.
    std::uint32_t lastAccepted = 0;
    const std::string_view text = block.View();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\r', at);
        if (end == std::string_view::npos) end = text.size();
        // A line is read as at most 255 characters, the rest of it dropped.
        const std::string_view line = text.substr(at, std::min<std::size_t>(end - at, 255));
        // Steps over the "\r". A "\n" after it becomes the start of the next line, which is why
        // the date field goes through StrRemoveCtrl before its 14 digits are checked.
        at = end + 1;
        const auto date = SampleDate(StrRemoveCtrl(StrExtractField(line, 1, '\t')));
        // A bad line is skipped and the rest of the block still read.
        if (!date) continue;
        TraceRecord sample;
        sample.status = kTraceStatusWritten;
        sample.date = ToTraceTime(*date);
        const std::string value = StrExtractField(line, 2, '\t');
        switch (format) {
        case 1:
            sample.digital = StrToBool(value) ? 1 : 0;
            break;
        case 2:
            sample.analog = StrToFloatS(value);
            break;
        case 3:
            sample.text = value;
            break;
        // With format 0 the sample keeps its date and status but gets no value.
        default:
            break;
        }
        // Only a record that the cache accepted moves the date, so the next request does not start
        // after samples that were not stored.
        if (TraceAppendRecord(file, sample)) lastAccepted = sample.date;
    }
    if (lastAccepted == 0) return false;
    m_lastDate = FromTraceTime(lastAccepted);
    return true;
}

// Returns the local time from which samples are to be fetched: the last cached date, or one
// history period before now when there is none.
std::int32_t TNodGrphTrace::GetRequestStart()
{
    if (m_lastDate == 0 && Root() != nullptr) {
        const TNodPrepaFolder* folder = Folder();
        const std::int32_t period = folder != nullptr ? folder->HistoryPeriod() : kDefaultHistoryPeriod;
        TTreeClock& clock = Root()->Clock();
        // Kept in m_lastDate, so later calls return the same start instead of one that slides with
        // the clock. From then on a date other than 0 no longer proves that the cache holds
        // samples.
        m_lastDate = clock.UtcToLocal(clock.Now()) - period;
    }
    return m_lastDate;
}

// Thresholds and grids

constinit const TNodPropDecl TNodGrphSeuil::kProps[] = {
    NodProp(kPropValue, "Value", TNodPropDouble::StaticClass, kPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodGrphSeuil, TNodPrepaObj, ClassInfo(1, TNodGrphSeuil::kClassCode, 98, 0))

void TNodGrphSeuil::StateChanged(TNodCommand kind)
{
    TNodPrepaObj::StateChanged(kind);
    // Has to come after the base call, which sets the general element colour.
    if (kind == TNodCommand::Create) (void)SetPropLong(kPropColor, 0x40F040);
}

std::string TNodGrphSeuil::GetKindText() const
{
    return Cut(IntlPick("Seuil|Threshold|Grenzwert|Soglia|Referencia"), kKindTextMax);
}

constinit const TNodPropDecl TNodGrphGrid::kProps[] = {
    NodProp(kPropStep, "Step", TNodPropDouble::StaticClass, kPropFlags),
};
DORVAN_NOD_CLASS_DEF(TNodGrphGrid, TNodPrepaObj, ClassInfo(1, TNodGrphGrid::kClassCode, 98, 0))

void TNodGrphGrid::StateChanged(TNodCommand kind)
{
    TNodPrepaObj::StateChanged(kind);
    if (kind == TNodCommand::Create) (void)SetPropDouble(kPropStep, 5);
}

std::string TNodGrphGrid::GetKindText() const { return Cut(IntlPick("Grille|Grid|Grid|Griglia|"), kKindTextMax); }

// Adds the folder to the process node, which owns it, under a fixed id and name; LoadFromQOD
// compares that name with the image's first record. Returns null if the node cannot be made.
TNodPrepaFolder* CreatePrepaFolder(
    TNod& process, std::string_view workFolder, const TPathMapper* mapper, std::int32_t historyPeriod)
{
    TNod* child = process.AddPropNamed(kPrepaFolderId, TNodPrepaFolder::StaticClass(), kPropFlags, kPrepaFolderName);
    auto* folder = child != nullptr ? child->As<TNodPrepaFolder>() : nullptr;
    if (folder == nullptr) return nullptr;
    // Set before the folder is handed out, because a trace reads its cache dates as soon as it
    // starts and needs the work folder and mapper for that.
    folder->SetCacheContext(workFolder, mapper);
    folder->SetHistoryPeriod(historyPeriod);
    return folder;
}

// Registers the classes of the nodes that a saved image holds below the folder. The element base
// is left out because it is never made, and the folder because CreatePrepaFolder makes it and a
// load only fills it.
void RegisterPrepaClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPrepaGrph::StaticClass());
    registry.Register(TNodGrphTrace::StaticClass());
    registry.Register(TNodGrphSeuil::StaticClass());
    registry.Register(TNodGrphGrid::StaticClass());
}

} // namespace plotwing
