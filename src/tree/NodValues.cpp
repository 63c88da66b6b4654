/*
 * Carries values between QOD records, node fields and callers. Typed setters pack a plain value
 * into a QodValue and pass it to SetValue; typed getters unpack what GetValue returns. The Store
 * functions take a record the last step into a field: convert, compare, assign, then call
 * Changed() on the node to notify, so their result tells whether the field changed. The rest turns
 * class tables into property children, with the ID as the link between a child and its row. The
 * root holds state shared by the tree: the saving flag, the class registry and the creation tag
 * set around each property's making.
 */
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "tree/Nod.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

// The value protocol of every node, the change-detecting stores and the typed accessors built on it,
// and the declaration of properties.

std::string TNod::StoreText(std::int32_t textNo)
{
    // Number 0 means "no text"; AddProp and FindProp then take the name from the declared row
    // instead.
    if (textNo == 0) return {};
    return IntlText(textNo);
}

// The registry is asked by class code. Without a root or a registry the answer is plain TNod, the
// class that the loading code also reads as "unknown".
const TNodClass& TNod::RegisteredClass() const
{
    if (m_root == nullptr || m_root->Registry() == nullptr) return TNod::StaticClass();
    return m_root->Registry()->NodClassFromCode(GetClassCode());
}

// False makes FillQODRecord write a record that has the type of the node's class but not its
// value. During a configuration save a node that is not writable is held back too, since
// ApplyLoadedValue would refuse its value on the way in.
bool TNod::GetSavedValue(QodValue& value)
{
    if ((m_attrib & kAttrReadable) == 0) return false;
    // The flag lives on the root and so covers the whole tree at once; a node outside a tree
    // counts as not saving.
    bool saving = m_root != nullptr && m_root->SavingConfig();
    if ((m_attrib & kAttrWritable) == 0 && saving) return false;
    return GetValue(value);
}

// ReadOwnRecord sets the attributes before it calls this. For a node its parent made, the writable
// bit is the node's own, as the record may change only the bits in kBuiltInBits; for others a
// record with attributes decides it.
bool TNod::ApplyLoadedValue(const QodValue& value)
{
    if ((m_attrib & kAttrWritable) == 0) return false;
    return SetValue(value);
}

// The value is fetched in full just to be measured, so this costs as much as a read. No value
// gives 0.
std::int32_t TNod::GetValueSize()
{
    QodValue value;
    if (!GetValue(value)) return 0;
    return static_cast<std::int32_t>(QodValueSize(value));
}

// `value` is input when `apply` is set and output otherwise. Both ways go through the load and
// save variants, so the readable and writable bits are respected, unlike with a direct GetValue or
// SetValue.
bool TNodRoot::PathValue(std::string_view path, QodValue& value, bool apply)
{
    TNod* node = FindPath(path);
    if (node == nullptr) return false;
    return apply ? node->ApplyLoadedValue(value) : node->GetSavedValue(value);
}

// ---- change-detecting stores ------------------------------------------------------------------------

namespace {

// The field is assigned before Changed() runs, so whatever reacts to the change already reads the
// new value. False means "same as before", not an error.
template <class T> bool StoreIfDifferent(TNod& self, TNod* notify, T value, T& field)
{
    if (value == field) return false;
    field = value;
    (notify != nullptr ? notify : &self)->Changed();
    return true;
}

// An incoming NaN is dropped: it compares unequal even to itself, so without the test it would
// count as a change on each write.
bool StoreFloatIfDifferent(TNod& self, TNod* notify, double value, double& field)
{
    if (std::isnan(value) || std::isnan(field) || value == field) return false;
    field = value;
    (notify != nullptr ? notify : &self)->Changed();
    return true;
}

} // namespace

bool TNod::StoreBool(const QodValue& value, bool& field, TNod* notify)
{
    return StoreIfDifferent(*this, notify, QodGetBool(value), field);
}

bool TNod::StoreSmall(const QodValue& value, std::int8_t& field, TNod* notify)
{
    return StoreIfDifferent(*this, notify, QodGetSmall(value), field);
}

