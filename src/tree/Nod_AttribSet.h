#pragma once

// Attribute sets: the groups, event classes and equipment that tag resources, users, events and badges,
// kept as a fixed bitmap of the ids 0 to 999, with its two text forms (a range list such as "0-3;7;"
// for saved values and posted forms, a hexadecimal text for database columns), and the property
// classes that hold one set each.
//
// The bitmap has 1024 bits (32 words, id n is bit n mod 32 of word n div 32); the bits of ids 1000 to
// 1023 exist but no operation by id reaches them. Reading a range list is lenient: items that cannot
// be read are skipped, a last id past 999 is cut to 999, so a damaged text never fails a load.
//
// A set property is masked by the ids its own folder defines (groups by the group folder, classes by
// the class folder, equipment by the equipment folder): an editor that stores a masked set never drops
// ids that another folder's count would have hidden.

#include "tree/Nod.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;
class TNodAttribFolder;

constexpr int kAttribIdCount = 1000;
constexpr int kAttribIdLast = kAttribIdCount - 1;
constexpr std::size_t kAttribSetWords = 32;
constexpr std::size_t kAttribSetBytes = kAttribSetWords * 4;
// Group ids 10 to 19 follow the event class of a resource: clearing or filling a group set keeps them.
constexpr int kClassGroupFirst = 10;
constexpr int kClassGroupLast = 19;

using TAttribSet = std::array<std::uint32_t, kAttribSetWords>;

void AttribSetClear(TAttribSet& set);
void AttribSetFill(TAttribSet& set);
// The set holding only the id; false (and the set empty) when the id is outside 0 to 999.
[[nodiscard]] bool AttribSetSingle(int id, TAttribSet& set);
// Puts or removes one id; false, nothing changed, outside 0 to 999.
[[nodiscard]] bool AttribSetPut(TAttribSet& set, int id, bool on);
[[nodiscard]] bool AttribSetHas(const TAttribSet& set, int id);
[[nodiscard]] bool AttribSetEqual(const TAttribSet& a, const TAttribSet& b);
void AttribSetAnd(const TAttribSet& a, const TAttribSet& b, TAttribSet& result);
void AttribSetOr(TAttribSet& target, const TAttribSet& source);
[[nodiscard]] bool AttribSetIsEmpty(const TAttribSet& set);
[[nodiscard]] bool AttribSetIntersects(const TAttribSet& a, const TAttribSet& b);
// Ids 0 to n-1 all present (true for n = 0).
[[nodiscard]] bool AttribSetHasFirst(const TAttribSet& set, int n);
// n as an id when it is -1 or 0 to 999, else -1.
std::int16_t AttribIdOrNone(int n);
// The ids 0 to n-1 (n cut to 0..1000).
TAttribSet AttribSetFirst(int n);

// Range list. Reading clears the set first and gives false (the set empty) without a buffer.
[[nodiscard]] bool AttribSetFromText(const TBuffer* buffer, TAttribSet& set);
TAttribSet AttribSetParse(std::string_view text);
// Appends the range list of ids 0 to n (n outside 1..1000 reads as 1000); false without a buffer.
[[nodiscard]] bool AttribSetToText(TBuffer* buffer, const TAttribSet& set, int n);
std::string AttribSetText(const TAttribSet& set, int n = kAttribIdCount);

// Hexadecimal form: 31 words of 8 digits and the low 7 digits of the last (255 characters).
void AttribSetFromHex(std::string_view text, TAttribSet& set);
std::string AttribSetToHex(const TAttribSet& set);

// A node property holding one attribute set, saved as its range list.
class TNodPropAttribSet : public TNodProperty {
public:
    DORVAN_NOD_CLASS(TNodPropAttribSet);

    const TAttribSet& Set() const { return m_set; }
    // Stores the set when it differs and notifies the change; true when it changed.
    [[nodiscard]] bool Assign(const TAttribSet& set);
    // The highest id the text form covers: the count of the bounding folder, 1 without one.
    virtual int MaxId() const;
    [[nodiscard]] virtual bool ClearAll();
    [[nodiscard]] virtual bool SetAll();
    // The folder whose attributes this set holds, nil while it does not exist.
    virtual TNodAttribFolder* BoundingFolder() const { return nullptr; }
    // The set ANDed with the ids the bounding folder defines (ids 0 to 999 without a folder).
    TAttribSet Masked() const;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

protected:
    TAttribSet m_set {};
};

class TNodPropAttribSetGroupe : public TNodPropAttribSet {
public:
    DORVAN_NOD_CLASS(TNodPropAttribSetGroupe);
    [[nodiscard]] bool ClearAll() override;
    [[nodiscard]] bool SetAll() override;
    TNodAttribFolder* BoundingFolder() const override;

private:
    // The new set with ids 10 to 19 as the stored set has them.
    TAttribSet KeepClassGroups(TAttribSet set) const;
};

class TNodPropAttribSetClass : public TNodPropAttribSet {
public:
    DORVAN_NOD_CLASS(TNodPropAttribSetClass);
    TNodAttribFolder* BoundingFolder() const override;
};

class TNodPropAttribSetEquipment : public TNodPropAttribSet {
public:
    DORVAN_NOD_CLASS(TNodPropAttribSetEquipment);
    TNodAttribFolder* BoundingFolder() const override;
};

// The property's set masked by the ids its folder defines; the empty set when the node is no set
// property.
TAttribSet AttribSetDefinedGroups(const TNod* property);

class TNodClassRegistry;
void RegisterAttribSetClasses(TNodClassRegistry& registry);
