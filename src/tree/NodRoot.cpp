#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"
#include "tree/NodText.h"

#include <algorithm>
#include <bit>
#include <functional>

// The scheduler keeps the run list in insertion order (the order ticks run in) and, beside it, an
// index of the same nodes by deadline. A pass takes only the entries whose deadline has passed from
// that index and runs them in run-list order, so its cost grows with the number of due nodes, not
// with the size of the tree or of the run list. Deadlines are absolute milliseconds, advanced from
// the kernel's 16-bit tick (which wraps at 60000) one reading at a time.

namespace {

constexpr std::uint16_t kMaxDelayMs = 50000;
// The due wheel: 64 slots of 16 ms, one turn a second. A node due in a later turn stays in its slot when
// the slot is drained and is looked at again a turn later; a short wheel keeps the slots' memory small
// (each keeps the room of its fullest moment).
constexpr unsigned kDueSlotShift = 4;
constexpr std::uint32_t kDueWheelSlots = 64;
constexpr std::uint32_t kDueOverdue = kDueWheelSlots; // m_dueSlot of a node on the overdue list
constexpr std::uint32_t kDueNone = UINT32_MAX; // m_dueSlot of a node in no due list (asleep when in the run list)
// m_tickDue of a sleeping node: later than any pass.
constexpr std::uint64_t kTickAsleep = UINT64_MAX;
// m_dueSlot of a node the pass in progress took from the due index to run: it leaves that state without
// moving another node (see TNodRoot::Run).
constexpr std::uint32_t kDueInPass = kDueWheelSlots + 1;
constexpr std::uint64_t kStatWindowMs = 10000;
// How far ahead a walk over due nodes fetches the next ones' memory.
constexpr std::size_t kFetchAhead = 16;

// The kernel's time base: the tick and the time of the main loop's last clock reading.
class TKernelTreeClock final : public TTreeClock {
public:
    std::uint16_t MsTick() override { return ::MsTick(); }
    std::int32_t Now() override { return ::Now(); }
    std::int32_t UtcToLocal(std::int32_t utc) override { return ::UtcToLocal(utc); }
};

} // namespace

TTreeClock& KernelTreeClock()
{
    // Holds no state: it reads the current kernel context's clock at every call.
    static TKernelTreeClock clock;
    return clock;
}

DORVAN_NOD_CLASS_DEF(TNodRoot, TNodFolder, ClassInfoDefault(0, 1))

TNodRootOwner TNodRoot::Create(bool interactive, TNodEventHandler handler)
{
    TNodOwner owner = CreateDetached(StaticClass(), ":");
    auto* root = static_cast<TNodRoot*>(owner.release());
    TNodRootOwner result(root);
    root->m_nodeCount = 1;
    root->m_eventHandler = std::move(handler);
    root->m_interactive = interactive;
    root->m_runList.reserve(1024);
    return result;
}

TNodRoot::~TNodRoot() = default;

void TNodRoot::SetClock(TTreeClock& clock)
{
    m_clock = &clock;
    m_clockSynced = false;
}

void TNodRoot::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    if (kind == TNodCommand::Create) UpdateClock();
    if (kind == TNodCommand::Destroy) {
        // Every node left the list when it was freed; from now on TickEnable does nothing.
        Check(m_dueCount == 0, "run list still holds nodes at the root's destruction");
        m_hasRunList = false;
        m_runList.clear();
        m_runListHoles = 0;
    }
}

void TNodRoot::SetConfigName(std::string_view name) { m_configName = NodText::Cut(name, 63); }
void TNodRoot::SetConfigText(std::string_view text) { m_configText = NodText::Cut(text, 255); }

void TNodRoot::UpdateClock()
{
    std::int32_t now = m_clock->Now();
    if (now == m_clockUtc) return;
    m_clockUtc = now;
    m_clockLocal = m_clock->UtcToLocal(now);
    DateRec date = SecondsToDate(m_clockLocal);
    m_clockDate = { date.year, date.month, date.day, date.hour, date.minute, date.second };
}

std::uint64_t TNodRoot::NowMs()
{
    std::uint16_t tick = m_clock->MsTick();
    if (!m_clockSynced) {
        m_clockSynced = true;
    } else {
        m_nowMs += static_cast<std::uint64_t>(TickDistance(m_lastTick, tick));
    }
    m_lastTick = tick;
    return m_nowMs;
}

