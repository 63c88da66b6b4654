#include "platform/os/Check.h"
#include "tree/Nod.h"
#include "tree/NodText.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Change notification and the subscriber list. A subscriber list may change while it is walked (a
// subscriber may unsubscribe itself or others, or subscribe new ones): a removal during a walk leaves
// an empty entry that the walk skips, and the list is compacted, or freed when empty, once no walk is
// running.

// ---- the subscriber list ------------------------------------------------------------------------------

std::uint32_t TNod::TSubscriberList::Find(const TNodSubscriber* subscriber) const
{
    for (std::uint32_t i = 0; i < size; ++i)
        if (data[i] == subscriber) return i;
    return size;
}

void TNod::TSubscriberList::PushBack(TNodSubscriber* subscriber)
{
    if (size == capacity) {
        // Grown by half (an array of its own from the first spill on); a walk re-reads `data` after each call,
        // so a subscription made from inside a call is safe.
        const std::uint32_t grown = capacity + capacity / 2 + 1;
        auto larger = std::make_unique<TNodSubscriber*[]>(grown);
        std::copy(data, data + size, larger.get());
        spill = std::move(larger);
        data = spill.get();
        capacity = grown;
    }
    data[size++] = subscriber;
}

void TNod::TSubscriberList::EraseAt(std::uint32_t index)
{
    std::copy(data + index + 1, data + size, data + index);
    data[--size] = nullptr;
}

void TNod::TSubscriberList::EraseHoles()
{
    TNodSubscriber** kept = std::remove(data, data + size, nullptr);
    std::fill(kept, data + size, nullptr);
    size = static_cast<std::uint32_t>(kept - data);
    holes = 0;
}

TNodSubscriber::~TNodSubscriber()
{
    // Leave every node still watched, silently: this object is already half destroyed.
    std::vector<TNod*> targets;
    targets.swap(m_targets);
    for (TNod* target : targets) {
        auto* list = target->m_subscribers.get();
        if (list == nullptr) continue;
        const std::uint32_t at = list->Find(this);
        if (at != list->size) target->DropSubscriberEntry(at);
    }
}

void TNod::DropSubscriberEntry(std::size_t index)
{
    TSubscriberList& list = *m_subscribers;
    if (list.walking > 0) {
        list.data[index] = nullptr;
        ++list.holes;
        return;
    }
    list.EraseAt(static_cast<std::uint32_t>(index));
    if (list.empty()) m_subscribers.reset();
}

void TNod::CallSubscribers(TNod& node, TNodReason reason)
{
    TSubscriberList* list = m_subscribers.get();
    if (list == nullptr) return;
    ++list->walking;
    // A value with many readers (thousands of links) finds each cold. The walk fetches ahead in stages: the
    // subscriber three calls ahead, the node of the one two ahead (read from its subscriber part, fetched one
    // call earlier), the parent of the next one's node (a link's holder, which its call writes). The calls
    // may change the list: everything is read again after each.
    for (std::uint32_t i = 0; i < list->size; ++i) {
        TNodSubscriber* const* entries = list->data;
        const std::uint32_t size = list->size;
        if (i + 3 < size) __builtin_prefetch(entries[i + 3]);
        if (i + 2 < size && entries[i + 2] != nullptr) __builtin_prefetch(entries[i + 2]->m_readAhead);
        if (i + 1 < size && entries[i + 1] != nullptr) {
            if (const TNod* ahead = entries[i + 1]->m_readAhead) __builtin_prefetch(ahead->m_parent);
        }
        TNodSubscriber* s = entries[i];
        if (s != nullptr) s->NodNotify(node, reason);
    }
    if (--list->walking == 0 && list->holes > 0) {
        list->EraseHoles();
        if (list->empty()) m_subscribers.reset();
    }
}

void TNod::ReverseCallSubscribersDestroyed()
{
    // Last subscribed first; each entry is dropped before its call so that the subscriber sees a list
    // without itself and may do as it likes with the rest.
    while (m_subscribers) {
        TSubscriberList& list = *m_subscribers;
        std::size_t i = list.size;
        while (i > 0 && list.data[i - 1] == nullptr) --i;
        if (i == 0) {
            if (list.walking == 0) m_subscribers.reset();
            break;
        }
        TNodSubscriber* s = list.data[i - 1];
        std::erase(s->m_targets, this);
        DropSubscriberEntry(i - 1);
        s->NodNotify(*this, TNodReason::Unsubscribed);
    }
}

