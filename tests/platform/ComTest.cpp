// The object model, used the way a foreign caller uses it: through the faces' tables only.

#include "platform/com/ComObject.h"
#include "platform/com/ComRegistry.h"
#include "platform/com/ComServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace {

// Exercises the object model from the caller's side: identifiers, factories, faces, reference
// counts, calls by name, events, variants and the user's class registry. TSample plays the control
// and TSink the container's listener, while the helpers work through the function table each face
// points to. Setting a property resolves its name with IdOfName and then goes through Invoke to
// TSample::Put; a click goes to TSample::Call, whose FireEvent reaches the connected sink's Call.
// The ComServer tests share one count of live objects, so they must release what they take and
// leave it at zero.
constexpr TGuid kSampleClass { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55 } };
// Differs from the class identifier in one digit. The tests also use it as a class no factory
// makes and as a type library identifier.
constexpr TGuid kSampleInterface { 0x11111112, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55 } };

// kClicked and kCount are both 2 without clashing, because event numbers are looked up among the
// sink's members and the others among the control's. kKeyPress is used on both sides.
enum : std::int32_t {
    kLanguage = 1,
    kCount = 2,
    kClick = 3,
    kFailing = 4,
    kKeyPress = 11,
    kClicked = 2
};

// A small control: one text property, a read-only count, a method that fires an event, a property whose put
// throws half-way, and a key event whose character the sink may replace.
class TSample : public TComServerObject {
public:
    // Written by two properties, Language and Failing, so reading Language shows whether a put to
    // Failing took effect.
    std::string language = "0";
    std::int32_t count = 0;
    // The character left after the sink had its turn, which may differ from the one passed in.
    std::int16_t lastKey = 0;

    // The table is static because the returned span only points to it and must outlive the call.
    std::span<const TComMember> Members() const override
    {
        static constexpr std::array kMembers {
            TComMember { "Language", kLanguage, TComMemberKind::Property },
            TComMember { "Count", kCount, TComMemberKind::ReadOnlyProperty },
            TComMember { "Click", kClick, TComMemberKind::Method },
            TComMember { "Failing", kFailing, TComMemberKind::Property },
            TComMember { "KeyPress", kKeyPress, TComMemberKind::Method },
        };
        return kMembers;
    }
    // Lets a caller ask for the control by its own interface identifier; the answer is the same
    // face as the general dispatch one.
    bool IsDispatchInterface(const TGuid& interfaceId) const override { return interfaceId == kSampleInterface; }
    bool IsControl() const override { return true; }

    // Failing has no branch here although it is listed as a property, so its effect has to be read
    // through Language. A text result is owned by the caller, who clears it as GetText does.
    TComResult Get(std::int32_t memberId, TComVariant& result) override
    {
        if (memberId == kLanguage)
            result = ComVariantText(language);
        else if (memberId == kCount)
            result = ComVariantI4(count);
        else
            return kComMemberNotFound;
        return kComOk;
    }
    TComResult Put(std::int32_t memberId, const TComVariant& value) override
    {
        if (memberId == kLanguage) {
            language = ComVariantToText(value);
            return kComOk;
        }
        if (memberId == kFailing) {
            const std::string text = ComVariantToText(value);
            // Thrown before the assignment, so the old text stays. The caller of Invoke sees
            // kComFail and no exception.
            if (text == "throw") throw std::runtime_error("refused");
            language = text;
            return kComOk;
        }
        return kComMemberNotFound;
    }
    // Both methods return the status of FireEvent, so what happens in the event is also the result
    // of the call.
    TComResult Call(std::int32_t memberId, std::span<TComVariant> arguments, TComVariant*) override
    {
        if (memberId == kClick) {
            // Counted before the event is fired, so a sink that reads Count during the event
            // already sees this click.
            ++count;
            return FireEvent(kClicked);
        }
        // Takes exactly one 16-bit integer passed by value; any other arguments get the same
        // answer as an unknown member.
        if (memberId == kKeyPress && arguments.size() == 1 && arguments[0].kind == kVarI2) {
            std::int16_t key = arguments[0].i2;
            TComVariant byReference {};
            byReference.kind = kVarI2 | kVarByRef;
            // Points at a local variable, so the sink may use the address only while the event
            // runs.
            byReference.i2Ref = &key;
            const TComResult status = FireEvent(kKeyPress, std::span(&byReference, 1));
            // Read after the event: it holds the sink's replacement, or the original character if
            // the sink left it alone.
            lastKey = key;
            return status;
        }
        return kComMemberNotFound;
    }
    // A fixed value that the factory test reads back through the control's table.
    std::int32_t NextDeadline() override { return 10; }
};

