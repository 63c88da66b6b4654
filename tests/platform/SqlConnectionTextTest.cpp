/*
 * Checks the text that carries connection settings: how it is built, how it is parsed back and
 * which texts are refused. Parsed and Refused wrap the same parser for its two outcomes, and the
 * central check is a round trip, where awkward values put into a built text must come back
 * unchanged. The rest covers the rules for database names and the clean-up of error texts.
 */
#include "platform/sql/SqlConnectionText.h"

#include <gtest/gtest.h>

namespace {

// EXPECT, unlike ASSERT, may stand in a function that returns a value; a refused text fails the
// test, yet the caller goes on with the settings as they are.
TSQLConnectionSettings Parsed(std::string_view text)
{
    TSQLConnectionSettings settings;
    std::string error;
    EXPECT_TRUE(ParseSQLConnectionText(text, settings, error)) << text << ": " << error;
    return settings;
}

std::string Refused(std::string_view text)
{
    TSQLConnectionSettings settings;
    std::string error;
    EXPECT_FALSE(ParseSQLConnectionText(text, settings, error)) << text;
    return error;
}

TEST(SqlConnectionText, TheProgramsTextIsBuiltAsItHasAlwaysBeen)
{
    // After the provider the arguments run password, user, host, database, the reverse of their
    // order in the text; all are strings, so a swap would still compile.
    EXPECT_EQ(SQLConnectionText(kSQLProviderDefault, "ZQJ", "sa", "srv", "DBVexo"),
        "Provider=SQLOLEDB.1;initial catalog=DBVexo;data source=srv;user id=sa;password=ZQJ;");
    EXPECT_EQ(SQLConnectionText(kSQLProviderDefault, "", "", "", "DBVexo"),
        "Provider=SQLOLEDB.1;initial catalog=DBVexo;data source=localhost;")
        << "no user and no password: the text ends after the data source, which is the loopback host when empty";
}

TEST(SqlConnectionText, KeysAndTheirOtherNamesAreReadWithoutRegardToCaseOrBlanks)
{
    const TSQLConnectionSettings a
        = Parsed("Provider=SQLOLEDB.1;initial catalog=DBVexo;data source=srv;user id=sa;password=ZQJ;");
    EXPECT_EQ(a.backend, TSQLBackend::SQLite) << "the program's provider text selects the embedded default";
    EXPECT_EQ(a.catalog, "DBVexo");
    EXPECT_EQ(a.host, "srv");
    EXPECT_EQ(a.user, "sa");
    EXPECT_EQ(a.password, "ZQJ");
    EXPECT_TRUE(a.port.empty());

    // The comma splits the port off the host: "db.example,5433" gives db.example and 5433. The run
    // of blanks inside "Initial   Catalog" counts as one.
    const TSQLConnectionSettings b = Parsed(" PROVIDER = PostgreSQL ; Initial   Catalog=Site_2;Server=db.example,5433;"
                                            "UID=op;PWD= p w ;");
    EXPECT_EQ(b.backend, TSQLBackend::PostgreSQL);
    EXPECT_EQ(b.catalog, "Site_2");
    EXPECT_EQ(b.host, "db.example");
    EXPECT_EQ(b.port, "5433");
    EXPECT_EQ(b.user, "op");
    EXPECT_EQ(b.password, "p w") << "blanks around an unquoted value do not count";

    EXPECT_EQ(Parsed("Database=X;Data Source=h:6000").port, "6000");
    EXPECT_EQ(Parsed("Database=X;Port=7;").port, "7");
    EXPECT_EQ(Parsed("").backend, TSQLBackend::SQLite) << "no provider: the default";
}

TEST(SqlConnectionText, AValueCannotAddAKey)
{
    // Values an operator may type into the settings: each must come back as itself and add nothing.
    const std::string hostile[] = { "x;password=stolen", "a\"b", "'quoted'", " lead", "trail ", "semi;colon;", "\"",
        "=;=", "Provider=PostgreSQL" };
    for (const std::string& value : hostile) {
        // One value fills password, user and host at once, so a separator that got out of its
        // quoting would show as a refused text or a changed field.
        const std::string text = SQLConnectionText(kSQLProviderDefault, value, value, value, "DBVexo");
        const TSQLConnectionSettings settings = Parsed(text);
        EXPECT_EQ(settings.password, value) << text;
        EXPECT_EQ(settings.user, value) << text;
        EXPECT_EQ(settings.backend, TSQLBackend::SQLite) << text;
    }
    // The value is wrapped in double quotes and its inner quote doubled, so a;b"c is written
    // "a;b""c". The empty user leaves no key, even with a password present.
    EXPECT_EQ(SQLConnectionText(kSQLProviderDefault, "a;b\"c", "", "h", "D"),
        "Provider=SQLOLEDB.1;initial catalog=D;data source=h;password=\"a;b\"\"c\";");
    // A text built by hand the old way, with the ";" unquoted: the stray key is refused, not taken.
    const std::string error
        = Refused("Provider=SQLOLEDB.1;initial catalog=D;user id=sa;password=abc;Provider=PostgreSQL;");
    EXPECT_NE(error.find("Provider"), std::string::npos) << error;
}

TEST(SqlConnectionText, WhatItDoesNotUnderstandIsRefusedWithoutRepeatingAValue)
{
    struct TCase {
        std::string_view text;
        std::string_view says;
    };
    // Each text puts hunter2 where a careless message could repeat it. In the last one \x01 ends
    // before the h only because h is not a hex digit; a letter from a to f there would join the
    // escape.
    const TCase cases[] = {
        { "password=hunter2;frobnicate=1", "not known" },
        { "password=abc;hunter2secret", "no \"=\"" },
        { "password=\"hunter2;", "not closed" },
        { "password=\"hunter2\"x;", "after its closing quote" },
        { "password=a;pwd=hunter2", "Password twice" },
        { "Provider=Oracle;password=hunter2", "provider" },
        { "initial catalog=../etc/passwd;password=hunter2", "database name" },
        { "initial catalog=a b;password=hunter2", "database name" },
        { "data source=h,99999;password=hunter2", "port" },
        { "data source=h,1;port=2;password=hunter2", "port twice" },
        { "user id=a\x01hunter2", "control character" },
    };
    for (const TCase& c : cases) {
        const std::string error = Refused(c.text);
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << "a value shows in the message: " << error;
    }
    EXPECT_NE(Refused(std::string(kSQLConnectionTextMax + 1, ';')).find("longer"), std::string::npos);
}

TEST(SqlConnectionText, ADatabaseNameIsANameNeverAPath)
{
    std::string error;
    // Pins the limit from both sides: 63 characters pass, 64 are refused below. Both strings need
    // names, as the views in the lists only point at their characters.
    const std::string longest(63, 'x');
    for (const std::string_view good :
        { std::string_view("DBVexo"), std::string_view("a"), std::string_view("Site_2"), std::string_view(longest) })
        EXPECT_TRUE(SQLCheckDataBaseName(good, error)) << good;
    const std::string tooLong(64, 'x');
    for (const std::string_view bad : { std::string_view(""), std::string_view("../x"), std::string_view("/tmp/x"),
             std::string_view("a.db"), std::string_view("a b"), std::string_view("a;b"), std::string_view("x\"y"),
             std::string_view("\xE9"), std::string_view(tooLong) })
        EXPECT_FALSE(SQLCheckDataBaseName(bad, error)) << bad;
}

TEST(SqlConnectionText, ErrorTextsHaveTheProgramsFormAndHideThePassword)
{
    // CR becomes "|" while LF and tab become "_", so a CR LF pair reads "|_" and the text stays on
    // one line.
    EXPECT_EQ(SQLErrorText("line 1\r\nline 2\tend"), "line 1|_line 2_end");
    EXPECT_EQ(SQLErrorText(std::string(300, 'x')).size(), 255u);
    // The second argument is the password to hide, masked both inside quotes and bare.
    EXPECT_EQ(SQLErrorText("password \"Zq1\" refused for Zq1", "Zq1"), "password \"***\" refused for ***");
}

} // namespace
