#pragma once

#include "kernel/K2Time.h"
#include "opcontrol/K1Pipe.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TraceFileHandle;

// The operating control's own part of the trace files: the naming of a trace file it writes (always ".TRA"),
// and the export window that writes one trace of the graph viewer to a text file.
//
// Trace file names are Windows names; they reach the disk through the control's path mapper, like every file of
// the control. A name without folder goes to the default trace folder when one is set, else to the module
// folder: never to whatever the process's current folder is.
namespace corvane {

// The default trace folder (empty at start): where a trace file name without folder lands.
class TTraceFolders {
public:
    explicit TTraceFolders(const TControlFiles& files)
        : m_files(files)
    { }
    void SetDefaultFolder(std::string_view folder) { m_defaultFolder = folder; }
    [[nodiscard]] const std::string& DefaultFolder() const { return m_defaultFolder; }
    [[nodiscard]] const TControlFiles& Files() const { return m_files; }

    // The name the control creates or rewrites a trace file under: the folder part (made with its parents), the
    // file name up to its first ".", then ".TRA". For a name without folder, the default folder is made when set
    // and the name put in it. Empty when the name has no file part or its folder is refused.
    [[nodiscard]] std::string TraceFileNameTRA(std::string_view name) const;
    // Opens a trace file for writing under that name: an existing file of another non-zero kind is emptied to a
    // header of the kind, a missing one created with a fresh header when the kind is not 0.
    [[nodiscard]] bool TraceFileOpenWrite(std::string_view name, std::uint8_t kind, TraceFileHandle& file) const;
    // The native path of a trace file name as it is (for reading); nothing when refused.
    [[nodiscard]] std::optional<std::string> NativePath(std::string_view name) const;

private:
    const TControlFiles& m_files;
    std::string m_defaultFolder;
};

// The seconds of the viewer's time scales 0 to 7; 86,400 for any other.
[[nodiscard]] std::int64_t TraceScaleSeconds(int scale);

// What the export window needs of its trace (a trace of a graph preparation): its title, its description and its
// path as the preparation holds it (a file, or a reference to a synchronised item).
struct TTraceExportSource {
    std::string title;
    std::string memo;
    std::string path;
};

// The export window of one trace. It holds the window's state (the output path, the three options, the
// description when shown) and its texts; the graph viewer moves its start and scale. The window itself is drawn by
// the control's form layer from these texts; nothing here depends on a screen.
class TTraceExportFiche {
public:
    // resolvePath turns the trace's path into the local file (a synchronised item's local copy, or the path
    // itself); localFolder is the control's local folder, ending with "\".
    TTraceExportFiche(const TTraceFolders& folders, TTraceExportSource source, std::string localFolder,
        std::function<std::string(std::string_view)> resolvePath);

    // Step 0: the output path is the local folder + the title + ".txt"; the description's lines (split at CR,
    // empty ones dropped).
    void Build();
    // The texts in the control's current language.
    void Translate();
    void SetStart(TKernelTime start)
    {
        m_start = start;
        Translate();
    }
    void SetScale(int scale)
    {
        m_scale = scale;
        Translate();
    }
    void SetFullFile(bool on)
    {
        chkFullFile = on;
        Translate();
    }

    // The export: the range (the whole file, or the viewer's window), the trace file, the text with CR line ends;
    // then the window closes. Nothing with an empty output path. False when the output could not be written.
    bool ExporterClick();
    // The open dialog's filter: the translated "Fichier Texte" and "|*.TXT"; its folder and file.
    [[nodiscard]] std::string OpenDialogFilter() const;
    // A file chosen in the open dialog replaces the output path.
    void OpenChosen(std::string_view path) { edPath = path; }

    // The window's state, as its controls show it.
    std::string edPath;
    bool chkFullFile = false;
    bool chkFullTrace = false;
    bool chkAppendFile = false;
    bool memoShown = false; // the description is hidden in the window as designed
    std::vector<std::string> memoLines;

    struct TTexts {
        std::string caption;
        std::string exporter;
        std::string cancelHint;
        std::string traceLabel;
        std::string pathLabel;
        std::string fullFile;
        std::string fullTrace;
        std::string appendFile;
        std::string options;
        std::string description;
        std::string dateLine;
    };
    [[nodiscard]] const TTexts& Texts() const { return m_texts; }
    [[nodiscard]] bool Closed() const { return m_closed; }
    [[nodiscard]] TKernelTime Start() const { return m_start; }
    [[nodiscard]] int Scale() const { return m_scale; }

private:
    const TTraceFolders& m_folders;
    TTraceExportSource m_source;
    std::string m_localFolder;
    std::function<std::string(std::string_view)> m_resolvePath;
    TKernelTime m_start = 0;
    int m_scale = 0;
    TTexts m_texts;
    bool m_closed = false;
};

// The export's text of a trace file between two trace times: without append, a title line (the translated
// "Date", TAB, the file's caption, TAB "Info." with an info text) first; then one line per record in the range,
// the date in style 2, TAB, the value, TAB and the info text when there is one; with fill and a period, the
// previous value repeated every period in the gaps. Every line ends with the line end. A file that cannot be read
// gives the title line alone.
[[nodiscard]] std::string TraceExportText(std::string_view nativeTrace, std::uint32_t from, std::uint32_t to,
    char lineEnd, bool fill, bool append, std::string_view info);

} // namespace corvane