bool TNod::StoreSmallClamped(const QodValue& value, std::int8_t& field, int min, int max, TNod* notify)
{
    // std::clamp is undefined when max is below min, so max is raised first: a range of 5 to 3
    // becomes 5 to 5 and stores 5.
    max = std::max(max, min);
    // The clamp works on the value already converted to 8 bits, and the bounds must fit 8 bits as
    // well, for the result is cast back. With a range of 0 to 100, writing 120 stores 100; writing
    // 120 again yields 100 once more and reports no change.
    auto v = static_cast<std::int8_t>(std::clamp<int>(QodGetSmall(value), min, max));
    return StoreIfDifferent(*this, notify, v, field);
}

bool TNod::StoreShort(const QodValue& value, std::int16_t& field, TNod* notify)
{
    return StoreIfDifferent(*this, notify, QodGetShort(value), field);
}

bool TNod::StoreShortClamped(const QodValue& value, std::int16_t& field, int min, int max, TNod* notify)
{
    max = std::max(max, min);
    auto v = static_cast<std::int16_t>(std::clamp<int>(QodGetShort(value), min, max));
    return StoreIfDifferent(*this, notify, v, field);
}

bool TNod::StoreLong(const QodValue& value, std::int32_t& field, TNod* notify)
{
    return StoreIfDifferent(*this, notify, QodGetLong(value), field);
}

bool TNod::StoreLongClamped(
    const QodValue& value, std::int32_t& field, std::int32_t min, std::int32_t max, TNod* notify)
{
    max = std::max(max, min);
    // Bounds and value are all 32-bit here, so no cast follows the clamp.
    return StoreIfDifferent(*this, notify, std::clamp(QodGetLong(value), min, max), field);
}

// The compare is made in float, the field's own precision. StoreFloatIfDifferent takes a double
// reference, which cannot bind to this field, so its NaN rule is repeated here.
bool TNod::StoreSingle(const QodValue& value, float& field, TNod* notify)
{
    float v = QodGetSingle(value);
    if (std::isnan(v) || std::isnan(field) || v == field) return false;
    field = v;
    (notify != nullptr ? notify : this)->Changed();
    return true;
}

bool TNod::StoreDouble(const QodValue& value, double& field, TNod* notify)
{
    return StoreFloatIfDifferent(*this, notify, QodGetDouble(value), field);
}

bool TNod::StoreDoubleClamped(const QodValue& value, double& field, double min, double max, TNod* notify)
{
    double v = QodGetDouble(value);
    // std::clamp would let a NaN through, as its comparisons all fail. It is taken as 0 and then
    // clamped: with a range of 1 to 5 a NaN stores 1, whereas StoreDouble ignores it.
    if (std::isnan(v)) v = 0;
    max = std::max(max, min);
    return StoreFloatIfDifferent(*this, notify, std::clamp(v, min, max), field);
}

bool TNod::StoreStr(const QodValue& value, std::string& field, std::size_t maxLength, TNod* notify)
{
    // Compared after the cut, so that the same over-long text written again is no change.
    return StoreIfDifferent(*this, notify, NodText::Cut(QodValueToText(value), maxLength), field);
}

bool TNod::StoreStrCut(const QodValue& value, std::string& field, std::size_t n, TNod* notify)
{
    // A limit of 0 means 255 here; in StoreStr a limit of 0 leaves an empty text.
    if (n == 0) n = 255;
    return StoreIfDifferent(*this, notify, NodText::Cut(QodValueToText(value), n), field);
}

// An existing buffer object is refilled in place rather than replaced, and a clone is made only
// when the field has none yet. The field owns its buffer and never takes over the record's.
bool TNod::StoreBLOB(const QodValue& value, std::unique_ptr<TBuffer>& field, TNod* notify)
{
    TBuffer* source = QodValueToBuffer(value);
    if (source != nullptr) {
        if (field != nullptr && field->SameAs(source)) return false;
        if (field != nullptr) {
            // The record may hold the field's own buffer. Emptying it below would then destroy the
            // data before it is copied.
            if (source == field.get()) return false;
            field->Resize(0);
            field->AddBuffer(source);
        } else {
            // The clone is checked before it is moved in, so a failed copy leaves the field null
            // and notifies nobody.
            std::unique_ptr<TBuffer> copy = source->Clone();
            if (copy == nullptr) return false;
            field = std::move(copy);
        }
        field->Compact();
    } else {
        // A record without a buffer empties the field but keeps the buffer object. A field that is
        // null or already empty counts as unchanged.
        if (field == nullptr || field->IsEmpty()) return false;
        field->Resize(0);
    }
    (notify != nullptr ? notify : this)->Changed();
    return true;
}

