// The script nodes: the "Script" property compiles what is written into it and keeps a failed edit aside,
// a saved tree reloads its scripts from their listings, a script may rewrite its own source while it runs,
// and the script resources run their task: created with them, one slice per cycle after 5 s, the driver's
// line handed over.

#include "comm/Ress_ScriptDriver.h"
#include "script/ScriptFixtures.h"
#include "tree/Nod_PropIO.h"

namespace {

// Source goes in and out through the Script property child rather than SetSource, and Pump moves
// the fake clock while the tree runs, so delays of seconds cost no real time.
class ScriptNod : public TScriptTest {
protected:
    // True means only that the property took the write, not that the text compiled: "if broken"
    // gets true as well. The outcome of the compile is read from Rejected().
    static bool WriteSource(TNod& node, std::string_view text)
    {
        TBuffer buffer;
        buffer.AddStr(text);
        QodValue value;
        QodSetBlob(value, &buffer);
        return node.ChildById(TScriptNodProp::Script)->SetValue(value);
    }
    static std::string ReadSource(TNod& node)
    {
        QodValue value;
        EXPECT_TRUE(node.ChildById(TScriptNodProp::Script)->GetValue(value));
        return QodValueToText(value);
    }
    void Pump(int ms)
    {
        clock.Advance(ms, [&] { root->Run(); });
    }
};

TEST_F(ScriptNod, AFailedEditLeavesThePreviousScriptInServiceUntilAGoodOne)
{
    TNodScriptRoutine* routine = AddRoutine("SR1", "result = 'first'");
    TScript* first = routine->Script();
    ASSERT_TRUE(WriteSource(*routine, "if broken"));
    // The pointers are compared, so a failed edit has to leave the same script object in place,
    // not an equal copy of it.
    EXPECT_EQ(routine->Script(), first);
    ASSERT_NE(routine->Rejected(), nullptr);
    EXPECT_EQ(routine->Rejected()->RejectedText()->ToString(), "if broken");
    EXPECT_EQ(ReadSource(*routine), "\r\r result = 'first'\r") << "the property still reads the script in service";
    ASSERT_TRUE(WriteSource(*routine, "result = 'second'"));
    EXPECT_EQ(routine->Rejected(), nullptr);
    TEval eval("SR1", context, kScriptCategories);
    EXPECT_EQ(eval.EvalString(nullptr, nullptr), "second");
}

TEST_F(ScriptNod, ASavedTreeReloadsEachScriptFromItsListing)
{
    // The listing is not the typed text: VAR turns lower case, Count is shown as MyCount with its
    // start value 0, and the body is indented anew. Compiling that listing again after the reload
    // must give the same listing, or saved scripts would change with each save.
    const std::string typed = Lines({ "VAR Analog Count", "  if (MyCount > 1) then", "MyCount=0", "end", "// note" });
    TNodScriptRoutine* routine = AddRoutine("Keep", typed);
    ASSERT_TRUE(routine->ChildById(TScriptNodProp::Library)->SetValueText("Tools"));
    const std::string listing = routine->SourceText();
    EXPECT_EQ(listing, "\r\r var Analog MyCount = 0\r\r if (MyCount > 1) then\r   MyCount = 0\r end\r\r // note\r");

    TBuffer saved;
    ASSERT_TRUE(library->WriteQOD(saved, true));
    TNodRootOwner other = TNodRoot::Create(false);
    other->SetRegistry(&registry);
    TNod* process = TNod::Create(TNodFolder::StaticClass(), "vexo", *other);
    saved.Seek(0);
    TNod* loaded = process->ImportChild(saved, "LIB", false);
    ASSERT_NE(loaded, nullptr);
    auto* again = loaded->ChildByNameOfClass("Keep", TNodScriptRoutine::StaticClass());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(static_cast<TNodScriptRoutine*>(again)->SourceText(), listing);
    EXPECT_EQ(again->ChildById(TScriptNodProp::Library)->GetValueText(), "Tools");
}

TEST_F(ScriptNod, AScriptThatRewritesItsOwnSourceFinishesItsRunFirst)
{
    auto* task = static_cast<TNodScriptTsk*>(TNod::Create(TNodScriptTsk::StaticClass(), "Task", *context));
    // The second line compiles a new source of two lines while the old one is still running. The
    // old script must stay alive until its run has ended, and the new one is in place when Run()
    // returns: MyN is then unknown, and the second Run() sets MyM to 7.
    ASSERT_TRUE(task->SetSource(Lines({ "var Analog N", ".Script = 'var Analog M' && #CR && 'MyM = 7'", "MyN = 1" })));
    task->Run();
    ASSERT_NE(task->Script(), nullptr);
    EXPECT_EQ(task->Script()->FindVariable("MyN"), nullptr) << "the new script took over once the run ended";
    task->Run();
    EXPECT_EQ(Var(*task->Script(), "MyM"), "7");
}

TEST_F(ScriptNod, AScriptResourceRunsItsTaskOnceTheProgramIsUp)
{
    auto* resource = static_cast<TNodRessScript*>(TNod::Create(TNodRessScript::StaticClass(), "Res", *root));
    auto* task = dynamic_cast<TNodScriptTsk*>(resource->TaskNod());
    ASSERT_NE(task, nullptr);
    // With the resource as context, .Start and .Level in the source name children of the resource,
    // which the IN and OUT lines create when they compile.
    EXPECT_EQ(task->ContextNode(), resource);
    ASSERT_TRUE(task->SetSource(
        Lines({ "IN Digital .Start", "OUT Analog .Level", "var Analog N", "MyN = MyN + 1", ".Level = MyN" })));
    EXPECT_NE(resource->ChildByNameOfClass("Start", TNodPropIOInBoolean::StaticClass()), nullptr);
    EXPECT_EQ(task->SourceText(),
        "\r\r in Digital .Start\r\r out Analog .Level\r\r var Analog MyN = 0\r\r"
        " MyN = MyN + 1\r .Level = MyN\r");
    resource->Command(TNodCommand::Start);
    Pump(4000);
    EXPECT_EQ(task->Script()->RunCount(), 0u) << "nothing in the first 5 s";
    Pump(3000);
    const std::uint32_t runs = task->Script()->RunCount();
    // The clock has moved 7 s, 2 s past the delay, so cycles of 100 ms give about 20 runs, and 21
    // leaves room for one at the edge. MyN keeps its value between runs, so Level shows the run
    // count.
    EXPECT_GE(runs, 8u);
    EXPECT_LE(runs, 21u) << "one slice per 100 ms cycle";
    EXPECT_EQ(resource->ChildByName("Level")->GetValueText(), std::to_string(runs));
}

TEST_F(ScriptNod, AScriptDriverHandsItsLineToTheTask)
{
    auto* driver = static_cast<TNodRessScriptDriver*>(TNod::Create(TNodRessScriptDriver::StaticClass(), "Drv", *root));
    auto* task = dynamic_cast<TNodScriptTsk*>(driver->TaskNod());
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Categories(), kScriptCategories | kScriptTaskLineOption);
    EXPECT_FALSE(task->LineContext().valid);
    driver->Command(TNodCommand::Start);
    EXPECT_TRUE(task->LineContext().valid);
    EXPECT_EQ(task->LineContext().rxBuffer, driver->RxBuffer());
    EXPECT_EQ(task->LineContext().txBuffer, driver->TxBuffer());
    EXPECT_EQ(task->LineContext().lineEnd, '\0');
    QodValue strip;
    QodSetSmall(strip, 1);
    // Setting RxStrip changes the line end from '\0' to '\r' and replaces the buffers, so the
    // task's line context has to be filled again or it would keep pointers to the old ones.
    ASSERT_TRUE(driver->SetPropValue(TScriptProp::RxStrip, strip));
    EXPECT_EQ(task->LineContext().lineEnd, '\r');
    EXPECT_EQ(task->LineContext().rxBuffer, driver->RxBuffer()) << "new buffers are handed over";
    driver->SetLinkActive(true);
    EXPECT_TRUE(task->LineContext().connected);
    TBuffer* out = nullptr;
    EXPECT_TRUE(driver->GetTxBuffer(out)) << "a driver with a task keeps its line";
    driver->Command(TNodCommand::Stop);
    // The context is valid only between Start and Stop; afterwards the task holds no pointer to a
    // line buffer.
    EXPECT_FALSE(task->LineContext().valid);
    EXPECT_EQ(task->LineContext().rxBuffer, nullptr);
}

} // namespace

namespace {

TEST_F(ScriptNod, AResourceSavedWithoutItsTaskGetsOneWhenLoaded)
{
    TNod* folder = TNod::Create(TNodFolder::StaticClass(), "Old", *root);
    auto* old = static_cast<TNodRessScriptDriver*>(TNod::Create(TNodRessScriptDriver::StaticClass(), "Drv", *folder));
    // Removing the task before the save gives a tree whose resource has none, so the task found
    // after the import can only have been made while loading.
    ASSERT_TRUE(old->DeleteChild(old->TaskNod()));
    ASSERT_EQ(old->TaskNod(), nullptr);
    registry.Register(TNodRessScriptDriver::StaticClass());
    TBuffer saved;
    ASSERT_TRUE(folder->WriteQOD(saved, true));
    saved.Seek(0);
    TNod* loaded = context->ImportChild(saved, "New", false);
    ASSERT_NE(loaded, nullptr);
    auto* driver = static_cast<TNodRessScriptDriver*>(loaded->ChildByName("Drv"));
    ASSERT_NE(driver, nullptr);
    EXPECT_NE(dynamic_cast<TNodScriptTsk*>(driver->TaskNod()), nullptr);
}

} // namespace
