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
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    std::string GetCaption() const override;
};

class TNodVarBoolean : public TNodHeld<TNodVar, bool> {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
};

class TNodVarSmall : public TNodHeld<TNodVar, std::int8_t> {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
};

class TNodVarShort : public TNodHeld<TNodVar, std::int16_t> {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
};

class TNodVarLong : public TNodHeld<TNodVar, std::int32_t> {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
};

class TNodVarSingle : public TNodHeld<TNodVar, float> {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
};

class TNodVarDouble : public TNodHeld<TNodVar, double> {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
};

// Text variables: 255 characters, or 31, 63 and 127 for the shorter classes.
class TNodVarString : public TNodHeldText<TNodVar> {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
};

class TNodVarStr31 : public TNodVarString {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    std::size_t MaxLength() const override { return 31; }
};

class TNodVarStr63 : public TNodVarString {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    std::size_t MaxLength() const override { return 63; }
};

class TNodVarStr127 : public TNodVarString {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    std::size_t MaxLength() const override { return 127; }
};

class TNodVarBLOB : public TNodHeldBLOB<TNodVar> {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    // Appends a non-empty buffer and announces the change; nothing for nil or an empty one.
    void Append(const TBuffer* buffer);
    TBuffer* Buffer() const { return m_buffer.get(); }
};

// A BLOB whose page is its bytes as plain text.
class TNodVarBLOBText : public TNodVarBLOB {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    void WriteHTMLPage() override;
};

// A read-only view of a file named by the variable's place in the tree: the root path after ":",
// each "." a folder separator and each "~" a point, under the program folder (so :WEB.doc.readme~txt
// is <program folder>/WEB/doc/readme.txt). A name that would climb out of the program folder
// (a component "." or "..") names no file.
class TNodVarBlobFile : public TNodVar {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void WriteHTMLPage() override;
    // The file's name relative to the program folder; empty when the path cannot name a file.
    std::string FileName() const;
};

// A Long variable holding a kernel time (seconds since 2000).
class TNodVarDate : public TNodVarLong {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
};
