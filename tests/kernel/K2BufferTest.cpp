/*
 * Tests TBuffer, a growable byte buffer with a read position, together with the block allocator
 * beneath it. The fixture compares the counts of live buffers and blocks before and after a test,
 * so a leak shows up as a failure of the test that caused it. KernelAllocFailAfter makes
 * allocations fail on purpose, which lets the tests tell the Try functions, which report a status
 * or false, from the ordinary writes, which stop the program. Small capacities of 16 bytes force
 * reallocation early. The closing random test mixes the operations and checks after each step that
 * read position, size and capacity stay in order.
 */
#include "kernel/K2Buffer.h"

#include "kernel/K2Memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Every test checks that it left no buffer and no block behind.
class BufferTest : public ::testing::Test {
protected:
    // Taken as a starting point instead of assuming zero, since buffers made outside the test may
    // be alive.
    void SetUp() override
    {
        m_buffersAtStart = TBuffer::LiveCount();
        m_blocksAtStart = KernelLiveBlocks();
    }
    void TearDown() override
    {
        // Switches simulated failures off before anything else, so a test that stopped early on an
        // ASSERT cannot pass them on to the next one.
        KernelAllocFailAfter(-1);
        EXPECT_EQ(TBuffer::LiveCount(), m_buffersAtStart) << "a buffer leaked";
        EXPECT_EQ(KernelLiveBlocks(), m_blocksAtStart) << "a block leaked";
    }
    static std::unique_ptr<TBuffer> Make(std::string_view text, std::size_t minimum = 16, std::size_t step = 16)
    {
        auto buffer = std::make_unique<TBuffer>(minimum, step);
        buffer->AddStr(text);
        return buffer;
    }

private:
    std::size_t m_buffersAtStart = 0;
    std::size_t m_blocksAtStart = 0;
};

TEST_F(BufferTest, SeventeenthByteGrowsByStepKeepingContents)
{
    TBuffer buffer(16, 16);
    EXPECT_EQ(buffer.Capacity(), 16u);
    for (int i = 0; i < 16; ++i) buffer.AddByte(static_cast<std::uint8_t>('a' + i));
    EXPECT_EQ(buffer.Capacity(), 16u);
    // The seek shows two things at once: AddByte writes at the end and not at position 5, and
    // afterwards the read position is 0.
    buffer.Seek(5);
    buffer.AddByte('!');
    EXPECT_GT(buffer.Capacity(), 16u);
    EXPECT_EQ(buffer.Capacity() % 16, 0u);
    EXPECT_EQ(buffer.View(), "abcdefghijklmnop!");
    EXPECT_EQ(buffer.ReadPos(), 0u);
}

TEST_F(BufferTest, ConstructionAppliesBlockSizeRule)
{
    TBuffer buffer(17, 17);
    // Both values go through the kernel's block-size rule: 17 turns into 33, whereas 16 stayed 16
    // in the test above.
    EXPECT_EQ(buffer.MinCapacity(), 33u);
    EXPECT_EQ(buffer.GrowStep(), 33u);
    EXPECT_EQ(buffer.Capacity(), 33u);
    EXPECT_EQ(buffer.Size(), 0u);
}

// Every operation that changes the size puts the read position back to 0.
TEST_F(BufferTest, EverySizeChangeResetsReadPosition)
{
    struct TSizeCase {
        const char* name;
        std::function<bool(TBuffer&)> change;
    };
    const TSizeCase cases[] = {
        { "AddStr", [](TBuffer& b) { return b.AddStr("xy"), true; } },
        { "SetSize loose", [](TBuffer& b) { return b.SetSize(3, TFit::Loose), true; } },
        { "SetSize exact", [](TBuffer& b) { return b.SetSize(100, TFit::Exact), true; } },
        { "Resize", [](TBuffer& b) { return b.Resize(4), true; } },
        { "Delete", [](TBuffer& b) { return b.Delete(0, 2, TFit::Loose), true; } },
        { "Delete to end", [](TBuffer& b) { return b.Delete(2, 99, TFit::Exact), true; } },
        { "WriteAtGrow", [](TBuffer& b) { return b.WriteAtGrow("zz", 2, 10); } },
        { "GetField cut",
            [](TBuffer& b) {
                std::string field;
                return b.GetField(1, ',', TFieldMode::Cut, field);
            } },
        { "CutStr",
            [](TBuffer& b) {
                std::string text;
                return b.CutStr(1, 2, TFit::Loose, text);
            } },
        { "CutRange", [](TBuffer& b) { return b.CutRange(0, 3, TFit::Exact) != nullptr; } },
        { "SetStr", [](TBuffer& b) { return b.SetStr("new"), true; } },
        { "ClearShrink", [](TBuffer& b) { return b.ClearShrink(), true; } },
    };
    for (const TSizeCase& c : cases) {
        // A new buffer for each case, with the position moved to 6 of 11 bytes: starting at 0, the
        // reset could not be seen.
        auto buffer = Make("abc,defghij");
        buffer->Seek(6);
        ASSERT_EQ(buffer->ReadPos(), 6u);
        EXPECT_TRUE(c.change(*buffer)) << c.name;
        EXPECT_EQ(buffer->ReadPos(), 0u) << c.name;
    }
}

