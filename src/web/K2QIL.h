#pragma once

// The web file store and the picture library: the web folder ":WEB" and what it holds.
//
//   TNodFolderWEB   the web folder (class 8): its read and write levels rule every page and file below it;
//                   it makes its ten built-in children (IDs 1-10) when it is created:
//                     LIB~GIF, LIB~JPG, LIB~PNG, LIB~JS, LIB~CAB, LIB~CSS, LIB~HTM   (TNodVarLIB)
//                     IMG   pictures uploaded by users          QIL   kept apart for the library
//                     QIL~GIF  the picture library page (TNodQIL)
//   TNodForWEB      a node of the store with a web name beside its node name (abstract)
//   TNodWEBFolder   a folder of web files (class 356), named "FOLDER01".."FOLDER99" with its web name
//   TNodWEBFile     a file (class 355): its bytes are the node's BLOB value
//   TNodWEBFileImg  a picture file (class 71): its picture kind follows its bytes
//   TNodVarLIB      serves an item of the resource store by the sub-page number
//   TNodQIL         the picture library page, its filter and the upload of pictures into IMG
//
// Names: a file whose name fits the node-name rules keeps it as its node name ("." kept as "~") and has no
// web name; any other name gets a generated node name ("FILE0001~gif") and stays as the web name. Lookups
// accept either (WebPathWalk, WebFileFind).
//
// Serving a file never lets its bytes run as a page or a script in the site's origin unless an
// administrator put them there on purpose: a file's type follows its bytes (a picture is served as that
// picture whatever its name), a file that is no picture is served as a download (application/octet-stream,
// nosniff, attachment), and only a file uploaded by an administrator (level 4) into a page folder (the web
// folder itself or one of its web folders, never IMG or QIL) is served with the type of its extension (HTML,
// script, style sheet). Library items and "/QILnnnn" pictures are items of the program's store, answered
// without a session by the HTTP server; every other page and file here keeps its read level.
//
// Uploads: a POST of the page's own multipart form, by a user who may write the folder; the name loses any
// folder part (and a name of "." or ".." is refused), the size is capped at kWebUploadMax, and a picture
// (by its extension or its bytes) must pass WebPictureCheck or it is refused with the reason.
//
// Quotas: outside users fill the store (page uploads, FTP), and it lives in memory and in the saved tree, so
// what it holds is capped twice, from the settings file's section [WEB]: "StoreQuota" for all the web files
// of the tree together (default 64M) and "UserQuota" for the files one account stored (default 16M, every
// account alike), or "UserQuota.<identity>" for that account alone. A size is a number of bytes, or of
// kilobytes, megabytes or gigabytes with K, M or G after it; a value that is no size keeps the default.
// Every file records the account that stored its bytes ("Owner"); files from before count for the store
// alone. A store that would not fit is refused whole, with the quota that binds, and nothing changes; an
// overwritten file's bytes count as free. The settings are read at every store: a change of the file
// holds without a restart.

#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TBuffer;
class THTMLBuffer;

inline constexpr std::size_t kWebNameMax = 127;
inline constexpr std::size_t kWebUploadMax = 2 * 1024 * 1024;
inline constexpr std::int32_t kWebFileExpiresDefault = 0x70DBD87F; // 2059-12-31 23:59:59
inline constexpr std::int32_t kQILPictureCount = 506;

// Picture kinds of a file's bytes or extension.
enum class TWebImageKind : std::uint8_t {
    None = 0,
    Gif = 1,
    Jpeg = 2,
    Png = 3,
    Bmp = 4,
};

// Built-in children of the web folder, by ID.
namespace TWebChild {
inline constexpr std::int32_t LibGif = 1;
inline constexpr std::int32_t LibJpg = 2;
inline constexpr std::int32_t LibPng = 3;
inline constexpr std::int32_t LibJs = 4;
inline constexpr std::int32_t LibCab = 5;
inline constexpr std::int32_t LibCss = 6;
inline constexpr std::int32_t LibHtm = 7;
inline constexpr std::int32_t Img = 8;
inline constexpr std::int32_t Qil = 9;
inline constexpr std::int32_t QilPage = 10;
} // namespace TWebChild

