/*
 * Turns the records of a configured subtree into a stored copy and later turns that copy back into
 * live nodes. On the way in, the records pass through a scratch tree where links are rewritten,
 * and end as bytes in the model's Data child. On the way out, those bytes are imported under a
 * target and the result is checked for class and name. Models also leave and enter through an
 * enciphered container, whose body is read once in full before a node is made. Pages that change
 * the tree act only on a POST with write access. The folder pointer in the resources context is
 * the shared state, set on Create and cleared on Destroy.
 */
#include "resources/Ress_Model.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QK2.h"
#include "kernel/K2QOD.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "tree/NodPropTable.h"
#include "tree/NodSavingScope.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"

#include <memory>
#include <vector>

namespace {

constexpr std::uint8_t kDataFlags = 0xB7;
// Limit handed to the request readers for posted fields, the NOD parameter and the uploaded file's
// name; legends are cut further, to kLegendMax, before they are stored.
constexpr std::size_t kFieldMax = 255;
constexpr std::uint8_t kContentOctetStream = 1;
// The QOD buffers of a copy grow by this step.
constexpr std::size_t kCopyGrowStep = 128;

// The controls of the model dialog (pair 0, b).
constexpr std::int32_t kControlLegend = 0;
// Besides the checkbox, this control's name is what ReloadChoiceFrame receives after a legend
// edit, a new model or an import, so renumbering it changes those calls as well.
constexpr std::int32_t kControlDescent = 1;
constexpr std::int32_t kControlKeepAll = 2;
// Has an effect only while the keep-all box is unchecked, because the posted dialog tests that one
// first.
constexpr std::int32_t kControlKeepAbsolute = 3;

constexpr int kValidate = 12;

// A record without an attribute word gives 0, which IsResourceCode takes as no class at all.
std::int32_t RecordCode(const QodValue& record)
{
    return (record.attributes & kQodHasWord) != 0 ? static_cast<std::int32_t>(record.attributeWord) : 0;
}

// Asks for TNodRess alone, whereas BeginsWithResource also accepts TNodRessFolder; the two tests
// are not interchangeable.
bool IsResourceCode(const TNodClassRegistry* registry, std::int32_t code)
{
    if (registry == nullptr || code == 0) return false;
    return registry->NodClassFromCode(code).InheritsFrom(TNodRess::StaticClass());
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && NodText::SameText(text.substr(0, prefix.size()), prefix);
}

// Without the descent: the first record, then everything before the first following record of a resource
// class. The records after that point go, resources or not.
void CutAtFirstResource(TBuffer& records, const TNodClassRegistry* registry)
{
    records.Seek(0);
    QodValue record;
    // The first record is the source itself and is read without a class test; testing it would cut
    // a resource's copy down to nothing.
    if (!QodRead(records, record)) return;
    for (;;) {
        // The position is taken before the read, so the cut falls in front of the resource's
        // record. With records starting at 0, 40 and 90 and a resource at 90, the size becomes 90
        // and the first two stay whole.
        const std::size_t at = records.ReadPos();
        // Reaching the end, or a record that does not read, leaves the buffer at its full size.
        if (at >= records.Size() || !QodRead(records, record)) return;
        if (IsResourceCode(registry, RecordCode(record))) {
            records.SetSize(at, TFit::Loose);
            return;
        }
    }
}

// Every alias of a subtree, in preorder (collected first: rewriting a link may move what a walk would see).
std::vector<TNodAlias*> AliasesOf(TNod& top)
{
    std::vector<TNodAlias*> aliases;
    for (TNod* node = &top; node != nullptr; node = TNod::NextInTree(node, &top, false))
        if (auto* alias = node->As<TNodAlias>()) aliases.push_back(alias);
    return aliases;
}

// Links that pointed inside the source, by its root path R, read "{" R "." path "}" in the copy (nothing
// answers there): they are made relative to the alias, to the same node of the copy. A link to the source
// itself becomes a link to the copy. Links that merely start with the same letters (R00001 and R000010) are
// not inside.
void MakeInnerLinksRelative(TNod& copy, std::string_view sourcePath)
{
    // With R = R00001 the prefix has 7 characters. The value {R00001.A.B} has 12, so rest is the 4
    // characters .A.B and is looked up from the copy. {R00001} leaves an empty rest, which means
    // the copy itself. {R000010} leaves 0, which is neither empty nor begins with a dot, so it is
    // passed over.
    const std::string prefix = "{" + std::string(sourcePath);
    for (TNodAlias* alias : AliasesOf(copy)) {
        const std::string value = alias->GetValueText();
        // The extra 1 is the closing brace; this length test also keeps the unsigned subtraction
        // on the next line from wrapping.
        if (value.size() < prefix.size() + 1 || value.back() != '}' || !StartsWithNoCase(value, prefix)) continue;
        const std::string rest = value.substr(prefix.size(), value.size() - prefix.size() - 1);
        TNod* target = nullptr;
        if (rest.empty())
            target = &copy;
        else if (rest.front() == '.' && rest.size() > 1)
            target = copy.FindPath(rest);
        // A link without a target in the copy keeps its text, and SettleExternalLinks then treats
        // it like one that points outside.
        if (target == nullptr) continue;
        (void)alias->SetValueText(alias->TNod::GetRelativePath(target));
    }
}

// Links still pointing outside the copy read "{" path "}": emptied, unless kept by the option.
void SettleExternalLinks(TNod& copy, TModelExternalLinks externals)
{
    // Must run after MakeInnerLinksRelative: until then inner links also read as a path in braces
    // and would be emptied here with the rest.
    if (externals == TModelExternalLinks::KeepAll) return;
    for (TNodAlias* alias : AliasesOf(copy)) {
        const std::string value = alias->GetValueText();
        if (externals == TModelExternalLinks::KeepAbsolute) {
            // The dot may stand first or just behind the opening brace. Under KeepAbsolute {.A}
            // counts as relative and is emptied, {X.A} is kept, and a plain .A is relative too but
            // survives because only values that begin with a brace are emptied below.
            const bool relative = !value.empty() && (value[0] == '.' || (value.size() > 1 && value[1] == '.'));
            if (!relative) continue;
        }
        if (!value.empty() && value.front() == '{') (void)alias->SetValueText("");
    }
}

// A file name for a download: no folder separators, quotes or control characters.
std::string CleanFileName(std::string_view name)
{
    std::string out;
    for (char c : name) {
        // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative,
        // compare below 0x20 and be replaced. As it is, they pass unchanged and multi-byte
        // characters stay intact.
        const auto b = static_cast<std::uint8_t>(c);
        const bool bad = b < 0x20 || b == 0x7F || std::string_view("\\/:*?\"<>|;").find(c) != std::string_view::npos;
        out += bad ? '_' : c;
    }
    return out;
}

// The text after the first ":" of a root path.
std::string PathSuffix(const TNod& node)
{
    // Only the first colon splits: X:A:B gives A:B, and a path without a colon is returned whole.
    const std::string path = node.GetRootPath();
    const std::size_t colon = path.find(':');
    return colon == std::string::npos ? path : path.substr(colon + 1);
}

// Answers with either an attachment or an error page, never both: the bytes are made first, and
// the attachment is set only once they exist. The path suffix is joined before CleanFileName runs,
// so separators inside the path are replaced as well.
void WriteExport(THTMLPage& html, TNod& node)
{
    std::string bytes;
    html.Clear();
    if (!TNodFolderRessModel::ExportBytes(node, bytes)) {
        html.PageBegin("Models", 0);
        html.Text("Error: the export could not be made (nothing saved below this object, or no memory)");
        return;
    }
    std::string name = KernelIdentityText();
    if (name.empty()) name = "Dorvan-Tool";
    const std::string suffix = PathSuffix(node);
    if (!suffix.empty()) name += "-" + suffix;
    html.SetAttachment(kContentOctetStream, CleanFileName(name), true, "QK2");
    html.AppendRequestBytes(bytes);
}

// Browsers leave an unchecked box out of the post, so a missing field means unchecked.
bool PostedCheck(THTMLPage& html, std::int32_t b)
{
    std::string value;
    return html.FindPostedCommand(0, b, kFieldMax, value) && value == "1";
}

// Whether the records begin with a resource or a resource folder (what a model may make).
bool BeginsWithResource(TBuffer& records, const TNodClassRegistry* registry)
{
    // Rewinds before the peek and again after it, even when the peek fails, so that the caller's
    // ImportChild starts at the first record.
    records.Seek(0);
    QodValue first;
    const bool read = QodPeek(records, first);
    records.Seek(0);
    if (!read || registry == nullptr) return false;
    const TNodClass& cls = registry->NodClassFromCode(RecordCode(first));
    return cls.InheritsFrom(TNodRess::StaticClass()) || cls.InheritsFrom(TNodRessFolder::StaticClass());
}

// The form's window closes: a sub-window of the shell, or a window of its own (the resource list's).
const char* const kCloseSubWindow
    = "if (parent.Opener) parent.Opener.WGUICloseSubWindow(); else if (parent === window && window.opener) "
      "window.close(); else if (parent.WGUICloseSubWindow) parent.WGUICloseSubWindow();";

} // namespace

