#pragma once

// Variables: named nodes that hold one value of a QOD value type. Users create them to hold values,
// the tree readers create them for records whose class they do not know, and many classes of the
// system derive from them. A BLOB variable owns its buffer from creation to destruction and only ever
// refills it; a BLOB file variable holds nothing and reads its file at each read.

#include "tree/Nod.h"
#include "tree/NodHeld.h"

#include <cstdint>
#include <memory>
#include <string>

class TNodVar : public TNodMajor {
public:
    DORVAN_NOD_CLASS(TNodVar);
    std::string GetCaption() const override;
};

class TNodVarBoolean : public TNodHeld<TNodVar, bool> {
public:
    DORVAN_NOD_CLASS(TNodVarBoolean);
};

class TNodVarSmall : public TNodHeld<TNodVar, std::int8_t> {
public:
    DORVAN_NOD_CLASS(TNodVarSmall);
};

class TNodVarShort : public TNodHeld<TNodVar, std::int16_t> {
public:
    DORVAN_NOD_CLASS(TNodVarShort);
};

class TNodVarLong : public TNodHeld<TNodVar, std::int32_t> {
public:
    DORVAN_NOD_CLASS(TNodVarLong);
};

class TNodVarSingle : public TNodHeld<TNodVar, float> {
public:
    DORVAN_NOD_CLASS(TNodVarSingle);
};

class TNodVarDouble : public TNodHeld<TNodVar, double> {
public:
    DORVAN_NOD_CLASS(TNodVarDouble);
};

// Text variables: 255 characters, or 31, 63 and 127 for the shorter classes.
class TNodVarString : public TNodHeldText<TNodVar> {
public:
    DORVAN_NOD_CLASS(TNodVarString);
};

class TNodVarStr31 : public TNodVarString {
public:
    DORVAN_NOD_CLASS(TNodVarStr31);
    std::size_t MaxLength() const override { return 31; }
};

class TNodVarStr63 : public TNodVarString {
public:
    DORVAN_NOD_CLASS(TNodVarStr63);
    std::size_t MaxLength() const override { return 63; }
};

class TNodVarStr127 : public TNodVarString {
public:
    DORVAN_NOD_CLASS(TNodVarStr127);
    std::size_t MaxLength() const override { return 127; }
};

class TNodVarBLOB : public TNodHeldBLOB<TNodVar> {
public:
    DORVAN_NOD_CLASS(TNodVarBLOB);
    // Appends a non-empty buffer and announces the change; nothing for nil or an empty one.
    void Append(const TBuffer* buffer);
    TBuffer* Buffer() const { return m_buffer.get(); }
};

// A BLOB whose page is its bytes as plain text.
class TNodVarBLOBText : public TNodVarBLOB {
public:
    DORVAN_NOD_CLASS(TNodVarBLOBText);
    void WriteHTMLPage(THTMLPage& html) override;
};

// A read-only view of a file named by the variable's place in the tree: the root path after ":",
// each "." a folder separator and each "~" a point, under the program folder (so :WEB.doc.readme~txt
// is <program folder>/WEB/doc/readme.txt). A name that would climb out of the program folder
// (a component "." or "..") names no file.
class TNodVarBlobFile : public TNodVar {
public:
    DORVAN_NOD_CLASS(TNodVarBlobFile);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void WriteHTMLPage(THTMLPage& html) override;
    // The file's name relative to the program folder; empty when the path cannot name a file.
    std::string FileName() const;
};

// A Long variable holding a kernel time (seconds since 2000).
class TNodVarDate : public TNodVarLong {
public:
    DORVAN_NOD_CLASS(TNodVarDate);
};
