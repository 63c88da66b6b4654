// The web file store and the picture library: names, lookups, the classes of the web folder, their pages,
// the structural picture check and the upload of files.

#include "web/K2QIL.h"

#include "eval/EvalContext.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/BDRess.h"
#include "kernel/Hard.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Picture.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Status.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "web/Func_Web.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_User.h"
#include "web/WEB_HTMLExplore.h"
#include "web/WebLib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Same value as kPropSaved but kept under its own name: this one goes with the fixed child nodes
// of the web folder, kPropSaved with properties whose value is stored. Use the one that fits the
// declaration, so that one of them can change without touching the other.
constexpr std::uint8_t kAttrBuiltInChild = 0xB7;
constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::uint8_t kPropReadOnly = 0x9E;
constexpr std::int32_t kLibExpiry = 2419200; // 28 days

// Icons.
constexpr std::int32_t kIconFolder = TStoreItem::IconDefault;
constexpr std::int32_t kIconFile = TStoreItem::IconDefault;
constexpr std::int32_t kIconPicture = TStoreItem::IconDefault;
constexpr std::int32_t kIconLibrary = TStoreItem::IconDefault;

// Texts of the pages.
constexpr std::int32_t kTextFolder = 92000;
constexpr std::int32_t kTextFile = 92039;
constexpr std::int32_t kTextPictureFile = 92071;
constexpr std::int32_t kTextPictureLibrary = 92111;
constexpr std::int32_t kTextPictureExplorer = 92159;
constexpr std::int32_t kTextInformation = 92216;
constexpr std::int32_t kTextSize = 92221;
constexpr std::int32_t kTextDate = 92257;
constexpr std::int32_t kTextError = 42241;
constexpr std::int32_t kTextFilter = 92284;
constexpr std::int32_t kTextFormat = 92319;
constexpr std::int32_t kTextAnimation = 92327;
constexpr std::int32_t kTextStyle = 92383;
constexpr std::int32_t kTextKind = 92418;
constexpr std::int32_t kTextDomain = 92447;
constexpr std::int32_t kTextSmall = 92486;
constexpr std::int32_t kTextMedium = 92520;
constexpr std::int32_t kTextLarge = 92554;
constexpr std::int32_t kTextStatic = 92585;
constexpr std::int32_t kTextAnimated = 92623;
constexpr std::int32_t kTextStandards = 92664;
constexpr std::int32_t kTextSend = 92674;
constexpr std::int32_t kTextReceived = 92707;
constexpr std::int32_t kTextRefused = 92749;
constexpr std::int32_t kTextRecord = 40961;
// Picture categories 1-17 and domains 1-6.
constexpr std::int32_t kTextCategories[] = { 92794, 92803, 92816, 92827, 92833, 92838, 92851, 92858, 92868, 92874,
    92879, 92885, 92891, 92895, 92906, 92916, 92930 };
constexpr std::int32_t kTextDomains[] = { 92944, 92950, 92954, 92966, 92974, 92992 };

// Posted codes of the library page.
constexpr int kCommandDomain = 7;
constexpr int kCommandExplorer = 19;
constexpr int kCommandSize = 25;
constexpr int kCommandAnimation = 26;
constexpr int kCommandStyle = 27;
constexpr int kCommandKind = 28;
// This code is not among the cases of the library page's action loop. The button arrives inside a
// multipart body, so ReceiveUpload and WriteFolderPage look for a part named
// ButtonName(kCommandUpload) instead.
constexpr int kCommandUpload = 12; // the upload form's button

// Must equal the number of entries of kTextCategories (17), as kDomainCount must equal that of
// kTextDomains (6): the page loops run from 1 to the count and read the table at the number minus
// one, so a larger count would read past the array.
constexpr int kCategoryCount = 17;
constexpr int kDomainCount = 6;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Ignores case for the letters A to Z only; a byte outside ASCII has to match exactly. Unequal
// lengths are sorted out first, so the loop can index both texts with one counter.
bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string ReplaceChar(std::string_view text, char from, char to)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), from, to);
    return out;
}

// Trailing slashes are dropped before the last one is sought, so "/a/b/" gives "b" and not an
// empty text. A path made of slashes alone gives an empty text, which WebFileFind answers with
// nullptr.
std::string LastComponent(std::string_view path)
{
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Compares node names ignoring case, whatever the class of the child, because the free-name
// searches need a name that no sibling holds, be it a file, a folder or a library.
bool ChildNamed(const TNod& folder, std::string_view name)
{
    for (TNod* child = folder.FirstChild(); child != nullptr; child = child->NextSibling())
        if (SameText(child->GetName(), name)) return true;
    return false;
}

// A refusal shown to the user: the translated word and the reason.
std::string Refused(std::string_view reason) { return HTMLIntlText(kTextRefused) + " (" + std::string(reason) + ")"; }

// The identity of the user of a page, whose quota an upload counts against.
std::string UploaderOf(const THTMLRequest& request)
{
    // An empty identity is a valid answer, for a request without a user node or with one that is
    // not a TNodUser. WebStoreRoom then measures the upload against the store's quota alone.
    const TNodUser* user = request.UserNod() != nullptr ? request.UserNod()->As<TNodUser>() : nullptr;
    return user != nullptr ? user->Identity() : std::string();
}

// The outcome of an upload above the page: "QILMessage", with the class WRefused or WDone.
void WriteMessage(THTMLBuffer& html, std::string_view message, bool refused)
{
    if (refused)
        html.Tag("<div id=\"QILMessage\" class=\"WRefused\" style=\"padding:4px;color:#B00000;font-weight:bold\">");
    else
        html.Tag("<div id=\"QILMessage\" class=\"WDone\" style=\"padding:4px;color:#006000;font-weight:bold\">");
    html.Text(message).Tag("</div>");
}

// The upload form, a form of its own after the page's form (a form cannot stand inside another): the
// file and the record button, posted as multipart/form-data to the page itself.
void WriteUploadForm(THTMLBuffer& html, TNod& node, std::int32_t pageMode, std::string_view accept)
{
    html.Tag("</form><form method=\"post\" name=\"upform\" enctype=\"multipart/form-data\"");
    html.Attr("action", html.NodPageUrl(&node, pageMode, "")).Tag(" style=\"margin:4px\">");
    // The field name "UpLoad" is a contract with the receiving side: ReceiveUpload and
    // WriteFolderPage accept a file part under exactly this name, compared with its case.
    html.Tag("<b>").Text(HTMLIntlText(kTextSend)).Tag("</b> <input type=\"file\" name=\"UpLoad\"");
    if (!accept.empty()) html.Attr("accept", accept);
    html.Tag("> <button type=\"submit\"").Attr("name", THTMLBuffer::ButtonName(kCommandUpload));
    html.Attr("value", HTMLIntlText(kTextRecord)).Tag(">").Text(HTMLIntlText(kTextRecord)).Tag("</button></form>");
}

// The web server's own request behind a page (bodies sent from where they are, content types); nullptr
// for a page written elsewhere (a test's builder).
THTTPRequest* HttpOf(THTMLPage& html) { return dynamic_cast<THTTPRequest*>(&html); }

// The web folder above a node (or the node itself).
TNodFolderWEB* WebFolderOf(const TNod& node)
{
    // The climb starts at the node itself, so the web folder finds itself. The const_cast is there
    // because the lookup hands back a node that can be changed, such as the folder that then
    // receives an upload.
    for (TNod* n = const_cast<TNod*>(&node); n != nullptr; n = n->Parent())
        if (auto* web = n->As<TNodFolderWEB>()) return web;
    return nullptr;
}

std::string PictureSizeText(std::int32_t item)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!StoreImageSize(item, width, height)) return {};
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Names

TWebSplit WebSplitName(std::string_view name)
{
    // Decides whether a web name can live as a node name. Node names hold "~" for ".", so
    // "logo.gif" is tried as "logo~gif". When that fits, the name is plain and needs no separate
    // web name; otherwise the caller picks a free node name and keeps the original text as the web
    // name.
    TWebSplit split;
    std::string dotted = ReplaceChar(name, '.', '~');
    if (name.size() < 20) {
        split.nodeName = NodText::Cut(NodText::CleanName(dotted), kNodNameMax);
        // Plain means that cleaning and cutting changed nothing. If either altered a character,
        // two different web names could end on the same node name, so such a name is handled as
        // not plain, although nodeName still holds the cleaned form.
        split.plain = !split.nodeName.empty() && split.nodeName == dotted;
    }
    const std::string_view source = split.plain ? std::string_view(split.nodeName) : name;
    const char separator = split.plain ? '~' : '.';
    const std::size_t at = source.rfind(separator);
    // Without a separator the whole name stands as the extension, cut to 7 characters: "README"
    // gives "README", "archive.backup-old" gives "backup-". Of several separators the last one
    // counts, so "a.tar.gz" gives "gz".
    split.extension = std::string(at == std::string_view::npos ? source : source.substr(at + 1)).substr(0, 7);
    return split;
}

