/*
 * Builds a skin's properties from one table of names and defaults, decides which skin is current,
 * and turns its values into colour texts and picture URLs for the shell's pages. The table feeds
 * the node class's property rows, whose declare function makes each property with its default.
 * Uploads pass through the picture check, are stored by the picture property, and are served again
 * as that property's own page. The current skin and a generation counter live in the HTML context.
 * Changes to either must go through SetCurrentSkin and GUISkinMoved, because pages compare the
 * counter to learn whether values they kept still hold.
 */
#include "html/GUI_Skin.h"

#include "html/GUI.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRaw.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/BDRess.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Picture.h"
#include "kernel/K2QOD.h"

#include <array>

namespace {

// The table rows and both GUISkinAdd functions use the same flags, so a property gets the same
// ones whichever way it is made.
constexpr std::uint8_t kSkinFlags = 0xB7;

// Content kind of raw bytes served as a page ("application/octet-stream").
constexpr std::uint8_t kContentOctets = 1;

// The picture member says which default counts: defaultItem for a picture, defaultColour for a
// colour. The other one is left at 0 or empty.
struct TSkinEntry {
    std::int32_t id;
    std::string_view name;
    bool picture;
    // 0 means no fixed item. Title has 0 because its picture depends on the language, which
    // ServedBytes looks up at each call.
    std::int32_t defaultItem; // pictures
    std::string_view defaultColour; // colours
};

// The 26 properties of a skin with their defaults.
constexpr std::array<TSkinEntry, TSkinProp::Count> kSkinEntries { {
    { TSkinProp::Title, "Title", true, 0, "" },
    { TSkinProp::TitleBG, "TitleBG", false, 0, "#336dc1" },
    { TSkinProp::Welcome, "Welcome", true, 21924, "" },
    { TSkinProp::BGColor, "BGColor", false, 0, "#FFFFFF" },
    { TSkinProp::BGChoice, "BGChoice", true, 100519, "" },
    { TSkinProp::ChoiceBV, "ChoiceBV", true, 101912, "" },
    { TSkinProp::ChoiceBH, "ChoiceBH", true, 101785, "" },
    { TSkinProp::MenuBack, "MenuBack", true, 96018, "" },
    { TSkinProp::MenuTColor, "MenuTColor", false, 0, "#4176B2" },
    { TSkinProp::MenuTColorOver, "MenuTColorOver", false, 0, "#FFFFFF" },
    { TSkinProp::MenuSL, "MenuSL", true, 93258, "" },
    { TSkinProp::MenuSR, "MenuSR", true, 95085, "" },
    { TSkinProp::MenuSM, "MenuSM", true, 94191, "" },
    { TSkinProp::MenuSColor, "MenuSColor", false, 0, "#FFFFFF" },
    { TSkinProp::SubMenuBack, "SubMenuBack", true, 96912, "" },
    { TSkinProp::SubMenuColor, "SubMenuColor", false, 0, "#C0CBD6" },
    { TSkinProp::SubMenusColor, "SubMenusColor", false, 0, "#FFFFFF" },
    { TSkinProp::SubTitle, "SubTitle", true, 96018, "" },
    { TSkinProp::TreeBack, "TreeBack", true, 96974, "" },
    { TSkinProp::RessTitle, "RessTitle", true, 97824, "" },
    { TSkinProp::ActBar, "ActBar", true, 99062, "" },
    { TSkinProp::ActBarSep, "ActBarSep", true, 99126, "" },
    { TSkinProp::VGris, "VGris", true, 99974, "" },
    { TSkinProp::GrisBack, "GrisBack", false, 0, "#C0C0C0" },
    { TSkinProp::SlideGroup, "SlideGroup", true, 102039, "" },
    { TSkinProp::SlideBack, "SlideBack", true, 100519, "" },
} };

// The table is indexed by id - 1, so its entries must stay in ID order without gaps. ID 3 reads
// element 2, Welcome; 0 and 27 give nullptr.
const TSkinEntry* EntryOf(std::int32_t id)
{
    return id >= 1 && id <= TSkinProp::Count ? &kSkinEntries[static_cast<std::size_t>(id - 1)] : nullptr;
}

// A skin's property is made with its default, the entry's, by GUISkinAddImage or GUISkinAddColor.
TNod* DeclareSkinEntry(TNod& skin, const TNodPropDecl& row)
{
    // The result is not tested for nullptr: the rows come from SkinRows, which takes each ID from
    // kSkinEntries, so it lies in 1..26.
    const TSkinEntry& entry = *EntryOf(row.id);
    // The cast is unchecked and holds because this function is set only in kSkinRows, the table of
    // TNodGUISkin.
    auto& owner = static_cast<TNodGUISkin&>(skin);
    if (entry.picture) return GUISkinAddImage(owner, entry.id, entry.defaultItem);
    return GUISkinAddColor(owner, entry.id, entry.defaultColour);
}

// The skin's property table, one row per entry: the entries say each name once.
constexpr std::array<TNodPropDecl, TSkinProp::Count> SkinRows()
{
    std::array<TNodPropDecl, TSkinProp::Count> rows {};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TSkinEntry& entry = kSkinEntries[i];
        rows[i] = NodProp(entry.id, entry.name,
            entry.picture ? &TNodVarSkinImg::StaticClass : &TNodPropStr15::StaticClass, kSkinFlags);
        // One function serves every row; it finds the entry again, and with it the default, by the
        // row's ID.
        rows[i].declare = &DeclareSkinEntry;
    }
    return rows;
}
// constinit makes the compiler build the table, so it is complete before any code runs at start,
// whatever the order in which other globals are initialised.
constinit const std::array<TNodPropDecl, TSkinProp::Count> kSkinRows = SkinRows();

