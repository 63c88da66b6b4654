// The frame codec against the test's own codec (tests/qop/QopFixtures.h): the worked example of a 1200-byte
// message, the fragment boundaries around the limit, the three-byte header from fragment 64, the stuffing of
// message and CRC bytes, the cutter's drops, the reassembly's sequence rule, the names traces use.

#include "qopframe/QopFrame.h"

#include "qop/QopFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <span>

namespace {

using qop_test::TBytes;

// Views the string's own bytes without copying them, so the string has to outlive the span. A
// temporary passed straight into a call lasts until that call's full expression ends, which is
// enough here.
std::span<const std::uint8_t> Span(const TBytes& bytes)
{
    return { reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() };
}

// The letters run from 'A' to 'W' and start again after 23, so the pattern itself holds no byte
// that needs stuffing. A slice taken from a wrong offset shows in a comparison unless it is off by
// a multiple of 23.
TBytes Pattern(std::size_t n)
{
    TBytes bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>('A' + i % 23);
    return bytes;
}

// Every frame the handler would send for a message, decoded by the test's codec.
std::vector<qop_test::TFragment> Fragments(const TBytes& message, TQopAnnouncement announcement, int maxFrame)
{
    // The text is appended and the position then set back to 0, because QopNextFrame reads on from
    // the buffer's position. The same buffer and the same number go into each call, and that is
    // how one frame continues where the previous one ended.
    TBuffer outgoing;
    outgoing.AddStr(message);
    outgoing.Seek(0);
    TBuffer frame;
    std::uint32_t number = 0;
    std::vector<qop_test::TFragment> fragments;
    // The guard ends the loop should the last frame never be reported, so that a broken fragmenter
    // fails a test instead of hanging it.
    for (int guard = 0; guard < 100000; ++guard) {
        const TQopSent sent = QopNextFrame(outgoing, number, announcement, maxFrame, frame);
        EXPECT_LE(frame.Size(), static_cast<std::size_t>(QopUsableFrame(maxFrame)));
        const auto fragment = qop_test::Decode(frame.View());
        EXPECT_TRUE(fragment.has_value());
        // EXPECT_TRUE does not leave the function, so this break is what keeps the empty optional
        // from being dereferenced.
        if (!fragment) break;
        fragments.push_back(*fragment);
        if (sent.last) break;
    }
    return fragments;
}

TEST(QopFrame, WorkedExampleOf1200BytesOnAFrameOf1024)
{
    // The limit counts the fragment's bytes before its CRC, with room for the worst stuffing: 509
    // bytes and 2 of CRC, all doubled, give 1022, and STX and ETX make 1024.
    EXPECT_EQ(QopFragmentLimit(1024), 509);
    const TBytes message = Pattern(1200);
    const auto fragments = Fragments(message, TQopAnnouncement::WhenFragmented, 1024);
    ASSERT_EQ(fragments.size(), 3u);
    EXPECT_EQ(fragments[0].announced, std::optional<std::uint32_t>(1200));
    EXPECT_EQ(fragments[0].number, 0u);
    EXPECT_TRUE(fragments[0].more);
    // The announcement (0xFF and a four-byte size) takes 5 bytes and the header 1, so 509 - 6 =
    // 503 bytes are left. Fragment 1 has no announcement and carries 508, which leaves 1200 - 503
    // - 508 = 189 for the last.
    EXPECT_EQ(fragments[0].payload.size(), 503u);
    EXPECT_FALSE(fragments[1].announced.has_value());
    EXPECT_EQ(fragments[1].number, 1u);
    EXPECT_TRUE(fragments[1].more);
    EXPECT_EQ(fragments[1].payload.size(), 508u);
    EXPECT_EQ(fragments[2].number, 2u);
    EXPECT_FALSE(fragments[2].more);
    EXPECT_EQ(fragments[2].payload.size(), 189u);
    EXPECT_EQ(fragments[0].payload + fragments[1].payload + fragments[2].payload, message);
}

// One message and the fragments expected of it. A size other than 0 is used as it stands; a size
// of 0 means the fragment limit plus delta. The payloads are listed in fragment order, and their
// count is the expected number of fragments.
struct TSplitCase {
    const char* name;
    std::size_t size; // relative to the limit: limit + delta
    int delta;
    TQopAnnouncement announcement;
    bool announced;
    std::vector<std::size_t> payloads;
};

// The announcement depends on the message size compared with the limit, not on whether the message
// is split. With a limit of 509, a message of 509 bytes needs two fragments (508 and 1) because of
// the header byte, yet it is not announced. One of 510 bytes is announced and splits into 503 and
// 7.
TEST(QopFrame, FragmentsAroundTheLimit)
{
    const int limit = QopFragmentLimit(1024);
    const std::vector<TSplitCase> cases {
        { "limit - 1, protocol 3: one fragment", 0, -1, TQopAnnouncement::WhenFragmented, false,
            { static_cast<std::size_t>(limit - 1) } },
        { "limit, protocol 3: two fragments, no announcement", 0, 0, TQopAnnouncement::WhenFragmented, false,
            { static_cast<std::size_t>(limit - 1), 1 } },
        { "limit + 1, protocol 3: announced", 0, 1, TQopAnnouncement::WhenFragmented, true,
            { static_cast<std::size_t>(limit - 6), 7 } },
        { "300 bytes, protocol 3", 300, 0, TQopAnnouncement::WhenFragmented, false, { 300 } },
        { "300 bytes, protocol 4: announced", 300, 0, TQopAnnouncement::Always, true, { 300 } },
    };
    for (const TSplitCase& c : cases) {
        const std::size_t size = c.size != 0 ? c.size : static_cast<std::size_t>(limit + c.delta);
        const auto fragments = Fragments(Pattern(size), c.announcement, 1024);
        // This has to stop the test on a mismatch, since the lines below index both lists by the
        // same count.
        ASSERT_EQ(fragments.size(), c.payloads.size()) << c.name;
        EXPECT_EQ(fragments[0].announced.has_value(), c.announced) << c.name;
        for (std::size_t i = 0; i < fragments.size(); ++i) {
            EXPECT_EQ(fragments[i].payload.size(), c.payloads[i]) << c.name << " fragment " << i;
            EXPECT_EQ(fragments[i].number, i) << c.name;
            EXPECT_EQ(fragments[i].more, i + 1 < fragments.size()) << c.name;
        }
    }
}

// Fragment numbers up to 63 fit in the low six bits of a one-byte header. From 64 on, the bit 0x40
// marks a header of three bytes holding a number of 22 bits, high bits first.
TEST(QopFrame, FragmentSixtyFourHasAThreeByteHeader)
{
    // A small frame: 13 bytes per fragment, so 70 fragments need 900 bytes.
    const TBytes message = Pattern(1000);
    // With 13 bytes per fragment, fragment 0 carries 7 bytes after its announcement and header,
    // fragments 1 to 63 carry 12 each, and those from 64 on carry 10. The first 64 fragments thus
    // take 763 of the 1000 bytes, so both header forms occur.
    const auto fragments = Fragments(message, TQopAnnouncement::WhenFragmented, kQopMinMaxFrame);
    ASSERT_GT(fragments.size(), 65u);
    EXPECT_EQ(fragments[63].headerBytes, 1u);
    EXPECT_EQ(fragments[64].headerBytes, 3u);
    EXPECT_EQ(fragments[64].number, 64u);
    TBytes whole;
    for (const auto& f : fragments) whole += f.payload;
    EXPECT_EQ(whole, message);

    // The header bytes themselves: 0xC0 0x00 0x40 while more follow, 0x40 0x00 0x40 for the last.
    TBuffer outgoing;
    outgoing.AddStr(Pattern(10));
    outgoing.Seek(0);
    TBuffer frame;
    // Starting at 64 reaches the long header without sending 64 fragments first. As the number is
    // not 0, no announcement comes before the header either.
    std::uint32_t number = 64;
    (void)QopNextFrame(outgoing, number, TQopAnnouncement::WhenFragmented, 1024, frame);
    // The explicit length is needed because the expected bytes contain a zero, at which a plain
    // literal would end.
    EXPECT_EQ(frame.View().substr(0, 4), TBytes("\x02\x40\x00\x40", 4));
    // The ten bytes already sent are still in the buffer, so this makes 20, and the seek below
    // starts again from the first. A three-byte header leaves room for 10 in the smallest frame,
    // so more must follow and the bit 0x80 turns 0x40 into 0xC0.
    outgoing.AddStr(Pattern(10)); // 20 bytes: more than a fragment of the smallest frame
    outgoing.Seek(0);
    number = 64;
    (void)QopNextFrame(outgoing, number, TQopAnnouncement::WhenFragmented, kQopMinMaxFrame, frame);
    EXPECT_EQ(frame.View().substr(0, 4), TBytes("\x02\xC0\x00\x40", 4));
}

TEST(QopFrame, StuffsMessageAndCrcBytes)
{
    const TBytes message("\x02\x03\x10\x41", 4);
    TBuffer frames;
    QopFrameMessage(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
        TQopAnnouncement::WhenFragmented, 1024, frames);
    EXPECT_EQ(frames.ToString(), qop_test::Single(message));
    // STX and the header 0x00 go out as they are, then 0x02, 0x03 and 0x10 each become 0x10 and
    // the byte plus 0x80: 10 82, 10 83, 10 90. The header byte is subject to stuffing too, but
    // 0x00 needs none.
    EXPECT_EQ(frames.View().substr(0, 8), TBytes("\x02\x00\x10\x82\x10\x83\x10\x90", 8));
    // Whatever the CRC is, no 0x02, 0x03 or 0x10 appears between STX and ETX unescaped.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        // At most 40 bytes, so the message stays in one unannounced fragment and can be compared
        // with what Single builds. About one byte in four is drawn from the three that need an
        // escape.
        TBytes bytes(1 + random() % 40, '\0');
        for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? "\x02\x03\x10"[random() % 3] : random());
        TBuffer out;
        QopFrameMessage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            TQopAnnouncement::WhenFragmented, 1024, out);
        EXPECT_EQ(out.ToString(), qop_test::Single(bytes));
    }
}

