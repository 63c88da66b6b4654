/*
 * Exercises the THard_Win platform layer against real files in a temporary folder, so that the
 * exact text reaching the disk can be checked. Hard() creates the layer on first use and
 * m_hard.reset() drops it; tests use that pair to put an INI file in place before the layer
 * starts, or to imitate a restart. The cases go through settings, section walking, window
 * positions, the configuration block, starting programs and the monitor device.
 */
#include "kernel/Hard_Win.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "platform/os/Files.h"
#include "platform/os/Spawn.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// A platform layer whose program folder is a fresh temporary folder.
class HardWinTest : public TFakeClockTest {
protected:
    void SetUp() override
    {
        // Only the path is set here: "app" does not exist yet, and the layer has to create it.
        // This must come before the first Hard(), whose folders and file names derive from it.
        SetProgramFolder(m_folder.Path() + "app");
        KernelInit();
    }
    void TearDown() override
    {
        // The layer goes first, while its program folder is still set and the temporary folder
        // still exists; m_folder itself is destroyed after TearDown.
        m_hard.reset();
        SetProgramFolder("");
    }
    // Creation is delayed to the first call so that a test can write Dorvan-Tool.INI beforehand.
    // After m_hard.reset() the next call builds a new layer.
    THard_Win& Hard()
    {
        if (!m_hard) m_hard = THard::Create<THard_Win>();
        return *m_hard;
    }
    std::string Ini() const { return m_folder.Read("app/Param/Dorvan-Tool.INI"); }

    TTempFolder m_folder;
    std::unique_ptr<THard_Win> m_hard;
};

TEST_F(HardWinTest, CreatesParamBesideTheProgramAndTheSettingsFileOnTheFirstWrite)
{
    EXPECT_FALSE(m_folder.Exists("app"));
    Hard();
    EXPECT_EQ(Hard().ProgramFolder(), m_folder.Path() + "app/");
    EXPECT_EQ(Hard().ParameterFolder(), m_folder.Path() + "app/Param/");
    EXPECT_TRUE(OsDirExists(m_folder.File("app/Param")));
    EXPECT_FALSE(m_folder.Exists("app/Param/Dorvan-Tool.INI"));
    EXPECT_EQ(Hard().ReadString("SYSTEM", "Lang", "fr"), "fr");
    Hard().WriteString("SYSTEM", "Lang", "en");
    EXPECT_EQ(Ini(), "[SYSTEM]\nLang=en\n");
    EXPECT_EQ(Hard().ConfigurationFile(), m_folder.Path() + "app/Param/Dorvan-Tool.QK2");
}

TEST_F(HardWinTest, SettingsSurviveARestartOfTheLayer)
{
    Hard().WriteInt("SYSTEM", "Port", -80);
    Hard().WriteBool("SYSTEM", "Web", true);
    // Without this the reads below could be answered from the layer's memory; a new layer has to
    // get -80 and True from the file.
    m_hard.reset();
    EXPECT_EQ(Hard().ReadInt("SYSTEM", "Port", 0), -80);
    EXPECT_TRUE(Hard().ReadBool("SYSTEM", "Web", false));
    EXPECT_EQ(Hard().ReadInt("SYSTEM", "Missing", 42), 42);
    EXPECT_EQ(Ini(), "[SYSTEM]\nPort=-80\nWeb=True\n");
}

struct TBoolCase {
    const char* text;
    bool expected;
};

class HardWinBoolTest : public HardWinTest, public ::testing::WithParamInterface<TBoolCase> { };

TEST_P(HardWinBoolTest, ReadBoolRules)
{
    m_folder.Write("app/Param/Dorvan-Tool.INI", std::string("[S]\nk=") + GetParam().text + "\n");
    // The default passed is the opposite of the expected value, so falling back to it would fail.
    // For "yes" the default is true and the answer must still be false: a present but unknown text
    // does not count as missing.
    EXPECT_EQ(Hard().ReadBool("S", "k", !GetParam().expected), GetParam().expected) << GetParam().text;
}

// The cases fix the borders: "TRUEish" passes on its beginning whatever the letter case, "0,5" is
// true although "0" is false, and an empty value is false rather than the default.
INSTANTIATE_TEST_SUITE_P(Texts, HardWinBoolTest,
    ::testing::Values(TBoolCase { "yes", false }, TBoolCase { "1", true }, TBoolCase { "true", true },
        TBoolCase { "TRUEish", true }, TBoolCase { "False", false }, TBoolCase { "falsch", false },
        TBoolCase { "0", false }, TBoolCase { "-1", true }, TBoolCase { "0,5", true }, TBoolCase { "", false }));

