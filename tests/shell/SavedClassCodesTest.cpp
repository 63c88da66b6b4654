// A saved tree written by older versions: records of class codes that the program reads but never writes
// (0, the plain node; 67 and 68, picture files; 69, a file) and of a code no class holds. The program
// starts on such a file, shows its nodes as the registry says, and saves them again under its own codes.
//
// The committed file tests/shell/data/old-class-codes.QK2 is made by OldCodesConfiguration below, with the
// program's own writer; DORVAN_WRITE_TEST_FILES=1 writes it again (run this suite once with it set).

#include "ShellFixtures.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QK2.h"
#include "shell/Main_Explore.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "web/K2QIL.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The smallest GIF: one transparent pixel.
constexpr unsigned char kPixelGif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
    0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B };
constexpr std::string_view kText = "saved by an older version";
constexpr std::int32_t kUnknownCode = 896;

std::string CommittedFile()
{
    const char* top = std::getenv("DORVAN_SOURCE_DIR");
    return std::string(top != nullptr ? top : ".") + "/tests/shell/data/old-class-codes.QK2";
}

// A node that the writer saves under the given code (the code its record carries).
template <class T> T* Made(TNod& parent, std::string_view name, std::int32_t code)
{
    TNod* node = TNod::Create(T::StaticClass(), name, parent);
    if (node == nullptr) return nullptr;
    node->As<TNodMajor>()->SetCode(code);
    return static_cast<T*>(node);
}

// The saved tree: the web folder (8) with the three files, and the process folder (12) with its cache
// folder (2) holding a Long of code 0 and a text of a code no class holds. Only the names and codes of the
// folders matter: they are matched with the base tree's own.
std::string OldCodesConfiguration()
{
    KernelInit(); // the identity words of the container
    TNodClassRegistry registry;
    RegisterProgramClasses(registry);
    TNodRootOwner root = TNodRoot::Create(false);
    root->SetRegistry(&registry);
    TNod* web = Made<TNodFolder>(*root, "WEB", 8);
    TNod* vexo = Made<TNodFolder>(*root, "vexo", 12);
    TNod* cache = vexo != nullptr ? Made<TNodFolder>(*vexo, "DVCache", 2) : nullptr;
    if (web == nullptr || cache == nullptr) return {};
    for (const auto& [name, code] : { std::pair { "Old67", 67 }, std::pair { "Old68", 68 } }) {
        auto* picture = Made<TNodWEBFileImg>(*web, name, code);
        if (picture == nullptr || !picture->SetBytes(kPixelGif)) return {};
    }
    auto* file = Made<TNodWEBFile>(*web, "Old69", 69);
    if (file == nullptr || !file->SetBytes({ reinterpret_cast<const std::uint8_t*>(kText.data()), kText.size() }))
        return {};
    auto* counter = Made<TNodVarLong>(*cache, "Counter", 0);
    auto* foreign = Made<TNodVarString>(*cache, "Foreign", kUnknownCode);
    if (counter == nullptr || !counter->SetLong(1234) || foreign == nullptr || !foreign->SetValueText("kept"))
        return {};
    TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 1'000'000, 0);
    if (!root->SaveToQK2(container, true)) return {};
    return std::string(reinterpret_cast<const char*>(container.Data()), container.Size());
}

class SavedClassCodesTest : public ShellTest, public ::testing::WithParamInterface<const char*> {
protected:
    TMainFiche& Start()
    {
        testing::internal::CaptureStderr();
        TMainFiche& main = app->CreateForm<TMainFiche>();
        Run(12); // the window is built, the tree runs
        said += testing::internal::GetCapturedStderr();
        return main;
    }
    void QuitWithSave(TMainFiche& main)
    {
        headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
        headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
        (void)main.Close();
        testing::internal::CaptureStderr();
        Run(50);
        said += testing::internal::GetCapturedStderr();
        ASSERT_TRUE(app->Terminated());
        TWForm::FreeForm(main);
    }
    void NewApplication()
    {
        FreeTopForms();
        app.reset();
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        app = std::make_unique<TApplication>(loop, std::move(backend));
    }
    // Each saved node with the class it reads as and the code it is saved under.
    void ExpectNodes(TNod& root, bool firstLoad)
    {
        const struct {
            const char* path;
            const TNodClass& cls;
            std::int32_t code;
        } expected[] = {
            { ":WEB.Old67", TNodWEBFileImg::StaticClass(), 71 },
            { ":WEB.Old68", TNodWEBFileImg::StaticClass(), 71 },
            { ":WEB.Old69", TNodWEBFile::StaticClass(), 355 },
            { ":vexo.DVCache.Counter", TNodVarLong::StaticClass(), 36 },
            // A code no class holds is read as its value type's variable and keeps its code.
            { ":vexo.DVCache.Foreign", TNodVarString::StaticClass(), kUnknownCode },
        };
        for (const auto& e : expected) {
            TNod* node = root.FindPath(e.path);
            ASSERT_NE(node, nullptr) << e.path << (firstLoad ? "" : " after a save") << "\n" << said;
            EXPECT_EQ(node->Class().Name(), e.cls.Name()) << e.path;
            EXPECT_EQ(node->GetClassCode(), e.code) << e.path << ": the code it is saved under";
        }
        const auto bytes = root.FindPath(":WEB.Old67")->As<TNodWEBFile>()->Bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(std::begin(kPixelGif), std::end(kPixelGif)));
        EXPECT_EQ(root.FindPath(":WEB.Old68")->As<TNodWEBFileImg>()->ImageKind(), TWebImageKind::Gif);
        const auto text = root.FindPath(":WEB.Old69")->As<TNodWEBFile>()->Bytes();
        EXPECT_EQ(std::string(text.begin(), text.end()), kText);
        EXPECT_EQ(root.FindPath(":vexo.DVCache.Counter")->GetLong(), 1234);
        EXPECT_EQ(root.FindPath(":vexo.DVCache.Foreign")->GetValueText(), "kept");
        EXPECT_NE(root.FindPath(":System.Config"), nullptr) << "the configuration node stays the base tree's own";
    }

    std::string said;
};