bool TNod::Subscribe(TNodSubscriber& subscriber)
{
    if (m_state == TNodState::Stopped || m_freeing) return false;
    if (!m_subscribers) m_subscribers = std::make_unique<TSubscriberList>();
    if (m_subscribers->Find(&subscriber) != m_subscribers->size) return false;
    m_subscribers->PushBack(&subscriber);
    subscriber.m_targets.push_back(this);
    subscriber.NodNotify(*this, TNodReason::Subscribed);
    return true;
}

void TNod::Unsubscribe(TNodSubscriber& subscriber)
{
    if (!m_subscribers) return;
    const std::uint32_t at = m_subscribers->Find(&subscriber);
    if (at == m_subscribers->size) return;
    std::erase(subscriber.m_targets, this);
    DropSubscriberEntry(at);
    subscriber.NodNotify(*this, TNodReason::Unsubscribed);
}

TNodSubscriber* TNod::GetSubscriber(int position) const
{
    if (!m_subscribers || position < 1) return nullptr;
    int n = 0;
    for (TNodSubscriber* s : *m_subscribers)
        if (s != nullptr && ++n == position) return s;
    return nullptr;
}

std::size_t TNod::SubscriberCount() const
{
    if (!m_subscribers) return 0;
    return m_subscribers->size - m_subscribers->holes;
}

bool TNod::NextSubscriberOfClass(const TNodClass& cls, TNod*& node)
{
    node = nullptr;
    if (!m_subscribers) return false;
    while (true) {
        TNodSubscriber* s = GetSubscriber(++m_subscriberScan);
        if (s == nullptr) return false;
        TNod* standsFor = s->SubscriberNod();
        if (standsFor == nullptr) return false;
        if (standsFor->IsOfClass(cls)) {
            node = standsFor;
            return true;
        }
    }
}

// ---- notification ------------------------------------------------------------------------------------

void TNod::PropChangedAsItself()
{
    // PropChanged tells "the node itself" by the ID 0. A node whose name is not stored (a property, named
    // by its ID) answers another name meanwhile: the name is lent, and no path is kept while it is
    // (TNod::PathStamp).
    const std::int32_t id = m_id;
    TNodRoot* lender = id != 0 && StoredName() == nullptr ? m_root : nullptr;
    if (lender != nullptr) ++lender->m_namesLent;
    m_id = 0;
    PropChanged(*this);
    if (m_id != 0) PathsChanged(); // given an ID meanwhile: taking the own one back is a rename
    m_id = id;
    if (lender != nullptr) --lender->m_namesLent;
}

bool TNod::PropChangedIsBase()
{
#if defined(__GNUC__) && !defined(__clang__)
    // GCC gives the function a virtual resolves to for an object (its bound member pointer converted): the
    // node's own is compared with a plain TNod's, made here (once per node made, never in a cycle).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
    using TReaction = void (*)(TNod*, TNod&);
    TNod plain;
    return reinterpret_cast<TReaction>(this->*(&TNod::PropChanged))
        == reinterpret_cast<TReaction>(plain.*(&TNod::PropChanged));
#pragma GCC diagnostic pop
#else
    return false;
#endif
}

void TNod::Changed()
{
    if ((m_notifyFlags & (kNotifyInProgress | kNotifyMuted)) != 0) return;
    if (m_state == TNodState::Running) {
        // The subscriber list is wanted last: fetched while the reactions run.
        __builtin_prefetch(m_subscribers.get());
        m_notifyFlags |= kNotifyInProgress;
        if (m_root != nullptr) m_changeStamp = static_cast<std::uint32_t>(m_root->ClockLocal());
        // A reaction known to be TNod's own does nothing: neither it nor its node is fetched.
        if ((m_quiet & kQuietSelf) == 0) PropChangedAsItself();
        if (m_parent != nullptr && (m_quiet & kQuietParent) == 0) m_parent->PropChanged(*this);
        CallSubscribers(*this, TNodReason::Changed);
        if (TNodStructureLog* log = m_root != nullptr ? m_root->Context().StructureLog() : nullptr)
            log->NodChanged(*this);
        m_notifyFlags &= static_cast<std::uint8_t>(~kNotifyInProgress);
        return;
    }
    if (m_state == TNodState::Passive) {
        if (m_root != nullptr) {
            m_root->UpdateClock();
            m_changeStamp = static_cast<std::uint32_t>(m_root->ClockLocal());
            m_root->PostChanged(*this);
        }
        CallSubscribers(*this, TNodReason::Changed);
    }
}

