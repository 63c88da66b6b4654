// The web file store and the picture library: names and lookups, the structural picture check, the
// library page and its filter, uploads and how stored files are served, all through the server's own
// page dispatch.

#include "web/K2QIL.h"

#include "eval/Eval.h"
#include "eval/EvalContext.h"
#include "kernel/BDRess.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Frame.h"
#include "tree/Nod_BDClass.h"
#include "web/Func_Web.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

#include <random>
#include <regex>
#include <set>

namespace {

// The view owns nothing: it reads the same bytes as unsigned, so the text must outlive it. A
// temporary such as the one in Span(GoodGif()) is enough, because it lives until the end of the
// full expression that calls the checker.
std::span<const std::uint8_t> Span(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// A text as the page writes it: blanks kept as non-breaking spaces.
std::string AsPageText(std::string_view text)
{
    std::string out;
    for (char c : text) out += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
    return out;
}

// Copies the item's bytes into a string, zeros included, so that tests can cut it, patch single
// bytes and compare it with an answer's body.
std::string ItemText(std::int32_t item)
{
    const auto bytes = StoreItem(item);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A whole small GIF of the store (the "validate" button).
std::string GoodGif() { return ItemText(26610); }

// Most significant byte first, as PNG stores its numbers: 13 gives 00 00 00 0D. The braces list
// four characters, so zero bytes are kept and the result is 4 bytes long for every value.
std::string Be32(std::uint32_t v) { return { char(v >> 24), char(v >> 16), char(v >> 8), char(v) }; }

// Lays a chunk out as length, type, data, checksum. The length counts the data only, while the
// checksum covers type and data, which is why both are joined first. An empty IEND therefore takes
// 12 bytes with a length of 0.
std::string PngChunk(std::string_view type, std::string_view data)
{
    const std::string typed = std::string(type) + std::string(data);
    // Crc32Update returns the running value, so the final inversion that PNG expects is done here.
    // Without it every chunk of GoodPng would fail its checksum.
    return Be32(static_cast<std::uint32_t>(data.size())) + typed
        + Be32(Crc32Update(kCrc32Start, Span(typed)) ^ 0xFFFFFFFFu);
}

// A 1x1 PNG: signature, IHDR, IDAT (a stored zlib block), IEND.
std::string GoodPng()
{
    // Width 1, height 1, then bit depth 8, greyscale, and zero for compression, filter and
    // interlace: 13 bytes. The explicit length 5 is needed because the literal holds zero bytes,
    // at which a plain conversion would stop.
    const std::string ihdr = Be32(1) + Be32(1) + std::string("\x08\x00\x00\x00\x00", 5);
    // Two bytes of zlib header, 01 for a last stored block, length 2 with its complement FD FF,
    // then the row's filter byte and its one sample. The Adler-32 of two zero bytes ends it: the
    // low sum stays 1 and the high sum is 1 + 1 = 2, hence 00 02 00 01.
    const std::string idat("\x78\x01\x01\x02\x00\xFD\xFF\x00\x00\x00\x02\x00\x01", 13);
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

// A JPEG skeleton: SOI, APP0 JFIF, a baseline frame of 8x8, a scan header, two bytes of scan, EOI.
std::string GoodJpeg()
{
    std::string jpeg("\xFF\xD8", 2);
    // The segment's length field, 0x10 = 16, counts itself but not the two marker bytes, so the
    // whole segment takes 18. It fills offsets 2 to 19, which puts the frame header at 20; the
    // test that removes the frame relies on that.
    jpeg += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // Length 11 plus the marker gives 13 bytes: 8 bits a sample, height 8, width 8 and one
    // component. Changing this size also means changing the erase in the test of the structural
    // check.
    jpeg += std::string("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    jpeg += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    jpeg += std::string("\x12\x34\xFF\xD9", 4);
    return jpeg;
}

// Puts a WEB folder with its built-in children under the root, then drives it as a browser would:
// Upload posts a form and returns the page, Fetch returns the parsed answer with its headers. The
// user level goes with each request, so one test can play a guest, a user and an administrator in
// turn.
class WebFiles : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        web = Add<TNodFolderWEB>(*root, "WEB");
        img = web->ChildById(TWebChild::Img);
        ASSERT_NE(img, nullptr);
    }
    // A multipart body as Chromium sends it: the file part and the form's record button.
    static std::string Multipart(std::string_view fileName, std::string_view bytes, bool withButton = true)
    {
        // The boundary as a header would announce it. In the body each use gets two more dashes in
        // front, and the last one two behind; the CR LF after the file's bytes belongs to the next
        // boundary and not to the file.
        const std::string boundary = "----WebKitFormBoundaryQ7x";
        std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"UpLoad\"; filename=\""
            + std::string(fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(bytes)
            + "\r\n";
        if (withButton)
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"BP_12\"\r\n\r\nRecord\r\n";
        return body + "--" + boundary + "--\r\n";
    }
    // Returns the page that answers the post, where the tests look for the WDone or WRefused mark.
    // A refusal shows only there, so a test that drops the result has to check the store or a
    // later Fetch instead.
    std::string Upload(std::string_view path, std::string_view fileName, std::string_view bytes, std::uint8_t level)
    {
        TWebTestRequest request(*root);
        return request.Path(path).UserLevel(level).Body(Multipart(fileName, bytes)).Run();
    }
    THttpAnswer Fetch(std::string_view path, std::uint8_t level)
    {
        TWebTestRequest request(*root);
        (void)request.Path(path).UserLevel(level).Run();
        // Run's own result is dropped because the status line and headers are wanted too; they are
        // parsed from the request's complete answer.
        return THttpAnswer::Parse(request.Answer());
    }

    // Both point at nodes of the tree under root, and the fixture does not free them itself. img
    // is the built-in picture folder, found by its id in SetUp.
    TNodFolderWEB* web = nullptr;
    TNod* img = nullptr;
};

TEST(WebNames, SplitNamesAndFreeNames)
{
    // plain says whether the name can serve as a node name once its dots have become "~"; nodeName
    // and extension are what the split must return either way.
    struct TCase {
        const char* name;
        bool plain;
        const char* nodeName;
        const char* extension;
    };
    // The limit is 19 characters with the extension: fifteen letters and ".gif" pass, one letter
    // more gives no node name at all. A blank becomes "_" and a leading digit is dropped, and both
    // make the name not plain. The extension follows the last dot, is cut to 7 characters
    // ("extensionlong" gives "extensi"), and is the whole name when there is no dot.
    const TCase cases[] = {
        { "logo.gif", true, "logo~gif", "gif" },
        { "My Logo.gif", false, "My_Logo~gif", "gif" },
        { "a1234567890123~.htm", true, "a1234567890123~~htm", "htm" },
        { "a b.gif", false, "a_b~gif", "gif" },
        { "abcdefghijklmno.gif", true, "abcdefghijklmno~gif", "gif" }, // 19 characters
        { "abcdefghijklmnop.gif", false, "", "gif" }, // 20 characters
        { "README", true, "README", "README" },
        { "archive.tar.gz", true, "archive~tar~gz", "gz" },
        { "1st.txt", false, "st~txt", "txt" },
        { "pic.extensionlong", true, "pic~extensionlong", "extensi" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TWebSplit split = WebSplitName(c.name);
        EXPECT_EQ(split.plain, c.plain);
        EXPECT_EQ(split.nodeName, c.nodeName);
        EXPECT_EQ(split.extension, c.extension);
    }
    // Case is ignored here, so "JPEG" and "Png" name their kinds; an extension of no picture gives
    // None rather than an error.
    EXPECT_EQ(WebImageKindOfExt("JPEG"), TWebImageKind::Jpeg);
    EXPECT_EQ(WebImageKindOfExt("Png"), TWebImageKind::Png);
    EXPECT_EQ(WebImageKindOfExt("txt"), TWebImageKind::None);
}

TEST_F(WebFiles, TheWebFolderMakesItsBuiltInChildren)
{
    // Other code and tests reach these children by number, so the pairs of id and name are pinned
    // together. A renumbered child would still exist and only fail here by its name.
    const std::pair<std::int32_t, const char*> children[]
        = { { 1, "LIB~GIF" }, { 2, "LIB~JPG" }, { 3, "LIB~PNG" }, { 4, "LIB~JS" }, { 5, "LIB~CAB" }, { 6, "LIB~CSS" },
              { 7, "LIB~HTM" }, { 8, "IMG" }, { 9, "QIL" }, { 10, "QIL~GIF" } };
    for (const auto& [id, name] : children) {
        SCOPED_TRACE(name);
        TNod* child = web->ChildById(id);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetName(), name);
        EXPECT_TRUE(child->IsBuiltIn());
    }
    EXPECT_NE(web->ChildById(10)->As<TNodQIL>(), nullptr);
    EXPECT_EQ(web->ReadLevel(), 1) << "nothing of the web folder is read without a session";
    // Class codes are fixed numbers, checked by value so that adding or reordering classes cannot
    // shift them unnoticed.
    EXPECT_EQ(TNod::ClassCode(TNodFolderWEB::StaticClass()), 8);
    EXPECT_EQ(TNod::ClassCode(TNodWEBFile::StaticClass()), 355);
    EXPECT_EQ(TNod::ClassCode(TNodWEBFolder::StaticClass()), 356);
    EXPECT_EQ(TNod::ClassCode(TNodWEBFileImg::StaticClass()), 71);
}

TEST_F(WebFiles, FilesTakeNodeNamesOrGeneratedNamesAndAreFoundByEither)
{
    // A plain name becomes the node name itself with "~" for the dot, and the web name is worked
    // out from it. Nothing is stored in the Name property in that case.
    TNodWEBFile* logo = WebFileCreate("logo.gif", *img);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetName(), "logo~gif");
    EXPECT_EQ(logo->GetWebName(), "logo.gif");
    EXPECT_EQ(logo->GetPropText(TWebFileProp::Name), "") << "a plain name has no web name";
    EXPECT_NE(logo->As<TNodWEBFileImg>(), nullptr);

    // Only the part after the last slash counts. "My Logo.gif" has a blank and so is not plain:
    // the node takes the next free FILE number with the extension, and the sent name is kept as
    // its web name.
    TNodWEBFile* first = WebFileCreate("/some/where/My Logo.gif", *img);
    TNodWEBFile* second = WebFileCreate("My Other Logo.gif", *img);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetName(), "FILE0001~gif");
    EXPECT_EQ(first->GetWebName(), "My Logo.gif");
    EXPECT_EQ(second->GetName(), "FILE0002~gif");

    // The extension alone picks the class at creation, in any case of letters: no bytes have been
    // given yet. "JPEG" makes a picture node and "txt" an ordinary file.
    TNodWEBFile* photo = WebFileCreate("photo.JPEG", *img);
    TNodWEBFile* text = WebFileCreate("notes.txt", *img);
    ASSERT_NE(photo, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(photo->As<TNodWEBFileImg>(), nullptr);
    EXPECT_EQ(text->As<TNodWEBFileImg>(), nullptr);

    // Lookups ignore case and try both names, so a file is found whether its web name comes from
    // the node name or was stored beside a generated one.
    EXPECT_EQ(WebFileFind("LOGO.GIF", *img), logo);
    EXPECT_EQ(WebFileFind("my logo.gif", *img), first);
    EXPECT_EQ(WebFileFind("nothing.gif", *img), nullptr);
    // The last argument restricts the walk to node names. With true, "my logo.gif" leads nowhere,
    // because that file's node is called FILE0001~gif.
    EXPECT_EQ(WebPathWalk(root.get(), "/WEB/IMG/my logo.gif", false), first);
    EXPECT_EQ(WebPathWalk(root.get(), "/web/img/LOGO.GIF", false), logo);
    EXPECT_EQ(WebPathWalk(root.get(), "/WEB/IMG/my logo.gif", true), nullptr) << "node names only";

    TNodWEBFolder* folder = WebFolderCreate("Site pages", *web);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetName(), "FOLDER01");
    EXPECT_EQ(WebPathWalk(root.get(), "/WEB/site pages", false), folder);
}

TEST_F(WebFiles, FreeNamesRunOut)
{
    // Folder numbers have two digits, so FOLDER99 is the last. Even "f1", which would be plain for
    // a file, uses up a number: after 99 such folders no name is free and the next creation
    // returns null.
    for (int n = 1; n <= 99; ++n) ASSERT_NE(WebFolderCreate("f" + std::to_string(n), *web), nullptr);
    EXPECT_EQ(WebFolderFreeName(*web), "");
    EXPECT_EQ(WebFolderCreate("one more", *web), nullptr);
    // The folders made under web take nothing from the file numbers of img, which still start at
    // 1.
    EXPECT_EQ(WebFileFreeName(*img, "gif"), "FILE0001~gif");
}

TEST(WebPictures, KindsFromBytesAndTheStructuralCheck)
{
    EXPECT_EQ(WebImageKindOfData(Span(GoodGif())), TWebImageKind::Gif);
    EXPECT_EQ(WebImageKindOfData(Span(GoodPng())), TWebImageKind::Png);
    EXPECT_EQ(WebImageKindOfData(Span(GoodJpeg())), TWebImageKind::Jpeg);
    EXPECT_EQ(WebImageKindOfData(Span("GIF89a123456")), TWebImageKind::None) << "12 bytes or fewer";

    // Each damaged copy below breaks one rule and leaves the rest intact, so the reason given
    // shows which check refused it.
    std::string brokenBlock = GoodGif();
    // The first block after the colour table becomes an unknown introducer.
    const std::size_t table = 13 + (3u << ((static_cast<std::uint8_t>(brokenBlock[10]) & 7) + 1));
    // The header and screen descriptor take 13 bytes, and the low three bits of byte 10 give the
    // table's size: a value of 7 means 3 << 8 = 768 bytes, so the first block is at 781. A GIF
    // block starts with 0x21, 0x2C or 0x3B, so 0x55 cannot be one.
    brokenBlock[table] = 0x55;
    std::string badCrc = GoodPng();
    // The signature takes bytes 0 to 7, then IHDR has its length at 8, type at 12, data at 16 and
    // checksum at 29 to 32. Byte 30 is thus inside the checksum, and flipping one bit makes it
    // wrong while the data stay valid.
    badCrc[30] ^= 0x01;
    std::string noFrame = GoodJpeg();
    // Removes exactly the frame header: 2 bytes of SOI and 18 of APP0 come before it, and it is 13
    // long. The scan then follows APP0 directly.
    noFrame.erase(20, 13);
    struct TCase {
        const char* what;
        std::string bytes;
        bool good;
        const char* reason;
    };
    // The cuts are chosen by layout. 40 bytes of the PNG end inside the type of its second chunk,
    // which starts at 33; one byte off the GIF takes its trailer; two off the JPEG take its end
    // marker.
    const TCase cases[] = {
        { "GIF", GoodGif(), true, "" },
        { "PNG", GoodPng(), true, "" },
        // A PNG written by another program (a 1x1 picture as found on the web).
        { "foreign PNG",
            StrFromBase64(
                "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="),
            true, "" },
        { "JPEG", GoodJpeg(), true, "" },
        { "GIF cut short", GoodGif().substr(0, GoodGif().size() - 5), false, "GIF: " },
        { "GIF block broken", brokenBlock, false, "GIF: block structure broken at byte" },
        { "GIF without trailer", GoodGif().substr(0, GoodGif().size() - 1), false, "GIF: no trailer" },
        { "PNG checksum", badCrc, false, "PNG: chunk checksum wrong" },
        { "PNG cut short", GoodPng().substr(0, 40), false, "PNG: chunk cut short" },
        { "JPEG without end", GoodJpeg().substr(0, GoodJpeg().size() - 2), false, "JPEG: no end of image" },
        { "JPEG without frame", noFrame, false, "JPEG: scan without frame header" },
        { "HTML named a picture", "<html><script>alert(1)</script></html>", false, "not a GIF, JPEG, PNG or BMP" },
        { "empty", "", false, "not a GIF" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TWebImageKind kind = TWebImageKind::None;
        std::string reason;
        EXPECT_EQ(WebPictureCheck(Span(c.bytes), kind, reason), c.good);
        // Tests that the reason begins with the expected text. Every string begins with "", so for
        // the good rows only the verdict is checked.
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    }
    // Every truncation of a good picture is refused, none crashes.
    for (const std::string& good : { GoodGif(), GoodPng(), GoodJpeg() })
        for (std::size_t n = 0; n < good.size(); ++n) {
            TWebImageKind kind = TWebImageKind::None;
            std::string reason;
            // n runs from the empty input up to one byte short of the whole, so even a picture
            // lacking just its last byte has to be refused.
            EXPECT_FALSE(WebPictureCheck(Span(good.substr(0, n)), kind, reason)) << n;
        }
}

TEST(WebUploads, NamesAreCleanedAndMultipartBodiesSplit)
{
    // Only what follows the last slash or backslash is kept, so "dir/" leaves nothing. An empty
    // result means that the name is refused, as for control characters, quotes and names made only
    // of dots and tildes; "~~~.gif" has more than those and passes unchanged.
    const std::pair<const char*, const char*> names[] = {
        { "pic.gif", "pic.gif" },
        { "../../etc/passwd", "passwd" },
        { "C:\\Users\\x\\..\\a.gif", "a.gif" },
        { "..", "" },
        { ".", "" },
        { ".~", "" }, // node names hold "~" for ".": these would be listed as "." or ".."
        { "~~", "" },
        { "~.", "" },
        { "~", "" },
        { "~~~.gif", "~~~.gif" },
        { "dir/", "" },
        { "a\x01.gif", "" },
        { "a\".gif", "" },
    };
    for (const auto& [sent, clean] : names) EXPECT_EQ(WebCleanUploadName(sent), clean) << sent;

    std::vector<TWebFormPart> parts;
    // The first part's data hold a line "--X", a true beginning of the boundary "--XyZ". A reader
    // that stops at the first CR LF and two dashes would cut the file there.
    const std::string body
        = "--XyZ\r\nContent-Disposition: form-data; name=\"UpLoad\"; filename=\"a.gif\"\r\n\r\n"
          "GIF\r\n--X\r\n--XyZ\r\nContent-Disposition: form-data; name=\"BP_12\"\r\n\r\nRecord\r\n--XyZ--\r\n";
    ASSERT_TRUE(WebParseMultipart(body, parts));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[0].isFile);
    EXPECT_EQ(parts[0].fileName, "a.gif");
    EXPECT_EQ(parts[0].data, "GIF\r\n--X") << "a line that only begins like the boundary is data";
    EXPECT_EQ(parts[1].name, "BP_12");
    EXPECT_FALSE(parts[1].isFile);
    EXPECT_FALSE(WebParseMultipart("a=1&b=2", parts));
    // The verdict is ignored because the longest prefix lacks only the final CR LF and still has
    // its closing boundary. These calls exercise reading at every possible end.
    for (std::size_t n = 0; n + 1 < body.size(); ++n) (void)WebParseMultipart(body.substr(0, n), parts);
    // The last ten characters are the nine of the closing line with its CR LF, and the line feed
    // before it. No delimiter is left after the second part.
    EXPECT_FALSE(WebParseMultipart(body.substr(0, body.size() - 10), parts)) << "a body cut short";
}

// The edges of a multipart body: text that looks like the boundary inside the data, CR LF at the ends of
// the data, an empty part, a boundary of the longest length, and the bodies that are refused (no closing
// boundary, cut short, a head without its end).
TEST(WebUploads, MultipartEdges)
{
    const std::string b = "--" + std::string(70, 'b'); // the longest boundary a sender may choose
    // The leading CR LF ends the boundary line written before it, and the trailing one opens the
    // next delimiter. Neither belongs to the part's data, which is why an empty part is still
    // correct.
    const auto part = [](std::string_view head, std::string_view data) {
        return "\r\nContent-Disposition: form-data; " + std::string(head) + "\r\n\r\n" + std::string(data) + "\r\n";
    };
    struct TCase {
        std::string body;
        bool whole;
        std::vector<std::string> data;
    };
    // Three near misses in a row: a boundary cut to 60 characters, one pushed along by an extra
    // dash, and one after a CR without its LF. All must stay in the data.
    const std::string near = "\r\n" + b.substr(0, 60) + "\r\n-" + b + "x" + "\r" + b; // boundary-like text
    // Beyond the near misses, the accepted rows show that the closing boundary needs no CR LF
    // after it. Among the refused ones, a head of 5000 bytes fails even when its end is there, and
    // a boundary of 71 characters is one too long.
    const TCase cases[] = {
        { b + part("name=\"f\"; filename=\"a.jpg\"", near) + b + "--\r\n", true, { near } },
        { b + part("name=\"f\"; filename=\"a.jpg\"", "\r\n\r\nx\r\n") + b + "--", true, { "\r\n\r\nx\r\n" } },
        { b + part("name=\"e\"", "") + b + part("name=\"f\"", "1") + b + "--\r\n", true, { "", "1" } },
        { b + part("name=\"f\"", "data") + b.substr(0, 50), false, {} },
        { b + part("name=\"f\"", "data"), false, {} },
        { b + part("name=\"f\"", "data") + b + "xx", false, {} },
        { b + "\r\nContent-Disposition: form-data; name=\"f\"\r\n" + std::string(5000, 'h'), false, {} },
        { b + "\r\n" + std::string(5000, 'h') + "\r\n\r\ndata\r\n" + b + "--", false, {} },
        { "--" + std::string(71, 'b') + part("name=\"f\"", "data") + "--" + std::string(71, 'b') + "--", false, {} },
    };
    for (const TCase& c : cases) {
        std::vector<TWebFormPart> parts;
        ASSERT_EQ(WebParseMultipart(c.body, parts), c.whole) << c.body.substr(0, 200);
        // What the vector holds after a refusal is left open, so only whole bodies have their
        // parts compared.
        if (!c.whole) continue;
        ASSERT_EQ(parts.size(), c.data.size());
        for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].data, c.data[i]);
    }
}