// Each case lists the results of successive cuts on one input. An ETX ends a candidate, and the
// last STX before it begins it: stuffing keeps 0x02 out of a frame's inside, so a second STX means
// that the earlier frame was cut short.
TEST(QopFrame, CutterDropsWhatIsNoFrame)
{
    const TBytes good = qop_test::Single("\x81xy");
    TBytes corrupted = good;
    // Index 3 is the 'x' (after STX, the header and 0x81), and flipping its low bit gives 'y'. The
    // markers stay intact and no escape appears, so the CRC is what rejects the frame.
    corrupted[3] = static_cast<char>(corrupted[3] ^ 1);
    struct TCase {
        const char* name;
        TBytes input;
        std::vector<TQopCut> cuts;
    };
    // A dropped candidate is consumed up to its ETX, so the good frame behind it comes out on the
    // next call. Garbage in front of an STX costs no call of its own, as it leaves together with
    // the frame. Half a frame is asked for twice to show that waiting gives the same answer again.
    const std::vector<TCase> cases {
        { "garbage before the STX is dropped with it", "noise" + good, { TQopCut::Frame, TQopCut::NeedMore } },
        { "two frames: one per call", good + good, { TQopCut::Frame, TQopCut::Frame, TQopCut::NeedMore } },
        { "no STX before the ETX", TBytes("abc\x03", 4) + good, { TQopCut::Dropped, TQopCut::Frame } },
        { "one byte changed fails the CRC", corrupted + good, { TQopCut::Dropped, TQopCut::Frame } },
        { "an escape at the end", TBytes("\x02\x00\x41\x10\x03", 5), { TQopCut::Dropped, TQopCut::NeedMore } },
        { "too short for a CRC", TBytes("\x02\x41\x03", 3), { TQopCut::Dropped } },
        { "a frame cut short before the next", TBytes("\x02\x00\x10", 3) + good,
            { TQopCut::Frame, TQopCut::NeedMore } },
        { "half a frame waits", good.substr(0, 4), { TQopCut::NeedMore, TQopCut::NeedMore } },
    };
    for (const TCase& c : cases) {
        TBuffer input;
        input.AddStr(c.input);
        TBuffer frame;
        for (std::size_t i = 0; i < c.cuts.size(); ++i) {
            const TQopCut cut = QopCutFrame(input, frame);
            EXPECT_EQ(cut, c.cuts[i]) << c.name << " cut " << i;
            if (cut == TQopCut::Frame) {
                // The cut frame is the fragment unstuffed and without STX, CRC and ETX, but with
                // its header byte 0x00 still in front.
                EXPECT_EQ(frame.ToString(), TBytes("\x00\x81xy", 4)) << c.name;
            }
        }
    }
    // Bytes that never end a frame are dropped past the cap.
    TBuffer input;
    // One byte over the cap and no ETX among them: the input is emptied instead of growing while
    // it waits for an end that may not come.
    input.AddStr(TBytes(kQopInputMax + 1, 'z'));
    TBuffer frame;
    EXPECT_EQ(QopCutFrame(input, frame), TQopCut::Dropped);
    EXPECT_TRUE(input.IsEmpty());
}