std::string WebFolderFreeName(const TNod& folder)
{
    // Takes the lowest number not in use, so the number of a deleted folder is given out again:
    // with FOLDER01 and FOLDER03 present the answer is FOLDER02. When all 99 are taken the result
    // is empty, and WebFolderCreate then returns nullptr.
    for (int n = 1; n <= 99; ++n) {
        const std::string name = "FOLDER" + NodText::ZeroPadded(n, 2);
        if (!ChildNamed(folder, name)) return name;
    }
    return {};
}

std::string WebFileFreeName(const TNod& folder, std::string_view extension)
{
    for (int n = 1; n <= 9999; ++n) {
        // Gives names such as FILE0001~pdf. The extension comes last, so it is what the cut to
        // kNodNameMax shortens while the number stays whole and the names stay distinct.
        const std::string name
            = NodText::Cut("FILE" + NodText::ZeroPadded(n, 4) + "~" + std::string(extension), kNodNameMax);
        if (!ChildNamed(folder, name)) return name;
    }
    return {};
}

// Looks at the name alone, with the extension given without its dot. It chooses the node class of
// a file and tells whether an upload claims to be a picture; what is served as a picture is
// decided by WebImageKindOfData.
TWebImageKind WebImageKindOfExt(std::string_view extension)
{
    if (SameText(extension, "gif")) return TWebImageKind::Gif;
    if (SameText(extension, "jpg") || SameText(extension, "jpeg") || SameText(extension, "jfif"))
        return TWebImageKind::Jpeg;
    if (SameText(extension, "png")) return TWebImageKind::Png;
    if (SameText(extension, "bmp")) return TWebImageKind::Bmp;
    return TWebImageKind::None;
}

TWebImageKind WebImageKindOfData(std::span<const std::uint8_t> bytes)
{
    // This bound is what lets the lambda index without a check of its own: the furthest byte read
    // is at 6 + 3 = 9, for "JFIF" and "Exif". Data of 12 bytes or fewer is no picture, whatever it
    // starts with.
    if (bytes.size() <= 12) return TWebImageKind::None;
    const auto at = [&](std::size_t i, std::string_view text) {
        for (std::size_t k = 0; k < text.size(); ++k)
            if (bytes[i + k] != static_cast<std::uint8_t>(text[k])) return false;
        return true;
    };
    if (at(0, "GIF8")) return TWebImageKind::Gif;
    // The first four bytes are not enough for a JPEG: the marker E0 has to come with "JFIF" at
    // offset 6 and E1 with "Exif". A JPEG that opens with another marker is answered as None.
    if ((at(0, "\xFF\xD8\xFF\xE0") && at(6, "JFIF")) || (at(0, "\xFF\xD8\xFF\xE1") && at(6, "Exif")))
        return TWebImageKind::Jpeg;
    if (at(0, "\x89PNG")) return TWebImageKind::Png;
    if (at(0, "BM")) return TWebImageKind::Bmp;
    return TWebImageKind::None;
}

