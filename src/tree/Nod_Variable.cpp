/*
 * Defines the variable nodes of the tree and the behaviour that goes beyond holding a value.
 * Captions are built from the parent, blobs can grow in place, and a file variable holds no data
 * but reads a file whose name is derived from its own path. Its value and its page both go through
 * FileName, so they refer to the same file.
 */
#include "tree/Nod_Variable.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "platform/os/Files.h"
#include "tree/NodText.h"

DORVAN_NOD_CLASS_DEF(TNodVar, TNodMajor, ClassInfoDefault(0, 0))
DORVAN_NOD_CLASS_DEF(TNodVarBoolean, TNodVar, ClassInfo(1, 33, 98, 0))
DORVAN_NOD_CLASS_DEF(TNodVarSmall, TNodVar, ClassInfo(2, 34, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodVarShort, TNodVar, ClassInfo(3, 35, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodVarLong, TNodVar, ClassInfo(4, 36, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodVarSingle, TNodVar, ClassInfo(5, 37, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodVarDouble, TNodVar, ClassInfo(6, 38, 203, 0))
DORVAN_NOD_CLASS_DEF(TNodVarString, TNodVar, ClassInfo(7, 39, 307, 0))
DORVAN_NOD_CLASS_DEF(TNodVarStr31, TNodVarString, ClassInfo(7, 45, 307, 0))
DORVAN_NOD_CLASS_DEF(TNodVarStr63, TNodVarString, ClassInfo(7, 46, 307, 0))
DORVAN_NOD_CLASS_DEF(TNodVarStr127, TNodVarString, ClassInfo(7, 47, 307, 0))
DORVAN_NOD_CLASS_DEF(TNodVarBLOB, TNodVar, ClassInfo(8, 40, 407, 0))
DORVAN_NOD_CLASS_DEF(TNodVarBLOBText, TNodVarBLOB, ClassInfo(8, 72, 407, 0))
DORVAN_NOD_CLASS_DEF(TNodVarBlobFile, TNodVar, ClassInfo(8, 70, 407, 0))
DORVAN_NOD_CLASS_DEF(TNodVarDate, TNodVarLong, ClassInfo(4, 548, 5464, 27265))

std::string TNodVar::GetCaption() const
{
    // A node without a parent has nothing to prefix, so its bare name is used.
    if (Parent() == nullptr) return GetName();
    return NodText::Cut(NodText::Concat({ Parent()->GetCaption(), ".", GetName() }), kNodCaptionMax);
}

// A missing or empty buffer changes nothing and sends no notice.
void TNodVarBLOB::Append(const TBuffer* buffer)
{
    if (m_buffer == nullptr || buffer == nullptr || buffer->IsEmpty()) return;
    m_buffer->AddBuffer(buffer);
    Changed();
}

void TNodVarBLOBText::WriteHTMLPage(THTMLPage& html)
{
    if (TNodPageWriter* writer = TreeContext() != nullptr ? TreeContext()->PageWriter() : nullptr)
        writer->WritePlainTextPage(html, *this, m_buffer.get());
}

// Uses the part of the path between the first and second colon, with dots as folder separators and
// "~" as a dot: "A:docs.read~txt" gives "docs/read.txt".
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
        // Checked after "~" is replaced, so "~~" counts as ".." and makes the whole name empty, as
        // does an empty component.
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
    // The last component has no dot after it to flush it.
    if (!flush()) return {};
    return name;
}

// Loads the file on each read; one that cannot be loaded gives an empty blob.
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

// Accepts a written value and ignores it; the file stays as it is.
bool TNodVarBlobFile::SetValue(const QodValue& /*value*/) { return true; }

void TNodVarBlobFile::WriteHTMLPage(THTMLPage& html)
{
    std::string name = FileName();
    // An empty name is passed on as empty, not as the bare program folder.
    if (TNodPageWriter* writer = TreeContext() != nullptr ? TreeContext()->PageWriter() : nullptr)
        writer->WriteFilePage(html, *this, name.empty() ? name : ProgramFolder() + name);
}
