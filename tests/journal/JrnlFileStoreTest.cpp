// The journal's file in the data folder: what it keeps across a new store (a restart), the format read by
// a codec of its own (tests/journal/jrnl_file.py), damaged files moved aside and read as far as they are
// sound, the size cap, and random files read without harm through the fuzz entry.

#include "journal/JrnlFileStore.h"

#include "entries/FuzzJrnl.h"
#include "entries/FuzzSeeds.h"
#include "kernel/K2Buffer.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {

// The independent writer of journal files, in the source tree.
std::string JrnlFileScript()
{
    // Without the variable the path is relative, so the tests must then be started from the top of
    // the source tree.
    const char* source = std::getenv("DORVAN_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/tests/journal/jrnl_file.py";
}

// Googletest builds a new fixture for each test, so no journal file is carried from one test to
// another. Within a test, state passes between stores only through the file named by Name.
class JrnlFile : public TFakeClockTest {
protected:
    std::string Name() const { return folder.File("Param/Dorvan-Tool.JRNL"); }
    // The Id is left alone because Insert fills it in. Group 3 is put in so that a reloaded record
    // has a set to carry.
    static JrnlEventRecord Event(std::string_view state, std::string_view url = "/Plant/P1")
    {
        JrnlEventRecord record;
        record.State = std::string(state);
        record.URL = std::string(url);
        record.Site = "North";
        record.Caption = "Pump";
        record.Kind = JrnlEventKind::Appearance;
        record.DateOrg = 600000000;
        (void)AttribSetPut(record.GroupSet, 3, true);
        return record;
    }
    // What a fresh store (the program started again) hands back, newest first.
    std::vector<JrnlEventRecord> Reload(std::int32_t max = 1000)
    {
        // A new store on the same path knows only what the file holds. Load is expected to succeed
        // for a damaged file too, handing over whatever was sound.
        TJrnlFileStore again(Name());
        std::vector<JrnlEventRecord> events;
        EXPECT_TRUE(again.Load(max, [&](const JrnlEventRecord& r) {
            events.push_back(r);
            return true;
        }));
        return events;
    }
    static std::vector<std::string> States(const std::vector<JrnlEventRecord>& events)
    {
        std::vector<std::string> states;
        for (const auto& e : events) states.push_back(e.State);
        return states;
    }
    // Param must exist when this is called, since the directory iterator throws on a missing
    // folder.
    std::vector<std::string> AsideFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.File("Param")))
            if (entry.path().filename().string().find(".damaged-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }

    TTempFolder folder;
};

TEST_F(JrnlFile, EventsAcknowledgementsKillsAndPurgesSurviveANewStore)
{
    {
        // The inner scope ends this store before anything is reloaded, so the checks below see the
        // file and not its memory.
        TJrnlFileStore store(Name());
        ASSERT_TRUE(store.Ready());
        struct stat info { };
        ASSERT_EQ(::stat(Name().c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "the journal is private to the program's user";
        for (const char* state : { "a", "b", "c", "d" }) {
            JrnlEventRecord record = Event(state, state[0] == 'c' ? "/Plant/P2?1&Sub" : "/Plant/P1");
            ASSERT_TRUE(store.Insert(record));
        }
        EXPECT_EQ(store.MaxId(), 4);
        JrnlEventRecord ack = Event("a");
        // Ids are given from 1 in order of insertion, so "a" to "d" hold 1 to 4 and this
        // acknowledges "a".
        ack.Id = 1;
        (void)AttribSetPut(ack.AckGroup, 3, true);
        ack.AckInfo = "Admin:20070515053329|";
        ASSERT_TRUE(store.Update(ack));
        ASSERT_TRUE(store.Delete(4));
        // Takes "c" away, whose URL goes on with "?1&Sub" after the purged path; the events of
        // /Plant/P1 stay.
        ASSERT_TRUE(store.Purge("/Plant/P2"));
        store.Flush();
    }
    const auto events = Reload();
    ASSERT_EQ(States(events), (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(events[1].AckInfo, "Admin:20070515053329|");
    EXPECT_TRUE(AttribSetHas(events[1].AckGroup, 3));
    EXPECT_EQ(events[1].Site, "North");
    EXPECT_EQ(events[1].Kind, JrnlEventKind::Appearance);
    EXPECT_EQ(States(Reload(1)), (std::vector<std::string> { "b" })) << "the newest within the maximum";
    TJrnlFileStore again(Name());
    // The highest id still present is 2, as 3 was purged and 4 killed, so the file must remember
    // the maximum apart from its events.
    EXPECT_EQ(again.MaxId(), 4) << "a killed newest id is not given again";
    JrnlEventRecord next = Event("e");
    ASSERT_TRUE(again.Insert(next));
    EXPECT_EQ(next.Id, 5);
}

TEST_F(JrnlFile, AFileWrittenByAnotherCodecIsRead)
{
    const std::string script = JrnlFileScript();
    // No store has run yet in this test, so the folder has to be made before the script writes
    // into it.
    folder.Write("Param/.keep", "");
    // The fields are id, origin date, URL, site, caption, state, kind and, if there are any, the
    // groups. The second event leaves its groups out, and its kind 3 must come back as
    // Disappearance.
    const std::string command = "/usr/bin/python3 " + script + " " + Name()
        + " '7|600000000|/Plant/P1|North|Pump 1|ON|2|1,4' '9|600000060|/Plant/P1|North|Pump 1|OFF|3'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto events = Reload();
    ASSERT_EQ(States(events), (std::vector<std::string> { "OFF", "ON" }));
    // The ids come from the file as written, gaps included; they are not numbered anew.
    EXPECT_EQ(events[1].Id, 7);
    EXPECT_EQ(events[1].Caption, "Pump 1");
    EXPECT_TRUE(AttribSetHas(events[1].GroupSet, 4));
    EXPECT_EQ(events[0].Kind, JrnlEventKind::Disappearance);
    TJrnlFileStore store(Name());
    EXPECT_EQ(store.MaxId(), 9);
}

TEST_F(JrnlFile, DamagedFilesGoAsideAndWhatWasSoundIsKept)
{
    {
        TJrnlFileStore store(Name());
        for (const char* state : { "a", "b" }) {
            JrnlEventRecord record = Event(state);
            ASSERT_TRUE(store.Insert(record));
        }
    }
    const std::string sound = folder.Read("Param/Dorvan-Tool.JRNL");
    struct TCase {
        const char* what;
        std::string bytes;
        std::vector<std::string> kept;
    };
    std::string flipped = sound;
    flipped[sound.size() - 10] ^= 0x40; // inside the last entry
    // Entries whose length and check are right but whose contents are not: the reader must stop inside the
    // entry, not read past it or take half an event.
    const auto entry = [](std::string_view payload) {
        TBuffer bytes;
        TBuffer in;
        in.AddStr(payload);
        // AddEntry supplies a correct length and check, so only the payload can make the reader
        // refuse the entry.
        TJrnlFileStore::AddEntry(bytes, in);
        return std::string(bytes.View());
    };
    TBuffer event;
    // An entry's payload starts with a byte for its operation; 'I' comes before an encoded event.
    event.AddByte('I');
    TJrnlFileStore::EncodeRecord(event, [] {
        JrnlEventRecord record = Event("c");
        record.Id = 3;
        return record;
    }());
    // One byte short of a whole event, so the reader runs out of bytes in its last field.
    const std::string cut = std::string(event.View().substr(0, event.Size() - 1));
    TBuffer longSite;
    longSite.AddByte('I');
    TJrnlFileStore::EncodeRecord(longSite, [] {
        JrnlEventRecord record = Event("c");
        record.Id = 3;
        record.Site = std::string(JrnlLimit::Site + 1, 'S');
        return record;
    }());
    const std::vector<std::string> both { "b", "a" };
    // Damage to the last entry costs "b", and a wrong beginning costs both events. The other cases
    // append to a sound file, so both stay. FF FF FF FF claims a length of 4294967295, and 3B 9A
    // CA 00 is 1000000000, one more than the highest id. The explicit sizes keep the zero bytes,
    // at which a plain literal would end.
    const TCase cases[] = {
        { "a torn last entry", sound.substr(0, sound.size() - 3), { "a" } },
        { "a changed byte", flipped, { "a" } },
        { "not a journal file", "Hello\n" + sound, {} },
        { "a length past the cap", sound + std::string("\xFF\xFF\xFF\xFF", 4), both },
        { "an empty entry", sound + std::string(4, '\0') + std::string("\xFF\xFF\xFF\xFF", 4), both },
        { "an event cut short in its entry", sound + entry(cut), both },
        { "a text past its limit", sound + entry(longSite.View()), both },
        { "an unknown operation", sound + entry("X"), both },
        { "an acknowledgement cut short", sound + entry(std::string("U\0\0\0\1", 5)), both },
        { "a highest id past the last", sound + entry(std::string("N\x3B\x9A\xCA\x00", 5)), both },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with an empty folder, so that the count of files moved aside concerns
        // this case alone.
        std::filesystem::remove_all(folder.File("Param"));
        folder.Write("Param/Dorvan-Tool.JRNL", c.bytes);
        // The notice about the moved file goes to stderr, so capturing must start before the store
        // opens the file.
        testing::internal::CaptureStderr();
        const auto events = Reload();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(States(events), c.kept);
        ASSERT_EQ(AsideFiles().size(), 1u) << "moved aside, not overwritten";
        EXPECT_EQ(folder.Read("Param/" + AsideFiles()[0]), c.bytes);
        EXPECT_NE(said.find("moved to"), std::string::npos) << said;
        EXPECT_EQ(States(Reload()), c.kept) << "the new file holds what was kept";
        // Still one file: the second reload found the rewritten journal sound and moved nothing.
        EXPECT_EQ(AsideFiles().size(), 1u);
    }
}

TEST_F(JrnlFile, AFullFileIsRewrittenWithItsNewestEvents)
{
    // The cap is kept small so that 200 events cannot fit and the file must be rewritten along the
    // way.
    TJrnlFileStore store(Name(), 16 * 1024, 20);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 200; ++i) {
        JrnlEventRecord record = Event(std::to_string(i));
        ASSERT_TRUE(store.Insert(record));
    }
    // A rewrite for size is normal work and must not be reported as damage is.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_LE(folder.Read("Param/Dorvan-Tool.JRNL").size(), 16u * 1024u);
    const auto events = Reload();
    ASSERT_FALSE(events.empty());
    EXPECT_LT(events.size(), 200u) << "the oldest went at a rewrite";
    EXPECT_EQ(events.front().State, "199");
    // States count from 0 and ids from 1, so the event "199" has id 200.
    EXPECT_EQ(TJrnlFileStore(Name()).MaxId(), 200) << "ids go on past a rewrite";
}

TEST_F(JrnlFile, IdsStopAt999999999)
{
    folder.Write("Param/.keep", "");
    const std::string script = JrnlFileScript();
    const std::string command = "/usr/bin/python3 " + script + " " + Name() + " '999999999|600000000|/P|S|C|X|1'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    TJrnlFileStore store(Name());
    JrnlEventRecord record = Event("one too many");
    // The file already holds the highest id allowed, so there is none left to give. The refused
    // insert must also leave no trace in the file, which the reload shows.
    EXPECT_FALSE(store.Insert(record));
    EXPECT_EQ(States(Reload()), (std::vector<std::string> { "X" }));
}

TEST(JrnlFileFuzz, RandomFilesAreReadWithinTheLimitsAndReadBackTheSame)
{
    // No assertion stands here, so a failure can only show from within the fuzz functions.
    FuzzRandomRounds(FuzzJrnlFile, FuzzSeeds("fuzz_jrnl"), 20261215, 800);
}

} // namespace
