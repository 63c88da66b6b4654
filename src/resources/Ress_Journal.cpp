#include "resources/Ress_Journal.h"

#include "resources/Ress.h"

bool RessJournalExists(const TNod& /*from*/) { return false; }

std::int32_t RessPostEvent(TNodRess& /*source*/, const TRessEvent& /*event*/) { return 0; }

TNodRess* RessFromJournalPath(std::string_view /*path*/) { return nullptr; }
