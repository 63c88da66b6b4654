// The graph control's COM shell in process: its properties as a page's script writes them, the apply of the page
// parameters on the timer's tick, the main form's tree and its scheduler, the events and their one sink.

#include "graphcontrol/ControlStore.h"
#include "graphcontrol/Main.h"
#include "graphcontrol/Plotwing_Impl.h"
#include "graphcontrol/WGrphProcess.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace plotwing;

namespace {

// A node that counts the scheduler passes that tick it.
class TPassCounter : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TPassCounter", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9101),
            &MakeNod<TPassCounter> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // Passes do not count until the node receives Start, which switches its ticking on; a node
    // merely created stays at 0.
    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Start) TickEnable(true);
        if (kind == TNodCommand::Tick) ++ticks;
    }
    int ticks = 0;
};

// The container's sink: records the events it receives and answers a key press with its own key.
class TRecordingSink final : public TComServerObject {
public:
    std::span<const TComMember> Members() const override
    {
        static constexpr std::array kEvents {
            TComMember { "OnActivate", kEventActivate, TComMemberKind::Method },
            TComMember { "OnClick", kEventClick, TComMemberKind::Method },
            TComMember { "OnCreate", kEventCreate, TComMemberKind::Method },
            TComMember { "OnDblClick", kEventDblClick, TComMemberKind::Method },
            TComMember { "OnDestroy", kEventDestroy, TComMemberKind::Method },
            TComMember { "OnDeactivate", kEventDeactivate, TComMemberKind::Method },
            TComMember { "OnKeyPress", kEventKeyPress, TComMemberKind::Method },
            TComMember { "OnPaint", kEventPaint, TComMemberKind::Method },
        };
        return kEvents;
    }
    TComResult Call(std::int32_t memberId, std::span<TComVariant> arguments, TComVariant*) override
    {
        // Recorded before the argument check, so a key press refused below still appears in the
        // list.
        events->push_back(memberId);
        if (memberId == kEventKeyPress) {
            // The key must come as exactly one 16-bit integer by reference, because the answer is
            // written back through that same reference.
            if (arguments.size() != 1 || arguments[0].kind != (kVarI2 | kVarByRef)) return kComTypeMismatch;
            // The offered key is copied before the next line overwrites it.
            offered->push_back(*arguments[0].i2Ref);
            *arguments[0].i2Ref = 'Z';
        }
        return kComOk;
    }
    // Both vectors belong to the test, not to the sink, so they can still be read after the
    // control has dropped its sink. They must be set before the sink is connected, since Call does
    // not test them for null.
    std::vector<std::int32_t>* events = nullptr;
    std::vector<std::int16_t>* offered = nullptr;
};

class Plotwing : public ::testing::Test {
protected:
    // Both roots lie in the test's temporary folder: drive paths of a page map under "data",
    // relative ones under "config".
    void SetUp() override { control = new TPlotwing(TPathMapper(folder.Path() + "data", folder.Path() + "config")); }
    void TearDown() override
    {
        // This has to be the last reference, or the forms would still be registered at the next
        // check. A test that takes another face of the control must release it first.
        control->Release();
        EXPECT_TRUE(TWForm::WindowRegistry().empty()) << "the control's forms leave with it";
    }

    // Takes over the value and clears it on both paths, also when the name is unknown and Invoke
    // is never reached.
    TComResult Put(std::string_view name, TComVariant value)
    {
        std::int32_t id = 0;
        const TComResult status = control->IdOfName(name, id) != kComOk
            ? kComUnknownName
            : control->Invoke(id, kDispatchPut, std::span(&value, 1), nullptr);
        ComVariantClear(value);
        return status;
    }
    TComResult Put(std::string_view name, std::string_view text) { return Put(name, ComVariantText(text)); }
    std::string Get(std::string_view name)
    {
        std::int32_t id = 0;
        if (control->IdOfName(name, id) != kComOk) return "<unknown>";
        TComVariant value = ComVariantEmpty();
        if (control->Invoke(id, kDispatchGet, {}, &value) != kComOk) return "<failed>";
        std::string text = ComVariantToText(value);
        ComVariantClear(value);
        return text;
    }
    // Time moves on in the timer's 10 ms steps, the container pumping after each.
    void Ticks(int count)
    {
        // The count becomes fake time: Ticks(25) advances 250 ms, which makes 25 timer ticks.
        clock.Advance(10 * count, [&] { Pump(); });
    }
    void Pump() { (void)control->Loop().RunOnce(0); }
    TMainGraphFiche& Main() { return *control->MainForm(); }

