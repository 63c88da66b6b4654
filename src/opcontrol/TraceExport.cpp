/*
 * Exports one trace of the graph viewer as tab-separated text, and works out the names and folders
 * under which trace files are read and written. Build, or a file picked in the dialog, supplies
 * the output path without which ExporterClick does nothing; the setters for start, scale and whole
 * file rerun Translate so that the date line follows them. ExporterClick then turns the chosen
 * range into trace time, gets native names through TTraceFolders and the path mapper, lets
 * TraceExportText build the whole text in memory, and writes it in one call.
 */
#include "opcontrol/TraceExport.h"

#include "opcontrol/Intl.h"
#include "opcontrol/SyncSplit.h"
#include "opcontrol/Temps.h"
#include "platform/os/Files.h"
#include "tracefile/Srv_TraceFile.h"

namespace corvane {

namespace {

// The window's texts (French, German, Italian, Spanish), Windows-1252.
constexpr std::string_view kTextExport = "Exporter|Exportieren|Esportare|Exportar";
constexpr std::string_view kTextCancel = "Annuler|Annulieren|Annullare|Anular";
constexpr std::string_view kTextTrace = "Export|Export |Esporta|Exportar";
constexpr std::string_view kTextPath = "Chemin|Weg|Percorso|Ruta";
constexpr std::string_view kTextFullFile
    = "Exporter l'int\xE9gralit\xE9 de la trace|Die Trends Vollst\xE4ndig "
      "exportieren|Esporta tutta la traccia|Exportar la totalidad del hist\xF3rico";
constexpr std::string_view kTextFullTrace = "Exporter en extrapolant||Esportare estrapolando|Exportar extrapolando";
constexpr std::string_view kTextAppend
    = "Compl\xE9ter le fichier|Die Kartei vervollst\xE4ndigen|Completare il file|Completar el fichero";
constexpr std::string_view kTextOptions = "Options|Optionen|Opzioni|Opciones";
constexpr std::string_view kTextDescription = "Description|Beschreibung|Descrizione|Descripci\xF3n";
constexpr std::string_view kTextDate = "Date|Datum|Data|Fecha";
constexpr std::string_view kTextTextFile = "Fichier Texte|Text File|?D|I|E";

// The whole file: from trace time 0 to the last date a trace file can hold.
constexpr std::uint32_t kWholeFileEnd = 0x70DBD87F;
// Counted in bytes of the joined description, its CR separators included.
constexpr std::size_t kInfoMax = 255;

// Keeps the trailing separator, so a file name can be appended directly: "C:\Data\a.tra" gives
// "C:\Data\", and "a.tra" gives the empty string.
std::string FolderPart(std::string_view name)
{
    const std::size_t slash = name.find_last_of("\\/");
    return slash == std::string_view::npos ? std::string {} : std::string(name.substr(0, slash + 1));
}

} // namespace

std::optional<std::string> TTraceFolders::NativePath(std::string_view name) const
{
    if (FolderPart(name).empty() && !m_defaultFolder.empty()) {
        std::string folder = m_defaultFolder;
        // SetDefaultFolder stores the folder as given, so the separator is added here when it
        // lacks one.
        if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
        return SynchroNativePath(m_files, folder + std::string(name));
    }
    return SynchroNativePath(m_files, name);
}

// With the default folder "D:\Tr", "pump.1.txt" becomes "D:\Tr\pump.TRA". This call has a side
// effect: it makes the folder on disk, even when the finished name is then refused for its length.
std::string TTraceFolders::TraceFileNameTRA(std::string_view name) const
{
    std::string folder = FolderPart(name);
    std::string_view file = name.substr(folder.size());
    // Cuts at the first dot, not the last; without a dot, find gives npos and the whole name
    // stays. A name such as ".txt" leaves nothing and is refused.
    file = file.substr(0, file.find('.'));
    if (file.empty()) return {};
    if (folder.empty() && !m_defaultFolder.empty()) {
        folder = m_defaultFolder;
        if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    }
    // With neither a folder in the name nor a default one, nothing is made here, and the bare name
    // is left to the path mapper.
    if (!folder.empty()) {
        const auto native = SynchroNativePath(m_files, folder);
        if (!native || !OsMakeDirs(*native)) return {};
    }
    std::string result = folder + std::string(file) + ".TRA";
    if (result.size() > 255) return {};
    return result;
}

bool TTraceFolders::TraceFileOpenWrite(std::string_view name, std::uint8_t kind, TraceFileHandle& file) const
{
    const std::string windowsName = TraceFileNameTRA(name);
    if (windowsName.empty()) return false;
    const auto native = SynchroNativePath(m_files, windowsName);
    return native && TraceFileOpenCreate(*native, kind, file);
}

std::int64_t TraceScaleSeconds(int scale)
{
    // The last two entries are fixed lengths of 31 and 366 days, not calendar months or years.
    static constexpr std::int64_t kSeconds[] = { 60, 900, 3600, 43200, 86400, 604800, 2678400, 31622400 };
    return scale >= 0 && scale < 8 ? kSeconds[scale] : 86400;
}

std::string TraceExportText(std::string_view nativeTrace, std::uint32_t from, std::uint32_t to, char lineEnd, bool fill,
    bool append, std::string_view info)
{
    std::string text;
    if (!append) {
        TraceHeader header;
        // A trace without a name or with an unreadable header falls back to an empty header, so
        // the title line is still written.
        if (nativeTrace.empty() || !TraceFileReadHeader(nativeTrace, header)) header = TraceHeader {};
        text += IntlPickField(kTextDate);
        text += '\t';
        text += header.Title();
        if (!info.empty()) text += "\tInfo.";
        text += lineEnd;
    }
    std::string records;
    // The result is dropped on purpose: a failed read must still return the title line.
    if (!nativeTrace.empty()) (void)TraceFileExportText(nativeTrace, records, from, to, lineEnd, fill, false, info);
    return text + records;
}

// The folders object is held by reference and must outlive this window; the other arguments are
// moved in. The output path stays empty until Build or OpenChosen sets it.
TTraceExportFiche::TTraceExportFiche(const TTraceFolders& folders, TTraceExportSource source, std::string localFolder,
    std::function<std::string(std::string_view)> resolvePath)
    : m_folders(folders)
    , m_source(std::move(source))
    , m_localFolder(std::move(localFolder))
    , m_resolvePath(std::move(resolvePath))
{ }

void TTraceExportFiche::Build()
{
    edPath = m_localFolder + m_source.title + ".txt";
    memoLines.clear();
    std::string_view memo = m_source.memo;
    while (!memo.empty()) {
        // For "a\r\rb" the loop keeps "a" and "b". At the last line cr is npos, which makes substr
        // take the remainder and then ends the loop.
        const std::size_t cr = memo.find('\r');
        const std::string_view line = memo.substr(0, cr);
        if (!line.empty()) memoLines.emplace_back(line);
        memo = cr == std::string_view::npos ? std::string_view {} : memo.substr(cr + 1);
    }
    Translate();
}

void TTraceExportFiche::Translate()
{
    m_texts.caption = m_texts.exporter = IntlPickField(kTextExport);
    m_texts.cancelHint = IntlPickField(kTextCancel);
    m_texts.traceLabel = IntlPickField(kTextTrace) + ": " + m_source.title;
    m_texts.pathLabel = IntlPickField(kTextPath);
    m_texts.fullFile = IntlPickField(kTextFullFile);
    m_texts.fullTrace = IntlPickField(kTextFullTrace);
    m_texts.appendFile = IntlPickField(kTextAppend);
    m_texts.options = IntlPickField(kTextOptions);
    m_texts.description = IntlPickField(kTextDescription);
    // With start 0 and scale 2 the line reads "01/01/2000 00:00:00 - 01/01/2000 01:00:00" after
    // the translated word. Setting chkFullFile directly leaves this line stale until Translate
    // runs again.
    if (chkFullFile)
        m_texts.dateLine = IntlPickField(kTextDate) + ": ---";
    else
        m_texts.dateLine = IntlPickField(kTextDate) + ": " + TempsToText(m_start, DateFormat::DateTimeLong) + " - "
            + TempsToText(m_start + TraceScaleSeconds(m_scale), DateFormat::DateTimeLong);
}

std::string TTraceExportFiche::OpenDialogFilter() const { return IntlPickField(kTextTextFile) + "|*.TXT"; }

bool TTraceExportFiche::ExporterClick()
{
    std::uint32_t from = 0;
    std::uint32_t to = kWholeFileEnd;
    if (!chkFullFile) {
        from = ToTraceTime(m_start);
        to = ToTraceTime(m_start + TraceScaleSeconds(m_scale));
    }
    std::string info;
    if (memoShown) {
        for (const std::string& line : memoLines) {
            if (!info.empty()) info += '\r';
            info += line;
        }
        if (info.size() > kInfoMax) info.resize(kInfoMax);
    }
    // This early return leaves the window open, unlike a failed write further down, which closes
    // it.
    if (edPath.empty()) return false;

    const std::string traceName = m_resolvePath ? m_resolvePath(m_source.path) : m_source.path;
    const auto nativeTrace = traceName.empty() ? std::nullopt : m_folders.NativePath(traceName);
    // A refused output name skips the export but still closes the window, with false as the
    // answer.
    const auto nativeOut = SynchroNativePath(m_folders.Files(), edPath);
    bool written = false;
    if (nativeOut) {
        // A trace path that is empty or refused is passed on as an empty name, which yields the
        // title line alone, or no text at all when appending.
        const std::string text
            = TraceExportText(nativeTrace.value_or(std::string {}), from, to, '\r', chkFullTrace, chkAppendFile, info);
        written = OsWriteFile(*nativeOut, text.data(), text.size(),
            chkAppendFile ? TWriteMode::Append : TWriteMode::Replace, TMakeFolders::Yes);
    }
    m_closed = true;
    return written;
}

} // namespace corvane