// Falls back to the owner for ID 0 or when no child carries the ID, so a change always has a node
// to be reported on.
TNod* NodPropNotified(TNod& owner, std::int32_t id)
{
    TNod* child = id == 0 ? nullptr : owner.ChildById(id);
    return child != nullptr ? child : &owner;
}

namespace {
TNod* PropTarget(TNod& self, std::int32_t id) { return NodPropNotified(self, id); }
} // namespace

// In this family the field belongs to this node, but Changed() goes to the child that shows it as
// a property. The child is looked up before the values are compared, so an unchanged write pays
// for the search too.
bool TNod::StorePropBool(std::int32_t id, const QodValue& value, bool& field)
{
    return StoreBool(value, field, PropTarget(*this, id));
}
bool TNod::StorePropSmall(std::int32_t id, const QodValue& value, std::int8_t& field)
{
    return StoreSmall(value, field, PropTarget(*this, id));
}
bool TNod::StorePropShort(std::int32_t id, const QodValue& value, std::int16_t& field)
{
    return StoreShort(value, field, PropTarget(*this, id));
}
bool TNod::StorePropLong(std::int32_t id, const QodValue& value, std::int32_t& field)
{
    return StoreLong(value, field, PropTarget(*this, id));
}
bool TNod::StorePropDouble(std::int32_t id, const QodValue& value, double& field)
{
    return StoreDouble(value, field, PropTarget(*this, id));
}
bool TNod::StorePropStr(std::int32_t id, const QodValue& value, std::string& field, std::size_t maxLength)
{
    return StoreStr(value, field, maxLength, PropTarget(*this, id));
}
bool TNod::StorePropSmallRange(std::int32_t id, const QodValue& value, std::int8_t& field, int min, int max)
{
    return StoreSmallClamped(value, field, min, max, PropTarget(*this, id));
}
bool TNod::StorePropShortRange(std::int32_t id, const QodValue& value, std::int16_t& field, int min, int max)
{
    return StoreShortClamped(value, field, min, max, PropTarget(*this, id));
}
bool TNod::StorePropLongRange(
    std::int32_t id, const QodValue& value, std::int32_t& field, std::int32_t min, std::int32_t max)
{
    return StoreLongClamped(value, field, min, max, PropTarget(*this, id));
}
bool TNod::StorePropDoubleRange(std::int32_t id, const QodValue& value, double& field, double min, double max)
{
    return StoreDoubleClamped(value, field, min, max, PropTarget(*this, id));
}
bool TNod::StorePropStrCut(std::int32_t id, const QodValue& value, std::string& field, std::size_t n)
{
    return StoreStrCut(value, field, n, PropTarget(*this, id));
}

// ---- typed access ----------------------------------------------------------------------------------

namespace {

// The node's value converted by `get`, or the type's zero when the node has no value.
template <class T> T ReadAs(TNod& node, T (*get)(const QodValue&))
{
    QodValue v;
    // A caller cannot tell a missing value from a real zero, an empty text or a null buffer; where
    // that matters, call GetValue and test its result.
    return node.GetValue(v) ? get(v) : T {};
}

// The value put into a record by `put` and written to the node.
template <class T> bool WriteAs(TNod& node, void (*put)(QodValue&, T), std::type_identity_t<T> value)
{
    // T comes from `put` alone: type_identity_t keeps `value` out of the deduction, so an argument
    // of a near type converts instead of making the call ambiguous.
    QodValue v;
    put(v, value);
    return node.SetValue(v);
}

// A typed read of a child (found by ID or name), the type's zero without the child.
template <class T> T ReadChild(TNod* child, T (TNod::*get)()) { return child != nullptr ? (child->*get)() : T {}; }

// A typed write to a child, false without the child.
template <class T> bool WriteChild(TNod* child, bool (TNod::*set)(T), std::type_identity_t<T> value)
{
    // False covers both a missing child and a write that the child turned down.
    return child != nullptr && (child->*set)(value);
}

} // namespace