// Against a reader written the plain way (a byte-by-byte search for the delimiter), over bodies thick
// with bytes that begin like it.
TEST(WebUploads, MultipartAgreesWithAPlainReading)
{
    // The reference reader: it takes the boundary from the first line, then alternates between
    // finding a head's end and finding the next delimiter. It gives up speed for being easy to
    // verify, and its limits must change together with those of WebParseMultipart.
    const auto plain = [](std::string_view body, std::vector<std::string>& data) {
        data.clear();
        const std::size_t first = body.find("\r\n");
        // The first line includes its two dashes, so lengths 3 to 72 stand for a boundary of 1 to
        // 70 characters.
        if (first == std::string_view::npos || first < 3 || first > 72 || body.substr(0, 2) != "--") return false;
        // The CR LF is part of the delimiter. That keeps it out of the data and makes a boundary
        // count only at the start of a line.
        const std::string delimiter = "\r\n" + std::string(body.substr(0, first));
        std::size_t at = first + 2;
        for (;;) {
            std::size_t headEnd = std::string_view::npos;
            // The head's end may start at most 4096 bytes after the head does; a longer head
            // refuses the whole body.
            for (std::size_t i = at; i + 4 <= body.size() && i <= at + 4096; ++i)
                if (body.substr(i, 4) == "\r\n\r\n") {
                    headEnd = i;
                    break;
                }
            if (headEnd == std::string_view::npos) return false;
            std::size_t end = std::string_view::npos;
            // Starts right behind the blank line, so a delimiter found at once gives an empty
            // part. The CR LF that ends the head is not reused as the delimiter's own.
            for (std::size_t i = headEnd + 4; i + delimiter.size() <= body.size(); ++i)
                if (body.substr(i, delimiter.size()) == delimiter) {
                    end = i;
                    break;
                }
            if (end == std::string_view::npos) return false;
            data.emplace_back(body.substr(headEnd + 4, end - headEnd - 4));
            at = end + delimiter.size();
            // at can equal the body's length here, for which substr gives an empty text instead of
            // throwing. A body that ends right after a delimiter therefore matches neither case
            // and is refused.
            if (body.substr(at, 2) == "--") return true;
            if (body.substr(at, 2) != "\r\n") return false;
            at += 2;
            // Reached only when another part follows, so it stops the reading after the 65th. The
            // random bodies have at most 60 pieces, too few for that many delimiters.
            if (data.size() > 64) return false;
        }
    };
    std::mt19937 random(62);
    const std::string pieces[] = { "\r", "\n", "\r\n", "-", "--", "--bo", "--bound", "--boundary", "\r\n--boundary",
        "\r\n--boundary--", "\r\n\r\n", "x", "\xFF\xD8", "Content-Disposition: form-data; name=\"a\"" };
    for (int round = 0; round < 3000; ++round) {
        // In every fourth round the boundary is just "b", so pieces such as "--bound" after a CR
        // LF match the delimiter and then go on with wrong characters. The other rounds mostly
        // meet beginnings that stop short of it.
        std::string body = round % 4 == 0 ? "--b\r\n" : "--boundary\r\n";
        const int count = std::uniform_int_distribution<int>(0, 60)(random);
        for (int i = 0; i < count; ++i) body += pieces[random() % std::size(pieces)];
        std::vector<TWebFormPart> parts;
        std::vector<std::string> expected;
        const bool whole = plain(body, expected);
        // The verdicts must agree for refused bodies too. The seed is fixed, and the body is
        // printed on failure, so a disagreement can be replayed.
        ASSERT_EQ(WebParseMultipart(body, parts), whole) << body;
        if (!whole) continue;
        ASSERT_EQ(parts.size(), expected.size()) << body;
        for (std::size_t i = 0; i < parts.size(); ++i) ASSERT_EQ(parts[i].data, expected[i]) << body;
    }
}