std::string_view WebImageContentType(TWebImageKind kind)
{
    switch (kind) {
    case TWebImageKind::Gif:
        return "image/gif";
    case TWebImageKind::Jpeg:
        return "image/jpeg";
    case TWebImageKind::Png:
        return "image/png";
    case TWebImageKind::Bmp:
        return "image/bmp";
    case TWebImageKind::None:
        return {};
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------
// Structural picture check

bool WebPictureCheck(std::span<const std::uint8_t> bytes, TWebImageKind& kind, std::string& reason)
{
    // The walk's result is translated into this module's own kind. The kind is set even when the
    // check fails, so a caller must go by the return value, which is true only when the walk
    // reported no fault; otherwise reason holds its text.
    TPictureWalk walk = PictureWalk(bytes);
    switch (walk.kind) {
    case TPictureKind::Gif:
        kind = TWebImageKind::Gif;
        break;
    case TPictureKind::Png:
        kind = TWebImageKind::Png;
        break;
    case TPictureKind::Jpeg:
        kind = TWebImageKind::Jpeg;
        break;
    case TPictureKind::Bmp:
        kind = TWebImageKind::Bmp;
        break;
    case TPictureKind::None:
        kind = TWebImageKind::None;
        break;
    }
    reason = std::move(walk.fault);
    return reason.empty();
}

// ---------------------------------------------------------------------------------------------------
// Lookups

TNod* WebPathWalk(TNod* start, std::string_view path, bool nodeNamesOnly)
{
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Slashes at both ends have been dropped, so an empty path or "/" answers the start node
    // itself. A null start gives nullptr, since the loop is then not entered.
    TNod* node = start;
    while (node != nullptr && !path.empty()) {
        // Cuts one component per turn: "IMG/logo.gif" gives "IMG" first and leaves "logo.gif".
        // With no slash left, substr takes everything up to the end and the path becomes empty,
        // which ends the loop after this turn.
        const std::size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        TNod* found = nullptr;
        const TWebSplit split = WebSplitName(component);
        // A plain name may still carry a "~" of its own: the node name, compared ignoring case.
        const std::string candidate = split.plain ? split.nodeName : ReplaceChar(component, '.', '~');
        // All node names are tried before any web name, so a child whose node name matches wins
        // over a sibling that carries the same text as its web name. The order of the two passes
        // therefore decides which node an address reaches.
        for (TNod* child = node->FirstChild(); child != nullptr && found == nullptr; child = child->NextSibling())
            if (SameText(child->GetName(), candidate)) found = child;
        if (found == nullptr && !nodeNamesOnly) {
            for (TNod* child = node->FirstChild(); child != nullptr && found == nullptr; child = child->NextSibling())
                if (auto* web = child->As<TNodForWEB>(); web != nullptr && SameText(web->GetWebName(), component))
                    found = child;
        }
        // A component that was not found makes node null, which ends the loop, so a path that
        // matches only in part answers nullptr and not the last node reached.
        node = found;
    }
    return node;
}

TNodForWEB* WebFileFind(std::string_view path, TNod& folder)
{
    const std::string component = LastComponent(path);
    if (component.empty()) return nullptr;
    const TWebSplit split = WebSplitName(component);
    for (TNod* child = folder.FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* web = child->As<TNodForWEB>();
        if (web == nullptr) continue;
        // A plain name is compared with node names only, any other with web names only. This
        // mirrors WebFileCreate, which stores a plain name as the node name and leaves the web
        // name empty. Only the last component of the path counts; folders before it are not
        // followed.
        if (split.plain ? SameText(web->GetName(), split.nodeName) : SameText(web->GetWebName(), component)) return web;
    }
    return nullptr;
}

namespace {

const TNodClass& WebFileClassOf(const TWebSplit& split)
{
    // The class follows the extension and not the contents, because the node is made before its
    // bytes are put in. A PNG sent as "photo.dat" thus becomes a TNodWEBFile, one sent as
    // "photo.png" a TNodWEBFileImg.
    return WebImageKindOfExt(split.extension) != TWebImageKind::None ? TNodWEBFileImg::StaticClass()
                                                                     : TNodWEBFile::StaticClass();
}

// The file WebFileCreate takes again for that name: a plain name's node of the same class.
TNod* WebFileReused(const TWebSplit& split, const TNod& folder)
{
    // WebStoreUpload asks the same question before it measures the free room, so the rule has to
    // stay in this one place: were the two to differ, the room would be worked out for another
    // file than the one overwritten. A name that is not plain gets a new node each time.
    return split.plain && !split.nodeName.empty() ? folder.ChildByNameOfClass(split.nodeName, WebFileClassOf(split))
                                                  : nullptr;
}

} // namespace

TNodWEBFile* WebFileCreate(std::string_view path, TNod& folder)
{
    const std::string component = LastComponent(path);
    const TWebSplit split = WebSplitName(component);
    // A name that is not plain moves to a numbered node name such as FILE0001~pdf, and the
    // original text is kept by SetWebName further down. An empty name here means that all 9999
    // numbers are taken.
    const std::string name = split.plain ? split.nodeName : WebFileFreeName(folder, split.extension);
    if (name.empty()) return nullptr;
    TNod* node = WebFileReused(split, folder);
    if (node == nullptr) node = folder.CreateChild(WebFileClassOf(split), name, true);
    auto* file = node != nullptr ? node->As<TNodWEBFile>() : nullptr;
    // A plain name clears the web name, so that GetWebName falls back on the display name and the
    // node has one name only. This also removes a web name that a reused node had been given
    // before.
    if (file != nullptr) file->SetWebName(split.plain ? std::string_view() : std::string_view(component));
    return file;
}

TNodWEBFolder* WebFolderCreate(std::string_view webName, TNod& folder)
{
    // The node name is a number whatever the web name says, so folders are told apart for people
    // by the web name alone. No search for an existing folder of that name is made here;
    // FuncCallWeb does that before it calls.
    const std::string name = WebFolderFreeName(folder);
    if (name.empty()) return nullptr;
    TNod* node = folder.CreateChild(TNodWEBFolder::StaticClass(), name, true);
    auto* created = node != nullptr ? node->As<TNodWEBFolder>() : nullptr;
    if (created != nullptr) created->SetWebName(webName);
    return created;
}

bool QILParseUrl(std::string_view path, std::int32_t& item)
{
    item = 0;
    // The address has a fixed form of 8 characters: a slash, QIL in either case and four digits.
    // "/QIL0012" gives picture 12, while "/QIL12" is refused for its length.
    if (path.size() != 8 || path.front() != '/' || !SameText(path.substr(1, 3), "QIL")) return false;
    std::int32_t number = 0;
    for (char c : path.substr(4)) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > kQILPictureCount) return false;
    item = static_cast<std::int32_t>(StoreImageItem(number));
    // A number in range is not enough: the entry must also have bytes in the store. Go by the
    // return value, as item may already hold a number when the answer is false.
    return item > 0 && !StoreItem(item).empty();
}

// ---------------------------------------------------------------------------------------------------
// Classes

constinit const TNodPropDecl TNodWEBFolder::kProps[] = {
    NodProp(TWebFileProp::Name, "Name", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodWEBFolder::m_webName>()
        .Cut(kWebNameMax),
};
// Size has no setter, as it is read from the bytes. Trusted and Owner are written through
// LoadTrusted and LoadOwner, which drop a value that comes from a page. The server's own code uses
// SetTrusted and SetOwner, which write the members directly and report the change.
constinit const TNodPropDecl TNodWEBFile::kProps[] = {
    NodProp(TWebFileProp::Name, "Name", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodWEBFile::m_webName>()
        .Cut(kWebNameMax),
    NodProp(TWebFileProp::Size, "Size", TNodPropVirtualLong::StaticClass, kPropReadOnly)
        .Get<&TNodWEBFile::SizeNumber>(),
    NodProp(TWebFileProp::Date, "Date", TNodPropVirtualLong::StaticClass, kPropSaved).Member<&TNodWEBFile::m_date>(),
    NodProp(TWebFileProp::Expires, "Expires", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Member<&TNodWEBFile::m_expires>(),
    NodProp(TWebFileProp::Trusted, "Trusted", TNodPropVirtualBoolean::StaticClass, kPropSaved)
        .Get<&TNodWEBFile::m_trusted>()
        .Set<&TNodWEBFile::LoadTrusted>(),
    NodProp(TWebFileProp::Owner, "Owner", TNodPropVirtualString::StaticClass, kPropSaved)
        .Get<&TNodWEBFile::m_owner>()
        .Set<&TNodWEBFile::LoadOwner>(),
};
// The web folder's fixed children: the two levels, the libraries and the picture folders.
constinit const TNodPropDecl TNodFolderWEB::kProps[] = {
    // Nobody reads the web folder without a session: the read level is at least Guest.
    NodProp(TWebFolderProp::ReadAcces, "ReadAcces", TNodPropVirtualSmall::StaticClass, kPropSaved)
        .Member<&TNodFolderWEB::m_readLevel>()
        .Range(1, 4),
    NodProp(TWebFolderProp::WriteAcces, "WriteAcces", TNodPropVirtualSmall::StaticClass, kPropSaved)
        .Member<&TNodFolderWEB::m_writeLevel>()
        .Range(1, 4),
    NodProp(TWebChild::LibGif, "LIB~GIF", TNodVarLIB::StaticClass, kAttrBuiltInChild),
    NodProp(TWebChild::LibJpg, "LIB~JPG", TNodVarLIB::StaticClass, kAttrBuiltInChild),
    NodProp(TWebChild::LibPng, "LIB~PNG", TNodVarLIB::StaticClass, kAttrBuiltInChild),
    NodProp(TWebChild::LibJs, "LIB~JS", TNodVarLIB::StaticClass, kAttrBuiltInChild),
    NodProp(TWebChild::LibCab, "LIB~CAB", TNodVarLIB::StaticClass, kAttrBuiltInChild),
    NodProp(TWebChild::LibCss, "LIB~CSS", TNodVarLIB::StaticClass, kAttrBuiltInChild),
    NodProp(TWebChild::LibHtm, "LIB~HTM", TNodVarLIB::StaticClass, kAttrBuiltInChild),
    NodProp(TWebChild::Img, "IMG", TNodFolder::StaticClass, kAttrBuiltInChild),
    NodProp(TWebChild::Qil, "QIL", TNodFolder::StaticClass, kAttrBuiltInChild),
    NodProp(TWebChild::QilPage, "QIL~GIF", TNodQIL::StaticClass, kAttrBuiltInChild),
};

// A picture file derives from the plain file, so lookups such as As<TNodWEBFile>() in
// WebFileCreate also take pictures, and BytesChanged can be extended for them. TNodQIL derives
// from TNodVarLIB and shares its ServeItem.
DORVAN_NOD_CLASS_DEF(TNodForWEB, TNodVarBLOB, ClassInfoDefault(0, 0))
DORVAN_NOD_CLASS_DEF(TNodWEBFolder, TNodForWEB, ClassInfo(0, 356, kIconFolder, kTextFolder))
DORVAN_NOD_CLASS_DEF(TNodWEBFile, TNodForWEB, ClassInfo(8, 355, kIconFile, kTextFile))
DORVAN_NOD_CLASS_DEF(TNodWEBFileImg, TNodWEBFile, ClassInfo(8, 71, kIconPicture, kTextPictureFile))
DORVAN_NOD_CLASS_DEF(TNodVarLIB, TNodMajor, ClassInfoDefault(0, 0))
DORVAN_NOD_CLASS_DEF(TNodQIL, TNodVarLIB, ClassInfo(0, 0, kIconLibrary, kTextPictureLibrary))
DORVAN_NOD_CLASS_DEF(TNodFolderWEB, TNodFolder, ClassInfo(0, 8, kIconFolder, 0))

// A web node keeps no value of its own unless it is a file.
bool TNodForWEB::GetValue(QodValue& /*value*/) { return false; }
bool TNodForWEB::SetValue(const QodValue& /*value*/) { return false; }

// ---- folders

std::string TNodWEBFolder::GetWebName() const { return m_webName.empty() ? GetDisplayName() : m_webName; }

void TNodWEBFolder::SetWebName(std::string_view name)
{
    // Goes through the property and not straight to m_webName, so the cut to kWebNameMax declared
    // in kProps applies here as well.
    QodValue value;
    QodSetString(value, name);
    (void)SetPropValue(TWebFileProp::Name, value);
}

std::string TNodWEBFolder::GetCaption() const { return NodText::Cut(GetWebName(), kNodCaptionMax); }

// ---- files

void TNodWEBFile::StateChanged(TNodCommand kind)
{
    TNodForWEB::StateChanged(kind);
    if (kind == TNodCommand::Destroy) m_bytes.reset(); // a download still sending keeps its own share
    if (kind != TNodCommand::Create) return;
    // The bytes live in m_bytes alone: the base's buffer, which would be refilled in place, is not kept.
    m_buffer.reset();
    // An empty buffer and not a null one: a null m_bytes stands for a node before Create or after
    // Destroy, and ClearContent answers false for it, while GetSize and Bytes treat it as empty.
    m_bytes = std::make_shared<TBuffer>(0, 0);
    m_date = NowLocal();
}

bool TNodWEBFile::ClearContent()
{
    if (m_bytes == nullptr) return false;
    // A new empty buffer takes the place of the old one instead of emptying it, since a response
    // being sent may still share the old bytes.
    ReplaceBytes(std::make_unique<TBuffer>(0, 0));
    BytesChanged();
    Changed();
    return true;
}

// Only the node's share is let go. Whoever still holds the former buffer, such as a response given
// m_bytes by SetSharedBody, keeps it alive and unchanged until its own share ends. Changing the
// buffer in place would break that.
void TNodWEBFile::ReplaceBytes(std::unique_ptr<TBuffer> bytes) { m_bytes = std::shared_ptr<TBuffer>(std::move(bytes)); }

std::int32_t TNodWEBFile::GetValueSize() { return static_cast<std::int32_t>(GetSize()); }

std::string TNodWEBFile::GetWebName() const { return m_webName.empty() ? GetDisplayName() : m_webName; }

void TNodWEBFile::SetWebName(std::string_view name)
{
    QodValue value;
    QodSetString(value, name);
    (void)SetPropValue(TWebFileProp::Name, value);
}

namespace {
// Head of a doubly linked list through all the web files in memory, whatever tree they belong to.
// CountWebFiles runs through it and sorts out by the parents which files belong to the store it
// measures.
TNodWEBFile* g_firstWebFile = nullptr;
} // namespace

TNodWEBFile::TNodWEBFile()
{
    // A new file goes to the head, which needs no search and no allocation. The links are in place
    // as soon as the object exists, before it has a parent or bytes, so a reader of the list must
    // cope with such a file.
    m_nextFile = g_firstWebFile;
    if (m_nextFile != nullptr) m_nextFile->m_previousFile = this;
    g_firstWebFile = this;
}

TNodWEBFile::~TNodWEBFile()
{
    // A file without a predecessor is the head, so the head moves on to the next one. Both
    // neighbours are joined before the object goes, or the next quota count would follow a link
    // into freed memory.
    if (m_previousFile != nullptr)
        m_previousFile->m_nextFile = m_nextFile;
    else
        g_firstWebFile = m_nextFile;
    if (m_nextFile != nullptr) m_nextFile->m_previousFile = m_previousFile;
}

const TNodWEBFile* TNodWEBFile::FirstWebFile() { return g_firstWebFile; }

std::uint32_t TNodWEBFile::GetSize() const
{
    return m_bytes != nullptr ? static_cast<std::uint32_t>(m_bytes->Size()) : 0;
}

std::string TNodWEBFile::GetCaption() const { return NodText::Cut(GetWebName(), kNodCaptionMax); }

void TNodWEBFile::LoadTrusted(std::int32_t id, const QodValue& value)
{
    // Only a tree being read (the saved configuration, outside any request) gives the mark back: a posted
    // field or a query of a page never sets it.
    if (HTMLCurrent() == nullptr) StorePropBool(id, value, m_trusted);
}

void TNodWEBFile::LoadOwner(std::int32_t id, const QodValue& value)
{
    // The owner counts against the account's quota: only a tree being read gives it back, never a page.
    if (Root() != nullptr && Root()->Loading()) StorePropStrCut(id, value, m_owner, kWebNameMax);
}

bool TNodWEBFile::GetValue(QodValue& value)
{
    QodSetBlob(value, m_bytes.get());
    return true;
}

bool TNodWEBFile::SetValue(const QodValue& value)
{
    // New bytes are a new buffer: the old one may be on its way to clients, shared with their links.
    const TBuffer* source = QodValueToBuffer(value);
    // Three cases count as unchanged: the node's own buffer handed back, equal contents, and no
    // buffer given while the file is already empty. The buffer then stays and Changed is not
    // called, but the date is still renewed and the mark still cleared below.
    const bool same = m_bytes != nullptr
        && (source == m_bytes.get() || (source != nullptr ? m_bytes->SameAs(source) : m_bytes->IsEmpty()));
    if (!same) {
        // A value without a buffer empties the file. The clone is made before anything is
        // replaced, so when it fails the method answers false with the old bytes, date and mark
        // intact.
        std::unique_ptr<TBuffer> copy = source != nullptr ? source->Clone() : std::make_unique<TBuffer>(0, 0);
        if (copy == nullptr) return false;
        copy->Compact();
        ReplaceBytes(std::move(copy));
        Changed();
    }
    BytesChanged();
    // Bytes written by anything but an upload (a posted field, a script) lose the administrator's mark:
    // they are served as a download again. A tree being read sets the mark back after the bytes (the
    // property follows the value in the saved records).
    m_trusted = false;
    return true;
}

void TNodWEBFile::BytesChanged()
{
    m_error = 0;
    // A tree being read sets the saved date back after the bytes (the property follows the value).
    m_date = NowLocal();
}

std::span<const std::uint8_t> TNodWEBFile::Bytes() const
{
    if (m_bytes == nullptr) return {};
    return m_bytes->Bytes();
}

bool TNodWEBFile::SetBytes(std::span<const std::uint8_t> bytes)
{
    // The bytes are wrapped in a local buffer only to pass through SetValue, which clones what it
    // keeps; the local one may therefore end with this method. TakeBytes avoids these copies for a
    // caller that already owns a buffer.
    TBuffer copy(bytes.size(), 1024);
    copy.Append(bytes);
    QodValue value;
    QodSetBlob(value, &copy);
    return SetValue(value);
}

bool TNodWEBFile::TakeBytes(std::unique_ptr<TBuffer> bytes)
{
    if (bytes == nullptr) return false;
    // What the upload's room held beyond its bytes goes back (a large block shrinks in place).
    bytes->Compact();
    ReplaceBytes(std::move(bytes));
    BytesChanged();
    m_trusted = false;
    Changed();
    return true;
}

bool TNodWEBFile::ShareBytes(std::shared_ptr<TBuffer> bytes)
{
    if (bytes == nullptr) return false;
    // Unlike TakeBytes, the buffer is not compacted, because others may hold a share of it and be
    // reading its bytes. The date, the error and the mark are reset just as for bytes of the
    // file's own.
    m_bytes = std::move(bytes);
    BytesChanged();
    m_trusted = false;
    Changed();
    return true;
}

void TNodWEBFile::SetOwner(std::string_view identity)
{
    // The cut comes before the comparison: the stored owner is the cut one, so a longer identity
    // compared as it is would differ each time and report a change that is none.
    const std::string cut = NodText::Cut(identity, kWebNameMax);
    if (m_owner == cut) return;
    m_owner = cut;
    ChangedById(TWebFileProp::Owner);
}

void TNodWEBFile::SetTrusted(bool on)
{
    if (m_trusted == on) return;
    m_trusted = on;
    ChangedById(TWebFileProp::Trusted);
}

std::string TNodWEBFile::ServedContentType(bool& download) const
{
    download = false;
    // The contents decide first: recognised picture bytes get their picture type whatever the name
    // says. Next, a marked file may be shown as a page, script, style or text by its extension.
    // The rest goes out as a download, so an unmarked "page.html" is not displayed by the browser.
    const TWebImageKind kind = WebImageKindOfData(Bytes());
    if (kind != TWebImageKind::None) return std::string(WebImageContentType(kind));
    if (m_trusted) {
        const std::string extension = WebSplitName(GetWebName()).extension;
        if (SameText(extension, "htm") || SameText(extension, "html")) return "text/html; charset=windows-1252";
        if (SameText(extension, "js")) return "text/javascript; charset=windows-1252";
        if (SameText(extension, "css")) return "text/css; charset=windows-1252";
        if (SameText(extension, "txt")) return "text/plain; charset=windows-1252";
    }
    download = true;
    return "application/octet-stream";
}

// The kind is worked out anew from the bytes, so m_bytes must already be the new buffer when this
// runs. SetValue, TakeBytes, ShareBytes and ClearContent all replace the buffer first and call
// BytesChanged after it.
void TNodWEBFileImg::BytesChanged()
{
    TNodWEBFile::BytesChanged();
    m_imageKind = WebImageKindOfData(Bytes());
}

void TNodWEBFile::WriteHTMLPage(THTMLPage& html)
{
    const std::int32_t mode = html.PageMode();
    if (mode == 1 || mode == 2) {
        // The explorer button leads to the page of the folder above, which is rendered in place of
        // this one. The posted form is handled before Clear and before anything is written, so the
        // return leaves no half-written page.
        if (html.ProcessPostedForm() == kCommandExplorer && Parent() != nullptr) {
            html.RenderNodPage(Parent(), 0);
            return;
        }
        html.Clear();
        html.FormBeginHeader(GetName(), GetIcon(), THeaderButtons(), mode, this);
        html.WriteImageSized(WebNodUrl(this, 0), mode == 2 ? -100 : 0, 0, mode == 2 ? -100 : 0);
        html.Tag("<br>").Text(SecondsToText(m_date, 2));
    } else if (mode == 3) {
        (void)html.ProcessPostedForm();
        html.Clear();
        html.SetCompact();
        html.FormBeginHeader(GetWebName(), GetIcon(), THeaderButtons(), mode, this);
        html.TitleBoxBegin(HTMLIntlText(kTextInformation), 0);
        html.TitleBoxNextRow();
        html.FormTableBeginDefault();
        html.WriteInfoRow(HTMLIntlText(kTextSize), std::to_string(GetSize()));
        html.WriteInfoRow(HTMLIntlText(kTextDate), SecondsToText(m_date, 2));
        html.WriteInfoRow(HTMLIntlText(kTextError), StatusText(m_error));
        html.TableEnd();
        html.TitleBoxEnd();
    } else {
        // The raw file: its bytes as they are, typed by what they hold (never by the name alone).
        html.Clear();
        THTTPRequest* http = HttpOf(html);
        if (http != nullptr) {
            bool download = false;
            http->SetContentType(ServedContentType(download));
            http->SetDownload(download);
            // Sent from the file's own bytes, shared by every client that takes it at the same time.
            http->SetSharedBody(m_bytes);
        }
    }
    // Holds for the picture view and the information page as well as for the raw file. The date is
    // kept in local time, as NowLocal gives it, and is turned into UTC for the response header.
    if (THTTPRequest* http = HttpOf(html)) http->SetExpires(m_expires);
    html.SetLastModified(LocalToUtc(m_date));
}

// ---- library nodes

void TNodVarLIB::ServeItem(THTMLPage& html, std::int32_t item)
{
    html.Clear();
    THTTPRequest* http = HttpOf(html);
    if (http != nullptr && item > 0) {
        const std::span<const std::uint8_t> bytes = StoreItem(item);
        // The bytes stay in the store: the server sends them from there.
        http->SetStaticBody(bytes);
        // The type the library itself gives: the bytes of a picture, else the extension of the node's name.
        const std::string name = GetName();
        // Library nodes carry their type after the last "~", so "LIB~JS" gives "JS". A name
        // without "~" passes no extension, and the type then rests on the bytes alone.
        const std::size_t tilde = name.rfind('~');
        http->SetContentType(WebLibContentType(tilde == std::string::npos ? "" : name.substr(tilde + 1), bytes));
    }
    if (http != nullptr) http->SetExpires(NowLocal() + kLibExpiry);
    html.SetLastModified(LocalToUtc(static_cast<std::int32_t>(ChangeStamp())));
}

void TNodVarLIB::WriteHTMLPage(THTMLPage& html) { ServeItem(html, html.PageMode()); }

// ---- picture library

namespace {

// The filter as the page edits it (session variables WIFSize, WIFMovie, WIFQIZ, WIFKind, WIFDomain).
struct TQILPageFilter {
    int size = 0;
    int movie = 0;
    int style = 0;
    int kind = 0;
    int domains = 0;
};

bool QILPasses(const TQILPageFilter& page, std::uint32_t kindWord)
{
    TQILFilter filter;
    filter.size = static_cast<std::uint8_t>(page.size);
    filter.animated = static_cast<std::uint8_t>(page.movie);
    filter.marker = static_cast<std::uint8_t>(page.style);
    filter.kind = static_cast<std::uint16_t>(page.kind);
    filter.domains = static_cast<std::uint16_t>(page.domains);
    return QILMatch(kindWord, filter);
}

int ClampInt(int value, int low, int high) { return std::max(low, std::min(high, value)); }

int SessionInt(THTMLBuffer& html, std::string_view name, int high)
{
    // The upper bounds follow the fields of TQILFilter that QILPasses casts to: 255 for those of 8
    // bits, 65535 for those of 16 bits. Without the clamp a larger session value would lose its
    // high bits and filter for something else.
    return ClampInt(StrToIntS(html.GetSessionVarText(name, "0")), 0, high);
}

void WriteSelectRow(THTMLBuffer& html, std::int32_t label, int code, int current,
    std::initializer_list<std::pair<int, std::string>> options)
{
    html.FieldRowBegin(HTMLIntlText(label));
    html.SelectBegin(1, 150, true, THTMLBuffer::ButtonName(code));
    for (const auto& [value, caption] : options) html.WriteOption(std::to_string(value), caption, value == current);
    html.SelectEnd();
    html.FieldRowEnd();
}

} // namespace

std::string TNodQIL::ReceiveUpload(THTMLBuffer& html, bool& refused)
{
    // Starts as refused, so each early return needs to supply only its message; the flag is turned
    // off on the last lines, once the picture is stored. An empty message tells the caller that
    // this was no upload, and the flag then has no meaning.
    refused = true;
    std::vector<TWebFormPart> parts;
    THTTPRequest* http = HttpOf(html);
    // The request's posted bytes, read where they are (the page's contents were emptied for the page).
    if (http == nullptr || !WebParseMultipart(http->PostedBody(), parts)) return {};
    bool button = false;
    const TWebFormPart* file = nullptr;
    for (const TWebFormPart& part : parts) {
        if (part.name == THTMLBuffer::ButtonName(kCommandUpload)) button = true;
        if (part.isFile && part.name == "UpLoad") file = &part;
    }
    // A multipart body without the record button is not taken as an upload. The empty answer lets
    // WriteHTMLPage go on to read the ordinary form fields.
    if (!button) return {};
    TNod* folder = WebPictureFolder(*this);
    // The level is checked on the server although the form is shown only to users who may write,
    // since a request can be posted without that form.
    if (folder == nullptr || html.UserLevel() < folder->WriteLevel())
        return Refused("the level of the user is too low to write here");
    if (file == nullptr || file->fileName.empty()) return Refused("no file was sent");
    std::string message;
    // False for the mark: a file received on this page is not marked, whatever the user's level.
    // Only WriteFolderPage asks for the mark, and only for a page folder.
    TNodWEBFile* stored = WebStoreUpload(*folder, file->fileName,
        std::span(reinterpret_cast<const std::uint8_t*>(file->data.data()), file->data.size()), false,
        UploaderOf(html.Request()), message);
    if (stored == nullptr) return message;
    // Only pictures are taken here.
    if (stored->As<TNodWEBFileImg>() == nullptr) {
        (void)folder->DeleteChild(stored);
        // The test is on the class, which follows the file name's extension. The structural check
        // has run by now, but it lets a file through that neither is named as a picture nor starts
        // like one, such as "notes.txt"; that file is removed again.
        return Refused("not a GIF, JPEG, PNG or BMP picture");
    }
    refused = false;
    return message;
}

void TNodQIL::WriteHTMLPage(THTMLPage& html)
{
    const std::int32_t mode = html.PageMode();
    if (mode >= 2) {
        // Page modes from 2 on address the store's items, shifted by two because 0 and 1 are the
        // library page itself: mode 7 serves item 5. Mode 2 gives item 0, for which ServeItem sets
        // no body.
        ServeItem(html, mode - 2);
        return;
    }
    TQILPageFilter filter;
    filter.size = SessionInt(html, "WIFSize", 255);
    filter.movie = SessionInt(html, "WIFMovie", 255);
    filter.style = SessionInt(html, "WIFQIZ", 255);
    filter.kind = SessionInt(html, "WIFKind", 65535);
    filter.domains = SessionInt(html, "WIFDomain", 65535);

    bool refused = false;
    std::string message;
    if (html.IsPostRequest()) {
        message = ReceiveUpload(html, refused);
        // The form is read only when no upload has answered. After an upload the filter therefore
        // stays as the session holds it, and the page shows the message above the same choice of
        // pictures.
        if (message.empty() && html.BeginFormRead()) {
            std::string value;
            int code = 0;
            while (html.NextPostedAction(value, 63, code)) {
                const int number = StrToIntS(value);
                switch (code) {
                case kCommandDomain:
                    if (html.CommandA() == 1 && html.CommandB() >= 1 && html.CommandB() <= kDomainCount) {
                        // Each domain has one bit, counted from 1: domain 3 is bit 1 << 2 = 4.
                        // With domains 1 and 3 chosen the value is 5, and clearing domain 1 leaves
                        // 4. The range test before it keeps the shift within the six domains.
                        const int bit = 1 << (html.CommandB() - 1);
                        filter.domains = StrToBool(value) ? (filter.domains | bit) : (filter.domains & ~bit);
                    }
                    break;
                case kCommandExplorer:
                    // The picture explorer's window over the web folder's pictures takes the place of the library.
                    if (TNodFolderExplore* explorer = ExplorerFolder();
                        explorer != nullptr && html.UserLevel() >= TNodFolderExplore::kLevel) {
                        // The other window replaces this page at once, so the method ends before
                        // the session variables are written: filter changes read earlier in the
                        // same post are not kept.
                        html.RenderNodPage(explorer, TExplorePage::Pictures);
                        return;
                    }
                    break;
                case kCommandSize:
                    filter.size = ClampInt(number, 0, 4);
                    break;
                case kCommandAnimation:
                    filter.movie = ClampInt(number, 0, 2);
                    break;
                case kCommandStyle:
                    filter.style = ClampInt(number, 0, 2);
                    break;
                case kCommandKind:
                    filter.kind = ClampInt(number, 0, 18);
                    break;
                default:
                    break;
                }
            }
            (void)html.SetSessionVar("WIFSize", std::to_string(filter.size));
            (void)html.SetSessionVar("WIFMovie", std::to_string(filter.movie));
            (void)html.SetSessionVar("WIFQIZ", std::to_string(filter.style));
            (void)html.SetSessionVar("WIFKind", std::to_string(filter.kind));
            (void)html.SetSessionVar("WIFDomain", std::to_string(filter.domains));
        }
    }

    html.Clear();
    html.FocusWindowOnLoad();
    html.SetCompact();
    // The explorer's window is the installers' (an empty page for the users below): their library has no button.
    if (mode == 0 && ExplorerFolder() != nullptr && html.UserLevel() >= TNodFolderExplore::kLevel)
        html.ToolbarAddPost(TStoreItem::Picker, HTMLIntlText(kTextPictureExplorer), kCommandExplorer);
    html.FormBeginHeader(HTMLIntlText(kTextPictureLibrary), GetIcon(), THeaderButtons(), mode, this);
    if (!message.empty()) {
        WriteMessage(html, message, refused);
    }
    html.Tag("<table width=100% height=100% cellpadding=0 cellspacing=0><tr>");
    html.Tag("<td valign=top style=\"width:600px;height:100%\">");

    // The layouts all fill the 600 pixels of the left column: 2 x 300, 12 x 50, 4 x 150 or 1 x
    // 600. A picture may take up 10 pixels less than its cell. Sizes 0 and 1 share this first
    // layout. Change width and perRow together, or the grid no longer fits the column.
    int width = 300;
    int perRow = 2;
    int maxSize = 290;
    if (filter.size == 2) {
        width = 50;
        perRow = 12;
        maxSize = 40;
    } else if (filter.size == 3) {
        width = 150;
        perRow = 4;
        maxSize = 140;
    } else if (filter.size == 4) {
        width = 600;
        perRow = 1;
        maxSize = 590;
    }
    html.Tag("<table id=\"QILGrid\" cellpadding=0 cellspacing=2>");
    html.Tag("<colgroup width=\"").Int(width).Tag("px\" span=\"").Int(perRow).Tag("\"></colgroup>");
    int cells = 0;
    for (int number = 1; number <= kQILPictureCount; ++number) {
        std::uint32_t item = 0;
        std::uint32_t kindWord = 0;
        StoreImageEntry(number, item, kindWord);
        // Library numbers may have gaps: an entry without an item or without bytes is passed over,
        // as is one the filter excludes. Since such entries do not count in cells, the rows stay
        // full.
        if (item == 0 || StoreItem(item).empty() || !QILPasses(filter, kindWord)) continue;
        // A row opens before the first cell and after each perRow cells, closing the one before
        // it. The last row is closed after the loop, and only if there was a cell at all.
        if (cells % perRow == 0) {
            if (cells != 0) html.Tag("</tr>");
            html.Tag("<tr>");
        }
        ++cells;
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        const bool sized = StoreImageSize(item, w, h);
        html.Tag("<td style=\"text-align:center;border:1px dotted;padding:5px;\">");
        html.Tag("<img style=\"border:none;margin:0px;");
        if (sized && w > 0 && h > 0 && (w > std::uint32_t(maxSize) || h > std::uint32_t(maxSize))) {
            const std::uint32_t m = static_cast<std::uint32_t>(maxSize);
            // Only a picture larger than the limit is scaled: the longer side becomes the limit
            // and the other follows in proportion, rounded down. With a limit of 140, 280 x 210
            // gives 140 x 105 and 100 x 200 gives 70 x 140. The test for zero sides before it
            // protects the division.
            const std::uint32_t sw = w >= h ? m : m * w / h;
            const std::uint32_t sh = w >= h ? m * h / w : m;
            html.Tag("Width:").Int(sw).Tag("px;Height:").Int(sh).Tag("px;");
        }
        const std::string name = "QIL" + NodText::ZeroPadded(number, 4);
        html.Tag("\"").Attr("src", "/" + name).Attr("value", "/" + name);
        html.Attr("title", sized ? name + " (" + PictureSizeText(static_cast<std::int32_t>(item)) + ")" : name);
        html.Tag(" class=\"WDD\" ondragover=\"WDD2()\" ondrop=\"WDD3()\"></td>");
    }
    if (cells > 0) html.Tag("</tr>");
    html.Tag("</table></td>");

    html.Tag("<td valign=top style=\"height:100%;background:").Text(HTMLSkinColorText(23)).Tag("\">");
    html.FormTableBegin(90, 23);
    html.WriteSectionRowIntl(kTextFilter);
    const std::string none = "---";
    WriteSelectRow(html, kTextFormat, kCommandSize, filter.size,
        { { 0, none }, { 2, HTMLIntlText(kTextSmall) }, { 3, HTMLIntlText(kTextMedium) },
            { 4, HTMLIntlText(kTextLarge) } });
    WriteSelectRow(html, kTextAnimation, kCommandAnimation, filter.movie,
        { { 0, none }, { 1, HTMLIntlText(kTextStatic) }, { 2, HTMLIntlText(kTextAnimated) } });
    WriteSelectRow(html, kTextStyle, kCommandStyle, filter.style,
        { { 0, none }, { 1, HTMLIntlText(kTextStandards) }, { 2, "QIZ" } });
    html.FieldRowBegin(HTMLIntlText(kTextKind));
    html.SelectBegin(1, 150, true, THTMLBuffer::ButtonName(kCommandKind));
    html.WriteOption("0", none, filter.kind == 0);
    for (int category = 1; category <= kCategoryCount; ++category)
        html.WriteOption(
            std::to_string(category), HTMLIntlText(kTextCategories[category - 1]), filter.kind == category);
    html.SelectEnd();
    html.FieldRowEnd();
    html.WriteSectionRowIntl(kTextDomain);
    for (int domain = 1; domain <= kDomainCount; ++domain)
        html.WriteCommandCheckRowIntl(
            kTextDomains[domain - 1], 1, true, (filter.domains & (1 << (domain - 1))) != 0, domain);
    html.TableEnd();
    html.Tag("</td></tr></table>");
    // The pictures users sent, each at its own address (which needs the session, as every stored file).
    TNod* folder = WebPictureFolder(*this);
    // The pictures are listed only for users who may read the folder; the upload form below has
    // its own test against the write level, so a user may see the pictures without being offered
    // the form.
    if (folder != nullptr && html.UserLevel() >= folder->ReadLevel()) {
        html.TitleBoxBegin(folder->GetDisplayName(), 0);
        html.TitleBoxNextRow();
        html.Tag("<table id=\"QILUploaded\" cellpadding=0 cellspacing=2><tr>");
        int shown = 0;
        for (TNod* child = folder->FirstChild(); child != nullptr; child = child->NextSibling()) {
            auto* picture = child->As<TNodWEBFileImg>();
            // A picture node without recognised bytes, such as a new file still empty, is left
            // out, as it would show as a broken image. The size filter shapes this table too,
            // through perRow and maxSize, but the other filters do not apply to it.
            if (picture == nullptr || picture->ImageKind() == TWebImageKind::None) continue;
            if (shown > 0 && shown % perRow == 0) html.Tag("</tr><tr>");
            ++shown;
            html.Tag("<td style=\"text-align:center;border:1px dotted;padding:5px;\">");
            html.Tag("<img style=\"border:none;margin:0px;max-width:").Int(maxSize).Tag("px;max-height:").Int(maxSize);
            html.Tag("px;\"").Attr("src", WebNodUrl(picture, 0)).Attr("value", picture->GetPath());
            html.Attr("title", picture->GetWebName()).Tag("><br>").Text(picture->GetWebName()).Tag("</td>");
        }
        html.Tag("</tr></table>");
        html.TitleBoxEnd();
    }
    // The upload of a picture into the pictures folder: a form of its own, sent as multipart/form-data.
    if (folder != nullptr && html.UserLevel() >= folder->WriteLevel())
        WriteUploadForm(html, *this, mode, "image/gif,image/jpeg,image/png,image/bmp");
}

// ---- the web folder

TNodFolderWEB::~TNodFolderWEB()
{
    // The evaluation context holds a bare function pointer, which is taken back when the folder
    // goes. The comparison leaves another function alone that may have been installed in the
    // meantime.
    if (EvalContext().webFunctions == &FuncCallWeb) EvalContext().webFunctions = nullptr;
}

void TNodFolderWEB::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // The functions of expressions on the web file store.
        EvalContext().webFunctions = &FuncCallWeb;
        break;
    case TNodCommand::Start:
        m_started = true;
        break;
    case TNodCommand::Stop:
        m_started = false;
        break;
    default:
        break;
    }
}

TNod* QILFolder(const THTMLPage& html)
{
    // Each step may come to nothing: a page without a site root, a tree without a WEB folder, a
    // folder without this child. The result is then nullptr, and callers have to test it.
    TNod* root = html.SiteRoot() != nullptr ? html.SiteRoot()->Root() : nullptr;
    TNod* web = root != nullptr ? root->ChildByNameOfClass("WEB", TNodFolderWEB::StaticClass()) : nullptr;
    return web != nullptr ? web->ChildById(TWebChild::Qil) : nullptr;
}

TNodQIL* QILPage(const THTMLPage& html)
{
    TNod* root = html.SiteRoot() != nullptr ? html.SiteRoot()->Root() : nullptr;
    TNod* web = root != nullptr ? root->ChildByNameOfClass("WEB", TNodFolderWEB::StaticClass()) : nullptr;
    TNod* page = web != nullptr ? web->ChildById(TWebChild::QilPage) : nullptr;
    return page != nullptr ? page->As<TNodQIL>() : nullptr;
}

TNod* WebPictureFolder(const TNod& node)
{
    TNodFolderWEB* web = WebFolderOf(node);
    return web != nullptr ? web->ChildById(TWebChild::Img) : nullptr;
}

// ---- folder pages: the files, and the upload of a file

bool WebIsPageFolder(const TNod& folder)
{
    // The IMG and QIL children are plain TNodFolder nodes and so are not page folders: an upload
    // into them does not get the mark that lets a file be shown as a page or script.
    return folder.IsOfClass(TNodFolderWEB::StaticClass()) || folder.IsOfClass(TNodWEBFolder::StaticClass());
}

namespace {

void WriteFolderPage(THTMLPage& html, TNod& folder, std::string_view title)
{
    std::string message;
    bool refused = true;
    // The upload is handled before the page is cleared and written, so the list below already
    // shows the new file. PostedBody is read from the request itself, which is why it must come
    // from HttpOf and not from the page's contents.
    if (html.IsPostRequest()) {
        std::vector<TWebFormPart> parts;
        THTTPRequest* http = HttpOf(html);
        if (http != nullptr && WebParseMultipart(http->PostedBody(), parts)) {
            const TWebFormPart* file = nullptr;
            bool button = false;
            for (const TWebFormPart& part : parts) {
                if (part.name == THTMLBuffer::ButtonName(kCommandUpload)) button = true;
                if (part.isFile && part.name == "UpLoad") file = &part;
            }
            if (!button) {
                // A multipart post without the record button leaves the message empty, so the page
                // is drawn as for a plain visit. The refused flag is still true then but is used
                // only together with a message.
                message.clear();
            } else if (html.UserLevel() < folder.WriteLevel()) {
                message = Refused("the level of the user is too low to write here");
            } else if (file == nullptr || file->fileName.empty()) {
                message = Refused("no file was sent");
            } else {
                // An administrator's upload into a page folder may be a page or a script of the site.
                const bool trusted = html.UserLevel() >= kUserLevelMax && WebIsPageFolder(folder);
                TNodWEBFile* stored = WebStoreUpload(folder, file->fileName,
                    std::span(reinterpret_cast<const std::uint8_t*>(file->data.data()), file->data.size()), trusted,
                    UploaderOf(html.Request()), message);
                // The message was filled in either way by WebStoreUpload, with the reason or with
                // the name received. The returned node alone tells which of the two it is.
                refused = stored == nullptr;
            }
        }
    }
    html.Clear();
    html.FormBeginHeader(title, folder.GetIcon(), THeaderButtons(), html.PageMode(), &folder);
    if (!message.empty()) {
        WriteMessage(html, message, refused);
    }
    html.TitleBoxBegin(HTMLIntlText(kTextFile), 0);
    html.TitleBoxNextRow();
    html.Tag("<table id=\"WebFiles\" cellpadding=2 cellspacing=0>");
    for (TNod* child = folder.FirstChild(); child != nullptr; child = child->NextSibling()) {
        // Shows web files and folders, plain folders and the page of the picture library. The
        // other fixed children, the LIB~ libraries, are none of these and stay out of the list.
        if (child->As<TNodForWEB>() == nullptr && child->As<TNodFolder>() == nullptr && child->As<TNodQIL>() == nullptr)
            continue;
        html.Tag("<tr>");
        html.WriteToolCellNodLink(child, 0, 0, child->GetIcon(), {});
        html.Tag("<td>");
        auto* web = child->As<TNodForWEB>();
        html.WriteNodLink(child, 0, 0, 0, {}, web != nullptr ? web->GetWebName() : child->GetDisplayName(), {});
        html.Tag("</td><td align=right>");
        if (auto* file = child->As<TNodWEBFile>()) html.Int(file->GetSize());
        html.Tag("</td></tr>");
    }
    html.Tag("</table>");
    html.TitleBoxEnd();
    if (html.UserLevel() >= folder.WriteLevel()) WriteUploadForm(html, folder, html.PageMode(), {});
}

} // namespace

void TNodFolderWEB::WriteHTMLPage(THTMLPage& html) { WriteFolderPage(html, *this, "WEB"); }
void TNodWEBFolder::WriteHTMLPage(THTMLPage& html) { WriteFolderPage(html, *this, GetWebName()); }

// ---------------------------------------------------------------------------------------------------
// Quotas

bool WebParseSize(std::string_view text, std::uint64_t& bytes)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // One closing letter sets the unit, in powers of 1024: "64M" gives 64 x 1048576 = 67108864,
    // and a number alone counts bytes. A letter without digits, or a space between number and
    // letter, is refused. On failure bytes keeps its former value.
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'k':
        case 'K':
            unit = 1ull << 10;
            break;
        case 'm':
        case 'M':
            unit = 1ull << 20;
            break;
        case 'g':
        case 'G':
            unit = 1ull << 30;
            break;
        default:
            break;
        }
        if (unit != 1) text.remove_suffix(1);
    }
    // Twelve digits at most: a terabyte of gigabytes still fits the count.
    if (text.empty() || text.size() > 12) return false;
    std::uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    bytes = number * unit;
    return true;
}