// ---- the model ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessModel::kProps[] = {
    NodProp(kPropData, "Data", TNodVarBLOB::StaticClass, kDataFlags),
};
DORVAN_NOD_CLASS_DEF(TNodRessModel, TNodVarString, ClassInfo(7, TNodRessModel::kClassCode, TNodRessModel::kIcon, 0))

std::string TNodRessModel::GetCaption() const
{
    QodValue value;
    // GetValue is not const, hence the cast; a value that cannot be had gives an empty caption.
    if (!const_cast<TNodRessModel*>(this)->GetValue(value)) return {};
    return QodValueToText(value);
}

// Callers test the result for null: CreateModel then removes the model it has just made, and
// RessModelInstantiate makes nothing.
TNodVarBLOB* TNodRessModel::Data()
{
    TNod* data = ChildById(kPropData);
    return data != nullptr ? data->As<TNodVarBLOB>() : nullptr;
}

// The page numbers are those of a model; the same numbers mean other pages on the folder, 2 being
// Export here and DialogPost there.
void TNodRessModel::WriteHTMLPage(THTMLPage& html)
{
    switch (html.PageMode()) {
    case TModelPage::Edit: {
        html.Clear();
        // Decides only what the form offers. The post may come without this form, so EditPost
        // checks the right again.
        const bool mayWrite = html.MayWrite(*this);
        html.FormBeginHeader("Modification of the model", kIcon,
            mayWrite ? HeaderButtons({ THTMLButton::Validate }) : THeaderButtons(), TModelPage::EditPost, this);
        html.FormTableBegin(150, 23);
        html.FieldRowBegin("Legend");
        html.WriteTextInput(63, false, GetCaption(), HTMLCtrlName(0, kControlLegend), {}, !mayWrite);
        html.FieldRowEnd();
        html.TableEnd();
        return;
    }
    case TModelPage::EditPost: {
        std::string legend;
        // The tests run from left to right, so the field is looked for only in a POST with data
        // from a user who may write.
        const bool posted = html.IsPostRequest() && html.PostedData() && html.MayWrite(*this)
            && html.FindPostedCommand(0, kControlLegend, kFieldMax, legend);
        if (!posted) {
            // A link or a reload changes nothing: the form again.
            html.SetPageMode(TModelPage::Edit);
            // The page mode is Edit by now, so this call goes one level deep and ends in the form.
            WriteHTMLPage(html);
            return;
        }
        (void)SetValueText(NodText::Cut(legend, kLegendMax));
        html.Clear();
        // The caption is read after the value was set, so the title shows the new legend.
        html.PageBegin(GetCaption(), 0);
        html.ReloadChoiceFrame(HTMLCtrlName(0, kControlDescent), GetRootPath(), true, "");
        html.AddOnLoadScriptLine(kCloseSubWindow);
        return;
    }
    case TModelPage::Export:
        WriteExport(html, *this);
        return;
    default:
        TNodVarString::WriteHTMLPage(html);
        return;
    }
}

