/*
 * Keeps doubly linked lists purely through the neighbour pointers inside each item. Searches and
 * counts walk those pointers from whichever item is asked, so their cost grows with the length of
 * the list. Linking, unlinking and moving patch the neighbours and hand back the head, which can
 * differ from the one passed in.
 */
#include "kernel/K2Queue.h"

#include "platform/os/Check.h"

TObjQueue::~TObjQueue() { Check(!IsLinked(), "list item freed while still linked"); }

TObjQueue* TObjQueue::LinkTo(TObjQueue* head, TLinkAt at)
{
    // A sole item has no neighbours and does not count as linked; the comparison with head catches
    // linking it to itself.
    Check(!IsLinked() && head != this, "list item linked twice");
    if (head == nullptr) {
        m_prev = m_next = nullptr;
        return this;
    }
    if (at == TLinkAt::End) {
        TObjQueue* last = head->Last();
        last->m_next = this;
        m_prev = last;
        m_next = nullptr;
        return head;
    }
    m_prev = nullptr;
    m_next = head;
    head->m_prev = this;
    return this;
}

TObjQueue* TObjQueue::Unlink(TObjQueue* head)
{
    TObjQueue* newHead = head;
    // An item without a predecessor is the first one, so the head passed in is not compared with
    // self.
    if (m_prev == nullptr)
        newHead = m_next;
    else
        m_prev->m_next = m_next;
    if (m_next != nullptr) m_next->m_prev = m_prev;
    // Cleared links let the item be linked again or freed.
    m_prev = m_next = nullptr;
    return newHead;
}

TObjQueue* TObjQueue::First() const
{
    const TObjQueue* item = this;
    while (item->m_prev != nullptr) item = item->m_prev;
    return const_cast<TObjQueue*>(item);
}

TObjQueue* TObjQueue::Last() const
{
    const TObjQueue* item = this;
    while (item->m_next != nullptr) item = item->m_next;
    return const_cast<TObjQueue*>(item);
}

int TObjQueue::Count() const
{
    int count = 1;
    for (const TObjQueue* item = m_prev; item != nullptr; item = item->m_prev) ++count;
    for (const TObjQueue* item = m_next; item != nullptr; item = item->m_next) ++count;
    return count;
}

int TObjQueue::CountBefore() const
{
    int count = 0;
    for (const TObjQueue* item = m_prev; item != nullptr; item = item->m_prev) ++count;
    return count;
}

TObjQueue* TObjQueue::Item(int position) const
{
    if (position < 0) return nullptr;
    TObjQueue* item = First();
    while (item != nullptr && position > 0) {
        item = item->m_next;
        --position;
    }
    return item;
}

TObjQueue* TObjQueue::Step(int n) const
{
    const TObjQueue* item = this;
    for (; n > 0 && item != nullptr; --n) item = item->m_next;
    for (; n < 0 && item != nullptr; ++n) item = item->m_prev;
    return const_cast<TObjQueue*>(item);
}

bool TObjQueue::Contains(const TObjQueue* item) const
{
    if (item == nullptr) return false;
    for (const TObjQueue* walk = First(); walk != nullptr; walk = walk->m_next)
        if (walk == item) return true;
    return false;
}

TObjQueue* TObjQueue::MoveTo(TObjQueue* head, int position)
{
    if (position == Index()) return head;
    // Counted before Unlink, while self still belongs to the list.
    const int count = Count();
    if (position < 0) position = 0;
    if (position >= count) position = count - 1;
    TObjQueue* remaining = Unlink(head);
    if (position == 0) return LinkTo(remaining, TLinkAt::Front);
    // Positions are those of the finished list: moving A to 2 in A, B, C leaves B, C, whose item 1
    // is C, so A goes after C.
    TObjQueue* before = remaining != nullptr ? remaining->Item(position - 1) : nullptr;
    if (before == nullptr) return LinkTo(remaining, TLinkAt::End);
    m_prev = before;
    m_next = before->m_next;
    before->m_next = this;
    if (m_next != nullptr) m_next->m_prev = this;
    return remaining;
}