TEST_F(BufferTest, InsertKeepsReadPositionAtInsertionPoint)
{
    auto buffer = Make("abcdef");
    buffer->Seek(2);
    buffer->InsertStr("XY");
    EXPECT_EQ(buffer->View(), "abXYcdef");
    EXPECT_EQ(buffer->ReadPos(), 2u);
    // The position still points at 2, so a second insertion lands in front of the first one.
    buffer->InsertBytes('-', 3);
    EXPECT_EQ(buffer->View(), "ab---XYcdef");
    buffer->Seek(99); // at the end: the bytes are appended
    buffer->InsertStr("!");
    EXPECT_EQ(buffer->View(), "ab---XYcdef!");
    // Appending at the end counts as a size change and resets the position, unlike an insertion in
    // the middle.
    EXPECT_EQ(buffer->ReadPos(), 0u);
    // A source inside the buffer itself, moved by the insertion.
    buffer->Seek(0);
    // Offset 5 is "XY". Inserting at 0 shifts those bytes by two, so the source has to be followed
    // to its new place or copied beforehand.
    buffer->Insert(buffer->Data() + 5, 2);
    EXPECT_EQ(buffer->View(), "XYab---XYcdef!");
}

TEST_F(BufferTest, CompactAndExactSizing)
{
    TBuffer buffer(32, 16);
    buffer.SetSize(200, TFit::Loose);
    EXPECT_GE(buffer.Capacity(), 200u);
    buffer.Clear();
    buffer.Compact();
    EXPECT_EQ(buffer.Capacity(), 32u); // never below the minimum
    buffer.AddStr("abc");
    buffer.SetSize(200, TFit::Loose);
    // Loose shrinking keeps the large block, which leaves Compact something it could release.
    buffer.SetSize(3, TFit::Loose);
    const std::size_t capacity = buffer.Capacity();
    buffer.Compact(TCompactIf::OnlyIfEmpty);
    EXPECT_EQ(buffer.Capacity(), capacity) << "a buffer that holds data is left as it is";
    EXPECT_EQ(buffer.View(), "abc");
    // Exact and larger: a new block even though the old one would do.
    TBuffer large(64, 64);
    large.AddStr("hello");
    large.SetSize(70, TFit::Exact);
    EXPECT_EQ(large.Capacity(), 86u); // 70 after the block-size rule
    EXPECT_EQ(large.View().substr(0, 5), "hello");
    buffer.Seek(2);
    buffer.Compact();
    EXPECT_EQ(buffer.ReadPos(), 2u); // compacting keeps the read position
}

TEST_F(BufferTest, ARoomMadeForBytesToComeFitsThemInPlace)
{
    // Room for a receive of unknown size: all of it at once, filled without growing, then fitted to
    // what came (below that room, unlike a buffer made with a minimum), where it lies.
    std::unique_ptr<TBuffer> room = TBuffer::WithRoom(4 * 1024 * 1024);
    ASSERT_GE(room->Capacity(), 4u * 1024 * 1024);
    const std::uint8_t* block = room->Data();
    const std::string bytes(3 * 1024 * 1024 + 5, 'u');
    for (std::size_t at = 0; at < bytes.size(); at += 65536) room->AddStr(std::string_view(bytes).substr(at, 65536));
    EXPECT_EQ(room->Data(), block) << "never grown";
    room->Compact();
    EXPECT_EQ(room->Capacity(), KernelRoundSize(bytes.size()));
    EXPECT_EQ(room->View(), bytes);
    EXPECT_EQ(room->Data()[room->Size()], 0) << "the spare byte";
}

TEST_F(BufferTest, AppendFromOwnBlockAcrossReallocation)
{
    TBuffer buffer(16, 16);
    buffer.AddStr("0123456789ABCDEF");
    ASSERT_EQ(buffer.Capacity(), 16u);
    // The buffer is full, so this append needs a new block while its source lies in the old one;
    // the old block may be released only after the 8 bytes are copied.
    buffer.Append(buffer.Data() + 4, 8);
    EXPECT_EQ(buffer.View(), "0123456789ABCDEF456789AB");
    // Adding a buffer to itself must use the size from before the call: 24 bytes become 48.
    buffer.AddBuffer(&buffer);
    EXPECT_EQ(buffer.View(), "0123456789ABCDEF456789AB0123456789ABCDEF456789AB");
}

