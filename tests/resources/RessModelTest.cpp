// Resource models: a model taken from a resource (with or without its descent, outside links emptied or kept),
// inner links made relative so that a resource made from the model links to its own nodes, the models file
// (QK2 with the configuration key) out and back in, a file that does not unpack refused whole, and the pages
// that write only from a POST of a user who may write the model folder.

#include "entries/FuzzModels.h"
#include "entries/FuzzSeeds.h"
#include "kernel/K2QK2.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_Model.h"
#include "resources/Ress_Page.h"
#include "support/PageText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Two plain resources, R1 and R2, beside a started model folder. Tests take models from the
// resources with CreateModel(), turn them back into resources with Instantiate(), and look at the
// links of the result through LinkOf().
class RessModel : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        // The name matters later: the export page builds its attachment name, RModel.QK2, from it.
        models = static_cast<TNodFolderRessModel*>(TNod::Create(TNodFolderRessModel::StaticClass(), "RModel", *root));
        ASSERT_NE(models, nullptr);
        models->Command(TNodCommand::Start);
        ASSERT_EQ(ResourceModelFolder(), models);
        r1 = Make<TNodRessDIY>("R1");
        r2 = Make<TNodRessDIY>("R2");
        ASSERT_NE(r1, nullptr);
        ASSERT_NE(r2, nullptr);
    }
    // The alias behind an input, or null when the resource has no child of that name.
    static TNodAlias* LinkOf(TNod& resource, std::string_view input)
    {
        TNod* in = resource.ChildByName(input);
        return in != nullptr ? NodLinkOf(*in) : nullptr;
    }
    // An assertion that fails here ends this helper alone; the test goes on with the link unset.
    static void SetLink(TNod& resource, std::string_view input, std::string_view path)
    {
        TNodAlias* link = LinkOf(resource, input);
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->SetValueText(path));
    }
    // A resource made from the model in the resource folder.
    TNod* Instantiate(TNodRessModel* model, TNod* target = nullptr)
    {
        TNod* made = RessModelInstantiate(models, model, target);
        // One pass of the tree after the creation, before the caller looks at where the new links
        // lead.
        root->Run();
        return made;
    }
    std::size_t ModelCount() const { return models->CountChildrenOfClass(TNodRessModel::StaticClass()); }

    TNodFolderRessModel* models = nullptr;
    TNodRessDIY* r1 = nullptr;
    TNodRessDIY* r2 = nullptr;
};

// R1's inputs: InFault from its own Witness (inside), InSynchro from :Plant.B (outside, absolute), InWitness from
// R2's Witness (outside, relative).
struct TLinkCase {
    // Used as the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    TModelExternalLinks externals;
    // Whether InSynchro, the outside link written as an absolute path, survives in the copy.
    bool absoluteKept;
    // The same for InWitness, the outside link written as a relative path.
    bool relativeKept;
};

class RessModelLinks : public RessModel, public ::testing::WithParamInterface<TLinkCase> { };

TEST_P(RessModelLinks, InnerLinksFollowTheCopyAndOuterLinksAsTheDialogSays)
{
    const TLinkCase& c = GetParam();
    // Given as an absolute path on purpose: copied as it stands, it would make the new resource
    // listen to R1's Witness instead of its own.
    SetLink(*r1, "InFault", r1->ChildByName("Witness")->GetRootPath());
    SetLink(*r1, "InSynchro", variable->GetRootPath());
    // The link node is fetched first because a relative path is counted from the link that holds
    // it.
    TNodAlias* toR2 = LinkOf(*r1, "InWitness");
    ASSERT_NE(toR2, nullptr);
    SetLink(*r1, "InWitness", toR2->TNod::GetRelativePath(r2->ChildByName("Witness")));
    // Proves that the relative path resolves before the model is taken; otherwise an empty target
    // in the copy could come from a bad path rather than from the option.
    ASSERT_EQ(toR2->GetTarget(), r2->ChildByName("Witness"));

    TNodRessModel* model = models->CreateModel(r1, "Pump", c.externals, TModelDescent::With);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetName(), "RM1");
    EXPECT_EQ(model->GetCaption(), "Pump");

    TNod* made = Instantiate(model);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Parent(), folder);
    EXPECT_NE(made, r1);
    TNodAlias* inner = LinkOf(*made, "InFault");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetTarget(), made->ChildByName("Witness")) << inner->GetValueText();
    EXPECT_TRUE(inner->IsRelative());
    EXPECT_EQ(LinkOf(*made, "InSynchro")->GetTarget(), c.absoluteKept ? variable : nullptr);
    // The text is checked besides the target: a dropped link must be empty, not merely lead
    // nowhere.
    EXPECT_EQ(LinkOf(*made, "InSynchro")->GetValueText().empty(), !c.absoluteKept);
    EXPECT_EQ(LinkOf(*made, "InWitness")->GetTarget(), c.relativeKept ? r2->ChildByName("Witness") : nullptr);
    EXPECT_EQ(LinkOf(*made, "InWitness")->GetValueText().empty(), !c.relativeKept);
    // The source keeps its own links.
    EXPECT_EQ(LinkOf(*r1, "InFault")->GetTarget(), r1->ChildByName("Witness"));
    EXPECT_EQ(LinkOf(*r1, "InSynchro")->GetTarget(), variable);
}

