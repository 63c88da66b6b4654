// The script interpreter: runs a compiled pack in slices.
//
// A run walks frames (the next and last instruction of a block) and a stack of open loops. Both live in
// the script, so a task that waits or whose slice ran out inside a loop resumes with its loops still
// open and a BREAK there still leaves the right loop. Every slice ends at its deadline (10 ms for a task,
// 5000 ms for a routine or a synoptic script) and also after a budget of instructions, so that a script
// cannot hold the program even when the clock does not move (a test's fake clock).

#include "kernel/K2Time.h"
#include "script/Script.h"

#include <algorithm>
#include <limits>

namespace {

// A task that uses up its budget is only suspended and goes on in a later slice; a synchronous
// script that uses up its own ends with EndlessLoop.
constexpr std::uint32_t kTaskInstructionBudget = 20000;
constexpr std::uint32_t kSyncInstructionBudget = 1000000;
// Instructions between two readings of the clock: an instruction takes microseconds, a reading about as
// long, so a slice overruns its deadline by a few microseconds at most.
constexpr std::uint32_t kClockReadEvery = 16;

// Whether the name begins with "My" in any case: a script variable's (the only letters that upper-case to
// "M" and "Y" are "m" and "y").
bool IsVariableName(std::string_view name)
{
    return name.size() >= 2 && (name[0] == 'M' || name[0] == 'm') && (name[1] == 'Y' || name[1] == 'y');
}

} // namespace

// Holds only references, so a runner can be made afresh for each slice: position, open loops and
// result stay in the TScript.
class TScriptRunner {
public:
    TScriptRunner(TScript& script, TScript* context)
        : m_s(script)
        , m_context(context)
    { }

    // Sets up a run without executing anything, which is why the runner needs no context here. The
    // one frame covers the whole pack; an empty pack gives a frame from 0 to -1, which Run drops
    // at once.
    static void Start(TScript& script)
    {
        script.m_depth = 0;
        script.m_loopCount = 0;
        script.m_result.clear();
        TScriptRunner runner(script, nullptr);
        (void)runner.PushFrame(0, static_cast<std::int16_t>(script.m_pack.Count() - 1));
    }

    void Run();

private:
    // m_depth is both the number of open frames and the index of the top one. Slot 0 therefore
    // stays unused, m_frames needs kScriptFrameMax + 1 slots, and at depth 0 there is no frame to
    // move.
    TScript::TFrame& Top() { return m_s.m_frames[static_cast<std::size_t>(m_s.m_depth)]; }
    // Moves the top frame only. Whoever sets where to go on after a block must do it before
    // PushFrame, or the new block would be moved instead.
    void SetNext(int n) { Top().next = static_cast<std::int16_t>(n); }
    bool PushFrame(std::int16_t first, std::int16_t last)
    {
        if (m_s.m_depth >= kScriptFrameMax) return false;
        ++m_s.m_depth;
        Top() = { first, last };
        return true;
    }
    // The loop records the depth of the frame that holds the loop instruction, so it must be
    // pushed before the body's frame.
    bool PushLoop(std::int16_t following)
    {
        if (m_s.m_loopCount >= kScriptLoopMax) return false;
        m_s.m_loops[static_cast<std::size_t>(m_s.m_loopCount++)] = { following, m_s.m_depth };
        return true;
    }
    void PopLoop()
    {
        if (m_s.m_loopCount > 0) --m_s.m_loopCount;
    }
    // The run's state shows the latest error, the instruction keeps its first one. Neither stops
    // the run.
    void Mark(ScriptInstruction& in, TScriptState code)
    {
        m_s.m_runState = code;
        if (in.status == TScriptState::Ok) in.status = code;
    }
    // Run clears the evaluator's error flag before each instruction, so an error found here
    // belongs to this instruction.
    void Checked(ScriptInstruction& in)
    {
        if (EvalLastError()) Mark(in, TScriptState::Evaluation);
    }
    // A missing condition counts as false. After an evaluation error the value is still used, so
    // the script goes on along one of the branches.
    bool Condition(ScriptInstruction& in)
    {
        if (!in.a) return false;
        const bool value = in.a->EvalBoolean(m_s.Variables(), m_context);
        Checked(in);
        return value;
    }
    void Assign(ScriptInstruction& in);
    // Executes one instruction; false ends the run.
    bool Execute(int n, ScriptInstruction& in);

    TScript& m_s;
    TScript* m_context;
};

