// The web file store over real sockets of 127.0.0.1: curl uploads a picture through the library page's
// form and fetches it back; library items, sent from the store without a copy, arrive whole and in order
// on a kept-alive connection whose reader is slow (partial writes, back-pressure); files downloaded by
// several stalled clients at once share the file's bytes; an upload beyond the store's quota is refused
// with its message.

#include "kernel/BDRess.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Frame.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "web/K2QIL.h"
#include "web/WebSocketFixture.h"

#include <algorithm>
#include <fstream>

namespace {

class TWebFileSocketTest : public TWebSocketTest {
protected:
    void SetUp() override
    {
        TWebSocketTest::SetUp();
        web = Add<TNodFolderWEB>(*root, "WEB");
        img = web->ChildById(TWebChild::Img);
    }
    static std::string ItemText(std::int32_t item)
    {
        const auto bytes = StoreItem(item);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::string WriteFile(std::string_view name, std::string_view bytes)
    {
        const std::string path = folder.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    TTempFolder folder;
    TNodFolderWEB* web = nullptr;
    TNod* img = nullptr;
};

TEST_F(TWebFileSocketTest, CurlUploadsAPictureAndGetsItBack)
{
    const std::string gif = ItemText(26610);
    const std::string upload = Curl({ "-F", "UpLoad=@" + WriteFile("valve.gif", gif), "-F", "BP_12=Record",
        Url("/WEB/QIL~GIF?WLOG=Admin:Secret1") });
    EXPECT_NE(upload.find("class=\"WDone\""), std::string::npos) << upload.substr(0, 300);
    ASSERT_NE(WebFileFind("valve.gif", *img), nullptr);

    const std::string back = Curl({ "-i", Url("/WEB/IMG/valve.gif?WLOG=Visitor:guestpw") });
    const std::size_t end = back.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << back;
    EXPECT_NE(back.find("Content-Type:image/gif\r\n"), std::string::npos) << back.substr(0, end);
    EXPECT_NE(back.find("X-Content-Type-Options:nosniff\r\n"), std::string::npos);
    EXPECT_EQ(back.substr(end + 4), gif);

    // Without a session the file is not served: the login page comes instead.
    EXPECT_EQ(Curl({ Url("/WEB/IMG/valve.gif") }).find(gif), std::string::npos);

    const std::string refused = Curl({ "-F", "UpLoad=@" + WriteFile("broken.gif", gif.substr(0, 30)), "-F",
        "BP_12=Record", Url("/WEB/QIL~GIF?WLOG=Admin:Secret1") });
    EXPECT_NE(refused.find("class=\"WRefused\""), std::string::npos);
    EXPECT_NE(refused.find("GIF:"), std::string::npos);
    EXPECT_EQ(WebFileFind("broken.gif", *img), nullptr);
}

TEST_F(TWebFileSocketTest, StoreItemsArriveWholeAndInOrderToASlowReader)
{
    // Pipelined requests for items of the store (and a page between them) on one connection with a tiny
    // receive window, read slowly: every answer whole, in the order asked.
    TPythonPeer peer("import socket, time, sys\nPORT = " + std::to_string(port) + R"(
paths = ['/WEB/LIB.js-1774873', '/QIL0007', '/WEB/LIB.gif-26610', '/Net'] * 40
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
s.settimeout(10)
s.connect(('127.0.0.1', PORT))
s.sendall(b''.join(b'GET %s HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n' % p.encode() for p in paths))
data = b''
need = len(paths)
out = []
while len(out) < need:
    chunk = s.recv(700)
    if not chunk:
        break
    data += chunk
    time.sleep(0.001)
    while True:
        head_end = data.find(b'\r\n\r\n')
        if head_end < 0:
            break
        head = data[:head_end].decode('latin-1')
        length = 0
        for line in head.split('\r\n'):
            if line.lower().startswith('content-length:'):
                length = int(line.split(':', 1)[1])
        if len(data) < head_end + 4 + length:
            break
        out.append(data[head_end + 4:head_end + 4 + length])
        data = data[head_end + 4 + length:]
sys.stdout.write('%d\n' % len(out))
for body in out:
    sys.stdout.write('%d %08x\n' % (len(body), __import__('zlib').crc32(body)))
)");
    ASSERT_TRUE(Until([&] { return peer.Done(); }, 3000));
    EXPECT_EQ(peer.ExitCode(), 0) << peer.Output();
    const std::string js = ItemText(1774873);
    const std::string qil = ItemText(static_cast<std::int32_t>(StoreImageItem(7)));
    const std::string gif = ItemText(26610);
    const std::string net = "PAGE Net mode=0 query= level=0";
    const auto line = [](const std::string& body) {
        char text[32];
        std::snprintf(text, sizeof text, "%zu %08x\n", body.size(),
            Crc32Update(kCrc32Start, { reinterpret_cast<const std::uint8_t*>(body.data()), body.size() })
                ^ 0xFFFFFFFFu);
        return std::string(text);
    };
    std::string expected = "160\n";
    for (int i = 0; i < 40; ++i) expected += line(js) + line(qil) + line(gif) + line(net);
    EXPECT_EQ(peer.Output(), expected);
}

// An answer whose body is sent from where it lies, after its head in the same call, shows in the link's
// monitor as one line, as an answer copied whole does: the head's text, then the body's.
TEST_F(TWebFileSocketTest, AnAnswerSentFromWhereItsBodyLiesIsOneLineOfTheMonitor)
{
    std::vector<std::string> sent;
    net->SetMonitorHook([&](TNodNet&, TTraceKind kind, TNodConnexion*, int, std::string_view text) {
        if (kind == TTraceKind::Sent) sent.emplace_back(text);
    });
    const std::string item = ItemText(1774873);
    const std::string answer = Curl({ "-i", Url("/WEB/LIB.js-1774873") });
    net->SetMonitorHook({});
    ASSERT_GT(answer.size(), item.size());
    EXPECT_EQ(answer.substr(answer.size() - item.size()), item);
    ASSERT_EQ(sent.size(), 1u) << (sent.empty() ? "" : sent.back());
    const std::string start = "(L:" + std::to_string(answer.size()) + ")\tHTTP/1.1 200";
    EXPECT_EQ(sent[0].substr(0, start.size()), start) << sent[0];
    // The whole line: the answer's first 255 characters, its control characters shown as "_" (the head
    // fills it, and nothing of the body follows).
    std::string shown = answer.substr(0, 255);
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '_');
    EXPECT_EQ(sent[0], "(L:" + std::to_string(answer.size()) + ")\t" + shown);
}

TEST_F(TWebFileSocketTest, StalledDownloadsOfAFileShareItsBytesAndStillArriveWholeAfterItChanged)
{
    // More than the kernel's buffers take while nobody reads: each link holds the rest of the answer.
    std::string bytes(12u * 1024u * 1024u, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 11 + i / 4099);
    TNodWEBFile* big = WebFileCreate("big.bin", *web);
    ASSERT_NE(big, nullptr);
    ASSERT_TRUE(big->SetBytes({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() }));
    const std::shared_ptr<const TBuffer> shared = big->SharedBytes();
    constexpr std::size_t kClients = 3;
    std::vector<std::unique_ptr<TRawPeer>> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<TRawPeer>());
        ASSERT_TRUE(clients.back()->Connect(port));
        ASSERT_TRUE(clients.back()->Send("GET /WEB/big.bin?WLOG=Admin:Secret1 HTTP/1.1\r\nConnection: close\r\n\r\n"));
    }
    Until([&] { return shared.use_count() == static_cast<long>(2 + kClients); });
    // No copy per client: each link holds the file's own buffer (the file, this test and the links).
    EXPECT_EQ(shared.use_count(), static_cast<long>(2 + kClients));
    // The file changes meanwhile: the answers under way keep the bytes they started with.
    ASSERT_TRUE(big->SetBytes({ reinterpret_cast<const std::uint8_t*>("changed"), 7 }));
    for (const std::string& answer : DrainUntilClosed(clients, 20000)) {
        const std::size_t end = answer.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_NE(answer.find("Content-Length:" + std::to_string(bytes.size()) + "\r\n"), std::string::npos);
        EXPECT_TRUE(answer.compare(end + 4, std::string::npos, bytes) == 0) << answer.size();
    }
    EXPECT_EQ(shared.use_count(), 1);
}