// The new object starts with one reference, which the factory has to account for: it is freed
// again when the requested interface does not exist.
TComServerObject* MakeSample() { return new TSample; }

TComClassFactory g_sampleFactory(kSampleClass, MakeSample);
// The list ComGetClassObject searches by class identifier; an identifier not in it gives
// kComClassNotAvailable.
TComClassFactory* const g_factories[] = { &g_sampleFactory };

// What a test holds of a made object: its faces, through the tables.
const TComDispatchTable& Dispatch(TComObject* face) { return *static_cast<const TComDispatchTable*>(face->table); }

// Returns the object with one reference, which the caller must release, or null when the interface
// is refused. The factory is released here, and the object lives on without it.
TComObject* MakeThroughFactory(const TGuid& interfaceId, TComResult* status = nullptr)
{
    TComObject* factory = nullptr;
    EXPECT_EQ(ComGetClassObject(g_factories, &kSampleClass, &kIidClassFactory, &factory), kComOk);
    TComObject* made = nullptr;
    const TComResult result = static_cast<const TComClassFactoryTable*>(factory->table)
                                  ->CreateInstance(factory, nullptr, &interfaceId, &made);
    if (status != nullptr) *status = result;
    ComRelease(factory);
    return made;
}

// The variant belongs to this helper and is cleared whether or not the call succeeds, so the
// object has to take its own copy of the text, as TSample::Put does.
TComResult PutText(TComObject* face, const char* name, std::string_view text)
{
    std::int32_t id = -1;
    if (const TComResult status = Dispatch(face).IdOfName(face, name, &id); status != kComOk) return status;
    TComVariant value = ComVariantText(text);
    const TComResult status = Dispatch(face).Invoke(face, id, kDispatchPut, &value, 1, nullptr);
    ComVariantClear(value);
    return status;
}

// Failures come back as marker texts, so a comparison in a test shows which step failed: finding
// the name or reading the value.
std::string GetText(TComObject* face, const char* name)
{
    std::int32_t id = -1;
    if (Dispatch(face).IdOfName(face, name, &id) != kComOk) return "<no name>";
    TComVariant value = ComVariantEmpty();
    if (Dispatch(face).Invoke(face, id, kDispatchGet, nullptr, 0, &value) != kComOk) return "<failed>";
    // Copied out before the variant that owns the text is cleared.
    std::string text = ComVariantToText(value);
    ComVariantClear(value);
    return text;
}

// A sink as a container writes one in C: it records the events and may change a key.
struct TRecordingSink : TComServerObject {
    std::vector<std::int32_t> events;
    // Zero means the key is left alone, so a sink cannot use it to replace a key with character 0.
    std::int16_t replaceKeyWith = 0;
    // Borrowed without a reference of its own, so the test must keep this face alive while events
    // can still arrive.
    TComObject* disconnectFrom = nullptr;

    std::span<const TComMember> Members() const override { return {}; }
    // Notes the event first, so it is on record even when the sink then disconnects itself.
    TComResult Record(std::int32_t memberId, std::span<TComVariant> arguments)
    {
        events.push_back(memberId);
        // The kind is compared before the pointer is used, since i2Ref has meaning only for a
        // 16-bit value passed by reference.
        if (!arguments.empty() && arguments[0].kind == (kVarI2 | kVarByRef) && replaceKeyWith != 0)
            *arguments[0].i2Ref = replaceKeyWith;
        if (disconnectFrom != nullptr)
            static_cast<const TComEventSourceTable*>(disconnectFrom->table)->ConnectSink(disconnectFrom, nullptr);
        return kComOk;
    }
    TComResult Call(std::int32_t memberId, std::span<TComVariant> arguments, TComVariant*) override
    {
        return Record(memberId, arguments);
    }
};

