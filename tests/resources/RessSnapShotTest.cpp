#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_Page.h"
#include "resources/Ress_SnapShot.h"
#include "web/K2QIL.h"

#include <string>
#include <vector>

namespace {

namespace P = TRessSnapShotProp;

// A JPEG skeleton (SOI, JFIF, an 8x8 baseline frame, a scan, EOI) with a mark of its own inside the scan.
std::string Jpeg(char mark)
{
    std::string jpeg("\xFF\xD8", 2);
    jpeg += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    jpeg += std::string("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    jpeg += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    jpeg += std::string(1, mark) + std::string("\x34\xFF\xD9", 3);
    return jpeg;
}

class RessSnapShot : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        ress = Make<TNodRessSnapShot>();
        ASSERT_NE(ress, nullptr);
        Link(*ress, P::Trigger, *variable);
        PastStart();
    }
    // Writes the bytes into the receiving property, as a link or an exchange does.
    bool Send(const std::string& bytes)
    {
        TBuffer buffer;
        buffer.Append(bytes.data(), bytes.size());
        QodValue value;
        QodSetBlob(value, &buffer);
        return ress->Receiver()->SetValue(value);
    }
    void Trigger()
    {
        ASSERT_TRUE(variable->SetBool(true));
        Advance(100);
        ASSERT_TRUE(variable->SetBool(false));
        Advance(100);
    }
    std::vector<std::string> Kept()
    {
        std::vector<std::string> bytes;
        for (int back = 0;; ++back) {
            TNodWEBFileImg* shot = ress->Receiver()->KeptShot(back);
            if (shot == nullptr) break;
            const auto b = shot->Bytes();
            bytes.insert(bytes.begin(), std::string(reinterpret_cast<const char*>(b.data()), b.size()));
        }
        return bytes;
    }

    TNodRessSnapShot* ress = nullptr;
};

TEST_F(RessSnapShot, ATriggerKeepsThePictureAndTheOldestGoBeyondMaxCount)
{
    ASSERT_TRUE(ress->SetPropLong(P::MaxCount, 3));
    for (char mark : { 'a', 'b', 'c', 'd', 'e' }) {
        ASSERT_TRUE(Send(Jpeg(mark)));
        Trigger();
        clock.Advance(1000);
    }
    EXPECT_EQ(ress->Count(), 3);
    EXPECT_EQ(Kept(), (std::vector<std::string> { Jpeg('c'), Jpeg('d'), Jpeg('e') }));
    // Held true, the trigger keeps one picture only.
    ASSERT_TRUE(variable->SetBool(true));
    Advance(500);
    EXPECT_EQ(ress->Count(), 3);
    EXPECT_EQ(ress->Receiver()->NewestShot()->GetName().substr(0, 5), "Shot_");
}

TEST_F(RessSnapShot, TwoPicturesInOneSecondAreTwoWholeFiles)
{
    ASSERT_TRUE(Send(Jpeg('a')));
    ress->KeepShot();
    ASSERT_TRUE(Send(Jpeg('b')));
    ress->KeepShot();
    EXPECT_EQ(Kept(), (std::vector<std::string> { Jpeg('a'), Jpeg('b') }));
    EXPECT_NE(ress->Receiver()->KeptShot(0)->GetName(), ress->Receiver()->KeptShot(1)->GetName());
    // Each file is a whole JPEG again.
    for (const std::string& bytes : Kept()) {
        TWebImageKind kind = TWebImageKind::None;
        std::string reason;
        EXPECT_TRUE(
            WebPictureCheck(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), kind, reason))
            << reason;
    }
}

TEST_F(RessSnapShot, APictureThatIsNoJpegOrTooLargeIsRefusedAndThePreviousStays)
{
    ASSERT_TRUE(Send(Jpeg('a')));
    const std::string big = Jpeg('b').substr(0, 20) + std::string(kWebUploadMax, '\0') + Jpeg('b').substr(20);
    const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
    for (const std::string& bad : { Jpeg('c').substr(0, 25), std::string("not a picture"), big, gif })
        EXPECT_FALSE(Send(bad)) << bad.size();
    EXPECT_EQ(ress->Receiver()->Picture()->ToString(), Jpeg('a'));
}