TEST_F(WebFiles, QILUrlsNameThePicturesOfTheStore)
{
    std::int32_t item = 0;
    EXPECT_TRUE(QILParseUrl("/QIL0007", item));
    EXPECT_EQ(item, static_cast<std::int32_t>(StoreImageItem(7)));
    // Exactly four digits are taken, so 7 and 00007 fail. 0999 and 0300 are well formed and still
    // refused, which shows that the number itself is checked and not only its shape.
    for (const char* path : { "/QIL7", "/QIL00007", "/QIL0999", "/QIL0300", "/QILabcd", "/XIL0007" })
        EXPECT_FALSE(QILParseUrl(path, item)) << path;

    // Served without a session, like every library item, typed by its bytes.
    const THttpAnswer answer = Get("/QIL0007");
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_EQ(answer.Header("Content-Type"), "image/gif");
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.body, ItemText(static_cast<std::int32_t>(StoreImageItem(7))));
}

TEST_F(WebFiles, TheLibraryPageNeedsASessionAndFiltersItsGrid)
{
    // Unlike the single pictures under /QIL, the page that lists them asks for a login.
    TWebTestRequest anonymous(*root);
    (void)anonymous.Path("/WEB/QIL~GIF").Run();
    EXPECT_EQ(anonymous.Outcome(), TWebOutcome::Login);

    // The path is written with a dot, and it reaches the node QIL~GIF all the same. Level 1 is a
    // guest: the grid is shown but the upload form is left out.
    const std::string page = TWebTestRequest(*root).Path("/WEB/QIL.GIF").UserLevel(1).Run();
    EXPECT_NE(page.find("<colgroup width=\"300px\" span=\"2\"></colgroup>"), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"/QIL0007\""), std::string::npos);
    EXPECT_NE(page.find("title=\"QIL0007&nbsp;(16x16)\""), std::string::npos);
    EXPECT_NE(page.find("class=\"WDD\" ondragover=\"WDD2()\" ondrop=\"WDD3()\""), std::string::npos);
    EXPECT_EQ(page.find("name=\"upform\""), std::string::npos) << "a guest may not upload";

    // Small pictures of the kind "Navigation" (3): twelve a row.
    TWebTestRequest request(*root);
    // The filter arrives as posted fields. Two columns of 300 pixels become twelve of 50, so the
    // grid keeps its total width of 600.
    request.UserLevel(2).Path("/WEB/QIL~GIF").Body("BP_25=2&BP_28=3");
    const std::string filtered = request.Run();
    EXPECT_NE(filtered.find("<colgroup width=\"50px\" span=\"12\"></colgroup>"), std::string::npos);
    const std::regex cell("src=\"/QIL(\\d{4})\"");
    std::set<std::string> shown;
    // The iterator refers to both the page text and the expression, so each is a named variable
    // that outlives the loop. The set drops repeats and sorts the numbers, which makes the
    // comparison below exact: a picture missing or one too many fails.
    for (auto it = std::sregex_iterator(filtered.begin(), filtered.end(), cell); it != std::sregex_iterator(); ++it)
        shown.insert((*it)[1]);
    EXPECT_EQ(shown, (std::set<std::string> { "0005", "0006", "0007", "0008", "0009", "0010" }));
    EXPECT_NE(filtered.find("name=\"upform\""), std::string::npos) << "a user may upload";
}