    TKernelContext kernel;
    TFakeClock clock;
    TTempFolder folder;
    // Holds the one reference taken in SetUp and dropped in TearDown, so the control lives
    // strictly inside the lifetime of the kernel, clock and folder above.
    TPlotwing* control = nullptr;
};

TEST_F(Plotwing, LanguageReadsBackAsTheLanguageMadeCurrent)
{
    // Each pair is the text written and the text read back. A fraction is cut, not rounded (4.9
    // gives 4), and whatever is not a number or names no available language gives 0.
    const std::pair<const char*, const char*> cases[] = {
        { "2", "2" }, { "7", "0" }, { "x", "0" }, { "4.9", "4" }, { "", "0" }, { "-1", "0" }, { "1", "1" },
        { "5", "0" }, // Polish has no texts: French
    };
    for (const auto& [written, read] : cases) {
        SCOPED_TRACE(written);
        EXPECT_EQ(Put("language", written), kComOk);
        EXPECT_EQ(Get("Language"), read);
    }
    // Names match in any case, and an integer variant is taken as well as a text.
    EXPECT_EQ(Put("LANGUAGE", ComVariantI4(3)), kComOk);
    EXPECT_EQ(Get("language"), "3");
    EXPECT_EQ(IntlLanguage(), kLanguageItalian);
}

TEST_F(Plotwing, StartsWithItsVersionAndWithoutTree)
{
    EXPECT_EQ(control->VersionCaption(), "v@xo-graph v0.6.0 04/05/2011 (Beta)");
    EXPECT_TRUE(Main().Built());
    // The vectors are compared in order: the main form registers before its about box.
    EXPECT_EQ(TWForm::WindowRegistry(), (std::vector<TWForm*> { &Main(), Main().AboutForm() }))
        << "the main form and its about box are the control's forms before an apply";
    EXPECT_EQ(Main().Root(), nullptr);
    EXPECT_EQ(Get("Caption"), "Plotwing");
    EXPECT_EQ(Get("Visible"), "True");
    EXPECT_EQ(Get("Active"), "False");
    EXPECT_EQ(Get("PixelsPerInch"), "96");
}

TEST_F(Plotwing, HostAddAloneAppliesNothingHoweverManyTicksPass)
{
    ASSERT_EQ(Put("HostAdd", "IzEy@PC12:8080@2|0||d:\\data|"), kComOk);
    // A hundred ticks are one second of timer time, and the flag of the lone parameter is still up
    // after them.
    Ticks(100);
    EXPECT_EQ(Main().Root(), nullptr);
    EXPECT_TRUE(control->HostAddSet());
    ASSERT_EQ(Put("AcxParams", "GRPH=7|NOP="), kComOk);
    EXPECT_EQ(Main().Root(), nullptr) << "the write waits for the tick";
    Ticks(1);
    EXPECT_NE(Main().Root(), nullptr);
}