TEST_F(RessSnapShot, RecordKeepsOnArrivalAndClearEmptiesTheHistory)
{
    Link(*ress, P::Record, *number);
    Link(*ress, P::Clear, *plant->ChildByName("B"));
    ASSERT_TRUE(number->SetDouble(1));
    Advance(100);
    ASSERT_TRUE(Send(Jpeg('a')));
    EXPECT_EQ(ress->Count(), 1);
    EXPECT_TRUE(ress->WitnessInput());
    Advance(1'000);
    EXPECT_TRUE(ress->WitnessInput());
    Advance(1'200);
    EXPECT_FALSE(ress->WitnessInput());
    ASSERT_TRUE(number->SetDouble(0));
    Advance(100);
    ASSERT_TRUE(Send(Jpeg('b')));
    EXPECT_EQ(ress->Count(), 1);
    // Clear (the trigger's variable too: it keeps the picture, then the history empties).
    ASSERT_TRUE(variable->SetBool(true));
    Advance(200);
    EXPECT_EQ(ress->Count(), 0);
    EXPECT_EQ(Kept().size(), 0u);
}

TEST_F(RessSnapShot, PagesServeTheFramesTheThumbnailsAndRawJpeg)
{
    SetGroups(*ress, { 1 });
    ASSERT_TRUE(Send(Jpeg('a')));
    ress->KeepShot();
    clock.Advance(1000);
    ASSERT_TRUE(Send(Jpeg('b')));
    ress->KeepShot();
    const std::uint32_t session = Session(admin);
    TNodSnapShot& receiver = *ress->Receiver();
    const std::string frames = Page(session, receiver, 0);
    EXPECT_NE(frames.find("<frameset cols=\"*,185\""), std::string::npos) << frames;
    EXPECT_NE(frames.find("name=\"FrRCList\""), std::string::npos);
    const std::string list = Page(session, receiver, 2);
    EXPECT_EQ(Values(list, "width"), (std::vector<std::string> { "160", "160" })) << list;
    EXPECT_LT(list.find(receiver.KeptShot(0)->GetName()), list.find(receiver.KeptShot(1)->GetName()));
    std::string raw = Page(session, receiver, 3);
    EXPECT_EQ(last->Header("Content-Type"), "image/jpeg");
    EXPECT_FALSE(last->Header("Last-Modified").empty());
    EXPECT_EQ(raw, Jpeg('b'));
    EXPECT_EQ(Page(session, receiver, 4, "ID=1"), Jpeg('a'));
    // Beyond the history: an empty JPEG answer.
    EXPECT_EQ(Page(session, receiver, 4, "ID=15"), "");
    EXPECT_EQ(last->Header("Content-Type"), "image/jpeg");
    // A guest outside the resource's view groups gets nothing.
    SetGroups(*ress, { 2 });
    EXPECT_EQ(Page(Session(guest), receiver, 3), "");
    EXPECT_EQ(Page(Session(guest), receiver, 2).find("Shot_"), std::string::npos);
    const std::string status = Page(session, *ress, TRessPage::Status);
    EXPECT_NE(status.find("Last&nbsp;photo&nbsp;recorded&nbsp;on"), std::string::npos);
}

TEST_F(RessSnapShot, AnUploadNeedsAPostAndTheWriteLevel)
{
    SetGroups(*ress, { 1 });
    const std::string boundary = "----shot";
    const std::string body = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"shot\"; filename=\"cam.jpg\"\r\n"
        + "Content-Type: image/jpeg\r\n\r\n" + Jpeg('u') + "\r\n--" + boundary + "--\r\n";
    // The operator (level 2) is below the property's write level.
    std::string answer = Page(Session(oper), *ress->Receiver(), 5, {}, body);
    EXPECT_NE(answer.find("may&nbsp;not"), std::string::npos) << answer;
    EXPECT_EQ(ress->Receiver()->Picture(), nullptr);
    answer = Page(Session(admin), *ress->Receiver(), 5, {}, body);
    EXPECT_NE(answer.find("picture&nbsp;received"), std::string::npos) << answer;
    EXPECT_EQ(ress->Receiver()->Picture()->ToString(), Jpeg('u'));
}

// Posted bodies at their edges: the picture after another field whose text begins like the delimiter, CR
// LF at the picture's ends (then no JPEG), an empty file part, and bodies without their closing boundary,
// cut short or holding no file: each gets its own clear answer, and a refused one leaves the picture before.
// A large body (which the page takes over whole rather than copying it) arrives the same.
TEST_F(RessSnapShot, PostedBodiesAtTheirEdgesGetClearAnswers)
{
    SetGroups(*ress, { 1 });
    const std::string b = "--" + std::string(40, '-') + "x3Fz";
    const auto part = [&](std::string_view head, std::string_view data) {
        return b + "\r\nContent-Disposition: form-data; " + std::string(head) + "\r\n\r\n" + std::string(data) + "\r\n";
    };
    const std::string file = "name=\"shot\"; filename=\"cam.jpg\"";
    std::string large = Jpeg('L');
    large.insert(large.size() - 4, std::string(300'000, '\x12'));
    struct TCase {
        std::string body;
        const char* answer;
        std::string picture; // the received picture after it
    };
    const TCase cases[] = {
        { part("name=\"note\"", "\r\n" + b.substr(0, 30) + "\r\n-" + b) + part(file, Jpeg('a')) + b + "--\r\n",
            "picture&nbsp;received", Jpeg('a') },
        { part(file, large) + b + "--\r\n", "picture&nbsp;received", large },
        { part(file, Jpeg('b')) + b + "--", "picture&nbsp;received", Jpeg('b') },
        { part(file, "\r\n" + Jpeg('c') + "\r\n") + b + "--\r\n", "picture&nbsp;refused", Jpeg('b') },
        { part(file, "") + b + "--\r\n", "picture&nbsp;refused:&nbsp;no&nbsp;picture", Jpeg('b') },
        { part("name=\"note\"", "x") + b + "--\r\n", "no&nbsp;picture&nbsp;was&nbsp;sent", Jpeg('b') },
        { part(file, Jpeg('d')), "without&nbsp;its&nbsp;closing&nbsp;boundary", Jpeg('b') },
        { part(file, Jpeg('e')).substr(0, 150), "without&nbsp;its&nbsp;closing&nbsp;boundary", Jpeg('b') },
        { part(file, large), "without&nbsp;its&nbsp;closing&nbsp;boundary", Jpeg('b') },
        { "shot=" + Jpeg('f'), "not&nbsp;a&nbsp;whole&nbsp;multipart", Jpeg('b') },
    };
    for (const TCase& c : cases) {
        const std::string answer = Page(Session(admin), *ress->Receiver(), 5, {}, c.body);
        EXPECT_NE(answer.find(c.answer), std::string::npos) << c.answer << "\n" << answer.substr(0, 400);
        ASSERT_NE(ress->Receiver()->Picture(), nullptr);
        EXPECT_TRUE(ress->Receiver()->Picture()->ToString() == c.picture) << c.answer;
    }
}

// A kept picture shares the received one's bytes (no copy, no second buffer in memory), and the pictures
// kept before keep their own when the next one arrives.
TEST_F(RessSnapShot, AKeptPictureSharesTheBytesReceived)
{
    ASSERT_TRUE(ress->SetPropLong(P::MaxCount, 2));
    Link(*ress, P::Record, *number);
    ASSERT_TRUE(number->SetDouble(1));
    Advance(100);
    for (char mark : { 'a', 'b', 'c' }) {
        ASSERT_TRUE(Send(Jpeg(mark)));
        clock.Advance(1000);
    }
    TNodSnapShot* receiver = ress->Receiver();
    EXPECT_EQ(receiver->NewestShot()->SharedBytes().get(), receiver->Picture());
    EXPECT_EQ(Kept(), (std::vector<std::string> { Jpeg('b'), Jpeg('c') }));
    ASSERT_TRUE(Send(Jpeg('d')));
    EXPECT_EQ(Kept(), (std::vector<std::string> { Jpeg('c'), Jpeg('d') }));
    EXPECT_EQ(receiver->KeptShot(1)->Bytes().size(), Jpeg('c').size());
}

} // namespace
