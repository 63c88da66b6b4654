#pragma once

// The trace commands of the station's TRSII server, answered from the trace blocks below the resource folder:
//   T?  id, count, start date  "T=", the id (2 digits), "1" digital or "2", "M", the recording step; the date
//                              of the newest record read as six fields (day, month, year, hour, minute,
//                              second); then the records from the start date on, newest first, each
//                              "YYYYMMDDHHMMSS=value" ("1"/"0", or the number with the kernel's separator)
//   TP? id (0 all)             "TP=", then for each numbered block: the id, "M", its name (the caption of what
//                              an acquisition block's input follows, else its Title), 0, 5, 0, an empty
//                              field, "1" or "2" and the Title
// A count asked beyond the session's record limit (200) is cut to it: one answer line never carries the
// whole of a large file.

#include <cstdint>
#include <string>
#include <vector>

class TBuffer;
class TNod;

// Writes the answer of T? (list false) or TP? (list true) of the request's fields into the reply, for a
// session with a user; answers the status code to send instead (9 no such trace, 2 nothing to send), 0 when
// the reply holds the data line.
std::uint8_t TrsIIServeTrace(bool list, const std::vector<std::string>& fields, TBuffer& reply);