TEST(QopFrame, FragmentHeadersCutShortAreRefused)
{
    // In order: nothing at all, an announcement without its size, one with three of its four size
    // bytes, one with no header after it, and three-byte headers missing two bytes and one byte.
    const std::vector<TBytes> shortOnes { TBytes(), TBytes("\xFF", 1), TBytes("\xFF\x01\x00\x00", 4),
        TBytes("\xFF\x01\x00\x00\x00", 5), TBytes("\x40", 1), TBytes("\xC0\x00", 2) };
    for (const TBytes& bytes : shortOnes) {
        TQopFragment fragment;
        EXPECT_FALSE(
            QopParseFragment(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), fragment))
            << bytes.size();
    }
    // Announcements may repeat, and the last one counts: 5 is replaced by 7. In 0xC1 the bit 0x80
    // means more follow, 0x40 a long header, and the low bits are the top of the number, giving
    // 0x010203. The payload is an offset into the frame: 5 + 5 + 3 = 13.
    const TBytes twoAnnouncements("\xFF\x05\x00\x00\x00\xFF\x07\x00\x00\x00\xC1\x02\x03zz", 15);
    TQopFragment fragment;
    ASSERT_TRUE(QopParseFragment(
        std::span(reinterpret_cast<const std::uint8_t*>(twoAnnouncements.data()), twoAnnouncements.size()), fragment));
    EXPECT_EQ(fragment.announcedSize, 7u);
    EXPECT_EQ(fragment.number, 0x010203u);
    EXPECT_TRUE(fragment.more);
    EXPECT_EQ(fragment.payload, 13u);
}