// ---- the folder ----------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodFolderRessModel, TNodFolder, ClassInfoFixed(0, 0, TNodRessModel::kIcon, 0))

TNodFolderRessModel* ResourceModelFolder() { return ResourcesContext().modelFolder; }

// Clears the shared pointer only if it still names this folder, so that the end of one folder does
// not unregister another. It repeats the Destroy check for a folder deleted while still
// registered.
TNodFolderRessModel::~TNodFolderRessModel()
{
    if (ResourcesContext().modelFolder == this) ResourcesContext().modelFolder = nullptr;
}

// The base class handles the command first. The folder created last is the one ResourceModelFolder
// returns.
void TNodFolderRessModel::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    if (kind == TNodCommand::Create) ResourcesContext().modelFolder = this;
    if (kind == TNodCommand::Destroy && ResourcesContext().modelFolder == this)
        ResourcesContext().modelFolder = nullptr;
}

// Null means either that no free name is left or that the child could not be made; ImportModels
// reports both as NoRoom.
TNodRessModel* TNodFolderRessModel::NewModel()
{
    const std::string name = FreeChildName("RM", 1);
    if (name.empty()) return nullptr;
    TNod* made = CreateChild(TNodRessModel::StaticClass(), name, true);
    return made != nullptr ? made->As<TNodRessModel>() : nullptr;
}