// The sink answers any id as a method: give it members for the ids the sample fires.
struct TSink : TRecordingSink {
    std::span<const TComMember> Members() const override
    {
        static constexpr std::array kMembers {
            TComMember { "OnClick", kClicked, TComMemberKind::Method },
            TComMember { "OnKeyPress", kKeyPress, TComMemberKind::Method },
        };
        return kMembers;
    }
};

// The returned face carries its own reference, and a caller that keeps it keeps the control alive
// too.
TComObject* EventSource(TComObject* face)
{
    TComObject* events = nullptr;
    EXPECT_EQ(ComUnknown(face).QueryInterface(face, &kIidEventSource, &events), kComOk);
    return events;
}

} // namespace

TEST(ComGuid, TextsOfAGuidReadBackAndMalformedOnesAreRefused)
{
    const TGuid plotwing { 0x5E2A9C14, 0x3B7F, 0x4D21, { 0x9A, 0x6E, 0xC0, 0xD4, 0x8F, 0x1B, 0x2A, 0x73 } };
    // Braces, the "clsid:" prefix and the case of letters are all optional on input; the text
    // written back has capitals and neither braces nor prefix.
    for (const char* text : { "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73", "{5e2a9c14-3b7f-4d21-9a6e-c0d48f1b2a73}",
             "clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73", "CLSID:{5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73}" }) {
        const auto guid = GuidFromText(text);
        ASSERT_TRUE(guid.has_value()) << text;
        EXPECT_TRUE(*guid == plotwing) << text;
    }
    EXPECT_EQ(GuidText(plotwing), "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73");
    // Several of these have the right length of 36 and fail on their content: a dash one place too
    // late, a "G", a "+" for a dash, or a leading blank before 35 characters. A brace opened but
    // not closed is refused too.
    for (const char* text : { "", "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A7", "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A733",
             "5E2A9C143-B7F-4D21-9A6E-C0D48F1B2A73", "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A7G",
             "{5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73", "5E2A9C14+3B7F-4D21-9A6E-C0D48F1B2A73",
             "clsid:", " 5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A7" })
        EXPECT_FALSE(GuidFromText(text).has_value()) << text;
}

TEST(ComServer, AFactoryMakesObjectsWhoseReferencesFreeThemAndTheLibraryCanUnloadOnlyThen)
{
    // The count covers the whole process, so an object left over from an earlier test would make
    // the later figures wrong.
    ASSERT_EQ(ComLiveObjects(), 0u);
    TComObject* unknownClass = nullptr;
    EXPECT_EQ(
        ComGetClassObject(g_factories, &kSampleInterface, &kIidClassFactory, &unknownClass), kComClassNotAvailable);
    EXPECT_EQ(unknownClass, nullptr);

    TComObject* control = MakeThroughFactory(kIidControl);
    ASSERT_NE(control, nullptr);
    // The factory reached on the way is already released, so the one object counted is the
    // control.
    EXPECT_EQ(ComLiveObjects(), 1u);
    EXPECT_FALSE(ComCanUnloadNow());
    EXPECT_EQ(static_cast<const TComControlTable*>(control->table)->NextDeadline(control), 10);

    // Every face of one object, each holding its own reference; the identity is one face whatever was asked.
    TComObject* dispatch = nullptr;
    TComObject* own = nullptr;
    TComObject* unknownA = nullptr;
    TComObject* unknownB = nullptr;
    ASSERT_EQ(ComUnknown(control).QueryInterface(control, &kIidDispatch, &dispatch), kComOk);
    ASSERT_EQ(ComUnknown(control).QueryInterface(control, &kSampleInterface, &own), kComOk);
    ASSERT_EQ(ComUnknown(control).QueryInterface(control, &kIidUnknown, &unknownA), kComOk);
    ASSERT_EQ(ComUnknown(dispatch).QueryInterface(dispatch, &kIidUnknown, &unknownB), kComOk);
    EXPECT_EQ(unknownA, unknownB);
    // The two queries return the same address but add two references, so both variables have to be
    // released.
    EXPECT_EQ(dispatch, own);
    // Starts as something other than null to prove that a refused query writes null itself.
    TComObject* none = reinterpret_cast<TComObject*>(1);
    EXPECT_EQ(ComUnknown(control).QueryInterface(control, &kIidClassFactory, &none), kComNoInterface);
    EXPECT_EQ(none, nullptr);
    for (TComObject* face : { dispatch, own, unknownA, unknownB }) {
        TComObject* held = face;
        ComRelease(held);
    }
    // Objects are counted, not references: four releases leave the control alive on the reference
    // that came from the factory.
    EXPECT_EQ(ComLiveObjects(), 1u);
    ComRelease(control);
    EXPECT_EQ(ComLiveObjects(), 0u);
    EXPECT_TRUE(ComCanUnloadNow());

    // A lock keeps the library; an interface the class does not have frees what was made for it.
    TComObject* factory = nullptr;
    ASSERT_EQ(ComGetClassObject(g_factories, &kSampleClass, &kIidClassFactory, &factory), kComOk);
    const auto& table = *static_cast<const TComClassFactoryTable*>(factory->table);
    EXPECT_EQ(table.LockServer(factory, 1), kComOk);
    EXPECT_FALSE(ComCanUnloadNow());
    EXPECT_EQ(table.LockServer(factory, 0), kComOk);
    EXPECT_EQ(table.LockServer(factory, 0), kComOk); // one unlock too many is not a lock below zero
    EXPECT_TRUE(ComCanUnloadNow());
    TComObject* made = nullptr;
    EXPECT_EQ(table.CreateInstance(factory, nullptr, &kIidClassFactory, &made), kComNoInterface);
    // Passing an outer object asks for aggregation, which is refused whatever interface is wanted.
    EXPECT_EQ(table.CreateInstance(factory, factory, &kIidDispatch, &made), kComNoAggregation);
    EXPECT_EQ(made, nullptr);
    // The factory is still held at this point, which shows that a reference to it does not count
    // as a live object.
    EXPECT_EQ(ComLiveObjects(), 0u);
    ComRelease(factory);
}