// Both limits are included: 1 and 4096 pass, 0 and 4097 do not.
bool SaneSide(std::uint32_t side) { return side >= 1 && side <= kSkinPictureSideMax; }

// Answers a reference so that SetCurrentSkin can assign through it. The pointer does not own the
// skin, which is why a skin must take itself out before it is freed.
TNodGUISkin*& CurrentSkinRef() { return HTMLContext().currentSkin; }

// Moves the generation only when the skin really changes, so that choosing the same one again does
// not make pages read their values anew.
void SetCurrentSkin(TNodGUISkin* skin)
{
    if (CurrentSkinRef() == skin) return;
    CurrentSkinRef() = skin;
    GUISkinMoved();
}

} // namespace

// The cheap size tests come before the header is parsed. With the limit of 256 * 1024, a file of
// 262144 bytes goes on to the parser and one of 262145 is TooBig.
TSkinPictureCheck GUICheckSkinPicture(std::span<const std::uint8_t> b)
{
    if (b.empty()) return TSkinPictureCheck::Empty;
    if (b.size() > kSkinPictureMax) return TSkinPictureCheck::TooBig;
    // The header's sides decide: a browser shows what it can of a picture whose end is missing.
    const TPictureWalk walk = PictureWalk(b);
    // A kind other than these three ends as NotAPicture, even if the walk recognises it and finds
    // its size.
    const bool browserKind
        = walk.kind == TPictureKind::Gif || walk.kind == TPictureKind::Png || walk.kind == TPictureKind::Jpeg;
    return browserKind && walk.hasSize && SaneSide(walk.width) && SaneSide(walk.height)
        ? TSkinPictureCheck::Ok
        : TSkinPictureCheck::NotAPicture;
}

// ---- Picture property -------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(
    TNodVarSkinImg, TNodPropVirtualBLOB, ClassInfoDefault(8, TNodPropVirtualBLOB::StaticClass().Code()))

void TNodVarSkinImg::StateChanged(TNodCommand kind)
{
    TNodPropVirtualBLOB::StateChanged(kind);
    // Gives the built-in picture a date to be served with before anything has been uploaded.
    if (kind == TNodCommand::Create) m_changed = HTMLNowSeconds();
    if (kind == TNodCommand::Destroy) {
        m_picture.reset();
        m_defaultCopy.reset();
    }
}