TEST_F(WebFiles, APictureUploadIsStoredAndServedAsAPicture)
{
    // The full Windows path is sent as the file name, and only "pump.gif" may remain of it, as the
    // lookup below confirms.
    const std::string page = Upload("/WEB/QIL~GIF", "C:\\My Pictures\\pump.gif", GoodGif(), 2);
    EXPECT_NE(page.find("class=\"WDone\""), std::string::npos) << page;
    // The link carries the session as WSID and ten digits. A dot in the expression does not match
    // a line break, so the list's id and the picture must stand on the same line of the page.
    const std::regex listed("id=\"QILUploaded\".*src=\"/WSID\\d{10}/WEB/IMG/pump\\.gif\"");
    EXPECT_TRUE(std::regex_search(page, listed)) << "the page lists the pictures sent";
    TNodForWEB* stored = WebFileFind("pump.gif", *img);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(stored->As<TNodWEBFileImg>(), nullptr);
    EXPECT_EQ(stored->GetSize(), GoodGif().size());

    const THttpAnswer answer = Fetch("/WEB/IMG/pump.gif", 1);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_EQ(answer.Header("Content-Type"), "image/gif");
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
    // A picture is shown in place, so no Content-Disposition is sent; Header gives an empty text
    // for it.
    EXPECT_EQ(answer.Header("Content-Disposition"), "");
    EXPECT_EQ(answer.body, GoodGif());
    EXPECT_NE(answer.Header("Last-Modified"), "");

    TWebTestRequest anonymous(*root);
    (void)anonymous.Path("/WEB/IMG/pump.gif").Run();
    EXPECT_EQ(anonymous.Outcome(), TWebOutcome::Login) << "a stored file keeps its read level";

    const std::string info = TWebTestRequest(*root).Path("/WEB/IMG/pump.gif-3").UserLevel(1).Run();
    EXPECT_NE(info.find(std::to_string(GoodGif().size())), std::string::npos);
}

