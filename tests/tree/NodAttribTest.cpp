/*
 * Checks the attribute node of a tree and its folders of groups, classes and equipment. The
 * fixture builds a running root with one started attribute node, and the tests change counts,
 * titles, colours or status maps, then read the result back through captions, properties and set
 * texts. Groups 10 to 19 stand for classes 0 to 9, so a change to a class shows in its group.
 * Statuses and badge pulses change on a refresh, reached by letting the tree run or by calling
 * RefreshStatus. The current language is shared beyond the fixture, which restores it after each
 * test.
 */
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Attributes : public TTreeTest {
protected:
    // English is chosen before the node is made, because default titles are written in the
    // language current at that moment. The folder pointers are taken last, once the node has made
    // its folders.
    void SetUp() override
    {
        TTreeTest::SetUp();
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        root->SetRegistry(&registry);
        root->Run();
        node = static_cast<TNodAttribFolderSet*>(TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root));
        node->Command(TNodCommand::Start);
        groups = node->GroupFolder();
        classes = node->ClassFolder();
        equipment = node->EquipmentFolder();
    }
    // Without this, later tests in the same process would run in whatever language the last one
    // chose.
    void TearDown() override
    {
        IntlSetLanguage(m_language);
        TTreeTest::TearDown();
    }
    // Callers use the result unchecked, so the id must be below the current group count.
    TNodAttribGroup* Group(int id) { return dynamic_cast<TNodAttribGroup*>(groups->AttribById(id)); }
    // Walks the siblings of the folder's own attribute class, skipping other children. The names
    // come in sibling order, which the tests on the last name and on position rely on.
    std::vector<std::string> Names(TNodAttribFolder& folder)
    {
        std::vector<std::string> names;
        for (TNod* c = folder.FirstChildOfClass(folder.AttribClass()); c != nullptr;
             c = c->NextSiblingOfClass(folder.AttribClass()))
            names.push_back(c->GetName());
        return names;
    }

    // Read when the fixture is constructed, before SetUp switches to English, so it holds the
    // language to restore.
    int m_language = IntlLanguage();
    TNodClassRegistry registry;
    // These pointers own nothing: the nodes belong to the tree. Once the node is deleted from the
    // root, none of the four may be used.
    TNodAttribFolderSet* node = nullptr;
    TNodAttribFolderGroup* groups = nullptr;
    TNodAttribFolderClass* classes = nullptr;
    TNodAttribFolderEquipment* equipment = nullptr;
};

TEST_F(Attributes, NodeMakesItsFoldersAndRegistersItself)
{
    ASSERT_NE(groups, nullptr);
    ASSERT_NE(classes, nullptr);
    ASSERT_NE(equipment, nullptr);
    ASSERT_NE(node->ZoneFolder(), nullptr);
    EXPECT_EQ(AttribNode(root.get()), node);
    EXPECT_EQ(AttribGroupFolder(root.get()), groups);
    EXPECT_EQ(groups->Count(), 20);
    EXPECT_EQ(classes->Count(), 10);
    EXPECT_EQ(equipment->Count(), 0);
    EXPECT_EQ(groups->GetName(), "Group");
    EXPECT_EQ(node->ZoneFolder()->Attrib(), 0x97);
    EXPECT_EQ(AttribCaption(groups, 3), "Group 3");
    EXPECT_EQ(AttribCaption(classes, 4), "Class 4");
    // A name is the folder's letter and the id padded to three digits, independent of the title
    // and the language.
    EXPECT_EQ(groups->AttribById(0)->GetName(), "G000");
    EXPECT_EQ(classes->AttribById(9)->GetName(), "C009");
    // With 20 groups the last id is 19, so 20 is the first without a node. Captions for a bad id
    // or a null folder are empty texts rather than errors.
    EXPECT_EQ(AttribById(groups, 20), nullptr);
    EXPECT_EQ(AttribCaption(groups, -1), "");
    EXPECT_EQ(AttribCaption(nullptr, 1), "");
    (void)root->DeleteChild(node);
    // Deleting the node must also undo its registration, otherwise the lookup would return a
    // pointer to a freed node.
    EXPECT_EQ(AttribNode(root.get()), nullptr);
}