TEST_F(Plotwing, BothParametersApplyOnTheNextTickAndBuildTheTree)
{
    // Written in the opposite order to the test before: the apply needs both flags, not a given
    // sequence.
    ASSERT_EQ(Put("AcxParams", "GRPH=7|NOP="), kComOk);
    // After host and port come the zone 2, the summer hour 0, an empty site and the folder, each
    // checked below.
    ASSERT_EQ(Put("HostAdd", "IzEy@PC12:8080@2|0||d:\\data|"), kComOk);
    Ticks(1);

    EXPECT_FALSE(control->HostAddSet());
    EXPECT_FALSE(control->AcxParamsSet());
    const GraphParamRecord& record = Main().Record();
    EXPECT_EQ(record.session, 12);
    EXPECT_EQ(record.host, "PC12");
    EXPECT_EQ(record.port, 8080);
    EXPECT_EQ(record.site, "PC12") << "the site is the host when the page gives none";
    EXPECT_EQ(Main().AcxParams(), "GRPH=7|NOP=");
    EXPECT_TRUE(Main().EditAllowed());
    EXPECT_TRUE(Main().Visible()) << "the apply shows the main form";
    EXPECT_EQ(Main().VersionCaption(), "v@xo-graph v0.6.0 04/05/2011 (Beta) =>PC12");
    EXPECT_EQ(TimeZone(), 2);
    EXPECT_FALSE(SummerHour());

    // The work folder lands in the user's data folder, under the drive's folder.
    EXPECT_EQ(Main().WorkFolder(), "d:\\data\\PC12");
    ASSERT_TRUE(Main().WorkFolderPath().has_value());
    EXPECT_EQ(*Main().WorkFolderPath(), folder.Path() + "data/d/data/PC12");
    EXPECT_TRUE(OsDirExists(*Main().WorkFolderPath()));

    TNodRoot* root = Main().Root();
    ASSERT_NE(root, nullptr);
    TNodProcess* process = Main().Process();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->GetName(), "vexo");
    EXPECT_EQ(process->ID(), 4);
    EXPECT_EQ(process->Attrib(), 0x87);
    EXPECT_EQ(process->State(), TNodState::Running);
    // The lookup accepts the process node itself as its starting point and returns it.
    EXPECT_EQ(TNodProcess::Of(*process), process);
    EXPECT_EQ(process->Record().session, 12) << "the process node's children read the applied record";
    EXPECT_EQ(process->WorkFolderPath(), Main().WorkFolderPath());
    EXPECT_EQ(process->Paths(), &Main().Paths());

    // Every tick of the control is one scheduler pass of its tree.
    auto* counter = static_cast<TPassCounter*>(TNod::Create(TPassCounter::StaticClass(), "Counter", *process));
    counter->Command(TNodCommand::Start);
    Ticks(1);
    // The baseline is read after one tick has passed since Start, so the difference counts only
    // full passes, whatever the start itself added.
    const int first = counter->ticks;
    Ticks(25);
    EXPECT_EQ(counter->ticks - first, 25);
}

TEST_F(Plotwing, AnEmptyHostLowersTheFlagsAndChangesNothingElse)
{
    ASSERT_EQ(Put("HostAdd", "IzEy@PC12@2|0|Site|c:\\x|"), kComOk);
    ASSERT_EQ(Put("AcxParams", "GRPH=7"), kComOk);
    Ticks(1);
    TNodRoot* root = Main().Root();
    ASSERT_NE(root, nullptr);

    // Each field differs from the first apply, so one taken over despite the empty host would show
    // in the checks below.
    ASSERT_EQ(Put("HostAdd", "IzEy@:81@5|1|Other|c:\\y|"), kComOk);
    ASSERT_EQ(Put("AcxParams", "GRPH=1"), kComOk);
    Ticks(3);
    EXPECT_FALSE(control->HostAddSet());
    EXPECT_FALSE(control->AcxParamsSet());
    // The same pointer means that the tree was neither freed nor rebuilt.
    EXPECT_EQ(Main().Root(), root);
    EXPECT_EQ(Main().Record().site, "Site");
    EXPECT_TRUE(Main().EditAllowed());
    EXPECT_EQ(TimeZone(), 2) << "the zone of the first apply stays";

    // Written both again with a host: the tree is freed and rebuilt, GRPH=1 hides the editor.
    ASSERT_EQ(Put("HostAdd", "IzEy@PC13@3|1||c:\\y|"), kComOk);
    Ticks(5);
    EXPECT_EQ(Main().Record().host, "PC12") << "HostAdd alone waits";
    ASSERT_EQ(Put("AcxParams", "GRPH=1"), kComOk);
    Ticks(1);
    EXPECT_EQ(Main().Record().host, "PC13");
    EXPECT_FALSE(Main().EditAllowed());
    EXPECT_EQ(TimeZone(), 3);
    // A rebuilt root may get the freed one's address, so comparing it with the old pointer would
    // prove nothing; the new host and a present process node show the second apply.
    EXPECT_NE(Main().Process(), nullptr);
}