std::size_t TNodRoot::DueCount() const
{
    auto* self = const_cast<TNodRoot*>(this);
    const std::uint64_t now = self->NowMs();
    self->DueDrain(now);
    std::size_t n = m_dueOverdue.size() + m_dueInPass;
    if (!m_dueWheel.empty())
        for (const TNod* node : m_dueWheel[(now >> kDueSlotShift) % kDueWheelSlots])
            if (node->m_tickDue <= now) ++n;
    return n;
}

// ---- run list -------------------------------------------------------------------------------------

void TNodRoot::RunListAdd(TNod& node)
{
    node.m_runIndex = static_cast<std::int32_t>(m_runList.size());
    m_runList.push_back(&node);
    DueInsert(node);
}

void TNodRoot::RunListRemove(TNod& node)
{
    DueRemove(node);
    m_runList[static_cast<std::size_t>(node.m_runIndex)] = nullptr;
    ++m_runListHoles;
    node.m_runIndex = -1;
}

void TNodRoot::DueInsert(TNod& node)
{
    if (m_dueWheel.empty()) m_dueWheel.resize(kDueWheelSlots);
    const std::uint64_t slot = node.m_tickDue >> kDueSlotShift;
    std::vector<TNod*>& list = slot < m_dueWheelSlot ? m_dueOverdue : m_dueWheel[slot % kDueWheelSlots];
    node.m_dueSlot = slot < m_dueWheelSlot ? kDueOverdue : static_cast<std::uint32_t>(slot % kDueWheelSlots);
    node.m_duePos = static_cast<std::uint32_t>(list.size());
    list.push_back(&node);
    ++m_dueCount;
}

void TNodRoot::DueRemove(TNod& node)
{
    if (node.m_dueSlot == kDueNone) return;
    if (node.m_dueSlot == kDueInPass) {
        node.m_dueSlot = kDueNone;
        --m_dueInPass;
        --m_dueCount;
        return;
    }
    std::vector<TNod*>& list = node.m_dueSlot == kDueOverdue ? m_dueOverdue : m_dueWheel[node.m_dueSlot];
    Check(node.m_duePos < list.size() && list[node.m_duePos] == &node, "run-list node missing from the due index");
    TNod* last = list.back();
    if (last != &node) {
        list[node.m_duePos] = last;
        last->m_duePos = node.m_duePos;
        ++NodWorkCounts().dueNodesRead;
    }
    list.pop_back();
    node.m_dueSlot = kDueNone;
    --m_dueCount;
}

// Moves the due nodes of the slots that lie wholly before `now` to the overdue list; a node of a later turn
// of the wheel stays in its slot. After a stall of more than a turn the wheel is swept once.
void TNodRoot::DueDrain(std::uint64_t now)
{
    const std::uint64_t nowSlot = now >> kDueSlotShift;
    if (nowSlot <= m_dueWheelSlot || m_dueWheel.empty()) {
        m_dueWheelSlot = std::max(m_dueWheelSlot, nowSlot);
        return;
    }
    const std::uint64_t first = nowSlot - m_dueWheelSlot > kDueWheelSlots ? nowSlot - kDueWheelSlots : m_dueWheelSlot;
    const std::uint64_t limit = nowSlot << kDueSlotShift;
    for (std::uint64_t slot = first; slot < nowSlot; ++slot) {
        std::vector<TNod*>& list = m_dueWheel[slot % kDueWheelSlots];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i + kFetchAhead < list.size()) __builtin_prefetch(&list[i + kFetchAhead]->m_tickDue);
            TNod* node = list[i];
            ++NodWorkCounts().dueNodesRead;
            if (node->m_tickDue >= limit) {
                node->m_duePos = static_cast<std::uint32_t>(kept);
                list[kept++] = node;
                continue;
            }
            node->m_dueSlot = kDueOverdue;
            node->m_duePos = static_cast<std::uint32_t>(m_dueOverdue.size());
            m_dueOverdue.push_back(node);
        }
        list.resize(kept);
    }
    m_dueWheelSlot = nowSlot;
}

