// The object-argument readers: a text argument naming a node by path, a script variable, or a BLOB.

#include "eval/FuncTestSupport.h"
#include "kernel/K2Buffer.h"
#include "tree/Nod.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <gtest/gtest.h>

using namespace functest;

namespace {

// A folder whose property 40 is a BLOB named "Raw".
class TBlobOwner : public TNodFolder {
public:
    // The function-local static is built on the first call and shared by later ones, so the
    // parent's record is fetched at that moment and does not depend on the order in which globals
    // are set up.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TBlobOwner", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9101),
            &MakeNod<TBlobOwner> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // Id 40 gets the name that the paths "..Raw" and ".Raw" look for; other ids keep the name the
    // folder class gives them.
    std::string GetPropName(std::int32_t id) const override { return id == 40 ? "Raw" : TNodFolder::GetPropName(id); }
};

class FuncArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TNodRoot::Create(false);
        folder = root->CreateChild(TBlobOwner::StaticClass(), "Site", true);
        blobVar = folder->CreateChild(TNodVarBLOB::StaticClass(), "Data", true);
        // The id must be 40, the one GetPropName answers for, or no path could reach this property
        // by name.
        blobProp = folder->AddProp(40, TNodPropBLOB::StaticClass(), 0xB7, 0);
        text = folder->CreateChild(TNodVarString::StaticClass(), "Name", true);
        variables.Create<TMathArgBLOB>("bytes", "Buf", TMathScope::Local);
        variables.Create<TMathArgString>("x", "Label", TMathScope::Local);
        ASSERT_NE(blobVar, nullptr);
        ASSERT_NE(blobProp, nullptr);
    }

    // A call whose current argument is the text.
    TEvalCall CallOn(std::string_view argument, TNod* context)
    {
        // Emptying the pile first leaves just this one text in it, so a test may call the helper
        // again and again.
        pending.Clear();
        pending.Push(T(argument));
        TEvalCall call(pending, 1, 1, nullptr, context, variables.First());
        // NextArg makes the text the current argument, which the readers work on. EXPECT is used
        // because gtest's ASSERT macros cannot return from a function that has a result.
        EXPECT_TRUE(NextArg(call));
        return call;
    }

    TNodRootOwner root;
    TNod* folder = nullptr;
    TNod* blobVar = nullptr;
    TNod* blobProp = nullptr;
    TNod* text = nullptr;
    TMathArgList variables;
    TPileEvalArg pending;
};

TEST_F(FuncArgumentsTest, PathsFromTheContextNode)
{
    // A leading dot starts at the context node, a colon at the root, and two dots one level up:
    // "..Raw" from Data climbs to Site and finds its property. A path whose last name is missing
    // gives null, not the part that was found.
    EXPECT_EQ(ArgPath(CallOn(".Data", folder)), blobVar);
    EXPECT_EQ(ArgPath(CallOn("  :Site.Name  ", blobVar)), text); // trimmed
    EXPECT_EQ(ArgPath(CallOn("..Raw", blobVar)), blobProp);
    EXPECT_EQ(ArgPath(CallOn(":site.data", text)), blobVar); // names compared upper-cased
    EXPECT_EQ(ArgPath(CallOn(":Site.Nope", text)), nullptr);
    EXPECT_EQ(ArgPath(CallOn("", text)), nullptr);
    EXPECT_EQ(ArgPath(CallOn(".Data", nullptr)), nullptr); // no context node
    EXPECT_EQ(ArgPath(CallOn(" :Site", text), TArgPath::AsWritten), nullptr); // as written: the blank stays
    EXPECT_EQ(ArgPath(CallOn(":Site", text), TArgPath::AsWritten), folder);
}

TEST_F(FuncArgumentsTest, APathArgumentNamesOnlyWhatTheReaderMayRead)
{
    // The folder takes the root's level (4); a guest's call finds none of it, an administrator's all.
    TEvalCall guest = CallOn(":Site.Name", folder);
    guest.readLevel = 1;
    EXPECT_EQ(ArgPath(guest), nullptr);
    EXPECT_EQ(ArgPath(guest, TArgPath::AsWritten), nullptr);
    EXPECT_TRUE(ArgPathOrVariable(guest).IsNothing());
    TEvalCall blob = CallOn(".Data", folder);
    blob.readLevel = 1;
    EXPECT_EQ(ArgBlobBuffer(blob), nullptr);
    TEvalCall admin = CallOn(":Site.Name", folder);
    // A level equal to the folder's is enough; the reader does not have to be above it.
    admin.readLevel = folder->ReadLevel();
    EXPECT_EQ(ArgPath(admin), text);
}

TEST_F(FuncArgumentsTest, PathOrVariable)
{
    // The result carries a node or a variable, with the other pointer null, and IsNothing holds
    // when neither was found.
    TArgObject object = ArgPathOrVariable(CallOn(":Site.Name", folder));
    EXPECT_EQ(object.node, text);
    EXPECT_EQ(object.variable, nullptr);
    object = ArgPathOrVariable(CallOn("label", folder)); // a variable, whatever the case
    EXPECT_EQ(object.node, nullptr);
    ASSERT_NE(object.variable, nullptr);
    EXPECT_EQ(object.variable->Name(), "Label");
    EXPECT_TRUE(ArgPathOrVariable(CallOn("Missing", folder)).IsNothing());
    // This call is built by hand because CallOn passes the fixture's variables; the null last
    // argument stands for a call with no script around it.
    pending.Clear();
    pending.Push(T("Label"));
    TEvalCall outsideScripts(pending, 1, 1, nullptr, folder, nullptr);
    ASSERT_TRUE(NextArg(outsideScripts));
    EXPECT_TRUE(ArgPathOrVariable(outsideScripts).IsNothing()) << "no script, no variable";
}

TEST_F(FuncArgumentsTest, BlobBuffers)
{
    TBuffer bytes;
    bytes.AddStr("abc");
    (void)blobVar->SetBLOB(&bytes);
    TBuffer* own = ArgBlobBuffer(CallOn(":Site.Data", folder));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ToString(), "abc");
    // The "d" added through this pointer shows up in the next lookup, though that one takes the
    // path from the context node instead of the root.
    own->AddStr("d"); // the node's own buffer, not a copy
    EXPECT_EQ(ArgBlobBuffer(CallOn(".Data", folder))->ToString(), "abcd");
    // The property has a buffer although the test never wrote to it.
    EXPECT_NE(ArgBlobBuffer(CallOn(".Raw", folder)), nullptr);
    TBuffer* variable = ArgBlobBuffer(CallOn("buf", folder));
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->ToString(), "bytes");
    EXPECT_EQ(ArgBlobBuffer(CallOn(".Name", folder)), nullptr); // a text variable node
    EXPECT_EQ(ArgBlobBuffer(CallOn("Label", folder)), nullptr); // a text script variable
    EXPECT_EQ(ArgBlobBuffer(CallOn(".Nope", folder)), nullptr);
}

} // namespace
