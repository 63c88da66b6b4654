// Kept pages: a GET asked again is answered from the bytes kept for it while the request and the page's own
// key stay the same; a page too big for the store is answered with its own bytes, never with another kept
// page; a post is never answered from kept bytes nor kept; the store keeps the most recently used pages
// within its bounds.

#include "web/WEB_KeptPages.h"
#include "web/WebFixtures.h"

#include <string>

namespace {

// A page whose body and key the test chooses, answered through a small store of its own.
class TKeptTestPage : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TKeptTestPage", &TNodFolder::StaticClass(), ClassInfo(0, 9404, 98, 0),
            &MakeNod<TKeptTestPage> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    std::uint8_t ReadLevel() const override { return 0; }
    std::uint8_t WriteLevel() const override { return 0; }
    void WriteHTMLPage(THTMLPage& html) override
    {
        store.Answer(html, *this, TKeptKeyText().Add(std::string_view(key)).Bytes(), [this](THTMLPage& page) {
            ++built;
            page.Clear();
            page.PageBegin("Kept", 0);
            page.Text(body);
        });
    }

    TKeptPages store { 2, 6000 };
    std::string key;
    std::string body;
    int built = 0;
};

class KeptPages : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        kept = Add<TKeptTestPage>(*root, "Kept");
        root->Run();
    }
    std::string Body()
    {
        const THttpAnswer answer = Get("/Kept");
        EXPECT_NE(answer.statusLine.find(" 200"), std::string::npos) << answer.raw.substr(0, 300);
        return answer.body;
    }
    TKeptTestPage* kept = nullptr;
};

TEST_F(KeptPages, TheSameRequestAndKeyAreAnsweredFromKeptBytesAndAnotherKeyIsBuiltAnew)
{
    kept->body = std::string(1000, 'a');
    const std::string first = Body();
    ASSERT_NE(first.find(kept->body), std::string::npos);
    EXPECT_EQ(Body(), first);
    EXPECT_EQ(kept->built, 1);
    EXPECT_EQ(kept->store.Answers(), 1U);
    // The same key with other bytes: the kept ones (the key is what the page says it reads).
    kept->body = std::string(1000, 'b');
    EXPECT_EQ(Body(), first);
    kept->key = "other";
    EXPECT_NE(Body().find(kept->body), std::string::npos);
    EXPECT_EQ(kept->built, 2);
    // Three keys in a store of two pages: the least recently used goes.
    kept->key = "third";
    (void)Body();
    EXPECT_EQ(kept->store.Count(), 2U);
    kept->key = "";
    (void)Body();
    EXPECT_EQ(kept->built, 4) << "the first key's page was dropped";
}

// A request is compared with the kept keys where its values are: each value the page reads, changed alone,
// gives a page built for it, never the bytes kept for the other one, and asked again its own kept bytes.
TEST_F(KeptPages, EachValueOfTheRequestThatThePageReadsHasAPageOfItsOwn)
{
    struct TCase {
        const char* what;
        const char* target;
        const char* headers;
    };
    const TCase cases[] = {
        { "the page mode", "/Kept-2", "" },
        { "a query", "/Kept?A=1", "" },
        { "another query of the same length", "/Kept?A=2", "" },
        { "the window's size", "/Kept?SCD=800,600", "" },
        { "a back link", "/Kept?BACK=/Other", "" },
        { "a host", "/Kept", "Host: plant.example\r\n" },
        { "another port", "/Kept", "Host: plant.example:8080\r\n" },
        { "a language", "/Kept", "Accept-Language: fr\r\n" },
    };
    kept->body = "plain";
    for (const TCase& c : cases) {
        // The plain request's page kept first: the one the other request must not be answered with.
        (void)Body();
        (void)Body();
        const int built = kept->built;
        const THttpAnswer first = Get(c.target, c.headers);
        EXPECT_NE(first.statusLine.find(" 200"), std::string::npos) << c.what;
        EXPECT_EQ(kept->built, built + 1) << c.what << ": built for its own request";
        const std::uint64_t answers = kept->store.Answers();
        EXPECT_EQ(Get(c.target, c.headers).body, first.body) << c.what;
        EXPECT_EQ(kept->store.Answers(), answers + 1) << c.what << ": its own kept bytes";
    }
}

TEST_F(KeptPages, APageTooBigForTheStoreIsAnsweredWithItsOwnBytes)
{
    kept->body = std::string(1000, 'a');
    ASSERT_NE(Body().find(kept->body), std::string::npos);
    // Bigger than the store may hold: sent as built, each time (before, the answer was the page kept last).
    kept->key = "big";
    kept->body = std::string(8000, 'z');
    for (int round = 0; round < 2; ++round) {
        const std::string big = Body();
        EXPECT_NE(big.find(kept->body), std::string::npos) << round;
        EXPECT_EQ(big.find(std::string(1000, 'a')), std::string::npos) << round;
    }
    EXPECT_EQ(kept->built, 3);
    EXPECT_LE(kept->store.Bytes(), kept->store.BytesMax());
    // The same in an empty store.
    kept->store.Forget();
    EXPECT_NE(Body().find(kept->body), std::string::npos);
}

TEST_F(KeptPages, APostIsNeverAnsweredFromKeptBytesNorKept)
{
    kept->body = "first";
    (void)Body();
    const std::uint64_t answers = kept->store.Answers();
    kept->body = "posted";
    const std::string posted = Post("/Kept", "A=1").body;
    EXPECT_NE(posted.find("posted"), std::string::npos);
    EXPECT_EQ(kept->store.Answers(), answers);
    EXPECT_EQ(kept->store.Count(), 1U);
    kept->store.ForgetNode(kept);
    EXPECT_EQ(kept->store.Count(), 0U);
}

} // namespace