TEST_F(WebFiles, BadUploadsAreRefusedWithTheirReason)
{
    struct TCase {
        const char* what;
        std::string name;
        std::string bytes;
        std::uint8_t level;
        const char* reason;
    };
    // Each row breaks one rule of the library's upload. The large one is a single byte over the
    // limit and is no picture either, yet the reason must speak of its size. The guest sends a
    // good picture, so only the level can refuse it.
    const TCase cases[] = {
        { "broken GIF", "bad.gif", GoodGif().substr(0, 40), 2, "GIF: " },
        { "HTML named a picture", "x.gif", "<html><script>alert(1)</script>", 2, "not a GIF, JPEG, PNG or BMP" },
        { "no picture at all", "notes.txt", "hello", 2, "not a GIF, JPEG, PNG or BMP picture" },
        { "too large", "big.gif", std::string(kWebUploadMax + 1, 'x'), 2, "larger than" },
        { "a folder for a name", "..", GoodGif(), 2, "the file name" },
        { "a name listed as a folder", ".~", GoodGif(), 2, "the file name" },
        { "a guest", "pump.gif", GoodGif(), 1, "the level of the user is too low" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = Upload("/WEB/QIL~GIF", c.name, c.bytes, c.level);
        EXPECT_NE(page.find("class=\"WRefused\""), std::string::npos);
        // The page writes blanks as non-breaking spaces, so the plain reason would not be found in
        // it.
        EXPECT_NE(page.find(AsPageText(c.reason)), std::string::npos);
        // The folder is shared by all rows, so a file stored by one of them would fail that row
        // and the ones after it.
        EXPECT_EQ(img->ChildCount(), 0u);
    }
}

TEST_F(WebFiles, OnlyAnAdministratorsUploadIntoAPageFolderIsServedAsAPage)
{
    const std::string html = "<html><body><script>document.title='x'</script></body></html>";
    (void)Upload("/WEB", "page.htm", html, 2);
    // A level 2 user may store the page, but its script must not run in the site's name: it goes
    // out as an unnamed type, as an attachment and with type guessing switched off. The reader's
    // level plays no part in this.
    THttpAnswer answer = Fetch("/WEB/page.htm", 1);
    EXPECT_EQ(answer.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(answer.Header("Content-Disposition"), "attachment");
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.body, html);

    (void)Upload("/WEB", "page.htm", html, 4);
    // The same name and bytes, now sent at level 4, are served as HTML. The earlier file does not
    // hold the new upload back.
    answer = Fetch("/WEB/page.htm", 1);
    EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=windows-1252");
    EXPECT_EQ(answer.Header("Content-Disposition"), "");

    // Bytes written by anything but an upload take the mark away.
    auto* file = WebFileFind("page.htm", *web)->As<TNodWEBFile>();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Trusted());
    QodValue value;
    QodSetString(value, "<script>evil()</script>");
    // Loading the value succeeds and the bytes are accepted; only the mark is lost. The next fetch
    // therefore goes back to the download type.
    EXPECT_TRUE(file->ApplyLoadedValue(value));
    EXPECT_FALSE(file->Trusted());
    answer = Fetch("/WEB/page.htm", 1);
    EXPECT_EQ(answer.Header("Content-Type"), "application/octet-stream");
    // Nor does a posted field give it back, even an administrator's.
    (void)TWebTestRequest(*root).Path("/WEB/page.htm-3").UserLevel(4).Body(":WEB.page~htm.Trusted=True&BP_12=x").Run();
    EXPECT_FALSE(file->Trusted());

    // The picture library takes pictures only, an administrator's page included.
    const std::string refused = Upload("/WEB/QIL~GIF", "page.htm", html, 4);
    EXPECT_NE(refused.find("class=\"WRefused\""), std::string::npos);
    EXPECT_EQ(img->ChildCount(), 0u);

    // A picture's type follows its bytes, whatever the name says.
    (void)Upload("/WEB", "logo.png", GoodGif(), 2);
    // The node is named for a PNG and holds a GIF. Serving it by its name would, with nosniff,
    // announce a type that the bytes do not have.
    EXPECT_EQ(Fetch("/WEB/logo.png", 1).Header("Content-Type"), "image/gif");
}

