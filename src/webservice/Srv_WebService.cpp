#include "webservice/Srv_WebService.h"

#include "eval/EvalContext.h"
#include "exchange/Ress_IE.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "trace/Fnct_Trace.h"
#include "trace/Func_Historical.h"
#include "trace/TraceContext.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "web/K2QIL.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kPathMax = 255;
constexpr std::size_t kBlobNameMax = 19;
constexpr std::int32_t kSystemIdentity = 4; // the system node's station name

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A query name or value with "%XX" and "+" decoded.
std::string Decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

TKernelTime DateOf(std::string_view text)
{
    if (text.size() != 14 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return TextToSeconds(text, kDateCompactLong);
}

// The child of that name, ignoring case.
TNod* ChildNamed(TNod& parent, std::string_view name)
{
    TNod* cursor = nullptr;
    while (parent.NextChild(cursor))
        if (StrSameText(cursor->GetName(), name)) return cursor;
    return nullptr;
}

// The names of a path in either of the forms the service meets: "/a/b/c" (or "a/b/c"), the node's address
// (TNod::GetPath) that the LIST answers give and the controls send back, or ":a.b.c", the tree's own path,
// which older clients send. A name of the tree never holds a point (a file's "P.QOD" is the node "P~QOD"),
// so the points of the second form only ever separate names.
std::vector<std::string> PathNames(std::string_view path)
{
    const bool treeForm = !path.empty() && path.front() == ':';
    const char separator = treeForm ? '.' : '/';
    if (treeForm) path.remove_prefix(1);
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t cut = std::min(path.find(separator, at), path.size());
        if (cut > at) names.emplace_back(path.substr(at, cut - at));
        at = cut + 1;
    }
    return names;
}

// A file's web name as the name of its BLOB node: "." made "~", cut to 19 characters.
std::string BlobName(std::string_view name) { return StrLeft(StrReplaceChar(name, '.', '~'), kBlobNameMax); }

// The address writes every "~" of a name as "." (a file's web name, but any name may hold a "~"): a name
// with a point is looked up as the node's own name, at any depth.
TNod* FindNames(TNod& root, const std::vector<std::string>& names)
{
    TNod* node = &root;
    for (std::size_t i = 0; i < names.size() && node != nullptr; ++i) {
        TNod* child = ChildNamed(*node, names[i]);
        if (child == nullptr && names[i].find('.') != std::string::npos) child = ChildNamed(*node, BlobName(names[i]));
        node = child;
    }
    return node;
}

// The node a path names from the root, in either form; the last name is also tried as a BLOB name ("P.QOD"
// as "P~QOD"), and in the tree's form a file's name written with its point (":WEB.Param.P.QOD") too.
TNod* FindServiceNode(TNod& root, std::string_view path)
{
    std::vector<std::string> names = PathNames(path);
    if (TNod* node = FindNames(root, names)) return node;
    if (path.empty() || path.front() != ':' || names.size() < 2) return nullptr;
    names[names.size() - 2] += '~' + names.back();
    names.pop_back();
    return FindNames(root, names);
}

bool MayRead(const TNod& node, const TWebServiceUser& user)
{
    return user.level >= const_cast<TNod&>(node).ReadLevel() && !node.IsSecret();
}

bool MayWrite(const TNod& node, const TWebServiceUser& user)
{
    return user.mayWrite != nullptr && user.mayWrite(user.context, node);
}

// A line of a LIST answer. The path is the node's address ("/vexo/RESS/R00001/FNCT/F0001", a file by its web
// name "/WEB/ActiveX/Param/VexoGraph.QOD"): what the controls put back behind TRACE= and QOD=, and what the
// graph control's cache file name is made of.
std::string TraceLine(TNod& node, bool asTrace)
{
    std::string line = node.GetPath();
    if (asTrace) {
        auto& block = static_cast<TNodFnctTrace&>(node);
        line += '\t';
        line += std::to_string(block.Trace() != nullptr ? block.Trace()->RecordCount() : 0);
        line += '\t';
        std::string caption = block.GetCaption();
        for (const TNod* up = node.Parent(); up != nullptr; up = up->Parent())
            if (const auto* site = dynamic_cast<const TNodRessIESite*>(up)) {
                caption = "[" + site->GetCaption() + "] " + caption;
                break;
            }
        line += caption;
    } else {
        line += '\t';
        line += std::to_string(node.GetValueSize());
        line += '\t';
        line += node.GetCaption();
    }
    line += kCrLf;
    return line;
}