TEST_F(Plotwing, PageTextsAreCutTo255BeforeTheyAreRead)
{
    // The folder field lies past character 255: the cut drops it and the default folder stays.
    const std::string site(250, 's');
    // The seven characters before the site and its 250 make 257, so the cut at 255 leaves 248
    // characters of the site and neither its closing bar nor the folder.
    const std::string hostAdd = "@h@1|1|" + site + "|e:\\far|";
    ASSERT_EQ(Put("HostAdd", hostAdd), kComOk);
    ASSERT_EQ(Put("AcxParams", std::string(300, 'a')), kComOk);
    EXPECT_EQ(Get("HostAdd"), hostAdd.substr(0, 255));
    EXPECT_EQ(Get("AcxParams"), std::string(255, 'a'));
    Ticks(1);
    EXPECT_EQ(Main().Record().folder, "c:\\Qor\\Plotwing");
    // The record holds at most 63 characters of the site, a second cut after the one at 255.
    EXPECT_EQ(Main().Record().site, site.substr(0, 63));
}

TEST_F(Plotwing, APageFolderThatClimbsOutIsNotMade)
{
    ASSERT_EQ(Put("HostAdd", "@h@1|1|site|c:\\..\\..\\etc|"), kComOk);
    // An empty text still counts as written: it raises the flag, and the apply runs on the next
    // tick.
    ASSERT_EQ(Put("AcxParams", ""), kComOk);
    Ticks(1);
    ASSERT_NE(Main().Root(), nullptr) << "the control runs, its files find nothing";
    EXPECT_FALSE(Main().WorkFolderPath().has_value());
}

TEST_F(Plotwing, TheFormsOwnPropertiesKeepTheirRanges)
{
    EXPECT_EQ(Put("AxBorderStyle", ComVariantI4(2)), kComOk);
    // A value out of range is refused and the earlier one stays, as the read of 2 below shows.
    EXPECT_EQ(Put("AxBorderStyle", ComVariantI4(4)), kComInvalidArgument);
    EXPECT_EQ(Get("AxBorderStyle"), "2");
    EXPECT_EQ(Put("PrintScale", "2"), kComOk);
    EXPECT_EQ(Put("PrintScale", "-1"), kComInvalidArgument);
    EXPECT_EQ(Get("PrintScale"), "2");
    EXPECT_EQ(Put("Visible", ComVariantBool(false)), kComOk);
    EXPECT_EQ(Get("Visible"), "False");
    // Boolean properties take a text in any case and read back as "True" or "False".
    EXPECT_EQ(Put("Enabled", "FALSE"), kComOk);
    EXPECT_EQ(Get("Enabled"), "False");
    EXPECT_EQ(Put("Caption", "Graphe"), kComOk);
    EXPECT_EQ(Get("caption"), "Graphe");
    // A known name that cannot be written gives kComMemberNotFound, while a name the control does
    // not have fails earlier, at the id lookup, with kComUnknownName.
    EXPECT_EQ(Put("Active", ComVariantBool(true)), kComMemberNotFound) << "read only";
    EXPECT_EQ(Put("VisibleDockClientCount", ComVariantI4(1)), kComMemberNotFound);
    EXPECT_EQ(Put("NoSuchThing", "1"), kComUnknownName);
}

TEST_F(Plotwing, EventsGoToTheOneSinkAndAKeyPressTakesTheSinksKey)
{
    char key = 'a';
    control->FormClick();
    control->FormKeyPress(key);
    EXPECT_EQ(key, 'a') << "without a sink nothing is fired and the key stays";

    std::vector<std::int32_t> events;
    std::vector<std::int16_t> offered;
    auto* sink = new TRecordingSink;
    sink->events = &events;
    sink->offered = &offered;
    TComObject* sinkFace = sink->DispatchFace();
    sink->Release(); // the face holds it
    control->ConnectSink(sinkFace);
    // From here the control alone keeps the sink alive, so the sink pointer must not be used
    // again.
    ComRelease(sinkFace);

    control->FormActivate();
    control->FormClick();
    control->FormDblClick();
    control->FormKeyPress(key);
    control->FormDeactivate();
    std::int32_t window = 0;
    TComObject* controlFace = nullptr;
    // The face is a counted reference; it is released below so that TearDown's release stays the
    // last one.
    ASSERT_EQ(control->QueryInterface(kIidControl, &controlFace), kComOk);
    const auto& table = *static_cast<const TComControlTable*>(controlFace->table);
    EXPECT_EQ(table.SetContainer(controlFace, &window, 640, 480), kComOk);
    EXPECT_GE(table.LoopDescriptor(controlFace), 0);
    // The timer runs in 10 ms steps, so the next deadline lies at most 10 ms ahead.
    const std::int32_t deadline = table.NextDeadline(controlFace);
    EXPECT_GE(deadline, 0);
    EXPECT_LE(deadline, 10);
    ComRelease(controlFace);

    // The paint comes last because SetContainer fires it, after the five form events.
    EXPECT_EQ(events,
        (std::vector<std::int32_t> {
            kEventActivate, kEventClick, kEventDblClick, kEventKeyPress, kEventDeactivate, kEventPaint }));
    EXPECT_EQ(offered, std::vector<std::int16_t> { 'a' });
    EXPECT_EQ(key, 'Z');
    // A null sink disconnects the old one, so the click that follows adds nothing to the six
    // events.
    control->ConnectSink(nullptr);
    control->FormClick();
    EXPECT_EQ(events.size(), 6u);
}