TEST_F(WebFiles, LibraryNodesServeStoreItemsThroughThePageDispatch)
{
    // The number after the hyphen is the store item itself for this node, while the picture
    // library's page shifts it by 2.
    const THttpAnswer answer = Fetch("/WEB/LIB~JS-1774873", 1);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_EQ(answer.body, ItemText(1774873));
    EXPECT_EQ(answer.Header("Content-Length"), std::to_string(ItemText(1774873).size()));
    EXPECT_EQ(answer.Header("Content-Type"), "text/javascript; charset=windows-1252");
    EXPECT_EQ(Fetch("/WEB/QIL~GIF-26612", 1).body, ItemText(26610)) << "the library page's sub-page less 2";
}

// The store's room counts the web files of its own tree wherever they are (a folder, a resource's
// property), by owner, without the file about to be replaced and what is below it, and no longer once freed;
// the files of another tree are not its own.
TEST_F(WebFiles, TheStoresRoomCountsTheFilesOfItsTreeOnly)
{
    // The starting figure, so that the checks below compare differences and do not depend on the
    // size of the store's limit.
    const std::uint64_t empty = WebStoreRoom(*img, "", nullptr).storeFree;
    // Creates, fills and signs a file in one step. It uses EXPECT because the fatal ASSERT macros
    // only work in functions that return nothing, and this one returns the file.
    const auto stored = [](TNod& folder, std::string_view name, std::size_t size, std::string_view owner) {
        TNodWEBFile* file = WebFileCreate(name, folder);
        EXPECT_NE(file, nullptr);
        EXPECT_TRUE(file->SetBytes(Span(std::string(size, 'x'))));
        file->SetOwner(owner);
        return file;
    };
    TNodWEBFile* a = stored(*img, "a.txt", 1000, "Ann");
    TNod* elsewhere = Add<TNodFolder>(*root, "Elsewhere");
    TNodWEBFile* b = stored(*elsewhere, "b.txt", 300, "Bob");
    TNodWEBFile* below = stored(*b, "c.txt", 20, "Ann"); // a file below a file: replaced with it
    TNodRootOwner other = TNodRoot::Create(false);
    TNod* otherFolder = TNod::Create(TNodFolder::StaticClass(), "F", *other);
    (void)stored(*otherFolder, "d.txt", 5000, "Ann");

    // 1000 + 300 + 20 = 1320. The 5000 bytes of the other tree are missing from the sum, even
    // though Ann owns them as well.
    EXPECT_EQ(empty - WebStoreRoom(*img, "", nullptr).storeFree, 1320u);
    EXPECT_EQ(empty - WebStoreRoom(*elsewhere, "Ann", nullptr).storeFree, 1320u) << "any node of the tree";
    // Leaving b out also leaves out the 20 bytes below it, since replacing b would remove both:
    // only the 1000 of a remain counted. Leaving out a instead gives 300 + 20 = 320.
    EXPECT_EQ(empty - WebStoreRoom(*img, "", b).storeFree, 1000u);
    EXPECT_EQ(empty - WebStoreRoom(*img, "", a).storeFree, 320u);
    EXPECT_EQ(empty - WebStoreRoom(*otherFolder, "", nullptr).storeFree, 5000u);
    // Nobody owns no file, so this is the room of a user who has used none. Ann's two files in
    // this tree then take 1000 + 20 from it, and Bob's 300 do not count against her.
    const std::uint64_t userQuota = WebStoreRoom(*img, "Nobody", nullptr).bytes;
    EXPECT_EQ(userQuota - WebStoreRoom(*img, "ann", nullptr).bytes, 1020u) << "the owner compared ignoring case";
    // The lower file goes first, while its parent b still exists to be asked for it. Afterwards
    // only the 1000 bytes of a are counted.
    b->FreeChild(*below);
    elsewhere->FreeChild(*b);
    EXPECT_EQ(empty - WebStoreRoom(*img, "", nullptr).storeFree, 1000u);
}