TEST_P(SavedClassCodesTest, LoadAsTheRegistrySaysAndAreSavedAgainUnderTheProgramsCodes)
{
    std::string saved;
    if (std::string_view(GetParam()) == "written now") {
        saved = OldCodesConfiguration();
        ASSERT_FALSE(saved.empty()) << "the writer could not make the file";
        if (const char* write = std::getenv("DORVAN_WRITE_TEST_FILES"); write != nullptr && std::string_view(write) == "1") {
            std::ofstream out(CommittedFile(), std::ios::binary);
            out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
            ASSERT_TRUE(out.good()) << CommittedFile();
        }
    } else {
        std::ifstream in(CommittedFile(), std::ios::binary);
        ASSERT_TRUE(in.good()) << CommittedFile();
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The file carries the older codes: a registry of the tree's core classes alone (the two folders read
    // as plain folders) keeps each of them as the code of a record it does not know.
    {
        TNodClassRegistry core;
        RegisterTreeClasses(core);
        core.RegisterAlias(8, TNodFolder::StaticClass());
        core.RegisterAlias(12, TNodFolder::StaticClass());
        TNodRootOwner bare = TNodRoot::Create(false);
        bare->SetRegistry(&core);
        TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 0, 0);
        ASSERT_TRUE(container.AddStr(saved));
        ASSERT_TRUE(bare->LoadFromQK2(container));
        for (const auto& [path, code] : { std::pair { ":WEB.Old67", 67 }, std::pair { ":WEB.Old68", 68 },
                 std::pair { ":WEB.Old69", 69 }, std::pair { ":vexo.DVCache.Foreign", kUnknownCode } }) {
            TNod* node = bare->FindPath(path);
            ASSERT_NE(node, nullptr) << path;
            EXPECT_EQ(node->GetClassCode(), code) << path;
        }
        ASSERT_NE(bare->FindPath(":vexo.DVCache.Counter"), nullptr);
        EXPECT_EQ(bare->FindPath(":vexo.DVCache.Counter")->GetLong(), 1234) << "code 0: the Long of its value type";
    }
    folder.Write("Param/Dorvan-Tool.QK2", saved);
    {
        TMainFiche& main = Start();
        ASSERT_NE(main.Root(), nullptr);
        EXPECT_EQ(said.find("cannot be read"), std::string::npos) << said;
        ExpectNodes(*main.Root(), true);
        QuitWithSave(main);
    }
    NewApplication();
    TMainFiche& main = Start();
    ExpectNodes(*main.Root(), false);
}

INSTANTIATE_TEST_SUITE_P(Files, SavedClassCodesTest, ::testing::Values("committed", "written now"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return std::string(info.param) == "committed" ? std::string("Committed") : std::string("WrittenNow");
    });

TEST(ProgramRegistry, ReadsTheOlderCodesAsTheirClassesAndZeroAsThePlainNode)
{
    TNodClassRegistry registry;
    RegisterProgramClasses(registry);
    const struct {
        std::int32_t code;
        const TNodClass& cls;
    } cases[] = {
        { 0, TNod::StaticClass() },
        { 67, TNodWEBFileImg::StaticClass() },
        { 68, TNodWEBFileImg::StaticClass() },
        { 71, TNodWEBFileImg::StaticClass() },
        { 69, TNodWEBFile::StaticClass() },
        { 355, TNodWEBFile::StaticClass() },
        { 32, TNod::StaticClass() },
        { kUnknownCode, TNod::StaticClass() },
        { 36, TNodVarLong::StaticClass() },
    };
    for (const auto& c : cases) EXPECT_EQ(registry.NodClassFromCode(c.code).Name(), c.cls.Name()) << c.code;
    EXPECT_EQ(registry.NodKindFromCode(0), 0);
    EXPECT_EQ(registry.NodKindFromCode(68), 8);
}

} // namespace