// Property IDs of web files and folders.
namespace TWebFileProp {
inline constexpr std::int32_t Name = 1;
inline constexpr std::int32_t Size = 2;
inline constexpr std::int32_t Date = 3;
inline constexpr std::int32_t Expires = 4;
inline constexpr std::int32_t Trusted = 5; // uploaded by an administrator into a page folder
inline constexpr std::int32_t Owner = 6; // the identity of the account that stored the bytes
} // namespace TWebFileProp

// Property IDs of the web folder.
namespace TWebFolderProp {
inline constexpr std::int32_t ReadAcces = 11;
inline constexpr std::int32_t WriteAcces = 12;
} // namespace TWebFolderProp

// ---- names -----------------------------------------------------------------------------------------

struct TWebSplit {
    bool plain = false; // the name is a node name already ("." read as "~")
    std::string nodeName; // the candidate node name; empty for a name of 20 characters or more
    std::string extension; // at most 7 characters
};
TWebSplit WebSplitName(std::string_view name);

// "FOLDER01".."FOLDER99" and "FILE0001~<ext>".."FILE9999~<ext>" (cut to 19): the first no child bears
// (ignoring case); empty when every number is taken.
std::string WebFolderFreeName(const TNod& folder);
std::string WebFileFreeName(const TNod& folder, std::string_view extension);

TWebImageKind WebImageKindOfExt(std::string_view extension);
TWebImageKind WebImageKindOfData(std::span<const std::uint8_t> bytes);
// The content type of a picture kind ("image/gif", ...); empty for None.
std::string_view WebImageContentType(TWebImageKind kind);

// Whether the bytes are a picture a browser can decode: a GIF, PNG, JPEG or BMP whose structure is whole, as
// the kernel's picture walk (PictureWalk) tells. False with the reason in English ("GIF: block structure
// broken at byte 812").
[[nodiscard]] bool WebPictureCheck(std::span<const std::uint8_t> bytes, TWebImageKind& kind, std::string& reason);

// The "/"-separated path walked from a node: each component first by node name, then (unless
// nodeNamesOnly) by the web names of the web nodes below, ignoring case; nullptr when a component finds
// nothing.
TNod* WebPathWalk(TNod* start, std::string_view path, bool nodeNamesOnly);

// True when the request path is "/QIL" and four digits naming a picture of the library that the store
// holds; item is then that picture's store item.
[[nodiscard]] bool QILParseUrl(std::string_view path, std::int32_t& item);

// ---- quotas ----------------------------------------------------------------------------------------

inline constexpr std::string_view kWebSettingsSection = "WEB";
inline constexpr std::uint64_t kWebStoreQuotaDefault = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kWebUserQuotaDefault = 16ull * 1024 * 1024;

// "65536", "64K", "64M", "1G" (blanks around, letters of either case); false for anything else.
[[nodiscard]] bool WebParseSize(std::string_view text, std::uint64_t& bytes);
// "64 MB", "512 KB", "100 bytes".
std::string WebSizeText(std::uint64_t bytes);

// What an account may still store in the tree of a node.
struct TWebRoom {
    std::uint64_t bytes = 0; // the smaller of the two rooms below
    std::uint64_t storeFree = 0; // what the store as a whole may still take
    std::uint64_t limit = 0; // the quota that leaves the smaller room
    bool userBound = false; // that quota is the account's, not the store's
};
// The quotas from the settings (the defaults without a settings file); replaced: a file about to be
// overwritten, whose bytes are not counted. An empty owner (bytes stored for no account, such as an FTP
// resource's receive) meets the store's quota alone.
TWebRoom WebStoreRoom(const TNod& node, std::string_view owner, const TNod* replaced);
// Why a store beyond the room is refused: "the web file store is full (quota 64 MB)", "the files of the
// account reached its quota (16 MB)".
std::string WebQuotaRefusal(const TWebRoom& room);

