#pragma once

// The binders of property table rows: how a row reaches the value its parent keeps. A class declares its
// table with DORVAN_NOD_CLASS_PROPS and writes it once, as the static member it is (so that the rows may
// name its private members), constant-initialised (constinit: the rows are data, never made at start):
//
//     constinit const TNodPropDecl TNodUser::kProps[] = {
//         NodProp(TUserProp::Mail, "Mail", TNodPropVirtualString::StaticClass, kPropSaved)
//             .Member<&TNodUser::m_mail>().Cut(63),
//         NodProp(TUserProp::SessionCount, "SessionCount", TNodPropVirtualLong::StaticClass, kPropReadOnly)
//             .Get<&TNodUser::m_sessionCount>(),
//     };
//     DORVAN_NOD_CLASS_DEF(TNodUser, TNodVarBoolean, ClassInfo(...))
//
// Member<&T::m_x>() reads and stores a field: the value kind follows the field's type (bool, the integers
// of 8, 16 and 32 bits, float, double, std::string, a BLOB held in std::unique_ptr<TBuffer>); a store
// notifies the property child only when the value changed, clamps to Range(low, high) and cuts a text to
// Cut(n) (255 unless said). Get<X>() and Set<X>() bind one direction to a field or to the class's own
// accessors: a getter `bool F(QodValue&)`, `bool F(std::int32_t id, QodValue&)` or one that returns the
// value; a setter `bool F(const QodValue&)` or `bool F(std::int32_t id, const QodValue&)` (a void setter
// counts as done). A row without a getter reads nothing and one without a setter refuses writes, as a
// holding property (whose child keeps its own value) needs. AnswersChange() makes a member's write answer
// whether the value changed; NotifiesEveryWrite() tells the property of every write, changed or not.

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "tree/Nod.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// The node a store through a row notifies: the property child of the ID, or the owner without one.
TNod* NodPropNotified(TNod& owner, std::int32_t id);

