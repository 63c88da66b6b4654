#pragma once

// Variables: named nodes that hold one value of a QOD value type. Users create them to hold values,
// the tree readers create them for records whose class they do not know, and many classes of the
// system derive from them. A BLOB variable owns its buffer from creation to destruction and only ever
// refills it; a BLOB file variable holds nothing and reads its file at each read.

#include "tree/Nod.h"

#include <cstdint>
#include <memory>
#include <string>

class TNodVar : public TNodMajor {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    std::string GetCaption() const override;
};

class TNodVarBoolean : public TNodVar {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    bool GetValue(QodValue& value) override;
    bool SetValue(const QodValue& value) override;

protected:
    bool m_value = false;
};

class TNodVarSmall : public TNodVar {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    bool GetValue(QodValue& value) override;
    bool SetValue(const QodValue& value) override;

protected:
    std::int8_t m_value = 0;
};

class TNodVarShort : public TNodVar {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    bool GetValue(QodValue& value) override;
    bool SetValue(const QodValue& value) override;

protected:
    std::int16_t m_value = 0;
};

class TNodVarLong : public TNodVar {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    bool GetValue(QodValue& value) override;
    bool SetValue(const QodValue& value) override;

protected:
    std::int32_t m_value = 0;
};

class TNodVarSingle : public TNodVar {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    bool GetValue(QodValue& value) override;
    bool SetValue(const QodValue& value) override;

protected:
    float m_value = 0;
};

class TNodVarDouble : public TNodVar {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    bool GetValue(QodValue& value) override;
    bool SetValue(const QodValue& value) override;

protected:
    double m_value = 0;
};

// Text variables: 255 characters, or 31, 63 and 127 for the shorter classes.
class TNodVarString : public TNodVar {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    bool GetValue(QodValue& value) override;
    bool SetValue(const QodValue& value) override;
    virtual std::size_t MaxLength() const { return 255; }

protected:
    std::string m_value;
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

class TNodVarBLOB : public TNodVar {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    void StateChanged(TNodCommand kind) override;
    bool GetValue(QodValue& value) override;
    bool SetValue(const QodValue& value) override;
    std::int32_t GetValueSize() override;
    // Appends a non-empty buffer and announces the change.
    bool Append(const TBuffer* buffer);
    TBuffer* Buffer() const { return m_buffer.get(); }

protected:
    std::unique_ptr<TBuffer> m_buffer;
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
    bool GetValue(QodValue& value) override;
    bool SetValue(const QodValue& value) override;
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
