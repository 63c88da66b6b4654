/*
 * Checks the settings file reader and writer on real files in a temporary folder, then its line
 * parser on its own. Most tests put exact bytes on disk, go through a TIniFile and compare the
 * whole file afterwards, so a moved, dropped or reformatted line shows up as well as a wrong
 * value. The parser's cases come from a table, one line of text each. The last test feeds seeded
 * random bytes and looks for each original line, in order, after a write.
 */
#include "platform/ini/IniFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// GoogleTest builds a new fixture for each test, so each starts with its own TTempFolder. Nothing
// here creates the Param subfolder: a test either writes the file itself or leaves its creation to
// TIniFile.
class IniFileTest : public ::testing::Test {
protected:
    std::string Name() const { return m_folder.File("Param/Dorvan-Tool.INI"); }
    TTempFolder m_folder;
};

TEST_F(IniFileTest, AMissingFileReadsDefaultsAndTheFirstWriteCreatesItWithItsFolder)
{
    TIniFile ini(Name());
    EXPECT_EQ(ini.ReadString("SYSTEM", "Lang", "fr"), "fr");
    EXPECT_FALSE(m_folder.Exists("Param"));
    ASSERT_TRUE(ini.WriteString("SYSTEM", "Lang", "en"));
    EXPECT_EQ(m_folder.Read("Param/Dorvan-Tool.INI"), "[SYSTEM]\nLang=en\n");
    ASSERT_TRUE(ini.WriteString("USER", ":System.Name", "Site 1"));
    ASSERT_TRUE(ini.WriteString("SYSTEM", "Port", "80"));
    // Port joins the section that already exists, directly after Lang and ahead of the blank line
    // that was put in front of [USER], so the gap between sections stays in place.
    EXPECT_EQ(m_folder.Read("Param/Dorvan-Tool.INI"), "[SYSTEM]\nLang=en\nPort=80\n\n[USER]\n:System.Name=Site 1\n");
}

TEST_F(IniFileTest, NamesMatchWithoutCaseAndTheFirstWins)
{
    m_folder.Write("Param/Dorvan-Tool.INI", "[System]\n  Lang = de  \nlang=it\n[SYSTEM]\nLang=es\nOther=1\n");
    TIniFile ini(Name());
    EXPECT_EQ(ini.ReadString("SYSTEM", "LANG", ""), "de");
    EXPECT_EQ(ini.ReadString("system", "other", "none"), "none") << "only the first section of a name counts";
    // Lang and lang count as one key, listed once under its first spelling.
    EXPECT_EQ(ini.ReadSection("SYSTEM"), (std::vector<std::string> { "Lang" }));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string> { "System" }));
    ASSERT_TRUE(ini.WriteString("SYSTEM", "LANG", "fr"));
    // The changed line is rewritten as key=value without the spaces it had around it, and lang=it
    // below it stays although it has the same name.
    EXPECT_EQ(m_folder.Read("Param/Dorvan-Tool.INI"), "[System]\nLang=fr\nlang=it\n[SYSTEM]\nLang=es\nOther=1\n")
        << "the key keeps its spelling; nothing else moves";
}

TEST_F(IniFileTest, EveryWriteIsInTheFileBeforeItReturnsAndOutsideChangesAreSeen)
{
    TIniFile first(Name());
    TIniFile second(Name());
    ASSERT_TRUE(first.WriteString("A", "k", "1"));
    EXPECT_EQ(second.ReadString("A", "k", ""), "1");
    ASSERT_TRUE(second.WriteString("A", "k", "2"));
    // Both versions of the file have the same length (k=1, then k=2), so a check of the size alone
    // would miss this change.
    EXPECT_EQ(first.ReadString("A", "k", ""), "2");
    m_folder.Write("Param/Dorvan-Tool.INI", "[A]\nk=edited by hand, longer\n");
    EXPECT_EQ(first.ReadString("A", "k", ""), "edited by hand, longer");
}