bool TNod::GetBool() { return ReadAs(*this, &QodGetBool); }
std::int8_t TNod::GetSmall() { return ReadAs(*this, &QodGetSmall); }
std::int16_t TNod::GetShort() { return ReadAs(*this, &QodGetShort); }
std::int32_t TNod::GetLong() { return ReadAs(*this, &QodGetLong); }
float TNod::GetSingle() { return ReadAs(*this, &QodGetSingle); }
double TNod::GetDouble() { return ReadAs(*this, &QodGetDouble); }
std::string TNod::GetValueText() { return ReadAs(*this, &QodValueToText); }
TBuffer* TNod::GetBLOB() { return ReadAs(*this, &QodValueToBuffer); }
bool TNod::SetBool(bool value) { return WriteAs(*this, &QodSetBool, value); }
bool TNod::SetSmall(std::int8_t value) { return WriteAs(*this, &QodSetSmall, value); }
bool TNod::SetShort(std::int16_t value) { return WriteAs(*this, &QodSetShort, value); }
bool TNod::SetLong(std::int32_t value) { return WriteAs(*this, &QodSetLong, value); }
bool TNod::SetSingle(float value) { return WriteAs(*this, &QodSetSingle, value); }
bool TNod::SetDouble(double value) { return WriteAs(*this, &QodSetDouble, value); }
bool TNod::SetValueText(std::string_view text) { return WriteAs(*this, &QodSetString, text); }
bool TNod::SetBLOB(TBuffer* buffer) { return WriteAs(*this, &QodSetBlob, buffer); }

// The accessors by ID need the child to exist and go through its own value. GetPropValue and
// SetPropValue instead use the row's functions on the owner and work without a child.
bool TNod::GetPropBool(std::int32_t id) { return ReadChild(ChildById(id), &TNod::GetBool); }
bool TNod::SetPropBool(std::int32_t id, bool value) { return WriteChild(ChildById(id), &TNod::SetBool, value); }
std::int8_t TNod::GetPropSmall(std::int32_t id) { return ReadChild(ChildById(id), &TNod::GetSmall); }
bool TNod::SetPropSmall(std::int32_t id, std::int8_t value)
{
    return WriteChild(ChildById(id), &TNod::SetSmall, value);
}
std::int16_t TNod::GetPropShort(std::int32_t id) { return ReadChild(ChildById(id), &TNod::GetShort); }
bool TNod::SetPropShort(std::int32_t id, std::int16_t value)
{
    return WriteChild(ChildById(id), &TNod::SetShort, value);
}
std::int32_t TNod::GetPropLong(std::int32_t id) { return ReadChild(ChildById(id), &TNod::GetLong); }
bool TNod::SetPropLong(std::int32_t id, std::int32_t value) { return WriteChild(ChildById(id), &TNod::SetLong, value); }
double TNod::GetPropDouble(std::int32_t id) { return ReadChild(ChildById(id), &TNod::GetDouble); }
bool TNod::SetPropDouble(std::int32_t id, double value) { return WriteChild(ChildById(id), &TNod::SetDouble, value); }
std::string TNod::GetPropText(std::int32_t id) { return ReadChild(ChildById(id), &TNod::GetValueText); }
bool TNod::SetPropText(std::int32_t id, std::string_view text)
{
    return WriteChild(ChildById(id), &TNod::SetValueText, text);
}
TBuffer* TNod::GetPropBLOB(std::int32_t id) { return ReadChild(ChildById(id), &TNod::GetBLOB); }
bool TNod::SetPropBLOB(std::int32_t id, TBuffer* buffer) { return WriteChild(ChildById(id), &TNod::SetBLOB, buffer); }

