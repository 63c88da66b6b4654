// The operating control's COM face in process: its identity, its members' ids, the page's three properties
// forwarded to the control-wide state, the form's properties, its events, and the one back form that the
// instances of a process share and that waits for AcxParams.

#include "opcontrol/ActiveGraphX.h"

#include "kernel/K2Profile.h"
#include "kernel/K2Status.h"
#include "kernel/K2ToolNumber.h"
#include "opcontrol/Intl.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace corvane {
namespace {

// A sink that notes every event it gets and, at OnDestroy, what the control-wide state said then; at
// OnKeyPress it hands back the key it was given to change to.
struct TRecordingSink final : TComServerObject {
    // Ids in the order the events arrive, so a test can compare the whole sequence.
    std::vector<std::int32_t> events;
    // The starting values of this field and the next are ones the OnDestroy checks reject, so an
    // event that never arrives fails them instead of passing by default.
    std::int32_t countAtDestroy = -1;
    bool backFormAtDestroy = true;
    // Zero means the sink leaves the key alone. It is wider than a char so that a test can hand
    // back a value with bits above the low byte.
    std::int16_t keyAnswer = 0;
    // The table is static, so the span returned stays valid after the call.
    std::span<const TComMember> Members() const override
    {
        static constexpr std::array kMembers {
            TComMember { "OnActivate", kEventActivate, TComMemberKind::Method },
            TComMember { "OnClick", kEventClick, TComMemberKind::Method },
            TComMember { "OnCreate", kEventCreate, TComMemberKind::Method },
            TComMember { "OnDblClick", kEventDblClick, TComMemberKind::Method },
            TComMember { "OnDestroy", kEventDestroy, TComMemberKind::Method },
            TComMember { "OnDeactivate", kEventDeactivate, TComMemberKind::Method },
            TComMember { "OnKeyPress", kEventKeyPress, TComMemberKind::Method },
            TComMember { "OnPaint", kEventPaint, TComMemberKind::Method },
        };
        return kMembers;
    }
    // The id is noted before anything else and each event gets kComOk, so the list holds every
    // call made here.
    TComResult Call(std::int32_t id, std::span<TComVariant> arguments, TComVariant*) override
    {
        events.push_back(id);
        if (id == kEventDestroy) {
            countAtDestroy = ControlState().controlInstanceCount;
            backFormAtDestroy = BackForm() != nullptr;
        }
        // The key travels as a reference to a 16-bit value, and writing through it is the sink's
        // only way to answer. With keyAnswer at zero the argument is not touched.
        if (id == kEventKeyPress && keyAnswer != 0) *arguments[0].i2Ref = keyAnswer;
        return kComOk;
    }
};

// Stands in for name resolution: it records each host it is asked for and gives one prepared
// answer. While the answer is empty, no name resolves. The control's function holds only a pointer
// to it, so a test declares it before its TControl, which makes it outlive the control.
struct TResolver {
    std::vector<std::string> asked;
    std::optional<std::uint32_t> answer;
};

// The control as its container holds it: made through its constructor, reached through its dispatch face.
class TControl {
public:
    // Without a resolver every host name counts as unresolved, so no test depends on a real
    // network.
    explicit TControl(TResolver* resolver = nullptr)
    {
        THostResolver function = [resolver](std::string_view host) -> std::optional<std::uint32_t> {
            if (resolver == nullptr) return std::nullopt;
            resolver->asked.emplace_back(host);
            return resolver->answer;
        };
        // The order counts. The new object starts with the creator's reference, the face adds its
        // own, and only then is the creator's given up. Releasing first would leave nothing to
        // hold the object.
        m_object = new TActiveGraphX(function);
        m_face = m_object->DispatchFace();
        m_object->Release(); // the face holds the object
    }
    ~TControl() { Free(); }
    // A copy would release the same face a second time, so copying is ruled out.
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    // Releasing the face drops the reference this class holds, which ends the control. The null
    // test lets the destructor run after an explicit call without releasing twice.
    void Free()
    {
        if (m_face != nullptr) ComRelease(m_face);
        m_face = nullptr;
        m_object = nullptr;
    }
    TActiveGraphX& Object() { return *m_object; }
    TComObject* Face() { return m_face; }
    // The control face is asked for once and kept. QueryInterface returns a counted reference,
    // which is given back at once, so the pointer is borrowed and good only while m_face is held.
    const TComControlTable& Control()
    {
        if (m_control == nullptr) {
            EXPECT_EQ(ComUnknown(m_face).QueryInterface(m_face, &kIidControl, &m_control), kComOk);
            TComObject* reference = m_control;
            ComRelease(reference); // the object lives as long as the face
        }
        return *static_cast<const TComControlTable*>(m_control->table);
    }
    // Null until Control() has run. In a call such as Control().SetContainer(ControlFace(), ...)
    // the function is evaluated before its arguments, so the face is already there.
    TComObject* ControlFace() { return m_control; }