TEST(ComServer, MembersAreFoundByNameIgnoringAsciiCaseAndCalledOnlyAsTheyMayBe)
{
    TComObject* face = MakeThroughFactory(kIidDispatch);
    ASSERT_NE(face, nullptr);
    // Written under one spelling and read back under two others, so the case of the name matters
    // on neither path.
    EXPECT_EQ(PutText(face, "language", "2"), kComOk);
    EXPECT_EQ(GetText(face, "LANGUAGE"), "2");
    EXPECT_EQ(GetText(face, "Language"), "2");

    struct TCase {
        const char* name;
        std::uint16_t kind;
        // The count passed to Invoke. The array behind it has two entries in every row, so even
        // the surplus argument is a real value.
        std::uint32_t arguments;
        TComResult expected;
    };
    const TCase cases[] = {
        { "Count", kDispatchPut, 1, kComMemberNotFound }, // read only
        { "Count", kDispatchGet, 1, kComBadParamCount }, // a get takes no argument
        { "Language", kDispatchPut, 0, kComBadParamCount }, // a put takes its value
        { "Language", kDispatchPut, 2, kComBadParamCount },
        { "Click", kDispatchGet, 0, kComMemberNotFound }, // a method is not a property
        { "Count", kDispatchGet | kDispatchMethod, 0, kComOk },
    };
    for (const TCase& c : cases) {
        std::int32_t id = -1;
        ASSERT_EQ(Dispatch(face).IdOfName(face, c.name, &id), kComOk) << c.name;
        TComVariant arguments[2] = { ComVariantI4(1), ComVariantI4(2) };
        TComVariant result = ComVariantEmpty();
        // In the last row get and method are asked for together, as a caller may when it cannot
        // tell them apart, and a property accepts it.
        EXPECT_EQ(Dispatch(face).Invoke(face, id, c.kind, arguments, c.arguments, &result), c.expected) << c.name;
        ComVariantClear(result);
    }
    std::int32_t id = 0;
    EXPECT_EQ(Dispatch(face).IdOfName(face, "Languages", &id), kComUnknownName);
    // It held 0 before the call, so a failed lookup overwrites the number with -1.
    EXPECT_EQ(id, -1);
    EXPECT_EQ(Dispatch(face).IdOfName(face, "LANGUAG\xC9", &id), kComUnknownName); // only ASCII letters fold
    EXPECT_EQ(Dispatch(face).IdOfName(face, nullptr, &id), kComPointer);
    EXPECT_EQ(Dispatch(face).Invoke(face, 99, kDispatchGet, nullptr, 0, nullptr), kComMemberNotFound);
    // One argument is announced but no array is given, and the call is refused before TSample::Put
    // is reached.
    EXPECT_EQ(Dispatch(face).Invoke(face, kLanguage, kDispatchPut, nullptr, 1, nullptr), kComPointer);

    // A failing accessor is the call's failing result, and leaves the property as it was.
    EXPECT_EQ(PutText(face, "Failing", "throw"), kComFail);
    EXPECT_EQ(GetText(face, "Language"), "2");
    EXPECT_EQ(PutText(face, "Failing", "3"), kComOk);
    EXPECT_EQ(GetText(face, "Language"), "3");
    ComRelease(face);
    EXPECT_EQ(ComLiveObjects(), 0u);
}

