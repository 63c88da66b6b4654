// The synchroniser's pieces that need no peer: request paths and queries byte for byte, the reply finder over
// the service's frames, the Base64 of uploads and downloads.

#include "graphcontrol/WGrphTraceSyncro.h"

#include "kernel/K2Time.h"

#include <gtest/gtest.h>

namespace {

using namespace plotwing;

// One row: the parameters and the query go in, and the complete path is compared. The text in what
// shows only when a row fails.
struct TPathCase {
    const char* what;
    TSyncroParams params;
    std::string query;
    std::string path;
};

class SyncroRequestPath : public ::testing::TestWithParam<TPathCase> { };

TEST_P(SyncroRequestPath, IsBuiltByteForByte)
{
    const TPathCase& c = GetParam();
    EXPECT_EQ(BuildRequestPath(c.params, c.query), c.path) << c.what;
}

// The rows share one host and port, and neither appears in an expected path: the path starts after
// them.
TSyncroParams Params(std::uint32_t session, std::string login, std::string password)
{
    TSyncroParams p;
    p.host = "PC12";
    p.port = 8080;
    p.session = session;
    p.login = std::move(login);
    p.password = std::move(password);
    return p;
}

// The rows fix which identification wins. A session other than 0 gives /WSID with ten zero-padded
// digits and drops the login; 4294967295, the largest 32-bit value, just fills the ten. WLOG needs
// session 0 and both login and password non-empty. Coding touches blanks alone, so &, =, % and the
// byte E9 pass through as they are.
INSTANTIATE_TEST_SUITE_P(Cases, SyncroRequestPath,
    ::testing::Values(
        TPathCase { "session 12", Params(12, "", ""), TraceListQuery(), "/WSID0000000012/WEB/WebService?TRACE&LIST" },
        TPathCase { "no session, no login; blanks as %20", Params(0, "", ""), HeaderQuery("/vexo/Site A/T1"),
            "/WEB/WebService?TRACE=/vexo/Site%20A/T1&HEADER" },
        TPathCase { "session and login: the session only", Params(4294967295u, "oper", "secret"), TraceListQuery(),
            "/WSID4294967295/WEB/WebService?TRACE&LIST" },
        TPathCase { "login with an empty password: no WLOG", Params(0, "oper", ""), TraceListQuery(),
            "/WEB/WebService?TRACE&LIST" },
        TPathCase { "password without login: no WLOG", Params(0, "", "secret"), TraceListQuery(),
            "/WEB/WebService?TRACE&LIST" },
        TPathCase { "login and password", Params(0, "oper 1", "se cret"), PrepaReadQuery(),
            "/WEB/WebService?WLOG=oper%201:se%20cret&QOD=WEB/ActiveX/Param/VexoGraph.QOD&" },
        TPathCase { "upload", Params(7, "", ""), PrepaWriteQuery(),
            "/WSID0000000007/WEB/WebService?QOD=WEB/ActiveX/Param/VexoGraph.QOD&PUT=DATA64" },
        TPathCase { "only blanks are coded", Params(0, "", ""), HeaderQuery("/vexo/a&b=%c\xE9"),
            "/WEB/WebService?TRACE=/vexo/a&b=%c\xE9&HEADER" }));

TEST(SyncroRequest, ALongPathIsCutAt255Characters)
{
    // 300 blanks grow to 900 characters once coded, so the limit holds for the coded text. The
    // fixed start takes 22 characters, which leaves 233: 77 whole %20 and two characters of the
    // next. The closing &HEADER is lost.
    const std::string path = BuildRequestPath(Params(0, "", ""), HeaderQuery(std::string(300, ' ')));
    EXPECT_EQ(path.size(), kSyncroPathMax);
    EXPECT_EQ(path.substr(0, 25), "/WEB/WebService?TRACE=%20");
}

TEST(SyncroRequest, DataQueryNamesTheStartInDateStyle8AndTheSteps)
{
    const TKernelTime start = PartsToSeconds(2026, 12, 17, 8, 5, 3, 0);
    // The blank in Site A stays raw here, since BuildRequestPath does the coding. Each part of the
    // time is padded to two digits: 8:05:03 becomes 080503.
    EXPECT_EQ(DataQuery("/vexo/Site A/T1", start, 5000), "TRACE=/vexo/Site A/T1&DATE_START=20261217080503&NB_PAS=5000");
}

TEST(SyncroRequest, AnUploadOf4BytesCarries6Base64CharactersWithoutPadding)
{
    TBuffer image;
    image.AddStr(std::string("\x01\x02\x03\x04", 4));
    // Bytes 1, 2 and 3 fill the group AQID; the lone 4 takes two characters, BA, where padded
    // Base64 would add ==.
    EXPECT_EQ(UploadBody(image), "<QOR_ASCII><DATA64>AQIDBA</DATA64></QOR_ASCII>");
}

// ---- Base64

struct TBase64Case {
    std::string bytes;
    std::string text;
};

TEST(SyncroBase64, GroupsEncodeWithoutPaddingAndDecodeShortGroupsToFewerBytes)
{
    // A last group of one or two bytes gives one character more than it has bytes. The last row
    // passes its length because the zero byte would otherwise end the string: FF FE 00 splits into
    // the 6-bit values 63, 63, 56 and 0, hence //4A.
    const TBase64Case cases[] = { { "", "" }, { "f", "Zg" }, { "fo", "Zm8" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg" },
        { std::string("\xFF\xFE\x00", 3), "//4A" } };
    for (const TBase64Case& c : cases) {
        TBuffer bytes;
        bytes.AddStr(c.bytes);
        EXPECT_EQ(EncodeBase64Buffer(bytes), c.text) << c.bytes;
        TBuffer text;
        text.AddStr(c.text);
        DecodeBase64Buffer(text);
        EXPECT_EQ(text.ToString(), c.bytes) << c.text;
    }
    // Padding and foreign characters count as missing characters of their group.
    const TBase64Case padded[] = { { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v\r\n" } };
    // Decoding only, as the encoder writes no padding. In the last row CR and LF follow a full
    // group and must add no byte.
    for (const TBase64Case& c : padded) {
        TBuffer text;
        text.AddStr(c.text);
        DecodeBase64Buffer(text);
        EXPECT_EQ(text.ToString(), c.bytes) << c.text;
    }
}

TEST(SyncroBase64, EveryTwoByteInputComesBack)
{
    for (int x = 0; x < 65536; ++x) {
        TBuffer bytes;
        bytes.AddByte(static_cast<std::uint8_t>(x >> 8));
        bytes.AddByte(static_cast<std::uint8_t>(x & 0xFF));
        TBuffer text;
        text.AddStr(EncodeBase64Buffer(bytes));
        // 16 bits need three 6-bit characters, with two bits to spare. ASSERT ends the test at the
        // first wrong value instead of reporting up to 65536 of them.
        ASSERT_EQ(text.Size(), 3u);
        DecodeBase64Buffer(text);
        ASSERT_EQ(text.ToString(), bytes.ToString()) << x;
    }
}

// ---- the reply finder

struct TFindCase {
    const char* what;
    std::string body;
    std::string word;
    TReplyFind mode;
    // nullopt means the finder returns null; an empty string means the block is there with nothing
    // in it.
    std::optional<std::string> found;
};

class SyncroReplyFinder : public ::testing::TestWithParam<TFindCase> { };

TEST_P(SyncroReplyFinder, FindsTheBlockOrField)
{
    const TFindCase& c = GetParam();
    TBuffer body;
    body.AddStr(c.body);
    const std::unique_ptr<TBuffer> got = FindReplyBlock(&body, c.word, c.mode);
    if (!c.found) {
        EXPECT_EQ(got, nullptr) << c.what;
        return;
    }
    ASSERT_NE(got, nullptr) << c.what;
    EXPECT_EQ(got->ToString(), *c.found) << c.what;
    EXPECT_EQ(body.ToString(), c.body) << "the body is unchanged";
}

const std::string kHeaderAnswer = "<QOR_ASCII>\r\n<TRACE>\r\n<HEADER>\r\n<!TYPE\tTrace>\r\n<!FORMAT\tReal>\r\n"
                                  "<!NAME\tFlow>\r\n</HEADER>\r\n</TRACE>\r\n</QOR_ASCII>\r\n";

// A block starts after the CR LF behind its opening tag and runs to the last closing tag, so a
// line end before that closing tag stays in the result. The case of the word does not matter. A
// field starts one character after the matched name, whatever that character is: FORM matches the
// start of FORMAT, the A is skipped, and T, tab, Real is left.
INSTANTIATE_TEST_SUITE_P(Cases, SyncroReplyFinder,
    ::testing::Values(TFindCase { "a block", kHeaderAnswer, "HEADER", TReplyFind::Block,
                          "<!TYPE\tTrace>\r\n<!FORMAT\tReal>\r\n<!NAME\tFlow>\r\n" },
        TFindCase { "a block asked in lower case", kHeaderAnswer, "header", TReplyFind::Block,
            "<!TYPE\tTrace>\r\n<!FORMAT\tReal>\r\n<!NAME\tFlow>\r\n" },
        TFindCase { "a field", kHeaderAnswer, "FORMAT", TReplyFind::Field, "Real" },
        TFindCase { "a field as a prefix of a longer name: one separator skipped", kHeaderAnswer, "FORM",
            TReplyFind::Field, "T\tReal" },
        TFindCase { "the TRACE tag twice: first opening to last closing",
            "<TRACE>\r\nA<TRACE>\r\nB</TRACE>\r\nC</TRACE>\r\n", "TRACE", TReplyFind::Block,
            "A<TRACE>\r\nB</TRACE>\r\nC" },
        TFindCase { "an empty block", "<DATA>\r\n</DATA>\r\n", "DATA", TReplyFind::Block, "" },
        TFindCase { "no closing tag", "<DATA>\r\n20261217000000\t1\r\n", "DATA", TReplyFind::Block, std::nullopt },
        TFindCase { "a closing tag before the content", "</DATA><DATA>\r\nx", "DATA", TReplyFind::Block, std::nullopt },
        TFindCase { "an opening tag at the very end", "<DATA>", "DATA", TReplyFind::Block, std::nullopt },
        TFindCase { "a field without its end", "<!FORMAT\tReal", "FORMAT", TReplyFind::Field, std::nullopt },
        TFindCase { "a field name at the very end", "<!FORMAT", "FORMAT", TReplyFind::Field, std::nullopt },
        TFindCase { "a word that is absent", kHeaderAnswer, "DATA64", TReplyFind::Block, std::nullopt },
        TFindCase { "an empty word", kHeaderAnswer, "", TReplyFind::Block, std::nullopt }));

TEST(SyncroReplyFinderEdges, NoBodyFindsNothingAndServiceAnswersNeedTheirFrameAndA2xxStatus)
{
    EXPECT_EQ(FindReplyBlock(nullptr, "DATA", TReplyFind::Block), nullptr);
    TBuffer framed;
    framed.AddStr(kHeaderAnswer);
    TBuffer page;
    page.AddStr("<html><body>Not found</body></html>");
    // 200 and 299 are both ends of the accepted range. The status is not enough by itself: the
    // HTML page comes with 200 and is still refused.
    EXPECT_TRUE(IsServiceAnswer(200, &framed));
    EXPECT_TRUE(IsServiceAnswer(299, &framed));
    EXPECT_FALSE(IsServiceAnswer(404, &framed));
    EXPECT_FALSE(IsServiceAnswer(199, &framed));
    EXPECT_FALSE(IsServiceAnswer(200, &page));
    EXPECT_FALSE(IsServiceAnswer(200, nullptr));
}

} // namespace