    // Looks the name up and then invokes by id, as a late-bound script does. A failed lookup or a
    // refused put comes back as the status, so tests can check refusals as well. The variant is
    // this function's own copy and is cleared once the Invoke is done.
    TComResult Put(std::string_view name, TComVariant value)
    {
        std::int32_t id = 0;
        const TComResult found = m_object->IdOfName(name, id);
        if (found != kComOk) return found;
        const TComResult status = m_object->Invoke(id, kDispatchPut, std::span(&value, 1), nullptr);
        ComVariantClear(value);
        return status;
    }
    TComResult Put(std::string_view name, std::string_view text) { return Put(name, ComVariantText(text)); }
    // The caller owns the variant and clears it if it can hold text. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value; after a failure the result may
    // simply be empty.
    TComVariant GetVariant(std::string_view name)
    {
        std::int32_t id = 0;
        TComVariant value = ComVariantEmpty();
        EXPECT_EQ(m_object->IdOfName(name, id), kComOk) << name;
        EXPECT_EQ(m_object->Invoke(id, kDispatchGet, {}, &value), kComOk) << name;
        return value;
    }
    std::string Get(std::string_view name)
    {
        // An empty variant reads as "<empty>", so a property that returned nothing is not mistaken
        // for one holding an empty text.
        TComVariant value = GetVariant(name);
        std::string text = value.kind == kVarEmpty ? "<empty>" : ComVariantToText(value);
        ComVariantClear(value);
        return text;
    }

private:
    // Not counted: the reference held through m_face keeps the object alive.
    TActiveGraphX* m_object = nullptr;
    TComObject* m_face = nullptr;
    TComObject* m_control = nullptr;
};

// The control state, the back form and the language belong to the process, so each test has to
// start from known values and leave no instance behind.
class ActiveGraphX : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before the reset, which would otherwise wipe the count and hide an instance left
        // by an earlier test.
        ASSERT_EQ(ControlState().controlInstanceCount, 0);
        ControlState() = TControlState {};
        (void)IntlSetLanguage(0);
    }
    void TearDown() override
    {
        // The controls are locals of the test body and are gone by now, so a count above zero or a
        // remaining back form means a reference was not given back.
        EXPECT_EQ(ControlState().controlInstanceCount, 0);
        EXPECT_EQ(BackForm(), nullptr);
        (void)IntlSetLanguage(0);
    }
};