TEST_F(Attributes, CountCreatesAndFreesTheLastAttributes)
{
    groups->SetCount(25);
    // Shrinking from 25 to 22 frees G022 to G024 from the end; growing to 30 makes them again, and
    // ids, names and captions must continue without a gap.
    groups->SetCount(22);
    std::vector<std::string> names = Names(*groups);
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(names.back(), "G021");
    EXPECT_EQ(AttribSetText(groups->Defined()), "0-21;");
    groups->SetCount(30);
    names = Names(*groups);
    ASSERT_EQ(names.size(), 30u);
    EXPECT_EQ(names[22], "G022");
    EXPECT_EQ(names[29], "G029");
    for (int id = 22; id < 30; ++id) {
        EXPECT_EQ(Group(id)->AttribId(), id);
        EXPECT_EQ(AttribCaption(groups, id), "Group " + std::to_string(id));
    }
    // Never fewer than 20 groups, never more than 1000.
    groups->SetCount(5);
    // The floor of 20 keeps groups 10 to 19 in existence, and each of those stands for a class.
    EXPECT_EQ(groups->Count(), 20);
    groups->SetCount(5000);
    EXPECT_EQ(groups->Count(), 1000);
    EXPECT_EQ(Names(*groups).back(), "G999");
    // The class folder keeps its ten classes.
    classes->SetCount(3);
    EXPECT_EQ(Names(*classes).size(), 10u);
    equipment->SetCount(2);
    EXPECT_EQ(AttribCaption(equipment, 1), "Equipment 1");
    EXPECT_EQ(equipment->AttribById(1)->GetName(), "E001");
}

TEST_F(Attributes, ClassGroupsShowTheirClass)
{
    ASSERT_TRUE(classes->AttribById(3)->SetPropText(TNodAttrib::kPropTitle, "Pumps"));
    EXPECT_TRUE(Group(13)->IsClassGroup());
    EXPECT_FALSE(Group(9)->IsClassGroup());
    EXPECT_TRUE(Group(19)->IsClassGroup());
    EXPECT_FALSE(Group(10 - 1)->IsClassGroup());
    // The class is the group id less 10, so group 13 shows class 3: "C3:" and then that class's
    // caption.
    EXPECT_EQ(Group(13)->GetCaption(), "C3:Pumps");
    // The caption is built from the class when asked for; nothing is copied into the group's own
    // title.
    EXPECT_EQ(Group(13)->Title(), ""); // no title of its own
    EXPECT_EQ(Group(3)->GetPropCaption(TNodAttrib::kPropTitle), "Group 3.Title");
}

TEST_F(Attributes, DefaultTitlesReadInTheLanguageOfTheReaderWhicheverTheyWereWrittenIn)
{
    // Written in French, as a tree made at the first start (French current) holds them.
    ASSERT_TRUE(Group(3)->SetPropText(TNodAttrib::kPropTitle, "Groupe 3"));
    ASSERT_TRUE(classes->AttribById(4)->SetPropText(TNodAttrib::kPropTitle, "Classe 4"));
    equipment->SetCount(2);
    ASSERT_TRUE(equipment->AttribById(1)->SetPropText(TNodAttrib::kPropTitle, "Equipements 1"));
    // Not defaults: a name given, another attribute's default, a class group's (it has none), a case changed.
    ASSERT_TRUE(Group(4)->SetPropText(TNodAttrib::kPropTitle, "Pumps"));
    // The number must match the id: "Groupe 6" on group 5 is taken as a name someone gave and
    // reads the same in every language tested.
    ASSERT_TRUE(Group(5)->SetPropText(TNodAttrib::kPropTitle, "Groupe 6"));
    ASSERT_TRUE(Group(13)->SetPropText(TNodAttrib::kPropTitle, "Groupe 13"));
    ASSERT_TRUE(Group(6)->SetPropText(TNodAttrib::kPropTitle, "groupe 6"));
    struct TCase {
        int language;
        const char* group3;
        const char* class4;
        const char* equipment1;
    };
    for (const TCase& c : { TCase { kLanguageEnglish, "Group 3", "Class 4", "Equipment 1" },
             TCase { kLanguageSpanish, "Grupo 3", "Clase 4", "Equipos 1" },
             TCase { kLanguageFrench, "Groupe 3", "Classe 4", "Equipements 1" } }) {
        IntlSetLanguage(c.language);
        EXPECT_EQ(Group(3)->GetPropText(TNodAttrib::kPropTitle), c.group3);
        EXPECT_EQ(AttribCaption(groups, 3), c.group3);
        EXPECT_EQ(AttribCaption(classes, 4), c.class4);
        // A class group follows the translation through its class: group 14 shows "C4:Clase 4" in
        // Spanish.
        EXPECT_EQ(Group(14)->GetCaption(), std::string("C4:") + c.class4);
        EXPECT_EQ(AttribCaption(equipment, 1), c.equipment1);
        EXPECT_EQ(AttribCaption(groups, 4), "Pumps");
        EXPECT_EQ(AttribCaption(groups, 5), "Groupe 6");
        EXPECT_EQ(Group(13)->Title(), "Groupe 13");
        EXPECT_EQ(AttribCaption(groups, 6), "groupe 6");
    }
    // Made while another language is current, the default is written in it; the title saves under the
    // class code of a 31-character text, as before.
    IntlSetLanguage(kLanguageItalian);
    // Going from 20 to 21 makes group 20 while Italian is current, so its stored default is
    // Italian although it reads "Group 20" in English.
    groups->SetCount(21);
    IntlSetLanguage(kLanguageEnglish);
    EXPECT_EQ(AttribCaption(groups, 20), "Group 20");
    EXPECT_EQ(Group(20)->ChildById(TNodAttrib::kPropTitle)->GetClassCode(), TNodPropStr31::StaticClass().Code());
}