// ---- classes ---------------------------------------------------------------------------------------

// Base of the web store's files and folders.
class TNodForWEB : public TNodVarBLOB {
public:
    DORVAN_NOD_CLASS(TNodForWEB);

    // Empties the stored bytes; false for a node that keeps none.
    [[nodiscard]] virtual bool ClearContent() { return false; }
    // The web name when one is set, else the display name.
    virtual std::string GetWebName() const { return GetDisplayName(); }
    virtual void SetWebName(std::string_view /*name*/) { }
    virtual std::uint32_t GetSize() const { return 0; }
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
};

class TNodWEBFolder : public TNodForWEB {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWEBFolder);

    std::string GetWebName() const override;
    void SetWebName(std::string_view name) override;
    std::string GetCaption() const override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    std::string m_webName;
};

class TNodWEBFile : public TNodForWEB {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWEBFile);
    // Every web file of the program is on one list while it exists, so that the store's quota counts the
    // files, not every node of the tree.
    TNodWEBFile();
    ~TNodWEBFile() override;
    TNodWEBFile(const TNodWEBFile&) = delete;
    TNodWEBFile& operator=(const TNodWEBFile&) = delete;
    // The first web file of the list and the next one (in no particular order; nullptr at the end).
    static const TNodWEBFile* FirstWebFile();
    const TNodWEBFile* NextWebFile() const { return m_nextFile; }

    [[nodiscard]] bool ClearContent() override;
    std::string GetWebName() const override;
    void SetWebName(std::string_view name) override;
    std::uint32_t GetSize() const override;
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void WriteHTMLPage(THTMLPage& html) override;

    std::int32_t GetValueSize() override;

    std::span<const std::uint8_t> Bytes() const;
    // The bytes as they are now, shared: a download sends them from here, however many clients take the
    // file at once. They never change in place: a new value is a new buffer, and the one a download
    // holds stays whole until its last sender lets it go.
    std::shared_ptr<const TBuffer> SharedBytes() const { return m_bytes; }
    // Stores the bytes (the date becomes now, the error code is cleared).
    [[nodiscard]] bool SetBytes(std::span<const std::uint8_t> bytes);
    // Stores a buffer received whole (an upload) as it stands, without copying it; as SetValue otherwise.
    [[nodiscard]] bool TakeBytes(std::unique_ptr<TBuffer> bytes);
    // Stores bytes that others hold too (a picture received and kept): no copy. Like the file's own, they
    // must never change in place.
    [[nodiscard]] bool ShareBytes(std::shared_ptr<TBuffer> bytes);
    std::uint8_t ErrorCode() const { return m_error; }
    void SetErrorCode(std::uint8_t code) { m_error = code; }
    std::int32_t Date() const { return m_date; }
    std::int32_t Expires() const { return m_expires; }
    // The identity of the account that stored the bytes (empty when unknown).
    const std::string& Owner() const { return m_owner; }
    void SetOwner(std::string_view identity);
    // Uploaded by an administrator into a page folder: served with its extension's type.
    [[nodiscard]] bool Trusted() const { return m_trusted; }
    void SetTrusted(bool on);
    // The type a browser is told for the raw bytes, and whether they are a download.
    std::string ServedContentType(bool& download) const;

protected:
    // A value was stored: date, error code and what depends on the bytes.
    virtual void BytesChanged();

private:
    // The file's bytes take the place of the BLOB buffer of the base (which a web file leaves empty).
    void ReplaceBytes(std::unique_ptr<TBuffer> bytes);
    std::int32_t SizeNumber() const { return static_cast<std::int32_t>(GetSize()); }
    void LoadTrusted(std::int32_t id, const QodValue& value);
    void LoadOwner(std::int32_t id, const QodValue& value);

    std::shared_ptr<TBuffer> m_bytes;
    std::string m_webName;
    std::string m_owner;
    TNodWEBFile* m_previousFile = nullptr;
    TNodWEBFile* m_nextFile = nullptr;
    std::uint8_t m_error = 0;
    std::int32_t m_date = 0; // local kernel time of the last change
    std::int32_t m_expires = kWebFileExpiresDefault;
    bool m_trusted = false;
};