TEST_F(ActiveGraphX, TheTypeLibraryNamesItsTypesWithTheirPublishedIdentifiers)
{
    EXPECT_EQ(GuidText(kActiveGraphTypeLibrary), "1F6B2D90-7A3C-4E58-9B14-6D0E2C8A5F31");
    EXPECT_EQ(GuidText(kActiveGraphInterface), "8C3E5A27-D4B1-4F06-A92E-3B7D1F6C0E85");
    EXPECT_EQ(GuidText(kActiveGraphEvents), "4A7D0C63-9E2F-4B81-8C5D-E1A36B2F7094");
    EXPECT_EQ(GuidText(kActiveGraphClass), "A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48");

    TControl control;
    // The negative ids are COM's stock ones, shared by controls in general; 1 to 17 are this
    // control's own. Containers and scripts may bind to the number, so an id must not move when a
    // member is added. AcxParams is 16 and Language 15, whatever their order here.
    const std::array<std::pair<const char*, std::int32_t>, 21> ids { {
        { "Visible", 1 },
        { "AutoScroll", 2 },
        { "AutoSize", 3 },
        { "AxBorderStyle", 4 },
        { "Caption", -518 },
        { "Color", -501 },
        { "Font", -512 },
        { "KeyPreview", 5 },
        { "PixelsPerInch", 6 },
        { "PrintScale", 7 },
        { "Scaled", 8 },
        { "Active", 9 },
        { "DropTarget", 10 },
        { "HelpFile", 11 },
        { "DoubleBuffered", 12 },
        { "VisibleDockClientCount", 13 },
        { "Enabled", -514 },
        { "Cursor", 14 },
        { "AcxParams", 16 },
        { "Language", 15 },
        { "HostAdd", 17 },
    } };
    for (const auto& [name, id] : ids) {
        std::int32_t found = 0;
        EXPECT_EQ(control.Object().IdOfName(name, found), kComOk) << name;
        EXPECT_EQ(found, id) << name;
    }
    std::int32_t found = 0;
    EXPECT_EQ(control.Object().IdOfName("hostadd", found), kComOk) << "names are matched as a script writes them";
    EXPECT_EQ(found, 17);
    EXPECT_EQ(control.Object().IdOfName("Hostess", found), kComUnknownName);

    // The control's own interface must be reachable from the dispatch face. The reference it
    // returns is a new one and is released, or the control would outlive the test.
    TComObject* dual = nullptr;
    EXPECT_EQ(ComUnknown(control.Face()).QueryInterface(control.Face(), &kActiveGraphInterface, &dual), kComOk);
    ComRelease(dual);
    EXPECT_EQ(control.Get("Caption"), "ActiveGraphX");
    EXPECT_EQ(control.Get("Font"), "MS Sans Serif");
}

TEST_F(ActiveGraphX, LanguagePutsWaitForTheNextKernelStartAndTheGetNamesTheLanguageInUse)
{
    TControl control;
    // Each text is paired with the index it must leave pending. Digits are taken as an index when
    // in range, so "2" gives 2, while "5", "x" and the empty text give 1. The capital \xC7
    // spelling also gives 1, whereas \xE7 gives 0. The literals are split after the escape because
    // the following "A" or "a" would be read as another hexadecimal digit.
    const std::array<std::pair<const char*, int>, 12> puts { {
        { "Deutsch", 2 },
        { "FRAN\xC7"
          "AIS",
            1 },
        { "fran\xE7"
          "ais",
            0 },
        { "FRANCAIS", 0 },
        { "5", 1 },
        { "", 1 },
        { "ITALIANO", 3 },
        { "Espa\xF1ol", 4 },
        { "espanol", 4 },
        { "2", 2 },
        { "0", 0 },
        { "x", 1 },
    } };
    for (const auto& [text, index] : puts) {
        // Lowered before each put, so the flag seen afterwards was raised by that put and not by
        // an earlier one.
        ControlState().languageChangePending = false;
        ASSERT_EQ(control.Put("Language", text), kComOk);
        EXPECT_EQ(ControlState().pendingLanguage, index) << text;
        EXPECT_TRUE(ControlState().languageChangePending) << text;
        EXPECT_EQ(control.Get("Language"),
            "fran\xE7"
            "ais")
            << "the get shows the language in use, not " << text;
    }
    EXPECT_EQ(control.Put("Language", ComVariantI4(3)), kComOk) << "a number converts as a script writes it";
    EXPECT_EQ(ControlState().pendingLanguage, 3);

    // Here the language in use is changed directly, without a put. Index 5 comes right after 4 and
    // still reads as the name of language 0, so an index without a name does not keep showing the
    // previous one.
    const std::array<std::pair<int, const char*>, 5> gets { { { 0,
                                                                  "fran\xE7"
                                                                  "ais" },
        { 2, "deutsch" }, { 3, "italiano" }, { 4, "espanol" },
        { 5,
            "fran\xE7"
            "ais" } } };
    for (const auto& [language, name] : gets) {
        (void)IntlSetLanguage(language);
        EXPECT_EQ(control.Get("Language"), name) << language;
    }
}