TEST(ComServer, EventsReachTheOneConnectedSinkOnly)
{
    TComObject* face = MakeThroughFactory(kIidDispatch);
    ASSERT_NE(face, nullptr);
    std::int32_t click = -1;
    ASSERT_EQ(Dispatch(face).IdOfName(face, "click", &click), kComOk);
    // Without a sink, a click fires nothing and is no error.
    EXPECT_GE(Dispatch(face).Invoke(face, click, kDispatchMethod, nullptr, 0, nullptr), 0);

    auto* first = new TSink;
    auto* second = new TSink;
    TComObject* firstFace = first->DispatchFace();
    TComObject* secondFace = second->DispatchFace();
    TComObject* events = EventSource(face);
    const auto& source = *static_cast<const TComEventSourceTable*>(events->table);
    EXPECT_EQ(source.ConnectSink(events, firstFace), kComOk);
    // This count is the base for the figures below: 3 while connected, 2 once the control has let
    // go.
    EXPECT_EQ(first->References(), 3u); // ours (made), the face we hold, the control's
    EXPECT_EQ(Dispatch(face).Invoke(face, click, kDispatchMethod, nullptr, 0, nullptr), kComOk);
    EXPECT_EQ(first->events, std::vector<std::int32_t>({ kClicked }));

    // Connecting another replaces it and lets the first go; connecting the same again keeps it.
    EXPECT_EQ(source.ConnectSink(events, secondFace), kComOk);
    EXPECT_EQ(first->References(), 2u);
    EXPECT_EQ(source.ConnectSink(events, secondFace), kComOk);
    // Still 3 and not 4: connecting the same sink again leaves no extra reference behind.
    EXPECT_EQ(second->References(), 3u);

    // The key event: the sink's character replaces the key.
    std::int32_t keyPress = -1;
    ASSERT_EQ(Dispatch(face).IdOfName(face, "KeyPress", &keyPress), kComOk);
    // The key goes in as 'a', the sink writes 'B' through the reference, and the control stores
    // 'B' after the event.
    second->replaceKeyWith = 'B';
    TComVariant key {};
    key.kind = kVarI2;
    key.i2 = 'a';
    EXPECT_EQ(Dispatch(face).Invoke(face, keyPress, kDispatchMethod, &key, 1, nullptr), kComOk);
    // Steps behind the tables to reach the C++ object: the face records its owner, and that owner
    // is a TSample because MakeSample made it.
    EXPECT_EQ(static_cast<TSample*>(reinterpret_cast<TComServerObject::TFace*>(face)->owner)->lastKey, 'B');

    // A sink that disconnects itself inside the event is held for the call.
    second->disconnectFrom = events;
    EXPECT_EQ(Dispatch(face).Invoke(face, click, kDispatchMethod, nullptr, 0, nullptr), kComOk);
    // The control's reference is gone, and the two the test holds remain.
    EXPECT_EQ(second->References(), 2u);
    // The second sink has only what was fired while it was connected, and the first stays at its
    // single click.
    EXPECT_EQ(second->events, std::vector<std::int32_t>({ kKeyPress, kClicked }));
    EXPECT_EQ(first->events.size(), 1u);

    // The control lets its sink go when it is freed.
    EXPECT_EQ(source.ConnectSink(events, firstFace), kComOk);
    // Both faces have to go before the control is freed; either one alone would keep it and its
    // hold on the sink.
    ComRelease(events);
    ComRelease(face);
    EXPECT_EQ(first->References(), 2u);
    // Each sink has two references left, one for the face and one from its creation, and needs
    // both releases to be freed.
    ComRelease(firstFace);
    ComRelease(secondFace);
    first->Release();
    second->Release();
    EXPECT_EQ(ComLiveObjects(), 0u);
}

