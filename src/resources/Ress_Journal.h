#pragma once

// The resources' road to the event journal: whether a journal exists, handing it a resource's event, and
// finding the resource a journal reference names. Without a journal nothing is posted and nothing is found:
// the resources run on.

#include <cstdint>
#include <string_view>

class TNod;
class TNodRess;
struct TRessEvent;

[[nodiscard]] bool RessJournalExists(const TNod& from);
// Stores the event with the resource as its source; the new event's id, 0 when none was made.
std::int32_t RessPostEvent(TNodRess& source, const TRessEvent& event);
// The resource that a root path names, looked up from the journal; nil without journal or resource.
TNodRess* RessFromJournalPath(std::string_view path);
