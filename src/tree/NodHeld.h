#pragma once

// The mechanics shared by every class that keeps its value in the node itself (the holding properties
// and the variables): the field, and GetValue/SetValue through the tree's change-detecting stores, so
// that writing the value a node already holds notifies nobody. The classes differ only in their base
// and their value type; text classes add a length limit, BLOB classes own a buffer from creation to
// destruction and only ever refill it.

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "tree/Nod.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One row per value type: how the field goes into a value record, and how a record is stored back.
template <class TValue> struct TNodHeldKind;
template <> struct TNodHeldKind<bool> {
    static constexpr auto Put = &QodSetBool;
    static constexpr auto Store = &TNod::StoreBool;
};
template <> struct TNodHeldKind<std::int8_t> {
    static constexpr auto Put = &QodSetSmall;
    static constexpr auto Store = &TNod::StoreSmall;
};
template <> struct TNodHeldKind<std::int16_t> {
    static constexpr auto Put = &QodSetShort;
    static constexpr auto Store = &TNod::StoreShort;
};
template <> struct TNodHeldKind<std::int32_t> {
    static constexpr auto Put = &QodSetLong;
    static constexpr auto Store = &TNod::StoreLong;
};
template <> struct TNodHeldKind<float> {
    static constexpr auto Put = &QodSetSingle;
    static constexpr auto Store = &TNod::StoreSingle;
};
template <> struct TNodHeldKind<double> {
    static constexpr auto Put = &QodSetDouble;
    static constexpr auto Store = &TNod::StoreDouble;
};

// A number or Boolean kept in the node.
template <class TBase, class TValue> class TNodHeld : public TBase {
public:
    [[nodiscard]] bool GetValue(QodValue& value) override
    {
        TNodHeldKind<TValue>::Put(value, m_value);
        return true;
    }
    [[nodiscard]] bool SetValue(const QodValue& value) override
    {
        (this->*TNodHeldKind<TValue>::Store)(value, m_value, nullptr);
        return true;
    }

protected:
    TValue m_value {};
};

// A text kept in the node, cut to MaxLength() characters (255 unless a class says less).
template <class TBase> class TNodHeldText : public TBase {
public:
    [[nodiscard]] bool GetValue(QodValue& value) override
    {
        QodSetString(value, m_value);
        return true;
    }
    [[nodiscard]] bool SetValue(const QodValue& value) override
    {
        this->StoreStrCut(value, m_value, MaxLength());
        return true;
    }
    virtual std::size_t MaxLength() const { return 255; }

protected:
    std::string m_value;
};

// A BLOB kept in the node: the buffer is made at creation and freed at destruction.
template <class TBase> class TNodHeldBLOB : public TBase {
public:
    void StateChanged(TNodCommand kind) override
    {
        TBase::StateChanged(kind);
        if (kind == TNodCommand::Create) m_buffer = std::make_unique<TBuffer>(0, 0);
        if (kind == TNodCommand::Destroy) m_buffer.reset();
    }
    [[nodiscard]] bool GetValue(QodValue& value) override
    {
        QodSetBlob(value, m_buffer.get());
        return true;
    }
    [[nodiscard]] bool SetValue(const QodValue& value) override
    {
        this->StoreBLOB(value, m_buffer);
        return true;
    }
    std::int32_t GetValueSize() override { return m_buffer ? static_cast<std::int32_t>(m_buffer->Size()) : 0; }

protected:
    std::unique_ptr<TBuffer> m_buffer;
};
