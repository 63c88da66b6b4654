// bench-libs: dorvan_web dorvan_ipnet
// The FTP server on a Multi-Server connection of the socket network, on 127.0.0.1, for bench/ftp_transfer.sh.
//
// Run as "--serve <megabytes> <seconds>" it serves the tree for that many seconds with a web file "/WEB/big.bin"
// of that many megabytes (pseudo-random bytes) and the administrator "Admin" with the password "bench";
// "ready <port>" is printed once it listens on a port the system chose. Uploads land in "/WEB". The web file
// store's quotas (64 MB in all, 16 MB per account by default) are raised to 1 GB in a settings file of a
// program folder of its own, so that the upload of a file that large is stored, not refused. Without
// arguments it does nothing: the script measures it beside vsftpd.

#include "ServerFixture.h"
#include "kernel/Hard_Win.h"
#include "platform/os/Files.h"
#include "web/K2QIL.h"
#include "web/Mess_FTP.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The FTP server over the shared server set-up, with the web file and the administrator's password.
TBenchServer::TSetup FtpSetup(std::size_t megabytes)
{
    return { kProtocolFTP, "FTP", 0, &RegisterFTPProtocols, [megabytes](TNodRoot& root, TNodFolderUser& users) {
                users.AdminUser()->SetPassword("bench");
                TNod* web = TNod::Create(TNodFolderWEB::StaticClass(), "WEB", root);
                std::vector<std::uint8_t> bytes(megabytes * 1024 * 1024);
                std::uint32_t x = 2463534242u;
                for (auto& b : bytes) {
                    x ^= x << 13;
                    x ^= x >> 17;
                    x ^= x << 5;
                    b = static_cast<std::uint8_t>(x);
                }
                if (TNodWEBFile* file = WebFileCreate("big.bin", *web)) (void)file->SetBytes(bytes);
            } };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[1], "--serve") != 0) return 0;
    // Its folder in TMPDIR when set: a script that stops it with a signal removes the folder with its own.
    const char* temporary = std::getenv("TMPDIR");
    std::string folder
        = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/ftp-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return 1;
    SetProgramFolder(folder);
    std::unique_ptr<THard_Win> hard = THard::Create<THard_Win>();
    hard->WriteString(kWebSettingsSection, "StoreQuota", "1G");
    hard->WriteString(kWebSettingsSection, "UserQuota", "1G");
    TBenchServer server(FtpSetup(static_cast<std::size_t>(std::atoi(argv[2]))));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    bool ready = false;
    while (std::chrono::steady_clock::now() < end) {
        server.Pump(10);
        if (!ready && server.Port() != 0) {
            std::printf("ready %u\n", static_cast<unsigned>(server.Port()));
            std::fflush(stdout);
            ready = true;
        }
    }
    hard.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