// The model node is made last, after the copy has been cut, relinked and written again, so a
// failure in those steps leaves the folder as it was.
TNodRessModel* TNodFolderRessModel::CreateModel(
    TNod* source, std::string_view legend, TModelExternalLinks externals, TModelDescent descent)
{
    // The folder must itself hang in a tree, since the scratch tree borrows its class registry.
    if (source == nullptr || source->IsBuiltIn() || Root() == nullptr) return nullptr;
    const TNodClassRegistry* registry = Root()->Registry();
    TQOD records(0, kCopyGrowStep);
    {
        const TNodSavingScope saving(*source);
        if (!source->WriteQOD(records, true) || records.Size() == 0) return nullptr;
    }
    // Taken from the source because links inside the copy still spell this path, while the copy
    // has another place in the scratch tree.
    const std::string sourcePath = source->GetRootPath();
    if (descent == TModelDescent::Without) CutAtFirstResource(records, registry);

    // The copy is made in a tree of its own: there, every link to a node outside the copy stays pending and
    // reads "{" path "}", and a link inside it finds the copy's own node.
    bool copied = false;
    {
        TNodRootOwner scratch = TNodRoot::Create(false);
        // Must come before the import, so that the class codes in the records stand for the same
        // classes as in the running tree.
        scratch->SetRegistry(registry);
        TNod* copy = scratch->ImportChild(records, {}, true);
        if (copy != nullptr) {
            MakeInnerLinksRelative(*copy, sourcePath);
            SettleExternalLinks(*copy, externals);
            // The buffer is used again: the original records have done their work and must go
            // before the relinked copy is written, or the model would hold both.
            records.Clear();
            const TNodSavingScope saving(*copy);
            copied = copy->WriteQOD(records, true) && records.Size() != 0;
        }
    }
    // The scratch tree and its nodes are gone here; what is left of the copy is the bytes in
    // records.
    if (!copied) return nullptr;
    TNodRessModel* model = NewModel();
    TNodVarBLOB* data = model != nullptr ? model->Data() : nullptr;
    // A model without its Data child would be an empty shell, so it is deleted again.
    if (data == nullptr) {
        if (model != nullptr) (void)DeleteChild(model);
        return nullptr;
    }
    data->Append(&records);
    const std::string caption = legend.empty() ? source->GetCaption() : std::string(legend);
    (void)model->SetValueText(NodText::Cut(caption, TNodRessModel::kLegendMax));
    return model;
}

bool TNodFolderRessModel::ExportBytes(TNod& node, std::string& bytes)
{
    // Body kind, key and cipher must stay the same as in ImportModels, or exported files no longer
    // unpack there. On failure bytes is left untouched.
    TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, 0);
    if (!node.SaveToQK2(container, true)) return false;
    bytes.assign(container.View());
    return true;
}

std::string ModelImportStatusText(TModelImportStatus status)
{
    switch (status) {
    case TModelImportStatus::Ok:
        return {};
    case TModelImportStatus::NoFile:
        return "No file was sent: nothing imported";
    case TModelImportStatus::NotUnpacked:
        return "Refused: the file is not a models file of this program, or it was written with another key "
               "(nothing imported)";
    case TModelImportStatus::Damaged:
        return "Refused: the models file is damaged (nothing imported)";
    case TModelImportStatus::NoModel:
        return "Refused: the file holds no resource model (nothing imported)";
    case TModelImportStatus::NoRoom:
        return "Refused: no free model name is left (nothing imported)";
    }
    // Reached only by a value outside the enumeration, since each named status returns above.
    return {};
}