// A multipart upload that arrives a few bytes at a time (every delimiter split across arrivals, a field
// before the picture holding text that begins like the delimiter) is stored whole.
TEST_F(TWebFileSocketTest, AnUploadArrivingInPiecesIsStoredWhole)
{
    TPythonPeer peer("import socket, sys, time\nPORT = " + std::to_string(port) + R"(
boundary = b'----split'
gif = bytes.fromhex(')"
        +
        [] {
            std::string hex;
            const auto bytes = StoreItem(26610);
            for (std::uint8_t byte : bytes) {
                char two[3];
                std::snprintf(two, sizeof two, "%02x", byte);
                hex += two;
            }
            return hex;
        }()
        + R"(')
note = b'\r\n--' + boundary[:5] + b'\r\n' + boundary + b'\r\n-' + boundary  # begins like the delimiter
body = (b'--' + boundary + b'\r\nContent-Disposition: form-data; name="Note"\r\n\r\n' + note + b'\r\n--' +
        boundary + b'\r\nContent-Disposition: form-data; name="UpLoad"; filename="split.gif"\r\n'
        b'Content-Type: image/gif\r\n\r\n' + gif + b'\r\n--' + boundary +
        b'\r\nContent-Disposition: form-data; name="BP_12"\r\n\r\nRecord\r\n--' + boundary + b'--\r\n')
head = (b'POST /WEB/QIL~GIF?WLOG=Admin:Secret1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n'
        b'Content-Type: multipart/form-data; boundary=' + boundary + b'\r\nContent-Length: %d\r\n\r\n' % len(body))
s = socket.create_connection(('127.0.0.1', PORT), timeout=10)
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
s.sendall(head)
for at in range(0, len(body), 7):
    s.sendall(body[at:at + 7])
    time.sleep(0.0005)
data = b''
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    data += chunk
sys.stdout.write('done' if b'class="WDone"' in data else data[:600].decode('latin-1'))
)");
    ASSERT_TRUE(Until([&] { return peer.Done(); }, 10000));
    EXPECT_EQ(peer.ExitCode(), 0) << peer.Output();
    EXPECT_EQ(peer.Output(), "done");
    auto* stored = dynamic_cast<TNodWEBFile*>(WebFileFind("split.gif", *img));
    ASSERT_NE(stored, nullptr);
    const auto bytes = stored->Bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ItemText(26610));
}