// Stored picture first, then the fixed item, then the title's language item; empty when none
// applies. The span points at bytes held elsewhere, so use it before the property's picture is
// replaced or dropped.
std::span<const std::uint8_t> TNodVarSkinImg::ServedBytes() const
{
    if (m_picture != nullptr && !m_picture->IsEmpty()) return m_picture->Bytes();
    if (m_defaultItem != 0) return StoreItem(m_defaultItem);
    // Reached only because Title's default item is 0. The language is read at each call, so the
    // picture follows a change of language without any change to the node.
    if (ID() == TSkinProp::Title) return StoreItem(GUITitlePictureItem(IntlLanguage()));
    return {};
}

bool TNodVarSkinImg::GetValue(QodValue& value)
{
    if (m_picture != nullptr) {
        QodSetBlob(value, m_picture.get());
        return true;
    }
    // The buffer is made at the first need and kept by the node, so the value handed out refers to
    // memory that outlives this call. It is cleared and refilled each time.
    if (m_defaultCopy == nullptr) m_defaultCopy = std::make_unique<TBuffer>(0, 512);
    m_defaultCopy->Clear();
    // While the configuration is saved the buffer stays empty, and SetValue takes an empty BLOB
    // back as "use the default". Saving the built-in bytes would turn them into an uploaded
    // picture at the next load. Without a root the node counts as not saving.
    const bool saving = Root() != nullptr && Root()->SavingConfig();
    if (!saving) m_defaultCopy->Append(ServedBytes());
    QodSetBlob(value, m_defaultCopy.get());
    return true;
}

bool TNodVarSkinImg::SetValue(const QodValue& value)
{
    const bool blob = value.type == TQodType::Blob && value.blob != nullptr && !value.blob->IsEmpty();
    if (blob) {
        if (GUICheckSkinPicture(value.blob->Bytes()) != TSkinPictureCheck::Ok) return false;
        // The copy is completed before it replaces m_picture, so the old picture stays in place
        // until the new one is whole, and the node keeps nothing of the caller's buffer.
        auto picture = std::make_unique<TBuffer>(value.blob->Size(), 512);
        picture->Append(value.blob->Bytes());
        m_picture = std::move(picture);
    } else {
        // The default is already in use: success, but the date and the generation stay as they are
        // since nothing changed.
        if (m_picture == nullptr) return true;
        m_picture.reset();
    }
    m_changed = HTMLNowSeconds();
    GUISkinMoved(); // even where the change is not announced
    Changed();
    return true;
}

// Counts only an uploaded picture. The default gives 0, although GetValue hands out its bytes
// outside a save.
std::int32_t TNodVarSkinImg::GetValueSize()
{
    return m_picture != nullptr ? static_cast<std::int32_t>(m_picture->Size()) : 0;
}

void TNodVarSkinImg::WriteHTMLPage(THTMLPage& html)
{
    // The response must hold the picture's bytes and nothing else, so whatever was written to it
    // before is dropped.
    html.Clear();
    const std::span<const std::uint8_t> bytes = ServedBytes();
    THTMLWriter::Raw(html, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    html.SetContentKind(kContentOctets);
    html.ExpireLater();
    // The date is that of the node's creation or of the last accepted change, a return to the
    // default included.
    html.SetLastModified(m_changed);
}

// ---- Skin -------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodGUISkin, TNodVarBoolean, ClassInfoDefault(1, 81), kSkinRows)

TNodGUISkin::~TNodGUISkin()
{
    // The context must let go of the skin here, or GUICurrentSkin would go on answering a freed
    // node.
    if (CurrentSkinRef() == this) SetCurrentSkin(nullptr);
    // Needed for a skin that was not current. For the current one the counter moves twice, which
    // does no harm, as only a difference matters.
    GUISkinMoved();
}

void TNodGUISkin::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Start:
        // Does nothing when a skin is already current. The one chosen need not be the one
        // starting: it may be another active skin that is not running yet, and GUISkinGeneration
        // answers 0 until it is.
        GUISelectCurrentSkin();
        GUISkinMoved(); // the values set before it ran were not announced
        break;
    case TNodCommand::Stop:
    case TNodCommand::Destroy:
        // This leaves no current skin and chooses no successor. The next call of
        // GUISelectCurrentSkin, such as at the start of a skin, makes the choice.
        if (CurrentSkinRef() == this) SetCurrentSkin(nullptr);
        GUISkinMoved();
        break;
    default:
        break;
    }
}