TEST_F(HardWinTest, ReadBoolOfAMissingKeyIsTheDefault)
{
    EXPECT_TRUE(Hard().ReadBool("S", "missing", true));
    EXPECT_FALSE(Hard().ReadBool("S", "missing", false));
}

TEST_F(HardWinTest, ReadStringIsCutTo255)
{
    m_folder.Write("app/Param/Dorvan-Tool.INI", "[S]\nk=" + std::string(400, 'x') + "\n");
    EXPECT_EQ(Hard().ReadString("S", "k", "").size(), 255u);
}

TEST_F(HardWinTest, NextKeyWalksASection)
{
    m_folder.Write("app/Param/Dorvan-Tool.INI", "[USER]\nA=1\nB=x\n[OTHER]\nC=2\n");
    std::string line;
    Hard().ResetSectionCache();
    ASSERT_TRUE(Hard().NextKey("USER", line, 255));
    EXPECT_EQ(line, "A=1");
    ASSERT_TRUE(Hard().NextKey("USER", line, 255));
    EXPECT_EQ(line, "B=x");
    EXPECT_FALSE(Hard().NextKey("USER", line, 255));
    EXPECT_FALSE(Hard().NextKey("OTHER", line, 255)) << "no reset: the cache still holds USER's name";
    Hard().ResetSectionCache();
    // The limit of 2 applies to the whole line "C=2", key and sign included, not to the value
    // alone.
    ASSERT_TRUE(Hard().NextKey("OTHER", line, 2));
    EXPECT_EQ(line, "C=") << "cut to the maximum length";
    Hard().ResetSectionCache();
    EXPECT_FALSE(Hard().NextKey("ABSENT", line, 255));
}

TEST_F(HardWinTest, DeleteKey)
{
    Hard().WriteString("USER", ":A", "1");
    Hard().WriteString("USER", ":B", "2");
    EXPECT_TRUE(Hard().DeleteKey("USER", ":A"));
    EXPECT_EQ(Ini(), "[USER]\n:B=2\n");
}

TEST_F(HardWinTest, WindowPositions)
{
    TWindowBounds main { 10, 20, 100, 50, false };
    Hard().SaveWindowPos(&main, "Main");
    EXPECT_EQ(Ini(), "[WINDOW_POS]\nMain=10|20|100|50|0\n\n[QUITTER]\nPSW=\n");

    TWindowBounds restored { 1, 2, 3, 4, true };
    // The false is the saved flag 0 replacing the true in restored, not a failed load: the four
    // numbers below arrive.
    EXPECT_FALSE(Hard().LoadWindowPos(&restored, "Main"));
    EXPECT_EQ(restored.left, 10);
    EXPECT_EQ(restored.top, 20);
    EXPECT_EQ(restored.width, 100);
    EXPECT_EQ(restored.height, 50);

    TWindowBounds fresh { 5, 6, 7, 8, true };
    EXPECT_TRUE(Hard().LoadWindowPos(&fresh, "DVParam")) << "a missing key gives the window's own text";
    EXPECT_EQ(fresh.left, 5);

    // Numbers are held to the 16-bit range, so 99999 becomes 32767 and -99999 becomes -32768. Text
    // that is no number and an empty field both give 0.
    THard_Win::ApplyWindowPos(&fresh, "99999|-99999|abc||1");
    EXPECT_EQ(fresh.left, 32767);
    EXPECT_EQ(fresh.top, -32768);
    EXPECT_EQ(fresh.width, 0);
    EXPECT_EQ(fresh.height, 0);
    EXPECT_EQ(THard_Win::WindowPosText(nullptr), "");
    EXPECT_FALSE(Hard().LoadWindowPos(nullptr, "Main"));
}

