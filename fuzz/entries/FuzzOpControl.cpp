/*
 * Four entries for the operator control's readers, each with its own input and no shared state.
 * FuzzOpAcxParams uses one text as a parameter list, a host address, a language and a server
 * answer, through FuzzList and FuzzAnswer. FuzzOpDates reads it as a date in every style from 0 to
 * 16, FuzzOpKelBUS passes it to a port byte by byte, and FuzzOpTree walks it as a tree file. Many
 * checks compare two ways to the same result, such as a copy with a move.
 */
#include "entries/FuzzOpControl.h"

#include "opcontrol/AEXPSH.h"
#include "opcontrol/ActiveGraphImpl.h"
#include "opcontrol/BDClass.h"
#include "opcontrol/CComKelBUS.h"
#include "opcontrol/CNWebSer.h"
#include "opcontrol/Temps.h"
#include "platform/os/Check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

std::vector<std::string_view> Keys(std::string_view list)
{
    std::vector<std::string_view> keys;
    while (true) {
        const std::size_t bar = list.find('|');
        // Without a bar or an equal sign the whole rest is taken: "a=1|b" gives the keys "a" and
        // "b", and an empty list gives one empty key.
        const std::string_view entry = list.substr(0, bar);
        keys.push_back(entry.substr(0, entry.find('=')));
        // Stops at 65 keys, since each one costs a read and a rewrite of the whole list.
        if (bar == std::string_view::npos || keys.size() > 64) return keys;
        list.remove_prefix(bar + 1);
    }
}

void FuzzList(std::string_view list)
{
    for (const std::string_view key : Keys(list)) {
        std::string value;
        if (corvane::AcxParamGet(list, key, value)) Check(!value.empty(), "FuzzOpAcxParams: a found key reads empty");
        const std::string rewritten = corvane::AcxParamSet(list, key, "0");
        Check(rewritten.size() <= corvane::kAcxParamsMax, "FuzzOpAcxParams: a rewritten list passes 255");
        // A key of up to 200 characters leaves room for "=0" within 255; a longer one is held only
        // to the size limit above.
        if (!key.empty() && key.size() <= 200 && key.find('|') == std::string_view::npos) {
            Check(corvane::AcxParamGet(rewritten, key, value) && value == "0",
                "FuzzOpAcxParams: a rewritten key does not read back");
        }
    }
    // Cut to the limit beforehand, so a text that is too long afterwards must come from the
    // options.
    std::string text(list.substr(0, corvane::kAcxParamsMax));
    // Counts over all the calls below; StateOn is called twice so that a repeated warning would
    // show.
    int warnings = 0;
    corvane::TAcxOptions options(text, [&](const std::string&) { ++warnings; });
    options.SetBuilt(true);
    (void)options.JournalOn();
    (void)options.GraphExtended();
    (void)options.HasExtendedOption();
    (void)options.StateOn();
    (void)options.StateOn();
    (void)options.StateExtended();
    Check(warnings <= 1, "FuzzOpAcxParams: the state warning came twice");
    Check(text.size() <= corvane::kAcxParamsMax, "FuzzOpAcxParams: the option text passes 255");
}