TEST_F(Attributes, ClassColoursReadAndWrittenAsText)
{
    EXPECT_EQ(classes->AttribById(0)->GetPropText(TNodAttribClass::kPropColorOneShot), "#FFFF00");
    EXPECT_EQ(classes->AttribById(0)->GetPropText(TNodAttribClass::kPropColorBegin), "#FF8080");
    EXPECT_EQ(classes->AttribById(0)->GetPropText(TNodAttribClass::kPropColorEnd), "#80FF80");
    TNod* c2 = classes->AttribById(2);
    struct TCase {
        const char* text;
        const char* reads;
    };
    // The rows run in order on one property, so each starts from the colour the row before left.
    // That is why "" and "." both read "#123456". In "#zz10" the digits left are "10", giving
    // 0x000010.
    const TCase cases[] = {
        { "#00a0ff", "#00A0FF" }, { "123456", "#123456" }, { "", "#123456" }, // empty keeps
        { ".", "#123456" }, // "." keeps
        { "---", "---" }, { "#zz10", "#000010" }, // only the hexadecimal digits count
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c2->SetPropText(TNodAttribClass::kPropColorBegin, c.text));
        EXPECT_EQ(c2->GetPropText(TNodAttribClass::kPropColorBegin), c.reads) << c.text;
    }
    ASSERT_TRUE(c2->SetPropLong(TNodAttribClass::kPropColorEnd, 0x7FFFFFFF));
    // The value written is wider than 24 bits, and what comes back is the largest colour,
    // 0xFFFFFF.
    EXPECT_EQ(AttribClassColor(classes, 2, TEventColorKind::End), 0xFFFFFF);
    ASSERT_TRUE(c2->SetPropLong(TNodAttribClass::kPropColorEnd, -50));
    // Any negative number tried here reads as -1, the same answer a null folder gives.
    EXPECT_EQ(AttribClassColor(classes, 2, TEventColorKind::End), -1);
    // A class number past 9 answers for class 9.
    ASSERT_TRUE(classes->AttribById(9)->SetPropText(TNodAttribClass::kPropColorOneShot, "#010203"));
    EXPECT_EQ(AttribClassColor(classes, 12, TEventColorKind::OneShot), 0x010203);
    EXPECT_EQ(AttribClassColor(nullptr, 1, TEventColorKind::OneShot), -1);
    // A class's Boolean is neither published nor saved.
    EXPECT_EQ(c2->Attrib() & (kAttrReadable | kAttrWritable), 0);
}

