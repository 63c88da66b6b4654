#pragma once

#include <cstdint>

// The root of the kernel's object classes: polymorphic so that lists can ask "is this item of
// a class (or derived from it)".
class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
};

enum class TLinkAt : std::uint8_t {
    Front, // self becomes the new head
    End, // self is appended after the last item
};

// One item of an intrusive doubly linked list. A list has no header object: it is named by a
// variable holding its first item, and every operation that may change the first item takes the
// current head and returns the new one, which the caller stores back.
//
// The list owns nothing: linking and unlinking never create or free items. An item is an
// identity, not a value, so it cannot be copied, and freeing an item that is still linked is a
// bug (its neighbours would point at freed memory): the destructor stops the program then.
class TObjQueue : public TObject {
public:
    TObjQueue() = default;
    TObjQueue(const TObjQueue&) = delete;
    TObjQueue& operator=(const TObjQueue&) = delete;
    ~TObjQueue() override;

    TObjQueue* Prev() const { return m_prev; }
    TObjQueue* Next() const { return m_next; }
    [[nodiscard]] bool IsLinked() const { return m_prev != nullptr || m_next != nullptr; }

    // Puts self (which must not be linked) into the list that begins with head.
    [[nodiscard]] TObjQueue* LinkTo(TObjQueue* head, TLinkAt at);
    // Takes self out of its list; returns the new head (self's successor when self was the head).
    [[nodiscard]] TObjQueue* Unlink(TObjQueue* head);
    // Moves self to a position (clamped to the list) within the list that begins with head.
    [[nodiscard]] TObjQueue* MoveTo(TObjQueue* head, int position);

    TObjQueue* First() const;
    TObjQueue* Last() const;
    int Count() const; // items in self's list, self included
    int CountBefore() const; // self's 0-based position
    int Index() const { return CountBefore(); }
    // The item at a 0-based position counted from the first; nullptr outside the list.
    TObjQueue* Item(int position) const;
    // The item n links after (n > 0) or before (n < 0) self; self for 0; nullptr past either end.
    TObjQueue* Step(int n) const;
    [[nodiscard]] bool Contains(const TObjQueue* item) const;

    // Items of class T or derived from it, before self / in the whole list.
    template <class T> int IndexOfClass() const
    {
        int count = 0;
        for (const TObjQueue* item = m_prev; item != nullptr; item = item->m_prev)
            if (dynamic_cast<const T*>(item) != nullptr) ++count;
        return count;
    }
    template <class T> int CountOfClass() const
    {
        int count = 0;
        for (const TObjQueue* item = First(); item != nullptr; item = item->m_next)
            if (dynamic_cast<const T*>(item) != nullptr) ++count;
        return count;
    }

private:
    TObjQueue* m_prev = nullptr;
    TObjQueue* m_next = nullptr;
};