// The range runs from the first index up to but not including the second, and an end past the size
// is pulled back: Delete(1, 3) on "abcd" leaves "ad".
TEST_F(BufferTest, DeleteEdges)
{
    auto buffer = Make("abcdef");
    buffer->Delete(6, 9, TFit::Exact); // from at the size: nothing
    EXPECT_EQ(buffer->View(), "abcdef");
    buffer->Delete(3, 2, TFit::Exact); // empty range
    EXPECT_EQ(buffer->View(), "abcdef");
    buffer->Delete(4, 100, TFit::Exact); // to beyond the size truncates
    EXPECT_EQ(buffer->View(), "abcd");
    buffer->Delete(1, 3, TFit::Loose);
    EXPECT_EQ(buffer->View(), "ad");
}

TEST_F(BufferTest, FieldsOfTextWithEmptyField)
{
    auto buffer = Make("a||c");
    EXPECT_EQ(buffer->FieldCount('|'), 3u);
    std::string field = "stale";
    // Fields count from 1. An empty field returns true and a missing one false, both with empty
    // text, so the result is the way to tell them apart.
    EXPECT_TRUE(buffer->GetField(2, '|', TFieldMode::Copy, field));
    EXPECT_EQ(field, "");
    EXPECT_TRUE(buffer->GetField(3, '|', TFieldMode::Copy, field));
    EXPECT_EQ(field, "c");
    EXPECT_FALSE(buffer->GetField(4, '|', TFieldMode::Copy, field));
    EXPECT_EQ(field, "");
    EXPECT_FALSE(buffer->GetField(0, '|', TFieldMode::Cut, field));
    EXPECT_FALSE(buffer->GetField(-1, '|', TFieldMode::Cut, field));
    EXPECT_EQ(buffer->View(), "a||c"); // a missing field deletes nothing

    // Cutting the last field leaves the separators before it, while cutting the first one below
    // also takes the separator that follows.
    EXPECT_TRUE(buffer->GetField(3, '|', TFieldMode::Cut, field));
    EXPECT_EQ(buffer->View(), "a||");
    auto other = Make("a||c");
    EXPECT_TRUE(other->GetField(1, '|', TFieldMode::Cut, field));
    EXPECT_EQ(field, "a");
    EXPECT_EQ(other->View(), "|c");

    // CopyField returns null for an empty field as well as for a missing one, so it cannot
    // distinguish them as GetField does.
    EXPECT_EQ(other->CopyField(1, '|'), nullptr); // empty field
    auto copied = other->CopyField(2, '|');
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->View(), "c");
    EXPECT_EQ(other->CopyField(3, '|'), nullptr);
}

TEST_F(BufferTest, FieldCountAndLongField)
{
    TBuffer empty(16, 16);
    // No bytes means no field; otherwise the count is the separators plus one, so a lone "|" has
    // two.
    EXPECT_EQ(empty.FieldCount('|'), 0u);
    std::string field;
    EXPECT_FALSE(empty.GetField(1, '|', TFieldMode::Copy, field));
    EXPECT_EQ(Make("x")->FieldCount('|'), 1u);
    EXPECT_EQ(Make("|")->FieldCount('|'), 2u);
    auto buffer = Make(std::string(300, 'q') + "|z");
    EXPECT_TRUE(buffer->GetField(1, '|', TFieldMode::Cut, field));
    EXPECT_EQ(field.size(), 255u);
    EXPECT_EQ(buffer->View(), "z"); // the whole field goes, not only what the text kept
}

struct TFindCase {
    const char* haystack;
    const char* needle;
    std::size_t start;
    TCaseMode mode;
    bool found;
    std::size_t position;
};

class BufferFindTest : public ::testing::TestWithParam<TFindCase> { };

TEST_P(BufferFindTest, FindStr)
{
    const TFindCase& c = GetParam();
    TBuffer buffer(16, 16);
    buffer.AddStr(c.haystack);
    // Starts at a value no case expects, so an output that was not written is noticed.
    std::size_t position = 77;
    EXPECT_EQ(buffer.FindStr(c.needle, c.start, position, c.mode), c.found);
    EXPECT_EQ(position, c.position);
}

// With start 4, "abcabc" has two bytes left and no match fits. An empty needle and a start past
// the end count as not found. In the last case only ASCII letters are folded: 0xE9 at index 0 does
// not match 0xC9, so the answer is 2.
INSTANTIATE_TEST_SUITE_P(Cases, BufferFindTest,
    ::testing::Values(TFindCase { "xxab", "AB", 0, TCaseMode::IgnoreAsciiCase, true, 2 },
        TFindCase { "xxab", "AB", 0, TCaseMode::Exact, false, 0 },
        // A match that begins inside a broken partial match.
        TFindCase { "aaab", "aab", 0, TCaseMode::Exact, true, 1 },
        TFindCase { "aaab", "AAB", 0, TCaseMode::IgnoreAsciiCase, true, 1 },
        TFindCase { "ababac", "abac", 0, TCaseMode::Exact, true, 2 },
        TFindCase { "ab", "abc", 0, TCaseMode::Exact, false, 0 },
        TFindCase { "abcabc", "abc", 1, TCaseMode::Exact, true, 3 },
        TFindCase { "abcabc", "abc", 4, TCaseMode::Exact, false, 0 },
        TFindCase { "abc", "", 0, TCaseMode::Exact, false, 0 },
        TFindCase { "abc", "c", 99, TCaseMode::IgnoreAsciiCase, false, 0 },
        TFindCase { "\xE9t\xC9", "\xC9", 0, TCaseMode::IgnoreAsciiCase, true, 2 }));