void FuzzAnswer(std::string_view answer, std::string_view ownName)
{
    // The name taken from the input lets a block be found under names other than the fixed five.
    for (const std::string_view name : { "DATA"sv, "LIST"sv, "STRUCT"sv, "CMD"sv, "HEADER"sv, ownName }) {
        for (const corvane::TWsPart part : { corvane::TWsPart::Block, corvane::TWsPart::Field }) {
            TBuffer source;
            source.AddStr(answer);
            TBuffer copy;
            if (!corvane::WsExtract(&source, name, part, corvane::TWsTake::Copy, copy)) continue;
            Check(source.View() == answer, "FuzzOpAcxParams: a copy changed the answer");
            Check(answer.find(copy.View()) != std::string_view::npos, "FuzzOpAcxParams: a content not in the answer");
            TBuffer moved;
            // The move must take out exactly what the copy showed: 10 characters moved out of an
            // answer of 40 leave 30 in the source. The sizes are read last, after the move has
            // been done.
            Check(corvane::WsExtract(&source, name, part, corvane::TWsTake::Move, moved) && moved.View() == copy.View()
                    && source.Size() + moved.Size() == answer.size(),
                "FuzzOpAcxParams: a move differs from the copy");
            TBuffer inPlace;
            inPlace.AddStr(answer);
            // Source and target are the same buffer here, so the content must not be lost while
            // the target is being written.
            Check(corvane::WsExtract(&inPlace, name, part, corvane::TWsTake::Copy, inPlace)
                    && inPlace.View() == copy.View(),
                "FuzzOpAcxParams: a cut in place differs from the copy");
            std::string value;
            if (part == corvane::TWsPart::Field) {
                // The move has already emptied the source of this content, so the field is read
                // from a fresh copy; its text is cut at 255 characters.
                TBuffer again;
                again.AddStr(answer);
                Check(corvane::WsFieldText(&again, name, value) && value == copy.View().substr(0, 255),
                    "FuzzOpAcxParams: a field's text differs from its content");
            }
        }
    }
}

} // namespace

void FuzzOpAcxParams(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    FuzzList(text);
    corvane::TControlState state;
    int resolved = 0;
    // Stands in for the name lookup: it answers with a fixed address, so no network is used, and
    // counts how often it was asked.
    state.PutHostAdd(text, [&](std::string_view) {
        ++resolved;
        return std::optional<std::uint32_t>(0x0A000005);
    });
    state.PutLanguage(text);
    Check(state.hostAddText.size() <= corvane::kPropertyTextMax
            && state.serverHostName.size() <= corvane::kPropertyTextMax,
        "FuzzOpAcxParams: a HostAdd text passes 255");
    // A host already given as a dotted address must be taken as it is, without asking the
    // resolver.
    Check(resolved == 0 || !corvane::ParseDottedAddress(state.serverHostName),
        "FuzzOpAcxParams: an address was resolved");
    Check(state.pendingLanguage <= 4, "FuzzOpAcxParams: a language out of range");
    const std::string password = state.HostPassword();
    if (!password.empty()) {
        // When a password is held, the text read back must show the mask in its place.
        const std::string shown = state.GetHostAdd();
        Check(shown.find(":********") != std::string::npos, "FuzzOpAcxParams: a HostAdd get shows its password");
    }
    const std::size_t nameEnd = text.find_first_of("\t>\r\n");
    // Without a tab, ">" or line end the position is npos, and the minimum limits the name to 12
    // characters.
    FuzzAnswer(text, text.substr(0, std::min<std::size_t>(nameEnd, 12)));
}

void FuzzOpDates(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (int style = 0; style <= 16; ++style) {
        const auto format = static_cast<corvane::DateFormat>(style);
        const corvane::DateRec date = corvane::TempsDateFromText(text, format);
        // Holds for any text, even an empty one or one written in another style: the reader must
        // always come back with a date that exists.
        Check(date.year <= 99 && date.month >= 1 && date.month <= 12 && date.day >= 1
                && date.day <= corvane::TempsDaysInMonth(date.year, date.month) && date.hour <= 23 && date.minute <= 59
                && date.second <= 59 && date.millis == 0,
            "FuzzOpDates: a text read as no valid date");
        if (date.year >= 68) continue; // past the 32-bit seconds
        const corvane::TKernelTime t = corvane::TempsDateToSeconds(date);
        // Only these styles have to give back the same second; the style of the outer loop is
        // merely written, without a comparison.
        for (const int whole : { 2, 7, 8, 9, 10, 14 }) {
            const auto wholeFormat = static_cast<corvane::DateFormat>(whole);
            Check(corvane::TempsFromText(corvane::TempsToText(t, wholeFormat), wholeFormat) == t,
                "FuzzOpDates: a date written in a whole style does not read back");
        }
        (void)corvane::TempsToText(t, format);
    }
}