TEST_F(Attributes, StatusRefreshFollowsTheResourcesAndTheService)
{
    TAttribStatusMaps maps;
    // The source captures maps by reference, so entries put in later are seen at the next refresh
    // without setting the source again.
    node->SetStatusSource([&](TAttribStatusMaps& out) {
        out = maps;
        return true;
    });
    equipment->SetCount(3);
    // Group 1: carried in status 2 and in status 1 -> 1; group 2: status 3; group 4: status 5 only.
    (void)AttribSetPut(maps.groups[2], 1, true);
    (void)AttribSetPut(maps.groups[1], 1, true);
    (void)AttribSetPut(maps.groups[3], 2, true);
    (void)AttribSetPut(maps.groups[5], 4, true);
    (void)AttribSetPut(maps.groups[2], 5, true);
    (void)AttribSetPut(maps.equipment[5], 2, true);
    int activity = 0;
    TNodCallbackSubscriber watcher([&](TNod&, TNodReason reason) {
        if (reason == TNodReason::Changed) ++activity;
    });
    // The subscription is made before the first refresh so that the step from inactive to active
    // is counted. The count then shows one notice per real change: 1 after the group is enabled, 2
    // after it is disabled.
    ASSERT_TRUE(Group(1)->ChildById(TNodAttribGrpEquip::kPropActivity)->Subscribe(watcher));
    Pass(101); // one refresh a second
    EXPECT_EQ(Group(1)->Status(), TAttribStatus::Enabled);
    EXPECT_TRUE(Group(1)->GetPropBool(TNodAttribGrpEquip::kPropActivity));
    EXPECT_EQ(activity, 1);
    EXPECT_EQ(Group(1)->GetCaptionId(), TAttribText::GroupStatus1);
    EXPECT_EQ(IntlText(Group(1)->GetCaptionId()), "Enabled Group  ");
    EXPECT_EQ(Group(2)->Status(), TAttribStatus::NotAcknowledged);
    EXPECT_EQ(Group(4)->Status(), TAttribStatus::Faulty);
    EXPECT_EQ(Group(5)->Status(), TAttribStatus::Acknowledged);
    // Group 6 is in none of the maps, which gives Standby, status number 0.
    EXPECT_EQ(Group(6)->Status(), TAttribStatus::Standby);
    EXPECT_EQ(Group(6)->GetPropSmall(TNodAttribGrpEquip::kPropStatusID), 0);
    auto* e2 = dynamic_cast<TNodAttribGrpEquip*>(equipment->AttribById(2));
    EXPECT_EQ(e2->Status(), TAttribStatus::Faulty);
    EXPECT_EQ(IntlText(e2->GetCaptionId()), "Equipment in Fault");

    // A group whose link target turns false goes out of service.
    auto* target = static_cast<TNodVarBoolean*>(TNod::Create(TNodVarBoolean::StaticClass(), "On", *root));
    target->Command(TNodCommand::Start);
    // The target is true before the link is made, so linking alone does not take the group out of
    // service; the later change to false does.
    EXPECT_TRUE(target->SetBool(true));
    EXPECT_TRUE(AttribSetHas(groups->InService(), 1));
    ASSERT_TRUE(Group(1)->ChildById(TNodAttribGrpEquip::kPropLink)->SetValueText(":On"));
    EXPECT_TRUE(target->SetBool(false));
    EXPECT_FALSE(Group(1)->InServiceValue());
    // The service flag and the folder's InService set follow the target at once, before time
    // passes. The status waits for the next refresh.
    EXPECT_FALSE(AttribSetHas(groups->InService(), 1));
    Pass(100);
    // Out of service wins over the maps, which still carry group 1 in statuses 1 and 2.
    EXPECT_EQ(Group(1)->Status(), TAttribStatus::Disabled);
    EXPECT_FALSE(Group(1)->GetPropBool(TNodAttribGrpEquip::kPropActivity));
    EXPECT_EQ(activity, 2);
}

TEST_F(Attributes, NothingRefreshedWithoutResources)
{
    // No status source has been set, so refreshes during this time must leave each group in
    // Standby, class groups included.
    Pass(300);
    for (int id = 0; id < groups->Count(); ++id) EXPECT_EQ(Group(id)->Status(), TAttribStatus::Standby);
}

TEST_F(Attributes, BadgePulseLastsFourSeconds)
{
    TAttribSet badge {};
    (void)AttribSetPut(badge, 3, true);
    (void)AttribSetPut(badge, 900, true); // no such group: ignored
    // Group 900 is beyond the 20 that exist; it must be passed over without stopping the pulse on
    // group 3.
    AttribGroupsPulse(groups, badge);
    EXPECT_TRUE(Group(3)->GetPropBool(TNodAttribGroup::kPropBdgPulse));
    EXPECT_FALSE(Group(4)->Pulse());
    // A refresh within the four seconds keeps it; the first one at or after its end clears it.
    node->RefreshStatus();
    EXPECT_TRUE(Group(3)->Pulse());
    // Moving the start back avoids a real wait. This start lies one second short of the full
    // length, so 3 of the 4 seconds have passed and the pulse stays; the next start lies the full
    // 4 seconds back and is cleared.
    Group(3)->StartPulse(Uptime() - TNodAttribGroup::kPulseSeconds + 1);
    node->RefreshStatus();
    EXPECT_TRUE(Group(3)->Pulse());
    Group(3)->StartPulse(Uptime() - TNodAttribGroup::kPulseSeconds);
    // The pulse ends here although no status source is set, so clearing it does not depend on the
    // resources.
    node->RefreshStatus();
    EXPECT_FALSE(Group(3)->Pulse());
    EXPECT_FALSE(Group(3)->GetPropBool(TNodAttribGroup::kPropBdgPulse));
}

} // namespace
