#pragma once

// Typed input and output properties: the children through which resources and function blocks exchange
// values. An input owns a link (property 1, a switchable link whose "Not" inverts the input) to any
// readable node of the tree and stores what the link pushes, in its own type; an output offers a value,
// kept in the output itself or answered by its owner, that the links of other inputs read. Owners declare
// their I/Os when they are created, switch them on and off, and read their inputs with the typed readers.
//
// Ownership: the owner owns its I/Os as children, an input owns its link, an I/O owns its label (a
// "Title" child). An input never owns its source: its link is one of the source's subscribers.

#include "tree/Nod.h"
#include "tree/Nod_Alias.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNodPropIO : public TNodMajor {
public:
    DORVAN_NOD_CLASS(TNodPropIO);

    std::string GetCaption() const override;
    // "." and the I/O's name, within 20 characters.
    virtual std::string GetRelativeName() const;

    std::uint8_t Shown() const { return m_shown; }
    void SetShown(std::uint8_t shown) { m_shown = shown; }
    std::int16_t Position() const { return m_position; }
    void SetPosition(std::int16_t position) { m_position = position; }
    [[nodiscard]] virtual bool IsInput() const { return false; }

private:
    std::uint8_t m_shown = 0;
    std::int16_t m_position = 0;
};

class TNodPropIOIn : public TNodPropIO {
public:
    DORVAN_NOD_CLASS(TNodPropIOIn);
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool IsInput() const override { return true; }

    TNodLinkRCplDyn* Link();
    // The input has its link and the link holds a target.
    [[nodiscard]] bool IsLinked();
    // Lets the link push its target's present value first when the target is read on demand.
    void Pull();
    // Told by the link when it starts or stops pulling.
    void LinkPullChanged();
    // Reading the input asks its source each time (a source that does not tell its changes).
    [[nodiscard]] bool PullsOnRead() const { return m_linkPulls; }

private:
    bool m_linkPulls = false;
};

class TNodPropIOInBoolean : public TNodPropIOIn {
public:
    DORVAN_NOD_CLASS(TNodPropIOInBoolean);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    [[nodiscard]] bool Read();

private:
    bool m_value = false;
};

class TNodPropIOInInteger : public TNodPropIOIn {
public:
    DORVAN_NOD_CLASS(TNodPropIOInInteger);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    std::int32_t Read();

private:
    std::int32_t m_value = 0;
};

class TNodPropIOInAnalog : public TNodPropIOIn {
public:
    DORVAN_NOD_CLASS(TNodPropIOInAnalog);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    double Read();

private:
    double m_value = 0;
};

class TNodPropIOInString : public TNodPropIOIn {
public:
    DORVAN_NOD_CLASS(TNodPropIOInString);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    std::string Read();

private:
    std::string m_value;
};

class TNodPropIOOut : public TNodPropIO {
public:
    DORVAN_NOD_CLASS(TNodPropIOOut);
};

// Outputs whose value the owner answers (GetPropValue/SetPropValue with the output's ID); the owner
// notifies the output's change itself (ChangedById) whenever the value behind it changes.
class TNodPropIOOutVirtual : public TNodPropIOOut {
public:
    [[nodiscard]] bool GetValue(QodValue& value) override
    {
        return Parent() != nullptr && Parent()->GetPropValue(ID(), value);
    }
    [[nodiscard]] bool SetValue(const QodValue& value) override
    {
        return Parent() != nullptr && Parent()->SetPropValue(ID(), value);
    }
};

class TNodPropIOOutVirtualDigital : public TNodPropIOOutVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropIOOutVirtualDigital);
};

class TNodPropIOOutDigital : public TNodPropIOOutVirtualDigital {
public:
    DORVAN_NOD_CLASS(TNodPropIOOutDigital);
    // The value held, read without a value record (a block's writer compares it before it writes).
    [[nodiscard]] bool Value() const { return m_value; }
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

private:
    bool m_value = false;
};

class TNodPropIOOutVirtualInteger : public TNodPropIOOutVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropIOOutVirtualInteger);
};

class TNodPropIOOutVirtualAnalog : public TNodPropIOOutVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropIOOutVirtualAnalog);
};

class TNodPropIOOutAnalog : public TNodPropIOOutVirtualAnalog {
public:
    DORVAN_NOD_CLASS(TNodPropIOOutAnalog);
    double Value() const { return m_value; }
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

private:
    double m_value = 0;
};

class TNodPropIOOutVirtualString : public TNodPropIOOutVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropIOOutVirtualString);
};

class TNodPropIOOutString : public TNodPropIOOutVirtualString {
public:
    DORVAN_NOD_CLASS(TNodPropIOOutString);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;

private:
    std::string m_value;
};

// ---- declaring and switching ------------------------------------------------------------------------

// The I/O of the class named by the store text at `textNo` below the owner, made when missing; nil when
// the name names a node of another class.
TNodPropIO* NodDeclareIO(TNod& owner, std::int32_t id, const TNodClass& cls, std::int32_t textNo, bool enable,
    std::uint8_t shown, std::int16_t position);
TNodPropIO* NodDeclareIOByName(TNod& owner, std::int32_t id, const TNodClass& cls, std::string_view name, bool enable,
    std::uint8_t shown, std::int16_t position);
// The declarer of a table's input and output rows (TNodPropDecl::Io): the I/O of the row's class and
// name, enabled, at the row's place.
TNod* NodDeclareIORow(TNod& owner, const TNodPropDecl& row);
constexpr std::uint8_t kIOFlags = 0xB7;
constexpr TNodPropDecl TNodPropDecl::Io(std::int16_t place, std::uint8_t mode) const
{
    TNodPropDecl row = *this;
    row.declare = &NodDeclareIORow;
    row.flags = kIOFlags;
    row.position = place;
    row.shown = mode;
    return row;
}
TNodPropIO* RessSetIOEnable(TNod& resource, std::int32_t id, bool enable, std::uint8_t shown, std::int16_t position);
TNodPropIO* NodSetIOEnable(TNod& owner, std::int32_t id, std::uint8_t shown);
// False exactly for an input of a resource whose link leads back into that same resource.
[[nodiscard]] bool IOCanEnable(TNodPropIO& io, TNod& owner);
[[nodiscard]] bool IOIsEnabled(const TNod& io);

// The classes whose I/Os have captions of their own and whose inputs may not loop back into them. They
// belong to later layers; the tree knows them by name.
[[nodiscard]] bool NodIsResource(const TNod* node);
[[nodiscard]] bool NodIsFunctionBlock(const TNod* node);

// ---- labels and drawing -----------------------------------------------------------------------------

std::string IOGetLabel(TNodPropIO& io);
// The node that holds the I/O's label (a child named by the store's label name), nil without one; and the
// label as IOGetLabel gives it from that node ("" for nil). The node stays the label's while the tree's
// paths name what they named (TNod::PathStamp).
TNod* IOLabelNode(TNodPropIO& io);
std::string IOLabelText(TNod* label);
void IOSetLabel(TNodPropIO& io, bool enable, std::string_view text);
void IODropLabels(TNod& node);
// Flags of the schema drawing: 0 hidden, 0x102 an output, 0x88 an input (0x8088 with "Not" set).
std::uint16_t IODisplayFlags(TNodPropIO& io);
// The same with the input's link already found (TNodPropIOIn::Link; nil for an output or without one).
std::uint16_t IODisplayFlags(const TNodPropIO& io, const TNodLinkRCplDyn* link);
// Every enabled input below the node shows its path in the form opposite to the first enabled one's.
void IOToggleRelativeLinks(TNod& node);
