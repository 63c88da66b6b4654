#pragma once

// The HTML cell of a typed input or output, as the owners' pages and the schema view list their I/Os: an
// input shows its value beside the picker of its link's target, an output its caption, the icon of its
// value family and its value.

class THTMLBuffer;
class TNodPropIO;

// A plain one-row table: with `withKill`, first the delete tool cell of the I/O (a POST of the current
// page with "KILL"), then the I/O's cell.
void IOWriteHTMLCell(THTMLBuffer& html, TNodPropIO& io, bool withKill);
