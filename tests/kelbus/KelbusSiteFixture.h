/*
 * Builds a small live node tree for each test and moves it only by fake time. SetUp fills the
 * class registry, hangs the attribute, resource and module folders under a fresh root, then lets
 * the tree run. Derived tests make sites through the module folder and call Run between steps so
 * that the tree works on what they changed.
 */
#pragma once

// The KelBUS module folder in a resource folder, on the fake clock, without a line: sites made from
// identities, their requests taken and their answers handed to them as the network does.

#include "comm/CommContext.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

// Bytes written as numbers.
inline std::string KelbusBytes(std::initializer_list<int> values)
{
    std::string s;
    // Appending char by char keeps zero bytes, and the cast keeps the low eight bits: 250 becomes
    // the byte 0xFA.
    for (int v : values) s += static_cast<char>(v);
    return s;
}

class TKelbusSiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        RegisterRessClasses(registry);
        RegisterJournalClasses(registry);
        RegisterKelbusClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        auto* attrib = TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root);
        attrib->Command(TNodCommand::Start);
        folder = static_cast<TNodFolderRessource*>(TNod::Create(TNodFolderRessource::StaticClass(), "RESS", *root));
        folder->Command(TNodCommand::Start);
        modules = static_cast<TNodRessKelBusFolder*>(
            folder->CreateResourceNamed(TNodRessKelBusFolder::StaticClass(), nullptr, "KELBUS"));
        root->Run();
        Run(3000);
    }
    void Run(std::int64_t ms)
    {
        // The clock gets the tree's cycle as its callback, so sites prepare requests and decode
        // answers while the time passes.
        clock.Advance(ms, [this] { root->Run(); });
    }

    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TCommContext commContext;
    TFakeClock clock;
    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    // Declared before root, which keeps its address: members are destroyed in reverse order, so
    // the registry outlives the tree.
    TNodClassRegistry registry;
    TNodRootOwner root;
    // Both pointers refer to nodes in root's tree and own nothing.
    TNodFolderRessource* folder = nullptr;
    TNodRessKelBusFolder* modules = nullptr;
};
