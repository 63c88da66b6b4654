// The free diagrams of the resource folder's "VFL": diagrams "S1", "S2" ..., resources shown side by side
// once each, wired with absolute links, and left out of the diagram (never deleted) when a post omits them.

#include "blocks/FnctBlockPages.h"
#include "resources/Ress_DIY.h"
#include "resources/Ress_Diagram.h"
#include "tree/Nod_Alias.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives diagrams from the posted form to the tree and back to the served page. Obj writes one
// object record, Post wraps the records in a schema, encodes them with Body and sends them, and
// the tests then read the link views, the inputs' links and the returned text. A post lists the
// whole wanted content, so a test repeats each object it means to keep. State carries over from
// one post to the next within a test.
class SchemaDiagram : public TFnctPagesTest {
protected:
    void SetUp() override
    {
        TFnctPagesTest::SetUp();
        // A missing "VFL" gives null here, so the assertion below fails instead of the cast being
        // called on nothing.
        diagrams
            = folder->ChildByName("VFL") != nullptr ? folder->ChildByName("VFL")->As<TNodRessLinkFolder>() : nullptr;
        ASSERT_NE(diagrams, nullptr) << "the resource folder makes its diagram folder";
        // A second resource beside the fixture's own, so that there is something to wire from and
        // to leave out.
        other = Make<TNodRessDIY>("R3", site);
        ASSERT_NE(other, nullptr);
    }
    // Escapes each byte except ASCII letters and digits, so an '&' or '=' inside the schema cannot
    // split the form: '<' (0x3C) becomes "%3C". The rest is appended unescaped and must already be
    // form text.
    static std::string Body(std::string_view schema, std::string_view rest = {})
    {
        std::string body = "Blob=";
        for (char c : schema) {
            const auto u = static_cast<unsigned char>(c);
            static const char* hex = "0123456789ABCDEF";
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                body += c;
            else
                body += std::string("%") + hex[u >> 4] + hex[u & 15];
        }
        if (!rest.empty()) body += "&" + std::string(rest);
        return body;
    }
    // The fourth field depends on the object: a "*NEW" drop carries the path of the resource to
    // show, one already on the diagram carries "620".
    static std::string Obj(std::string_view path, int x, int y, std::string_view fourth, std::string_view pins = {})
    {
        return "<OBJ><!OHD " + std::string(path) + "," + std::to_string(x) + "," + std::to_string(y) + ","
            + std::string(fourth) + "><IO>" + std::string(pins) + "</IO></OBJ>";
    }
    std::string Post(TNodSchema& diagram, std::string_view objects)
    {
        return Page(Url(diagram) + "-514", 4, Body("<SCV>" + std::string(objects) + "</SCV>"), true);
    }
    // Counts by class, so children of another kind under the diagram do not disturb the figure.
    std::size_t LinkViews(TNod& diagram) { return diagram.CountChildrenOfClass(TNodViewLink::StaticClass()); }

    TNodRessLinkFolder* diagrams = nullptr;
    TNodRess* other = nullptr;
};

TEST_F(SchemaDiagram, DiagramsAreNumberedAndTitledByTheirNames)
{
    TNodSchema* first = diagrams->AddDiagram();
    TNodSchema* second = diagrams->AddDiagram();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetName(), "S1");
    EXPECT_EQ(second->GetName(), "S2");
    EXPECT_EQ(first->GetCaption(), "S1");
    EXPECT_EQ(first->GetClassCode(), 571);
    EXPECT_EQ(first->Grid().width, 80);
    EXPECT_EQ(first->Grid().height, 58);
    // The grid is checked on the node and again in the page's script, where the two sizes must
    // agree.
    const std::string page = Page(Url(*first) + "-514", 4);
    EXPECT_NE(page.find("gInBlocEdit=true"), std::string::npos);
    EXPECT_NE(page.find("gDataTabWidth=80;var gDataTabHeigh=58;"), std::string::npos);
}

TEST_F(SchemaDiagram, AResourceDroppedTwiceIsShownOnceAndInputsGetAbsoluteLinks)
{
    TNodSchema* diagram = diagrams->AddDiagram();
    ASSERT_NE(diagram, nullptr);
    (void)Post(*diagram, Obj("*NEW1", 10, 10, ress->GetRootPath()) + Obj("*NEW2", 40, 10, other->GetRootPath()));
    ASSERT_EQ(LinkViews(*diagram), 2u);
    // Held across the later posts, which must update this same link view rather than replace it.
    TNodViewLink* shown = diagram->LinkViewOf(ress);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetValueText(), "10|10");
    // Once shown, a resource is named in a post by its path relative to the diagram, no longer by
    // "*NEW".
    const std::string from = diagram->TNod::GetRelativePath(ress);
    const std::string to = diagram->TNod::GetRelativePath(other);
    (void)Post(*diagram, Obj(from, 10, 10, "620") + Obj(to, 40, 10, "620") + Obj("*NEW1", 20, 20, ress->GetRootPath()));
    EXPECT_EQ(LinkViews(*diagram), 2u) << "dropped again: still one link view each";
    EXPECT_EQ(shown->GetValueText(), "10|10");

    // Wired on the diagram: R2's InFault from R3's Witness, by the diagram's paths; the link is absolute.
    const std::string pins = from + ".InFault,0,136," + to + "," + to + ".Witness,0,";
    // The pin record has seven comma-separated fields: the pin, two numbers, the other object, its
    // pin, a number and a label, empty here. The same post also moves both objects.
    const std::string page = Post(*diagram, Obj(from, 12, 14, "620", pins) + Obj(to, 50, 14, "620"));
    TNodAlias* link = NodLinkOf(*ress->ChildByName("InFault"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetTarget(), other->ChildByName("Witness"));
    // An absolute path starts with ':', a relative one with '.'.
    EXPECT_EQ(link->GetValueText().substr(0, 1), ":") << link->GetValueText();
    EXPECT_EQ(shown->GetValueText(), "12|14");
    EXPECT_NE(page.find("WAddNewObj(\"" + from), std::string::npos);

    // A posted diagram that leaves R3 out drops its link view, not the resource.
    (void)Post(*diagram, Obj(from, 12, 14, "620", pins));
    EXPECT_EQ(LinkViews(*diagram), 1u);
    EXPECT_EQ(site->ChildByName("R3"), other);
    EXPECT_EQ(link->GetTarget(), other->ChildByName("Witness")) << "a target field unchanged keeps the link";
}

TEST_F(SchemaDiagram, APostNeverReachesANodeOutsideTheResourcesItShows)
{
    TNodSchema* diagram = diagrams->AddDiagram();
    ASSERT_NE(diagram, nullptr);
    // Just this resource is put on the diagram; R3 exists in the site but has no link view.
    ASSERT_NE(diagram->AddLinkView(ress->GetRootPath()), nullptr);
    const std::string from = diagram->TNod::GetRelativePath(ress);
    const std::string to = diagram->TNod::GetRelativePath(other);
    // R3 is not on the diagram: its input is not rewired, its place not taken; a drop of a non-resource is ignored.
    (void)Post(*diagram,
        Obj(from, 1, 1, "620") + Obj(to, 5, 5, "620", to + ".InFault,0,136," + from + "," + from + ".Witness,0,")
            + Obj("*NEW1", 3, 3, ":Site"));
    // The unwired input still has its link node, so the null target is what shows that nothing was
    // written.
    EXPECT_EQ(NodLinkOf(*other->ChildByName("InFault"))->GetTarget(), nullptr);
    EXPECT_EQ(LinkViews(*diagram), 1u);
}

} // namespace