// Access by name follows the same rules: an unknown name reads as zero or empty, and a write to it
// returns false.
bool TNod::GetBoolByName(std::string_view name) { return ReadChild(ChildByName(name), &TNod::GetBool); }
std::int8_t TNod::GetSmallByName(std::string_view name) { return ReadChild(ChildByName(name), &TNod::GetSmall); }
bool TNod::SetSmallByName(std::string_view name, std::int8_t value)
{
    return WriteChild(ChildByName(name), &TNod::SetSmall, value);
}
std::int16_t TNod::GetShortByName(std::string_view name) { return ReadChild(ChildByName(name), &TNod::GetShort); }
std::int32_t TNod::GetLongByName(std::string_view name) { return ReadChild(ChildByName(name), &TNod::GetLong); }
float TNod::GetSingleByName(std::string_view name) { return ReadChild(ChildByName(name), &TNod::GetSingle); }
std::string TNod::GetTextByName(std::string_view name) { return ReadChild(ChildByName(name), &TNod::GetValueText); }
bool TNod::SetTextByName(std::string_view name, std::string_view text)
{
    return WriteChild(ChildByName(name), &TNod::SetValueText, text);
}

// ---- declaring properties ------------------------------------------------------------------------

TNod* TNod::AddProp(std::int32_t id, const TNodClass& cls, std::uint8_t flags, std::int32_t textNo)
{
    // Plain TNod stands for "class not found" in registry lookups, so no property is made of it.
    if (&cls == &TNod::StaticClass()) return nullptr;
    // FindProp builds the name in the same way, with the same cut, and FillQODRecord cuts saved
    // names to this limit too. Change one and the others must follow.
    std::string name = NodText::Cut(textNo != 0 ? StoreText(textNo) : GetPropName(id), kNodNameMax);
    // A child that carries this ID under another class or name is a property of an older version.
    for (std::size_t i = 0; i < ChildCount();) {
        TNod* c = ChildIn(i);
        // With ID 7 now named "B", a child with ID 7 named "A" is freed, while one named "B" of
        // the right class stays. Children already being freed are passed over, so that none is
        // freed twice.
        if (c->m_id == id && (!c->IsOfClass(cls) || c->GetName() != name) && !c->m_freeing) {
            Free(c);
            // The index stays put after a free, because the next child moves into the vacated
            // place.
            continue;
        }
        ++i;
    }
    // The tag is state of the whole tree, so it is set just for this creation and reset before the
    // result is tested; otherwise a failed creation would leave it set for the next node made.
    if (m_root != nullptr) m_root->m_nextCreationTag = -1;
    TNod* prop = CreateChild(cls, name, false);
    if (m_root != nullptr) m_root->m_nextCreationTag = 0;
    if (prop == nullptr) return nullptr;
    prop->SetID(id);
    // The flags replace the attributes from creation entirely; they are not added to them.
    prop->m_attrib = flags;
    if (auto* p = prop->As<TNodProperty>()) {
        p->SetTextNo(textNo);
        // While the owner is still in its Created state the property is not started here. Once the
        // owner is past it, a property added late gets its Start at once. Classes not derived from
        // TNodProperty get neither the text number nor this command.
        if (m_state != TNodState::Created) prop->Command(TNodCommand::Start);
    }
    return prop;
}

namespace {

// One row declared on its node: none where the row's condition fails, else made by the row's declarer or
// by AddProp.
void DeclareRow(TNod& node, const TNodPropDecl& row)
{
    // The condition is tested only at declaration; if its outcome changes later, nothing here adds
    // or removes the property.
    if (row.when != nullptr && !row.when(node)) return;
    if (row.declare != nullptr)
        (void)row.declare(node, row);
    else
        (void)node.AddProp(row.id, row.cls(), row.flags, row.textNo);
}

} // namespace

void TNod::AddPropTable(std::span<const TNodPropDecl> table)
{
    // Only the first 100 rows are used: a table of 120 loses its last 20 without notice. The min
    // is also needed for short tables, as first() must not ask for more rows than there are.
    for (const TNodPropDecl& row : table.first(std::min<std::size_t>(table.size(), 100))) DeclareRow(*this, row);
}

