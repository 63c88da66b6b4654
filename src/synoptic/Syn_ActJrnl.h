#pragma once

// The journal drawn in the synoptic pages' event actors: "Events Count" (547) and "Events List" (553). The
// journal forwards every operation of these actors here (TNodJrnl::WriteWebActor through the journal
// context): the actor's parameters (children of its Param property), the journal table the list shows and
// the count of its rows, the export of the list as text, and the parameter rows.
//
// Acknowledging and deleting come only from a POST of the synoptic page's form (the table's buttons), on an
// actor whose Modify is set, and go through the journal's own checks of the user's level and journal groups;
// the groups an actor lists are its Group parameter masked by the defined groups and by the user's journal
// groups. A GET changes nothing.
//
// The reference date ActDateDebut is kept in UTC: the parameter rows show it in local time and a posted date
// (DD/MM/YYYY, local) is stored back in UTC; the table compares it, in local time, with the events' local
// origin dates.

#include "tree/Nod_WebActor.h"

#include <cstdint>

class TNodJrnl;

namespace TJrnlActParam {
inline constexpr std::int32_t Rows = 1;
inline constexpr std::int32_t Witness = 2;
inline constexpr std::int32_t Title = 3;
inline constexpr std::int32_t Footer = 4;
inline constexpr std::int32_t ColorOneShot = 5;
inline constexpr std::int32_t ColorBegin = 6;
inline constexpr std::int32_t ColorEnd = 7;
inline constexpr std::int32_t ColorSystem = 8;
inline constexpr std::int32_t EventKind = 9;
inline constexpr std::int32_t NoEndNoAck = 10;
inline constexpr std::int32_t NoEndAck = 11;
inline constexpr std::int32_t EndNoAck = 12;
inline constexpr std::int32_t Group = 13;
inline constexpr std::int32_t AckSameOrg = 14;
inline constexpr std::int32_t IconAckAll = 15;
inline constexpr std::int32_t SiteLabel = 16;
inline constexpr std::int32_t ActDateDebut = 17;
inline constexpr std::int32_t ActDateDelai = 18;
inline constexpr std::int32_t PopupSite = 19;
inline constexpr std::int32_t ShowFilter = 20;
inline constexpr std::int32_t EventCount = 21;
inline constexpr std::int32_t ShowPrefJrnl = 22;
inline constexpr std::int32_t WantDiff = 23; // 23..26: read from older trees only, then layout columns
inline constexpr std::int32_t JFile = 24;
inline constexpr std::int32_t RessInfo = 25;
inline constexpr std::int32_t RessInfoSyn = 26;
inline constexpr std::int32_t Set = 27;
inline constexpr std::int32_t WithJFile = 28;
inline constexpr std::int32_t WithDiff = 29;
inline constexpr std::int32_t Equipment = 30;
inline constexpr std::int32_t Zone = 31;
inline constexpr std::int32_t SelDate = 32;
} // namespace TJrnlActParam

// The count actor's class code (the list's is 553).
inline constexpr std::int32_t kJrnlActCountClass = 547;

// One operation of an event actor on the journal.
void JrnlWriteWebActor(TNodJrnl& journal, TWebActorContext& context);
// The date window of an actor's parameters (local kernel times; 0 open), at the local time `now`.
void JrnlActorDates(TNod* params, std::uint32_t now, std::uint32_t& from, std::uint32_t& to);
// Gives the journal its actor writer.
void RegisterJrnlActorWriter();
