/*
 * Keeps the program's single drag in the windows' context and switches it between none, node and
 * code. Each setter clears the old drag before it records the new one, and the readers answer only
 * while the kind and its payload agree.
 */
#include "windows/DragDrop.h"

#include "platform/vcl/VclClipboard.h"
#include "windows/ShellContext.h"
#include "winframe/WActive.h"

void TDragState::NodNotify(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Unsubscribed && &node == this->node) {
        this->node = nullptr;
        kind = TDragKind::None;
    }
}

void TDragState::Clear()
{
    if (node != nullptr) {
        // The field is emptied before Unsubscribe, so an Unsubscribed notice arriving during that
        // call no longer matches in NodNotify.
        TNod* old = node;
        node = nullptr;
        old->Unsubscribe(*this);
    }
    kind = TDragKind::None;
    code = 0;
}

namespace {

TDragState& State() { return ShellContext().drag; }

} // namespace

void DragClear() { State().Clear(); }

void DragSetNode(TNod* node)
{
    TDragState& state = State();
    state.Clear();
    if (node == nullptr) return;
    state.node = node;
    state.kind = TDragKind::Node;
    (void)node->Subscribe(state);
}

void DragSetCode(std::int32_t code)
{
    TDragState& state = State();
    state.Clear();
    // Code 0 means no code: the drag stays cleared, as with a null node in DragSetNode.
    if (code == 0) return;
    state.code = code;
    state.kind = TDragKind::Code;
}

TDragKind DragKindNow() { return State().kind; }
bool DragHasNode() { return State().kind == TDragKind::Node && State().node != nullptr; }
TNod* DragNode() { return DragHasNode() ? State().node : nullptr; }
bool DragHasCode() { return State().kind == TDragKind::Code && State().code != 0; }
std::int32_t DragCode() { return DragHasCode() ? State().code : 0; }

void ShellDragDropStart()
{
    DragClear();
    ShellContext().qodFormat = Clipboard().RegisterFormat("QOD");
}

std::uint32_t QODClipboardFormat() { return ShellContext().qodFormat; }