bool IsQodFile(const TNod& node)
{
    if (!node.IsOfClass(TNodVarBLOB::StaticClass())) return false;
    const std::string name = node.GetName();
    const std::size_t tilde = name.find('~');
    if (tilde == std::string::npos) return false;
    const std::string_view rest = std::string_view(name).substr(tilde + 1);
    return StrSameText(rest.substr(0, rest.find('~')), "QOD");
}

void WriteList(std::string& out, TNod& root, const TWebServiceQuery& query, const TWebServiceUser& user)
{
    static constexpr std::array<std::string_view, 6> kWords { "", "SYSTEM", "TRACE", "JRNL", "BIN", "QOD" };
    const std::string_view word = kWords[static_cast<std::size_t>(query.object)];
    TagWrite(out, "LIST", false);
    TagWrite(out, word, false);
    const bool traces = query.object == TWebServiceQuery::TObject::Trace;
    const bool files = query.object == TWebServiceQuery::TObject::Qod;
    if (traces || files) {
        if (!query.path.empty()) {
            if (TNod* node = FindServiceNode(root, query.path); node != nullptr && MayRead(*node, user))
                out += TraceLine(*node, node->IsOfClass(TNodFnctTrace::StaticClass()));
        } else if (traces) {
            // The trace blocks come from their registry, in the tree's order: a list costs the blocks, never the
            // station around them.
            for (TNodFnctTrace* block : TraceContext().blocks.InTreeOrder(root))
                if (!block->IsDoomed() && MayRead(*block, user)) out += TraceLine(*block, true);
        } else {
            for (TNod* node = TNod::NextInTree(&root, &root, false); node != nullptr;
                 node = TNod::NextInTree(node, &root, false))
                if (IsQodFile(*node) && MayRead(*node, user)) out += TraceLine(*node, false);
        }
    }
    TagWrite(out, word, true);
    TagWrite(out, "LIST", true);
}

// A reason may echo the request's path: nothing in it may close the field or break its line.
void WriteError(std::string& out, std::string_view verb, std::string_view why)
{
    std::string text(why);
    for (char& c : text)
        if (c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20) c = '?';
    TagWrite(out, "ERROR", false);
    FieldWrite(out, "CMD", verb);
    FieldWrite(out, "Libelle", text);
    TagWrite(out, "ERROR", true);
}

// What a path that reaches nothing the user may read answers: a node hidden from the user reads as absent, so
// that the answer tells nothing of what it hides.
std::string NothingNamed(std::string_view path)
{
    return path.empty() ? std::string("no path") : "no such node: " + std::string(path);
}