TEST(QopFrame, ReassemblyKeepsTheSequence)
{
    // Builds the parsed fragment by hand, so the sequence rule is tested without the cutter or the
    // parser. The bytes passed are the payload alone, with no header.
    auto take = [](TQopReassembly& r, std::uint32_t number, bool more, std::string_view bytes) {
        TQopFragment f;
        f.number = number;
        f.more = more;
        return r.Take(f, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    TQopReassembly r;
    EXPECT_EQ(take(r, 0, true, "ab"), TQopTake::Partial);
    EXPECT_EQ(take(r, 1, false, "cd"), TQopTake::Complete);
    EXPECT_EQ(r.Message().ToString(), "abcd");
    // The completed message stays readable until Reset, which makes the reassembly expect fragment
    // 0 again.
    r.Reset();
    // Fragment 1 where 0 is expected: the message is lost; the next 0 starts afresh.
    EXPECT_EQ(take(r, 1, true, "xx"), TQopTake::Dropped);
    EXPECT_EQ(take(r, 0, true, "ab"), TQopTake::Partial);
    // Fragment 1 was due, so the gap also discards the "ab" already held, and the two checks below
    // show the state back at its start.
    EXPECT_EQ(take(r, 2, false, "zz"), TQopTake::Dropped);
    EXPECT_TRUE(r.Message().IsEmpty());
    EXPECT_EQ(r.Expected(), 0u);
    // A message past the cap is dropped whole.
    const TBytes big(1024 * 1024, 'b');
    // Each piece says that more follow, so a drop is the sole way to end before the tenth. The
    // test therefore also needs the cap to be reached within ten pieces of 1 MiB.
    std::uint32_t n = 0;
    TQopTake last = TQopTake::Partial;
    while (last == TQopTake::Partial && n < 10) last = take(r, n++, true, big);
    EXPECT_EQ(last, TQopTake::Dropped);
    EXPECT_TRUE(r.Message().IsEmpty());
}

// ---- The run-scanning codec against the byte-by-byte forms it replaced

// The fragmenter as first written: headers, a slice of the message, then the test's own framing (CRC bit by
// bit, stuffing byte by byte).
TBytes SimpleNextFrame(const TBytes& message, std::size_t& at, std::uint32_t& number, bool always, int maxFrame)
{
    std::size_t limit = static_cast<std::size_t>(QopFragmentLimit(maxFrame));
    TBytes fragment;
    // An announcement can stand only before fragment 0. It is decided on the message size without
    // the header byte, so a message of exactly the limit goes unannounced even though it is split.
    if (number == 0 && (always || message.size() > limit)) {
        fragment += '\xFF';
        // The size goes low byte first: 1200 is 0x04B0 and is sent as B0 04 00 00.
        for (int shift = 0; shift < 32; shift += 8) fragment += static_cast<char>(message.size() >> shift);
        limit -= 5;
    }
    // The header follows the announcement when there is one, so its place is kept: the bit for
    // "more follow" can be set only once the room left for the payload is known.
    const std::size_t headerAt = fragment.size();
    const std::uint32_t shown = std::min(number, 0x3FFFFFu); // 22 bits: numbers past them stay at the last
    if (shown <= 63) {
        fragment += static_cast<char>(shown);
        limit -= 1;
    } else {
        fragment += static_cast<char>(0x40 | ((shown >> 16) & 0x3F));
        fragment += static_cast<char>(shown >> 8);
        fragment += static_cast<char>(shown);
        limit -= 3;
    }
    std::size_t take = message.size() - at;
    if (take > limit) {
        fragment[headerAt] = static_cast<char>(fragment[headerAt] | 0x80);
        take = limit;
        // The counter itself runs on past 0x3FFFFF while the number shown stays there. After the
        // last fragment it returns to 0, ready for the next message. The comparison with
        // QopNextFrame checks this counter as well as the bytes.
        ++number;
    } else {
        number = 0;
    }
    fragment += message.substr(at, take);
    at += take;
    return qop_test::Frame(fragment);
}

// Messages where the fast paths could slip: empty, one byte, every byte value, bytes to escape at both ends
// of a fragment and of the whole, sizes around the fragment limit, random bytes with few and many escapes.
std::vector<TBytes> EdgeMessages(int maxFrame)
{
    const auto limit = static_cast<std::size_t>(QopFragmentLimit(maxFrame));
    std::vector<TBytes> messages { TBytes(1, '\x10'), TBytes(1, 'a'), TBytes("\x02\x03\x10", 3) };
    TBytes all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    messages.push_back(all);
    // limit - 6 just fits behind an announcement and a header, and limit - 1 just fits behind a
    // header alone. From limit on the message is split, and 2 * limit + 7 needs at least three
    // fragments.
    for (std::size_t n : { limit - 6, limit - 1, limit, limit + 1, 2 * limit + 7 }) {
        TBytes edges(n, 'm');
        edges.front() = '\x02';
        edges.back() = '\x03';
        // An announced fragment 0 carries the bytes 0 to limit - 7, so this index is the first
        // payload byte of fragment 1, and its escape falls right after a fragment boundary.
        if (n > limit) edges[limit - 6] = '\x10';
        messages.push_back(edges);
        // Nothing but bytes to escape: each takes two bytes on the line, which is the fullest a
        // frame can get.
        messages.emplace_back(n, '\x10');
    }
    // Seeded with the frame size, so each size has its own set of messages, and a failure comes
    // back with the same bytes on the next run.
    std::mt19937 random(static_cast<unsigned>(maxFrame));
    for (int round = 0; round < 40; ++round) {
        TBytes bytes(1 + random() % (3 * limit), '\0');
        // A density of 1 makes each byte one to escape, while one near 300 leaves long runs with
        // hardly any. The runs between escapes thus vary from none to hundreds of bytes.
        const unsigned density = 1 + random() % 300;
        for (char& c : bytes) c = static_cast<char>(random() % density == 0 ? "\x02\x03\x10"[random() % 3] : random());
        messages.push_back(bytes);
    }
    return messages;
}

// Both forms step through the same message side by side, each with its own position and counter,
// and are compared after each frame, so a difference is reported at the fragment where it first
// appears.
TEST(QopFrame, FramesAreByteForByteThoseOfTheSimpleForm)
{
    for (const int maxFrame : { kQopMinMaxFrame, 120, 1024, 8192 }) {
        for (const bool always : { false, true }) {
            for (const TBytes& message : EdgeMessages(maxFrame)) {
                // From fragment 0, and from numbers around the three-byte header.
                for (const std::uint32_t first : { 0u, 63u, 64u, 0x3FFFFEu }) {
                    // Starting at 63 makes the next fragment switch to the long header. Starting
                    // at 0x3FFFFE reaches the largest number on the second fragment, and on the
                    // third the counter passes what 22 bits can show.
                    TBuffer outgoing;
                    outgoing.AddStr(message);
                    outgoing.Seek(0);
                    TBuffer frame;
                    std::uint32_t number = first;
                    std::uint32_t simpleNumber = first;
                    std::size_t at = 0;
                    for (int guard = 0; guard < 2000; ++guard) {
                        const TQopSent sent = QopNextFrame(outgoing, number,
                            always ? TQopAnnouncement::Always : TQopAnnouncement::WhenFragmented, maxFrame, frame);
                        const TBytes expected = SimpleNextFrame(message, at, simpleNumber, always, maxFrame);
                        ASSERT_EQ(frame.ToString(), expected)
                            << maxFrame << " size " << message.size() << " from " << first;
                        ASSERT_EQ(number, simpleNumber);
                        ASSERT_LE(frame.Size(), static_cast<std::size_t>(maxFrame));
                        // The last frame is reported exactly when the message is used up, so a
                        // message that fills its fragment is not followed by an empty one.
                        ASSERT_EQ(sent.last, at == message.size());
                        if (sent.last) break;
                    }
                }
            }
        }
    }
}

// The cutter as first written: find the ETX, the last STX before it, unstuff, check, over a plain string.
TQopCut SimpleCut(TBytes& input, TBytes& frame)
{
    // Cleared first, so a call that yields no frame leaves none behind. The test compares the
    // frames after each cut, whatever its result, and relies on this.
    frame.clear();
    const std::size_t etx = input.find('\x03');
    if (etx == TBytes::npos) {
        if (input.size() > kQopInputMax) {
            input.clear();
            return TQopCut::Dropped;
        }
        return TQopCut::NeedMore;
    }
    // With the ETX at index 0 there is nothing before it. Without the check, etx - 1 would wrap
    // round to the largest value and rfind would search the whole input, finding an STX that
    // belongs to a later frame.
    const std::size_t stx = etx == 0 ? TBytes::npos : input.rfind('\x02', etx - 1);
    const TBytes inside = stx == TBytes::npos ? TBytes() : input.substr(stx + 1, etx - stx - 1);
    // Erased before any check, so a bad candidate is used up as a good one is and cannot be met
    // again on the next call.
    input.erase(0, etx + 1);
    if (stx == TBytes::npos) return TQopCut::Dropped;
    TBytes body;
    for (std::size_t r = 0; r < inside.size(); ++r) {
        if (inside[r] != '\x10')
            body += inside[r];
        else if (r + 1 < inside.size())
            body += static_cast<char>(static_cast<unsigned char>(inside[++r]) - 0x80);
        else
            return TQopCut::Dropped;
    }
    // Three bytes are the least: one of header and two of CRC. The CRC taken over the bytes and
    // their own CRC, low byte first, comes to 0 when nothing was changed, so it need not be split
    // off to be compared.
    if (body.size() < 3 || qop_test::Crc(body) != 0) return TQopCut::Dropped;
    frame = body.substr(0, body.size() - 2);
    return TQopCut::Frame;
}

TEST(QopFrame, CutterAgreesWithTheSimpleFormOnRandomStreams)
{
    std::mt19937 random(59);
    const std::vector<TBytes> pieces { qop_test::Single("\x81xy"), qop_test::Single(TBytes("\x10\x02\x03", 3)),
        qop_test::Frame(TBytes(300, '\x10')), TBytes("\x02\x00\x41\x10\x03", 5), TBytes("\x02\x41\x03", 3),
        TBytes("\x03", 1), TBytes("\x02", 1), TBytes("\x10", 1), "noise" };
    for (int round = 0; round < 300; ++round) {
        // Frames good and bad, cut short and run together, with garbage between them.
        TBytes stream;
        const int parts = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < parts; ++i) {
            TBytes piece
                = random() % 3 == 0 ? pieces[random() % pieces.size()] : qop_test::Frame(TBytes(random() % 700, 'q'));
            for (char& c : piece)
                if (random() % 200 == 0) c = static_cast<char>(random());
            // May cut the piece anywhere, down to nothing, so that the next one runs on from a
            // frame without its end.
            if (random() % 8 == 0) piece.resize(random() % (piece.size() + 1));
            stream += piece;
        }
        // Arriving in chunks, some cuts between the chunks: as the handler sees its input.
        TBuffer input;
        std::size_t from = 0;
        TBytes simpleInput;
        TBuffer frame;
        TBytes simpleFrame;
        std::size_t fed = 0;
        // An incomplete frame at the end of the stream never empties the input, so the step count
        // is what ends such a round.
        for (int step = 0; step < 400 && (fed < stream.size() || from < input.Size()); ++step) {
            // About half of the steps bring no bytes, so several cuts run on the same input, and
            // the chunks, up to 900 bytes, may end inside a frame or hold more than one.
            if (fed < stream.size() && random() % 2 == 0) {
                const std::size_t n = std::min<std::size_t>(1 + random() % 900, stream.size() - fed);
                // The capacity and the share of read bytes are noted before the append, since it
                // may change the block and the offset.
                const std::size_t capacity = input.Capacity();
                const bool readHalf = from > 0 && 2 * from >= input.Size();
                ASSERT_EQ(QopAppendInput(input, from, Span(stream.substr(fed, n))), TStatus::Ok);
                // A block that grows never carries read bytes that were half of it.
                if (input.Capacity() > capacity && readHalf) {
                    ASSERT_EQ(from, 0u) << round << " step " << step;
                }
                simpleInput += stream.substr(fed, n);
                fed += n;
            }
            const TQopCut cut = QopCutFrame(input, from, frame);
            const TQopCut simple = SimpleCut(simpleInput, simpleFrame);
            ASSERT_EQ(cut, simple) << round << " step " << step;
            ASSERT_EQ(frame.ToString(), simpleFrame) << round << " step " << step;
            // Checked before the line below, because taking a substring from beyond the end would
            // throw instead of failing the check.
            ASSERT_LE(from, input.Size());
            // The product leaves read bytes in the block and moves the offset on, while the simple
            // form erases them. What must agree is therefore the unread part.
            ASSERT_EQ(input.View().substr(from), simpleInput) << round << " step " << step;
        }
    }
}

// The handler's reception (the message bytes unstuffed straight after the message being reassembled)
// against the cutter, QopParseFragment and Take as first put together, on streams of messages cut into
// many fragments (announcements, three-byte headers), fragments whose headers run into their CRC or pass
// the usual length, escapes at the ends, corrupted and cut frames, fragments out of sequence.
struct TSimpleReception {
    // An input and offset of its own, so nothing that Cut does to the other input can hide a
    // difference.
    TBuffer input;
    std::size_t from = 0;
    TBuffer frame;
    TQopReassembly reassembly;
};

// Three steps are compared: Cut with QopCutFrame, ParseCut with QopParseFragment, TakeCut with
// Take. They depend on that order, as ParseCut and TakeCut take no bytes and work on what the last
// Cut left in the reassembly.
TEST(QopFrame, ReceptionIntoTheReassemblyAgreesWithTheSimpleForm)
{
    std::mt19937 random(56);
    // Headers cut short, reaching into the CRC, longer than usual, with bytes to stuff; a frame of a
    // header alone; an escape before the ETX.
    const std::vector<TBytes> odd { qop_test::Frame("\xFF"), qop_test::Frame(TBytes("\x40\x00", 2)),
        qop_test::Frame(TBytes("\xFF\x01\x00\x00\x00\x40", 6)),
        qop_test::Frame(TBytes(40, '\xFF') + TBytes(1, '\0') + "ab"),
        qop_test::Frame(TBytes("\xFF\x10\x02\x03\x00\xC0\x10\x02", 8) + "ab"),
        qop_test::Frame(TBytes("\x00\x10\x02", 3)), qop_test::Frame(TBytes("\x01z", 2)),
        TBytes("\x02\x00\x41\x10\x03", 5), TBytes("\x02\x10\x03", 3), "noise" };
    for (int round = 0; round < 300; ++round) {
        TBytes stream;
        const int parts = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < parts; ++i) {
            TBytes piece;
            if (random() % 3 == 0) {
                piece = odd[random() % odd.size()];
            } else {
                TBytes message(random() % 1500, '\0');
                const unsigned density = 1 + random() % 30;
                for (char& c : message)
                    c = static_cast<char>(random() % density == 0 ? "\x02\x03\x10\xFF"[random() % 4] : random());
                // Frames of 32 to 331 bytes cut messages of up to 1499 bytes into many fragments,
                // enough at the small sizes to pass number 63 and bring in long headers.
                TBuffer frames;
                QopFrameMessage(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                    random() % 2 == 0 ? TQopAnnouncement::Always : TQopAnnouncement::WhenFragmented,
                    32 + static_cast<int>(random() % 300), frames);
                piece = frames.ToString();
            }
            for (char& c : piece)
                if (random() % 500 == 0) c = static_cast<char>(random());
            if (random() % 10 == 0) piece.resize(random() % (piece.size() + 1));
            stream += piece;
        }
        TSimpleReception simple;
        TBuffer input;
        std::size_t from = 0;
        TQopReassembly reassembly;
        std::size_t fed = 0;
        for (int step = 0; step < 3000 && (fed < stream.size() || from < input.Size()); ++step) {
            if (fed < stream.size() && random() % 2 == 0) {
                const std::size_t n = std::min<std::size_t>(1 + random() % 700, stream.size() - fed);
                input.AddStr(std::string_view(stream).substr(fed, n));
                simple.input.AddStr(std::string_view(stream).substr(fed, n));
                fed += n;
            }
            const TQopCut cut = reassembly.Cut(input, from);
            const TQopCut simpleCut = QopCutFrame(simple.input, simple.from, simple.frame);
            ASSERT_EQ(cut, simpleCut) << round << " step " << step;
            ASSERT_EQ(input.View().substr(from), simple.input.View().substr(simple.from)) << round;
            // The message is untouched until the cut frame is taken.
            ASSERT_EQ(reassembly.Message().ToString(), simple.reassembly.Message().ToString()) << round;
            if (cut != TQopCut::Frame) continue;
            TQopFragment fragment;
            TQopFragment simpleFragment;
            const bool parsed = reassembly.ParseCut(fragment);
            ASSERT_EQ(parsed, QopParseFragment(simple.frame.Bytes(), simpleFragment)) << round << " step " << step;
            // A frame with a good CRC can still have an unusable header. Neither side takes it, so
            // both messages stay as they were, and the next round checks that.
            if (!parsed) continue;
            ASSERT_EQ(fragment.number, simpleFragment.number) << round;
            ASSERT_EQ(fragment.more, simpleFragment.more) << round;
            ASSERT_EQ(fragment.announced, simpleFragment.announced) << round;
            ASSERT_EQ(fragment.announcedSize, simpleFragment.announcedSize) << round;
            const TQopTake take = reassembly.TakeCut(fragment);
            const TQopTake simpleTake
                = simple.reassembly.Take(simpleFragment, simple.frame.Bytes().subspan(simpleFragment.payload));
            ASSERT_EQ(take, simpleTake) << round << " step " << step;
            ASSERT_EQ(reassembly.Message().ToString(), simple.reassembly.Message().ToString()) << round;
            ASSERT_EQ(reassembly.Expected(), simple.reassembly.Expected()) << round;
            // A completed message is kept until Reset, so both sides are reset together before the
            // next one begins.
            if (take == TQopTake::Complete) {
                reassembly.Reset();
                simple.reassembly.Reset();
            }
        }
        // Were the steps to run out before the whole stream was fed, the rest of it would go
        // uncompared without notice.
        ASSERT_EQ(fed, stream.size()) << round;
    }
}

