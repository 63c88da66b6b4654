/*
 * Turns the fuzz bytes into HTTP requests, plays them one after another against a small site and
 * looks at the tree around each. Records cuts the input, RequestOf writes the text of one request,
 * and the entry feeds it to a fresh channel and gathers what comes back. AnswerBodies checks how
 * the answers are framed, TreeShot shows whether anything changed, and CheckQuotas and PlainBlobs
 * look at what is stored. The tree lives on from one record to the next, so a later request meets
 * what earlier ones left.
 */
#include "entries/FuzzWebServiceRoad.h"

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "entries/FuzzLink.h"
#include "kernel/Hard.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"
#include "web/K2QIL.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "webservice/Srv_WebService.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The store holds less than two full accounts (1536 against 2 x 1024), so both limits can be
// reached: once one account holds 1024 bytes, the other can add only 512.
constexpr std::uint64_t kStoreQuota = 1536;
constexpr std::uint64_t kUserQuota = 1024;
constexpr std::string_view kUserPassword = "fuzz2";

// The settings the web store reads (its quotas); every other key keeps the default its reader gives.
class TQuotaSettings final : public THard {
public:
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) override
    {
        if (section == kWebSettingsSection && key == "StoreQuota") return std::to_string(kStoreQuota);
        if (section == kWebSettingsSection && key == "UserQuota") return std::to_string(kUserQuota);
        return std::string(defaultValue);
    }
    bool ReadBool(std::string_view, std::string_view, bool defaultValue) override { return defaultValue; }
    std::int32_t ReadInt(std::string_view, std::string_view, std::int32_t defaultValue) override
    {
        return defaultValue;
    }
};

// What the tree holds, as a request may change it: every node with its name and, for a BLOB, its bytes and
// owner (the sessions, which a login opens, left out).
struct TWebShotEntry {
    // Compared as an address and not followed, because the node of an earlier shot may be gone by
    // then. It tells a node from another of the same name.
    const TNod* node;
    std::string name;
    std::string bytes;
    std::string owner;
    bool operator==(const TWebShotEntry&) const = default;
};

// Walks the tree in a fixed order, so two shots are equal only if the same nodes stand in the same
// order with the same contents.
std::vector<TWebShotEntry> TreeShot(TNod& root, const TNod* sessions)
{
    std::vector<TWebShotEntry> shot;
    // The sessions node is itself recorded; the last argument makes the walk pass over what lies
    // below it.
    for (TNod* node = &root; node != nullptr; node = TNod::NextInTree(node, &root, node == sessions)) {
        TWebShotEntry entry { node, node->GetName(), {}, {} };
        if (const auto* file = node->As<TNodWEBFile>()) {
            const auto bytes = file->Bytes();
            entry.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            entry.owner = file->Owner();
        } else if (node->IsOfClass(TNodVarBLOB::StaticClass()) && node->As<TNodForWEB>() == nullptr) {
            QodValue value;
            if (node->GetValue(value))
                if (const TBuffer* buffer = QodValueToBuffer(value)) entry.bytes.assign(buffer->View());
        }
        shot.push_back(std::move(entry));
    }
    return shot;
}

// Counts the BLOB variables that are not web nodes, with the same test as TreeShot. The entry
// compares the count with the one taken before the first request.
std::size_t PlainBlobs(TNod& root)
{
    std::size_t count = 0;
    for (TNod* node = &root; node != nullptr; node = TNod::NextInTree(node, &root, false))
        if (node->IsOfClass(TNodVarBLOB::StaticClass()) && node->As<TNodForWEB>() == nullptr) ++count;
    return count;
}

// Every web file is an account's, and the accounts' bytes stay within their quotas and the store's.
void CheckQuotas()
{
    std::map<std::string, std::uint64_t> owned;
    std::uint64_t all = 0;
    for (const TNodWEBFile* file = TNodWEBFile::FirstWebFile(); file != nullptr; file = file->NextWebFile()) {
        // Owners are put in upper case so that "User" and "USER" add up to one account.
        const std::string owner = StrUpper(file->Owner());
        Check(owner == "ADMIN" || owner == "USER", "FuzzWebServiceRoad: a web file of no account");
        owned[owner] += file->GetSize();
        all += file->GetSize();
    }
    for (const auto& [owner, bytes] : owned)
        Check(bytes <= kUserQuota, "FuzzWebServiceRoad: an account's files exceed its quota");
    Check(all <= kStoreQuota, "FuzzWebServiceRoad: the web files exceed the store's quota");
}

// The answers' bodies, each checked to begin with its status line; the status of the last.
std::string AnswerBodies(const std::string& sent, int& status)
{
    std::string bodies;
    std::size_t at = 0;
    while (at < sent.size()) {
        Check(sent.compare(at, 9, "HTTP/1.1 ") == 0, "FuzzWebServiceRoad: an answer without its status line");
        status = std::atoi(sent.c_str() + at + 9);
        const std::size_t end = sent.find("\r\n\r\n", at);
        Check(end != std::string::npos, "FuzzWebServiceRoad: an answer head does not end");
        // A field found beyond the end of this head belongs to a body or a later answer and is
        // ignored. Without the field the length is 0, so the next answer must start right after
        // the blank line.
        const std::size_t field = sent.find("Content-Length:", at);
        std::size_t length = 0;
        if (field != std::string::npos && field < end) length = std::stoul(sent.substr(field + 15, 12));
        Check(end + 4 + length <= sent.size(), "FuzzWebServiceRoad: an answer body shorter than its length");
        bodies += sent.substr(end + 4, length);
        at = end + 4 + length;
    }
    return bodies;
}

struct TRecord {
    std::uint8_t kind = 0;
    std::string_view query;
    std::string_view body;
};