TEST_F(WebFiles, FilesAreSavedAndLoadedWithTheirNamesBytesAndMark)
{
    // Local to the test, and declared before the copied tree so that it is destroyed after it. The
    // fixture's root outlives both, which is why the pointer is taken back at the end.
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterWebFileClasses(registry);
    root->SetRegistry(&registry);
    std::string message;
    // The picture is stored without the mark and the page with it, so the file saved below holds
    // both cases along with a generated and a plain node name.
    ASSERT_NE(WebStoreUpload(*img, "My Logo.gif", Span(GoodGif()), false, "", message), nullptr) << message;
    ASSERT_NE(WebStoreUpload(*web, "page.htm", Span("<p>hello</p>"), true, "", message), nullptr) << message;
    TBuffer saved(0, 1024);
    ASSERT_TRUE(web->WriteQOD(saved, true));

    TNodRootOwner copy = TNodRoot::Create(false);
    copy->SetRegistry(&registry);
    // A new WEB folder already has its built-in children before anything is loaded, so loading has
    // to merge into them rather than add a second set.
    auto* target = static_cast<TNodFolderWEB*>(TNod::Create(TNodFolderWEB::StaticClass(), "WEB", *copy));
    ASSERT_TRUE(target->LoadFromBuffer(saved));
    TNod* loadedImg = target->ChildById(TWebChild::Img);
    ASSERT_NE(loadedImg, nullptr);
    EXPECT_EQ(loadedImg->ChildCount(), 1u) << "the built-in children are matched, not doubled";
    // Found by its web name, which shows that the stored name came back too: the node itself bears
    // a generated one.
    auto* logo = WebFileFind("my logo.gif", *loadedImg);
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(logo->As<TNodWEBFileImg>(), nullptr);
    EXPECT_EQ(logo->As<TNodWEBFileImg>()->ImageKind(), TWebImageKind::Gif);
    const auto bytes = logo->As<TNodWEBFile>()->Bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), GoodGif());
    auto* page = WebFileFind("page.htm", *target);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->As<TNodWEBFile>()->Trusted()) << "the administrator's mark comes back with the tree";
    EXPECT_EQ(page->As<TNodWEBFile>()->Date(), WebFileFind("page.htm", *web)->As<TNodWEBFile>()->Date());
    root->SetRegistry(nullptr);
}

