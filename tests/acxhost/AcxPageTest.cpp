#include "acxhost/AcxPage.h"

#include <gtest/gtest.h>

namespace {

// The graph folder's control page as the program writes it (the OBJECT tag's lines end with CR).
constexpr std::string_view kGraphPage
    = "<html><head><title>Graphic</title></head><body>"
      "<OBJECT classid=\"clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73\" \r align=center\r space=0\r "
      "codebase=\"/WEB/LIB.cab-853670#Version=1,0,0,0\"\r width=\"100%\" height=\"100%\">"
      "<param name=HostAdd value=\"IzEy@PC12:8080@2|0||d:\\data|\">"
      "<param name=language value=\"0\">"
      "<param name=AcxParams value=\"GRPH=7|NOP=\">"
      "<a href=\"dorvan-acx:http://PC12:8080/vexo/GRAPH\">Open with the Dorvan control host</a>"
      "</OBJECT></body></html>";

} // namespace

TEST(AcxPage, TheGraphPagesObjectIsReadWithItsParametersInPageOrder)
{
    std::string why;
    const auto object = AcxReadObject(kGraphPage, why);
    ASSERT_TRUE(object.has_value()) << why;
    EXPECT_EQ(GuidText(object->classId), "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73");
    EXPECT_EQ(object->codebase, "/WEB/LIB.cab-853670");
    EXPECT_EQ(object->version, "1,0,0,0");
    EXPECT_EQ(object->width.value, 100);
    EXPECT_TRUE(object->width.percent);
    EXPECT_EQ(object->height.value, 100);
    const std::vector<std::pair<std::string, std::string>> expected { { "HostAdd", "IzEy@PC12:8080@2|0||d:\\data|" },
        { "language", "0" }, { "AcxParams", "GRPH=7|NOP=" } };
    EXPECT_EQ(object->params, expected);
}

TEST(AcxPage, AttributesAreReadAsABrowserReadsThem)
{
    std::string why;
    const auto object = AcxReadObject(
        "<!-- <OBJECT classid=\"clsid:00000000-0000-0000-0000-000000000000\"> -->"
        "<object CLASSID='clsid:{a4d1e870-6c25-4f9b-b3d2-17e9f05c6b48}' "
        "codebase=/WEB/LIB.cab-243544#version=-1,-1,-1,-1 "
        "WIDTH=640 height=480px>\n<PARAM NAME=\"AcxParams\" VALUE=\"a &amp; b &quot;c&quot; &#233;&#x41;&#9731; &x;\">"
        "<param value=ignored><param name=Empty><!-- <param name=Hidden value=1> --><param name=Last value=x></object>"
        "<param name=After value=1>",
        why);
    ASSERT_TRUE(object.has_value()) << why;
    EXPECT_EQ(GuidText(object->classId), "A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48");
    EXPECT_EQ(object->version, "-1,-1,-1,-1");
    EXPECT_EQ(object->width.value, 640);
    EXPECT_FALSE(object->width.percent);
    EXPECT_EQ(object->height.value, 480);
    const std::vector<std::pair<std::string, std::string>> expected { { "AcxParams",
                                                                          "a & b \"c\" \xE9"
                                                                          "A? &x;" },
        { "Empty", "" }, { "Last", "x" } };
    EXPECT_EQ(object->params, expected);
}

TEST(AcxPage, APageWithoutAReadableObjectSaysWhy)
{
    const std::string tooMany = "<OBJECT classid=\"clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73\">" + [] {
        std::string params;
        for (std::size_t i = 0; i <= kMaxParams; ++i) params += "<param name=p" + std::to_string(i) + " value=1>";
        return params;
    }();
    const std::pair<std::string, const char*> cases[] = {
        { "<html>no control</html>", "the page holds no OBJECT element" },
        { "<OBJECTION>", "the page holds no OBJECT element" },
        { "<!-- <OBJECT classid=\"clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73\">", "the page holds no OBJECT element" },
        { "<OBJECT codebase=\"/WEB/LIB.cab-853670\">", "the OBJECT element names no class" },
        { "<OBJECT classid=\"clsid:not-a-guid\">", "the OBJECT element names no class" },
        { "<OBJECT classid=\"clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73\"", "a tag is not closed" },
        { "<OBJECT classid=\"clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73>", "an attribute's quote is not closed" },
        { "<OBJECT classid=\"clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73\"><param name=\"x",
            "an attribute's quote is not closed" },
        { tooMany, "the OBJECT element has too many parameters" },
    };
    for (const auto& [page, expected] : cases) {
        std::string why;
        EXPECT_FALSE(AcxReadObject(page, why).has_value()) << page;
        EXPECT_EQ(why, expected) << page;
    }
}