// A fragment that would carry the message past its cap drops it, as Take does, whichever way its bytes go.
TEST(QopFrame, ReceptionPastTheCapDropsTheMessage)
{
    // The message is filled to 10 bytes below the cap. A last fragment of 5 bytes completes it at
    // the cap less 5, while one of 300 does not fit and empties the message.
    for (const std::size_t payload : { std::size_t { 5 }, std::size_t { 300 } }) {
        TQopReassembly reassembly;
        const TBytes start(kQopMessageMax - 10, 'a');
        TQopFragment first;
        first.more = true;
        ASSERT_EQ(reassembly.Take(first, std::span(reinterpret_cast<const std::uint8_t*>(start.data()), start.size())),
            TQopTake::Partial);
        TBuffer input;
        // The header 0x01 is fragment 1 with no more to follow, so it continues the hand-made
        // fragment 0 in sequence and would end the message.
        input.AddStr(qop_test::Frame(TBytes(1, '\x01') + TBytes(payload, 'b')));
        std::size_t from = 0;
        ASSERT_EQ(reassembly.Cut(input, from), TQopCut::Frame);
        TQopFragment fragment;
        ASSERT_TRUE(reassembly.ParseCut(fragment));
        EXPECT_EQ(reassembly.TakeCut(fragment), payload <= 10 ? TQopTake::Complete : TQopTake::Dropped) << payload;
        EXPECT_EQ(reassembly.Message().Size(), payload <= 10 ? kQopMessageMax - 10 + payload : 0) << payload;
    }
}