void TScriptRunner::Assign(ScriptInstruction& in)
{
    // Declared outside the branch because target is a view into it and is read until the end of
    // the method.
    std::string computed;
    std::string_view target;
    if (in.a) {
        computed = in.a->EvalString(m_s.Variables(), m_context);
        Checked(in);
        target = computed;
    } else if (in.text) {
        target = *in.text;
    }
    if (!target.empty() && (target[0] == '.' || target[0] == ':')) {
        TNod* node = m_s.m_context != nullptr ? m_s.m_context->FindPath(target) : nullptr;
        // Tested before the right side is evaluated, so the value expression has no effect when
        // the destination is unknown.
        if (node == nullptr) {
            Mark(in, TScriptState::UnknownDestination);
            return;
        }
        // With no right side a node is given empty text, whereas a variable below keeps its value.
        const std::string value = in.b ? in.b->EvalString(m_s.Variables(), m_context) : std::string();
        Checked(in);
        (void)node->SetValueText(value);
        return;
    }
    if (IsVariableName(target)) {
        TMathArg* variable = m_s.FindVariable(target);
        if (variable == nullptr) {
            Mark(in, TScriptState::UnknownDestination);
            return;
        }
        if (!in.b) return;
        // The variable's kind, not the expression's, decides how the right side is evaluated.
        switch (variable->GetKind()) {
        case TMathArgKind::Digital:
            variable->SetDigital(in.b->EvalBoolean(m_s.Variables(), m_context));
            Checked(in);
            break;
        case TMathArgKind::Analog:
            variable->SetFloat(in.b->EvalFloat(m_s.Variables(), m_context));
            Checked(in);
            break;
        case TMathArgKind::String:
            variable->SetText(in.b->EvalString(m_s.Variables(), m_context));
            Checked(in);
            break;
        default:
            break;
        }
        return;
    }
    // Names of the "M" family other than "My" are left alone; anything else has no destination.
    if (target.size() >= 2 && (target[0] == 'M' || target[0] == 'm')) return;
    Mark(in, TScriptState::UnknownDestination);
}