// Moves the generation for any skin, current or not. A change to another skin costs pages one
// needless fresh read, but never leaves them with an old value.
void TNodGUISkin::PropChanged(TNod& node)
{
    TNodVarBoolean::PropChanged(node);
    GUISkinMoved();
}

// Answers nullptr when the property could not be made or is of another class. The default is set
// as an item number, not through SetValue, so the property still counts as having no uploaded
// picture.
TNodVarSkinImg* GUISkinAddImage(TNodGUISkin& skin, std::int32_t id, std::int32_t defaultItem)
{
    TNod* node = skin.AddProp(id, TNodVarSkinImg::StaticClass(), kSkinFlags, 0);
    auto* picture = node != nullptr ? node->As<TNodVarSkinImg>() : nullptr;
    if (picture != nullptr) picture->SetDefaultItem(defaultItem);
    return picture;
}

TNod* GUISkinAddColor(TNodGUISkin& skin, std::int32_t id, std::string_view defaultColour)
{
    TNod* node = skin.AddProp(id, TNodPropStr15::StaticClass(), kSkinFlags, 0);
    // A default colour is stored as the property's ordinary value, unlike a picture's default,
    // which is kept apart. The result is ignored, so the node is answered even if the text was
    // refused.
    if (node != nullptr) (void)node->SetValueText(defaultColour);
    return node;
}

TNodGUISkin* GUICurrentSkin() { return CurrentSkinRef(); }

void GUISelectCurrentSkin()
{
    // A choice once made stays until that skin stops or is freed; making another skin active does
    // not replace it here.
    if (CurrentSkinRef() != nullptr) return;
    TNodGUI* gui = GUINode();
    TNod* folder = gui != nullptr ? gui->ChildById(kGUISkinsId) : nullptr;
    if (folder == nullptr) return;
    TNodGUISkin* first = nullptr;
    for (TNod* child = folder->FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* skin = child->As<TNodGUISkin>();
        if (skin == nullptr) continue;
        if (first == nullptr) first = skin;
        // With skins A inactive, B and C active, B is chosen and the search ends. With none of
        // them active, the loop runs out and A is taken below.
        if (skin->GetBool()) {
            SetCurrentSkin(skin);
            return;
        }
    }
    // With no skin in the folder this passes nullptr, which equals the present value and so
    // changes nothing.
    SetCurrentSkin(first);
}

// The number itself has no meaning; callers only compare it with the one they kept.
void GUISkinMoved() { ++HTMLContext().skinGeneration; }

std::uint64_t GUISkinGeneration()
{
    // The environment's values are the current skin's while the GUI node serves them (it sets the function
    // when it is made and takes it back when it stops).
    const TNodGUISkin* skin = GUICurrentSkin();
    if (GUINode() == nullptr || !HTMLEnvironment().skinValue || skin == nullptr || skin->State() != TNodState::Running)
        return 0;
    return HTMLContext().skinGeneration;
}

std::string GUISkinValueOf(std::int32_t id)
{
    TNodGUISkin* skin = GUICurrentSkin();
    TNod* property = skin != nullptr ? skin->ChildById(id) : nullptr;
    if (property == nullptr) return {};
    // A picture answers its URL and any other property its text, so the caller need not know which
    // kind an ID is. A missing skin or property has already given an empty string.
    if (auto* picture = property->As<TNodVarSkinImg>()) return GUISkinPicturePath(*picture);
    return property->GetValueText();
}

