/*
 * Builds a small in-memory node tree that the tests open, edit and take apart. Construction fills
 * a class registry, creates the root and hands it the registry, then adds the objects, either at
 * once or when the test calls Fill. Folder and Add create nodes under a given parent, and At finds
 * them again by path. Filling ends by making the tree passive, so nodes added later by a test join
 * a tree that is already passive.
 */
#pragma once

// A small mirror tree of a remote unit for the parameter form tests: resources with their labels, a
// counter, a planning, notifications, a function, an I/O card and the system node, and the resource
// "Door" whose children the test forms edit.

#include "tree/Nod.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Dorvan.h"
#include "tree/Nod_Variable.h"

#include <string>
#include <string_view>

struct TParamUnit {
    // Later leaves the tree with its bare root, so a test can have forms waiting before the
    // objects arrive through Fill.
    enum class TFill : std::uint8_t {
        Now,
        Later
    };
    explicit TParamUnit(TFill fill = TFill::Now, TNodEventHandler handler = {})
    {
        RegisterTreeClasses(registry);
        RegisterDorvanClasses(registry);
        // Must be read before the handler is moved away on the next statement; a moved-from
        // handler no longer tells whether one was given.
        const bool interactive = static_cast<bool>(handler);
        root = TNodRoot::Create(interactive, std::move(handler));
        root->SetRegistry(&registry);
        if (fill == TFill::Now) Fill();
    }
    // The unit's objects, as the dialogue brings them in.
    void Fill()
    {
        // Runs once per unit: a second call would add all the objects again.
        TNod& ress = Folder(*root, "Ress");
        door = &Add<TNodDV768Ress_Sign>(ress, "Door");
        EXPECT_TRUE(Add<TNodVarString>(*door, "Lib").SetValueText("Front door"));
        Add<TNodVarBoolean>(*door, "Out");
        EXPECT_TRUE(Add<TNodVarString>(*door, "Name").SetValueText("north"));
        Add<TNodVarBoolean>(*door, "Enabled");
        EXPECT_TRUE(Add<TNodVarLong>(*door, "Delay").SetLong(30));
        // The -1 gives unsigned displays a value above the signed range to show.
        EXPECT_TRUE(Add<TNodVarLong>(*door, "Count").SetLong(-1));
        EXPECT_TRUE(Add<TNodVarSingle>(*door, "Ratio").SetSingle(1.25f));
        EXPECT_TRUE(Add<TNodVarLong>(*door, "Mode").SetLong(1));
        EXPECT_TRUE(Add<TNodVarLong>(*door, "Digit").SetLong(3));
        EXPECT_TRUE(Add<TNodVarLong>(*door, "Level").SetLong(0));
        EXPECT_TRUE(Add<TNodVarLong>(*door, "Period").SetLong(2));
        EXPECT_TRUE(Add<TNodVarLong>(*door, "Sample").SetLong(5));
        EXPECT_TRUE(Add<TNodVarLong>(*door, "Choice").SetLong(1));
        Add<TNodVarBoolean>(*door, "Cmd");
        Add<TNodVarBoolean>(*door, "Pic");
        EXPECT_TRUE(Add<TNodVarSmall>(*door, "Gsm").SetSmall(9));
        Add<TNodVarString>(*door, "Diffusion");
        Add<TNodVarString>(*door, "Resource");
        TNod& secret = Add<TNodVarString>(*door, "Serial");
        EXPECT_TRUE(secret.SetValueText("SN-42"));
        // The flag is cleared after the text has been written, so the node keeps "SN-42" and is
        // read-only from then on.
        secret.SetAttrib(static_cast<std::uint8_t>(secret.Attrib() & ~kAttrWritable));
        Add<TNodLinkR>(*door, "Link");

        meter = &Add<TNodDV772Ress_Compteur>(ress, "Meter");
        EXPECT_TRUE(Add<TNodVarString>(*meter, "Lib").SetValueText("Water"));
        for (const char* name : { "Out", "Delta", "Shot", "SDelta", "SShot" }) Add<TNodVarLong>(*meter, name);
        TNod& week = Add<TNodDV770Ress_Plan>(ress, "Week");
        EXPECT_TRUE(Add<TNodVarString>(week, "Lib").SetValueText("Opening hours"));
        EXPECT_TRUE(Add<TNodVarBoolean>(week, "Out").SetBool(true));

        TNod& diff = Folder(*root, "Diff");
        Add<TNodDVDiff_Brant>(diff, "Brant1");
        Add<TNodDVDiff_WExport>(diff, "Qop1");
        Add<TNodDV334Diff_QipSMS>(diff, "Qip");
        TNod& fnct = Folder(*root, "Fnct");
        TNod& table = Add<TNodDV850Fnct_Table>(fnct, "Table1");
        EXPECT_TRUE(Add<TNodVarString>(table, "Lib").SetValueText("Curve"));
        Add<TNodVarLong>(table, "Out");
        TNod& io = Folder(*root, "IO");
        TNod& card = Folder(io, "Card1");
        Add<TNodVarBoolean>(card, "In1");
        Add<TNodVarSingle>(card, "AI1");
        TNod& system = Folder(*root, "System");
        EXPECT_TRUE(Add<TNodVarShort>(system, "Kind").SetShort(896));
        // A unit's mirror is a passive tree: its nodes tell their watchers of every change.
        root->Command(TNodCommand::MakePassive);
    }

    // The returned reference points to a node owned by the tree.
    TNod& Folder(TNod& parent, std::string_view name) { return *TNod::Create(TNodFolder::StaticClass(), name, parent); }
    template <class T> TNod& Add(TNod& parent, std::string_view name)
    {
        return *TNod::Create(T::StaticClass(), name, parent);
    }
    // The path must exist: the result is dereferenced unchecked. Where a node may be missing, use
    // FindPath on the root.
    TNod& At(std::string_view path) { return *root->FindPath(path); }

    // Declared before the root and therefore destroyed after it, because the root keeps using the
    // registry it was given.
    TNodClassRegistry registry;
    TNodRootOwner root;
    // Both shortcuts stay null until Fill has run, and they are not reset when a test deletes the
    // node.
    TNod* door = nullptr;
    TNod* meter = nullptr;
};