bool TNod::Announces() const
{
    return (m_notifyFlags & (kNotifyInProgress | kNotifyMuted)) == 0
        && (m_state == TNodState::Running || m_state == TNodState::Passive);
}

void TNod::ChangedForce()
{
    bool wasInProgress = (m_notifyFlags & kNotifyInProgress) != 0;
    m_notifyFlags &= static_cast<std::uint8_t>(~kNotifyInProgress);
    Changed();
    if (wasInProgress) m_notifyFlags |= kNotifyInProgress;
}

void TNod::SetMuted(bool on)
{
    if (on)
        m_notifyFlags |= kNotifyMuted;
    else
        m_notifyFlags &= static_cast<std::uint8_t>(~kNotifyMuted);
}

void TNod::ChangedById(std::int32_t id)
{
    if (TNod* node = ChildById(id)) node->Changed();
}

bool TNod::AnnouncesById(std::int32_t id)
{
    const TNod* node = ChildById(id);
    return node != nullptr && node->Announces();
}

void TNod::NotifyProp(std::int32_t id)
{
    if (id != 0) {
        if (TNod* child = ChildById(id)) PropChanged(*child);
        return;
    }
    PropChangedAsItself();
}

namespace {

// Stores a value that differs from the field and announces it through the property's ID.
template <class T> void UpdateIfDifferent(TNod& self, std::int32_t id, T value, T& field)
{
    if (value == field) return;
    field = std::move(value);
    self.ChangedById(id);
}

} // namespace

void TNod::UpdateBool(std::int32_t id, bool value, bool& field) { UpdateIfDifferent(*this, id, value, field); }

void TNod::UpdateSmall(std::int32_t id, std::int8_t value, std::int8_t& field)
{
    UpdateIfDifferent(*this, id, value, field);
}

void TNod::UpdateShort(std::int32_t id, std::int16_t value, std::int16_t& field)
{
    UpdateIfDifferent(*this, id, value, field);
}

void TNod::UpdateLong(std::int32_t id, std::int32_t value, std::int32_t& field)
{
    UpdateIfDifferent(*this, id, value, field);
}

void TNod::UpdateDouble(std::int32_t id, double value, double& field)
{
    // A NaN on either side is no change: NaN never equals anything, and announcing it at every write
    // would flood the subscribers.
    if (std::isnan(value) || std::isnan(field) || value == field) return;
    field = value;
    ChangedById(id);
}

void TNod::UpdateStr(std::int32_t id, std::string_view value, std::size_t maxLength, std::string& field)
{
    // Compared after the cut: writing the same over-long text again is no change.
    UpdateIfDifferent(*this, id, NodText::Cut(value, maxLength), field);
}

// ---- child IDs -----------------------------------------------------------------------------------------

TNod* TNod::ChildById(std::int32_t id)
{
    if (id == 0) return this;
    if (id < 0) return nullptr;
    auto position = static_cast<std::size_t>(id);
    if (position <= ChildCount() && ChildIn(position - 1)->m_id == id) return ChildIn(position - 1);
    for (const auto& c : ChildSlots())
        if (c->m_id == id) return c.get();
    return nullptr;
}

TNod* TNod::ChildByIdOfClass(std::int32_t id, const TNodClass& cls)
{
    if (id == 0) return IsOfClass(cls) ? this : nullptr;
    if (id < 0) return nullptr;
    auto position = static_cast<std::size_t>(id);
    if (position <= ChildCount()) {
        TNod* c = ChildIn(position - 1);
        if (c->m_id == id && c->IsOfClass(cls)) return c;
    }
    for (const auto& c : ChildSlots())
        if (c->m_id == id && c->IsOfClass(cls)) return c.get();
    return nullptr;
}