std::string WebSizeText(std::uint64_t bytes)
{
    // The largest unit that divides the size exactly is used, so the text is never rounded: 2048
    // gives "2 KB", 1536 gives "1536 bytes", and one and a half GB gives "1536 MB". Zero divides
    // by all units and is kept out of the tests, giving "0 bytes".
    if (bytes != 0 && bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GB";
    if (bytes != 0 && bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes != 0 && bytes % (1ull << 10) == 0) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

namespace {

std::uint64_t SettingSize(std::string_view key, std::uint64_t fallback)
{
    THard* hard = HardPlatform();
    std::uint64_t bytes = 0;
    // Without a platform, or with a setting WebParseSize cannot read, the fallback applies, so a
    // mistyped quota does not lift the limit. A setting of 0 is readable and counts as a quota of
    // no bytes.
    if (hard == nullptr || !WebParseSize(hard->ReadString(kWebSettingsSection, key, ""), bytes)) return fallback;
    return bytes;
}

// The bytes of the web files below a top node (not counting the replaced node and what is below it), in
// all and of one owner: the list of web files, each placed by its parents, costs what the files are, not
// what the tree is (a tree of ten thousand resources holds far more nodes than files).
void CountWebFiles(
    const TNod& top, std::string_view owner, const TNod* replaced, std::uint64_t& all, std::uint64_t& owned)
{
    for (const TNodWEBFile* file = TNodWEBFile::FirstWebFile(); file != nullptr; file = file->NextWebFile()) {
        if (file == &top) continue;
        const TNod* above = file;
        bool counted = true;
        // One climb answers two questions: whether the replaced node is the file itself or stands
        // above it, and which top the file ends at. A file of another tree, or one not yet placed
        // in a tree, ends at a different top and is not counted.
        while (above->Parent() != nullptr) {
            if (above == replaced) counted = false;
            above = above->Parent();
        }
        if (!counted || above != &top) continue;
        all += file->GetSize();
        if (!owner.empty() && SameText(file->Owner(), owner)) owned += file->GetSize();
    }
}

} // namespace

TWebRoom WebStoreRoom(const TNod& node, std::string_view owner, const TNod* replaced)
{
    const std::uint64_t storeQuota = SettingSize("StoreQuota", kWebStoreQuotaDefault);
    std::uint64_t userQuota = SettingSize("UserQuota", kWebUserQuotaDefault);
    // The limits are layered: an account's own key "UserQuota." followed by its identity wins,
    // then the general "UserQuota", then the built-in default. Each one is the fallback of the one
    // before it.
    if (!owner.empty()) userQuota = SettingSize("UserQuota." + std::string(owner), userQuota);
    const TNod* top = &node;
    while (top->Parent() != nullptr) top = top->Parent();
    std::uint64_t all = 0;
    std::uint64_t owned = 0;
    CountWebFiles(*top, owner, replaced, all, owned);
    TWebRoom room;
    // The subtraction is made only when something is left, since the counts are unsigned: a store
    // already over a lowered quota would otherwise wrap round to a huge free space.
    room.storeFree = all < storeQuota ? storeQuota - all : 0;
    // Bytes stored for no account (a resource receiving files) count for the store alone.
    const std::uint64_t userFree = owner.empty() ? room.storeFree : owned < userQuota ? userQuota - owned : 0;
    // The tighter limit rules and is the one reported. With 30 bytes free in the store and 10 of
    // an account quota of 50, room is 10, userBound is true and limit is 50. On a tie, and for
    // uploads without an owner, the store's quota is named.
    room.userBound = userFree < room.storeFree;
    room.bytes = std::min(room.storeFree, userFree);
    room.limit = room.userBound ? userQuota : storeQuota;
    return room;
}

std::string WebQuotaRefusal(const TWebRoom& room)
{
    if (room.userBound) return "the files of the account would exceed its quota (" + WebSizeText(room.limit) + ")";
    return "the web file store would exceed its quota (" + WebSizeText(room.limit) + ")";
}

// ---------------------------------------------------------------------------------------------------
// Uploads

std::string WebCleanUploadName(std::string_view name)
{
    // Some browsers send a whole path, so everything up to the last slash of either kind goes:
    // "C:\pics\logo.gif" becomes "logo.gif". The cut comes before the test for forbidden
    // characters, or the drive's colon would refuse the name.
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
    // A name that is too long is refused and not cut, because a cut could take off the extension,
    // which decides the class of the file. An empty answer is how this method reports a refusal of
    // any kind.
    if (name.empty() || name == "." || name == ".." || name.size() > kWebNameMax) return {};
    // A node name holds "~" for ".", and a file is shown by its node name: "~", ".~" or "~~" would be listed
    // and found as "." or "..".
    const std::string shown = ReplaceChar(name, '~', '.');
    if (shown == "." || shown == "..") return {};
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>'
            || c == '|')
            return {};
    }
    return std::string(name);
}

