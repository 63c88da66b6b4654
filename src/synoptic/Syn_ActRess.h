#pragma once

// The folders drawn inside the node-bound actors of a synoptic page: the resource folder (the resource grid of
// the resource lists 552 and of a plain object actor bound to it; the status grid of the state actors 519,
// 545 and 681), the zone folder (the zones grid of the zones actor 554) and a schedule (its editor). Each
// actor's parameters are children of its Param property, declared here when missing and saved with the page.
//
// A grid drawn in an actor pages what it shows: its links (sort, pager) go through the actor's item URL to
// the page the actor is on, its page is kept in the session under the actor's own key, and the rows it draws
// are those of the shown page.
//
// Safety: nothing changes by a GET. Acknowledging a resource is a POST of the synoptic page's form to the
// actor's element 3 naming the resource ("NOD"), at the resource's command right (TNodRess::CanCommand);
// choosing the resource whose children a state actor lists (element 4) writes the actor's GridParent, so it
// needs a POST by a user who may write that parameter. No grid is drawn without a logged-in user.

#include "html/HTMLGrid.h"
#include "tree/Nod_WebActor.h"

class TNodWebActeur;
struct THTMLStyleRecord;

// The resource list's parameters (552, and 538 bound to the resource folder).
namespace TRessListParam {
inline constexpr std::int32_t Rows = 1;
inline constexpr std::int32_t Title = 2;
inline constexpr std::int32_t Footer = 3;
inline constexpr std::int32_t NoFault = 4;
inline constexpr std::int32_t RessInfo = 5;
inline constexpr std::int32_t Group = 6;
inline constexpr std::int32_t PopupSite = 7;
inline constexpr std::int32_t ShowFilter = 8;
inline constexpr std::int32_t SiteLabel = 9;
} // namespace TRessListParam

// The state actors' parameters (519 takes GridPref only).
namespace TRessStateParam {
inline constexpr std::int32_t GridPref = 1;
inline constexpr std::int32_t Count = 2;
inline constexpr std::int32_t Title = 3;
inline constexpr std::int32_t Footer = 4;
inline constexpr std::int32_t GridStd = 5;
inline constexpr std::int32_t GridSelect = 6;
inline constexpr std::int32_t QODClass = 7;
inline constexpr std::int32_t QODClassIs = 8;
inline constexpr std::int32_t Group = 9;
inline constexpr std::int32_t Equipment = 10;
inline constexpr std::int32_t Zone = 11;
inline constexpr std::int32_t Enabled = 12; // 12..18: the seven state filters, 0 none, 1 or 2
inline constexpr std::int32_t AAck = 18;
inline constexpr std::int32_t Folder = 19;
inline constexpr std::int32_t GridParent = 20;
} // namespace TRessStateParam

// The zones actor's parameters.
namespace TZoneListParam {
inline constexpr std::int32_t Rows = 1;
inline constexpr std::int32_t Title = 2;
inline constexpr std::int32_t Footer = 3;
} // namespace TZoneListParam

// A schedule's parameters in an actor (CVSD and ViewDayKind for a yearly one).
namespace TPlanningActorParam {
inline constexpr std::int32_t VFM = 1;
inline constexpr std::int32_t Valid = 2;
inline constexpr std::int32_t CVSD = 3;
inline constexpr std::int32_t ViewDayKind = 4;
} // namespace TPlanningActorParam

// The options record of a grid drawn in the actor: links through its item URL, the actor's effective style.
THTMLGridOptions SynGridOptions(TNodWebActeur& actor, const THTMLStyleRecord& style);

// One operation of a node-bound actor on a folder or a schedule that the actors' folder draws; false when the
// node is none of them (the caller then shows the node's value).
[[nodiscard]] bool SynWriteFolderActor(TNod& node, TWebActorContext& context);
