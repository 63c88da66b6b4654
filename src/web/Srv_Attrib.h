#pragma once

// The web controls and pages of the attributes: the check table of a folder's attributes bound to a set
// property, the compact picker that shows a summary of a set and opens the check table in a popup, the
// pages of the attribute node (menu of trees), of its folders (lists with the counts, the picker popup)
// and of each attribute (label, service and bulk actions).
//
// Safety: a posted form changes a set only when the user may write the set property (level and writable
// bit, checked at each property); the bulk actions of an attribute's page run only from a POST of the
// page's own form by a user whose level reaches the attribute's write level, and each user's set they
// touch is checked the same way. A bulk action puts or removes exactly its own id: ids the group folder
// does not define (yet) stay where they are.

#include "tree/Nod_Attrib.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class THTMLBuffer;
class TTreeContext;

// Sub-pages of a folder's page.
namespace TAttribPage {
inline constexpr std::int32_t Parameters = 0;
inline constexpr std::int32_t Picker = 1;
inline constexpr std::int32_t Groups = 2;
inline constexpr std::int32_t Equipment = 3;
inline constexpr std::int32_t Classes = 4;
} // namespace TAttribPage

// Posted codes of the pickers and lists.
namespace TAttribCode {
inline constexpr int ClearAll = 1;
inline constexpr int SetAll = 2;
inline constexpr int Store = 12;
inline constexpr int Close = 19;
inline constexpr int CountUp = 1;
inline constexpr int CountDown = 2;
} // namespace TAttribCode

// Bulk actions of an attribute's page (the second number of the command field "C_0001<action>").
namespace TAttribBulk {
inline constexpr int ViewAdd = 1;
inline constexpr int ViewRemove = 2;
inline constexpr int CmdAdd = 3;
inline constexpr int CmdRemove = 4;
inline constexpr int JrnlAdd = 5;
inline constexpr int JrnlRemove = 6;
inline constexpr int DiffAdd = 7;
inline constexpr int DiffRemove = 8;
} // namespace TAttribBulk

// "(None)", "(All)", or the captions of the attributes the set holds, ", " between, ",..." once the text
// has reached maxLength (0: no limit).
std::string AttribSetSummary(const TNodAttribFolder* folder, const TAttribSet& set, std::size_t maxLength);

// The check table of the folder's attributes for the set property, five to a row.
void WriteSetCheckTable(
    THTMLBuffer& html, TNodAttribFolder& folder, TNod* setProperty, bool editable, bool classGroupsEditable);
// Applies a posted check table to the property: checkboxes put or remove their ids in the masked set,
// 12 stores it, 1 clears and 2 fills the property. Nothing changes when the request may not write it.
void AttribSetApplyForm(THTMLBuffer& html, TNodAttribFolder& folder, TNod* setProperty);

// A form row: the picker button that opens the folder's picker popup for the set property (editable) or
// the folder's icon, and the summary of the masked set in italics.
void AttribWriteHTMLSetPicker(THTMLBuffer& html, TNodAttribFolder* folder, TNod* setProperty, bool editable,
    std::string_view label, std::string_view prompt, const TNod* context);

// Installs the page writer of the attributes and sets into the tree's context.
void InstallAttribPages(TTreeContext& context);