TNodWEBFile* WebStoreUpload(TNod& folder, std::string_view fileName, std::span<const std::uint8_t> bytes, bool trusted,
    std::string_view owner, std::string& message)
{
    // The checks run from cheap to costly, and all of them before the folder is touched: name,
    // size, picture structure, quota. An upload refused by one of them leaves a file of the same
    // name as it was.
    const std::string name = WebCleanUploadName(fileName);
    if (name.empty()) {
        message = Refused("the file name is empty, a folder or holds a forbidden character");
        return nullptr;
    }
    if (bytes.size() > kWebUploadMax) {
        message = Refused("larger than " + std::to_string(kWebUploadMax / 1024) + " KB");
        return nullptr;
    }
    const TWebSplit split = WebSplitName(name);
    const bool pictureByName = WebImageKindOfExt(split.extension) != TWebImageKind::None;
    const bool pictureByBytes = WebImageKindOfData(bytes) != TWebImageKind::None;
    // Either sign is enough to demand a sound picture: a text sent as "a.gif" fails the check, and
    // so does a damaged picture sent as "a.txt". Only a file that shows neither sign skips it.
    if (pictureByName || pictureByBytes) {
        TWebImageKind kind = TWebImageKind::None;
        std::string reason;
        if (!WebPictureCheck(bytes, kind, reason)) {
            message = Refused(reason);
            return nullptr;
        }
    }
    // A file of that name is overwritten: its bytes make room.
    const TWebRoom room = WebStoreRoom(folder, owner, WebFileReused(split, folder));
    // A file that fills the remaining room exactly is accepted. Overwriting a file of 80 KB with
    // 10 KB free leaves room for 90 KB, as the old bytes were not counted.
    if (bytes.size() > room.bytes) {
        message = Refused(WebQuotaRefusal(room));
        return nullptr;
    }
    TNodWEBFile* file = WebFileCreate(name, folder);
    if (file == nullptr) {
        message = Refused("no free file name left in the folder");
        return nullptr;
    }
    if (!file->SetBytes(bytes)) {
        message = StatusText(TStatus::ErrorMemory);
        return nullptr;
    }
    // Owner and mark are set after the bytes, and for the mark this order matters: SetBytes goes
    // through SetValue, which clears m_trusted, so a mark set earlier would be lost. An
    // overwritten file passes to the account that sent it.
    file->SetOwner(owner);
    file->SetTrusted(trusted);
    message = HTMLIntlText(kTextReceived) + ": " + file->GetWebName();
    return file;
}