// The bytes 0x05, "A=1", LF, "XY", NUL give kind 5, query "A=1" and body "XY". Without a LF the
// rest is all query and the body is empty. Each turn takes at least the kind byte, so the loop
// ends. The records are views into the input, which must outlive them.
std::vector<TRecord> Records(std::string_view input)
{
    std::vector<TRecord> records;
    while (!input.empty()) {
        TRecord record;
        record.kind = static_cast<std::uint8_t>(input.front());
        input.remove_prefix(1);
        const std::size_t lf = input.find('\n');
        record.query = input.substr(0, lf);
        input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
        const std::size_t nul = input.find('\0');
        record.body = input.substr(0, nul);
        input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
        records.push_back(record);
    }
    return records;
}

// Kind 0x03 gives a POST as Admin with the login in the query; 0x07 moves that login to the
// Authorization field. Bit 4 wins over bit 2 and leaves out both. The query goes in unescaped, so
// its blanks and control characters reach the request reader.
std::string RequestOf(const TRecord& record)
{
    const bool post = (record.kind & 0x01) != 0;
    const bool admin = (record.kind & 0x02) != 0;
    const bool basic = (record.kind & 0x04) != 0;
    const bool foreign = (record.kind & 0x08) != 0;
    const bool anonymous = (record.kind & 0x10) != 0;
    const std::string identity = admin ? "Admin" : "User";
    const std::string password(admin ? kFuzzAdminPassword : kUserPassword);
    std::string request = post ? "POST" : "GET";
    request += " /WEB/WebService?";
    if (!anonymous && !basic) request += "WLOG=" + identity + ":" + password + "&";
    request += record.query;
    request += " HTTP/1.1\r\nHost: fuzz\r\n";
    if (!anonymous && basic) request += "Authorization: Basic " + StrToBase64(identity + ":" + password) + "\r\n";
    if (foreign) request += "Origin: http://elsewhere.example\r\n";
    request += "Content-Length: " + std::to_string(record.body.size()) + "\r\n\r\n";
    request += record.body;
    return request;
}

} // namespace

void FuzzWebServiceRoad(std::span<const std::uint8_t> bytes)
{
    const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::vector<TRecord> records = Records(input);
    if (records.empty()) return;

    TProtocolRegistry& registry = ProtocolRegistry();
    (void)RegisterWebProtocols(registry);
    {
        // Declared before the site, so the settings outlive everything that may read the quotas
        // from them.
        const std::unique_ptr<TQuotaSettings> settings = THard::Create<TQuotaSettings>();
        TFuzzSite site;
        TNodRootOwner& root = site.root;
        TNod* web = TNod::Create(TNodFolderWEB::StaticClass(), "WEB", *root);
        (void)TNod::Create(TNodWebService::StaticClass(), "WebService", *web);
        TNod* activeX = TNod::Create(TNodFolder::StaticClass(), "ActiveX", *web);
        (void)TNod::Create(TNodFolder::StaticClass(), "Param", *activeX);
        if (TNodUser* user = site.users->CreateUser("User", TUserLevel::User)) user->SetPassword(kUserPassword);
        // Taken once the tree is built, so BLOBs belonging to the setup do not count as made by a
        // request.
        const std::size_t plainBlobs = PlainBlobs(*root);
        TFuzzNet* net = site.net;

        for (const TRecord& record : records) {
            ConnParams params;
            params.ProtocolId = kProtocolHTTP;
            params.Kind = TCnxKind::Accepted;
            params.IPMarker = 1;
            params.LocalPort = 80;
            auto& channel = static_cast<TFuzzCv&>(net->AdoptChannel(std::make_unique<TFuzzCv>(params)));
            if (channel.Open(root.get(), params) != TStatus::Ok) break;
            // Taken after the channel is opened, so that only the effect of the request itself is
            // compared.
            const std::vector<TWebShotEntry> before = TreeShot(*root, site.sessions);
            const std::string request = RequestOf(record);
            const std::size_t pieces = 1 + (record.kind >> 5);
            // Kind 0x60 asks for 4 pieces: a request of 100 bytes gets a step of 26 and arrives as
            // 26, 26, 26 and 22. The added 1 keeps the step above 0 and the number of pieces
            // within the one asked for.
            const std::size_t step = request.size() / pieces + 1;
            std::string sent;
            for (std::size_t at = 0; at < request.size() && channel.Alive(); at += step) {
                (void)channel.Feed(std::string_view(request).substr(at, step));
                sent += channel.sent;
                channel.sent.clear();
            }
            // Comes before the second shot, so that nodes waiting to be deleted are not taken for
            // part of the tree.
            root->ReapDoomed();
            int status = 0;
            const std::string answer = AnswerBodies(sent, status);
            const bool post = (record.kind & 0x01) != 0;
            // The service's refusal travels under status 200 and is known by its ERROR block, so
            // the status alone cannot tell it from a success.
            const bool refused = status == 200 && answer.starts_with("<QOR_ASCII>\r\n")
                && answer.find("<ERROR>\r\n") != std::string::npos;
            if (!post || (record.kind & 0x08) != 0 || refused)
                Check(TreeShot(*root, site.sessions) == before,
                    "FuzzWebServiceRoad: a GET, a foreign POST or a refusal changed the tree");
            CheckQuotas();
            Check(PlainBlobs(*root) == plainBlobs, "FuzzWebServiceRoad: a plain BLOB was made");
            if (!channel.IsClosed()) channel.Close(TStatus::End);
            // The channel belongs to the net, so the reference must not be used after this call.
            net->Reap();
        }
        root.reset();
    }
    // Checked outside the block, when the site and its connections are gone and nothing may still
    // hold a reservation.
    Check(HttpBodyReserved() == 0, "FuzzWebServiceRoad: a body reservation outlived its connection");
}