// Empty drops both outside links, KeepAbsolute keeps InSynchro alone, and KeepAll keeps InWitness
// too. The inner link is expected to follow the copy in all three.
INSTANTIATE_TEST_SUITE_P(Options, RessModelLinks,
    ::testing::Values(TLinkCase { "Emptied", TModelExternalLinks::Empty, false, false },
        TLinkCase { "KeptWhenAbsolute", TModelExternalLinks::KeepAbsolute, true, false },
        TLinkCase { "AllKept", TModelExternalLinks::KeepAll, true, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RessModel, LinksInsideTheCopyAtAnyDepthBecomeRelativeAndSimilarNamesStayOutside)
{
    // A folder F with R3 and R4: R3's input from R4's Witness (a node two levels below the folder); R5 is a
    // resource whose name begins like the folder's path but lies outside it.
    TNod* f = folder->CreateChild(TNodRessFolder::StaticClass(), "F", true);
    ASSERT_NE(f, nullptr);
    TNodRessDIY* r3 = Make<TNodRessDIY>("R3", f);
    TNodRessDIY* r4 = Make<TNodRessDIY>("R4", f);
    TNod* fx = folder->CreateChild(TNodRessFolder::StaticClass(), "FX", true);
    ASSERT_NE(fx, nullptr);
    TNodRessDIY* r5 = Make<TNodRessDIY>("R5", fx);
    ASSERT_NE(r3, nullptr);
    ASSERT_NE(r4, nullptr);
    ASSERT_NE(r5, nullptr);
    SetLink(*r3, "InFault", r4->ChildByName("Witness")->GetRootPath());
    SetLink(*r3, "InSynchro", f->GetRootPath());
    // The path of FX starts with the same characters as that of F, so a bare text prefix test
    // would take R5 for a node inside F and rewrite this link.
    SetLink(*r3, "InWitness", r5->ChildByName("Witness")->GetRootPath());

    // With Empty, a link judged to be outside comes back without text, which makes the verdict on
    // each of the three links visible in the copy.
    TNodRessModel* model = models->CreateModel(f, "", TModelExternalLinks::Empty, TModelDescent::With);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetCaption(), f->GetCaption()) << "an empty legend takes the source's caption";
    TNod* made = Instantiate(model);
    ASSERT_NE(made, nullptr);
    TNod* copy3 = made->ChildByName("R3");
    TNod* copy4 = made->ChildByName("R4");
    ASSERT_NE(copy3, nullptr);
    ASSERT_NE(copy4, nullptr);
    // The link goes from one child to another, so it must find R4 in the copy, not the R4 it was
    // taken from.
    EXPECT_EQ(LinkOf(*copy3, "InFault")->GetTarget(), copy4->ChildByName("Witness"));
    EXPECT_EQ(LinkOf(*copy3, "InSynchro")->GetTarget(), made) << "a link to the source itself follows the copy";
    EXPECT_EQ(LinkOf(*copy3, "InWitness")->GetValueText(), "") << "FX is not inside F";
}

TEST_F(RessModel, WithoutTheDescentTheModelHoldsTheResourceAlone)
{
    TNod* f = folder->CreateChild(TNodRessFolder::StaticClass(), "F", true);
    ASSERT_NE(f, nullptr);
    // The value belongs to the folder node itself and not to its descent, so it must reach even
    // the model taken without descent.
    ASSERT_TRUE(f->SetValueText("Station"));
    ASSERT_NE(Make<TNodRessDIY>("R3", f), nullptr);
    ASSERT_NE(Make<TNodRessDIY>("R4", f), nullptr);
    TNodRessModel* whole = models->CreateModel(f, "All", TModelExternalLinks::Empty, TModelDescent::With);
    TNodRessModel* alone = models->CreateModel(f, "Alone", TModelExternalLinks::Empty, TModelDescent::Without);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->GetName(), "RM2");
    TNod* withDescent = Instantiate(whole);
    TNod* withoutDescent = Instantiate(alone);
    ASSERT_NE(withDescent, nullptr);
    ASSERT_NE(withoutDescent, nullptr);
    // R3 and R4 come along with the descent; the second model, of the same source, gives a folder
    // with no resource in it.
    EXPECT_EQ(withDescent->CountChildrenOfClass(TNodRess::StaticClass()), 2u);
    EXPECT_EQ(withoutDescent->CountChildrenOfClass(TNodRess::StaticClass()), 0u);
    EXPECT_EQ(withoutDescent->GetValueText(), "Station");
}

