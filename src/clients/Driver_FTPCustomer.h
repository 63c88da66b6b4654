#pragma once

// The command sequence of an FTP resource: what its client conversation does, step by step, from the
// greeting to the last file. The control socket (web/Mess_FTP.h, client role) asks it for the next
// command at every final reply.
//
//   login      USER, then PASS when the server asks for it (no USER at all for an empty user name);
//   folders    the remote folder's names entered one by one from the login folder with CWD; a name
//              that cannot be entered is made with MKD and entered again;
//   transfer   send: STOR of every listed node under its name; reload: RETR of every listed name back
//              into its node; receive: LIST of the remote folder, then RETR of every file it names into
//              the local folder. Each transfer opens its own data link first (PASV, or PORT when the
//              sequence is active).
//
// The sequence owns its file list and nothing else; it never touches the tree: the socket sends and
// stores the bytes. Names read from a listing are kept only when they are plain names (no folder part,
// not "." or ".."): a server cannot make a receive write anywhere but in the local folder.

#include "web/Mess_FTP.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNod;

// The actions of an FTP resource.
enum class TFtpAction : std::uint8_t {
    None = 0,
    Send = 1,
    Receive = 2,
    Reload = 3,
    Abort = 4,
};

// One file of the sequence: the name on the server and the node it comes from or goes to (its root
// path; for a receive, the name again).
struct TFtpFileRecord {
    std::string name;
    std::string path;
};

class TFTPCustomSeq : public TFtpClientSequence {
public:
    // Steps of the conversation.
    enum class TStep : std::uint8_t {
        Greeting = 0,
        User = 1,
        Pass = 2,
        DataLink = 3, // PASV or PORT sent; the pending command follows
        Cwd = 4,
        Mkd = 5,
        Listing = 6,
        File = 7,
        End = 8,
    };

    TFTPCustomSeq(TNod* resource, std::string_view localFolder, std::string_view remoteFolder,
        std::string_view password, std::string_view user, TFtpAction kind);

    TOrder OnReply(int code, std::string& listing) override;
    std::string LocalFolder() const override { return m_localFolder; }
    void Abandon(TStatus status) override;

    // Uses PORT instead of PASV for the data links.
    void SetActive(bool active) { m_active = active; }
    [[nodiscard]] bool AddFile(TFtpFileRecord record);
    std::size_t FileCount() const { return m_files.size(); }
    const std::vector<TFtpFileRecord>& Files() const { return m_files; }
    void ClearList();

    TNod* Resource() const { return m_resource; }
    TFtpAction Kind() const { return m_kind; }
    TStep Step() const { return m_step; }
    // The status the sequence ended with (Ok until it fails).
    [[nodiscard]] TStatus Result() const { return m_result; }

    // The file names of a UNIX-style listing: the text after the eighth blank-separated field of each
    // line; folder and link lines, lines without a name and names that are not plain are passed over;
    // an empty line ends the reading.
    static std::vector<std::string> ListingNames(std::string_view listing);

private:
    TOrder FolderPhase();
    TOrder TransferPhase();
    TOrder NextFile();
    TOrder Finish(TStatus status);
    TOrder DataLink(TFtpCommand command, std::string argument, TStep next, bool localIsPath = false);
    void ReadListing(std::string& listing);

    TNod* m_resource;
    TFtpAction m_kind;
    std::string m_user;
    std::string m_password;
    std::string m_remoteFolder;
    std::string m_localFolder;
    TStep m_step = TStep::Greeting;
    TStep m_nextStep = TStep::Greeting;
    TOrder m_pending;
    TStatus m_result = TStatus::Ok;
    std::vector<TFtpFileRecord> m_files;
    std::vector<std::string> m_folders;
    std::size_t m_folderIndex = 0;
    std::size_t m_fileIndex = 0;
    bool m_active = false;
};

// The most files one sequence carries.
inline constexpr std::size_t kFtpFilesMax = 10000;
