/*
 * Drives the road from a start address to live controls: AcxPrepare runs against an in-memory
 * server, and the registrations it returns are loaded, given parameters and unloaded through
 * TAcxLoadedControl. The fixture holds what that road reads, bodies by URL and the list of known
 * digests, and a test changes these before the call to steer the outcome. A scripted operator
 * records questions and refusals, so a test can check them beside the result. Window sizes and
 * HTTP answers are checked by themselves, and the real socket code runs against a one-connection
 * server on the loopback.
 */
#include "acxhost/AcxHost.h"

#include "acxhost/AcxPackage.h"
#include "kernel/K2Sha256.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Must stay equal to the classid in SamplePage: the package is built for this class, and a page
// naming another one is refused. The first two bytes of the array are the fourth group of the text
// form, 915D.
constexpr TGuid kSampleClass { 0x0D0E5A11, 0x7C3B, 0x4E2A, { 0x91, 0x5D, 0x6A, 0x2F, 0x0B, 0x83, 0xC4, 0x17 } };

// Reads in binary so that a library's bytes arrive unchanged. A file that cannot be opened gives
// an empty string, not an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The user's folders pointed at a scratch folder for the test's life.
class TUserHome {
public:
    // Sets both variables for the whole process, so two of these may only be nested, the inner one
    // ending first.
    explicit TUserHome(const TTempFolder& folder)
    {
        for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME" }) {
            // Copied into a string at once, because the setenv calls below may invalidate the
            // pointer getenv gave. A variable that was not set gets no entry.
            if (const char* old = std::getenv(name)) m_old[name] = old;
        }
        ::setenv("XDG_CONFIG_HOME", (folder.Path() + "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder.Path() + "data").c_str(), 1);
    }
    // Puts back the values found at construction. For a home nested in the fixture's, those are
    // the fixture's scratch paths, not the user's own.
    ~TUserHome()
    {
        for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME" }) {
            // A missing entry means the variable was unset before, which is not the same as set to
            // an empty value, so it is removed again.
            if (m_old.contains(name))
                ::setenv(name, m_old[name].c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    std::map<std::string, std::string> m_old;
};

// The page a server writes for the sample control, with its parameters in this order.
std::string SamplePage(std::string_view params, std::string_view codebase = "/WEB/LIB.cab-853670#Version=1,0,0,0")
{
    // The markup is uneven on purpose of the test: carriage returns between attributes, quoted and
    // bare values, one size in percent and one in pixels. The parameters go inside the OBJECT,
    // ahead of the link.
    return "<html><body><OBJECT classid=\"clsid:0D0E5A11-7C3B-4E2A-915D-6A2F0B83C417\" \r align=center\r space=0\r "
           "codebase=\""
        + std::string(codebase) + "\"\r width=\"50%\" height=300>" + std::string(params)
        + "<a href=\"dorvan-acx:http://PC12:8080/vexo/GRAPH-1\">open</a></OBJECT></body></html>";
}

// The operator of a test: answers the server's question as told, keeps what it was asked and told.
class TTestOperator final : public TAcxOperator {
public:
    explicit TTestOperator(bool agrees)
        : m_agrees(agrees)
    { }
    bool ConfirmServer(const std::string& server) override
    {
        // Recorded before the answer is given, so a question answered with no is counted too.
        asked.push_back(server);
        return m_agrees;
    }
    void Refuse(const std::string& why) override { refusals.push_back(why); }

    std::vector<std::string> asked;
    std::vector<std::string> refusals;

private:
    bool m_agrees;
};

// A server of pages and packages by URL, and the settings of a host built with the sample's package.
class AcxHostRoad : public ::testing::Test {
public:
    // The folder is made before the home that points into it, by the order in which the members
    // are declared.
    AcxHostRoad()
        : m_home(m_folder)
    {
        // The macro gives the path of the built sample library; its bytes become the only file of
        // the package.
        const TAcxPackageFile library { "libsample.so", ReadAll(DORVAN_SAMPLE_CONTROL) };
        package = AcxPackageBytes(kSampleClass, "SampleControl", "1,0,0,0", std::span(&library, 1));
        digest = Sha256Hex(package);
        // A view into digest, not a copy, so digest must neither change nor go away while the
        // settings are in use.
        known[0] = digest;
        settings.knownPackages = known;
        // These two folders lie under the paths TUserHome put in the XDG variables. Keep the two
        // in step, or the host's settings and the environment will name different places.
        settings.configFolder = m_folder.Path() + "config/dorvan";
        settings.dataFolder = m_folder.Path() + "data/dorvan";
        // Stands in for the network. It looks in served at the time of the call, so a test may
        // change pages after the fixture is built. It captures this, so the settings must not be
        // used after the fixture is gone.
        settings.fetch
            = [this](const TAcxUrl& url, const TAcxFetchLimits& limits, std::string& body, std::string& why) {
                  // Noted before the lookup, so fetches that fail are in the list as well.
                  fetched.push_back(url.Text());
                  const auto found = served.find(url.Text());
                  if (found == served.end()) {
                      why = "the server answered 404 Not Found";
                      return false;
                  }
                  // A body of exactly maxBytes still passes.
                  if (found->second.size() > limits.maxBytes) {
                      why = "the server's answer is larger than the host takes";
                      return false;
                  }
                  body = found->second;
                  return true;
              };
        // The key is the start address without its dorvan-acx: prefix. The parameters mix quoted
        // and bare values and both cases of the tag, and the last one names a property the sample
        // control does not have.
        served["http://PC12:8080/WSID0000000012/vexo/GRAPH-1"]
            = SamplePage("<PARAM NAME=\"HostAdd\" VALUE=\"IzEy@PC12:8080@2|0||d:\\data|\"><PARAM NAME=Language VALUE=7>"
                         "<param name=Unknown value=1>");
        served["http://PC12:8080/WEB/LIB.cab-853670"] = package;
    }

    bool AnythingInstalled() const { return m_folder.Exists("data/dorvan/controls"); }

    // Declared before m_home, which reads its path on construction. Destruction runs the other
    // way, so the environment is put back before the folder object ends.
    TTempFolder m_folder;
    TUserHome m_home;
    std::string package;
    std::string digest;
    std::array<std::string_view, 1> known {};
    TAcxHostSettings settings;
    // Bodies by the full text of their URL; an address without an entry answers 404.
    std::map<std::string, std::string> served;
    std::vector<std::string> fetched;
};

constexpr std::string_view kStart = "dorvan-acx:http://PC12:8080/WSID0000000012/vexo/GRAPH-1";

// Walks the whole road twice in one scratch folder: the first run has to ask, fetch and install,
// the second has to find all of that already done.
TEST_F(AcxHostRoad, AConfirmedServersControlIsInstalledMadeAndGivenItsParametersInPageOrder)
{
    TTestOperator host(true);
    auto prepared = AcxPrepare(kStart, host, settings);
    ASSERT_TRUE(prepared.has_value()) << (host.refusals.empty() ? "" : host.refusals[0]);
    EXPECT_EQ(host.asked, std::vector<std::string> { "PC12:8080" });
    EXPECT_TRUE(prepared->Installed());
    // The page writes the version as 1,0,0,0, but the folder is named 1.0.0.0.
    EXPECT_EQ(prepared->controls[0].registration.library,
        m_folder.Path() + "data/dorvan/controls/0D0E5A11-7C3B-4E2A-915D-6A2F0B83C417/1.0.0.0/libsample.so");
    EXPECT_EQ(AcxWindowTitle(*prepared), "PC12:8080 - SampleControl");
    // The page asks for 50% of the default width of 800, so 400; the height of 300 is in pixels
    // and is taken as it stands.
    EXPECT_EQ(AcxWindowSide(prepared->controls[0].object.width, kAcxDefaultWidth), 400);
    EXPECT_EQ(AcxWindowSide(prepared->controls[0].object.height, kAcxDefaultHeight), 300);

    std::string why;
    auto control = TAcxLoadedControl::Load(prepared->controls[0].registration, why);
    ASSERT_NE(control, nullptr) << why;
    std::vector<std::string> skipped;
    control->PutParams(prepared->controls[0].object.params, skipped);
    // Only names the control does not know are reported. Language is a known name, so its bad
    // value 7 does not put it in this list.
    EXPECT_EQ(skipped, std::vector<std::string> { "Unknown" });
    // Names are matched without regard to case: the page wrote HostAdd.
    EXPECT_EQ(control->Get("hostadd"), "IzEy@PC12:8080@2|0||d:\\data|");
    EXPECT_EQ(control->Get("Language"), "0") << "\"7\" is no language";
    // An unknown name gives no value at all, which sets it apart from a property that reads "0".
    EXPECT_EQ(control->Get("Nothing"), std::nullopt);
    ASSERT_EQ(control->SetContainer(nullptr, 400, 300), kComOk);
    // Once it has a container the control wants to be pumped; the single Pump that follows
    // accounts for the one tick read back.
    EXPECT_EQ(control->NextDeadline(), 10);
    ASSERT_EQ(control->Pump(), kComOk);
    EXPECT_EQ(control->Get("Ticks"), "1");
    EXPECT_TRUE(control->Unload(why)) << why;

    // Met and installed: the second road asks nothing and fetches the page only.
    TTestOperator again(false);
    // Emptied so that the last check sees the second road's fetches alone. The new operator would
    // say no, so success also shows that nobody was asked.
    fetched.clear();
    prepared = AcxPrepare(kStart, again, settings);
    ASSERT_TRUE(prepared.has_value()) << (again.refusals.empty() ? "" : again.refusals[0]);
    EXPECT_TRUE(again.asked.empty());
    EXPECT_FALSE(prepared->Installed());
    EXPECT_EQ(fetched, std::vector<std::string> { "http://PC12:8080/WSID0000000012/vexo/GRAPH-1" });
}

// Both elements name the same class and package, so the road has to share the question, the
// download and the installation, yet keep the parameters apart.
TEST_F(AcxHostRoad, APageOfTwoControlsAsksOnceInstallsOnceAndMakesEachWithItsOwnParameters)
{
    const std::string object = "<OBJECT classid=\"clsid:0D0E5A11-7C3B-4E2A-915D-6A2F0B83C417\" "
                               "codebase=\"/WEB/LIB.cab-853670#Version=1,0,0,0\" width=200 height=100>";
    served["http://PC12:8080/WSID0000000012/vexo/GRAPH-1"] = "<html><body>" + object
        + "<param name=Language value=2></OBJECT>" + object + "<param name=Language value=3></OBJECT></body></html>";
    TTestOperator host(true);
    const auto prepared = AcxPrepare(kStart, host, settings);
    ASSERT_TRUE(prepared.has_value()) << (host.refusals.empty() ? "" : host.refusals[0]);
    EXPECT_EQ(host.asked, std::vector<std::string> { "PC12:8080" });
    ASSERT_EQ(prepared->controls.size(), 2u);
    EXPECT_TRUE(prepared->controls[0].installed);
    EXPECT_FALSE(prepared->controls[1].installed) << "the first element installed the class";
    // The second element finds the class just installed by the first, so the package is not
    // fetched again.
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "http://PC12:8080/WEB/LIB.cab-853670"), 1);
    // One name for each element, repeats included, joined with commas.
    EXPECT_EQ(AcxWindowTitle(*prepared), "PC12:8080 - SampleControl, SampleControl");

    std::string why;
    std::vector<std::unique_ptr<TAcxLoadedControl>> controls;
    for (const TAcxPreparedControl& each : prepared->controls) {
        controls.push_back(TAcxLoadedControl::Load(each.registration, why));
        ASSERT_NE(controls.back(), nullptr) << why;
        std::vector<std::string> skipped;
        // Each control gets the parameters of its own element; were the lists shared, both would
        // read the same Language below.
        controls.back()->PutParams(each.object.params, skipped);
    }
    EXPECT_EQ(controls[0]->Get("Language"), "2");
    EXPECT_EQ(controls[1]->Get("Language"), "3");
    // One library, two objects: it goes only once neither is held.
    controls[0]->Release();
    // Releasing the same control again must not use up the hold of the other one: the Unload that
    // follows still finds the library in use.
    controls[0]->Release();
    EXPECT_FALSE(controls[0]->Unload(why)) << "the second control still lives in the library";
    EXPECT_NE(why.find("stays loaded"), std::string::npos) << why;
    // Unloads without a Release beforehand. With this last object gone, the Unload that failed for
    // the first control can be tried again and succeeds.
    EXPECT_TRUE(controls[1]->Unload(why)) << why;
    EXPECT_TRUE(controls[0]->Unload(why)) << why;

    // A page refused whole: its second element names a class registered nowhere and no package.
    served["http://PC12:8080/WSID0000000012/vexo/GRAPH-1"] = "<html><body>" + object
        + "</OBJECT><OBJECT classid=\"clsid:C9F03B52-E14A-4A86-8D71-3B6A2E95D0C4\"></OBJECT></body></html>";
    // The first element alone would pass, since its class is installed by now. The second one
    // still makes the whole call return nothing, with a single refusal.
    TTestOperator second(true);
    EXPECT_FALSE(AcxPrepare(kStart, second, settings).has_value());
    ASSERT_EQ(second.refusals.size(), 1u);
    EXPECT_EQ(second.refusals[0],
        "The class C9F03B52-E14A-4A86-8D71-3B6A2E95D0C4 is not registered and the page names no package");
}

TEST_F(AcxHostRoad, ParametersArePutInPageOrderTheLastOfANameWinning)
{
    TTestOperator host(true);
    struct TCase {
        const char* params;
        const char* language;
    };
    // In the first case 3 is put and then x, and x is no language, so the property reads "0": a
    // bad last value still overrides a good earlier one. The second case puts them the other way
    // round and ends at 3. Differing case does not make them separate names.
    const TCase cases[] = {
        { "<param name=Language value=3><param name=language value=x>", "0" },
        { "<param name=language value=x><param name=LANGUAGE value=3>", "3" },
        { "<param name=Language value=2>", "2" },
    };
    // The fixture's folder is kept between cases, so the first case installs the control and the
    // later ones find it there.
    for (const TCase& c : cases) {
        served["http://PC12:8080/WSID0000000012/vexo/GRAPH-1"] = SamplePage(c.params);
        const auto prepared = AcxPrepare(kStart, host, settings);
        ASSERT_TRUE(prepared.has_value()) << c.params;
        std::string why;
        auto control = TAcxLoadedControl::Load(prepared->controls[0].registration, why);
        ASSERT_NE(control, nullptr) << why;
        std::vector<std::string> skipped;
        control->PutParams(prepared->controls[0].object.params, skipped);
        EXPECT_EQ(control->Get("Language"), c.language) << c.params;
    }
}

// Every refusal says why, installs nothing and registers nothing.
TEST_F(AcxHostRoad, ARefusedRoadSaysWhyAndInstallsNothing)
{
    // A case is a start address, the operator's answer and an optional change to the fixture
    // before the road is taken. The last field need only be the beginning of the refusal.
    struct TCase {
        const char* name;
        std::string start;
        bool agrees;
        std::function<void(AcxHostRoad&)> change;
        const char* why;
    };
    const std::string page = "http://PC12:8080/WSID0000000012/vexo/GRAPH-1";
    // The cases follow the road's stages: address, operator, page, package. Extra zero bytes at
    // the package's end are enough to change its digest. The "no page" case starts with a plain
    // http address, so the dorvan-acx: prefix is not required.
    const TCase cases[] = {
        { "https", "dorvan-acx:https://PC12:8080/vexo/GRAPH-1", true, nullptr,
            "The address is refused: only http addresses are opened" },
        { "ftp", "ftp://PC12/x", true, nullptr, "The address is refused: only http addresses are opened" },
        { "not confirmed", std::string(kStart), false, nullptr,
            "The server PC12:8080 was not accepted: no control of it is opened" },
        { "digest not in the list", std::string(kStart), true,
            [](AcxHostRoad& road) { road.served["http://PC12:8080/WEB/LIB.cab-853670"] += std::string(512, '\0'); },
            "The package http://PC12:8080/WEB/LIB.cab-853670 is not one this host was built with: not installed" },
        { "no list at all", std::string(kStart), true, [](AcxHostRoad& road) { road.settings.knownPackages = {}; },
            "The package http://PC12:8080/WEB/LIB.cab-853670 is not one this host was built with: not installed" },
        { "unregistered class, no package", std::string(kStart), true,
            [page](AcxHostRoad& road) { road.served[page] = SamplePage("", ""); },
            "The class 0D0E5A11-7C3B-4E2A-915D-6A2F0B83C417 is not registered and the page names no package" },
        { "package on another server", std::string(kStart), true,
            [page](AcxHostRoad& road) { road.served[page] = SamplePage("", "http://evil:80/x.pkg#Version=1,0,0,0"); },
            "The package of 0D0E5A11-7C3B-4E2A-915D-6A2F0B83C417 is refused: it is not on the page's server" },
        { "package of another class", std::string(kStart), true,
            [page](AcxHostRoad& road) {
                std::string other = SamplePage("");
                // Changes only the class on the page, 0D0E5A11 to 0D0E5A19. The package stays as
                // it was and its digest is still in the list, so the refusal comes from comparing
                // the classes.
                other.replace(other.find("0D0E5A11"), 8, "0D0E5A19");
                road.served[page] = other;
            },
            "The package http://PC12:8080/WEB/LIB.cab-853670 holds another class than the page's" },
        { "no package served", std::string(kStart), true,
            [](AcxHostRoad& road) { road.served.erase("http://PC12:8080/WEB/LIB.cab-853670"); },
            "The package http://PC12:8080/WEB/LIB.cab-853670 cannot be fetched: the server answered 404 Not Found" },
        { "no page", "http://PC12:8080/nothing", true, nullptr,
            "The page of PC12:8080 cannot be read: the server answered 404 Not Found" },
        { "no OBJECT", std::string(kStart), true, [page](AcxHostRoad& road) { road.served[page] = "<html></html>"; },
            "The page of PC12:8080 places no control: " },
    };
    for (const TCase& c : cases) {
        TTempFolder folder;
        // A fresh home for each case, so nothing left by one can affect the checks of the next. It
        // ends with the loop body and gives the variables back to the fixture's home.
        TUserHome home(folder);
        settings.configFolder = folder.Path() + "config/dorvan";
        settings.dataFolder = folder.Path() + "data/dorvan";
        // The changes work on the fixture itself, so the pages and the list are saved here and put
        // back at the end of the loop body.
        const auto kept = served;
        const auto keptList = settings.knownPackages;
        if (c.change) c.change(*this);
        TTestOperator host(c.agrees);
        EXPECT_FALSE(AcxPrepare(c.start, host, settings).has_value()) << c.name;
        // Exactly one refusal: a road that fails must neither stay silent nor report twice. This
        // also guards the index used next.
        ASSERT_EQ(host.refusals.size(), 1u) << c.name;
        // Compares only as many characters as the case gives, so the "no OBJECT" case, ending in a
        // colon and a space, leaves the detail after it open.
        EXPECT_EQ(host.refusals[0].substr(0, std::string_view(c.why).size()), c.why) << c.name;
        EXPECT_FALSE(folder.Exists("data/dorvan/controls")) << c.name;
        EXPECT_FALSE(ComRegisteredClass(kSampleClass).has_value()) << c.name;
        served = kept;
        settings.knownPackages = keptList;
    }
}

// A class registered by a library the host did not install (a build's, another program's) is not loaded: the
// verified package is installed in its place.
TEST_F(AcxHostRoad, AClassRegisteredOutsideTheHostsFolderIsReplacedByTheVerifiedPackage)
{
    TComRegistration foreign;
    foreign.classId = kSampleClass;
    foreign.name = "SampleControl";
    // Lies outside the settings' data folder, which is what sets this registration apart: class,
    // name and version all match the sample's package.
    foreign.library = "/tmp/elsewhere/libsample.so";
    foreign.version = "1,0,0,0";
    ASSERT_TRUE(ComRegisterClass(foreign));
    TTestOperator host(true);
    const auto prepared = AcxPrepare(kStart, host, settings);
    ASSERT_TRUE(prepared.has_value()) << (host.refusals.empty() ? "" : host.refusals[0]);
    EXPECT_TRUE(prepared->Installed());
    EXPECT_TRUE(prepared->controls[0].registration.library.starts_with(m_folder.Path() + "data/dorvan/controls/"));
}

TEST(AcxWindow, TheWindowTakesTheObjectsSizeInPixelsOrPercentOfTheDefault)
{
    struct TCase {
        TAcxSize size;
        int side;
    };
    // No size gives the default of 800, and a percentage is taken of it. The result is kept
    // between 16 and 8192: 1% would be 8 and is raised to 16, and 100000 is cut to 8192.
    const TCase cases[] = {
        { { 0, false }, 800 },
        { { 640, false }, 640 },
        { { 100, true }, 800 },
        { { 50, true }, 400 },
        { { 1, true }, 16 },
        { { 100000, false }, 8192 },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(AcxWindowSide(c.size, kAcxDefaultWidth), c.side) << c.size.value << (c.size.percent ? "%" : "");
}

TEST(AcxFetch, AnAnswerGivesItsBodyOnlyWhenWholeAndWithinTheBound)
{
    struct TCase {
        std::string answer;
        bool ok;
        std::string result; // the body, or why
    };
    // The bound is 16 bytes. A stated length of 3 takes "hel" from a longer body, and without a
    // length the body runs to the end of the answer. A length of 99 is refused as too large
    // although no body follows, so the bound is checked before completeness. Two differing lengths
    // are refused, not resolved by picking one.
    const TCase cases[] = {
        { "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, "hello" },
        { "HTTP/1.1 200 OK\r\ncontent-length:3\r\n\r\nhello", true, "hel" },
        { "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nuntil closed", true, "until closed" },
        { "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, "the server answered 404 Not Found" },
        { "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", false, "the server's answer was cut short" },
        { "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", false, "the server's answer is larger than the host takes" },
        { "HTTP/1.1 200 OK\r\n\r\n" + std::string(20, 'x'), false,
            "the server's answer is larger than the host takes" },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
            "the server's answer is sent in a form the host does not read" },
        { "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false,
            "the server's answer gives no readable length" },
        { "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, "the server's answer gives no readable length" },
        { "SSH-2.0-OpenSSH\r\n\r\n", false, "the server's answer is not HTTP" },
        { "HTTP/1.1 200 OK\r\nno end of the headers", false, "the server's answer is not HTTP" },
    };
    for (const TCase& c : cases) {
        std::string body;
        std::string why;
        EXPECT_EQ(AcxHttpAnswerBody(c.answer, 16, body, why), c.ok) << c.answer;
        // The one column holds the body for a good answer and the reason for a bad one.
        EXPECT_EQ(c.ok ? body : why, c.result) << c.answer;
    }
}

// A listening socket on the loopback that answers each connection with `answer` (or never, when empty).
class TOneAnswerServer {
public:
    // The socket is listening before the thread starts, so a client may connect as soon as the
    // constructor returns; the connection waits in the queue until it is accepted.
    explicit TOneAnswerServer(std::string answer)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        // The port stays zero, so the system picks a free one, and getsockname reads it back
        // below.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        ::listen(m_listener, 4);
        // The answer is captured by copy, since the parameter is gone once the constructor
        // returns. The thread also uses this object, so the object must stay in place until the
        // destructor has joined it.
        m_thread = std::thread([this, answer] {
            // Accepts a single connection, after which the thread ends.
            const int peer = ::accept(m_listener, nullptr, nullptr);
            // Taken when the destructor shuts the listener down before a client has come.
            if (peer < 0) return;
            char buffer[4096];
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            // Filled before the answer is sent, so a test that has received the answer can compare
            // the request.
            if (n > 0) request.assign(buffer, static_cast<std::size_t>(n));
            // The client may close before a large answer is all sent. MSG_NOSIGNAL turns that into
            // a failed send; otherwise SIGPIPE would end the test program.
            if (!answer.empty()) {
                (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
            } else {
                char wait = 0;
                (void)::recv(peer, &wait, 1, 0); // until the host gives up and closes
            }
            ::close(peer);
        });
    }
    // The shutdown wakes a thread still waiting in accept, so the join cannot hang on it. The
    // descriptor is closed only after the join, while nobody uses it any more.
    ~TOneAnswerServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    std::uint16_t port = 0;
    std::string request;

private:
    int m_listener = -1;
    std::thread m_thread;
};

TEST(AcxFetch, TheGetAsksThePathOfItsServerAndGivesUpAtItsTimeOut)
{
    std::string why;
    std::string body;
    {
        // The answer's length ends the read, whether or not the server closes.
        TOneAnswerServer server("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage");
        // The query and its %20 must reach the server as written, neither decoded nor encoded a
        // second time.
        const TAcxUrl url { "127.0.0.1", server.port, "/WSID0000000012/vexo/GRAPH-1?a=b%20c" };
        ASSERT_TRUE(AcxHttpGet(url, { 1024, 5000 }, body, why)) << why;
        EXPECT_EQ(body, "page");
        // Compared as a whole, so a changed, added or reordered header fails here. Host carries
        // the port as well.
        EXPECT_EQ(server.request,
            "GET /WSID0000000012/vexo/GRAPH-1?a=b%20c HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port)
                + "\r\nUser-Agent: DorvanAcxHost\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    }
    {
        // An empty answer makes the server take the request and then send nothing, so only the
        // client's own time limit can end the read.
        TOneAnswerServer silent("");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(AcxHttpGet({ "127.0.0.1", silent.port, "/" }, { 1024, 300 }, body, why));
        EXPECT_EQ(why, "the server 127.0.0.1:" + std::to_string(silent.port) + " did not answer in time");
        // A wide margin over the limit of 300: it catches a read that hangs without failing on a
        // slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    {
        // No length is given, so the bound of 1000 has to stop the read while the body is still
        // arriving.
        TOneAnswerServer large("HTTP/1.1 200 OK\r\n\r\n" + std::string(100000, 'x'));
        EXPECT_FALSE(AcxHttpGet({ "127.0.0.1", large.port, "/" }, { 1000, 5000 }, body, why));
        EXPECT_EQ(why, "the server's answer is larger than the host takes");
    }
}

} // namespace