// Every language not listed gets the default item, so the answer is never 0 and a title picture is
// always named.
std::int32_t GUITitlePictureItem(int language)
{
    switch (language) {
    case kLanguageEnglish:
        return 149928;
    case kLanguageGerman:
        return 172833;
    case kLanguageItalian:
        return 195408;
    case kLanguageSpanish:
        return 217282;
    default:
        return 127552;
    }
}

std::string GUITitlePictureUrl()
{
    TNodGUISkin* skin = GUICurrentSkin();
    TNod* property = skin != nullptr ? skin->ChildById(TSkinProp::Title) : nullptr;
    auto* picture = property != nullptr ? property->As<TNodVarSkinImg>() : nullptr;
    // The property's own path is used only for an uploaded title. Without one that path is the
    // same in every language, whereas the library URL names the language's item and so changes
    // with it. This also works without a current skin.
    if (picture != nullptr && picture->Picture() != nullptr) return GUISkinValueOf(TSkinProp::Title);
    return WebLibImageUrl(GUITitlePictureItem(IntlLanguage()));
}

// ---- The skin's pages -------------------------------------------------------------------------------

void TNodGUISkin::WriteHTMLPage(THTMLPage& html)
{
    // Mode 103 gives ID 3, Welcome, and its picture page. Mode 102 gives ID 2, a colour, and mode
    // 0 gives -100, which has no entry: both show the overview.
    const std::int32_t mode = html.PageMode();
    const std::int32_t id = mode - kSkinPicturePageBase;
    const TSkinEntry* entry = EntryOf(id);
    if (entry != nullptr && entry->picture)
        WritePicturePage(html, id);
    else
        WriteOverviewPage(html);
}

namespace {

// The field of the picture page that names a picture of the web folder by its path.
constexpr std::string_view kFromWebField = "WSkinFrom";

// The uploaded file's name as it may be shown: printable characters only, at most 63 of them.
std::string CleanFileName(std::string_view name)
{
    std::string clean;
    for (const char c : name) {
        // char may be signed, and a byte such as 0xE9 would then be negative and be dropped by the
        // test for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) continue;
        clean.push_back(c);
        // Counts the bytes kept, not those read, so skipped control characters do not use up the
        // limit.
        if (clean.size() == 63) break;
    }
    return clean;
}

} // namespace

void TNodGUISkin::WriteOverviewPage(THTMLPage& html)
{
    (void)html.ProcessPostedForm();
    // The posted form has been handled by now, so the rows below show the new values.
    html.Clear();
    html.FormBeginHeader(
        "Skin \"" + GetDisplayName() + "\"", GetIcon(), HeaderButtons({ THTMLButton::Validate }), 0, this);
    html.TitleBoxBegin("Colours", 0);
    html.FormTableBeginDefault();
    for (const TSkinEntry& entry : kSkinEntries) {
        if (entry.picture) continue;
        TNod* colour = ChildById(entry.id);
        // A property that does not exist is left out, and the rest of the page is still written.
        if (colour == nullptr) continue;
        html.WriteNodValueRow(entry.name, 10, "", colour, html.MayWrite(*colour), false);
    }
    html.TableEnd();
    html.TitleBoxEnd();
    html.Tag("<br>");
    html.TitleBoxBegin("Pictures", 0);
    html.FormTableBeginDefault();
    for (const TSkinEntry& entry : kSkinEntries) {
        if (!entry.picture) continue;
        TNod* node = ChildById(entry.id);
        auto* picture = node != nullptr ? node->As<TNodVarSkinImg>() : nullptr;
        if (picture == nullptr) continue;
        html.FieldRowBegin(entry.name);
        html.Tag("<img style=\"max-width:200px;max-height:80px;border:1px dotted #A0A0A0\"");
        THTMLWriter::Attr(html, "src", GUISkinPicturePath(*picture));
        THTMLWriter::Attr(html, "alt", entry.name);
        html.Tag(">");
        if (picture->Picture() != nullptr) html.Text(" (" + std::to_string(picture->Picture()->Size()) + " bytes)");
        // The link appears only to users who may change this picture. It leads to mode 100 plus
        // the ID, for example 103 for Welcome, which WriteHTMLPage turns back into the ID.
        if (html.MayWrite(*picture)) {
            html.Tag(" ");
            html.WriteLink(html.NodPageUrl(this, kSkinPicturePageBase + entry.id, ""), "Load a picture", 0,
                TLinkUnderline::Yes, 0, 0, "");
        }
        html.FieldRowEnd();
    }
    html.TableEnd();
    html.TitleBoxEnd();
}

