#pragma once

// The data web service: the node "WEB/WebService", whose page answers the controls' requests in a plain
// tagged text instead of HTML. A block is "<WORD>" ... "</WORD>" on lines of their own, a field is
// "<!NAME", TAB, the value and ">" on one line; every line ends with CR LF; the answer is one "QOR_ASCII"
// block that starts with "SYSTEM" (the station's name as "Libelle"). The query names one object, the last of
// "SYSTEM", "TRACE", "JRNL", "BIN", "QOD" present winning, with the node's path as its value, and a verb:
// "LIST" when present, else "PUT" when present, else GET.
//   TRACE GET: a trace block's header ("HEADER"), its samples from DATE_START to DATE_END ("DATA", at most
//     NB_PAS and never more than 6000 lines; SEEK_END: the newest) and a summary to continue from ("INFO");
//   BIN and QOD GET: a BLOB node's bytes in Base64 ("BIN"/"DATA64"); PUT: the posted "DATA64" bytes into a
//     BLOB child of the path's parent folder (a web file of the store, owned by the user, made when missing),
//     within the web store's quotas for the user's account (web/K2QIL.h), as an FTP upload;
//   LIST: the trace blocks (TRACE) or the .QOD files (QOD) of the tree (the node the path names alone when
//     there is one), with their sizes and captions. A line's path is the node's address ("/vexo/RESS/...",
//     a file by its web name "/WEB/ActiveX/Param/P.QOD"), which TRACE=, QOD= and BIN= take back; they also
//     take the tree's own form (":WEB.ActiveX.Param.P~QOD"). The list of every trace costs the trace blocks
//     (their registry, trace/TraceContext.h), never a walk of the tree.
// A GET writes nothing, whatever its query says: the controls' "&PUT" comes as a POST, which the web server
// takes only from this site or from a client that names no other site (no Origin or Referer: the controls).
// A PUT must come as a POST by a user who may write the target (its parent when it is new); one that stores
// nothing answers an "ERROR" block, with nothing changed. Nodes the user may not read are neither listed nor
// served, nor is a secret.

#include "kernel/K2Time.h"
#include "tree/Nod.h"
#include "web/WebTags.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNodFnctTrace;
class THTMLRequest;

// The tag writer (the reader is web/WebTags.h).
void TagWrite(std::string& out, std::string_view word, bool closing);
void FieldWrite(std::string& out, std::string_view name, std::string_view value);
// "<BIN>", "<DATA64>", the bytes in Base64 without "=" and without line breaks, "</DATA64>", "</BIN>".
void Data64Write(std::string& out, std::string_view bytes);
// The bytes of the "DATA64" block (taken out of the buffer), CR and LF ignored, padded or not; false without
// such a block.
[[nodiscard]] bool Data64Read(std::string& buffer, std::string& bytes);

// What a request asks, read from its query (names compared ignoring case).
struct TWebServiceQuery {
    enum class TObject : std::uint8_t {
        None = 0,
        System = 1,
        Trace = 2,
        Jrnl = 3,
        Bin = 4,
        Qod = 5
    };
    enum class TVerb : std::uint8_t {
        Get = 1,
        Put = 2,
        List = 3
    };
    TObject object = TObject::None;
    std::string path; // up to 255 characters
    TVerb verb = TVerb::Get;
    bool seekEnd = false;
    bool info = false;
    TKernelTime start = 0; // DATE_START, YYYYMMDDhhmmss; 0 when absent or unparsable
    TKernelTime end = 0; // DATE_END, likewise
    std::uint32_t steps = 0; // NB_PAS
    bool header = false;

    // Reads a percent-coded query ("TRACE=/a/b&HEADER&NB_PAS=10").
    static TWebServiceQuery Parse(std::string_view query);
};

// At most this many sample lines in one TRACE answer.
constexpr std::uint32_t kTraceAnswerMax = 6000;
// The end of an open window: 2059-12-31 23:59:59.
constexpr TKernelTime kTraceAnswerEnd = 1893455999;

// The TRACE block of an answer for a trace block: HEADER, DATA and INFO as the query asks.
void TraceServiceAnswer(std::string& out, TNodFnctTrace& block, const TWebServiceQuery& query);

// The whole answer of the service for a query, from the tree of `root`, for a user of that level; posted is
// the request body of a PUT (empty otherwise), post whether the request came as a POST. mayWrite tells
// whether the user may write a node; owner is the identity of the user's account, whose quota of the web
// store a PUT counts against (empty: the store's quota alone).
struct TWebServiceUser {
    std::uint8_t level = 0;
    bool post = false;
    bool (*mayWrite)(const void* context, const TNod& node) = nullptr;
    const void* context = nullptr;
    std::string owner;
};
std::string WebServiceAnswer(
    TNod& root, const TWebServiceQuery& query, std::string_view posted, const TWebServiceUser& user);

// The service node also gives expressions their Historical functions (trace/Func_Historical.h) while it
// exists: the base tree always holds it.
class TNodWebService : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodWebService);
    ~TNodWebService() override;
    void StateChanged(TNodCommand kind) override;
    void WriteHTMLPage(THTMLPage& html) override;
};