// Stores the posted DATA64 bytes as the BLOB the path names; the reason of a refusal otherwise, with nothing
// changed. What outside users bring fills the tree and its saved file as the web store's files do, so a new
// file is a web file of the store, owned by the account that put it, and the bytes must fit in the room the
// store's quotas leave that account (the bytes of the file they replace count as free), exactly as an FTP
// upload or the upload page.
std::string PutBlob(TNod& root, const TWebServiceQuery& query, std::string_view posted, const TWebServiceUser& user)
{
    if (!user.post) return "a PUT must be posted";
    std::string body(posted);
    std::string content;
    if (!TagExtract(body, "QOR_ASCII", content, TTagTake::Move)) return "no QOR_ASCII block";
    auto bytes = std::make_unique<TBuffer>(0, 0);
    {
        std::string decoded;
        if (!Data64Read(content, decoded)) return "no DATA64 block";
        bytes->AddStr(decoded);
    }
    std::vector<std::string> names = PathNames(query.path);
    if (names.empty()) return "no path";
    // A file name the store takes: none of ".", "..", control characters or reserved characters.
    if (WebCleanUploadName(names.back()) != names.back()) return "not a file name";
    // The node name as the tree keeps it, so that the file looked up is the one a creation would find.
    const std::string name = NodText::CleanName(BlobName(names.back()));
    if (name.empty()) return "not a file name";
    names.pop_back();
    TNod* parent = &root;
    for (const std::string& each : names) {
        parent = ChildNamed(*parent, each);
        if (parent == nullptr) return "no such folder";
    }
    TNod* target = ChildNamed(*parent, name);
    auto* file = target != nullptr ? target->As<TNodWEBFile>() : nullptr;
    // A web folder is a BLOB node too, but holds files, not bytes.
    if (target != nullptr && (!target->IsOfClass(TNodVarBLOB::StaticClass()) || target->As<TNodWEBFolder>() != nullptr))
        return "not a file";
    if (!MayWrite(target != nullptr ? *target : *parent, user)) return "not allowed";
    const TWebRoom room = WebStoreRoom(*parent, user.owner, file);
    if (bytes->Size() > room.bytes) return WebQuotaRefusal(room);
    bool made = false;
    if (target == nullptr) {
        target = parent->CreateChild(TNodWEBFile::StaticClass(), name, true);
        file = target != nullptr ? target->As<TNodWEBFile>() : nullptr;
        if (file == nullptr) return "cannot be made";
        made = true;
    }
    bool stored = false;
    if (file != nullptr) {
        stored = file->TakeBytes(std::move(bytes));
        if (stored) file->SetOwner(user.owner);
    } else {
        QodValue value;
        QodSetBlob(value, bytes.get());
        stored = target->SetValue(value);
        if (stored) target->Changed();
    }
    if (!stored) {
        if (made) (void)parent->DeleteChild(target);
        return "not stored";
    }
    return {};
}

} // namespace

// ---------------------------------------------------------------- tags

void TagWrite(std::string& out, std::string_view word, bool closing)
{
    out += closing ? "</" : "<";
    out += word;
    out += '>';
    out += kCrLf;
}

void FieldWrite(std::string& out, std::string_view name, std::string_view value)
{
    out += "<!";
    out += name;
    out += '\t';
    out += value;
    out += '>';
    out += kCrLf;
}

void Data64Write(std::string& out, std::string_view bytes)
{
    TagWrite(out, "BIN", false);
    out += "<DATA64>";
    out += kCrLf;
    std::string text = StrToBase64(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    out += text;
    TagWrite(out, "DATA64", true);
    TagWrite(out, "BIN", true);
}

bool Data64Read(std::string& buffer, std::string& bytes)
{
    std::string content;
    if (!TagExtract(buffer, "DATA64", content, TTagTake::Move)) return false;
    std::string text;
    text.reserve(content.size());
    for (const char c : content)
        if (c != '\r' && c != '\n') text += c;
    // Groups of four characters give three bytes, less one per character outside the alphabet or missing.
    const auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    bytes.clear();
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint32_t group = 0;
        int valid = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int v = at + k < text.size() ? sextet(text[at + k]) : -1;
            if (v >= 0) ++valid;
            group = group << 6 | static_cast<std::uint32_t>(v >= 0 ? v : 0);
        }
        const int n = std::max(valid - 1, 0);
        for (int k = 0; k < n; ++k) bytes += static_cast<char>(group >> (16 - 8 * k) & 0xFF);
    }
    return true;
}

// ---------------------------------------------------------------- query