// After a true return the frames alone decide what runs next, so an instruction whose case leaves
// next untouched is executed again. While relies on this to test its condition after each pass.
bool TScriptRunner::Execute(int n, ScriptInstruction& in)
{
    switch (in.opcode) {
    case TScriptOp::Break:
        if (m_s.m_loopCount > 0) {
            const TScript::TLoop loop = m_s.m_loops[static_cast<std::size_t>(--m_s.m_loopCount)];
            // Drops the blocks opened inside the loop. With a While in frame 2, its body in 3 and
            // an If in 4, a BREAK goes from depth 4 to 2 and continues at the loop's jump3. The
            // minimum keeps it from bringing back frames already left.
            m_s.m_depth = std::min<std::int16_t>(loop.depth, m_s.m_depth);
            if (m_s.m_depth > 0) SetNext(loop.following);
        } else {
            // Outside any loop: nothing to leave.
            SetNext(n + 1);
        }
        return true;
    case TScriptOp::If: {
        // Where to go on after either branch. With jumps 5, 8 and 10, a true condition runs 5 to
        // 7, a false one 8 to 9, and both continue at 10. When jump2 equals jump3, the false
        // branch is an empty frame that Run drops.
        SetNext(in.jump3);
        const bool condition = Condition(in);
        const bool pushed = condition ? PushFrame(in.jump1, static_cast<std::int16_t>(in.jump2 - 1))
                                      : PushFrame(in.jump2, static_cast<std::int16_t>(in.jump3 - 1));
        if (!pushed) {
            m_s.m_runState = TScriptState::MemoryError;
            return false;
        }
        return true;
    }
    case TScriptOp::Repeat:
        // Set on the holding frame before the body's frame covers it, so the run continues at
        // jump3 once the body is done.
        SetNext(in.jump3);
        if (!PushLoop(in.jump3) || !PushFrame(in.jump1, static_cast<std::int16_t>(in.jump3 - 1))) {
            m_s.m_runState = TScriptState::MemoryError;
            return false;
        }
        return true;
    case TScriptOp::Until:
        // A false condition goes back to jump1 inside the same frame, with the loop still open. A
        // missing condition ends the loop instead of repeating it for ever.
        if (in.a && !Condition(in)) {
            SetNext(in.jump1);
        } else {
            SetNext(n + 1);
            PopLoop();
        }
        return true;
    case TScriptOp::While:
        // The holding frame's next stays on this instruction while the body runs, so the condition
        // is tested again when the body's frame ends. Only a false condition moves past the loop.
        if (Condition(in)) {
            if (!PushLoop(in.jump3) || !PushFrame(in.jump1, static_cast<std::int16_t>(in.jump3 - 1))) {
                m_s.m_runState = TScriptState::MemoryError;
                return false;
            }
        } else {
            SetNext(in.jump3);
        }
        return true;
    case TScriptOp::EndWhile:
        // Closes the loop of this pass, since While opens a new one for the next. Otherwise each
        // pass would leave an entry behind until kScriptLoopMax was reached.
        PopLoop();
        SetNext(n + 1);
        return true;
    case TScriptOp::Expression:
        if (in.a) {
            (void)in.a->EvalString(m_s.Variables(), m_context);
            Checked(in);
        }
        SetNext(n + 1);
        return true;
    case TScriptOp::Assign:
        Assign(in);
        SetNext(n + 1);
        return true;
    case TScriptOp::Result:
        if (in.a) {
            // Does not end the run; a later Result replaces this text.
            m_s.m_result = in.a->EvalString(m_s.Variables(), m_context);
            Checked(in);
            if (m_s.m_result.size() > kEvalTextMax) m_s.m_result.resize(kEvalTextMax);
        }
        SetNext(n + 1);
        return true;
    case TScriptOp::Exit:
        // The frames are left open, but the state is not Suspended, so the next ScriptRunTask
        // starts from the top.
        return false;
    case TScriptOp::Wait: {
        std::int64_t seconds = 0;
        if (in.a) {
            seconds = in.a->EvalInteger(m_s.Variables(), m_context);
            Checked(in);
        }
        // Added in 64 bits and then capped, so a huge wait cannot wrap round to a time in the
        // past. At uptime 100 a wait of 5 wakes at 105; a negative wait counts as 0 and only gives
        // up the slice.
        const std::int64_t wake = std::int64_t { Uptime() } + std::max<std::int64_t>(seconds, 0);
        m_s.m_wakeTime
            = static_cast<std::int32_t>(std::min<std::int64_t>(wake, std::numeric_limits<std::int32_t>::max()));
        // Moved on before suspending, or the resumed script would wait again at the same place.
        SetNext(n + 1);
        m_s.m_runState = TScriptState::Suspended;
        return false;
    }
    case TScriptOp::Raz:
        // Also wipes an error marked earlier in this run. With no frame left and a state other
        // than Suspended, the next run is a new one.
        m_s.m_runState = TScriptState::Ok;
        m_s.m_depth = 0;
        return false;
    default: // comments, and anything else
        SetNext(n + 1);
        return true;
    }
}

void TScriptRunner::Run()
{
    MsTimer deadline = kMsTimerStopped;
    MsTimerSet(deadline, m_s.m_synchronous ? kScriptSyncSliceMs : kScriptTaskSliceMs);
    const std::uint32_t budget = m_s.m_synchronous ? kSyncInstructionBudget : kTaskInstructionBudget;
    std::uint32_t done = 0;
    // Errors of an earlier slice leave the run's state here; the status of the instructions
    // concerned still holds them.
    m_s.m_runState = TScriptState::Ok;
    for (;;) {
        if (m_s.m_depth <= 0) return;
        TScript::TFrame& frame = Top();
        // The block is finished: the frame below continues at the next it already holds. At depth
        // 0 the script has ended.
        if (frame.next > frame.last) {
            --m_s.m_depth;
        } else {
            const int n = frame.next;
            ScriptInstruction* in = m_s.m_pack.Item(n);
            if (in == nullptr) {
                m_s.m_runState = TScriptState::MemoryError;
                return;
            }
            if (in->status == TScriptState::NeverRun) in->status = TScriptState::Ok;
            if (in->count < kScriptCountMax) ++in->count;
            SetEvalLastError(false);
            if (!Execute(n, *in)) return;
        }
        // Leaving a frame counts as a step too. The clock is read at steps 16, 32, 48 and so on.
        ++done;
        const bool clockRead = done % kClockReadEvery == 0;
        if (clockRead) (void)ClockPoll();
        if ((clockRead && MsTimerExpired(deadline)) || done >= budget) {
            // The frames and loops are kept, which lets a suspended task resume at the exact
            // instruction.
            m_s.m_runState = m_s.m_synchronous ? TScriptState::EndlessLoop : TScriptState::Suspended;
            return;
        }
    }
}

