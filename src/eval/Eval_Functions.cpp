// The table of built-in functions, the lookup by name, the executor, the argument readers, the help tree
// and the communication line context.
//
// The executor dispatches every number of the table: first to the families of the language's own layer,
// then to those that the layers above installed (the journal's events, the resources' status, the web
// folders, the trace files, the SQL database). Without the SQL database node the SQL group's functions answer
// the error item.

#include "eval/Eval_Functions.h"

#include "eval/EvalContext.h"
#include "eval/Func_Call.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Group captions: store texts, one number per group.
namespace TFunctionGroup {
inline constexpr int OnEvent = 2410000;
inline constexpr int Conversion = 2410016;
inline constexpr int Digital = 2410048;
inline constexpr int Analogic = 2410080;
inline constexpr int String = 2410112;
inline constexpr int Blob = 2410144;
inline constexpr int Table = 2410160;
inline constexpr int WEB = 2410176;
inline constexpr int Trigonometry = 2410192;
inline constexpr int Logarithmic = 2410240;
inline constexpr int Date = 2410288;
inline constexpr int Object = 2410304;
inline constexpr int Set = 2410320;
inline constexpr int Ressource = 2410336;
inline constexpr int Event = 2410352;
inline constexpr int QOD = 2410384;
inline constexpr int File = 2410400;
inline constexpr int Historical = 2410416;
inline constexpr int SQL = 2410448;
inline constexpr int Session = 2410464;
inline constexpr int Communication = 2410480;
inline constexpr int Others = 2410512;
} // namespace TFunctionGroup

struct TFunctionDef {
    std::string_view name; // at most 23 characters
    // Matched against the caller's categories by EvalCategoryAdmits, in the lookup by name as well
    // as in the help tree.
    std::uint8_t context;
    // The help tree also uses this number to see where a new branch begins.
    int group; // store text of the group caption
    // Written without the parentheses, which the help tree adds; when empty, the tree shows the
    // bare name.
    std::string_view signature; // at most 127 characters, as users see it
};

// Function N is entry N - 1.
constexpr std::array<TFunctionDef, kEvalFunctionCount> kFunctions = { {
#define EVAL_FUNCTION(name, context, group, signature) { #name, context, TFunctionGroup::group, signature },
#include "eval/Eval_Functions.def"
#undef EVAL_FUNCTION
} };

// A function's number is its position, and CallFunction casts that number to TEvalFunction, so the
// rows must keep the order of the enum. The array size alone would not notice a lost row: the
// entries at the end would just be empty. Checking the last name catches that, and checking the
// first catches a row put in front.
static_assert(kFunctions[0].name == "OnInit" && kFunctions[kEvalFunctionCount - 1].name == "Select");

const TFunctionDef* Definition(int number)
{
    // Number 0, which EvalFindFunction returns for an unknown name, gives null like a number past
    // the end. The functions that take a number from outside rely on this for their empty answers.
    return number >= 1 && number <= kEvalFunctionCount ? &kFunctions[static_cast<std::size_t>(number - 1)] : nullptr;
}

bool SameAscii(std::string_view a, std::string_view b)
{
    // Equal lengths are settled first, so the loop may index both views with one counter.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpCaseChar(a[i]) != UpCaseChar(b[i])) return false;
    return true;
}

// The buffer a BLOB property or variable node holds (its own, not a copy).
struct TBlobAccess : TNodPropBLOB {
    // The member is named through the derived struct, which grants access to it, but the resulting
    // member pointer applies to a plain TNodPropBLOB. No cast of the node to TBlobAccess is
    // needed. Ownership stays with the node, since only the raw pointer is handed out.
    static TBuffer* Of(TNodPropBLOB& node) { return (node.*(&TBlobAccess::m_buffer)).get(); }
};

