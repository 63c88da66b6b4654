/*
 * Checks the typed value nodes of the tree and the registry that turns numeric class codes into
 * node classes. The variable tests build nodes under the fixture's root, write them through one
 * setter and read them back through another getter, so text and number conversions are covered
 * along with storage. Change counting goes through a subscriber attached before the writes. The
 * registry tests fill a local TNodClassRegistry and compare classes by address, since each class
 * is one static object.
 */
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

namespace {

class Variables : public TTreeTest {
protected:
    template <class T> T* Var(TNod& parent, std::string_view name)
    {
        // The cast is sound because the class passed to Create is T's own, so the node made is a
        // T.
        auto* n = static_cast<T*>(TNod::Create(T::StaticClass(), name, parent));
        n->Command(TNodCommand::Start); // running when the parent runs
        return n;
    }
};

TEST_F(Variables, EveryTypeHoldsItsValue)
{
    root->Run();
    auto* b = Var<TNodVarBoolean>(*root, "B");
    auto* s8 = Var<TNodVarSmall>(*root, "S8");
    auto* s16 = Var<TNodVarShort>(*root, "S16");
    auto* l = Var<TNodVarLong>(*root, "L");
    auto* f = Var<TNodVarSingle>(*root, "F");
    auto* d = Var<TNodVarDouble>(*root, "D");
    auto* s = Var<TNodVarString>(*root, "S");
    EXPECT_TRUE(b->SetValueText("true"));
    EXPECT_TRUE(s8->SetLong(-7));
    EXPECT_TRUE(s16->SetLong(1234));
    EXPECT_TRUE(l->SetValueText("1000"));
    // 0.25 is a binary fraction, so it passes through single precision exactly and can be compared
    // with EXPECT_EQ.
    EXPECT_TRUE(f->SetDouble(0.25));
    // A comma is accepted as the decimal separator: "3,5" reads back as 3.5.
    EXPECT_TRUE(d->SetValueText("3,5"));
    // A number written to a string variable is kept as its decimal text, "99".
    EXPECT_TRUE(s->SetLong(99));
    EXPECT_TRUE(b->GetBool());
    EXPECT_EQ(s8->GetSmall(), -7);
    EXPECT_EQ(s16->GetShort(), 1234);
    EXPECT_EQ(l->GetLong(), 1000);
    EXPECT_EQ(f->GetSingle(), 0.25f);
    EXPECT_EQ(d->GetDouble(), 3.5);
    EXPECT_EQ(s->GetValueText(), "99");
    EXPECT_EQ(l->Attrib(), 0xB5);
    EXPECT_EQ(l->GetClassCode(), 36);
    QodValue v;
    ASSERT_TRUE(l->GetValue(v));
    EXPECT_EQ(v.type, TQodType::Long);
}

TEST_F(Variables, ShortStringClassesCutTheirText)
{
    root->Run();
    struct TCase {
        const TNodClass& cls;
        std::size_t max;
    };
    const TCase cases[] = { { TNodVarString::StaticClass(), 255 }, { TNodVarStr31::StaticClass(), 31 },
        { TNodVarStr63::StaticClass(), 63 }, { TNodVarStr127::StaticClass(), 127 } };
    // Numbers the nodes T0 to T3, so that siblings under the root have distinct names.
    int i = 0;
    for (const auto& c : cases) {
        TNod* n = TNod::Create(c.cls, "T" + std::to_string(i++), *root);
        // 300 characters, more than the largest limit of 255, so each class has to cut; the write
        // still returns true.
        EXPECT_TRUE(n->SetValueText(std::string(40, 'a') + std::string(260, 'b')));
        EXPECT_EQ(n->GetValueText().size(), c.max) << c.cls.Name();
    }
    TNod* s31 = TNod::Create(TNodVarStr31::StaticClass(), "Forty", *root);
    // The start of the text is kept: of these 40 digits the first 31 remain, ending with the 0 at
    // index 30.
    EXPECT_TRUE(s31->SetValueText("0123456789012345678901234567890123456789"));
    EXPECT_EQ(s31->GetValueText(), "0123456789012345678901234567890");
}

TEST_F(Variables, EveryWriteIsAcceptedAndOnlyChangesNotify)
{
    root->Run();
    auto* l = Var<TNodVarLong>(*root, "L");
    TChangeCounter w;
    ASSERT_TRUE(l->Subscribe(w));
    EXPECT_TRUE(l->SetLong(5));
    EXPECT_TRUE(l->SetLong(5));
    // Text that is no number is accepted and stored as 0. The writes thus go 0 to 5 (notified), 5
    // to 5 (silent), 5 to 0 (notified), which makes two changes.
    EXPECT_TRUE(l->SetValueText("junk"));
    EXPECT_EQ(l->GetLong(), 0);
    EXPECT_EQ(w.changes, 2);
}

TEST_F(Variables, BlobAppendAndSize)
{
    root->Run();
    auto* blob = Var<TNodVarBLOB>(*root, "Data");
    TChangeCounter w;
    ASSERT_TRUE(blob->Subscribe(w));
    // Appending an empty buffer or a null pointer changes nothing and notifies nobody.
    TBuffer empty(0, 0);
    blob->Append(&empty);
    blob->Append(nullptr);
    EXPECT_EQ(w.changes, 0);
    TBuffer part(0, 0);
    part.AddStr("abc");
    blob->Append(&part);
    // Append leaves its source filled, so the same part can be added again: 3 + 3 = 6 bytes and
    // two notifications.
    blob->Append(&part);
    EXPECT_EQ(w.changes, 2);
    EXPECT_EQ(blob->GetValueSize(), 6);
    EXPECT_EQ(blob->GetValueText(), "abcabc");
    ASSERT_TRUE(blob->SetValueText("xyz"));
    EXPECT_EQ(blob->Buffer()->ToString(), "xyz") << "refilled, never replaced";
}

TEST_F(Variables, CaptionOfAVariable)
{
    TNod* plant = Add(*root, "Plant");
    TNod* line = Add(*plant, "Line");
    auto* count = Var<TNodVarLong>(*line, "Count");
    // In a tree the caption is the path below the root, a colon and then the names joined by
    // points; a detached node has just its name.
    EXPECT_EQ(count->GetCaption(), ":Plant.Line.Count");
    TNodOwner alone = TNod::CreateDetached(TNodVarLong::StaticClass(), "Alone");
    EXPECT_EQ(alone->GetCaption(), "Alone");
}

TEST_F(Variables, DateVariableIsALong)
{
    auto* date = Var<TNodVarDate>(*root, "When");
    // The date variable passes as a Long by inheritance, yet publishes a class code of its own.
    EXPECT_TRUE(date->IsOfClass(TNodVarLong::StaticClass()));
    EXPECT_EQ(date->GetClassCode(), 548);
    EXPECT_EQ(TNodVarDate::StaticClass().Info().caption, 27265);
}

TEST_F(Variables, BlobFileReadsTheFileNamedByItsPath)
{
    TTempFolder folder;
    SetProgramFolder(folder.Path());
    folder.Write("WEB/doc/readme.txt", "read me");
    TNod* web = Add(*root, "WEB");
    TNod* doc = Add(*web, "doc");
    // The file name is built from the node names below the root, joined by slashes, with "~"
    // standing for the point: WEB, doc, readme~txt gives WEB/doc/readme.txt.
    auto* file = Var<TNodVarBlobFile>(*doc, "readme~txt");
    EXPECT_EQ(file->FileName(), "WEB/doc/readme.txt");
    EXPECT_EQ(file->GetValueText(), "read me");
    // A write reports success but leaves the file on disk as it was.
    EXPECT_TRUE(file->SetValueText("ignored"));
    EXPECT_EQ(folder.Read("WEB/doc/readme.txt"), "read me");
    // A file that does not exist reads as empty text.
    auto* missing = Var<TNodVarBlobFile>(*doc, "none~txt");
    EXPECT_EQ(missing->GetValueText(), "");
    // A name made of points would climb out of the program folder: it names no file.
    auto* climber = Var<TNodVarBlobFile>(*doc, "~~");
    EXPECT_EQ(climber->FileName(), "");
    EXPECT_EQ(climber->GetValueSize(), 0);
    // The program folder is set outside the fixture, so it is reset before the temporary folder
    // goes. The checks above are EXPECTs, which continue after a failure, so this line is still
    // reached.
    SetProgramFolder("");
}

// ---- class registry ---------------------------------------------------------------------------------

TEST(ClassRegistry, CodesFallbacksAndKinds)
{
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    EXPECT_EQ(&registry.NodClassFromCode(1), &TNodRoot::StaticClass());
    EXPECT_EQ(&registry.NodClassFromCode(2), &TNodFolder::StaticClass());
    // A code with no class falls back to the plain TNod class, negative codes included.
    for (int unknown : { 0, 32, 896, -1 }) EXPECT_EQ(&registry.NodClassFromCode(unknown), &TNod::StaticClass());
    EXPECT_EQ(registry.NodKindFromCode(36), 4);
    EXPECT_EQ(registry.NodKindFromCode(32), 0);
    EXPECT_EQ(NodCodeOfClass(TNodVarLong::StaticClass()), 36);
    // Value types run from 1 to 8; 0 and 9, just outside, give the folder class.
    EXPECT_EQ(&NodVarClassFromType(0), &TNodFolder::StaticClass());
    EXPECT_EQ(&NodVarClassFromType(9), &TNodFolder::StaticClass());
    EXPECT_EQ(&NodVarClassFromType(7), &TNodVarString::StaticClass());
    // Type t has code 32 + t, so type 4 is code 36, the Long variable. A type beyond the range,
    // such as 12, gives 2, the folder's code.
    for (std::uint8_t t = 1; t <= 8; ++t) EXPECT_EQ(NodCodeFromType(t), 32 + t);
    EXPECT_EQ(NodCodeFromType(12), 2);
    // The image-number property publishes code 19, which reads back as the plain Short property.
    EXPECT_EQ(TNodPropQIL::StaticClass().Code(), 19);
    EXPECT_EQ(&registry.NodClassFromCode(19), &TNodPropShort::StaticClass());
    // Every registered class publishes the code it is registered under.
    for (int code = 0; code < 1000; ++code)
        if (registry.IsRegistered(code)) {
            EXPECT_EQ(registry.NodClassFromCode(code).Code(), code);
        }
}

TEST(ClassRegistry, AliasCodesLoadAsOneClassThatSavesUnderItsOwn)
{
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    // An alias works one way: code 68 finds the class, but the class still publishes 72.
    registry.RegisterAlias(68, TNodVarBLOBText::StaticClass());
    EXPECT_EQ(&registry.NodClassFromCode(68), &TNodVarBLOBText::StaticClass());
    EXPECT_EQ(registry.NodClassFromCode(68).Code(), 72);
}

TEST(ClassRegistry, CodeZeroStaysThePlainNodeWhateverPublishesIt)
{
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    registry.Register(TNodProperty::StaticClass()); // publishes 0, as the classes made by their owners do
    // Code 0 is refused both as a registration and as an alias, so the fallback cannot be
    // replaced.
    registry.RegisterAlias(0, TNodVarLong::StaticClass());
    EXPECT_FALSE(registry.IsRegistered(0));
    EXPECT_EQ(&registry.NodClassFromCode(0), &TNod::StaticClass());
    EXPECT_EQ(registry.NodKindFromCode(0), 0);
}

TEST_F(Variables, RegisteredClassOfANode)
{
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    auto* l = Var<TNodVarLong>(*root, "L");
    EXPECT_EQ(&l->RegisteredClass(), &TNod::StaticClass()) << "no registry given";
    // The node existed before the registry was set, so RegisteredClass looks it up at each call.
    root->SetRegistry(&registry);
    EXPECT_EQ(&l->RegisteredClass(), &TNodVarLong::StaticClass());
    // The registry is local to this test while the root belongs to the fixture and outlives it;
    // without this the root would keep a dangling pointer.
    root->SetRegistry(nullptr);
}

} // namespace