void TNodRoot::DueSet(TNod& node, std::uint64_t due)
{
    if (node.m_runIndex < 0) {
        node.m_tickDue = due;
        return;
    }
    DueRemove(node);
    node.m_tickDue = due;
    DueInsert(node);
    // A node made due by a tick earlier in this pass runs in this pass when its entry is still ahead.
    auto index = static_cast<std::size_t>(node.m_runIndex);
    if (m_inPass && due <= m_passNow && index > m_passIndex && index < m_passEnd)
        m_passQueue[index / 64] |= std::size_t { 1 } << (index % 64);
}

void TNodRoot::PassReturn(TNod& node)
{
    if (node.m_dueSlot != kDueInPass) return;
    node.m_dueSlot = kDueNone;
    --m_dueInPass;
    --m_dueCount;
    DueInsert(node);
}

void TNodRoot::PackRunList()
{
    if (m_runListHoles == 0) return;
    std::size_t out = 0;
    for (TNod* node : m_runList) {
        if (node == nullptr) continue;
        node->m_runIndex = static_cast<std::int32_t>(out);
        m_runList[out++] = node;
    }
    m_runList.resize(out);
    m_runListHoles = 0;
}

void TNod::TickEnable(bool on)
{
    TNodRoot* root = m_root;
    if (root == nullptr || !root->m_hasRunList) return;
    if (on && m_state != TNodState::Stopped && m_state != TNodState::Destroyed && !m_freeing) {
        m_longestRun = 0;
        m_runCount = 0;
        std::uint64_t now = root->NowMs();
        if (m_runIndex < 0) {
            m_tickDue = now;
            root->RunListAdd(*this);
        } else {
            root->DueSet(*this, now);
        }
        return;
    }
    if (m_runIndex >= 0) root->RunListRemove(*this);
}

void TNod::TickIn(std::uint16_t ms)
{
    TNodRoot* root = m_root;
    if (root == nullptr) return;
    std::uint64_t due = root->NowMs() + std::min(ms, kMaxDelayMs);
    root->DueSet(*this, due);
}

void TNod::TickEvery(std::uint16_t ms, std::uint64_t& due)
{
    TNodRoot* root = m_root;
    if (root == nullptr) return;
    const std::uint64_t now = root->NowMs();
    const std::uint64_t period = std::min(ms, kMaxDelayMs);
    due = due != 0 && due <= now && now < due + period ? due + period : now + period;
    root->DueSet(*this, due);
}

void TNod::TickSleep()
{
    TNodRoot* root = m_root;
    if (root == nullptr || m_runIndex < 0) return;
    root->DueRemove(*this);
    m_tickDue = kTickAsleep;
}

bool TNod::TickAsleep() const { return m_runIndex >= 0 && m_dueSlot == kDueNone; }

void TNod::TickWake()
{
    TNodRoot* root = m_root;
    if (root == nullptr || !TickAsleep()) return;
    root->DueSet(*this, root->NowMs());
}

// ---- the scheduler pass -----------------------------------------------------------------------------

