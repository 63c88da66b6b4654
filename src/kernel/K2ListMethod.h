#pragma once

#include "kernel/K2Buffer.h"

#include <cstddef>
#include <cstdint>

// A method reference: the code of a callback and the object (data) it is bound to. The code is
// stored as a generic function pointer; the owner of a list knows the real signature and
// converts it back with MethodCodeAs. A code address below 0x10000 is no method.
using TMethodCode = void (*)();
struct TMethod {
    TMethodCode code = nullptr;
    void* data = nullptr;
};

template <class F> TMethod MethodOf(F* function, void* data)
{
    return TMethod { reinterpret_cast<TMethodCode>(function), data };
}
template <class F> F* MethodCodeAs(const TMethod& method) { return reinterpret_cast<F*>(method.code); }

[[nodiscard]] bool MethodValid(const TMethod& method);
[[nodiscard]] bool SameMethod(const TMethod& a, const TMethod& b);
inline void* MethodObject(const TMethod& method) { return method.data; }

// The subscribers of a node: method references kept in a buffer, 1-based positions, a walking
// cursor. It may change while it is walked: removal closes the gap, so a walk may skip the entry
// after a removed one but never fails or reads past the end.
class TMethodeList : public TBuffer {
public:
    TMethodeList();

    void Clear() override; // empty, block back to the minimum

    std::size_t Count() const { return Size() / sizeof(TMethod); }
    // Nothing for an invalid method.
    void Add(const TMethod& method);
    [[nodiscard]] bool AddUnique(const TMethod& method);
    std::size_t IndexOf(const TMethod& method) const;
    [[nodiscard]] bool Contains(const TMethod& method) const { return IndexOf(method) != 0; }
    [[nodiscard]] bool Remove(TFit fit, const TMethod& method);
    TMethod GetItem(std::size_t position) const;

    void IterStart() { m_cursor = 0; }
    [[nodiscard]] bool IterNext(TMethod& method);
    void IterEnd() { m_cursor = Count() + 1; }
    [[nodiscard]] bool IterPrev(TMethod& method);
    std::size_t Cursor() const { return m_cursor; }

private:
    std::size_t m_cursor = 0;
};