TEST_F(ActiveGraphX, HostAddIsNormalisedAtThePutAndItsPasswordNeverShown)
{
    TResolver resolver;
    TControl control(&resolver);
    // The Base64 of "#7:" followed by "@127.0.0.1:8080".
    ASSERT_EQ(control.Put("HostAdd", "Izc6@127.0.0.1:8080"), kComOk);
    // The part before the "@" is decoded: "#7:" names session 7 with an empty password, and the
    // path is WSID followed by the number padded to ten digits.
    EXPECT_EQ(ControlState().sessionNumber, 7);
    EXPECT_EQ(ControlState().sessionPathText, "WSID0000000007");
    EXPECT_EQ(control.Get("HostAdd"), "#7:@127.0.0.1:8080");
    EXPECT_TRUE(resolver.asked.empty()) << "an address is never sent to the resolver";

    // A name that does not resolve is kept as written; the session stays when the text is no session's.
    ASSERT_EQ(control.Put("HostAdd", "dXNlcjpzZWNyZXQ=@server.invalid:80"), kComOk);
    // The list holds exactly one name, without the port, which also shows that the earlier put
    // asked for nothing.
    EXPECT_EQ(resolver.asked, std::vector<std::string> { "server.invalid" });
    EXPECT_EQ(ControlState().sessionNumber, 7);
    EXPECT_EQ(ControlState().hostAddText, "user:secret@server.invalid:80");
    EXPECT_EQ(ControlState().HostPassword(), "secret") << "the control's own readers keep the password";
    // Only the property masks the password. The mask has eight stars for a password of six
    // letters, so it does not give the length away.
    EXPECT_EQ(control.Get("HostAdd"), "user:********@server.invalid:80");

    // A name that resolves is replaced by its address.
    resolver.answer = 0x0A000005;
    ASSERT_EQ(control.Put("HostAdd", "IzQyOg==@server:80"), kComOk);
    EXPECT_EQ(control.Get("HostAdd"), "#42:@10.0.0.5:80");
    EXPECT_EQ(ControlState().serverHostName, "server");
    EXPECT_EQ(ControlState().sessionPathText, "WSID0000000042");
}

TEST_F(ActiveGraphX, AcxParamsIsKeptToItsFirst255CharactersAndReadBackAsStored)
{
    TControl control;
    ASSERT_EQ(control.Put("AcxParams", "GRPH=1|ETAT=1|NOP="), kComOk);
    EXPECT_EQ(control.Get("AcxParams"), "GRPH=1|ETAT=1|NOP=");
    // Written behind the property's back, which proves that the get reads the shared state and not
    // a copy kept in the instance.
    ControlState().acxParamsText = "ETAT=0|GRPH=1|NOP="; // as the control rewrites it
    EXPECT_EQ(control.Get("AcxParams"), "ETAT=0|GRPH=1|NOP=");
    ASSERT_EQ(control.Put("AcxParams", std::string(300, 'k')), kComOk);
    EXPECT_EQ(control.Get("AcxParams"), std::string(255, 'k'));
    // Caption has the same limit: 260 characters go in and 255 are kept.
    ASSERT_EQ(control.Put("Caption", std::string(260, 'c')), kComOk);
    EXPECT_EQ(control.Get("Caption").size(), 255u);
}