TWebServiceQuery TWebServiceQuery::Parse(std::string_view query)
{
    TWebServiceQuery parsed;
    bool list = false;
    bool put = false;
    std::size_t at = 0;
    while (at <= query.size()) {
        const std::size_t amp = std::min(query.find('&', at), query.size());
        const std::string_view pair = query.substr(at, amp - at);
        at = amp + 1;
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        const std::string name = StrUpper(Decode(pair.substr(0, eq)));
        const std::string value = eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1));
        static constexpr std::array<std::string_view, 5> kObjects { "SYSTEM", "TRACE", "JRNL", "BIN", "QOD" };
        for (std::size_t i = 0; i < kObjects.size(); ++i)
            if (name == kObjects[i] && static_cast<std::size_t>(parsed.object) <= i + 1) {
                parsed.object = static_cast<TObject>(i + 1);
                parsed.path = StrLeft(value, kPathMax);
            }
        if (name == "LIST") list = true;
        if (name == "PUT") put = true;
        if (name == "SEEK_END") parsed.seekEnd = true;
        if (name == "INFO") parsed.info = true;
        if (name == "HEADER") parsed.header = true;
        if (name == "DATE_START") parsed.start = DateOf(value);
        if (name == "DATE_END") parsed.end = DateOf(value);
        if (name == "NB_PAS") {
            const unsigned long long n = std::strtoull(value.c_str(), nullptr, 10);
            parsed.steps = static_cast<std::uint32_t>(std::min<unsigned long long>(n, UINT32_MAX));
        }
    }
    parsed.verb = list ? TVerb::List : put ? TVerb::Put : TVerb::Get;
    return parsed;
}

// ---------------------------------------------------------------- TRACE

void TraceServiceAnswer(std::string& out, TNodFnctTrace& block, const TWebServiceQuery& query)
{
    TTrace* trace = block.Trace();
    TagWrite(out, "TRACE", false);
    if (query.header) {
        TagWrite(out, "HEADER", false);
        FieldWrite(out, "TYPE", "");
        const std::string_view format = trace != nullptr && trace->IsDigital() ? "Bool"
            : trace != nullptr && trace->IsAnalog()                            ? "Real"
                                                                               : "Str";
        FieldWrite(out, "FORMAT", format);
        FieldWrite(out, "NAME", block.GetName());
        FieldWrite(out, "CAPTION", block.GetCaption());
        TagWrite(out, "HEADER", true);
    }
    TKernelTime start = query.start;
    TKernelTime last = query.end;
    std::string lastDate;
    std::uint32_t lines = 0;
    bool selected = false;
    const bool rows = !query.header || (query.start != 0 && query.end != 0);
    if (rows) {
        TagWrite(out, "DATA", false);
        if (last == 0) last = kTraceAnswerEnd;
        TKernelTime from = start;
        if (query.seekEnd) {
            from = 0;
            last = kTraceAnswerEnd;
        }
        std::uint32_t steps = query.steps == 0 ? kTraceAnswerMax : std::min(query.steps, kTraceAnswerMax);
        if (trace != nullptr && trace->SelectRange(from, last, true)) {
            selected = true;
            if (query.seekEnd && query.steps != 0 && trace->Remaining() > steps)
                trace->Skip(trace->Remaining() - steps);
            std::string value;
            std::string date;
            while (lines < steps && trace->GetSampleTexts(value, date)) {
                out += date;
                out += '\t';
                out += value;
                out += kCrLf;
                if (start == 0 && lines == 0) start = TextToSeconds(date, kDateCompactLong);
                lastDate = date;
                ++lines;
            }
        }
        if (trace != nullptr) trace->EndRead();
        if (lines < steps && last != 0 && last != kTraceAnswerEnd) lastDate = SecondsToText(last, kDateCompactLong);
        TagWrite(out, "DATA", true);
    }
    if (query.info) {
        TagWrite(out, "INFO", false);
        FieldWrite(out, "CMD", "GET");
        if (query.seekEnd) FieldWrite(out, "SEEK_END", "");
        FieldWrite(out, "SEEK_DATE", start != 0 ? SecondsToText(start, kDateCompactLong) : std::string());
        std::string end;
        if (selected && lines > 0)
            end = lastDate;
        else if (rows)
            end = SecondsToText(last, kDateCompactLong);
        else
            end = query.end != 0 ? SecondsToText(query.end, kDateCompactLong) : std::string();
        FieldWrite(out, "DATE_END", end);
        FieldWrite(out, "NB_PAS", std::to_string(lines));
        if (query.header) FieldWrite(out, "HEADER", "");
        TagWrite(out, "INFO", true);
    }
    TagWrite(out, "TRACE", true);
}