TEST_F(IniFileTest, LinesItDoesNotUnderstandSurviveAWrite)
{
    const std::string longValue(1000, 'v');
    // The last line has no line end on purpose: the write has to add one. The space after \xff
    // also matters, as a hex digit there would be read as part of the escape.
    const std::string original = "; a comment\r\n"
                                 "orphan=before any section\r\n"
                                 "[SYSTEM]\r\n"
                                 "garbage line without equals\r\n"
                                 "=no key\r\n"
                                 "Long="
        + longValue
        + "\r\n"
          "[broken section\r\n"
          "\x01\x02\xff binary\r\n"
          "Key=1\r\n"
          "\r\n"
          "[USER]\r\n"
          "# another comment\r\n"
          ":A.B=3";
    m_folder.Write("Param/Dorvan-Tool.INI", original);
    TIniFile ini(Name());
    EXPECT_EQ(ini.ReadString("SYSTEM", "Long", ""), longValue) << "values of any length are read whole";
    // Key still belongs to SYSTEM: a bracket that is never closed starts no section, and that line
    // is not listed as a key either.
    EXPECT_EQ(ini.ReadString("SYSTEM", "Key", ""), "1");
    // A line without "=" is a key with an empty value, as Windows reads it; a bare "=" line is no key.
    EXPECT_EQ(ini.ReadSection("SYSTEM"),
        (std::vector<std::string> { "garbage line without equals", "Long", "\x01\x02\xff binary", "Key" }));
    // The default stands in only for a key that is absent; this one is present with an empty
    // value.
    EXPECT_EQ(ini.ReadString("SYSTEM", "Garbage Line Without Equals", "default"), "");
    EXPECT_EQ(ini.ReadString("USER", ":A.B", ""), "3");

    ASSERT_TRUE(ini.WriteString("SYSTEM", "New", "x"));
    // New goes after Key=1 and before the blank line, not at the very end of the section, and
    // :A.B=3 gains the CR LF it lacked.
    const std::string expected = "; a comment\r\n"
                                 "orphan=before any section\r\n"
                                 "[SYSTEM]\r\n"
                                 "garbage line without equals\r\n"
                                 "=no key\r\n"
                                 "Long="
        + longValue
        + "\r\n"
          "[broken section\r\n"
          "\x01\x02\xff binary\r\n"
          "Key=1\r\n"
          "New=x\r\n"
          "\r\n"
          "[USER]\r\n"
          "# another comment\r\n"
          ":A.B=3\r\n";
    EXPECT_EQ(m_folder.Read("Param/Dorvan-Tool.INI"), expected) << "CR LF kept, new key after the last one";
}

TEST_F(IniFileTest, DeleteKeyAndEraseSection)
{
    m_folder.Write("Param/Dorvan-Tool.INI", "[A]\nx=1\ny=2\nX=3\n[B]\nz=4\n[a]\nw=5\n");
    TIniFile ini(Name());
    ASSERT_TRUE(ini.DeleteKey("a", "X"));
    // Both x=1 and X=3 go: if only the first went, the second would take its place and the key
    // would still read as present.
    EXPECT_EQ(m_folder.Read("Param/Dorvan-Tool.INI"), "[A]\ny=2\n[B]\nz=4\n[a]\nw=5\n");
    // Deleting what is not there counts as success, since the wanted state already holds.
    EXPECT_TRUE(ini.DeleteKey("A", "missing"));
    EXPECT_TRUE(ini.DeleteKey("Missing", "x"));
    // Erasing takes [A] and the later [a] together; otherwise [a] would become the first of that
    // name and w would appear in it.
    ASSERT_TRUE(ini.EraseSection("A"));
    EXPECT_EQ(m_folder.Read("Param/Dorvan-Tool.INI"), "[B]\nz=4\n");
    EXPECT_FALSE(ini.SectionExists("a"));
    EXPECT_TRUE(ini.ValueExists("b", "Z"));
}

TEST_F(IniFileTest, AValueCannotAddLinesAndBadNamesAreRefused)
{
    TIniFile ini(Name());
    ASSERT_TRUE(ini.WriteString("USER", "k", "1\r\n[SYSTEM]\nAdmin=1"));
    // CR and LF each turn into one space, hence two spaces before [SYSTEM] and one before Admin.
    EXPECT_EQ(ini.ReadString("USER", "k", ""), "1  [SYSTEM] Admin=1");
    EXPECT_FALSE(ini.SectionExists("SYSTEM"));
    // Written out, this would be a=b=1, which reads back as key a with value b=1.
    EXPECT_FALSE(ini.WriteString("USER", "a=b", "1"));
    EXPECT_FALSE(ini.WriteString("USER", "", "1"));
    EXPECT_FALSE(ini.WriteString("USER", "two\nlines", "1"));
    EXPECT_FALSE(ini.WriteString("A]B", "k", "1"));
    EXPECT_FALSE(ini.WriteString("", "k", "1"));
    // The refused writes left no empty section behind.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string> { "USER" }));
}