TEST(QopFrame, FramesCutFromOneInputLeaveItsBytesInPlace)
{
    const TBytes frames = qop_test::Frame(Pattern(300)) + qop_test::Frame(Pattern(40)) + qop_test::Frame("a");
    TBuffer input;
    input.AddStr(frames);
    // The address is kept to show that cutting neither moves nor reallocates the block while
    // unread frames remain in it.
    const std::uint8_t* data = input.Data();
    std::size_t from = 0;
    TBuffer frame;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(QopCutFrame(input, from, frame), TQopCut::Frame);
        EXPECT_EQ(input.Data(), data);
        EXPECT_EQ(input.View(), frames) << "read bytes moved out after frame " << i;
    }
    // The third frame uses up the input, and with nothing left unread the buffer is emptied and
    // the offset goes back to 0.
    ASSERT_EQ(QopCutFrame(input, from, frame), TQopCut::Frame);
    EXPECT_EQ(input.Size(), 0u);
    EXPECT_EQ(from, 0u);
}

// Where appended bytes go: beside the read ones while they fit, the read ones out first when they would pass
// the cap, or when the block is full and they are half of it; past the cap with the unread bytes alone, Full.
TEST(QopFrame, AppendedInputTakesBackTheRoomOfReadBytesOnlyWhenNeeded)
{
    // The size counts read and unread bytes together, and from tells how many of them are read.
    // readLeave says whether the read bytes are expected to be gone, which shows as an offset of
    // 0.
    struct TCase {
        const char* name;
        std::size_t size;
        std::size_t capacity;
        std::size_t from;
        std::size_t appended;
        TStatus status;
        bool readLeave;
    };
    const std::size_t cap = kQopMessageMax;
    // In a full block of 1024 with 1000 bytes, 400 read bytes are less than half and stay, while
    // 500 are half and leave. Near the cap, 100 read bytes make room for 50 more, but 5 do not:
    // cap - 15 + 50 is still past it. The read bytes leave even in that refused case.
    const TCase cases[] = {
        { "fits beside the read bytes", 1000, 4096, 600, 100, TStatus::Ok, false },
        { "no room, read bytes less than half", 1000, 1024, 400, 100, TStatus::Ok, false },
        { "no room, read bytes half", 1000, 1024, 500, 100, TStatus::Ok, true },
        { "past the cap with the read bytes", cap - 10, cap, 100, 50, TStatus::Ok, true },
        { "the cap exactly with the read bytes", cap - 50, cap, 100, 50, TStatus::Ok, false },
        { "past the cap with the unread bytes alone", cap - 10, cap, 5, 50, TStatus::Full, true },
        { "past the cap, nothing read", cap - 10, cap, 0, 50, TStatus::Full, false },
    };
    for (const TCase& c : cases) {
        TBuffer input(c.capacity, 1024);
        input.SetSize(c.size, TFit::Loose);
        // The values repeat only after 256 bytes, and no case has a read part of a multiple of
        // 256, so leftover or missing bytes at the front would show.
        for (std::size_t i = 0; i < c.size; ++i) input.Data()[i] = static_cast<std::uint8_t>(i * 7);
        // Copied before the append, which may move the unread bytes or the whole block. When the
        // result is Full, exactly these bytes must remain, with nothing appended.
        const TBytes unread = TBytes(input.View().substr(c.from));
        std::size_t from = c.from;
        const TBytes appended(c.appended, 'n');
        EXPECT_EQ(QopAppendInput(input, from, Span(appended)), c.status) << c.name;
        EXPECT_EQ(from, c.readLeave ? 0 : c.from) << c.name;
        // Compared whole, not printed: the inputs near the cap hold megabytes.
        EXPECT_TRUE(input.View().substr(from) == (c.status == TStatus::Ok ? unread + appended : unread)) << c.name;
        EXPECT_LE(input.Size(), cap) << c.name;
    }
}

