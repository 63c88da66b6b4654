// Library items of the store over the web server: served without a session, typed by their bytes,
// validated by ETag and Last-Modified; and a walk over the pages a user reaches that finds every library
// item they name in the store.

#include "web/WebLib.h"

#include "kernel/BDRess.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "web/WebFixtures.h"

#include <cstdio>
#include <deque>
#include <map>
#include <regex>
#include <set>

namespace {

using WebLib = TWebTest;

std::string ItemText(std::int32_t item)
{
    const auto bytes = StoreItem(item);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct TLibCase {
    const char* path;
    const char* status;
    const char* type; // "" when the answer has none
    std::int32_t item; // whose bytes are the body; 0 for none
};

TEST_F(WebLib, ItemsAreServedWithoutASessionTypedByTheirBytes)
{
    const TLibCase cases[] = {
        { "/WEB/LIB.gif-26610", "200 Ok", "image/gif", 26610 },
        { "/web/lib.GIF-26610", "200 Ok", "image/gif", 26610 },
        // A page that could not tell the kind of a picture says ".jpg": the bytes decide.
        { "/WEB/LIB.jpg-26610", "200 Ok", "image/gif", 26610 },
        { "/WEB/LIB-26610", "200 Ok", "image/gif", 26610 },
        { "/WEB/LIB.js-1774873", "200 Ok", "text/javascript; charset=windows-1252", 1774873 },
        // A number that names no item, or names the middle of one, is not found.
        { "/WEB/LIB.gif-26611", "404 Not Found", "", 0 },
        { "/WEB/LIB.gif-0", "404 Not Found", "", 0 },
        { "/WEB/LIB.js-9999999999", "404 Not Found", "", 0 },
    };
    for (const TLibCase& c : cases) {
        SCOPED_TRACE(c.path);
        const THttpAnswer answer = Get(c.path);
        ASSERT_TRUE(answer.complete);
        EXPECT_EQ(answer.statusLine, std::string("HTTP/1.1 ") + c.status);
        EXPECT_EQ(answer.Header("Content-Type"), c.type);
        EXPECT_EQ(answer.body, c.item != 0 ? ItemText(c.item) : std::string());
        if (c.item != 0) {
            EXPECT_FALSE(answer.body.empty());
            EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
            EXPECT_EQ(answer.Header("ETag"), WebLibETag(c.item));
            // The item's number and the store's digest in sixteen hex digits, quoted.
            EXPECT_TRUE(
                std::regex_match(answer.Header("ETag"), std::regex("\"" + std::to_string(c.item) + "-[0-9a-f]{16}\"")))
                << answer.Header("ETag");
        }
    }
    EXPECT_EQ(sessions->SessionCount(), 0u) << "a library item opens no session";
}

TEST_F(WebLib, OtherPathsOfTheWebFolderAreNoLibraryItems)
{
    for (const char* path : { "/WEB/LIB", "/WEB/LIB.gif", "/WEB/LIB.gif-", "/WEB/LIB.gif-12x", "/WEB/LIBRARY-1",
             "/WEB/LIB.javascript-1774873", "/WEB/LIB.gif-26610-2" }) {
        TWebLibItem item;
        EXPECT_FALSE(WebLibParse(path, item)) << path;
    }
    // And a posted form to a library path is a page request like any other.
    const THttpAnswer posted
        = THttpAnswer::Parse(Exchange("POST /WEB/LIB.gif-26610 HTTP/1.0\r\nContent-Length:3\r\n\r\nx=1"));
    EXPECT_NE(posted.Header("Content-Type"), "image/gif");
}

TEST_F(WebLib, ValidatorsGiveNotModifiedWithoutBody)
{
    const THttpAnswer first = Get("/WEB/LIB.js-1774873");
    ASSERT_EQ(first.statusLine, "HTTP/1.1 200 Ok");
    const std::string tag = first.Header("ETag");
    const std::string modified = first.Header("Last-Modified");
    ASSERT_FALSE(tag.empty());
    ASSERT_FALSE(modified.empty());
    EXPECT_EQ(first.Header("Cache-Control"), "no-cache");

    const struct {
        std::string headers;
        const char* status;
    } cases[] = {
        { "If-None-Match: " + tag + "\r\n", "304 Not Modified" },
        { "If-None-Match: \"x\", W/" + tag + "\r\n", "304 Not Modified" },
        { "If-None-Match: *\r\n", "304 Not Modified" },
        { "If-None-Match: \"other\"\r\n", "200 Ok" },
        // A tag that does not match wins over a date that would.
        { "If-None-Match: \"other\"\r\nIf-Modified-Since: " + modified + "\r\n", "200 Ok" },
        { "If-Modified-Since: " + modified + "\r\n", "304 Not Modified" },
        { "If-Modified-Since: " + SecondsToText(WebLibLastModified() - 1, 10) + "\r\n", "200 Ok" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        const THttpAnswer answer = Get("/WEB/LIB.js-1774873", c.headers);
        EXPECT_EQ(answer.statusLine, std::string("HTTP/1.1 ") + c.status);
        if (std::string_view(c.status) == "304 Not Modified") {
            EXPECT_EQ(answer.body, "");
            EXPECT_EQ(answer.Header("Content-Length"), "0");
            EXPECT_EQ(answer.Header("ETag"), tag);
        } else {
            EXPECT_EQ(answer.body, ItemText(1774873));
        }
    }
    // HEAD says the length and sends no body.
    const THttpAnswer head = THttpAnswer::Parse(Exchange("HEAD /WEB/LIB.gif-30478 HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(StoreItem(30478).size()));
    EXPECT_EQ(head.body, "");
}

TEST_F(WebLib, ItemsFollowEachOtherOnAKeptAliveConnection)
{
    TTestCv* cv = nullptr;
    const std::string both = Exchange("GET /WEB/LIB.gif-26610 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n"
                                      "GET /WEB/LIB.gif-26704 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n",
        &cv);
    const THttpAnswer first = THttpAnswer::Parse(both);
    ASSERT_TRUE(first.complete);
    const std::size_t length = std::stoul(first.Header("Content-Length"));
    const std::string rest = first.body.substr(length);
    EXPECT_EQ(first.body.substr(0, length), ItemText(26610));
    const THttpAnswer second = THttpAnswer::Parse(rest);
    EXPECT_EQ(second.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_EQ(second.body, ItemText(26704));
    EXPECT_TRUE(Alive(cv));
}

// Every page a user reaches from the start page, by the links of the pages, names only library items
// that the store holds: pictures, scripts and style sheets.
TEST_F(WebLib, EveryPageReachedNamesOnlyItemsOfTheStore)
{
    const std::string basic = "Authorization: Basic " + StrToBase64("Admin:" + std::string(kAdminPassword)) + "\r\n";
    const std::regex libRef(R"(/WEB/LIB(\.[A-Za-z]+)?-(\d+))", std::regex::icase);
    const std::regex link(R"((?:href|src|action)\s*=\s*["']?(/[^"' >]*))", std::regex::icase);
    std::deque<std::string> toVisit { "/", "/System/User", "/System/Session", "/Net" };
    for (int n = 1; n <= 3; ++n) toVisit.push_back("/System/User/U" + std::to_string(n));
    std::set<std::string> seen;
    std::map<std::string, std::string> missing; // item URL -> the page that named it
    std::set<std::string> named;
    int pages = 0;
    // The login page, seen without credentials, needs its pictures too.
    for (bool withCredentials : { false, true }) {
        std::deque<std::string> queue = withCredentials ? toVisit : std::deque<std::string> { "/" };
        seen.clear();
        while (!queue.empty() && pages < 80) {
            const std::string path = queue.front();
            queue.pop_front();
            if (!seen.insert(path).second) continue;
            const THttpAnswer answer = Get(path, withCredentials ? basic : std::string());
            ++pages;
            ASSERT_TRUE(answer.complete) << path;
            const std::string& body = answer.body;
            for (std::sregex_iterator it(body.begin(), body.end(), libRef), end; it != end; ++it) {
                const std::string url = (*it)[0];
                named.insert(url);
                if (StoreItem(std::stol((*it)[2])).empty()) missing.emplace(url, path);
            }
            for (std::sregex_iterator it(body.begin(), body.end(), link), end; it != end; ++it) {
                std::string target = (*it)[1];
                target = target.substr(0, target.find('?'));
                target = std::regex_replace(target, std::regex(R"(^/WSID\d{10})"), "");
                if (target.empty() || target.find("/WEB/LIB") != std::string::npos
                    || target.find("-32767") != std::string::npos)
                    continue;
                queue.push_back(target);
            }
        }
    }
    EXPECT_GE(named.size(), 10u) << "the walk reached too few pages to mean anything (" << pages << " pages)";
    for (const auto& [url, from] : missing) ADD_FAILURE() << url << " named by " << from << " is not in the store";
}

} // namespace

namespace {

// The script functions that the page writers call from attributes and page scripts, and the library
// that a page using them loads: each must define them.
struct TScriptFunction {
    const char* name;
    std::int32_t library;
};

TEST(WebLibScripts, EveryFunctionThePagesCallIsDefinedInTheLibraryTheyLoad)
{
    constexpr std::int32_t base = 1774873, shell = 1891413, utilities = 1944576, calendar = 1913545, seconds = 1951035,
                           colorPicker = 1978621, linearCoef = 1921123, keyboard = 1987552;
    const TScriptFunction functions[] = {
        { "_FieldGet", base },
        { "_RemoveItemFromURL", base },
        { "_URLChangeIdService", base },
        { "_GetPosY", base },
        { "WSrcLoad", base },
        { "WSrcReLoad", base },
        { "WFrameSubmit", base },
        { "WPrint", base },
        { "WDD1", base },
        { "WDD2", base },
        { "WDD3", base },
        { "WGUIInit", shell },
        { "WGUIOpenSubWindow", shell },
        { "WGUICloseSubWindow", shell },
        { "WOnStructureChange", shell },
        { "WParamShowHide", shell },
        { "WAutoHideForm", shell },
        { "WMSlideOnClick", shell },
        { "WProcessDependent", base },
        { "WFormCopyTo", utilities },
        { "WCalendar", calendar },
        { "WCalendarDoClose", calendar },
        { "WFctTimeToSec", seconds },
        { "WColorPicker", colorPicker },
        { "WFnctAff", linearCoef },
        { "VKbInit", keyboard },
    };
    for (const TScriptFunction& function : functions) {
        const std::string script = ItemText(function.library);
        EXPECT_NE(script.find("function " + std::string(function.name) + "("), std::string::npos)
            << function.name << " is not defined by the library " << function.library;
    }
}

} // namespace

// The controls' packages come from their files beside the program, read again when a file changes.
TEST_F(WebLib, AControlsPackageIsServedFromItsFileBesideTheProgram)
{
    TTempFolder folder;
    SetProgramFolder(folder.Path());
    const std::string package = std::string("manifest\0\x01 and a library", 24) + std::string(100000, 'p');
    folder.Write("controls/plotwing.pkg", package);

    const THttpAnswer first = Get("/WEB/LIB.cab-853670");
    EXPECT_EQ(first.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_EQ(first.body, package);
    EXPECT_EQ(first.Header("Content-Type"), "application/vnd.ms-cab-compressed");
    const std::string tag = first.Header("ETag");
    EXPECT_TRUE(std::regex_match(tag, std::regex("\"853670-[0-9a-f]{16}\""))) << tag;
    EXPECT_EQ(Get("/WEB/LIB.cab-853670", "If-None-Match: " + tag + "\r\n").statusLine, "HTTP/1.1 304 Not Modified");
    // The program's start date says nothing of a package's file, replaced since.
    EXPECT_EQ(Get("/WEB/LIB.cab-853670", "If-Modified-Since: " + first.Header("Last-Modified") + "\r\n").statusLine,
        "HTTP/1.1 200 Ok");

    const std::string replaced = package + "v2";
    folder.Write("controls/plotwing.pkg", replaced);
    const THttpAnswer second = Get("/WEB/LIB.cab-853670", "If-None-Match: " + tag + "\r\n");
    EXPECT_EQ(second.statusLine, "HTTP/1.1 200 Ok");
    EXPECT_EQ(second.body, replaced);
    EXPECT_NE(second.Header("ETag"), tag);

    // The operating control's package is not installed here; without its file the graph control's is gone too.
    EXPECT_EQ(Get("/WEB/LIB.cab-243544").statusLine, "HTTP/1.1 404 Not Found");
    ASSERT_EQ(std::remove(folder.File("controls/plotwing.pkg").c_str()), 0);
    EXPECT_EQ(Get("/WEB/LIB.cab-853670").statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(sessions->SessionCount(), 0u) << "a package opens no session";
    SetProgramFolder("");
}
