#pragma once

// The resources' test tree: a root on the kernel clock (a TFakeClock the test drives, so that the 3 s, 5 s
// and 60 s rules run in microseconds), the attribute node with its groups, equipment and zones, the resource
// folder ":RESS", the journal when a test asks for it, and a Boolean variable ":Plant.B" to link inputs to.

#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_DIY.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "tree/Nod.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

class TRessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        attrib
            = static_cast<TNodAttribFolderSet*>(TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root));
        attrib->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *root);
        variable = TNod::Create(TNodVarBoolean::StaticClass(), "B", *plant);
        number = TNod::Create(TNodVarDouble::StaticClass(), "X", *plant);
        plant->Command(TNodCommand::Start);
        root->Run();
    }
    void TearDown() override
    {
        root.reset();
        IntlSetLanguage(m_language);
    }

    // The journal, started: its events stay in memory (the test tree has no data folder).
    TNodJrnl* MakeJournal()
    {
        auto* made = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "JRNL", *root));
        made->Command(TNodCommand::Start);
        return made;
    }
    template <class T> T* Make(std::string_view name = {}, TNod* parent = nullptr)
    {
        TNodRess* made = name.empty() ? folder->CreateResourceAutoName(T::StaticClass(), parent)
                                      : folder->CreateResourceNamed(T::StaticClass(), parent, name);
        return made != nullptr ? made->As<T>() : nullptr;
    }
    // Time goes on in 10 ms main-loop steps, a scheduler pass after each.
    void Advance(std::int64_t ms)
    {
        clock.Advance(ms, [this] { root->Run(); });
    }
    // Past the kernel's first three seconds, when the resources begin their cycles.
    void PastStart() { Advance(3000); }
    static void Link(TNod& resource, std::int32_t inputId, const TNod& target)
    {
        TNod* input = resource.ChildById(inputId);
        ASSERT_NE(input, nullptr);
        TNod* link = input->ChildById(kLinkId);
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->SetValueText(target.GetRootPath()));
    }

    int m_language = IntlLanguage();
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext context;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodAttribFolderSet* attrib = nullptr;
    TNodFolderRessource* folder = nullptr;
    TNod* plant = nullptr;
    TNod* variable = nullptr;
    TNod* number = nullptr;
};