TEST_F(RessModel, NoModelOfABuiltInOrMissingSourceAndNoResourceFromDataThatIsNone)
{
    EXPECT_EQ(models->CreateModel(nullptr, "x", TModelExternalLinks::Empty, TModelDescent::With), nullptr);
    // The resource folder itself is a built-in node and is refused as a source.
    EXPECT_EQ(models->CreateModel(folder, "x", TModelExternalLinks::Empty, TModelDescent::With), nullptr);
    EXPECT_EQ(ModelCount(), 0u);

    // A model whose data is a plain variable makes nothing, and leaves nothing behind.
    TNodRessModel* model = models->CreateModel(r1, "x", TModelExternalLinks::Empty, TModelDescent::With);
    ASSERT_NE(model, nullptr);
    TQOD records(0, 64);
    ASSERT_TRUE(variable->WriteQOD(records, true));
    TQOD empty(0, 64);
    // Empties the model's data first, so that the records appended next are all it holds.
    ASSERT_TRUE(model->Data()->SetBLOB(&empty));
    model->Data()->Append(&records);
    // Counts all children, not only resources, so that a node of another class left over from the
    // failed creation would show too.
    const std::size_t before = folder->ChildCount();
    EXPECT_EQ(Instantiate(model), nullptr);
    EXPECT_EQ(folder->ChildCount(), before);
    EXPECT_EQ(Instantiate(nullptr), nullptr);
    // A target outside the resource folder is refused.
    TNodRessModel* good = models->CreateModel(r1, "y", TModelExternalLinks::Empty, TModelDescent::With);
    // The model is good, so the refusal can only come from the target.
    EXPECT_EQ(Instantiate(good, plant), nullptr);
    EXPECT_EQ(plant->CountChildrenOfClass(TNodRess::StaticClass()), 0u);
}