// The WEB group of the expression language, which the WEB folder gives while it exists: files and folders
// of a web folder found, made, renamed and deleted by their web names, at the folder's levels.
class WebFunctions : public WebFiles {
protected:
    // Evaluates an expression with the WEB folder as its starting node. The reader's level decides
    // what the functions may see and change; tests of ordinary use leave the default.
    TEvalItem Eval(std::string_view text, std::uint8_t reader = kEvalTreeReader)
    {
        TEval eval(text, web, 0xFF);
        return eval.Evaluate(nullptr, nullptr, reader);
    }
    std::string Text(std::string_view text, std::uint8_t reader = kEvalTreeReader)
    {
        return ItemToText(Eval(text, reader));
    }
};

TEST_F(WebFunctions, FilesAndFoldersByTheirWebNames)
{
    // The functions are reached through a pointer in the evaluation context, which is set while a
    // WEB folder exists. Without it the calls below would have nothing behind them.
    EXPECT_EQ(EvalContext().webFunctions, &FuncCallWeb);
    const std::string made = Text("WEBFileCreate(':WEB';'Report 2024.txt';86400)");
    ASSERT_FALSE(made.empty());
    auto* file = WebFileFind("report 2024.txt", *web);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(made, file->GetRootPath());
    EXPECT_EQ(file->As<TNodWEBFile>()->Expires(), 86400);
    // Creating is also finding: case and the leading folder are ignored, and the existing file's
    // path comes back instead of a second file.
    EXPECT_EQ(Text("WEBFileCreate(':WEB';'docs/REPORT 2024.TXT')"), made); // found again, by the last part
    EXPECT_NE(Text("WEBFileCreate(':WEB';'logo.gif')"), "");
    EXPECT_NE(WebFileFind("logo.gif", *web)->As<TNodWEBFileImg>(), nullptr); // an image by its extension
    const std::string folder = Text("WEBFolderCreate(':WEB';'Daily')");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(Text("WEBFolderCreate(':WEB';'daily')"), folder);
    // Files and folders of one web folder share their names, so neither can be made under a name
    // the other has. The answer is then an empty text, not the path of the existing node.
    EXPECT_EQ(Text("WEBFolderCreate(':WEB';'logo.gif')"), ""); // a file has that name
    EXPECT_EQ(Text("WEBFileCreate(':WEB';'Daily')"), ""); // a folder has that name
    EXPECT_TRUE(Eval("WEBFileFolderExists(':WEB';'Daily')").Digital());
    EXPECT_EQ(Text("WEBFileFolderFind(':WEB';'x/Report 2024.txt')"), made);
    EXPECT_EQ(Text("WEBFileFolderFind(':WEB';'nope.txt')"), "");
    EXPECT_TRUE(Eval("WEBFileFolderRename(':WEB';'Report 2024.txt';'Old.txt')").Digital());
    EXPECT_FALSE(Eval("WEBFileFolderExists(':WEB';'Report 2024.txt')").Digital());
    // A refused rename gives false and changes nothing: Old.txt is still there to be deleted
    // below, after an empty name and a taken one were turned down.
    EXPECT_FALSE(Eval("WEBFileFolderRename(':WEB';'Old.txt';'')").Digital());
    EXPECT_FALSE(Eval("WEBFileFolderRename(':WEB';'Old.txt';'logo.gif')").Digital()); // taken
    EXPECT_FALSE(Eval("WEBFileFolderRename(':WEB';'nope.txt';'x.txt')").Digital());
    EXPECT_TRUE(Eval("WEBFileFolderDelete(':WEB';'Old.txt')").Digital());
    EXPECT_FALSE(Eval("WEBFileFolderExists(':WEB';'Old.txt')").Digital());
    EXPECT_FALSE(Eval("WEBFileFolderDelete(':WEB';'Old.txt')").Digital());
    // The deleted file is already gone for the WEB functions before this call, and deleting it
    // again fails. The direct lookup in the tree is made only after the doomed nodes have been
    // reaped.
    root->ReapDoomed();
    EXPECT_EQ(WebFileFind("Old.txt", *web), nullptr);
    EXPECT_EQ(Text("WEBFileCreate(':Nope';'a.txt')"), ""); // no web folder
    EXPECT_EQ(Text("WEBFileCreate(':WEB';'')"), "");
}

TEST_F(WebFunctions, AReaderBelowTheFoldersWriteLevelChangesNothing)
{
    const std::uint8_t guest = 1; // reads the WEB folder, writes nothing there
    EXPECT_EQ(Text("WEBFileCreate(':WEB';'guest.txt')", guest), "");
    EXPECT_EQ(WebFileFind("guest.txt", *web), nullptr);
    // Made with the default reader, so that the guest has an existing file to see and to fail to
    // delete.
    ASSERT_NE(Text("WEBFileCreate(':WEB';'kept.txt')"), "");
    EXPECT_TRUE(Eval("WEBFileFolderExists(':WEB';'kept.txt')", guest).Digital());
    EXPECT_FALSE(Eval("WEBFileFolderDelete(':WEB';'kept.txt')", guest).Digital());
    // A reader who may not read the folder gets false for a file that exists, so false here does
    // not prove that the name is free.
    EXPECT_FALSE(Eval("WEBFileFolderExists(':WEB';'kept.txt')", 0).Digital()); // cannot read the folder
}

} // namespace
