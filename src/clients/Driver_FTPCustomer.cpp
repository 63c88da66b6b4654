/*
 * Runs an FTP client conversation as a state machine: each reply enters OnReply, which looks at
 * the current step and returns the next order, an empty order meaning that nothing is to be sent.
 * Login leads to the folder walk, then to the transfers, and NextFile repeats until the file list
 * is used up. Each LIST, STOR or RETR first passes through DataLink, which parks it while the data
 * link is asked for. Finish and Abandon are the two ways to the End step, and both record the
 * result.
 */
#include "clients/Driver_FTPCustomer.h"

#include "tree/Nod.h"
#include "tree/NodText.h"

namespace {

// Empty names are dropped, so "/pub//in/" and "pub/in" both give "pub", "in"; a folder made only
// of slashes gives no name.
std::vector<std::string> FolderNames(std::string_view folder)
{
    std::vector<std::string> names;
    while (!folder.empty()) {
        const std::size_t slash = folder.find('/');
        const std::string_view name = folder.substr(0, slash);
        if (!name.empty()) names.emplace_back(name);
        // Needed before the next line: npos + 1 wraps to 0, nothing would be removed and the loop
        // would not end.
        if (slash == std::string_view::npos) break;
        folder.remove_prefix(slash + 1);
    }
    return names;
}

} // namespace

TFTPCustomSeq::TFTPCustomSeq(TNod* resource, std::string_view localFolder, std::string_view remoteFolder,
    std::string_view password, std::string_view user, TFtpAction kind)
    : m_resource(resource)
    , m_kind(kind)
    , m_user(NodText::Cut(user, 255))
    , m_password(NodText::Cut(password, 255))
    , m_remoteFolder(NodText::Cut(remoteFolder, 255))
    , m_localFolder(NodText::Cut(localFolder, 127))
{ }

bool TFTPCustomSeq::AddFile(TFtpFileRecord record)
{
    if (m_files.size() >= kFtpFilesMax) return false;
    record.name = NodText::Cut(record.name, 255);
    record.path = NodText::Cut(record.path, 255);
    m_files.push_back(std::move(record));
    return true;
}

void TFTPCustomSeq::ClearList()
{
    m_files.clear();
    // The index goes back with the list; left past the end of a new, shorter list, it would make
    // NextFile finish with Ok and transfer nothing.
    m_fileIndex = 0;
}

void TFTPCustomSeq::Abandon(TStatus status)
{
    m_step = TStep::End;
    m_result = status;
}

TFTPCustomSeq::TOrder TFTPCustomSeq::Finish(TStatus status)
{
    m_step = TStep::End;
    m_result = status;
    return {};
}

TFTPCustomSeq::TOrder TFTPCustomSeq::DataLink(TFtpCommand command, std::string argument, TStep next, bool localIsPath)
{
    // The real command waits here until OnReply gets a 2xx in step DataLink; only then is it sent
    // and the step set to m_nextStep.
    m_pending = TOrder { command, std::move(argument), localIsPath };
    m_nextStep = next;
    m_step = TStep::DataLink;
    return { m_active ? TFtpCommand::Port : TFtpCommand::Pasv, {}, false };
}

TFTPCustomSeq::TOrder TFTPCustomSeq::FolderPhase()
{
    m_folders = FolderNames(m_remoteFolder);
    m_folderIndex = 0;
    if (m_folders.empty()) return TransferPhase();
    // The walk starts in the login folder: the remote folder is taken from there, name by name.
    m_step = TStep::Cwd;
    return { TFtpCommand::Cwd, m_folders.front(), false };
}

TFTPCustomSeq::TOrder TFTPCustomSeq::TransferPhase()
{
    if (m_kind == TFtpAction::Receive) return DataLink(TFtpCommand::List, {}, TStep::Listing);
    return NextFile();
}

