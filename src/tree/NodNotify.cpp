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

TNodSubscriber::~TNodSubscriber()
{
    // Leave every node still watched, silently: this object is already half destroyed.
    std::vector<TNod*> targets;
    targets.swap(m_targets);
    for (TNod* target : targets) {
        auto* list = target->m_subscribers.get();
        if (list == nullptr) continue;
        auto it = std::find(list->entries.begin(), list->entries.end(), this);
        if (it != list->entries.end())
            target->DropSubscriberEntry(static_cast<std::size_t>(it - list->entries.begin()));
    }
}

void TNod::DropSubscriberEntry(std::size_t index)
{
    TSubscriberList& list = *m_subscribers;
    if (list.walking > 0) {
        list.entries[index] = nullptr;
        ++list.holes;
        return;
    }
    list.entries.erase(list.entries.begin() + static_cast<std::ptrdiff_t>(index));
    if (list.entries.empty()) m_subscribers.reset();
}

void TNod::CallSubscribers(TNod& node, TNodReason reason)
{
    if (!m_subscribers) return;
    TSubscriberList* list = m_subscribers.get();
    ++list->walking;
    for (std::size_t i = 0; i < list->entries.size(); ++i) {
        // A value with many readers (thousands of links) finds each cold: the next one is fetched while this
        // one pushes.
        if (i + 1 < list->entries.size()) __builtin_prefetch(list->entries[i + 1]);
        TNodSubscriber* s = list->entries[i];
        if (s != nullptr) s->NodNotify(node, reason);
    }
    if (--list->walking == 0 && list->holes > 0) {
        std::erase(list->entries, nullptr);
        list->holes = 0;
        if (list->entries.empty()) m_subscribers.reset();
    }
}

void TNod::ReverseCallSubscribersDestroyed()
{
    // Last subscribed first; each entry is dropped before its call so that the subscriber sees a list
    // without itself and may do as it likes with the rest.
    while (m_subscribers) {
        TSubscriberList& list = *m_subscribers;
        std::size_t i = list.entries.size();
        while (i > 0 && list.entries[i - 1] == nullptr) --i;
        if (i == 0) {
            if (list.walking == 0) m_subscribers.reset();
            break;
        }
        TNodSubscriber* s = list.entries[i - 1];
        std::erase(s->m_targets, this);
        DropSubscriberEntry(i - 1);
        s->NodNotify(*this, TNodReason::Unsubscribed);
    }
}

bool TNod::Subscribe(TNodSubscriber& subscriber)
{
    if (m_state == TNodState::Stopped || m_freeing) return false;
    if (!m_subscribers) m_subscribers = std::make_unique<TSubscriberList>();
    auto& entries = m_subscribers->entries;
    if (std::find(entries.begin(), entries.end(), &subscriber) != entries.end()) return false;
    entries.push_back(&subscriber);
    subscriber.m_targets.push_back(this);
    subscriber.NodNotify(*this, TNodReason::Subscribed);
    return true;
}

void TNod::Unsubscribe(TNodSubscriber& subscriber)
{
    if (!m_subscribers) return;
    auto& entries = m_subscribers->entries;
    auto it = std::find(entries.begin(), entries.end(), &subscriber);
    if (it == entries.end()) return;
    std::erase(subscriber.m_targets, this);
    DropSubscriberEntry(static_cast<std::size_t>(it - entries.begin()));
    subscriber.NodNotify(*this, TNodReason::Unsubscribed);
}

TNodSubscriber* TNod::GetSubscriber(int position) const
{
    if (!m_subscribers || position < 1) return nullptr;
    int n = 0;
    for (TNodSubscriber* s : m_subscribers->entries)
        if (s != nullptr && ++n == position) return s;
    return nullptr;
}

std::size_t TNod::SubscriberCount() const
{
    if (!m_subscribers) return 0;
    return m_subscribers->entries.size() - m_subscribers->holes;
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

void TNod::Changed()
{
    if ((m_notifyFlags & (kNotifyInProgress | kNotifyMuted)) != 0) return;
    if (m_state == TNodState::Running) {
        m_notifyFlags |= kNotifyInProgress;
        if (m_root != nullptr) m_changeStamp = static_cast<std::uint32_t>(m_root->ClockLocal());
        PropChangedAsItself();
        if (m_parent != nullptr) m_parent->PropChanged(*this);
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
    if (position <= m_children.size() && m_children[position - 1]->m_id == id) return m_children[position - 1].get();
    for (const auto& c : m_children)
        if (c->m_id == id) return c.get();
    return nullptr;
}

TNod* TNod::ChildByIdOfClass(std::int32_t id, const TNodClass& cls)
{
    if (id == 0) return IsOfClass(cls) ? this : nullptr;
    if (id < 0) return nullptr;
    auto position = static_cast<std::size_t>(id);
    if (position <= m_children.size()) {
        TNod* c = m_children[position - 1].get();
        if (c->m_id == id && c->IsOfClass(cls)) return c;
    }
    for (const auto& c : m_children)
        if (c->m_id == id && c->IsOfClass(cls)) return c.get();
    return nullptr;
}