namespace NodPropAccess {

// The class that owns a member pointer (data or function).
template <class M> struct TOwnerOf;
template <class O, class F> struct TOwnerOf<F O::*> {
    using Type = O;
};
template <auto M> using TOwner = typename TOwnerOf<decltype(M)>::Type;

// A field of another type (an unsigned byte, say) has no kind of its own: bind it through accessors.
template <class T> void Put(QodValue& value, T field) = delete;
inline void Put(QodValue& value, bool field) { QodSetBool(value, field); }
inline void Put(QodValue& value, std::int8_t field) { QodSetSmall(value, field); }
inline void Put(QodValue& value, std::int16_t field) { QodSetShort(value, field); }
inline void Put(QodValue& value, std::int32_t field) { QodSetLong(value, field); }
inline void Put(QodValue& value, float field) { QodSetSingle(value, field); }
inline void Put(QodValue& value, double field) { QodSetDouble(value, field); }
inline void Put(QodValue& value, std::string_view field) { QodSetString(value, field); }
inline void Put(QodValue& value, const std::string& field) { QodSetString(value, field); }
inline void Put(QodValue& value, const std::unique_ptr<TBuffer>& field) { QodSetBlob(value, field.get()); }

inline bool Store(TNod& owner, const TNodPropDecl& row, const QodValue& value, bool& field)
{
    return owner.StoreBool(value, field, NodPropNotified(owner, row.id));
}
inline bool Store(TNod& owner, const TNodPropDecl& row, const QodValue& value, std::int8_t& field)
{
    TNod* notify = NodPropNotified(owner, row.id);
    if (!row.clamped) return owner.StoreSmall(value, field, notify);
    return owner.StoreSmallClamped(value, field, static_cast<int>(row.low), static_cast<int>(row.high), notify);
}
inline bool Store(TNod& owner, const TNodPropDecl& row, const QodValue& value, std::int16_t& field)
{
    TNod* notify = NodPropNotified(owner, row.id);
    if (!row.clamped) return owner.StoreShort(value, field, notify);
    return owner.StoreShortClamped(value, field, static_cast<int>(row.low), static_cast<int>(row.high), notify);
}
inline bool Store(TNod& owner, const TNodPropDecl& row, const QodValue& value, std::int32_t& field)
{
    TNod* notify = NodPropNotified(owner, row.id);
    if (!row.clamped) return owner.StoreLong(value, field, notify);
    return owner.StoreLongClamped(
        value, field, static_cast<std::int32_t>(row.low), static_cast<std::int32_t>(row.high), notify);
}
inline bool Store(TNod& owner, const TNodPropDecl& row, const QodValue& value, float& field)
{
    return owner.StoreSingle(value, field, NodPropNotified(owner, row.id));
}
inline bool Store(TNod& owner, const TNodPropDecl& row, const QodValue& value, double& field)
{
    TNod* notify = NodPropNotified(owner, row.id);
    if (!row.clamped) return owner.StoreDouble(value, field, notify);
    return owner.StoreDoubleClamped(value, field, row.low, row.high, notify);
}
inline bool Store(TNod& owner, const TNodPropDecl& row, const QodValue& value, std::string& field)
{
    return owner.StoreStrCut(value, field, row.maxLength, NodPropNotified(owner, row.id));
}
inline bool Store(TNod& owner, const TNodPropDecl& row, const QodValue& value, std::unique_ptr<TBuffer>& field)
{
    return owner.StoreBLOB(value, field, NodPropNotified(owner, row.id));
}

template <auto Getter> bool Read(TNod& owner, const TNodPropDecl& row, QodValue& value)
{
    auto& self = static_cast<TOwner<Getter>&>(owner);
    if constexpr (std::is_member_object_pointer_v<decltype(Getter)>) {
        Put(value, self.*Getter);
        return true;
    } else if constexpr (std::is_invocable_r_v<bool, decltype(Getter), decltype(self), QodValue&>) {
        return std::invoke(Getter, self, value);
    } else if constexpr (std::is_invocable_r_v<bool, decltype(Getter), decltype(self), std::int32_t, QodValue&>) {
        return std::invoke(Getter, self, row.id, value);
    } else {
        Put(value, std::invoke(Getter, self));
        return true;
    }
}

template <auto Setter> bool Write(TNod& owner, const TNodPropDecl& row, const QodValue& value)
{
    auto& self = static_cast<TOwner<Setter>&>(owner);
    if constexpr (std::is_member_object_pointer_v<decltype(Setter)>) {
        const bool changed = Store(owner, row, value, self.*Setter);
        switch (row.store) {
        case TNodPropStore::OnChange:
            return true;
        case TNodPropStore::AnswerChange:
            return changed;
        case TNodPropStore::EveryWrite:
            if (!changed) owner.ChangedById(row.id);
            return true;
        }
        return true;
    } else if constexpr (std::is_invocable_v<decltype(Setter), decltype(self), const QodValue&>) {
        if constexpr (std::is_void_v<std::invoke_result_t<decltype(Setter), decltype(self), const QodValue&>>) {
            std::invoke(Setter, self, value);
            return true;
        } else {
            return std::invoke(Setter, self, value);
        }
    } else {
        using TResult = std::invoke_result_t<decltype(Setter), decltype(self), std::int32_t, const QodValue&>;
        if constexpr (std::is_void_v<TResult>) {
            std::invoke(Setter, self, row.id, value);
            return true;
        } else {
            return std::invoke(Setter, self, row.id, value);
        }
    }
}

} // namespace NodPropAccess

template <auto Field> constexpr TNodPropDecl TNodPropDecl::Member() const
{
    static_assert(std::is_member_object_pointer_v<decltype(Field)>, "Member<> binds a data member");
    TNodPropDecl row = *this;
    row.get = &NodPropAccess::Read<Field>;
    row.set = &NodPropAccess::Write<Field>;
    return row;
}

template <auto Getter> constexpr TNodPropDecl TNodPropDecl::Get() const
{
    TNodPropDecl row = *this;
    row.get = &NodPropAccess::Read<Getter>;
    return row;
}

template <auto Setter> constexpr TNodPropDecl TNodPropDecl::Set() const
{
    TNodPropDecl row = *this;
    row.set = &NodPropAccess::Write<Setter>;
    return row;
}

template <auto Predicate> constexpr TNodPropDecl TNodPropDecl::When() const
{
    TNodPropDecl row = *this;
    row.when = [](const TNod& owner) {
        return std::invoke(Predicate, static_cast<const NodPropAccess::TOwner<Predicate>&>(owner));
    };
    return row;
}