TFTPCustomSeq::TOrder TFTPCustomSeq::NextFile()
{
    if (m_fileIndex >= m_files.size()) return Finish(TStatus::Ok);
    // The index moves before the reply is known: a failed file ends the whole sequence, so no
    // record is asked twice.
    const TFtpFileRecord& record = m_files[m_fileIndex++];
    const TFtpCommand command = m_kind == TFtpAction::Send ? TFtpCommand::Stor : TFtpCommand::Retr;
    return DataLink(command, record.path + "|" + record.name, TStep::File, m_kind == TFtpAction::Reload);
}

TFTPCustomSeq::TOrder TFTPCustomSeq::OnReply(int code, std::string& listing)
{
    // Keeps only the class of the reply: 226 becomes 200, 331 becomes 300, 550 becomes 500.
    const int r = code / 100 * 100;
    // No reply on this tick (or only a preliminary one): nothing to do yet.
    if (r == 0) return {};
    switch (m_step) {
    case TStep::Greeting:
        if (r != 200) return Finish(TStatus::NoConnexion);
        if (m_user.empty()) return FolderPhase();
        m_step = TStep::User;
        return { TFtpCommand::User, m_user, false };
    case TStep::User:
        if (r == 200) return FolderPhase();
        if (r != 300) return Finish(TStatus::Refused);
        m_step = TStep::Pass;
        return { TFtpCommand::Pass, m_password, false };
    case TStep::Pass:
        if (r == 200) return FolderPhase();
        return Finish(TStatus::Refused);
    case TStep::DataLink:
        if (r != 200) return Finish(TStatus::No);
        m_step = m_nextStep;
        return m_pending;
    case TStep::Cwd:
        if (r == 200) {
            if (++m_folderIndex >= m_folders.size()) return TransferPhase();
            return { TFtpCommand::Cwd, m_folders[m_folderIndex], false };
        }
        // A 5xx is taken as a missing folder, whatever the kind of transfer; a 4xx ends the
        // sequence instead.
        if (r == 500) {
            m_step = TStep::Mkd;
            return { TFtpCommand::Mkd, m_folders[m_folderIndex], false };
        }
        return Finish(TStatus::ErrorParam);
    case TStep::Mkd:
        if (r != 200) return Finish(TStatus::ErrorParam);
        m_step = TStep::Cwd;
        // The folder index has not moved, so the name just made is the one entered.
        return { TFtpCommand::Cwd, m_folders[m_folderIndex], false };
    case TStep::Listing:
        if (r != 200) return Finish(TStatus::No);
        ReadListing(listing);
        return NextFile();
    case TStep::File:
        if (r != 200) return Finish(TStatus::No);
        return NextFile();
    case TStep::End:
        return {};
    }
    return {};
}

void TFTPCustomSeq::ReadListing(std::string& listing)
{
    TNodRoot* root = m_resource != nullptr ? m_resource->Root() : nullptr;
    TNod* folder = root != nullptr ? root->FindPath(m_localFolder) : nullptr;
    // Without the local folder the file list stays as it was; with it, the listing replaces the
    // list, up to the limit AddFile sets.
    if (folder != nullptr) {
        m_files.clear();
        m_fileIndex = 0;
        for (std::string& name : ListingNames(listing))
            if (!AddFile({ name, name })) break;
    }
    listing.clear();
}

std::vector<std::string> TFTPCustomSeq::ListingNames(std::string_view listing)
{
    std::vector<std::string> names;
    while (!listing.empty()) {
        const std::size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        // Folders and links are not files to fetch; the lines after them still are.
        if (line.front() == 'd' || line.front() == 'l') continue;
        std::size_t at = 0;
        // In "-rw-r--r-- 1 ftp ftp 12 Jan 1 10:00 a b.txt" the eighth field is "10:00", so the
        // name is "a b.txt", blanks kept. A line such as "total 12" runs out of fields and gives
        // no name.
        for (int field = 0; field < 8 && at < line.size(); ++field) {
            while (at < line.size() && line[at] == ' ') ++at;
            while (at < line.size() && line[at] != ' ') ++at;
        }
        if (at < line.size()) ++at; // the one blank before the name
        const std::string_view name = at < line.size() ? line.substr(at) : std::string_view();
        if (name.empty() || !FtpPlainName(name)) continue;
        names.emplace_back(name);
    }
    return names;
}
