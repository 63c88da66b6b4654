#pragma once

#include "kernel/K2Buffer.h"
#include "kernel/K2ToolStr.h"

#include <cstddef>
#include <cstdint>

// Three-way compare of two list items: 0 equal, 1 first greater, 2 first smaller.
using TPtrCompare = int (*)(const void* a, const void* b, std::intptr_t userValue);

// A list of references kept in a buffer, one pointer-sized slot each, with 1-based positions,
// a walking cursor and holes: Remove leaves a nil slot so that the owner may remove items, the
// current one included, while it walks the list, and packs it afterwards (PackPending says when).
// The list never owns what it points at. Nil is never stored or found.
class TPtrList : public TBuffer {
public:
    TPtrList();

    void Clear() override; // empty, block back to the minimum, PackPending cleared

    std::size_t Count() const { return Size() / sizeof(void*); }
    // Nothing for nil.
    void Add(void* item);
    void AddUnique(void* item);
    std::size_t IndexOf(const void* item) const; // 0 when absent or nil
    [[nodiscard]] bool Contains(const void* item) const { return IndexOf(item) != 0; }
    void* GetItem(std::size_t position) const;
    // The slot itself, to read or overwrite; nullptr out of range.
    void** SlotAt(std::size_t position);
    [[nodiscard]] bool Remove(const void* item);
    [[nodiscard]] bool Delete(const void* item, TFit fit);
    void Pack();
    [[nodiscard]] bool MoveUp(const void* item);
    [[nodiscard]] bool MoveDown(const void* item);
    void Reserve(std::size_t n);

    void IterStart() { m_cursor = 0; }
    [[nodiscard]] bool IterNext(void*& item);
    void IterEnd() { m_cursor = Count() + 1; }
    [[nodiscard]] bool IterPrev(void*& item);
    std::size_t Cursor() const { return m_cursor; }
    [[nodiscard]] bool PackPending() const { return m_packPending; }

    // Heap sort of count slots from the 0-based slot start; a nil compare does nothing.
    void Sort(std::size_t start, std::size_t count, TPtrCompare compare, std::intptr_t userValue, TSortOrder order);

private:
    std::size_t m_cursor = 0;
    bool m_packPending = false;
};

// The same list for objects of the kernel's class tree, with walks that pick items of a class.
// Its typed operations hide the untyped ones of TPtrList.
class TObjList : public TPtrList {
public:
    void Add(TObject* item) { TPtrList::Add(item); }
    void AddUnique(TObject* item) { TPtrList::AddUnique(item); }
    TObject* GetItem(std::size_t position) const { return static_cast<TObject*>(TPtrList::GetItem(position)); }
    [[nodiscard]] bool IterNext(TObject*& item)
    {
        void* raw = nullptr;
        const bool found = TPtrList::IterNext(raw);
        item = static_cast<TObject*>(raw);
        return found;
    }
    [[nodiscard]] bool IterPrev(TObject*& item)
    {
        void* raw = nullptr;
        const bool found = TPtrList::IterPrev(raw);
        item = static_cast<TObject*>(raw);
        return found;
    }
    // Walks on to the next (previous) item of class T or derived from it.
    template <class T> [[nodiscard]] bool IterNextOfClass(T*& item)
    {
        TObject* object = nullptr;
        while (IterNext(object))
            if ((item = dynamic_cast<T*>(object)) != nullptr) return true;
        item = nullptr;
        return false;
    }
    template <class T> [[nodiscard]] bool IterPrevOfClass(T*& item)
    {
        TObject* object = nullptr;
        while (IterPrev(object))
            if ((item = dynamic_cast<T*>(object)) != nullptr) return true;
        item = nullptr;
        return false;
    }
};