TEST_F(RessModel, ModelsTravelThroughTheirFileAndComeBackAsNewModels)
{
    SetLink(*r1, "InFault", r1->ChildByName("Witness")->GetRootPath());
    TNodRessModel* first = models->CreateModel(r1, "Pump", TModelExternalLinks::Empty, TModelDescent::With);
    TNodRessModel* second = models->CreateModel(r2, "Valve", TModelExternalLinks::Empty, TModelDescent::With);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::string bytes;
    // The same call exports the whole folder or, given a model, that one alone.
    ASSERT_TRUE(TNodFolderRessModel::ExportBytes(*models, bytes));
    std::string single;
    ASSERT_TRUE(TNodFolderRessModel::ExportBytes(*first, single));

    TBuffer file(0, 0);
    file.AddStr(bytes);
    int made = 0;
    ASSERT_EQ(models->ImportModels(&file, &made), TModelImportStatus::Ok);
    EXPECT_EQ(made, 2);
    ASSERT_EQ(ModelCount(), 4u);
    // Numbering goes on after the existing RM1 and RM2, and the models arrive in the order of the
    // file.
    auto* third = models->ChildByName("RM3")->As<TNodRessModel>();
    auto* fourth = models->ChildByName("RM4")->As<TNodRessModel>();
    ASSERT_NE(third, nullptr);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(third->GetCaption(), "Pump");
    EXPECT_EQ(fourth->GetCaption(), "Valve");
    // The data must match byte for byte: the file carries the records unchanged, including the
    // link already made relative.
    EXPECT_EQ(third->Data()->Buffer()->View(), first->Data()->Buffer()->View());
    EXPECT_EQ(fourth->Data()->Buffer()->View(), second->Data()->Buffer()->View());
    EXPECT_EQ(first->GetCaption(), "Pump") << "existing models are never replaced";

    // One model's own file imports as one model.
    TBuffer one(0, 0);
    one.AddStr(single);
    ASSERT_EQ(models->ImportModels(&one, &made), TModelImportStatus::Ok);
    // The count is that of this import alone: 1, not added to the 2 of the import before.
    EXPECT_EQ(made, 1);
    auto* fifth = models->ChildByName("RM5")->As<TNodRessModel>();
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->GetCaption(), "Pump");

    // A resource made from the imported model links to itself.
    TNod* copy = Instantiate(third);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(LinkOf(*copy, "InFault")->GetTarget(), copy->ChildByName("Witness"));
}

// The models are part of the saved tree: the folder's records read back (as at a start) give the same models.
TEST_F(RessModel, TheModelsComeBackWithTheSavedTree)
{
    SetLink(*r1, "InFault", r1->ChildByName("Witness")->GetRootPath());
    TNodRessModel* first = models->CreateModel(r1, "Pump", TModelExternalLinks::Empty, TModelDescent::With);
    ASSERT_NE(first, nullptr);
    // A copy of the bytes, because the view points into the model's buffer and the model is
    // deleted below.
    const std::string data(first->Data()->Buffer()->View());
    TQOD saved(0, 256);
    ASSERT_TRUE(models->WriteQOD(saved, true));
    // With the original gone, an RM1 found after the load can come only from the saved records.
    ASSERT_TRUE(models->DeleteChild(first));
    ASSERT_EQ(ModelCount(), 0u);
    ASSERT_TRUE(models->LoadFromBuffer(saved));
    auto* again = models->ChildByName("RM1") != nullptr ? models->ChildByName("RM1")->As<TNodRessModel>() : nullptr;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetCaption(), "Pump");
    EXPECT_EQ(again->Data()->Buffer()->View(), data);
    TNod* copy = Instantiate(again);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(LinkOf(*copy, "InFault")->GetTarget(), copy->ChildByName("Witness"));
}