// Random page parameters through the whole apply: the tree is built exactly when a host is named, and the work
// folder, when there is one, lies in the folders the control was given. Fixed seed: a failure replays.
TEST_F(Plotwing, RandomPageParametersApplyWithinTheControlsFolders)
{
    std::uint32_t state = 20261220;
    auto next = [&] {
        // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. Its low bits
        // repeat after short periods, so the next line drops eight of them.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    // Holds the separators of the parameter text, the characters that make paths climb or change
    // drive, a control character and a byte outside ASCII.
    const std::string alphabet = "@|:=#\\/.. abcXYZ019IzEy-\x01\xE9";
    // The closing slash matters to the prefix check below: a sibling folder whose name merely
    // starts with "data" does not match.
    const std::string dataRoot = folder.Path() + "data/";
    const std::string configRoot = folder.Path() + "config/";
    int applied = 0;
    for (int round = 0; round < 300; ++round) {
        // Every third round damages a valid text; the others grow from nothing and name a host
        // only by chance.
        std::string hostAdd = round % 3 == 0 ? "IzEy@PC12:8080@2|0||d:\\data|" : "";
        const std::size_t length = next() % 40;
        for (std::size_t i = 0; i < length; ++i) {
            const char c = alphabet[next() % alphabet.size()];
            // The test for empty comes first because the next line takes a remainder by the size,
            // which must not be 0.
            if (!hostAdd.empty() && next() % 2 == 0)
                hostAdd[next() % hostAdd.size()] = c;
            else
                hostAdd.insert(hostAdd.begin() + static_cast<std::ptrdiff_t>(next() % (hostAdd.size() + 1)), c);
        }
        SCOPED_TRACE(hostAdd);
        GraphParamRecord expected;
        // The expected record comes from the same parser and the same cut at 255, so the test
        // judges the apply and not the parsing.
        ParseHostAdd(hostAdd.substr(0, 255), expected);
        ASSERT_EQ(Put("HostAdd", hostAdd), kComOk);
        ASSERT_EQ(Put("AcxParams", round % 2 == 0 ? "GRPH=1" : "GRPH=7|NOP="), kComOk);
        TNodRoot* before = Main().Root();
        Ticks(1);
        // Without a host the root must stay what it was, which is null until a first round has
        // applied.
        if (expected.host.empty()) {
            ASSERT_EQ(Main().Root(), before);
            continue;
        }
        ASSERT_NE(Main().Root(), nullptr);
        ASSERT_NE(Main().Process(), nullptr);
        ++applied;
        EXPECT_EQ(Main().Record().host, expected.host);
        // Even rounds wrote GRPH=1, which hides the editor, and odd rounds GRPH=7, which allows
        // it.
        EXPECT_EQ(Main().EditAllowed(), round % 2 != 0);
        // A drive path lands in the data folder, a relative one in the configuration folder: never elsewhere.
        if (const auto& path = Main().WorkFolderPath()) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test.
            EXPECT_TRUE(path->rfind(dataRoot, 0) == 0 || path->rfind(configRoot, 0) == 0) << *path;
        }
    }
    EXPECT_GT(applied, 60) << "the random parameters reach the apply often enough to mean something";
}

} // namespace