// Runs one slice from wherever the frames stand. The running flag, the wake time and the call to
// Start are the caller's business.
void ScriptRun(TScript& script, TScript* context)
{
    TScriptRunner runner(script, context);
    runner.Run();
}

namespace {

// Clears the running flag however the run ends.
class TRunningGuard {
public:
    explicit TRunningGuard(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~TRunningGuard() { m_flag = false; }
    // A copy would clear the flag on its own end, while the run was still going on.
    TRunningGuard(const TRunningGuard&) = delete;
    TRunningGuard& operator=(const TRunningGuard&) = delete;

private:
    bool& m_flag;
};

} // namespace

void ScriptRunTask(TScript& script, TScript* context)
{
    // A script that is already running is left alone, since a second run would move the frames of
    // the first.
    if (Uptime() < script.m_wakeTime || script.m_running) return;
    TRunningGuard guard(script.m_running);
    // Only a suspended script keeps its frames. m_runCount therefore counts whole runs, not
    // slices.
    if (script.m_runState != TScriptState::Suspended) {
        if (script.m_runCount < kScriptCountMax) ++script.m_runCount;
        script.m_event = 0;
        TScriptRunner::Start(script);
    }
    ScriptRun(script, context);
    switch (script.m_runState) {
    case TScriptState::EndlessLoop:
    case TScriptState::MemoryError:
        // A synchronous script abandoned at its deadline, or a run out of frames, starts from the top next
        // time.
        script.m_depth = 0;
        return;
    case TScriptState::NeverRun:
    case TScriptState::Ok:
    case TScriptState::Suspended: // resumes where it stopped
    case TScriptState::UnknownDestination:
    case TScriptState::Evaluation:
        return;
    }
}

void TScript::NoteRunTime(std::uint16_t elapsed)
{
    m_lastTime = elapsed;
    // A shortest time of 0 counts as not set, so the next time that is no new longest replaces it.
    if (elapsed > m_longestTime)
        m_longestTime = elapsed;
    else if (elapsed < m_shortestTime || m_shortestTime == 0)
        m_shortestTime = elapsed;
}

TEvalItem ScriptRunRoutine(TScript& script, TPileEvalArg& stack, int top, int base, TScript* context)
{
    // Refused before the arguments are filled in, so a routine that calls itself keeps the
    // variables of its outer run.
    if (script.m_running) return TEvalItem::MakeNothing();
    MsTimer stopwatch = MsTick();
    if (script.m_runCount < kScriptCountMax) ++script.m_runCount;
    TEvalItem answer;
    {
        TRunningGuard guard(script.m_running);
        script.m_event = 0;
        // Shared by all the arguments, so each stack item is used once. With top 7 and base 5, the
        // first argument takes item 7, the next 6, then 5, and a fourth gets empty text. Items
        // that hold no value are passed over.
        int index = top;
        for (TMathArg* v = script.Variables(); v != nullptr; v = v->NextVariable()) {
            if (v->Scope() != TMathScope::Argument) continue;
            TEvalItem item = TEvalItem::MakeNothing();
            bool found = false;
            while (!found && index >= base) {
                item = stack.Peek(index--);
                found = item.IsValue();
            }
            if (!found)
                v->SetText({});
            else if (item.Is(TEvalKind::Digital))
                v->SetDigital(item.Digital());
            else if (item.Is(TEvalKind::Analog))
                v->SetFloat(item.Analog());
            else
                v->SetText(item.TextView());
        }
        TScriptRunner::Start(script);
        ScriptRun(script, context);
        // A routine never resumes: whatever a cut-off run left open is dropped, and the result set
        // so far is the answer.
        script.m_depth = 0;
        answer = TEvalItem::MakeText(script.m_result);
    }
    script.NoteRunTime(MsTimerLap(stopwatch));
    return answer;
}

void ScriptRunSynEvent(TScript& script, std::uint8_t event)
{
    if (script.m_running) return;
    MsTimer stopwatch = MsTick();
    if (script.m_runCount < kScriptCountMax) ++script.m_runCount;
    {
        TRunningGuard guard(script.m_running);
        script.m_event = event;
        TScriptRunner::Start(script);
        // The script serves as its own context here, and its result is not used.
        ScriptRun(script, &script);
        script.m_depth = 0;
    }
    script.NoteRunTime(MsTimerLap(stopwatch));
}