TEST(QopFrame, NamesOfCodesStatusesFlagsAndActions)
{
    EXPECT_EQ(QopMessageName(3), "QOP_ReadValue  ");
    EXPECT_EQ(QopMessageName(0), "QOP_?          ");
    // All sixteen values of a four-bit code, known or not, give names padded to 15 characters, so
    // the text after them lines up in a trace.
    for (std::uint8_t code = 0; code < 16; ++code) EXPECT_EQ(QopMessageName(code).size(), 15u);
    EXPECT_EQ(QopTracePrefix(5, 3), "05 QOP_ReadValue  ");
    EXPECT_EQ(QopStatusName(0), "QOP_Ok");
    EXPECT_EQ(QopStatusName(8), "QOP_ErrTrame");
    EXPECT_EQ(QopStatusName(10), "?");
    // A capital letter stands for a set flag and a small one for a clear flag: 0x80 is the R and
    // 0x40 the S. The two dashes stay as they are even with all eight bits set.
    EXPECT_EQ(QopFlagsText(0), "[ac--nosr]");
    EXPECT_EQ(QopFlagsText(0x80), "[ac--nosR]");
    EXPECT_EQ(QopFlagsText(0x40), "[ac--noSr]");
    EXPECT_EQ(QopFlagsText(0xFF), "[AC--NOSR]");
    EXPECT_EQ(QopEditName(1), "ChildCreate");
    EXPECT_EQ(QopEditName(18), "PublicClear");
    // The edit names run from 1 to 18. The numbers just outside give an empty text, unlike an
    // unknown status, which gives "?".
    EXPECT_EQ(QopEditName(0), "");
    EXPECT_EQ(QopEditName(19), "");
}

