/*
 * Exercises a bounded queue of SMS records and the fixed-size byte form of one record. Push
 * refuses a record once the limit is reached, and Pop hands out the oldest, either leaving it in
 * place or removing it. The record tests go from an over-long message to its bytes and back, then
 * damage those bytes to see them refused.
 */
#include "kernel/K2StackSMS.h"

#include "kernel/K2ToolNet.h"

#include <gtest/gtest.h>

namespace {

SmsRecord Message(TSendState state, std::string_view number, std::string_view text)
{
    SmsRecord record;
    record.sendState = state;
    record.time = 123456789;
    record.SetNumber(number);
    record.SetText(text);
    return record;
}

TEST(StackSMS, BoundedFirstInFirstOut)
{
    TStackSMS queue(3);
    // 1712 bytes are eight records of 214 bytes, so memory has to grow by at least that much at a
    // time.
    EXPECT_EQ(queue.GrowStep() >= 1712u, true);
    EXPECT_TRUE(queue.Push(Message(TSendState::ToSend, "0601", "one")));
    EXPECT_TRUE(queue.Push(Message(TSendState::ToSend, "0602", "two")));
    EXPECT_TRUE(queue.Push(Message(TSendState::ToSend, "0603", "three")));
    EXPECT_FALSE(queue.Push(Message(TSendState::ToSend, "0604", "four")));
    EXPECT_EQ(queue.Count(), 3u);
    EXPECT_EQ(queue.FreeCount(), 0u);
    EXPECT_EQ(queue.Size(), 3 * SmsRecord::kSize);

    SmsRecord out;
    EXPECT_TRUE(queue.Pop(out, TStackSMS::TSmsPop::Peek));
    SmsRecord again;
    EXPECT_TRUE(queue.Pop(again, TStackSMS::TSmsPop::Peek));
    EXPECT_EQ(out, again);
    EXPECT_EQ(out, Message(TSendState::ToSend, "0601", "one"));
    for (const char* text : { "one", "two", "three" }) {
        ASSERT_TRUE(queue.Pop(out, TStackSMS::TSmsPop::Remove));
        EXPECT_EQ(out.text, text);
    }
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.Capacity(), 0u) << "the memory of an empty queue is given back";
    EXPECT_FALSE(queue.Pop(out, TStackSMS::TSmsPop::Remove));
    EXPECT_TRUE(queue.Push(Message(TSendState::Sending, "0605", "five")));
    EXPECT_EQ(queue.FreeCount(), 2u);
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.Capacity(), 0u);
}

TEST(StackSMS, RecordsKeepTheirLimitsAndStoredForm)
{
    SmsRecord record = Message(TSendState::Sent, std::string(60, '9'), std::string(200, 'x'));
    EXPECT_EQ(record.number.size(), SmsRecord::kNumberMax);
    EXPECT_EQ(record.text.size(), SmsRecord::kTextMax);
    SmsRecord::TBytes bytes = record.ToBytes();
    EXPECT_EQ(bytes.size(), 214u);
    // The layout adds up to 214: state in byte 0, time in bytes 1 to 4, the number's length in
    // byte 5 with 47 characters after it, the text's length in byte 53 with 160 after it.
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[5], 47);
    EXPECT_EQ(bytes[53], 160);
    SmsRecord back;
    ASSERT_TRUE(back.FromBytes(bytes.data()));
    EXPECT_EQ(back, record);
    EXPECT_EQ(SendStateText(back.sendState), SendStateText(TSendState::Sent));

    // A damaged stored form (a length beyond its field, an unknown state) is refused, the record kept.
    SmsRecord kept = Message(TSendState::ToSend, "1", "kept");
    // 48 is one more than the 47 characters the number field holds.
    bytes[5] = 48;
    EXPECT_FALSE(kept.FromBytes(bytes.data()));
    bytes[5] = 47;
    bytes[0] = 8;
    EXPECT_FALSE(kept.FromBytes(bytes.data()));
    EXPECT_EQ(kept, Message(TSendState::ToSend, "1", "kept"));
    SmsRecordClear(kept);
    EXPECT_EQ(kept, SmsRecord {});
}

} // namespace