TEST(AcxPage, OnlyHttpAddressesAreOpened)
{
    struct TCase {
        const char* text;
        const char* server; // null: refused
        const char* path;
    };
    const TCase cases[] = {
        { "dorvan-acx:http://PC12:8080/vexo/GRAPH?X=1", "PC12:8080", "/vexo/GRAPH?X=1" },
        { "DORVAN-ACX:HTTP://127.0.0.1/", "127.0.0.1:80", "/" },
        { "http://[::1]:81", "[::1]:81", "/" },
        { "http://host?x=1#frag", "host:80", "/?x=1" },
        { "https://host/", nullptr, nullptr },
        { "dorvan-acx:file:///etc/passwd", nullptr, nullptr },
        { "javascript:alert(1)", nullptr, nullptr },
        { "http://user:secret@host/", nullptr, nullptr },
        { "http://host:0/", nullptr, nullptr },
        { "http://host:99999/", nullptr, nullptr },
        { "http://host:8o/", nullptr, nullptr },
        { "http:///path", nullptr, nullptr },
        { "http://ho st/", nullptr, nullptr },
        { "http://host/a b", nullptr, nullptr },
        { "http://host/a\r\nX-Injected: 1", nullptr, nullptr },
        { "http://[::1/", nullptr, nullptr },
    };
    for (const TCase& c : cases) {
        std::string why;
        const auto url = AcxParseStartAddress(c.text, why);
        if (c.server == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.text;
            EXPECT_FALSE(why.empty()) << c.text;
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.text << ": " << why;
        EXPECT_EQ(url->Server(), c.server) << c.text;
        EXPECT_EQ(url->path, c.path) << c.text;
    }
}

TEST(AcxPage, ACodebaseIsResolvedAgainstThePagesServer)
{
    std::string why;
    const auto page = AcxParseUrl("http://PC12:8080/vexo/GRAPH", why);
    ASSERT_TRUE(page.has_value());
    const auto own = AcxResolveCodebase(*page, "/WEB/LIB.cab-853670", why);
    ASSERT_TRUE(own.has_value()) << why;
    EXPECT_EQ(own->Text(), "http://PC12:8080/WEB/LIB.cab-853670");
    const auto absolute = AcxResolveCodebase(*page, "http://10.0.0.2/WEB/LIB.cab-853670", why);
    ASSERT_TRUE(absolute.has_value()) << why;
    EXPECT_EQ(absolute->Server(), "10.0.0.2:80");
    for (const char* refused : { "", "LIB.cab-853670", "//evil/x", "ftp://host/x", "file:///tmp/x" })
        EXPECT_FALSE(AcxResolveCodebase(*page, refused, why).has_value()) << refused;
}

TEST(AcxPage, EveryObjectOfAPageIsReadInPageOrderWithItsOwnParameters)
{
    // Two operating controls and a graph control; a comment hides a fourth; the last is nested in the graph
    // control as its fallback, and its PARAM is its own, not the outer element's.
    const std::string page
        = "<html><body>"
          "<OBJECT classid=\"clsid:A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48\" "
          "codebase=\"/WEB/LIB.cab-243544#Version=4,0,2,0\" width=400 height=300>"
          "<param name=HostAdd value=\"Izc6@127.0.0.1:80\"><param name=AcxParams value=\"JRNL=1|\">"
          "</OBJECT><!-- <OBJECT classid=\"clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73\"> -->"
          "<OBJECT classid=\"clsid:A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48\" width=200>"
          "<param name=AcxParams value=\"GRPH=1|\"></OBJECT>"
          "<object classid=\"clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73\"><param name=language value=2>"
          "<object classid=\"clsid:C9F03B52-E14A-4A86-8D71-3B6A2E95D0C4\"><param name=inner value=1>"
          "</object></object></body></html>";
    std::string why;
    const auto objects = AcxReadObjects(page, why);
    ASSERT_TRUE(objects.has_value()) << why;
    ASSERT_EQ(objects->size(), 4u);
    const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> expected[] = {
        { "A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48", { { "HostAdd", "Izc6@127.0.0.1:80" }, { "AcxParams", "JRNL=1|" } } },
        { "A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48", { { "AcxParams", "GRPH=1|" } } },
        { "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73", { { "language", "2" } } },
        { "C9F03B52-E14A-4A86-8D71-3B6A2E95D0C4", { { "inner", "1" } } },
    };
    for (std::size_t i = 0; i < objects->size(); ++i) {
        EXPECT_EQ(GuidText((*objects)[i].classId), expected[i].first) << i;
        EXPECT_EQ((*objects)[i].params, expected[i].second) << i;
    }
    EXPECT_EQ((*objects)[0].codebase, "/WEB/LIB.cab-243544");
    EXPECT_EQ((*objects)[1].width.value, 200);
    // The first object alone, as the single reader gives it.
    const auto first = AcxReadObject(page, why);
    ASSERT_TRUE(first.has_value()) << why;
    EXPECT_EQ(first->params, expected[0].second);
    // A page of one object reads as a list of one.
    const auto one = AcxReadObjects(kGraphPage, why);
    ASSERT_TRUE(one.has_value()) << why;
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().params.size(), 3u);
}

TEST(AcxPage, APageIsReadWholeOrRefusedNamingTheElement)
{
    const std::string good = "<OBJECT classid=\"clsid:A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48\"></OBJECT>";
    std::string many;
    for (std::size_t i = 0; i <= kMaxObjects; ++i) many += good;
    const std::pair<std::string, std::string> cases[] = {
        { "<html>no control</html>", "the page holds no OBJECT element" },
        { good + "<OBJECT codebase=\"/WEB/LIB.cab-243544\"></OBJECT>",
            "OBJECT element 2: the OBJECT element names no class" },
        { good + good + "<OBJECT classid=\"clsid:A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48\"><param name=\"x",
            "OBJECT element 3: an attribute's quote is not closed" },
        { good + "<object classid=x", "OBJECT element 2: a tag is not closed" },
        { many, "the page holds more than " + std::to_string(kMaxObjects) + " OBJECT elements" },
    };
    for (const auto& [page, expected] : cases) {
        std::string why;
        EXPECT_FALSE(AcxReadObjects(page, why).has_value()) << page;
        EXPECT_EQ(why, expected) << page;
    }
    // The single reader still reads the good first element of such a page.
    std::string why;
    EXPECT_TRUE(AcxReadObject(good + "<object classid=x", why).has_value()) << why;
}
