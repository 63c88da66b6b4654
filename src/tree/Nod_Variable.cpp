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

void TNodVarBLOB::Append(const TBuffer* buffer)
{
    if (m_buffer == nullptr || buffer == nullptr || buffer->IsEmpty()) return;
    m_buffer->AddBuffer(buffer);
    Changed();
}

void TNodVarBLOBText::WriteHTMLPage()
{
    if (TNodPageWriter* writer = TreeContext() != nullptr ? TreeContext()->PageWriter() : nullptr)
        writer->WritePlainTextPage(*this, m_buffer.get());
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
    QodBlobBufferReset();
    TBuffer* shared = QodBlobBuffer();
    std::string name = FileName();
    if (shared != nullptr && !name.empty()) {
        if (!shared->LoadFromFile(ProgramFolder() + name)) shared->Resize(0);
    }
    QodSetBlob(value, shared);
    return true;
}

bool TNodVarBlobFile::SetValue(const QodValue& /*value*/) { return true; }

void TNodVarBlobFile::WriteHTMLPage()
{
    std::string name = FileName();
    if (TNodPageWriter* writer = TreeContext() != nullptr ? TreeContext()->PageWriter() : nullptr)
        writer->WriteFilePage(*this, name.empty() ? name : ProgramFolder() + name);
}