TEST_F(IniFileTest, AFileTooLargeToReadIsNeverOverwritten)
{
    // Creates a real file first, because the open below does not pass O_CREAT.
    ASSERT_TRUE(TIniFile(Name()).WriteString("A", "k", "1"));
    const int fd = ::open(Name().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Growing a file with ftruncate fills it with zero bytes, here to one byte over the limit.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(TIniFile::kMaxFileBytes + 1)), 0);
    ::close(fd);
    TIniFile ini(Name());
    EXPECT_FALSE(ini.IsReadable());
    EXPECT_EQ(ini.ReadString("A", "k", "default"), "default");
    // A write based on a file that could not be loaded would replace its contents with little more
    // than this key.
    EXPECT_FALSE(ini.WriteString("A", "k", "2"));
    EXPECT_FALSE(ini.DeleteKey("A", "k"));
    struct stat info { };
    ASSERT_EQ(::stat(Name().c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), TIniFile::kMaxFileBytes + 1) << "left as it was";
}

struct TIniLineCase {
    const char* line;
    TIniLine::TKind kind;
    const char* name;
    const char* value;
};

class IniLineTest : public ::testing::TestWithParam<TIniLineCase> { };

TEST_P(IniLineTest, ReadsAsExpected)
{
    const TIniLineCase& c = GetParam();
    const TIniLine line = ParseIniLine(c.line);
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.name, c.name);
    EXPECT_EQ(line.value, c.value);
}

// The first equals sign splits the line, so " k = a=b " gives k and a=b once trimmed, while spaces
// inside a name stay. A line of kind Other carries neither name nor value, even when it looks like
// "; k=v".
INSTANTIATE_TEST_SUITE_P(Lines, IniLineTest,
    ::testing::Values(TIniLineCase { "[SYSTEM]", TIniLine::TKind::Section, "SYSTEM", "" },
        TIniLineCase { "  [ A b ] trailing", TIniLine::TKind::Section, "A b", "" },
        TIniLineCase { "[open", TIniLine::TKind::Other, "", "" },
        TIniLineCase { "key=value", TIniLine::TKind::Key, "key", "value" },
        TIniLineCase { " k = a=b ", TIniLine::TKind::Key, "k", "a=b" },
        TIniLineCase { "k=", TIniLine::TKind::Key, "k", "" }, TIniLineCase { "=v", TIniLine::TKind::Other, "", "" },
        TIniLineCase { "no equals", TIniLine::TKind::Key, "no equals", "" },
        TIniLineCase { "  :A.B  ", TIniLine::TKind::Key, ":A.B", "" },
        TIniLineCase { " = ", TIniLine::TKind::Other, "", "" }, TIniLineCase { " \t ", TIniLine::TKind::Other, "", "" },
        TIniLineCase { "; k=v", TIniLine::TKind::Other, "", "" },
        TIniLineCase { "# k=v", TIniLine::TKind::Other, "", "" }, TIniLineCase { "", TIniLine::TKind::Other, "", "" }));

// Random files load without harm, and a write keeps every line they held.
TEST_F(IniFileTest, RandomFilesLoseNothingOnWrite)
{
    // The standard fixes the output of mt19937 for a seed, and plain remainders avoid the
    // library's own distributions, so a failing round replays anywhere.
    std::mt19937 random(20261213);
    const std::string alphabet = "[]=;# \t\r\nabcAB01\xff";
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 300);
        for (int i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
        m_folder.Write("Param/Dorvan-Tool.INI", bytes);
        TIniFile ini(Name());
        (void)ini.ReadSections();
        (void)ini.ReadSection("a");
        // The alphabet has no z, so section zz never exists beforehand: the write adds lines and
        // has no reason to alter one.
        ASSERT_TRUE(ini.WriteString("zz", "key", "value"));
        // Every original line is still there, in order.
        std::string after = m_folder.Read("Param/Dorvan-Tool.INI");
        std::size_t from = 0;
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            if (end == std::string::npos) end = bytes.size();
            std::string line = bytes.substr(start, end - start);
            // Line ends are left out of the comparison; only the text of each line has to survive.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Searching from the end of the previous match is what checks the order. It is a
            // substring search, so an empty line matches at once.
            const std::size_t at = after.find(line, from);
            ASSERT_NE(at, std::string::npos) << "round " << round << " lost a line";
            from = at + line.size();
            // For a last line without a newline this steps past the size and ends the loop: with
            // "ab", end is 2 and start becomes 3.
            start = end + 1;
        }
        EXPECT_EQ(ini.ReadString("ZZ", "KEY", ""), "value");
    }
}

} // namespace