class TNodWEBFileImg : public TNodWEBFile {
public:
    DORVAN_NOD_CLASS(TNodWEBFileImg);
    TWebImageKind ImageKind() const { return m_imageKind; }

protected:
    void BytesChanged() override;

private:
    TWebImageKind m_imageKind = TWebImageKind::None;
};

// Serves the store item named by the sub-page.
class TNodVarLIB : public TNodMajor {
public:
    DORVAN_NOD_CLASS(TNodVarLIB);
    void WriteHTMLPage(THTMLPage& html) override;

protected:
    void ServeItem(THTMLPage& html, std::int32_t item);
};

// The picture library: its page with the filter and the upload, and the pictures of the store.
class TNodQIL : public TNodVarLIB {
public:
    DORVAN_NOD_CLASS(TNodQIL);
    void WriteHTMLPage(THTMLPage& html) override;

private:
    // The upload posted to the page; the message to show (empty when none was posted).
    std::string ReceiveUpload(THTMLBuffer& html, bool& refused);
};

class TNodFolderWEB : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFolderWEB);
    ~TNodFolderWEB() override;

    void StateChanged(TNodCommand kind) override;
    std::uint8_t ReadLevel() const override { return static_cast<std::uint8_t>(m_readLevel); }
    std::uint8_t WriteLevel() const override { return static_cast<std::uint8_t>(m_writeLevel); }
    void WriteHTMLPage(THTMLPage& html) override;
    [[nodiscard]] bool Started() const { return m_started; }

private:
    std::int8_t m_readLevel = 1; // a user with a session (Guest and above)
    std::int8_t m_writeLevel = 2; // a User may upload pictures
    bool m_started = false;
};

// The folder kept apart for the library and the library page of the tree the page is served from
// (nullptr when none).
TNod* QILFolder(const THTMLPage& html);
TNodQIL* QILPage(const THTMLPage& html);
// The folder of uploaded pictures of the web folder above a node (nullptr when none).
TNod* WebPictureFolder(const TNod& node);

// Web files and folders.
TNodForWEB* WebFileFind(std::string_view path, TNod& folder);
TNodWEBFile* WebFileCreate(std::string_view path, TNod& folder);
TNodWEBFolder* WebFolderCreate(std::string_view webName, TNod& folder);
// A folder of the site's pages: the web folder itself or one of its web folders (never IMG or the library).
// What an administrator sends there may be served as a page.
bool WebIsPageFolder(const TNod& folder);

// Stores an uploaded file into a folder (a picture is checked first, the quotas of the owner next): the file
// node, or nullptr with the message for the user. trusted: the file may be served with its extension's type.
TNodWEBFile* WebStoreUpload(TNod& folder, std::string_view fileName, std::span<const std::uint8_t> bytes, bool trusted,
    std::string_view owner, std::string& message);

// One part of a multipart/form-data body.
struct TWebFormPart {
    std::string name;
    std::string fileName; // as sent (not cleaned); empty for a plain field
    bool isFile = false;
    std::string_view data; // inside the body
};
// Splits a multipart/form-data body whose boundary is its first line; false for anything else (a
// url-encoded body, a broken or truncated one).
[[nodiscard]] bool WebParseMultipart(std::string_view body, std::vector<TWebFormPart>& parts);
// The last segment of a sent file name ("\\" and "/" both separate folders); empty for "." or ".."
// (also when written with "~", which node names hold for ".") and for a name with control characters.
std::string WebCleanUploadName(std::string_view name);

void RegisterWebFileClasses(TNodClassRegistry& registry);
