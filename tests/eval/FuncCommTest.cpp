// The Communication group over the line of a script driver's task: what the task reads from and queues
// into the two buffers of its line while it runs, and what the functions answer outside such a run.

#include "eval/FuncTestSupport.h"
#include "kernel/K2Buffer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace functest;

namespace {

class FuncCommTest : public ::testing::Test {
protected:
    void SetUp() override { Attach(""); }

    // Installs a line whose receive buffer holds `received`, as a driver does for one run of its script.
    void Attach(std::string_view received, char lineEnd = 13)
    {
        m_rx.Clear();
        m_rx.AddStr(received);
        CommContextInit(lineEnd, &m_rx, &m_tx, m_line);
        m_line.connected = true;
    }

    TBuffer m_rx { 100, 100 };
    TBuffer m_tx { 20, 20 };
    // The task's own record, the functions' line for as long as the test runs (one run of the task).
    TEvalCommContext m_line;
    std::optional<TEvalLineScope> m_run { std::in_place, m_line };
};

TEST_F(FuncCommTest, ReceivedBytesAreTakenByCharStringAndLine)
{
    Attach("ab\rc");
    ExpectTexts({
        { "RxSize", A(4) },
        { "RxLine", T("ab") },
        { "RxSize", A(1) },
        { "RxLine", T("") }, // no line end yet: nothing taken
        { "RxChar", T("c") },
        { "RxChar", T("") },
    });
    Attach("abc");
    ExpectTexts({ { "RxLine", T("") }, { "RxString", T("abc") }, { "RxSize", A(0) } });
    EXPECT_EQ(m_rx.Size(), 0U);
}

// A running script whose current BLOB the test holds.
class TBlobScript : public TEvalScript {
public:
    bool TakeFirstInit() override { return false; }
    TBuffer* CurrentBLOB() override { return blob; }
    TBuffer* blob = nullptr;
};

TEST_F(FuncCommTest, RxBLOBMovesALineWithItsEndIntoTheScriptsBLOB)
{
    TBuffer current;
    current.AddStr("old");
    TBlobScript script;
    script.blob = &current;
    Attach("ab\rc");
    ExpectTexts({ { "RxBLOB", D(true) } }, nullptr, nullptr, &script);
    EXPECT_EQ(current.ToString(), "ab\r");
    EXPECT_EQ(m_rx.ToString(), "c");
    ExpectTexts({ { "RxBLOB", D(false) } }, nullptr, nullptr, &script); // no line end: nothing moves
    EXPECT_EQ(current.ToString(), "ab\r");
    EXPECT_EQ(m_rx.ToString(), "c");
    Attach("x\r");
    script.blob = nullptr;
    ExpectTexts({ { "RxBLOB", D(false) } }, nullptr, nullptr, &script); // no current BLOB
    ExpectTexts({ { "RxBLOB", D(false) } }); // outside scripts
    EXPECT_EQ(m_rx.ToString(), "x\r");
}

TEST_F(FuncCommTest, LineEndIsTheDriversCharacter)
{
    Attach("one;two;", ';');
    ExpectTexts({ { "RxLine", T("one") }, { "RxLine", T("two") }, { "RxLine", T("") } });
}

TEST_F(FuncCommTest, LongReceptionsComeOutInTextsOf255WithoutLoss)
{
    const std::string line = std::string(300, 'a') + std::string(10, 'b');
    Attach(line + "\rnext");
    ExpectCalls({
        { "RxLine", {}, T(std::string(255, 'a')) },
        { "RxLine", {}, T(std::string(45, 'a') + std::string(10, 'b')) },
        { "RxString", {}, T("next") },
    });
    Attach(std::string(300, 'z'));
    ExpectCalls({ { "RxString", {}, T(std::string(255, 'z')) }, { "RxSize", {}, A(45) } });
}

TEST_F(FuncCommTest, QueuedTextsFitTheSendBuffer)
{
    ExpectTexts({
        { "TxString('abc')", D(true) },
        { "TxLine('x')", D(true) },
        { "TxSize", A(5) },
    });
    EXPECT_EQ(m_tx.ToString(), "abcx\r");
    const double free = CallWith("TxFree", {}).Analog();
    EXPECT_EQ(free, static_cast<double>(m_tx.Capacity() - 5));
    // A text larger than the room left is refused whole, so the buffer keeps the size it was given.
    const std::string tooLong(static_cast<std::size_t>(free) + 1, 'y');
    ExpectCalls({ { "TxString", { T(tooLong) }, D(false) }, { "TxSize", {}, A(5) } });
    ExpectTexts({ { "TxClear", D(true) }, { "TxSize", A(0) }, { "TxString", D(true) } });
}

TEST_F(FuncCommTest, ConnectionStateAndCloseRequest)
{
    Attach("xy");
    ExpectCalls({
        { "Connected", {}, D(true) },
        { "RxFree", {}, A(static_cast<double>(m_rx.Capacity() - 2)) },
        { "RxClear", {}, D(true) },
        { "RxSize", {}, A(0) },
    });
    EXPECT_FALSE(m_line.closeRequest);
    ExpectTexts({ { "Disconnect", D(true) } });
    EXPECT_TRUE(m_line.closeRequest);
    m_line.connected = false;
    ExpectTexts({ { "Connected", D(false) }, { "Disconnect", D(false) } });
}

TEST_F(FuncCommTest, WithoutLineTheyAnswerFalseZeroOrEmpty)
{
    m_rx.AddStr("abc\r");
    // A task whose line has no buffers, then no task run at all: the functions find no line either way.
    for (const bool running : { true, false }) {
        SCOPED_TRACE(running ? "a task without line" : "outside a task's run");
        CommContextClear(m_line);
        if (!running) m_run.reset();
        ExpectTexts({
            { "Connected", D(false) },
            { "Disconnect", D(false) },
            { "RxSize", A(0) },
            { "RxFree", A(0) },
            { "RxClear", D(false) },
            { "RxChar", T("") },
            { "RxString", T("") },
            { "RxLine", T("") },
            { "RxBLOB", D(false) },
            { "TxSize", A(0) },
            { "TxFree", A(0) },
            { "TxClear", D(false) },
            { "TxString('a')", D(false) },
            { "TxLine('a')", D(false) },
        });
        EXPECT_EQ(m_rx.ToString(), "abc\r");
        EXPECT_TRUE(m_tx.IsEmpty());
        EXPECT_FALSE(m_line.closeRequest);
    }
    EXPECT_EQ(EvalCommContext(), nullptr);
}

TEST(FuncCommContextTest, InitNeedsBothBuffers)
{
    TBuffer rx;
    TBuffer tx;
    TEvalCommContext record;
    record.connected = true;
    record.closeRequest = true;
    CommContextInit('\n', &rx, &tx, record);
    EXPECT_TRUE(record.valid);
    EXPECT_EQ(record.lineEnd, '\n');
    EXPECT_EQ(record.rxBuffer, &rx);
    EXPECT_EQ(record.txBuffer, &tx);
    EXPECT_FALSE(record.connected);
    EXPECT_FALSE(record.closeRequest);
    CommContextInit('\n', &rx, nullptr, record);
    EXPECT_FALSE(record.valid);
    EXPECT_EQ(record.lineEnd, 0);
    EXPECT_EQ(record.rxBuffer, nullptr);
    CommContextInit('\n', &rx, &tx, record);
    CommContextClear(record);
    EXPECT_FALSE(record.valid);
    EXPECT_EQ(record.txBuffer, nullptr);
}

} // namespace