// Reads the body twice: the first pass checks and counts the records, the second makes the models.
// Only running out of room can stop the second pass after it has made something, and that is
// undone.
TModelImportStatus TNodFolderRessModel::ImportModels(const TBuffer* file, int* made)
{
    // Set before the first check, so each refusal reports 0.
    if (made != nullptr) *made = 0;
    if (file == nullptr || file->Size() == 0) return TModelImportStatus::NoFile;
    TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, file->Size());
    container.AddStr(file->View());
    if (!container.Unpack() || container.Status() != TQK2Status::Correct || container.Body() == nullptr)
        return TModelImportStatus::NotUnpacked;
    TBuffer& body = *container.Body();

    // The whole body must read before anything is made.
    QodValue record;
    int models = 0;
    body.Seek(0);
    while (body.ReadPos() < body.Size()) {
        // One unreadable record refuses the whole file, even when good models stand before it.
        if (!QodRead(body, record)) return TModelImportStatus::Damaged;
        if (RecordCode(record) == TNodRessModel::kClassCode) ++models;
    }
    if (models == 0) return TModelImportStatus::NoModel;

    // Then the models, each "RM" + the next free number with its legend; the records that follow a model, up
    // to the next one, are tracked by depth, and those at depth 1 (its properties) give their values to the
    // model's child of the same name.
    body.Seek(0);
    TNodRessModel* model = nullptr;
    std::vector<TNodRessModel*> news;
    int depth = 0;
    while (body.ReadPos() < body.Size() && QodRead(body, record)) {
        if (RecordCode(record) == TNodRessModel::kClassCode) {
            model = NewModel();
            if (model == nullptr) {
                // Whole or nothing: the models made so far go again.
                for (TNodRessModel* taken : news) (void)DeleteChild(taken);
                return TModelImportStatus::NoRoom;
            }
            news.push_back(model);
            (void)model->ApplyLoadedValue(record);
            // The model's own tree flags are not counted; depth starts again at 0 for the records
            // below it.
            depth = 0;
            continue;
        }
        // Records before the first model, such as the folder's own in an export of all models,
        // belong to no model and are passed over.
        if (model == nullptr) continue;
        // A first child raises the depth before the test and a last child lowers it after, so both
        // ends of a group count as inside. For A (first), its children A1 (first) and A2 (last),
        // then B (last), the depths are 1, 2, 2, 1: A and B are applied, A1 and A2 are not, and
        // depth ends at 0.
        if ((record.treeFlags & kQodFirstChild) != 0) ++depth;
        if (depth == 1 && !record.name.empty())
            if (TNod* child = model->ChildByName(record.name)) (void)child->ApplyLoadedValue(record);
        // The test against 0 keeps an unpaired last-child flag from driving the depth negative.
        if ((record.treeFlags & kQodLastChild) != 0 && depth > 0) --depth;
    }
    if (made != nullptr) *made = static_cast<int>(news.size());
    return TModelImportStatus::Ok;
}

// Null stands for each kind of refusal: no folder, no path, a node outside the folder or of
// another class, or too low a read level. The pages therefore show the same note for all of them.
TNod* TNodFolderRessModel::SourceOf(const THTMLPage& html)
{
    TNodFolderRessource* folder = ResourceFolder();
    std::string path;
    if (folder == nullptr || !html.FindQueryParam("NOD", path, kFieldMax) || path.empty()) return nullptr;
    TNod* found = folder->FindPath(PathFromText(path));
    // The path comes from the request, so the node found is tested for its place as well as its
    // class; the resource folder itself is not a source either.
    if (found == nullptr || found == folder || !found->IsInside(folder)) return nullptr;
    if (found->As<TNodRess>() == nullptr && found->As<TNodRessFolder>() == nullptr) return nullptr;
    // The copy shows what the resource holds: the user must be able to read it.
    if (html.UserLevel() < found->ReadLevel()) return nullptr;
    return found;
}

