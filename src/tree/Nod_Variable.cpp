#include "tree/Nod_Variable.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "platform/os/Files.h"
#include "tree/NodText.h"

#define NOD_CLASS(Type, Base, info)                                                                                    \
    const TNodClass& Type::StaticClass()                                                                               \
    {                                                                                                                  \
        static const TNodClass cls { #Type, &Base::StaticClass(), info, &MakeNod<Type> };                              \
        return cls;                                                                                                    \
    }

NOD_CLASS(TNodVar, TNodMajor, ClassInfoDefault(0, 0))
NOD_CLASS(TNodVarBoolean, TNodVar, ClassInfo(1, 33, 98, 0))
NOD_CLASS(TNodVarSmall, TNodVar, ClassInfo(2, 34, 203, 0))
NOD_CLASS(TNodVarShort, TNodVar, ClassInfo(3, 35, 203, 0))
NOD_CLASS(TNodVarLong, TNodVar, ClassInfo(4, 36, 203, 0))
NOD_CLASS(TNodVarSingle, TNodVar, ClassInfo(5, 37, 203, 0))
NOD_CLASS(TNodVarDouble, TNodVar, ClassInfo(6, 38, 203, 0))
NOD_CLASS(TNodVarString, TNodVar, ClassInfo(7, 39, 307, 0))
NOD_CLASS(TNodVarStr31, TNodVarString, ClassInfo(7, 45, 307, 0))
NOD_CLASS(TNodVarStr63, TNodVarString, ClassInfo(7, 46, 307, 0))
NOD_CLASS(TNodVarStr127, TNodVarString, ClassInfo(7, 47, 307, 0))
NOD_CLASS(TNodVarBLOB, TNodVar, ClassInfo(8, 40, 407, 0))
NOD_CLASS(TNodVarBLOBText, TNodVarBLOB, ClassInfo(8, 72, 407, 0))
NOD_CLASS(TNodVarBlobFile, TNodVar, ClassInfo(8, 70, 407, 0))
NOD_CLASS(TNodVarDate, TNodVarLong, ClassInfo(4, 548, 5464, 27265))

#undef NOD_CLASS

std::string TNodVar::GetCaption() const
{
    if (Parent() == nullptr) return GetName();
    return NodText::Cut(NodText::Concat({ Parent()->GetCaption(), ".", GetName() }), kNodCaptionMax);
}

bool TNodVarBoolean::GetValue(QodValue& value)
{
    QodSetBool(value, m_value);
    return true;
}
bool TNodVarBoolean::SetValue(const QodValue& value)
{
    StoreBool(value, m_value);
    return true;
}
bool TNodVarSmall::GetValue(QodValue& value)
{
    QodSetSmall(value, m_value);
    return true;
}
bool TNodVarSmall::SetValue(const QodValue& value)
{
    StoreSmall(value, m_value);
    return true;
}
bool TNodVarShort::GetValue(QodValue& value)
{
    QodSetShort(value, m_value);
    return true;
}
bool TNodVarShort::SetValue(const QodValue& value)
{
    StoreShort(value, m_value);
    return true;
}
bool TNodVarLong::GetValue(QodValue& value)
{
    QodSetLong(value, m_value);
    return true;
}
bool TNodVarLong::SetValue(const QodValue& value)
{
    StoreLong(value, m_value);
    return true;
}
bool TNodVarSingle::GetValue(QodValue& value)
{
    QodSetSingle(value, m_value);
    return true;
}
bool TNodVarSingle::SetValue(const QodValue& value)
{
    StoreSingle(value, m_value);
    return true;
}
bool TNodVarDouble::GetValue(QodValue& value)
{
    QodSetDouble(value, m_value);
    return true;
}
bool TNodVarDouble::SetValue(const QodValue& value)
{
    StoreDouble(value, m_value);
    return true;
}
bool TNodVarString::GetValue(QodValue& value)
{
    QodSetString(value, m_value);
    return true;
}
bool TNodVarString::SetValue(const QodValue& value)
{
    if (MaxLength() == 255)
        StoreStr(value, m_value, 255);
    else
        StoreStrCut(value, m_value, MaxLength());
    return true;
}

void TNodVarBLOB::StateChanged(TNodCommand kind)
{
    TNodVar::StateChanged(kind);
    if (kind == TNodCommand::Create) m_buffer = std::make_unique<TBuffer>(0, 0);
    if (kind == TNodCommand::Destroy) m_buffer.reset();
}

bool TNodVarBLOB::GetValue(QodValue& value)
{
    QodSetBlob(value, m_buffer.get());
    return true;
}

bool TNodVarBLOB::SetValue(const QodValue& value)
{
    StoreBLOB(value, m_buffer);
    return true;
}

std::int32_t TNodVarBLOB::GetValueSize() { return m_buffer ? static_cast<std::int32_t>(m_buffer->Size()) : 0; }

bool TNodVarBLOB::Append(const TBuffer* buffer)
{
    if (m_buffer == nullptr || buffer == nullptr || buffer->IsEmpty()) return false;
    if (!m_buffer->AddBuffer(buffer)) return false;
    Changed();
    return true;
}

void TNodVarBLOBText::WriteHTMLPage()
{
    if (TNodPageWriter* writer = NodPageWriter()) writer->WritePlainTextPage(*this, m_buffer.get());
}

std::string TNodVarBlobFile::FileName() const
{
    std::string path = GetRootPath();
    std::size_t colon = path.find(':');
    std::string rest = colon == std::string::npos ? path : path.substr(colon + 1);
    std::size_t end = rest.find(':');
    if (end != std::string::npos) rest.resize(end);
    std::string name;
    std::string component;
    auto flush = [&]() -> bool {
        if (component.empty() || component == "." || component == "..") return false;
        if (!name.empty()) name += '/';
        name += component;
        component.clear();
        return true;
    };
    for (char c : rest) {
        if (c == '.') {
            if (!flush()) return {};
        } else {
            component += c == '~' ? '.' : c;
        }
    }
    if (!flush()) return {};
    return name;
}

bool TNodVarBlobFile::GetValue(QodValue& value)
{
    (void)QodBlobBufferReset();
    TBuffer* shared = QodBlobBuffer();
    std::string name = FileName();
    if (shared != nullptr && !name.empty()) {
        if (!shared->LoadFromFile(ProgramFolder() + name)) (void)shared->Resize(0);
    }
    QodSetBlob(value, shared);
    return true;
}

bool TNodVarBlobFile::SetValue(const QodValue& /*value*/) { return true; }

void TNodVarBlobFile::WriteHTMLPage()
{
    std::string name = FileName();
    if (TNodPageWriter* writer = NodPageWriter())
        writer->WriteFilePage(*this, name.empty() ? name : ProgramFolder() + name);
}
