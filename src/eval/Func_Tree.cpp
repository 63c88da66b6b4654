// The functions on the object tree: nodes, children and groups (group "Object") and QOD copies of subtrees
// (group "QOD").
//
// Every node argument is read with the evaluation's reader (a node it may not read is not there) and a node
// is changed only when the reader reaches the node's write level. A destructive operation never reaches the
// evaluation's own context node or one of its ancestors, nor the users folder: QODDelete refuses them, and a
// paste or an append refuses a destination that would land a subtree over them. Long walks call the kernel's
// yield hook at every node.

#include "eval/EvalContext.h"
#include "eval/Func_Call.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Files.h"
#include "tree/Nod.h"
#include "tree/NodText.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_BDClass.h"

#include <cstdint>
#include <string>

namespace {

constexpr char kCR = 13;
// A QOD buffer being written starts with this room and grows by as much.
constexpr std::size_t kQodBufferStep = 102400;
// The largest QOD file a paste reads.
constexpr std::uint64_t kQodFileMax = 64u * 1024u * 1024u;

// The class a code names in the node's tree; nil for a code the tree does not know.
const TNodClass* ClassOfCode(const TNod& node, std::int32_t code)
{
    const TNodRoot* root = node.Root();
    const TNodClassRegistry* registry = root != nullptr ? root->Registry() : nullptr;
    if (registry == nullptr || code == 0) return nullptr;
    const TNodClass& cls = registry->NodClassFromCode(code);
    return &cls == &TNod::StaticClass() ? nullptr : &cls;
}

// Whether the node is the context or one of its ancestors.
bool HoldsContext(const TNod& node, const TNod* context)
{
    for (const TNod* n = context; n != nullptr; n = n->Parent())
        if (n == &node) return true;
    return false;
}

// Whether the node is the users folder, one of its ancestors, or a node inside it.
bool TouchesUsers(const TNod& node)
{
    const TNod* users = EvalContext().usersFolder;
    if (users == nullptr) return false;
    for (const TNod* n = users; n != nullptr; n = n->Parent())
        if (n == &node) return true;
    for (const TNod* n = &node; n != nullptr; n = n->Parent())
        if (n == users) return true;
    return false;
}

// The group attribute-set property at a node: the node itself when it is one, else its first child of
// that class.
TNodPropAttribSet* GroupProperty(TNod* node)
{
    if (node == nullptr) return nullptr;
    if (auto* own = node->As<TNodPropAttribSetGroupe>()) return own;
    return static_cast<TNodPropAttribSet*>(node->FirstChildOfClass(TNodPropAttribSetGroupe::StaticClass()));
}

bool PutGroup(TNodPropAttribSet& property, int group, bool on)
{
    TAttribSet set = property.Set();
    if (!AttribSetPut(set, group, on)) return false;
    return property.Assign(set);
}

// Appends one line (CR-separated) to the list, without passing the BLOB cap.
bool AddLine(TBuffer& list, std::string_view text)
{
    const std::size_t n = text.size() + (list.IsEmpty() ? 0 : 1);
    if (list.Size() + n > kEvalBlobMax) return false;
    if (!list.IsEmpty()) list.AddByte(static_cast<std::uint8_t>(kCR));
    list.AddStr(text);
    return true;
}

bool Object(TEvalFunction function, TFuncCall& call)
{
    TNod* const context = call.Context();
    switch (function) {
    case TEvalFunction::Self:
        call.SetText(context != nullptr ? context->GetRootPath() : std::string());
        return true;
    case TEvalFunction::Value:
        call.SetItem(EvalNodeItem(call.NextNode(TArgPath::AsWritten), call.Arguments().readLevel));
        return true;
    case TEvalFunction::ObjectClass:
        call.SetAnalog(0);
        break;
    case TEvalFunction::ParentLabel:
    case TEvalFunction::ParentPath:
    case TEvalFunction::ObjectLabel:
    case TEvalFunction::ObjectPath:
    case TEvalFunction::ObjectURL:
    case TEvalFunction::ObjectCaption:
    case TEvalFunction::ChildLabel:
    case TEvalFunction::ChildPath:
        call.SetText({});
        break;
    case TEvalFunction::ChildCount:
        call.SetAnalog(0);
        break;
    default:
        call.SetDigital(false);
        break;
    }
    const bool asWritten = function == TEvalFunction::ObjectExist || function == TEvalFunction::ObjectChange
        || function == TEvalFunction::ChildCreate || function == TEvalFunction::ChildCount;
    TNod* node = call.NextNode(asWritten ? TArgPath::AsWritten : TArgPath::Trimmed);
    if (node == nullptr) return true;

    switch (function) {
    case TEvalFunction::ParentLabel:
        if (node->Parent() != nullptr) call.SetText(node->Parent()->GetName());
        break;
    case TEvalFunction::ParentPath:
        if (node->Parent() != nullptr) call.SetText(node->Parent()->GetRootPath());
        break;
    case TEvalFunction::ObjectLabel:
        call.SetText(node->GetName());
        break;
    case TEvalFunction::ObjectPath:
        call.SetText(node->GetRootPath());
        break;
    case TEvalFunction::ObjectURL:
        call.SetText(node->GetPath());
        break;
    case TEvalFunction::ObjectCaption:
        call.SetText(node->GetCaption());
        break;
    case TEvalFunction::ObjectExist:
        call.SetDigital(true);
        break;
    case TEvalFunction::ObjectClass:
        call.SetAnalog(node->GetClassCode());
        break;
    case TEvalFunction::ObjectChange: {
        if (!call.MayWrite(*node)) break;
        const bool speaks = node->State() == TNodState::Running || node->IsPassive();
        if (speaks) node->ChangedForce();
        call.SetDigital(speaks);
        break;
    }
    case TEvalFunction::ChildCreate: {
        const std::string label = NodText::CleanName(call.NextText());
        const TNodClass* cls = ClassOfCode(*node, call.NextInteger());
        if (label.empty() || cls == nullptr || !cls->InheritsFrom(TNodMajor::StaticClass())) break;
        if (TNod* existing = node->ChildByName(label)) {
            call.SetDigital(existing->GetClassCode() == cls->Code());
            break;
        }
        if (!call.MayWrite(*node)) break;
        call.SetDigital(node->CreateChild(*cls, label, true) != nullptr);
        break;
    }
    case TEvalFunction::ChildCount: {
        const TNodClass* cls = ClassOfCode(*node, call.NextInteger());
        if (cls != nullptr) call.SetAnalog(node->CountChildrenOfClass(*cls));
        break;
    }
    case TEvalFunction::ChildLabel:
    case TEvalFunction::ChildPath: {
        const std::int32_t index = call.NextInteger();
        TNod* child = index == 0 ? node : (index > 0 ? node->ChildAt(index) : nullptr);
        if (child == nullptr || call.Arguments().readLevel < child->ReadLevel()) break;
        call.SetText(function == TEvalFunction::ChildLabel ? child->GetName() : child->GetRootPath());
        break;
    }
    case TEvalFunction::ChildLabelList:
    case TEvalFunction::ChildPathList:
    case TEvalFunction::DescendantPathList: {
        const std::int32_t code = call.NextInteger();
        TBuffer* list = call.NextBlobTarget();
        if (list == nullptr) break;
        list->Clear();
        const std::uint8_t reader = call.Arguments().readLevel;
        bool whole = true;
        if (function == TEvalFunction::DescendantPathList) {
            const TNodClass* cls = ClassOfCode(*node, code);
            if (cls == nullptr) break;
            for (TNod* n = TNod::NextInTree(node, node, false); n != nullptr && whole;
                 n = TNod::NextInTree(n, node, false)) {
                KernelYield();
                if (n->IsOfClass(*cls) && reader >= n->ReadLevel()) whole = AddLine(*list, n->GetRootPath());
            }
        } else {
            for (TNod* n = node->FirstChild(); n != nullptr && whole; n = n->NextSibling()) {
                if (n->GetClassCode() != code || reader < n->ReadLevel()) continue;
                whole = AddLine(*list, function == TEvalFunction::ChildLabelList ? n->GetName() : n->GetRootPath());
            }
        }
        call.SetDigital(whole);
        break;
    }
    case TEvalFunction::DescendantSetGroupe:
    case TEvalFunction::ObjectSetGroupe: {
        // Always false, as the table says, whatever was changed.
        const std::int32_t group = call.NextInteger();
        const bool on = call.NextDigital();
        if (group < 0 || group > kAttribIdLast) break;
        if (function == TEvalFunction::ObjectSetGroupe) {
            TNodPropAttribSet* property = GroupProperty(node);
            if (property != nullptr && call.MayWrite(*property)) (void)PutGroup(*property, group, on);
            break;
        }
        for (TNod* n = node; n != nullptr; n = TNod::NextInTree(n, node, false)) {
            KernelYield();
            if (auto* property = n->As<TNodPropAttribSetGroupe>(); property != nullptr && call.MayWrite(*property))
                (void)PutGroup(*property, group, on);
        }
        break;
    }
    case TEvalFunction::ObjectGetGroupe: {
        const std::int32_t group = call.NextInteger();
        const TNodPropAttribSet* property = GroupProperty(node);
        call.SetDigital(property != nullptr && AttribSetHas(property->Set(), group));
        break;
    }
    default:
        break;
    }
    return true;
}

// ---- QOD ---------------------------------------------------------------------------------------------

// Whether a subtree may land at the destination: not over the context or its ancestors, not over the
// users folder or into it, and the evaluation may write there.
bool MayLandOn(TFuncCall& call, TNod& destination)
{
    return !HoldsContext(destination, call.Context()) && !TouchesUsers(destination) && call.MayWrite(destination);
}

bool Paste(TFuncCall& call, TBuffer& records, TNod& destination)
{
    if (!MayLandOn(call, destination)) return false;
    return destination.LoadFromBuffer(records);
}

bool Append(TFuncCall& call, TBuffer& records, TNod& destination, std::string_view name)
{
    if (HoldsContext(destination, call.Context()) || !call.MayWrite(destination)) return false;
    const TNod* users = EvalContext().usersFolder;
    if (users != nullptr) {
        // Into the users folder or one of its users: never; beside it under its own name: never.
        for (const TNod* n = &destination; n != nullptr; n = n->Parent())
            if (n == users) return false;
        if (users->Parent() == &destination) {
            QodValue first;
            records.Seek(0);
            const std::string cleaned = NodText::CleanName(name);
            if (!QodPeek(records, first)) return false;
            if (StrUpper(cleaned.empty() ? first.name : cleaned) == StrUpper(users->GetName())) return false;
        }
    }
    return destination.ImportChild(records, name, false) != nullptr;
}

bool QOD(TEvalFunction function, TFuncCall& call)
{
    call.SetDigital(false);
    const bool sourceAsWritten
        = function == TEvalFunction::QODCopyToBLOB || function == TEvalFunction::QODCopyValueToBLOB;
    switch (function) {
    case TEvalFunction::QODRename: {
        TNod* node = call.NextNode();
        const std::string name = call.NextText();
        if (node == nullptr || node->Parent() == nullptr || !call.MayWrite(*node) || TouchesUsers(*node)) break;
        const std::string cleaned = NodText::CleanName(name);
        if (cleaned.empty()) break;
        const TNod* sibling = node->Parent()->ChildByName(cleaned);
        if (sibling != nullptr && sibling != node) break;
        call.SetDigital(node->Rename(cleaned));
        break;
    }
    case TEvalFunction::QODExist:
        call.SetDigital(call.NextNode() != nullptr);
        break;
    case TEvalFunction::QODDelete: {
        TNod* node = call.NextNode();
        if (node == nullptr || node->Parent() == nullptr || HoldsContext(*node, call.Context())) break;
        const TNod* users = EvalContext().usersFolder;
        if (users != nullptr && HoldsContext(*node, users)) break; // the users folder or an ancestor of it
        if (!call.MayWrite(*node) || !call.MayWrite(*node->Parent())) break;
        // Freed at the tree's next safe point: whatever runs now (a cycle over the parent's children) keeps
        // its node whole meanwhile, and the paths find it no more.
        call.SetDigital(node->FreeLater());
        break;
    }
    case TEvalFunction::QODDuplicate: {
        TNod* node = call.NextNode();
        const std::string name = call.NextText();
        // No copy of the users (their passwords and levels) comes out of the users folder.
        if (node == nullptr || node->Parent() == nullptr || !call.MayWrite(*node->Parent())) break;
        if (TouchesUsers(*node)) break;
        call.SetDigital(node->Duplicate(name) != nullptr);
        break;
    }
    case TEvalFunction::QODPublic: {
        // Always false, as the table says.
        TNod* node = call.NextNode();
        const bool on = call.NextDigital();
        const bool descendants = call.NextDigital();
        if (node == nullptr) break;
        for (TNod* n = node; n != nullptr; n = descendants ? TNod::NextInTree(n, node, false) : nullptr) {
            KernelYield();
            if (call.MayWrite(*n)) (void)n->SetEnabled(on);
        }
        break;
    }
    case TEvalFunction::QODCopyToBLOB:
    case TEvalFunction::QODCopyValueToBLOB: {
        TNod* node = call.NextNode(sourceAsWritten ? TArgPath::AsWritten : TArgPath::Trimmed);
        TBuffer* target = call.NextBlobTarget();
        if (node == nullptr || target == nullptr) break;
        TQOD records(kQodBufferStep, kQodBufferStep);
        if (!node->WriteQOD(records, function == TEvalFunction::QODCopyToBLOB) || records.Size() > kEvalBlobMax) break;
        target->Clear();
        target->Append(records.Data(), records.Size());
        call.SetDigital(true);
        break;
    }
    case TEvalFunction::QODPasteFromBLOB:
    case TEvalFunction::QODAppendFromBLOB: {
        const TBuffer* source = call.NextBlob();
        TNod* destination = call.NextNode(TArgPath::AsWritten);
        const std::string name = call.NextText();
        if (source == nullptr || destination == nullptr) break;
        // A copy: the source keeps its bytes, and may itself lie in the subtree being replaced.
        TQOD records(source->Size() + 1, kQodBufferStep);
        records.Append(source->Data(), source->Size());
        call.SetDigital(function == TEvalFunction::QODPasteFromBLOB ? Paste(call, records, *destination)
                                                                    : Append(call, records, *destination, name));
        break;
    }
    case TEvalFunction::QODCopyToFile:
    case TEvalFunction::QODCopyValueToFile: {
        TNod* node = call.NextNode();
        std::string path;
        if (node == nullptr || !EvalFilePath(call.NextText(), path)) break;
        TQOD records(kQodBufferStep, kQodBufferStep);
        if (!node->WriteQOD(records, function == TEvalFunction::QODCopyToFile)) break;
        call.SetDigital(OsReplaceFile(path, records.Data(), records.Size(), TFlush::None));
        break;
    }
    case TEvalFunction::QODPasteFromFile:
    case TEvalFunction::QODAppendFromFile: {
        std::string path;
        const bool named = EvalFilePath(call.NextText(), path);
        TNod* destination = call.NextNode();
        const std::string name = call.NextText();
        std::string bytes;
        if (!named || destination == nullptr || !OsReadFile(path, bytes, kQodFileMax)) break;
        TQOD records(bytes.size() + 1, kQodBufferStep);
        records.AddStr(bytes);
        call.SetDigital(function == TEvalFunction::QODPasteFromFile ? Paste(call, records, *destination)
                                                                    : Append(call, records, *destination, name));
        break;
    }
    default:
        break;
    }
    return true;
}

} // namespace

bool FuncCallTree(TEvalFunction function, TFuncCall& call)
{
    if (function >= TEvalFunction::Self && function <= TEvalFunction::Value) return Object(function, call);
    if (function >= TEvalFunction::QODRename && function <= TEvalFunction::QODAppendFromFile)
        return QOD(function, call);
    return false;
}