// A models file that does not unpack, or whose records do not read, imports nothing.
TEST_F(RessModel, AFileThatDoesNotUnpackOrReadWholeImportsNothing)
{
    ASSERT_NE(models->CreateModel(r1, "Pump", TModelExternalLinks::Empty, TModelDescent::With), nullptr);
    std::string good;
    ASSERT_TRUE(TNodFolderRessModel::ExportBytes(*models, good));

    // The records of a good export cut in the middle of the model's data, enciphered again with the right key.
    TQK2 reader(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, good.size());
    reader.AddStr(good);
    ASSERT_TRUE(reader.Unpack());
    const std::string body(reader.Body()->View());
    TQK2 cut(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, 0);
    // Only the body loses its last 5 bytes; packed again, the container itself is whole. The
    // import therefore gets past the unpacking and fails on the records, which gives Damaged and
    // not NotUnpacked.
    cut.Body()->AddStr(body.substr(0, body.size() - 5));
    ASSERT_TRUE(cut.Pack());
    // The body is the good one, so the key is the only thing wrong with this file.
    TQK2 otherKey(kQK2BodyQod, "AnotherKey", kQK2Aes, 65536, 0);
    otherKey.Body()->AddStr(body);
    ASSERT_TRUE(otherKey.Pack());
    // Records that read but hold no model.
    TQK2 noModel(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, 0);
    // These records read without error, but they describe a plant node, which leads to NoModel.
    ASSERT_TRUE(plant->WriteQOD(*noModel.Body(), true));
    ASSERT_TRUE(noModel.Pack());

    const struct {
        const char* what;
        std::string bytes;
        TModelImportStatus status;
    } cases[] = {
        { "empty", "", TModelImportStatus::NoFile },
        { "not a container", "hello, this is no models file", TModelImportStatus::NotUnpacked },
        { "truncated container", good.substr(0, good.size() / 2), TModelImportStatus::NotUnpacked },
        { "another key", std::string(otherKey.View()), TModelImportStatus::NotUnpacked },
        { "cut records", std::string(cut.View()), TModelImportStatus::Damaged },
        { "no model", std::string(noModel.View()), TModelImportStatus::NoModel },
    };
    // All cases run against the same folder, which holds one model from the start; the count must
    // still be 1 after each.
    for (const auto& c : cases) {
        TBuffer file(0, 0);
        file.AddStr(c.bytes);
        // Starts at -1, so that the 0 expected below proves the import writes the count even when
        // it fails.
        int made = -1;
        EXPECT_EQ(models->ImportModels(&file, &made), c.status) << c.what;
        EXPECT_EQ(made, 0) << c.what;
        EXPECT_EQ(ModelCount(), 1u) << c.what;
        EXPECT_FALSE(ModelImportStatusText(c.status).empty()) << c.what;
    }
}

TEST_F(RessModel, TheDialogMakesAModelOnlyFromAPostOfAUserWhoMayWriteTheModels)
{
    // The source is named by its path from the resource folder, although the page is asked of the
    // model folder.
    const std::string query = "NOD=" + folder->TNod::GetRelativePath(r1) + "&";
    const std::string body = "C_00000000=Pump&C_00000001=1&C_00000002=0&C_00000003=0";
    const std::uint32_t adminSession = Session(admin);
    const std::uint32_t operSession = Session(oper);

    const std::string dialog = ShownText(Page(adminSession, *models, TModelPage::Dialog, query));
    EXPECT_NE(dialog.find("Registrer the ressource as a model"), std::string::npos);
    EXPECT_NE(dialog.find("Include the Descent"), std::string::npos);
    // The dialog proposes the source's own caption as the legend.
    EXPECT_NE(dialog.find("value=\"" + r1->GetCaption() + "\""), std::string::npos) << dialog;

    // A link to the post's page (a GET) and an operator's post change nothing.
    (void)Page(adminSession, *models, TModelPage::DialogPost, query);
    (void)Page(operSession, *models, TModelPage::DialogPost, query, body);
    // The administrator's request had no body, and the operator's had one but not the right to
    // write; each lacks one of the two conditions.
    EXPECT_EQ(ModelCount(), 0u);

    // The query and body are those refused to the operator, so the user alone makes the
    // difference.
    const std::string answer = Page(adminSession, *models, TModelPage::DialogPost, query, body);
    ASSERT_EQ(ModelCount(), 1u);
    EXPECT_NE(answer.find("WGUICloseSubWindow"), std::string::npos);
    auto* model = models->ChildByName("RM1")->As<TNodRessModel>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetCaption(), "Pump");

    // The legend form, then its post.
    EXPECT_NE(
        ShownText(Page(adminSession, *model, TModelPage::Edit)).find("Modification of the model"), std::string::npos);
    (void)Page(adminSession, *model, TModelPage::EditPost, {}, "C_00000000=Big%20pump");
    // The posted legend is decoded: %20 becomes a blank.
    EXPECT_EQ(model->GetCaption(), "Big pump");
    (void)Page(operSession, *model, TModelPage::EditPost, {}, "C_00000000=Small");
    EXPECT_EQ(model->GetCaption(), "Big pump");

    // The folder's "M:" creation: a resource made from the model under the folder shown.
    const std::size_t before = folder->CountChildrenOfClass(TNodRess::StaticClass());
    (void)Page(adminSession, *folder, TRessPage::Create, "VUVClass=M%3ARM1&");
    EXPECT_EQ(folder->CountChildrenOfClass(TNodRess::StaticClass()), before) << "not from a GET";
    (void)Page(adminSession, *folder, TRessPage::Create, "VUVClass=M%3ARM1&", "WSCD=0");
    // The same address as before, now with a body, which makes the request a POST. M%3ARM1 decodes
    // to M:RM1, the model's name after the M: mark.
    EXPECT_EQ(folder->CountChildrenOfClass(TNodRess::StaticClass()), before + 1);
}