// Without a usable source the form is still drawn, but with its fields disabled, no Validate
// button and a note saying why.
void TNodFolderRessModel::WriteDialogPage(THTMLPage& html, TNod* source)
{
    html.Clear();
    const bool mayWrite = html.MayWrite(*this) && source != nullptr && !source->IsBuiltIn();
    html.FormBeginHeader("Registrer the ressource as a model", TNodRessModel::kIcon,
        mayWrite ? HeaderButtons({ THTMLButton::Validate }) : THeaderButtons(), TModelPage::DialogPost, this);
    html.Tag("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">");
    html.Tag("<tr><td>Legend</td><td>");
    html.WriteTextInput(63, false, source != nullptr ? source->GetCaption() : std::string(),
        HTMLCtrlName(0, kControlLegend), {}, !mayWrite);
    html.Tag("</td></tr><tr><td colspan=\"2\">");
    // Checked at first, while both link options below start unchecked: by default a model includes
    // the resources below and empties its outside links.
    html.WriteCheckBox(HTMLCtrlName(0, kControlDescent), {}, mayWrite, true);
    html.Text(" Include the Descent");
    html.Tag("</td></tr><tr><td colspan=\"2\">");
    html.WriteCheckBox(HTMLCtrlName(0, kControlKeepAll), {}, mayWrite, false);
    html.Text(" Keep all the External Links");
    html.Tag("</td></tr><tr><td colspan=\"2\">");
    html.WriteCheckBox(HTMLCtrlName(0, kControlKeepAbsolute), {}, mayWrite, false);
    html.Text(" Keep the External address in Absolute");
    html.Tag("</td></tr>");
    if (source == nullptr || source->IsBuiltIn()) {
        html.Tag("<tr><td colspan=\"2\" id=\"ModelNote\" style=\"color:#C00000;font-weight:bold\">");
        html.Text(source == nullptr ? "No resource to take a model from" : "A built-in resource cannot become a model");
        html.Tag("</td></tr>");
    }
    html.Tag("</table>");
}

void TNodFolderRessModel::WriteUploadPage(THTMLPage& html)
{
    html.Clear();
    html.FormBeginHeader(
        "Registrer the ressource as a model", TNodRessModel::kIcon, THeaderButtons(), TModelPage::Upload, this);
    // Ends the form that the header opened, because HTML forms cannot nest and a file is sent only
    // by a form with the multipart encoding.
    html.Tag("</FORM>");
    html.Tag("<form method=\"post\" name=\"upform\" enctype=\"multipart/form-data\"");
    html.Attr("action", html.NodPageUrl(this, TModelPage::Import, ""));
    html.Tag("><table border=0 cellpadding=2 cellspacing=0><tr><td>File</td><td>");
    html.Tag("<input type=\"file\" size=\"20\" name=\"UpLoad\"></td><td>");
    html.Tag("<input type=\"submit\" id=\"ModelImport\"");
    html.Attr("name", THTMLBuffer::ButtonName(kValidate));
    html.Tag(" value=\"Import\"></td></tr></table></form>");
}

// An empty note means success: the choice frame is reloaded and the window closes. After an import
// reloaded is null, so the frame gets an empty path.
void TNodFolderRessModel::WriteClosingPage(THTMLPage& html, TNod* reloaded, std::string_view note)
{
    html.Clear();
    html.PageBegin("Models", 0);
    if (!note.empty()) {
        // Refused: the window stays open and says why.
        html.Tag("<p id=\"ModelNote\" style=\"color:#C00000;font-weight:bold\">").Text(note).Tag("</p>");
        return;
    }
    html.ReloadChoiceFrame(
        HTMLCtrlName(0, kControlDescent), reloaded != nullptr ? reloaded->GetRootPath() : std::string(), true, "");
    html.AddOnLoadScriptLine(kCloseSubWindow);
}

void TNodFolderRessModel::WriteHTMLPage(THTMLPage& html)
{
    const bool posted = html.IsPostRequest() && html.PostedData();
    switch (html.PageMode()) {
    case TModelPage::Dialog:
        WriteDialogPage(html, SourceOf(html));
        return;
    case TModelPage::DialogPost: {
        // Looked up again from the request for the post, with the same checks; nothing is
        // remembered from when the dialog was shown.
        TNod* source = SourceOf(html);
        if (!posted || !html.MayWrite(*this)) {
            html.SetPageMode(TModelPage::Dialog);
            WriteDialogPage(html, source);
            return;
        }
        std::string legend;
        (void)html.FindPostedCommand(0, kControlLegend, kFieldMax, legend);
        const TModelDescent descent = PostedCheck(html, kControlDescent) ? TModelDescent::With : TModelDescent::Without;
        // Keep-all wins when both boxes are checked, and with neither checked the outside links
        // are emptied.
        const TModelExternalLinks externals = PostedCheck(html, kControlKeepAll) ? TModelExternalLinks::KeepAll
            : PostedCheck(html, kControlKeepAbsolute)                            ? TModelExternalLinks::KeepAbsolute
                                                                                 : TModelExternalLinks::Empty;
        // A null source is passed on as it is; CreateModel returns null for it and the page shows
        // the refusal.
        TNodRessModel* model = CreateModel(source, NodText::Cut(legend, TNodRessModel::kLegendMax), externals, descent);
        WriteClosingPage(html, source, model != nullptr ? std::string_view() : "Refused: no model was made");
        return;
    }
    case TModelPage::Upload:
        WriteUploadPage(html);
        return;
    case TModelPage::Import: {
        std::string fileName;
        std::unique_ptr<TBuffer> file = posted ? html.ExtractUploadedFile(fileName, kFieldMax) : nullptr;
        // Tests for a POST rather than for posted, so a POST that brings no file goes on to
        // ImportModels and is answered with the NoFile text instead of the bare form.
        if (!html.IsPostRequest() || !html.MayWrite(*this)) {
            WriteUploadPage(html);
            return;
        }
        // ImportModels only borrows the buffer, which is released as soon as the status is known.
        const TModelImportStatus status = ImportModels(file.get());
        file.reset();
        WriteClosingPage(html, nullptr, ModelImportStatusText(status));
        return;
    }
    case TModelPage::ExportAll:
        WriteExport(html, *this);
        return;
    default:
        TNodFolder::WriteHTMLPage(html);
        return;
    }
}

// ---- making a resource from a model ------------------------------------------------------------------------

TNod* RessModelInstantiate(TNodFolderRessModel* /*folder*/, TNodRessModel* model, TNod* target)
{
    if (model == nullptr) return nullptr;
    TNodFolderRessource* resources = ResourceFolder();
    if (resources == nullptr) return nullptr;
    // Without a target the new node goes directly below the resource folder; a given target must
    // lie inside that folder.
    if (target == nullptr) target = resources;
    if (target != resources && !target->IsInside(resources)) return nullptr;
    TNodVarBLOB* data = model->Data();
    if (data == nullptr || data->Buffer() == nullptr) return nullptr;
    // Works on a copy of the model's bytes, so the peek, the rewind and the import do not move the
    // read position of the stored buffer.
    TQOD records(data->Buffer()->Size(), kCopyGrowStep);
    records.AddBuffer(data->Buffer());
    // Only a resource or a resource folder is ever made: data that begins with anything else (a file from
    // elsewhere) makes nothing at all.
    if (records.Size() <= 2 || target->Root() == nullptr || !BeginsWithResource(records, target->Root()->Registry()))
        return nullptr;
    // The name comes from the resource folder even when the target lies deeper.
    const std::string name = resources->NextFreeName();
    if (name.empty()) return nullptr;
    TNod* made = target->ImportChild(records, name, false);
    if (made == nullptr) return nullptr;
    const bool resource = made->As<TNodRess>() != nullptr || made->As<TNodRessFolder>() != nullptr;
    // Checks what was really made: a node of another class, or one that did not get the requested
    // name, is deleted again, so the caller receives either a proper resource or null with nothing
    // left behind.
    if (!resource || !NodText::SameText(made->GetName(), name)) {
        (void)target->DeleteChild(made);
        return nullptr;
    }
    return made;
}

// Registers the model class alone, which lets records with its class code be read back as models.
void RegisterRessModelClasses(TNodClassRegistry& registry) { registry.Register(TNodRessModel::StaticClass()); }
