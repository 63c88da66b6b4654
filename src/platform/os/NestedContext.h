#pragma once

#include "platform/os/Check.h"

// A context of one kind (the kernel's, the communication layer's, ...) is current from its building
// to its freeing, and the one built before it is current again once it goes: contexts of one kind
// nest strictly, as the program's (built first in main) and a test fixture's do. The one pointer per
// kind is the only state this keeps; everything else lives in the context objects.
//
// A base context (built with TNestedBase) is never made current: a layer keeps one for calls made
// while no context of its kind exists.
struct TNestedBase { };

template <class T> class TNestedContext {
public:
    TNestedContext(const TNestedContext&) = delete;
    TNestedContext& operator=(const TNestedContext&) = delete;

    // The innermost context of the kind, nullptr when none exists.
    static T* Current() { return static_cast<T*>(s_current); }

protected:
    TNestedContext()
        : m_previous(s_current)
    {
        // Kept as the base: the derived object is not built yet, so no cast to T happens here.
        s_current = this;
    }
    explicit TNestedContext(TNestedBase)
        : m_stacked(false)
    { }
    // The context that was current before this one.
    T* Outer() const { return static_cast<T*>(m_previous); }
    ~TNestedContext()
    {
        if (!m_stacked) return;
        Check(s_current == this, "contexts freed out of order");
        s_current = m_previous;
    }

private:
    static inline TNestedContext* s_current = nullptr;
    TNestedContext* m_previous = nullptr;
    bool m_stacked = true;
};