TEST_F(RessModel, TheResourceListAddsAResourceFromAModelAndCancelsAModelOnlyFromAPost)
{
    ASSERT_NE(models->CreateModel(r1, "Pump", TModelExternalLinks::Empty, TModelDescent::With), nullptr);
    ASSERT_NE(models->CreateModel(r2, "Valve", TModelExternalLinks::Empty, TModelDescent::With), nullptr);
    const std::uint32_t session = Session(admin);
    const std::string list = ShownText(Page(session, *folder, TRessPage::MenuEntry));
    EXPECT_NE(list.find("M:RM1"), std::string::npos);
    EXPECT_NE(list.find("WRessModelCancel"), std::string::npos);
    const std::size_t before = folder->CountChildrenOfClass(TNodRess::StaticClass());
    (void)Page(session, *folder, TRessPage::MenuEntry, {}, "WRessModel=M%3ARM2&C_00000002=Add");
    // Adding from RM2 uses the model without consuming it; the last check of this test still finds
    // it.
    EXPECT_EQ(folder->CountChildrenOfClass(TNodRess::StaticClass()), before + 1);
    (void)Page(session, *folder, TRessPage::MenuEntry, "WRessModel=M%3ARM1&C_00000004=Cancel&");
    EXPECT_NE(models->ChildByName("RM1"), nullptr) << "not from a GET";
    (void)Page(Session(oper), *folder, TRessPage::MenuEntry, {}, "WRessModel=M%3ARM1&C_00000004=Cancel");
    EXPECT_NE(models->ChildByName("RM1"), nullptr) << "not from an operator";
    (void)Page(session, *folder, TRessPage::MenuEntry, {}, "WRessModel=M%3ARM1&C_00000004=Cancel");
    // Clears away deleted nodes still waiting to be freed, so that the lookup below does not
    // depend on when that happens.
    root->ReapDoomed();
    EXPECT_EQ(models->ChildByName("RM1"), nullptr);
    // The cancel removes the model named in the post and leaves its neighbour.
    EXPECT_NE(models->ChildByName("RM2"), nullptr);
}

TEST_F(RessModel, TheExportPagesAnswerTheContainerThatTheImportPageTakesBack)
{
    ASSERT_NE(models->CreateModel(r1, "Pump", TModelExternalLinks::Empty, TModelDescent::With), nullptr);
    const std::uint32_t session = Session(admin);
    const std::string bytes = Page(session, *models, TModelPage::ExportAll);
    // The answer starts with the container's own mark, with no page text before it, so its bytes
    // can go straight to the import.
    ASSERT_EQ(bytes.substr(0, 2), "K2") << "the answer is the container itself";
    EXPECT_NE(last->AttachmentName().find("RModel.QK2"), std::string::npos) << last->AttachmentName();
    TBuffer file(0, 0);
    file.AddStr(bytes);
    // The count of models made is optional and left out here.
    EXPECT_EQ(models->ImportModels(&file), TModelImportStatus::Ok);
    // The exported model comes back beside the original, not in its place.
    EXPECT_EQ(ModelCount(), 2u);
}

// Random, cut and mutated models files never break the folder or the resources made from them.
TEST(RessModelFuzz, AnyModelsFileMakesModelsOnlyWhenWholeAndOnlyResourcesFromThem)
{
    // No fixture stands behind this test, so the fuzz entry has to set up the folder and resources
    // it works on.
    FuzzRandomRounds(FuzzModelsImport, FuzzSeeds("fuzz_models_import"), 20261215, 150);
}

} // namespace