TEST_F(HardWinTest, TheConfigurationFileIsBlockTwo)
{
    TBuffer buffer;
    EXPECT_FALSE(Hard().LoadBlock(kBlockConfiguration, &buffer));
    EXPECT_EQ(Hard().BlockStatus(kBlockConfiguration), TStatus::ErrorMedia);
    EXPECT_EQ(Hard().BlockStatusText(kBlockConfiguration), "Error Media");
    EXPECT_EQ(Hard().LastBlockSize(), 0u);

    buffer.Append("K2 body", 7);
    ASSERT_TRUE(Hard().SaveBlock(kBlockConfiguration, &buffer));
    EXPECT_EQ(Hard().BlockStatusText(kBlockConfiguration), "Ok");
    EXPECT_EQ(m_folder.Read("app/Param/Dorvan-Tool.QK2"), "K2 body");

    TBuffer loaded;
    loaded.Append("old", 3);
    ASSERT_TRUE(Hard().LoadBlock(kBlockConfiguration, &loaded));
    EXPECT_EQ(loaded.View(), "K2 body");
    EXPECT_EQ(loaded.ReadPos(), 0u);
    EXPECT_EQ(Hard().LastBlockSize(), 7u);

    // Other kinds are not stored, and leave the status alone.
    EXPECT_FALSE(Hard().LoadBlock(3, &loaded));
    EXPECT_FALSE(Hard().SaveBlock(1, &loaded));
    EXPECT_EQ(Hard().BlockStatus(kBlockConfiguration), TStatus::Ok);

    // Saving nothing succeeds and leaves the file as it was.
    EXPECT_TRUE(Hard().SaveBlock(kBlockConfiguration, nullptr));
    EXPECT_EQ(m_folder.Read("app/Param/Dorvan-Tool.QK2"), "K2 body");
    // A null target is an error on loading and changes the status, unlike the null source above,
    // which counts as nothing to save.
    EXPECT_FALSE(Hard().LoadBlock(kBlockConfiguration, nullptr));
    EXPECT_EQ(Hard().BlockStatus(kBlockConfiguration), TStatus::ErrorMedia);
}

TEST_F(HardWinTest, AFailedSaveKeepsTheOldConfiguration)
{
    TBuffer buffer;
    buffer.Append("first", 5);
    ASSERT_TRUE(Hard().SaveBlock(kBlockConfiguration, &buffer));
    Hard().SetConfigurationFile(m_folder.File("app/Param")); // a folder cannot be replaced
    buffer.Append(" and more", 9);
    EXPECT_FALSE(Hard().SaveBlock(kBlockConfiguration, &buffer));
    EXPECT_EQ(Hard().BlockStatusText(kBlockConfiguration), "Error Media");
    EXPECT_EQ(m_folder.Read("app/Param/Dorvan-Tool.QK2"), "first");
}

TEST_F(HardWinTest, RunningProgramsIsASettingOffByDefault)
{
    // Called for its effect: creating the layer applies the RunPrograms setting to the free
    // function ShellOpenS.
    Hard();
    const std::string program = "/bin/true";
    EXPECT_FALSE(ShellOpenS(program, "x", "", TShowMode::Normal));
    m_hard.reset();
    m_folder.Write("app/Param/Dorvan-Tool.INI", "[PLATFORM]\nRunPrograms=True\n");
    Hard();
    EXPECT_TRUE(ShellOpenS(program, "x", "", TShowMode::Normal));
    // Waits for the started program so that no child process outlives the test.
    OsWaitAllChildren();
    m_hard.reset();
    // An empty file must switch starting off again, so the earlier True may not linger in the
    // process.
    m_folder.Write("app/Param/Dorvan-Tool.INI", "");
    Hard();
    EXPECT_FALSE(ShellOpenS(program, "x", "", TShowMode::Normal));
}

TEST_F(HardWinTest, RestartStopsTheKernel)
{
    KernelStart();
    Hard().Restart();
    EXPECT_FALSE(KernelRunning());
}

TEST(HardWinMonitorTest, TheWindowsDevice)
{
    std::string written;
    const auto write = [&](std::string_view text) { written += text; };
    std::string text;
    EXPECT_TRUE(THard_Win::MonitorDevice(write, 0, 255, text));
    EXPECT_EQ(text, "Windows");
    EXPECT_TRUE(THard_Win::MonitorDevice(write, 0, 3, text));
    EXPECT_EQ(text, "Win");
    text = "VER";
    // Command 1 takes the query in text, echoes it through write and puts the answer back into
    // text. As written holds this one echo alone, the two calls with 0 wrote nothing.
    EXPECT_FALSE(THard_Win::MonitorDevice(write, 1, 255, text));
    EXPECT_EQ(written, "\r\n Windows > VER ");
    EXPECT_EQ(text, " ? -> ...");
    text = "same";
    EXPECT_FALSE(THard_Win::MonitorDevice(write, 2, 255, text));
    EXPECT_EQ(text, "same");
}

} // namespace
