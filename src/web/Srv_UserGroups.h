#pragma once

// The group rights of a user's page as two pair editors: sub-page 5 the consultation and command groups
// (a command right needs the consultation right), sub-page 6 the journal and broadcast groups (a broadcast
// right needs the journal right). Each posted editor changes the sets only from a POST by a request that
// may write both properties.

#include <cstdint>

class THTMLBuffer;
class TNodUser;

namespace TUserGroupPage {
inline constexpr std::int32_t Operation = 5;
inline constexpr std::int32_t Log = 6;
} // namespace TUserGroupPage

// Store texts of the tabs and columns.
namespace TUserGroupText {
inline constexpr std::int32_t Main = 60769; // "User", as the sessions list says it
inline constexpr std::int32_t OperationGroups = 69721; // "Operation Groups"
inline constexpr std::int32_t LogGroups = 69820; // "Log groups"
inline constexpr std::int32_t Visualization = 69906; // "Visualization"
} // namespace TUserGroupText

// Before the form is read: applies a posted pair editor of sub-page 5 or 6.
void UserGroupsApply(THTMLBuffer& html, TNodUser& user);
// The tab strip of the user's page: the user itself, its diffusion arguments, then the two group editors
// (when the station has groups).
void UserGroupsTabs(THTMLBuffer& html, TNodUser& user);
// On sub-page 5 or 6 writes that pair editor and answers true; false on any other sub-page.
[[nodiscard]] bool UserGroupsWrite(THTMLBuffer& html, TNodUser& user);
