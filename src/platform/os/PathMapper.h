#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one road from a control's Windows paths to this machine's files.
//
// The controls name their files the way they did on Windows: a folder from the page ("c:\Qor\Plotwing",
// "d:\data"), a name beside the program ("Param\v@xo-graph.INI"), a cache file under the work folder. A path with
// a drive ("c:\...") lands in the user's data folder, under a folder named by the drive ("c" holding "Qor"); a
// relative one in the user's configuration folder. Separators are "\" or "/". Each component keeps its spelling,
// but one that already exists in another case is taken as it is on disk (Windows paths ignore case: "QOR" and
// "Qor" are one folder). Nothing can leave the roots: a path is refused when it is rooted without a drive ("\x",
// "/etc", "\\server\share"), names a drive without its root ("c:x"), or holds "..", a ":" past the drive, a
// control character or a component longer than 255 bytes.
class TPathMapper {
public:
    TPathMapper(std::string dataRoot, std::string configRoot);
    // The user's folders (OsUserDataFolder, OsUserConfigFolder).
    static TPathMapper ForUser();

    // The native path, or nothing when the path is refused (or the roots are unknown). Creates nothing.
    [[nodiscard]] std::optional<std::string> Map(std::string_view windowsPath) const;

    const std::string& DataRoot() const { return m_dataRoot; }
    const std::string& ConfigRoot() const { return m_configRoot; }

private:
    std::string m_dataRoot;
    std::string m_configRoot;
};