TEST_F(TWebFileSocketTest, AnUploadBeyondTheStoresQuotaIsRefusedWithItsMessage)
{
    TTempFolder programFolder;
    SetProgramFolder(programFolder.Path());
    std::unique_ptr<THard_Win> hard = THard::Create<THard_Win>();
    const std::string gif = ItemText(26610);
    hard->WriteString(kWebSettingsSection, "StoreQuota", std::to_string(gif.size() * 3 / 2));
    hard->WriteString(kWebSettingsSection, "UserQuota", "1M");
    const std::string path = WriteFile("valve.gif", gif);
    const std::string first
        = Curl({ "-F", "UpLoad=@" + path, "-F", "BP_12=Record", Url("/WEB/QIL~GIF?WLOG=Admin:Secret1") });
    EXPECT_NE(first.find("class=\"WDone\""), std::string::npos) << first.substr(0, 300);
    auto* stored = dynamic_cast<TNodWEBFile*>(WebFileFind("valve.gif", *img));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Owner(), "Admin");
    const std::string second = Curl({ "-F", "UpLoad=@" + WriteFile("pump.gif", gif), "-F", "BP_12=Record",
        Url("/WEB/QIL~GIF?WLOG=Admin:Secret1") });
    EXPECT_NE(second.find("class=\"WRefused\""), std::string::npos) << second.substr(0, 300);
    // The page writes its blanks as non-breaking spaces.
    EXPECT_NE(second.find("the&nbsp;web&nbsp;file&nbsp;store&nbsp;would&nbsp;exceed&nbsp;its&nbsp;quota&nbsp;("
                  + std::to_string(gif.size() * 3 / 2) + "&nbsp;bytes)"),
        std::string::npos)
        << second;
    EXPECT_EQ(WebFileFind("pump.gif", *img), nullptr);
    // The same name again replaces the file: its bytes make the room.
    const std::string again
        = Curl({ "-F", "UpLoad=@" + path, "-F", "BP_12=Record", Url("/WEB/QIL~GIF?WLOG=Admin:Secret1") });
    EXPECT_NE(again.find("class=\"WDone\""), std::string::npos) << again.substr(0, 300);
    hard.reset();
    SetProgramFolder("");
}

} // namespace