void TNodGUISkin::WritePicturePage(THTMLPage& html, std::int32_t id)
{
    auto* picture = ChildById(id) != nullptr ? ChildById(id)->As<TNodVarSkinImg>() : nullptr;
    // Holds without a test because WriteHTMLPage comes here only with the ID of a picture entry.
    const TSkinEntry& entry = *EntryOf(id);
    std::string message;
    bool failed = false;
    // Only a POST changes the picture; any other request just draws the page.
    if (picture != nullptr && html.IsPostRequest()) {
        std::string fileName;
        std::unique_ptr<TBuffer> file = html.ExtractUploadedFile(fileName, 255);
        // Or a picture of the web folder, dragged from the picture explorer: its path.
        std::string webPath;
        // An uploaded file wins over a path. The path is looked for only when no file came, and an
        // empty field counts as no path.
        const bool fromWeb = file == nullptr && html.FindPostedField(kFromWebField, webPath, 255) && !webPath.empty();
        const int button = file == nullptr ? html.ProcessPostedForm() : 0;
        if (fromWeb) {
            std::string bytes;
            // The function is optional. When it is not set, or finds nothing for a user of this
            // level, file stays null and the message below says that there is no such picture.
            const auto& find = HTMLEnvironment().webPictureBytes;
            if (find && find(webPath, html.UserLevel(), bytes)) {
                file = std::make_unique<TBuffer>(bytes.size() + 1, 0);
                file->AddStr(bytes);
            }
            // From here a web picture takes the same way as an upload, with its path as the name
            // shown in the messages.
            fileName = webPath;
        }
        // This test must stay ahead of the branches below, since both recording a picture and
        // restoring the default follow it.
        if (!html.MayWrite(*picture)) {
            message = "Your level is too low to change this picture";
            failed = true;
        } else if (fromWeb && file == nullptr) {
            message = "No picture \"" + CleanFileName(webPath) + "\" in the web folder";
            failed = true;
        } else if (file != nullptr) {
            const std::string shown = CleanFileName(fileName);
            // SetValue makes the same check but answers only false; checking here first lets the
            // user read which rule the file broke.
            switch (GUICheckSkinPicture(file->Bytes())) {
            case TSkinPictureCheck::Ok:
                (void)picture->SetBLOB(file.get());
                message = "Picture \"" + shown + "\" recorded (" + std::to_string(file->Size()) + " bytes)";
                break;
            case TSkinPictureCheck::Empty:
                message = "The file \"" + shown + "\" is empty";
                failed = true;
                break;
            case TSkinPictureCheck::TooBig:
                message = "The file \"" + shown + "\" is too big (" + std::to_string(kSkinPictureMax / 1024)
                    + " KB at most)";
                failed = true;
                break;
            case TSkinPictureCheck::NotAPicture:
                message = "The file \"" + shown + "\" is not a GIF, JPEG or PNG picture";
                failed = true;
                break;
            }
        } else if (button == ButtonCodeOf(THTMLButton::Delete)) {
            // An empty buffer is the way to ask for the default: SetValue drops the stored picture
            // when it gets an empty BLOB.
            TBuffer empty(0, 0);
            (void)picture->SetBLOB(&empty);
            message = "Default picture restored";
        } else {
            // The POST held no file, no path and no press of the Delete button.
            message = "No file received";
            failed = true;
        }
    }
    // Cleared only after the request has been handled, so the page is drawn with the picture as it
    // now stands.
    html.Clear();
    html.PageBegin("Skin \"" + GetDisplayName() + "\": " + std::string(entry.name), 1);
    html.TitleBoxBegin(std::string(entry.name), 0);
    if (!message.empty()) {
        html.Tag("<p id=\"WSkinMessage\" style=\"font-weight:bold;color:");
        if (failed)
            html.Tag("#C00000");
        else
            html.Tag("#006000");
        html.Tag("\">").Text(message).Tag("</p>");
    }
    if (picture != nullptr) {
        html.Tag("<p><img id=\"WSkinPicture\" style=\"max-width:600px;border:1px dotted #A0A0A0\"");
        // The address is made after the change, so a new picture of another size has another URL
        // and the browser fetches it.
        THTMLWriter::Attr(html, "src", GUISkinPicturePath(*picture));
        THTMLWriter::Attr(html, "alt", entry.name);
        html.Tag("></p>");
    }
    html.TitleBoxEnd();
    // Hiding the forms is a convenience; the POST branch tests the right again, because a request
    // can be sent without this page.
    if (picture != nullptr && html.MayWrite(*picture)) {
        const std::string action = html.NodPageUrl(this, kSkinPicturePageBase + id, "");
        // A browser sends a file's contents only in a multipart form; with the usual encoding just
        // its name would arrive.
        html.Tag("<form method=\"post\" enctype=\"multipart/form-data\" id=\"WSkinUpload\"");
        THTMLWriter::Attr(html, "action", action);
        html.Tag("><input type=\"file\" name=\"UpLoad\" accept=\"image/gif,image/jpeg,image/png\"> ");
        html.Tag("<input type=\"submit\" name=\"BP_12\" value=\"Load a picture\"></form>");
        // A picture of the web folder: dragged from the picture explorer onto the icon, then taken.
        if (const auto& icon = HTMLEnvironment().pictureDropIcon) {
            // This form is written only when the environment provides the drop icon. It posts a
            // path and no file, so it needs no multipart encoding.
            html.Tag("<form method=\"post\" id=\"WSkinFromWeb\"");
            THTMLWriter::Attr(html, "action", action);
            html.Tag("><table cellspacing=0 cellpadding=0><tr><td>From the web folder:&nbsp;</td><td>");
            html.Tag("<input type=\"text\" size=40");
            THTMLWriter::Attr(html, "name", kFromWebField);
            THTMLWriter::Attr(html, "id", std::string(kFromWebField) + "_");
            html.Tag("></td><td>");
            icon(html, kFromWebField);
            html.Tag("</td><td>&nbsp;<input type=\"submit\" name=\"BP_13\" value=\"Take this picture\">");
            html.Tag("</td></tr></table></form>");
        }
        // Offered only while an uploaded picture is stored, as otherwise there is nothing to
        // restore. The button's code is the one the POST branch compares with.
        if (picture->Picture() != nullptr) {
            html.Tag("<form method=\"post\"");
            THTMLWriter::Attr(html, "action", action);
            html.Tag(">");
            html.WriteSubmitButton(ButtonCodeOf(THTMLButton::Delete), "Restore the default picture", 220, 1);
            html.Tag("</form>");
        }
    }
    html.Tag("<p>");
    html.WriteLink(html.NodPageUrl(this, 0, ""), "Back to the skin", 0, TLinkUnderline::Yes, 0, 0, "");
    html.Tag("</p>");
}

std::string GUISkinPicturePath(const TNodVarSkinImg& picture)
{
    std::string scratch;
    std::string path = HTMLKeptNodPath(picture, scratch);
    // A stored picture of 5120 bytes adds "-5120" to the path; the default adds nothing, so
    // restoring it also changes the URL.
    if (const TBuffer* stored = picture.Picture()) path += "-" + std::to_string(stored->Size());
    return path;
}
