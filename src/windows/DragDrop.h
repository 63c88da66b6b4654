#pragma once

// The one drag of the program: none, a node (from the structure explorer or the child grid) or a
// class code (from the class palette). Every new drag replaces it. The node is not owned: a node freed
// while it is dragged clears the drag (the state watches it).
//
// The clipboard format "QOD" (nodes as QOD records) is registered when the program starts and its number
// kept; no command of the windows puts data under it, but other programs may find it registered.

#include "tree/Nod.h"

#include <cstdint>

enum class TDragKind : std::uint8_t {
    None = 0,
    Node = 1,
    Code = 3,
};

// The drag under way, kept by the windows' context (windows/ShellContext.h); it watches the dragged node.
class TDragState final : public TNodSubscriber {
public:
    void NodNotify(TNod& node, TNodReason reason) override;
    void Clear();

    TDragKind kind = TDragKind::None;
    TNod* node = nullptr;
    std::int32_t code = 0;
};

void DragClear();
void DragSetNode(TNod* node);
void DragSetCode(std::int32_t code);
[[nodiscard]] TDragKind DragKindNow();
[[nodiscard]] bool DragHasNode();
[[nodiscard]] TNod* DragNode();
[[nodiscard]] bool DragHasCode();
[[nodiscard]] std::int32_t DragCode();

// At program start: clears the drag and registers the clipboard format "QOD".
void ShellDragDropStart();
// The number of the clipboard format "QOD" (0 before the start).
[[nodiscard]] std::uint32_t QODClipboardFormat();
