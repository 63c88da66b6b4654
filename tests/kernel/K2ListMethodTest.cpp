/*
 * Exercises a list of callbacks, each a code pointer paired with the object it is called on. Tests
 * build entries with MethodOf, add them, and walk them with the cursor kept inside the list,
 * calling back through the typed code pointer. Positions count from 1, so 0 from IndexOf means not
 * found.
 */
#include "kernel/K2ListMethod.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TSubscriber {
    std::vector<int> calls;
    int id = 0;
};

void Notify(void* data, int reason) { static_cast<TSubscriber*>(data)->calls.push_back(reason); }
void Other(void*, int) { }

TEST(MethodeListTest, InvalidCodeIsNoMethod)
{
    TMethodeList list;
    TSubscriber subscriber;
    // The code value 0xFFFF is not accepted as a function address, so the list drops the entry
    // although its object is real. A null object with a real function is valid.
    const TMethod low { reinterpret_cast<TMethodCode>(std::uintptr_t { 0xFFFF }), &subscriber };
    list.Add(low);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.AddUnique(low));
    EXPECT_FALSE(list.Remove(TFit::Exact, low));
    EXPECT_EQ(list.IndexOf(low), 0u);
    EXPECT_TRUE(MethodValid(MethodOf(&Notify, nullptr)));
}

TEST(MethodeListTest, EntriesHoldFullPointersAndCallBack)
{
    TMethodeList list;
    TSubscriber first;
    TSubscriber second;
    const TMethod a = MethodOf(&Notify, &first);
    const TMethod b = MethodOf(&Notify, &second);
    ASSERT_TRUE(list.AddUnique(a));
    // Adding a duplicate reports success but stores nothing, so the four additions leave 3
    // entries.
    ASSERT_TRUE(list.AddUnique(a));
    ASSERT_TRUE(list.AddUnique(b));
    list.Add(MethodOf(&Other, &first));
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Size(), 3 * 2 * sizeof(void*));
    EXPECT_EQ(list.IndexOf(b), 2u);
    EXPECT_TRUE(SameMethod(list.GetItem(1), a));
    EXPECT_FALSE(SameMethod(list.GetItem(3), a));
    EXPECT_EQ(MethodObject(list.GetItem(2)), &second);
    EXPECT_EQ(list.GetItem(4).code, nullptr);
    TMethod method;
    list.IterStart();
    while (list.IterNext(method))
        if (method.code == a.code) MethodCodeAs<void(void*, int)>(method)(method.data, 2);
    EXPECT_EQ(first.calls, std::vector<int> { 2 });
    EXPECT_EQ(second.calls, std::vector<int> { 2 });
}

TEST(MethodeListTest, RemovalDuringAWalkNeverFails)
{
    TMethodeList list;
    std::vector<TSubscriber> subscribers(4);
    for (TSubscriber& subscriber : subscribers) list.Add(MethodOf(&Notify, &subscriber));
    int visited = 0;
    TMethod method;
    list.IterStart();
    while (list.IterNext(method)) {
        ++visited;
        EXPECT_TRUE(list.Remove(TFit::Exact, method)); // each removes itself
    }
    EXPECT_LE(visited, 4);
    // Removing the current entry may move the next one into its place, where the walk passes over
    // it, so 2 to 4 visits are accepted. What was not visited must still be in the list.
    EXPECT_GE(visited, 2);
    EXPECT_EQ(list.Count(), 4u - static_cast<std::size_t>(visited));
    list.IterEnd();
    int backwards = 0;
    while (list.IterPrev(method)) ++backwards;
    EXPECT_EQ(backwards, 4 - visited);
    EXPECT_EQ(method.code, nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Capacity(), 16u);
}

} // namespace
