#pragma once

// The property classes that node classes declare with TNod::AddProp: per QOD value type one virtual
// class (the value lives in the parent, reached through GetPropValue/SetPropValue by ID) and one
// holding class (the value lives in the property node); strings in five maximum lengths; and a few
// special classes (a clamped set index, a command, an image number, digit counts).

#include "tree/Nod.h"
#include "tree/NodHeld.h"

#include <cstdint>
#include <memory>
#include <string>

// ---- virtual classes -------------------------------------------------------------------------------

class TNodPropVirtualBoolean : public TNodPropVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualBoolean);
};
class TNodPropVirtualSmall : public TNodPropVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualSmall);
};
class TNodPropVirtualShort : public TNodPropVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualShort);
};
class TNodPropVirtualLong : public TNodPropVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualLong);
};
class TNodPropVirtualSingle : public TNodPropVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualSingle);
};
class TNodPropVirtualDouble : public TNodPropVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualDouble);
};
class TNodPropVirtualString : public TNodPropVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualString);
};
class TNodPropVirtualBLOB : public TNodPropVirtual {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualBLOB);
};
// A data grid carried as a BLOB by the parent.
class TNodPropVirtualDataGrid : public TNodPropVirtualBLOB {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualDataGrid);
};
// A node path held by the parent.
class TNodPropVirtualPath : public TNodPropVirtualString {
public:
    DORVAN_NOD_CLASS(TNodPropVirtualPath);
};

// ---- holding classes -------------------------------------------------------------------------------

class TNodPropBoolean : public TNodHeld<TNodPropVirtualBoolean, bool> {
public:
    DORVAN_NOD_CLASS(TNodPropBoolean);
};

class TNodPropSmall : public TNodHeld<TNodPropVirtualSmall, std::int8_t> {
public:
    DORVAN_NOD_CLASS(TNodPropSmall);
};

class TNodPropShort : public TNodHeld<TNodPropVirtualShort, std::int16_t> {
public:
    DORVAN_NOD_CLASS(TNodPropShort);
};

class TNodPropLong : public TNodHeld<TNodPropVirtualLong, std::int32_t> {
public:
    DORVAN_NOD_CLASS(TNodPropLong);
};

class TNodPropSingle : public TNodHeld<TNodPropVirtualSingle, float> {
public:
    DORVAN_NOD_CLASS(TNodPropSingle);
};

class TNodPropDouble : public TNodHeld<TNodPropVirtualDouble, double> {
public:
    DORVAN_NOD_CLASS(TNodPropDouble);
};

// Text properties: TNodPropString keeps 255 characters, the others 15, 31, 63 and 127.
class TNodPropString : public TNodHeldText<TNodPropVirtualString> {
public:
    DORVAN_NOD_CLASS(TNodPropString);
};
class TNodPropStr15 : public TNodPropString {
public:
    DORVAN_NOD_CLASS(TNodPropStr15);
    std::size_t MaxLength() const override { return 15; }
};
class TNodPropStr31 : public TNodPropString {
public:
    DORVAN_NOD_CLASS(TNodPropStr31);
    std::size_t MaxLength() const override { return 31; }
};
class TNodPropStr63 : public TNodPropString {
public:
    DORVAN_NOD_CLASS(TNodPropStr63);
    std::size_t MaxLength() const override { return 63; }
};
class TNodPropStr127 : public TNodPropString {
public:
    DORVAN_NOD_CLASS(TNodPropStr127);
    std::size_t MaxLength() const override { return 127; }
};

class TNodPropBLOB : public TNodHeldBLOB<TNodPropVirtualBLOB> {
public:
    DORVAN_NOD_CLASS(TNodPropBLOB);
};

// ---- special classes -------------------------------------------------------------------------------

// A Long clamped to 0..Max; Max is set by the owning class.
class TNodPropSet : public TNodPropLong {
public:
    DORVAN_NOD_CLASS(TNodPropSet);
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    std::int32_t Max() const { return m_max; }
    void SetMax(std::int32_t max) { m_max = max; }

private:
    std::int32_t m_max = 0;
};

class TNodPropID : public TNodPropLong {
public:
    DORVAN_NOD_CLASS(TNodPropID);
};

class TNodPropDelay : public TNodPropLong {
public:
    DORVAN_NOD_CLASS(TNodPropDelay);
};

// A command: writing true to a running property announces one change during which it reads true.
class TNodPropProcedure : public TNodPropBoolean {
public:
    DORVAN_NOD_CLASS(TNodPropProcedure);
    [[nodiscard]] bool SetValue(const QodValue& value) override;
};

// The number (0-9999) of an image of the web image library, read and written as "/QIL" and 4 digits.
class TNodPropQIL : public TNodPropShort {
public:
    DORVAN_NOD_CLASS(TNodPropQIL);
    // The picture's number in the library, 0 for none (its value reads as the URL name "/QIL0012").
    std::int16_t Number() const { return m_value; }
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
};

// Number of integer digits, 0-14.
class TNodPropIntegerCount : public TNodPropSmall {
public:
    DORVAN_NOD_CLASS(TNodPropIntegerCount);
    [[nodiscard]] bool SetValue(const QodValue& value) override;
};

// Number of decimals, 0-8, or 9 for none (offered unless NoNone is set).
class TNodPropDecimalCount : public TNodPropSmall {
public:
    DORVAN_NOD_CLASS(TNodPropDecimalCount);
    void StateChanged(TNodCommand kind) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    [[nodiscard]] bool NoNone() const { return m_noNone; }
    void SetNoNone(bool on) { m_noNone = on; }

private:
    bool m_noNone = false;
};

// ---- web image library ----------------------------------------------------------------------------

// "/QIL" and the number as 4 digits: the library URL name of an image.
std::string QILName(int number);

struct TQILFilter {
    std::uint8_t size = 0; // 1-4: size class 0-3 required
    std::uint8_t animated = 0; // 1: not animated, 2: animated
    std::uint8_t marker = 0; // 1: marker clear, 2: marker set
    std::uint16_t kind = 0; // 0 or the kind (bits 8-15)
    std::uint16_t domains = 0; // 0 or domains sharing a bit with bits 16-31
};
[[nodiscard]] bool QILMatch(std::uint32_t flags, const TQILFilter& filter);