TEST_F(ActiveGraphX, BooleansReadMinusOneOrZeroAndAnyNonZeroShortIsTrue)
{
    TControl control;
    struct TCase {
        TComVariant put;
        bool expected;
    };
    // A number is cut to 16 bits before it is tested: 0x10000 leaves 0 and reads false, while 5
    // and -2 leave something and read -1. True is -1 because a COM boolean has all its bits set.
    const std::array<TCase, 6> cases { {
        { ComVariantBool(false), false },
        { ComVariantBool(true), true },
        { ComVariantI4(5), true },
        { ComVariantI4(0x10000), false }, // nothing in its low 16 bits
        { ComVariantI4(-2), true },
        { ComVariantI4(0), false },
    } };
    for (const TCase& c : cases) {
        ASSERT_EQ(control.Put("KeyPreview", c.put), kComOk);
        TComVariant got = control.GetVariant("KeyPreview");
        EXPECT_EQ(got.kind, kVarBool);
        EXPECT_EQ(got.boolean, c.expected ? -1 : 0) << c.put.i4;
    }
    // A refused value must leave the property as it was, hence the get that follows.
    EXPECT_EQ(control.Put("PrintScale", ComVariantI4(3)), kComInvalidArgument) << "out of the enumeration";
    EXPECT_EQ(control.Get("PrintScale"), "1");
    EXPECT_EQ(control.Put("Active", ComVariantBool(true)), kComMemberNotFound) << "Active is read only";
}

TEST_F(ActiveGraphX, EventsReachTheConnectedSinkAndOnDestroyFollowsTheInstanceBookkeeping)
{
    // The sink has two references from here on, one from its creation and one from its face. The
    // test keeps both, so it can still read the sink once the control is gone.
    auto* sink = new TRecordingSink;
    TComObject* sinkFace = sink->DispatchFace();
    {
        // The inner block ends the control before the checks, since OnDestroy comes only with its
        // destruction.
        TControl control;
        control.Object().FormClick(); // no sink yet: nothing fired
        control.Object().ConnectSink(sinkFace);
        control.Object().FormActivate();
        control.Object().FormClick();
        control.Object().FormDblClick();
        control.Object().FormDeactivate();
        char key = 'a';
        control.Object().FormKeyPress(key);
        EXPECT_EQ(key, 'a') << "the sink left the key";
        // 0x142 loses its high byte and leaves 0x42, the letter B.
        sink->keyAnswer = 0x142; // only the low byte becomes the key
        control.Object().FormKeyPress(key);
        EXPECT_EQ(key, 'B');
        int window = 0;
        EXPECT_EQ(control.Control().SetContainer(control.ControlFace(), &window, 696, 142), kComOk);
    }
    // The whole list is compared, so an extra event fails too. The click made before the
    // connection is absent, both key presses are there, and the paint comes from SetContainer.
    EXPECT_EQ(sink->events,
        (std::vector<std::int32_t> { kEventActivate, kEventClick, kEventDblClick, kEventDeactivate, kEventKeyPress,
            kEventKeyPress, kEventPaint, kEventDestroy }));
    EXPECT_EQ(sink->countAtDestroy, 0);
    EXPECT_FALSE(sink->backFormAtDestroy) << "the last instance freed the back form before OnDestroy";
    // Two are left, the test's own. A third would mean that the control still held the sink.
    EXPECT_EQ(sink->References(), 2u) << "the control let its sink go";
    ComRelease(sinkFace);
    sink->Release();
}