void TNod::DeclareProps(const TNodClass& cls)
{
    // Base classes go first, so their properties precede those of derived classes. The order of
    // children is also the order of saved records, which loading relies on to match them quickly.
    if (cls.Base() != nullptr) DeclareProps(*cls.Base());
    // A row counts only if the lookup from the node's table class ends at this very row. If base
    // and derived class both declare ID 5 and the lookup gives the derived row, the base pass
    // skips its own and the derived pass makes the property once.
    for (const TNodPropDecl& row : cls.OwnProps())
        if (TableClass().FindProp(row.id) == &row) DeclareRow(*this, row);
}

// An ID without a row gives an empty name.
std::string TNod::GetPropName(std::int32_t id) const
{
    const TNodPropDecl* row = TableClass().FindProp(id);
    return row != nullptr ? std::string(row->name) : std::string();
}

// False if the ID has no row, the row has no getter, or the getter itself declines.
bool TNod::GetPropValue(std::int32_t id, QodValue& value)
{
    const TNodPropDecl* row = TableClass().FindProp(id);
    return row != nullptr && row->get != nullptr && row->get(*this, *row, value);
}

// Loading also comes through here, to offer the value of an old record to a property whose class
// has changed. If the row's setter returns false, ShownChanged is not called.
bool TNod::SetPropValue(std::int32_t id, const QodValue& value)
{
    const TNodPropDecl* row = TableClass().FindProp(id);
    if (row == nullptr || row->set == nullptr || !row->set(*this, *row, value)) return false;
    // A level, a web name, a caption: what pages show of the node may have changed with it.
    ShownChanged();
    return true;
}

// Secrecy is declared in the parent's table, under this node's ID, and not on the node itself; a
// node without a parent is therefore never secret.
bool TNod::IsSecret() const
{
    if (m_parent == nullptr) return false;
    const TNodPropDecl* row = m_parent->TableClass().FindProp(m_id);
    return row != nullptr && row->secret;
}

// Unlike AddProp, this takes the name as given, frees no earlier child with the same ID and sends
// no Start command.
TNod* TNod::AddPropNamed(std::int32_t id, const TNodClass& cls, std::uint8_t flags, std::string_view name)
{
    if (name.empty()) return nullptr;
    if (m_root != nullptr) m_root->m_nextCreationTag = -1;
    TNod* node = CreateChild(cls, name, false);
    if (m_root != nullptr) m_root->m_nextCreationTag = 0;
    if (node == nullptr) return nullptr;
    node->SetID(id);
    node->m_attrib = flags;
    return node;
}

bool TNod::DeleteProp(std::int32_t id, const TNodClass& cls)
{
    TNod* c = ChildByIdOfClass(id, cls);
    // The node itself is refused, so that the call cannot delete the object it runs on.
    if (c == nullptr || c == this) return false;
    return DeleteChild(c);
}

// ID, class and name must all match. The node itself is tested first, then its direct children;
// deeper levels are not searched.
TNod* TNod::FindProp(std::int32_t id, const TNodClass& cls, std::int32_t textNo)
{
    std::string name = NodText::Cut(textNo != 0 ? StoreText(textNo) : GetPropName(id), kNodNameMax);
    if (m_id == id && IsOfClass(cls) && GetName() == name) return this;
    for (const auto& c : ChildSlots())
        if (c->m_id == id && c->IsOfClass(cls) && c->GetName() == name) return c.get();
    return nullptr;
}

// Switching off clears the writable bit: a configuration save then leaves the value out and a load
// does not apply one. The persistent bit is untouched, so the record itself is still written. An
// unknown ID is ignored.
void TNod::SetPropValueSaved(std::int32_t id, bool on)
{
    TNod* c = ChildById(id);
    if (c == nullptr) return;
    c->SetAttrib(on ? (c->m_attrib | kAttrWritable) : (c->m_attrib & static_cast<std::uint8_t>(~kAttrWritable)));
}