void FuzzOpKelBUS(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    // Roots that do not exist: the port's mailboxes are never made, so a send finds none and writes nothing.
    const corvane::TControlFiles files(TPathMapper("/proc/self/nonexistent/data", "/proc/self/nonexistent/config"));
    // Declared outside the inner block, so the port is destroyed first and the queue can then be
    // asked whether its task is gone.
    corvane::TTaskQueue queue;
    std::size_t handed = 0;
    {
        corvane::TComKelBUS port(
            files, queue, 7, 0x0A0B0C0D,
            [&](const std::string& frame) {
                // The second byte counts all but two bytes of the frame: a value of 5 means 7
                // bytes.
                Check(frame.size() >= 2 && frame.size() + 2 == std::size_t { static_cast<std::uint8_t>(frame[1]) } + 4,
                    "FuzzOpKelBUS: a frame handed on is not whole");
                ++handed;
                // Frames whose size is a multiple of 3 get a long answer of 300 characters, the
                // others a short one of 2, so both reach the port.
                return std::string(frame.size() % 3 == 0 ? 300 : 2, 'A');
            },
            [] { return std::string("\x21\x01\x10"); });
        port.SetMode(static_cast<std::uint8_t>(bytes[0] % 3));
        for (std::size_t i = 1; i < bytes.size(); ++i) {
            port.Receive(bytes[i]);
            // Running the queue only every 64 bytes lets input pile up between two runs of the
            // port's task.
            if (i % 64 == 0) queue.Run();
        }
        queue.Run();
        Check(port.Outgoing().size() <= corvane::kPipeMessageMax, "FuzzOpKelBUS: an outgoing frame passes a message");
    }
    Check(queue.Count() == 0, "FuzzOpKelBUS: a port left its task behind");
}

void FuzzOpTree(std::span<const std::uint8_t> bytes)
{
    TBuffer buffer;
    buffer.Append(bytes);
    const bool rooted = corvane::TreeStartsWithRoot(buffer);
    // The walk below starts from the same read position, so a check that moved it would make the
    // walk miss the first record.
    Check(buffer.ReadPos() == 0, "FuzzOpTree: the root check did not leave the file at its start");
    std::size_t records = 0;
    std::size_t lastPosition = 0;
    bool firstIsRoot = false;
    const bool whole = corvane::WalkTreeFile(buffer, [&](const QodValue& record, std::string_view cls) {
        // Every record must use up at least one byte, which also keeps a damaged file from being
        // walked for ever.
        Check(buffer.ReadPos() > lastPosition, "FuzzOpTree: a record took no byte");
        lastPosition = buffer.ReadPos();
        Check(!cls.empty() && cls != "TNod", "FuzzOpTree: a record without a class to make");
        // A code that resolves to plain "TNod" counts as unknown, and the record's value type then
        // decides the class.
        if (corvane::ClassByCode(corvane::RecordClassCode(record)) == "TNod")
            Check(cls == corvane::VarClassByType(static_cast<std::uint8_t>(record.type)),
                "FuzzOpTree: an unknown code is not its value type's variable");
        if (records++ == 0) firstIsRoot = cls == "TNodRoot" && corvane::RecordClassCode(record) == 1;
    });
    Check(records <= bytes.size(), "FuzzOpTree: more records than bytes");
    // Works both ways: a file reported as rooted must begin with a root record, and one that
    // begins with it must be reported.
    Check(rooted == (records > 0 && firstIsRoot), "FuzzOpTree: the root check disagrees with the first record");
    // A walk that was broken off may stop anywhere; only one reported as whole must have reached
    // the end.
    Check(!whole || buffer.ReadPos() == buffer.Size(), "FuzzOpTree: a whole walk stopped before the end");
}