TEST_F(ActiveGraphX, InstancesShareOneBackFormWhichTheLastOneFrees)
{
    // Held by pointer so that the test chooses which instance goes first.
    auto first = std::make_unique<TControl>();
    TBackFiche* back = BackForm();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Owner(), &first->Object());
    int window = 0;
    EXPECT_EQ(first->Control().SetContainer(first->ControlFace(), &window, 800, 600), kComOk);
    EXPECT_EQ(back->Window(), &window);
    EXPECT_EQ(back->Width(), 800);

    auto second = std::make_unique<TControl>();
    EXPECT_EQ(ControlState().controlInstanceCount, 2);
    EXPECT_EQ(BackForm(), back) << "a second instance makes no back form";
    // A window of its own, so that the address alone tells which instance hosts the back form. The
    // same SetContainer call is ignored while the first instance lives and takes effect after it
    // has gone.
    int otherWindow = 0;
    EXPECT_EQ(second->Control().SetContainer(second->ControlFace(), &otherWindow, 100, 50), kComOk);
    EXPECT_EQ(back->Window(), &window) << "a second instance shows nothing of its own";

    first.reset();
    EXPECT_EQ(ControlState().controlInstanceCount, 1);
    EXPECT_EQ(BackForm(), back) << "the first instance going does not free it";
    EXPECT_EQ(back->Window(), nullptr) << "its host went with its owner";
    EXPECT_EQ(second->Control().SetContainer(second->ControlFace(), &otherWindow, 100, 50), kComOk);
    EXPECT_EQ(back->Window(), &otherWindow) << "the instance left hosts it";

    second.reset();
    EXPECT_EQ(ControlState().controlInstanceCount, 0);
    EXPECT_EQ(BackForm(), nullptr);
}

TEST_F(ActiveGraphX, TheBackFormWaitsForAcxParamsLookingOnceASecondAfterItsStartDelay)
{
    // Time moves only through Advance, and pump is what lets the control act on it, so the test
    // needs no real waiting.
    TFakeClock clock;
    TControl control;
    TBackFiche& back = *BackForm();
    // Fetching the table also fills in ControlFace(), which pump and the deadline checks rely on.
    const TComControlTable& table = control.Control();
    auto pump = [&] { EXPECT_EQ(table.Pump(control.ControlFace()), kComOk); };

    clock.Advance(990, pump);
    EXPECT_FALSE(back.WaitingForParams()) << "the start delay is 1,000 ms";
    EXPECT_EQ(back.StartLooks(), 0);
    ASSERT_EQ(control.Put("AcxParams", ""), kComOk);
    clock.Advance(4000, pump);
    EXPECT_TRUE(back.WaitingForParams()) << "an empty AcxParams leaves it waiting";
    EXPECT_FALSE(back.Begun());
    // At 4,990 ms in all, three looks fit one at about 2,000, 3,000 and 4,000 ms: the first comes
    // a full second after the delay ends, not at its end.
    EXPECT_EQ(back.StartLooks(), 3) << "one look a second once the delay is over";

    // The number of digits tells the two profiles apart: eight significant ones here, seven once
    // the kernel has started.
    EXPECT_EQ(FloatToStrS(0.123456789), "0,12345679") << "DorvanTool's kernel profile until the kernel start";
    ASSERT_EQ(control.Put("AcxParams", "JRNL="), kComOk);
    EXPECT_FALSE(back.Begun()) << "the put itself starts nothing";
    // The deadline must be neither past nor further off than one tick, or a container sleeping
    // until then would miss the next look.
    EXPECT_GE(table.NextDeadline(control.ControlFace()), 0);
    EXPECT_LE(table.NextDeadline(control.ControlFace()), TBackFiche::kStartTickMs);
    clock.Advance(1000, pump);
    EXPECT_TRUE(back.Begun());
    EXPECT_EQ(FloatToStrS(0.123456789), "0,1234568") << "the kernel start put the control's profile";
    EXPECT_EQ(StatusText(10),
        "Error M\xE9"
        "dia");
    // The profile is process-wide and the fixture does not reset it, so it is put back here for
    // the tests that follow.
    KernelSetProfile(KernelDefaultProfile());
    const int looks = back.StartLooks();
    clock.Advance(3000, pump);
    EXPECT_EQ(back.StartLooks(), looks) << "the start tick stops once it began";
}

} // namespace
} // namespace corvane