// ---------------------------------------------------------------- the service

std::string WebServiceAnswer(
    TNod& root, const TWebServiceQuery& query, std::string_view posted, const TWebServiceUser& user)
{
    using TObject = TWebServiceQuery::TObject;
    using TVerb = TWebServiceQuery::TVerb;
    std::string out;
    TagWrite(out, "QOR_ASCII", false);
    TagWrite(out, "SYSTEM", false);
    std::string station;
    if (TNod* system = ChildNamed(root, "System")) {
        QodValue value;
        if (system->GetPropValue(kSystemIdentity, value)) station = QodValueToText(value);
    }
    FieldWrite(out, "Libelle", station);
    TagWrite(out, "SYSTEM", true);
    if (query.object != TObject::None) {
        if (query.verb == TVerb::List) {
            WriteList(out, root, query, user);
        } else if (query.object == TObject::Trace && query.verb == TVerb::Get) {
            TNod* node = FindServiceNode(root, query.path);
            if (node == nullptr || query.path.empty() || !MayRead(*node, user))
                WriteError(out, "GET", NothingNamed(query.path));
            else if (!node->IsOfClass(TNodFnctTrace::StaticClass()))
                WriteError(out, "GET", "not a trace block: " + query.path);
            else
                TraceServiceAnswer(out, static_cast<TNodFnctTrace&>(*node), query);
        } else if ((query.object == TObject::Bin || query.object == TObject::Qod) && query.verb == TVerb::Get) {
            TNod* node = FindServiceNode(root, query.path);
            if (node == nullptr || query.path.empty() || !MayRead(*node, user)) {
                WriteError(out, "GET", NothingNamed(query.path));
            } else {
                QodValue value;
                std::string bytes;
                if (node->GetValue(value))
                    if (const TBuffer* buffer = QodValueToBuffer(value)) bytes.assign(buffer->View());
                Data64Write(out, bytes);
            }
        } else if ((query.object == TObject::Bin || query.object == TObject::Qod) && query.verb == TVerb::Put) {
            if (const std::string why = PutBlob(root, query, posted, user); !why.empty()) WriteError(out, "PUT", why);
        }
    }
    TagWrite(out, "QOR_ASCII", true);
    return out;
}

// Built by the base tree in the web folder on every start, and by nothing else: like the configuration node it
// publishes code 0 and is not registered, so that its saved record meets the node the program made (code 81
// is the interface skin's, and a second class under it would turn every saved skin into a web service).
DORVAN_NOD_CLASS_DEF(TNodWebService, TNodFolder, ClassInfoFixed(0, 0, kDefaultIcon, 0))

TNodWebService::~TNodWebService()
{
    if (EvalContext().traceFunctions == &FuncCallHistorical) EvalContext().traceFunctions = nullptr;
}

void TNodWebService::StateChanged(TNodCommand kind)
{
    if (kind == TNodCommand::Create) EvalContext().traceFunctions = &FuncCallHistorical;
    if (kind == TNodCommand::Destroy && EvalContext().traceFunctions == &FuncCallHistorical)
        EvalContext().traceFunctions = nullptr;
    TNodFolder::StateChanged(kind);
}

void TNodWebService::WriteHTMLPage(THTMLPage& html)
{
    const THTMLRequest& request = html.Request();
    const TWebServiceQuery query = TWebServiceQuery::Parse(request.Query());
    TWebServiceUser user;
    user.level = request.UserLevel();
    user.post = request.IsPostRequest();
    user.context = &request;
    user.mayWrite = [](const void* context, const TNod& node) {
        return static_cast<const THTMLRequest*>(context)->MayWrite(node);
    };
    if (const TNodUser* account = request.UserNod() != nullptr ? request.UserNod()->As<TNodUser>() : nullptr)
        user.owner = account->Identity();
    const std::string answer
        = Root() != nullptr ? WebServiceAnswer(*Root(), query, request.PostedBody(), user) : std::string();
    html.Clear();
    html.AppendRequestBytes(answer);
}