void TNodRoot::Run()
{
    // A tick that ran the scheduler again would tick nodes inside their own ticks; the pass is not
    // re-entered.
    if (m_inPass) return;
    if (!m_started) {
        m_started = true;
        Command(TNodCommand::Start);
        m_resetStats = true;
        return;
    }
    m_currentNode = nullptr; // a node left current by a failed tick
    ReapDoomed();
    // BLOB data read in one pass does not survive into the next.
    QodBlobBufferReset();
    if (m_hasRunList) {
        UpdateClock();
        std::uint64_t now = NowMs();
        m_passStart = now;
        m_passNow = now;
        m_passEnd = m_runList.size();
        m_passIndex = 0;
        // A bit per run-list entry due in this pass: walking the bits in order costs a word per 64 entries,
        // where ordering the due entries in a heap cost a logarithm of their count each.
        const std::size_t words = (m_passEnd + 63) / 64;
        m_passQueue.assign(words, 0);
        DueDrain(now);
        // The due nodes leave the index for the pass (the overdue list whole, the current slot's due ones) and
        // are marked so: re-armed by its tick, a node then leaves that mark in place, where taking it out of a
        // list moved that list's last node into its place, a write to another node's memory, spread over the
        // whole tree, for every tick. A node its tick does not re-arm goes back to the index after its tick.
        auto take = [this](TNod* node) {
            ++NodWorkCounts().dueNodesRead;
            auto index = static_cast<std::size_t>(node->m_runIndex);
            node->m_dueSlot = kDueInPass;
            ++m_dueInPass;
            m_passQueue[index / 64] |= std::size_t { 1 } << (index % 64);
        };
        for (std::size_t i = 0; i < m_dueOverdue.size(); ++i) {
            if (i + kFetchAhead < m_dueOverdue.size()) __builtin_prefetch(&m_dueOverdue[i + kFetchAhead]->m_runIndex);
            take(m_dueOverdue[i]);
        }
        m_dueOverdue.clear();
        if (!m_dueWheel.empty()) {
            // A slot holds nodes spread over the whole tree: each one's deadline is fetched a few nodes ahead.
            std::vector<TNod*>& slot = m_dueWheel[(now >> kDueSlotShift) % kDueWheelSlots];
            std::size_t kept = 0;
            for (std::size_t i = 0; i < slot.size(); ++i) {
                if (i + kFetchAhead < slot.size()) __builtin_prefetch(&slot[i + kFetchAhead]->m_tickDue);
                TNod* node = slot[i];
                if (node->m_tickDue <= now) {
                    take(node);
                    continue;
                }
                ++NodWorkCounts().dueNodesRead;
                node->m_duePos = static_cast<std::uint32_t>(kept);
                slot[kept++] = node;
            }
            slot.resize(kept);
        }
        static_assert(sizeof(std::size_t) * 8 == 64, "the pass's bits are 64 a word");
        m_inPass = true;
        // The nodes of the word after next are fetched while this word's run: a tick reads its node's class
        // and state, spread over the whole tree.
        auto fetch = [this](std::size_t word) {
            for (std::size_t bits = m_passQueue[word]; bits != 0; bits &= bits - 1) {
                const TNod* node = m_runList[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
                if (node == nullptr) continue;
                __builtin_prefetch(node);
                __builtin_prefetch(&node->m_tickDue);
            }
        };
        for (std::size_t word = 0; word < 2 && word < words; ++word) fetch(word);
        for (std::size_t word = 0; word < words; ++word) {
            if (word + 2 < words) fetch(word + 2);
            // Read again after each tick: a tick may mark a node further in this word.
            while (m_passQueue[word] != 0) {
                const std::size_t bits = m_passQueue[word];
                m_passQueue[word] = bits & (bits - 1);
                const std::size_t index = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                m_passIndex = index;
                TNod* node = m_runList[index];
                if (node == nullptr || node->m_tickDue > m_passNow) continue;
                // An expired timer reads as stopped: due again at every pass until re-armed.
                if (node->m_dueSlot == kDueInPass)
                    node->m_tickDue = 0;
                else
                    DueSet(*node, 0);
                if (node->m_state != TNodState::Running) {
                    PassReturn(*node);
                    continue;
                }
                m_currentNode = node;
                ++NodWorkCounts().ticksRun;
                std::uint64_t started = NowMs();
                try {
                    node->StateChanged(TNodCommand::Tick);
                } catch (...) {
                    // The exception box names the node that failed, so it stays current until the next pass
                    // or its own destruction; the scheduler must run again all the same, with every node the
                    // pass took and did not run back in the index.
                    if (m_runList[index] == node) PassReturn(*node);
                    for (std::size_t rest = word; rest < words; ++rest)
                        for (std::size_t bits = m_passQueue[rest]; bits != 0; bits &= bits - 1)
                            if (TNod* left = m_runList[rest * 64 + static_cast<std::size_t>(std::countr_zero(bits))])
                                PassReturn(*left);
                    m_inPass = false;
                    throw;
                }
                m_currentNode = nullptr;
                if (m_runList[index] != node) continue; // removed or freed by its own tick
                PassReturn(*node);
                if (node->m_runCount < kRunCountLimit) ++node->m_runCount;
                std::uint64_t took = NowMs() - started;
                auto took16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(took, 0xFFFF));
                if (took16 > node->m_longestRun) node->m_longestRun = took16;
            }
        }
        m_inPass = false;
        if (m_resetStats) {
            for (TNod* node : m_runList) {
                if (node == nullptr) continue;
                node->m_longestRun = 0;
                node->m_runCount = 0;
            }
        }
        std::uint64_t end = NowMs();
        if (!m_resetStats) {
            std::uint64_t lap = end - m_passStart;
            m_lastCycle = lap >= kMaxDelayMs ? 0xFFFF : static_cast<std::uint16_t>(lap);
            m_minCycle = std::min(m_minCycle, m_lastCycle);
            m_maxCycle = std::max(m_maxCycle, m_lastCycle);
            ++m_passCount;
            if (end >= m_statTimer) {
                PackRunList();
                m_meanCycle = static_cast<std::uint16_t>(10000 / m_passCount);
                m_passCount = 0;
                m_statTimer = end + kStatWindowMs;
            }
        }
    }
    if (m_resetStats) {
        m_resetStats = false;
        m_minCycle = 10000;
        m_maxCycle = 0;
        m_passCount = 0;
        m_meanCycle = 0;
        m_passStart = NowMs();
        m_statTimer = m_passStart + kStatWindowMs;
    }
}