TEST(ComVariant, TextsAreCopiedAndConvertedAsThePagesScriptsConvertThem)
{
    // The length is given because a plain C string would end at the zero in the middle; all three
    // characters must survive.
    TComVariant text = ComVariantText(std::string_view("a\0b", 3));
    EXPECT_EQ(text.kind, kVarText);
    EXPECT_EQ(ComVariantToText(text), std::string("a\0b", 3));
    ComVariantClear(text);
    // Clearing also resets the kind, so the variant no longer claims to hold a text.
    EXPECT_EQ(text.kind, kVarEmpty);
    TComVariant empty = ComVariantText("");
    EXPECT_EQ(ComVariantToText(empty), "");
    ComVariantClear(empty);
    EXPECT_EQ(ComVariantToText(ComVariantI4(-42)), "-42");
    EXPECT_EQ(ComVariantToText(ComVariantBool(true)), "True");
    // True is -1, all 16 bits set, not 1.
    EXPECT_EQ(ComVariantBool(true).boolean, -1);
    EXPECT_EQ(ComVariantToText(ComVariantBool(false)), "False");
    EXPECT_EQ(ComVariantToText(ComVariantEmpty()), "");
}

TEST(ComRegistry, AClassIsRegisteredInTheUsersPrivateFileAndRemovedAgain)
{
    TTempFolder home;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because a later setenv may invalidate the pointer from getenv; after that the pointer
    // serves only to tell whether the variable was set.
    const std::string savedValue = saved != nullptr ? saved : "";
    // Points the registry at a temporary folder, so the test leaves the user's own registrations
    // alone.
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (home.Path() + "config").c_str(), 1), 0);

    TComRegistration registration;
    registration.classId = kSampleClass;
    registration.name = "Sample";
    registration.library = "/opt/dorvan/lib/libsample.so";
    registration.version = "1,0,0,0";
    registration.typeLibrary = kSampleInterface;
    EXPECT_FALSE(ComRegisteredClass(kSampleClass).has_value());
    ASSERT_TRUE(ComRegisterClass(registration));
    struct stat info { };
    ASSERT_EQ(::stat((home.Path() + "config/dorvan").c_str(), &info), 0);
    // Only the owner may enter the folder, and below only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(ComRegistrationFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    registration.version = "1,0,0,1";
    // Registering a class again replaces its entry: the new version is read back and the old one
    // is gone from the file.
    ASSERT_TRUE(ComRegisterClass(registration));
    const auto found = ComRegisteredClass(kSampleClass);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->library, "/opt/dorvan/lib/libsample.so");
    EXPECT_EQ(found->version, "1,0,0,1");
    EXPECT_EQ(found->name, "Sample");
    EXPECT_TRUE(found->typeLibrary == kSampleInterface);
    EXPECT_EQ(home.Read("config/dorvan/controls.ini").find("1,0,0,0"), std::string::npos);

    // What could not name a library the host may load is refused.
    TComRegistration bad = registration;
    // A bare file name is refused; the path accepted above is absolute.
    bad.library = "libsample.so";
    EXPECT_FALSE(ComRegisterClass(bad));
    bad = registration;
    // The line break would end the value and let the rest read as a section of its own in the
    // file.
    bad.library = "/opt/x.so\n[Other]";
    EXPECT_FALSE(ComRegisterClass(bad));

    EXPECT_TRUE(ComUnregisterClass(kSampleClass));
    EXPECT_FALSE(ComRegisteredClass(kSampleClass).has_value());
    // Removing a class that is no longer registered also counts as success.
    EXPECT_TRUE(ComUnregisterClass(kSampleClass));

    // An unset variable and an empty one are different states, so each is put back as it was.
    if (saved != nullptr)
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(ComRegistry, ALibraryKnowsItsOwnPath)
{
    // The address of a function identifies the library that contains it. The path found is
    // absolute, as registering a class requires.
    const std::string path = ComLibraryPathOf(reinterpret_cast<const void*>(&ComLibraryPathOf));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
}