TEST_F(BufferTest, ReadToKeeps255AndConsumesTheRest)
{
    auto buffer = Make(std::string(300, 'r'));
    std::string text;
    EXPECT_TRUE(buffer->ReadTo(text));
    EXPECT_EQ(text.size(), 255u);
    // All 300 bytes are consumed although the text keeps 255, so the surplus is not seen by a
    // later read.
    EXPECT_EQ(buffer->ReadPos(), 300u);
    EXPECT_FALSE(buffer->ReadTo(text));
    EXPECT_EQ(text, "");

    auto abc = Make("abc");
    // The stop character is consumed but not returned, which puts the position at 2.
    EXPECT_TRUE(abc->ReadTo(text, 'b'));
    EXPECT_EQ(text, "a");
    EXPECT_EQ(abc->ReadPos(), 2u);
    abc->Seek(3);
    // ReadText delivers the whole contents even from the end and does not move the position.
    EXPECT_TRUE(abc->ReadText(text));
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(abc->ReadPos(), 3u);
}

TEST_F(BufferTest, SequentialReadsStopAtTheEnd)
{
    TBuffer buffer(16, 16);
    // Layout: a length byte and 5 characters, 2 hex digits and one byte, 9 bytes in all. The
    // position goes from 0 to 6 and then 8.
    buffer.AddPStr("hello");
    buffer.AddStr("4F");
    buffer.AddByte(9);
    std::string text;
    EXPECT_TRUE(buffer.ReadPStr(text));
    EXPECT_EQ(text, "hello");
    std::uint8_t byte = 0;
    EXPECT_TRUE(buffer.ReadHexByte(byte));
    EXPECT_EQ(byte, 0x4F);
    EXPECT_FALSE(buffer.ReadHexByte(byte)); // one byte left
    EXPECT_EQ(byte, 0);
    char two[2] = { 'x', 'x' };
    // Reads are all or nothing: with one byte left, a request for two leaves both target and
    // position alone.
    EXPECT_FALSE(buffer.Read(two, 2));
    EXPECT_EQ(two[0], 'x');
    EXPECT_EQ(buffer.ReadPos(), 8u);
    EXPECT_TRUE(buffer.ReadByte(byte));
    EXPECT_EQ(byte, 9);
    EXPECT_FALSE(buffer.ReadByte(byte));

    // A length byte that promises more than there is.
    TBuffer truncated(16, 16);
    truncated.AddByte(10);
    truncated.AddStr("abc");
    EXPECT_FALSE(truncated.ReadPStr(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(truncated.ReadPos(), 1u);
}

TEST_F(BufferTest, RandomAccessRefusesOutOfRange)
{
    auto buffer = Make("abcdef");
    std::uint8_t byte = 1;
    EXPECT_FALSE(buffer->ByteAt(byte, 6));
    EXPECT_EQ(byte, 0);
    char out[4] = {};
    EXPECT_FALSE(buffer->ReadAt(out, 4, 3));
    EXPECT_TRUE(buffer->ReadAt(out, 3, 3));
    EXPECT_EQ(std::string(out, 3), "def");
    // With the largest offset, offset plus length wraps round to 0, so a range check on that sum
    // alone would let it pass.
    EXPECT_FALSE(buffer->ReadAt(out, 1, static_cast<std::size_t>(-1)));
    // WriteAt stays within the present size: two bytes at 5 would end at 7 of 6. WriteAtGrow is
    // the variant that extends.
    EXPECT_FALSE(buffer->WriteAt("zz", 2, 5));
    EXPECT_TRUE(buffer->WriteAt("zz", 2, 4));
    EXPECT_EQ(buffer->View(), "abcdzz");
    std::string text;
    EXPECT_TRUE(buffer->CopyStr(text, 1, 99));
    EXPECT_EQ(text, "bcdzz");
    EXPECT_FALSE(buffer->CopyStr(text, 4, 4));
    std::size_t position = 5;
    EXPECT_FALSE(buffer->FindByte('q', 0, position));
    EXPECT_EQ(position, 0u);
    EXPECT_FALSE(buffer->FindByte('a', 1, position));
}

TEST_F(BufferTest, CuttingToACharacter)
{
    auto buffer = Make("ab,cd");
    std::string text;
    // The piece includes the stop character, unlike the text from ReadTo and ReadToChar.
    EXPECT_TRUE(buffer->CutStrToChar(0, ',', TFit::Loose, text));
    EXPECT_EQ(text, "ab,");
    EXPECT_EQ(buffer->View(), "cd");
    EXPECT_FALSE(buffer->CutStrToChar(0, ',', TFit::Loose, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(buffer->CutToChar(0, ',', TFit::Loose), nullptr);

    auto line = Make("one\ntwo\n");
    auto first = line->CutToChar(0, '\n', TFit::Exact);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->View(), "one\n");
    TBuffer into(16, 16);
    EXPECT_TRUE(line->CutToCharInto(0, '\n', TFit::Loose, &into));
    EXPECT_EQ(into.View(), "two\n");
    EXPECT_TRUE(line->IsEmpty());

    auto words = Make("hello world");
    EXPECT_TRUE(words->CutStr(6, 100, TFit::Loose, text));
    EXPECT_EQ(text, "world");
    EXPECT_EQ(words->View(), "hello ");
    EXPECT_FALSE(words->CutStr(6, 1, TFit::Loose, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(words->CutRangeInto(0, 2, TFit::Loose, nullptr));
    EXPECT_EQ(words->CutRange(3, 3, TFit::Loose), nullptr);
}

TEST_F(BufferTest, ReadToCharAndReadToBuffer)
{
    auto buffer = Make("key=value;rest");
    auto key = buffer->ReadToChar('=');
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->View(), "key");
    EXPECT_EQ(buffer->ReadPos(), 4u);
    EXPECT_EQ(buffer->ReadToChar('#'), nullptr);
    EXPECT_EQ(buffer->ReadPos(), 4u);
    TBuffer out(16, 16);
    EXPECT_TRUE(buffer->ReadToBuffer(&out, 5));
    EXPECT_EQ(out.View(), "value");
    // Output is appended to what out already holds, which is why "value" and ";rest" join up.
    EXPECT_TRUE(buffer->ReadToBuffer(&out, 0)); // 0: all that remains
    EXPECT_EQ(out.View(), "value;rest");
    EXPECT_FALSE(buffer->ReadToBuffer(nullptr, 1));
}

TEST_F(BufferTest, AppendVariants)
{
    TBuffer buffer(16, 16);
    buffer.AddTabStr("a");
    buffer.AddTabByte('b');
    buffer.AddCR();
    buffer.AddCRLF();
    buffer.AddStrBar("s");
    buffer.AddIntBar(-42);
    buffer.AddBoolBar(true);
    buffer.AddBoolBar(false);
    // The escape sign is a percent: CR becomes %M, the percent itself %% and tab %I, so the four
    // characters turn into seven.
    buffer.AddEscapedStr("a\r%\t");
    buffer.AddHeader("Host", "x");
    EXPECT_EQ(buffer.View(), "\ta\tb\r\r\ns|-42|True|False|a%M%%%IHost: x\r\n");

    TBuffer bar(16, 16);
    bar.AddStrBar(std::string(255, 'x'));
    EXPECT_EQ(bar.Size(), 255u); // the bar does not fit the ShortString
    TBuffer pascal(16, 16);
    pascal.AddPStr(std::string(300, 'p'));
    EXPECT_EQ(pascal.Size(), 256u);
    EXPECT_EQ(pascal.Data()[0], 255);
}

TEST_F(BufferTest, TakeBufferBothWays)
{
    // Room in this buffer: appended.
    auto big = Make("head-", 256, 256);
    auto small = Make("tail");
    big->TakeBuffer(small.get());
    EXPECT_EQ(big->View(), "head-tail");
    EXPECT_TRUE(small->IsEmpty());

    // No room here but room there: the blocks change hands.
    auto tight = Make("0123456789ABCDEF", 16, 16);
    auto roomy = Make("xyz", 256, 256);
    const std::uint8_t* roomyBlock = roomy->Data();
    tight->TakeBuffer(roomy.get());
    EXPECT_EQ(tight->View(), "0123456789ABCDEFxyz");
    EXPECT_EQ(tight->Data(), roomyBlock);
    EXPECT_TRUE(roomy->IsEmpty());
    EXPECT_EQ(roomy->MinCapacity(), 256u); // the minimum stays with its buffer

    // Null and the buffer itself are both ignored; emptying the source would otherwise destroy the
    // contents.
    tight->TakeBuffer(nullptr);
    tight->TakeBuffer(tight.get());
    EXPECT_EQ(tight->View(), "0123456789ABCDEFxyz");
}

// A growth that a file or a peer drives is refused with a status (past the owner's cap, or without memory)
// and leaves the buffer as it was; shrinking needs no memory.
TEST_F(BufferTest, RefusedGrowthLeavesBufferAsItWas)
{
    auto buffer = Make("0123456789ABCDEF");
    // From here on the next allocation fails, until -1 lifts it.
    KernelAllocFailAfter(0);
    EXPECT_EQ(buffer->TryAppend("x", 1, 100), TStatus::ErrorMemory);
    EXPECT_FALSE(buffer->TrySetSize(1000, TFit::Exact));
    EXPECT_EQ(buffer->View(), "0123456789ABCDEF");
    // Both calls run while allocation is failing, so exact shrinking has to cope with its present
    // block.
    buffer->Delete(0, 10, TFit::Exact);
    buffer->Compact();
    KernelAllocFailAfter(-1);
    EXPECT_EQ(buffer->View(), "ABCDEF");
    // The last argument is the largest size allowed: 6 + 3 passes 8 and gives Full, 6 + 2 just
    // fits. Adding nothing at the limit is still Ok.
    EXPECT_EQ(buffer->TryAppend("xyz", 3, 8), TStatus::Full);
    EXPECT_EQ(buffer->TryAppend("xy", 2, 8), TStatus::Ok);
    EXPECT_EQ(buffer->TryAppend("", 0, 8), TStatus::Ok);
    EXPECT_EQ(buffer->View(), "ABCDEFxy");
    EXPECT_EQ(buffer->TryAppend(buffer->Data(), 2, 100), TStatus::Ok) << "from its own block";
    EXPECT_EQ(buffer->View(), "ABCDEFxyAB");

    KernelAllocFailAfter(0);
    // The constructor cannot get its block, yet the object is usable: capacity 0, a non-null
    // Data() and a block obtained on the first write.
    TBuffer blockless(64, 64);
    KernelAllocFailAfter(-1);
    EXPECT_EQ(blockless.Capacity(), 0u);
    EXPECT_NE(blockless.Data(), nullptr);
    blockless.AddStr("grows later");
    EXPECT_EQ(blockless.View(), "grows later");
}

// Any other growth can only fail for lack of memory: the program stops and says so, rather than carry on
// with a buffer that lacks what was written into it.
TEST_F(BufferTest, GrowthWithoutMemoryStopsTheProgram)
{
    // This style runs the test program anew for the child instead of continuing in a forked copy,
    // which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failure is switched on after the first 10 bytes are in, so that write alone meets it. In the
    // first case 10 + 90 gives the 100 named in the message. The program ends in the child
    // process, so the parent keeps its allocator and its buffers.
    const auto grow = [](const std::function<void(TBuffer&)>& write) {
        TBuffer buffer(16, 16);
        buffer.AddStr("0123456789");
        KernelAllocFailAfter(0);
        write(buffer);
    };
    EXPECT_DEATH(
        grow([](TBuffer& b) { b.AddStr(std::string(90, 'x')); }), "out of memory: a buffer cannot grow to 100 bytes");
    EXPECT_DEATH(
        grow([](TBuffer& b) { b.SetSize(1000, TFit::Exact); }), "out of memory: a buffer cannot grow to 1000 bytes");
    EXPECT_DEATH(grow([](TBuffer& b) { b.InsertBytes('-', 50); }), "out of memory");
    EXPECT_DEATH(grow([](TBuffer& b) { b.Reserve(4000); }), "out of memory");
    // This one stops for its null source, not for memory, as its message shows.
    EXPECT_DEATH(grow([](TBuffer& b) { b.Append(nullptr, 3); }), "bytes appended from nullptr");
}

TEST_F(BufferTest, GlobalListNewestFirst)
{
    const std::size_t before = TBuffer::LiveCount();
    auto first = std::make_unique<TBuffer>(16, 16);
    auto second = std::make_unique<TBuffer>(16, 16);
    EXPECT_EQ(TBuffer::LiveCount(), before + 2);
    // A new buffer becomes the head of the list; removing the head makes the next older one the
    // head again.
    EXPECT_EQ(BufferListHead(), second.get());
    EXPECT_EQ(second->NextBuffer(), first.get());
    second.reset();
    EXPECT_EQ(BufferListHead(), first.get());
    BufferCompactAll();
}

// Overrides the factory CreateLike so that pieces cut or copied from a tagged buffer are tagged as
// well. A subclass without its own override would inherit a factory that does not know it.
class TTaggedBuffer : public TBuffer {
public:
    using TBuffer::TBuffer;
    std::unique_ptr<TBuffer> CreateLike(std::size_t minCapacity, std::size_t growStep) const override
    {
        return std::make_unique<TTaggedBuffer>(minCapacity, growStep);
    }
};

TEST_F(BufferTest, NewBuffersKeepTheirClass)
{
    TTaggedBuffer buffer(16, 16);
    buffer.AddStr("ab|cd");
    EXPECT_NE(dynamic_cast<TTaggedBuffer*>(buffer.Clone().get()), nullptr);
    EXPECT_NE(dynamic_cast<TTaggedBuffer*>(buffer.CopyField(2, '|').get()), nullptr);
    EXPECT_NE(dynamic_cast<TTaggedBuffer*>(buffer.CutRange(0, 1, TFit::Loose).get()), nullptr);
    auto made = TBuffer::CreateFrom("xy", 2, &buffer);
    EXPECT_NE(dynamic_cast<TTaggedBuffer*>(made.get()), nullptr);
    EXPECT_EQ(made->View(), "xy");
    // SameAs goes by the bytes and not by the class: a plain buffer equals the tagged one here,
    // and an empty buffer equals null below.
    EXPECT_TRUE(made->SameAs(TBuffer::CreateFrom("xy", 2).get()));
    EXPECT_FALSE(made->SameAs(nullptr));
    TBuffer empty(16, 16);
    EXPECT_TRUE(empty.SameAs(nullptr));
}

TEST_F(BufferTest, ParityAndBit7)
{
    // Parity replaces bit 7 and is computed from the lower seven bits. 0x01 has one bit set and
    // becomes 0x81 for even parity; 0x80 has none set below and becomes 0x00, or stays 0x80 for
    // odd.
    const std::uint8_t bytes[] = { 0x00, 0x01, 0x03, 0x7F, 0x80, 0xFF };
    TBuffer even(16, 16);
    even.Append(bytes, sizeof bytes);
    auto odd = even.Clone();
    even.SetEvenParity();
    odd->SetOddParity();
    const std::uint8_t evenBytes[] = { 0x00, 0x81, 0x03, 0xFF, 0x00, 0xFF };
    const std::uint8_t oddBytes[] = { 0x80, 0x01, 0x83, 0x7F, 0x80, 0x7F };
    EXPECT_EQ(even.View(), std::string_view(reinterpret_cast<const char*>(evenBytes), 6));
    EXPECT_EQ(odd->View(), std::string_view(reinterpret_cast<const char*>(oddBytes), 6));
    even.ClearBit7();
    EXPECT_EQ(even.Data()[3], 0x7F);
    even.Fill('z');
    EXPECT_EQ(even.View(), "zzzzzz");
    auto swapped = Make("other");
    even.Swap(swapped.get());
    EXPECT_EQ(even.View(), "other");
    EXPECT_EQ(swapped->View(), "zzzzzz");
    even.Swap(nullptr);
    EXPECT_TRUE(even.IsEmpty());
}

TEST_F(BufferTest, EncryptDecryptRoundTrip)
{
    auto buffer = Make("telemetry site configuration");
    ASSERT_TRUE(buffer->Encrypt("key"));
    // 28 bytes of text go in, and the result is a whole number of 16-byte blocks; Decrypt has to
    // restore the exact length.
    EXPECT_EQ(buffer->Size() % 16, 0u);
    EXPECT_EQ(buffer->View().find("telemetry"), std::string_view::npos);
    ASSERT_TRUE(buffer->Decrypt("key"));
    EXPECT_EQ(buffer->View(), "telemetry site configuration");
    EXPECT_TRUE(buffer->Decrypt(""));
    EXPECT_TRUE(buffer->IsEmpty());
    EXPECT_FALSE(buffer->AddStoreItem(0));
    EXPECT_TRUE(buffer->IsEmpty());
}

TEST_F(BufferTest, FindHeaderValue)
{
    // The blank line ends the headers, so "After" behind it is not found. Names match in either
    // letter case, and the value of Host stops at the colon before the port.
    auto buffer = Make("GET / HTTP/1.1\r\nContent-Length: 42\r\nHost: a:80\r\n\r\nAfter: 1\r\n");
    std::string value;
    EXPECT_TRUE(buffer->FindHeaderValue("content-length", value));
    EXPECT_EQ(value, "42");
    EXPECT_TRUE(buffer->FindHeaderValue("HOST", value));
    EXPECT_EQ(value, "a");
    EXPECT_FALSE(buffer->FindHeaderValue("After", value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(buffer->FindHeaderValue("content-length", value, 1));
    EXPECT_EQ(value, "4");
}

TEST_F(BufferTest, FilesRoundTrip)
{
    // The process id in the name keeps runs that happen at the same time out of each other's
    // folder.
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("k2buffer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string name = (folder / "data.bin").string();
    TBuffer buffer(16, 16);
    EXPECT_FALSE(buffer.LoadFromFile((folder / "missing").string()));
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_FALSE(buffer.SaveToFile(""));
    // The explicit length keeps the zero byte, which would otherwise end the text after "a".
    buffer.AddStr(std::string("a\0b", 3));
    ASSERT_TRUE(buffer.SaveToFile(name));
    ASSERT_TRUE(buffer.SaveToFile(name, TFileMode::Append));
    TBuffer loaded(16, 16);
    ASSERT_TRUE(loaded.LoadFromFile(name));
    EXPECT_EQ(loaded.View(), std::string_view("a\0ba\0b", 6));
    EXPECT_EQ(loaded.Capacity(), KernelRoundSize(6)); // sized exactly to the file
    TBuffer empty(16, 16);
    ASSERT_TRUE(empty.SaveToFile(name));
    // A file of no bytes loads as false, just like a missing one, and the former contents are
    // gone.
    EXPECT_FALSE(loaded.LoadFromFile(name));
    EXPECT_TRUE(loaded.IsEmpty());
    std::filesystem::remove_all(folder);
}

// Random positions and lengths, fixed seed: nothing may crash, read past the end (the
// sanitizers watch) or break the size/read-position invariant.
TEST_F(BufferTest, RandomOperationsStayInBounds)
{
    std::mt19937 random(20261213);
    // Both ends are included: pick(27) gives 0 to 27, where 27 reaches the default branch, and
    // pick(5) indexes the six characters.
    const auto pick = [&](std::size_t limit) { return std::uniform_int_distribution<std::size_t>(0, limit)(random); };
    TBuffer buffer(16, 16);
    TBuffer other(16, 16);
    std::string text;
    std::uint8_t scratch[600] = {};
    for (int step = 0; step < 20000; ++step) {
        const std::size_t size = buffer.Size();
        // Positions run up to 20 past the end, and a may be greater than b, so invalid ranges
        // occur regularly.
        const std::size_t a = pick(size + 20);
        const std::size_t b = pick(size + 20);
        const std::size_t n = pick(300);
        const auto byte = static_cast<std::uint8_t>("ab|,\r\n"[pick(5)]);
        const TFit fit = pick(1) != 0 ? TFit::Exact : TFit::Loose;
        switch (pick(27)) {
        case 0:
            buffer.Append(scratch, n);
            break;
        case 1:
            buffer.AddStr(std::string(n % 40, static_cast<char>(byte)));
            break;
        case 2:
            buffer.Seek(a);
            buffer.Insert(scratch, n % 50);
            break;
        case 3:
            buffer.Seek(a);
            buffer.InsertBytes(byte, n % 50);
            break;
        case 4:
            (void)buffer.WriteAt(scratch, n, a);
            break;
        case 5:
            (void)buffer.WriteAtGrow(scratch, n % 50, a % 600);
            break;
        case 6:
            buffer.Delete(a, b, fit);
            break;
        case 7:
            (void)buffer.CutRange(a, b, fit);
            break;
        case 8:
            (void)buffer.CutRangeInto(a, b, fit, &other);
            break;
        case 9:
            (void)buffer.CutStr(a, n, fit, text);
            break;
        case 10:
            (void)buffer.CutStrToChar(a, byte, fit, text);
            break;
        case 11:
            (void)buffer.CutToChar(a, byte, fit);
            break;
        // Field numbers run from -1 to 6, so the invalid values -1 and 0 are tried too.
        case 12:
            (void)buffer.GetField(
                static_cast<int>(a % 8) - 1, byte, pick(1) ? TFieldMode::Cut : TFieldMode::Copy, text);
            break;
        case 13:
            (void)buffer.CopyField(static_cast<int>(a % 8) - 1, byte);
            break;
        case 14:
            (void)buffer.CopyStr(text, a, b);
            break;
        case 15:
            (void)buffer.ReadAt(scratch, n, a);
            break;
        case 16:
            buffer.Seek(a);
            (void)buffer.Read(scratch, n);
            break;
        case 17:
            buffer.Seek(a);
            (void)buffer.ReadTo(text, byte);
            break;
        case 18:
            buffer.Seek(a);
            (void)buffer.ReadPStr(text);
            break;
        case 19:
            buffer.Seek(a);
            (void)buffer.ReadToChar(byte);
            break;
        case 20:
            buffer.Seek(a);
            (void)buffer.ReadToBuffer(&other, n);
            break;
        case 21: {
            std::size_t position = 0;
            const std::string needle(1 + n % 3, static_cast<char>(byte));
            if (buffer.FindStr(needle, a, position, TCaseMode::IgnoreAsciiCase)) {
                EXPECT_LE(position + needle.size(), buffer.Size());
            }
            break;
        }
        case 22:
            buffer.SetSize(n, fit);
            break;
        case 23:
            buffer.TakeBuffer(&other);
            break;
        case 24:
            buffer.Reserve(n);
            break;
        case 25:
            buffer.Compact();
            break;
        case 26:
            buffer.Swap(&other);
            break;
        default:
            other.AddBuffer(&buffer);
            break;
        }
        // Checked after each step with ASSERT, so the run stops at the operation that broke the
        // order and not at a later victim.
        ASSERT_LE(buffer.ReadPos(), buffer.Size());
        ASSERT_LE(buffer.Size(), buffer.Capacity());
        // Swap and AddBuffer feed the two buffers into each other, so without this limit their
        // sizes would compound over 20000 steps.
        if (other.Size() > 4000) other.Clear();
        if (buffer.Size() > 4000) buffer.Clear();
    }
}

} // namespace