// ---- events of a mirror tree and edit requests ---------------------------------------------------------

void TNodRoot::PostEvent(TNod* node, std::uint8_t kind, std::int32_t value, std::string_view text)
{
    if (!m_eventHandler || node == nullptr) return;
    TNodEvent event { kind, node, value, NodText::Cut(text, 255) };
    m_eventHandler(event);
}

void TNodRoot::ReapDoomed()
{
    if (m_inPass) return;
    while (!m_doomed.empty()) {
        TNod* node = m_doomed.back();
        m_doomed.pop_back();
        node->m_doomed = false;
        // Freeing a node also takes its marked descendants out of the list.
        if (TNod* parent = node->Parent()) parent->FreeChild(*node);
    }
}

bool TNodRoot::RequestDelete(TNod& node, bool silent)
{
    if (m_interactive && !silent && m_dialogs != nullptr) {
        std::string question = NodText::Concat({ StoreText(23922), " \"", node.GetRootPath(), "\" ?" });
        if (!m_dialogs->Confirm(question)) return false;
    }
    PostEvent(&node, NodEvent::kDelete, 0, {});
    return true;
}

bool TNodRoot::RequestRename(TNod& node, std::string_view newName)
{
    std::string name = NodText::CleanName(newName);
    if (m_interactive && name.empty()) {
        if (m_dialogs == nullptr) return false;
        std::string answer = node.GetName();
        if (!m_dialogs->Input(StoreText(24050), answer, 255)) return false;
        name = NodText::CleanName(answer);
    }
    if (name == node.GetName()) return false;
    PostEvent(&node, NodEvent::kRename, 0, name);
    return true;
}

bool TNodRoot::RequestDuplicate(TNod& node, std::string_view newName, std::string_view questionText)
{
    std::string name = NodText::CleanName(newName);
    if (m_interactive && name.empty()) {
        if (!questionText.empty()) {
            if (m_dialogs == nullptr) return false;
            std::string answer = node.GetName();
            if (!m_dialogs->Input(questionText, answer, 255)) return false;
            name = NodText::CleanName(answer);
        } else if (node.Parent() != nullptr) {
            std::string own = node.GetName();
            std::string stem = own.substr(0, own.find('_'));
            name = node.Parent()->UniqueChildName(stem + "_");
        }
    }
    if (name == node.GetName()) return false;
    PostEvent(&node, NodEvent::kDuplicate, 0, name);
    return true;
}

bool TNodRoot::RequestCreate(TNod& parent, std::string_view newName, std::int32_t classCode)
{
    std::string name = NodText::CleanName(newName);
    if (m_interactive && name.empty()) {
        if (m_dialogs == nullptr) return false;
        std::string answer;
        if (!m_dialogs->Input(StoreText(24169), answer, 255)) return false;
        name = NodText::CleanName(answer);
    }
    if (parent.ChildByName(name) != nullptr) return false;
    PostEvent(&parent, NodEvent::kCreate, classCode, name);
    return true;
}

bool TNodRoot::RequestEnable(TNod* node, bool on)
{
    if (node == nullptr) return false;
    PostEvent(node, on ? NodEvent::kEnable : NodEvent::kDisable, 0, {});
    return true;
}