// QopShownBytes gives the number of leading bytes a monitor may show. The header 0x81 is a message
// of code 8, a Ping, whose text can hold a login, whereas 0xB1 is code 11 and is shown whole.
TEST(QopFrame, MonitorStopsAtAPingFrame)
{
    const TBytes pong = qop_test::Single("\xB1\x04PEER\x00");
    const TBytes ping = qop_test::Single(TBytes("\x81\x04PEER\x0E", 7) + "Admin:Secr3t!" + TBytes(1, '\0'));
    EXPECT_EQ(QopShownBytes(pong), pong.size());
    // The frame before the Ping is shown in full, and of the Ping itself just the STX, hence the
    // 1.
    EXPECT_EQ(QopShownBytes(pong + ping), pong.size() + 1);
    // The second fragment of a long message may carry the rest of a login: it is not shown either.
    const TBytes second = qop_test::Frame(TBytes("\x01", 1) + "Secr3t!");
    EXPECT_EQ(QopShownBytes(second), 1u);
}

// A message goes through the product's framing and comes back through its cutter, parser and
// reassembly. It is then read by the test's own decoder as well, because an error made alike in
// both halves of the product would cancel out in the first comparison.
TEST(QopFrame, RandomMessagesComeBackWhole)
{
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        TBytes message(1 + random() % 5000, '\0');
        for (char& c : message) c = static_cast<char>(random());
        const int maxFrame = std::array { 32, 120, 1024, 7000, 8192 }[random() % 5];
        const auto announcement = random() % 2 == 0 ? TQopAnnouncement::Always : TQopAnnouncement::WhenFragmented;
        TBuffer frames;
        QopFrameMessage(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), announcement,
            maxFrame, frames);
        // Decoded by the product's own cutter, parser and reassembly.
        TBuffer input;
        input.AddStr(frames.View());
        TBuffer frame;
        TQopReassembly r;
        TQopTake take = TQopTake::Partial;
        while (QopCutFrame(input, frame) == TQopCut::Frame) {
            TQopFragment f;
            ASSERT_TRUE(QopParseFragment(frame.Bytes(), f));
            // The cut frame lacks its CRC, so 2 is added, then all of it is doubled as if each
            // byte were escaped, and STX and ETX are added. For a frame of 32 a fragment of 13
            // gives (13 + 2) * 2 + 2 = 32.
            EXPECT_LE((frame.Size() + 2) * 2 + 2, static_cast<std::size_t>(maxFrame)); // even fully stuffed
            take = r.Take(f, frame.Bytes().subspan(f.payload));
        }
        // Checks the result of the last fragment taken. A message still Partial here lost its end,
        // and one Dropped had a fragment out of sequence or passed the cap.
        ASSERT_EQ(take, TQopTake::Complete) << round;
        EXPECT_EQ(r.Message().ToString(), message) << round;
        EXPECT_EQ(qop_test::Messages({ frames.ToString() }), std::vector<TBytes> { message }) << round;
    }
}

} // namespace