namespace {

// The longest head of a part.
constexpr std::size_t kPartHeadMax = 4096;

// Where the delimiter comes next at or after from (npos when nowhere): one pass of the C library's
// substring search over the bytes, however many of them look like the start of the delimiter.
std::size_t FindDelimiter(std::string_view body, std::string_view delimiter, std::size_t from)
{
    if (from > body.size()) return std::string_view::npos;
    // Searches by length and not up to a zero byte, since an uploaded file may hold zero bytes
    // anywhere. The position returned counts from the start of the body, not from where the search
    // began.
    const void* found = memmem(body.data() + from, body.size() - from, delimiter.data(), delimiter.size());
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - body.data());
}

} // namespace

bool WebParseMultipart(std::string_view body, std::vector<TWebFormPart>& parts)
{
    parts.clear();
    const std::size_t firstLine = body.find("\r\n");
    // The boundary is taken from the body's own first line and not from the request's header. That
    // line must be "--" and 1 to 70 further characters, hence 3 to 72; anything else is not
    // treated as multipart.
    if (firstLine == std::string_view::npos || firstLine < 3 || firstLine > 72 || body.substr(0, 2) != "--")
        return false;
    // The line break belongs to the delimiter, because the one before a boundary is not part of
    // the file. For the data "abc" followed by a line break and the boundary, the part holds 3
    // bytes, and an empty file gives an empty part.
    const std::string delimiter = "\r\n" + std::string(body.substr(0, firstLine));
    std::size_t at = firstLine + 2;
    for (;;) {
        // A part's head is short: its end is sought within its bound only.
        const std::size_t headEnd = body.substr(0, std::min(body.size(), at + kPartHeadMax + 4)).find("\r\n\r\n", at);
        if (headEnd == std::string_view::npos || headEnd - at > kPartHeadMax) return false;
        const std::string_view head = body.substr(at, headEnd - at);
        const std::size_t dataStart = headEnd + 4;
        const std::size_t dataEnd = FindDelimiter(body, delimiter, dataStart);
        if (dataEnd == std::string_view::npos) return false;
        TWebFormPart part;
        // A view into the body, without a copy: the parts are valid only as long as the posted
        // bytes are, so a caller has to store the file before the request goes. The names, in
        // contrast, are strings of their own.
        part.data = body.substr(dataStart, dataEnd - dataStart);
        // Content-Disposition: form-data; name="..."; filename="..."
        std::size_t lineStart = 0;
        while (lineStart <= head.size()) {
            std::size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string_view::npos) lineEnd = head.size();
            const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
            if (line.size() > 20 && SameText(line.substr(0, 20), "Content-Disposition:")) {
                const auto value = [&](std::string_view key, std::string& out) {
                    const std::string pattern = " " + std::string(key) + "=\"";
                    std::size_t p = 0;
                    for (;;) {
                        p = line.find(pattern, p);
                        if (p == std::string_view::npos) return false;
                        // The key must follow a semicolon and a space. The space keeps "name" from
                        // matching inside "filename", and the semicolon rejects most text inside a
                        // quoted value that merely looks like a key; the search then goes on one
                        // character further.
                        if (p > 0 && line[p - 1] == ';') break;
                        ++p;
                    }
                    const std::size_t from = p + pattern.size();
                    const std::size_t to = line.find('"', from);
                    if (to == std::string_view::npos) return false;
                    out = std::string(line.substr(from, to - from));
                    return true;
                };
                (void)value("name", part.name);
                // The presence of the key makes a part a file, even with an empty name, which is
                // what a browser sends when no file was chosen. The callers therefore test
                // fileName as well and answer that no file was sent.
                part.isFile = value("filename", part.fileName);
            }
            lineStart = lineEnd + 2;
        }
        parts.push_back(std::move(part));
        at = dataEnd + delimiter.size();
        // After a delimiter, "--" ends the body and a line break starts another part; anything
        // else is malformed. On false, parts may already hold what was read up to there, so the
        // callers use it only when the answer is true.
        if (body.substr(at, 2) == "--") return true;
        if (body.substr(at, 2) != "\r\n") return false;
        at += 2;
        // Bounds the work a body of many tiny parts can cause. The test comes after the closing
        // mark, so 65 parts are still accepted when the body ends there, and a further one makes
        // the whole body refused.
        if (parts.size() > 64) return false;
    }
}

void RegisterWebFileClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFolderWEB::StaticClass());
    registry.Register(TNodWEBFolder::StaticClass());
    registry.Register(TNodWEBFile::StaticClass());
    registry.Register(TNodWEBFileImg::StaticClass());
    // Codes of older versions: read as these classes, saved again under their own (71 and 355).
    registry.RegisterAlias(67, TNodWEBFileImg::StaticClass());
    registry.RegisterAlias(68, TNodWEBFileImg::StaticClass());
    registry.RegisterAlias(69, TNodWEBFile::StaticClass());
}