// The answer of a function of a layer above while that layer gives none: false, 0 or an empty text, by
// what the function answers.
void AnswerWithoutService(TEvalFunction function, TFuncCall& call)
{
    using F = TEvalFunction;
    switch (function) {
    case F::WEBFileCreate:
    case F::WEBFolderCreate:
    case F::WEBFileFolderFind:
    case F::RessStatus:
    case F::EventExport:
    case F::EventURL:
    case F::EventSite:
    case F::EventCaption:
    case F::EventState:
    case F::EventKind:
        call.SetText({});
        break;
    case F::EventNew:
    case F::EventYoung:
    case F::EventPrev:
    case F::EventNext:
    case F::EventOld:
    case F::EventDateRec:
    case F::EventDateOrg:
        call.SetAnalog(0);
        break;
    case F::WEBFileFolderExists:
    case F::WEBFileFolderDelete:
    case F::WEBFileFolderRename:
    case F::EventBroadcast:
    case F::EventKill:
    case F::EventExists:
    case F::EventAddJointFile:
    case F::EventKillJointFile:
        call.SetDigital(false);
        break;
    // Nothing is set here: CallFunction stored the error item before it asked the families.
    default:
        break; // the error item
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Lookup and call

std::uint8_t EvalFindFunction(std::string_view name, TEvalCategories categories)
{
    // Counting from 1 leaves 0 free to mean not found. An entry whose context is not admitted is
    // passed over as if it did not exist, so the search goes on to later entries of the same name.
    // The number is returned as one byte, so the table must not grow beyond 255 functions.
    for (int number = 1; number <= kEvalFunctionCount; ++number) {
        const TFunctionDef& f = *Definition(number);
        if (EvalCategoryAdmits(categories, f.context) && SameAscii(f.name, name))
            return static_cast<std::uint8_t>(number);
    }
    return 0;
}

std::string_view EvalFunctionName(int number)
{
    const TFunctionDef* f = Definition(number);
    return f != nullptr ? f->name : std::string_view();
}

std::uint8_t EvalFunctionContext(int number)
{
    const TFunctionDef* f = Definition(number);
    return f != nullptr ? f->context : 0;
}

std::string_view EvalFunctionSignature(int number)
{
    const TFunctionDef* f = Definition(number);
    return f != nullptr ? f->signature : std::string_view();
}

std::string EvalFunctionGroupCaption(int number)
{
    const TFunctionDef* f = Definition(number);
    return f != nullptr ? IntlText(f->group) : std::string();
}

namespace {

void CallFunction(std::uint8_t number, TEvalCall& arguments, TEvalItem& result)
{
    // Stored before the dispatch, so a call that sets no answer ends as an error. It also means
    // that the result must not be one of the argument items, which would be overwritten before the
    // function reads it.
    result = TEvalItem::MakeError(TEvalError::General);
    TFuncCall call(arguments, result);
    const auto function = static_cast<TEvalFunction>(number);
    // The families are asked in turn, and the first to return true ends the dispatch. The
    // language's own families come first, so an installed layer cannot take over a number that
    // they handle.
    if (FuncCallValues(function, call) || FuncCallString(function, call) || FuncCallMath(function, call)
        || FuncCallDate(function, call) || FuncCallComm(function, call) || FuncCallBlob(function, call)
        || FuncCallTree(function, call) || FuncCallFile(function, call) || FuncCallSession(function, call))
        return;
    // The layers above plug in through function pointers; a null pointer means that the layer is
    // not installed and is passed over.
    const TEvalContext& layers = EvalContext();
    if (layers.resourceFunctions != nullptr && layers.resourceFunctions(function, call)) return;
    if (layers.webFunctions != nullptr && layers.webFunctions(function, call)) return;
    if (layers.traceFunctions != nullptr && layers.traceFunctions(function, call)) return;
    if (layers.sqlFunctions != nullptr && layers.sqlFunctions(function, call)) return;
    AnswerWithoutService(function, call);
}

} // namespace

void EvalCallFunction(std::uint8_t number, TPileEvalArg& pending, int top, TEvalItem& result, TEvalScript* script,
    TNod* context, int lowest, TMathArg* variables, std::uint8_t readLevel)
{
    // The arguments lie on the pile between lowest and top, and NextArg takes them from the top
    // downwards. The constructor wants the two bounds side by side, unlike this function's own
    // parameter list.
    TEvalCall arguments(pending, top, lowest, script, context, variables);
    // Set before the dispatch because ArgPath compares it with the read level of the node it
    // finds.
    arguments.readLevel = readLevel;
    CallFunction(number, arguments, result);
}

void EvalCallFunction(std::uint8_t number, std::span<const TEvalItem* const> arguments, TEvalItem& result,
    TEvalScript* script, TNod* context, TMathArg* variables, std::uint8_t readLevel)
{
    // The call needs a pile to refer to, so an empty one is supplied. It goes unread by NextArg,
    // since listed is set to zero or more below, even for an empty list.
    TPileEvalArg none;
    TEvalCall call(none, 0, 1, script, context, variables);
    call.list = arguments.data();
    call.listed = static_cast<int>(arguments.size());
    call.readLevel = readLevel;
    CallFunction(number, call, result);
}

bool NextArg(TEvalCall& call)
{
    // Steps to the next argument that holds a value and copies it to current; other items are
    // skipped without notice. A listed of zero or more selects the list, read from its start, and
    // a negative one the pile. Once the arguments run out, current is the nothing item and further
    // calls keep returning false.
    if (call.listed >= 0) {
        while (call.listPosition < call.listed) {
            const TEvalItem* item = call.list[call.listPosition++];
            if (item->IsValue()) {
                call.current = *item;
                return true;
            }
        }
        call.current = TEvalItem::MakeNothing();
        return false;
    }
    // With position at 5 and lowest at 3, the entries 5, 4 and 3 are read and position ends at 2.
    // Pile positions start at 1, so the second test stops the walk when lowest is 0 or less.
    while (call.position >= call.lowest && call.position >= 1) {
        const TEvalItem* item = call.pending.ItemAt(call.position--);
        if (item != nullptr && item->IsValue()) {
            call.current = *item;
            return true;
        }
    }
    call.current = TEvalItem::MakeNothing();
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Object arguments

TNod* ArgPath(const TEvalCall& call, TArgPath how)
{
    // Works on current, so a NextArg must have succeeded before. The different refusals give the
    // same null: no context, no value, no such node, a node about to be freed, or one above the
    // reader's level. A function therefore cannot tell a forbidden node from an absent one.
    if (call.context == nullptr || !call.current.IsValue()) return nullptr;
    const std::string text = ItemToText(call.current);
    TNod* node = nullptr;
    // As written, blanks and even an empty text go to FindPath unchanged. In the trimmed case a
    // text of blanks only counts as no node, and FindPath is not asked.
    if (how == TArgPath::AsWritten) {
        node = call.context->FindPath(text);
    } else {
        const std::string trimmed = StrTrim(text);
        node = trimmed.empty() ? nullptr : call.context->FindPath(trimmed);
    }
    // A node waiting to be freed (QODDelete) is gone for the functions already.
    return node != nullptr && !node->IsDoomed() && call.readLevel >= node->ReadLevel() ? node : nullptr;
}

TArgObject ArgPathOrVariable(const TEvalCall& call, TArgPath how)
{
    TArgObject object;
    if (!call.current.IsValue()) return object;
    const std::string text = ItemToText(call.current);
    const std::string probe = how == TArgPath::Trimmed ? StrTrimLeft(text) : text;
    // The first character alone decides between path and variable name, so at most one of the two
    // pointers is set. The text " :A" is a path when trimmed, but a variable name when taken as
    // written, because it then begins with a blank. A path that leads nowhere is not tried as a
    // variable.
    if (!probe.empty() && (probe.front() == '.' || probe.front() == ':'))
        object.node = ArgPath(call, how);
    else if (call.variables != nullptr)
        object.variable = FindMathArg(call.variables, how == TArgPath::Trimmed ? StrTrim(text) : text);
    return object;
}

TBuffer* ArgBlobBuffer(const TEvalCall& call)
{
    const TArgObject object = ArgPathOrVariable(call);
    if (object.node != nullptr) {
        // The buffer still belongs to the node or variable, so the pointer is good only as long as
        // its holder lives.
        if (auto* variable = object.node->As<TNodVarBLOB>()) return variable->Buffer();
        if (auto* property = object.node->As<TNodPropBLOB>()) return TBlobAccess::Of(*property);
        return nullptr;
    }
    // A dynamic_cast of a null pointer gives null, so an unknown variable needs no test of its
    // own.
    if (auto* variable = dynamic_cast<TMathArgBLOB*>(object.variable)) return variable->Buffer();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// The help tree

void FillFunctionTree(THTMLTree& tree, TEvalCategories categories)
{
    THTMLTreeItem* branch = nullptr;
    int branchGroup = 0;
    for (int number = 1; number <= kEvalFunctionCount; ++number) {
        const TFunctionDef& f = *Definition(number);
        // Tested before the branch is made, so a group without an admitted function leaves no
        // empty branch.
        if (!EvalCategoryAdmits(categories, f.context)) continue;
        // A branch is opened whenever the group differs from that of the previous admitted entry.
        // The rows of one group therefore have to stand together in the table, or the group would
        // appear twice.
        if (branch == nullptr || f.group != branchGroup) {
            branch = tree.AddItem(nullptr, IntlText(f.group), {}, {}, 0, 0, false, false);
            branchGroup = f.group;
            if (branch == nullptr) return;
        }
        std::string text(f.name);
        // A function Foo with the signature A;B becomes Foo(A;B), and a double click in the
        // formula editor inserts that whole text.
        if (!f.signature.empty()) text.append("(").append(f.signature).append(")");
        // The leaf's value holds the whole text: a long signature overflows the caption.
        if (tree.AddItem(branch, text, text, {}, 0, 0, false, false) == nullptr) return;
    }
    // Sorted only at the end, because the branches are built from the order of the table.
    tree.SortItems(nullptr, false);
}

// ---------------------------------------------------------------------------------------------------------
// The communication line

TEvalCommContext* EvalCommContext() { return EvalContext().line; }

// The previous line is saved before the body sets the new one, so scopes can nest: a scope for
// line B inside one for line A makes B current and puts A back when it ends. Only the address is
// kept, so the line must outlive the scope.
TEvalLineScope::TEvalLineScope(TEvalCommContext& line)
    : m_outer(EvalContext().line)
{
    EvalContext().line = &line;
}

// Scopes must end in the reverse order of their start, as local objects do; otherwise an older
// line would be put back too late.
TEvalLineScope::~TEvalLineScope() { EvalContext().line = m_outer; }

void CommContextInit(char lineEnd, TBuffer* rxBuffer, TBuffer* txBuffer, TEvalCommContext& record)
{
    // Emptied before the test of the buffers, so a call with one of them missing leaves an invalid
    // record rather than one with pointers from earlier use.
    record = TEvalCommContext {};
    if (rxBuffer == nullptr || txBuffer == nullptr) return;
    record.valid = true;
    record.lineEnd = lineEnd;
    // Both buffers are only referred to; the caller must keep them alive until the record is
    // cleared or no longer used.
    record.rxBuffer = rxBuffer;
    record.txBuffer = txBuffer;
}

void CommContextClear(TEvalCommContext& record) { record = TEvalCommContext {}; }
