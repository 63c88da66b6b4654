/*
 * Fills a modal window with the facts of one trace's local cache file: folder, name, size, record
 * count and the dates of its first and last samples. ShowFor takes the trace, has the figures
 * read, and then runs the window; both buttons end in the same reading, so what is shown comes
 * from the trace and the disk at that moment. The trace is held through a subscription, so every
 * use of it first checks that it is still there. The free functions above the form turn raw
 * numbers into grouped, length-limited text.
 */
#include "graphcontrol/WGrphStatistic.h"

#include "graphcontrol/WGrphPrepa.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "platform/vcl/VclStdCtrls.h"
#include "tracecache/TraceCache.h"

namespace plotwing {

namespace {

inline constexpr std::size_t kSizeTextMax = 15;
inline constexpr int kDateStyle = 2; // DD/MM/YYYY hh:mm:ss

// Climbs from the trace to its preparation and on to the folder that holds the path mapper. A
// missing link anywhere gives null, and the caller then shows a record count of 0.
const TPathMapper* MapperOf(const TNodGrphTrace& trace)
{
    TNodPrepaGrph* prepa = trace.Prepa();
    TNod* parent = prepa != nullptr ? prepa->Parent() : nullptr;
    auto* folder = parent != nullptr ? dynamic_cast<TNodPrepaFolder*>(parent) : nullptr;
    return folder != nullptr ? folder->Mapper() : nullptr;
}

// Zero stands for "no date" and gives an empty label instead of the text of second 0.
std::string DateText(std::int32_t seconds) { return seconds == 0 ? std::string() : SecondsToText(seconds, kDateStyle); }

} // namespace

std::string GroupedDigits(std::int64_t value)
{
    const bool negative = value < 0;
    // The sign is dropped in unsigned arithmetic, because negating the smallest 64-bit value as a
    // signed number would overflow.
    const std::string digits
        = std::to_string(negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A blank goes in where the number of digits still to come is a multiple of three: for
        // "1234567" that is before index 1 (6 left) and index 4 (3 left). The test i > 0 keeps
        // "123" from starting with a blank.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

std::string FileSizeText(std::uint64_t bytes)
{
    // Division rounds down, so 2,047 bytes count as 1; sizes from 1 to 1,023 are raised to 1 so
    // that a small file does not look empty. An empty file stays at 0.
    const std::uint64_t kilo = bytes > 0 && bytes < 1024 ? 1 : bytes / 1024;
    std::string text = GroupedDigits(static_cast<std::int64_t>(kilo)) + " " + IntlPick("Ko|Kb|Kb|Kb|Ko");
    // The cut takes the end of the text: 1 000 000 000 with its blank and a two-letter unit makes
    // 16 characters and loses the unit's last letter.
    if (text.size() > kSizeTextMax) text.resize(kSizeTextMax);
    return text;
}

TTraceStatisticForm::TTraceStatisticForm(TComponent* owner)
    : TWForm(owner)
    , TxtFolderAdd(Make<TLabel>())
    , TxtFileName(Make<TLabel>())
    , TxtFileSize(Make<TLabel>())
    , TxtFileStepCount(Make<TLabel>())
    , TxtFileOlderDate(Make<TLabel>())
    , TxtFileYoungerDate(Make<TLabel>())
    , ShowFolderAdd(Make<TLabel>())
    , ShowFileName(Make<TLabel>())
    , ShowFileSize(Make<TLabel>())
    , ShowFileStepCount(Make<TLabel>())
    , ShowFileOlderDate(Make<TLabel>())
    , ShowFileYoungerDate(Make<TLabel>())
    , BpTraceKill(Make<TButton>())
    , BpTraceRefresh(Make<TButton>())
    , m_watch([this](TNod& node, TNodReason reason) {
        // The node tells its watcher when the subscription ends; forgetting the pointer here keeps
        // the buttons from reaching a freed trace. The comparison ignores a notice about a node
        // other than the one shown.
        if (reason == TNodReason::Unsubscribed && &node == static_cast<TNod*>(m_trace)) m_trace = nullptr;
    })
{
    SetName("TraceStatisticForm");
    SetBorderStyle(TFormBorderStyle::Dialog);
    SetPosition(TPosition::ScreenCenter);
    SetBounds(0, 0, 560, 210);
    Hide();
    // These four arrays run in parallel: index i must mean the same figure in all of them, or a
    // value lands beside the wrong title.
    TLabel* texts[]
        = { &TxtFolderAdd, &TxtFileName, &TxtFileSize, &TxtFileStepCount, &TxtFileOlderDate, &TxtFileYoungerDate };
    TLabel* values[] = { &ShowFolderAdd, &ShowFileName, &ShowFileSize, &ShowFileStepCount, &ShowFileOlderDate,
        &ShowFileYoungerDate };
    const char* textNames[] = { "TxtFolderAdd", "TxtFileName", "TxtFileSize", "TxtFileStepCount", "TxtFileOlderDate",
        "TxtFileYoungerDate" };
    const char* valueNames[] = { "ShowFolderAdd", "ShowFileName", "ShowFileSize", "ShowFileStepCount",
        "ShowFileOlderDate", "ShowFileYoungerDate" };
    for (int i = 0; i < 6; ++i) {
        texts[i]->SetName(textNames[i]);
        texts[i]->SetParent(this);
        texts[i]->SetBounds(12, 12 + 24 * i, 200, 16);
        values[i]->SetName(valueNames[i]);
        values[i]->SetParent(this);
        values[i]->SetBounds(220, 12 + 24 * i, 330, 16);
        TFont bold = values[i]->Font();
        bold.bold = true;
        values[i]->SetFont(bold);
    }
    BpTraceKill.SetName("BpTraceKill");
    BpTraceKill.SetParent(this);
    BpTraceKill.SetBounds(12, 170, 28, 28);
    BpTraceKill.SetShowHint(true);
    BpTraceRefresh.SetName("BpTraceRefresh");
    BpTraceRefresh.SetParent(this);
    BpTraceRefresh.SetBounds(46, 170, 28, 28);
    BpTraceRefresh.SetShowHint(true);
    BpTraceKill.OnClick = [this] { BpPrepaBackImgKillClick(); };
    BpTraceRefresh.OnClick = [this] { BpTraceRefreshClick(); };
}

void TTraceStatisticForm::Step(TFormStep step)
{
    TWForm::Step(step);
    switch (step) {
    // Build sets the titles alone; Load sets them again and also refills the figures, whose
    // caption, hints and size unit are language texts too.
    case TFormStep::Build:
    case TFormStep::Load:
        TxtFolderAdd.SetCaption(IntlPick("Dossier de cache||||") + ":");
        TxtFileName.SetCaption(IntlPick("Nom du fichier||||") + ":");
        TxtFileSize.SetCaption(IntlPick("Taille du fichier|||Dimensione del file|") + ":");
        TxtFileStepCount.SetCaption(IntlPick("Nombre d'enregistrement|||Numero di rilevamenti|") + ":");
        TxtFileOlderDate.SetCaption(IntlPick("Le plus ancien enregistrement|||Rilevamento pi\xF9 anziano|") + ":");
        // The literal is split after \xE9 because a hex escape takes every hex digit that follows,
        // and the "c" and "e" of "cent" would be read as part of it.
        TxtFileYoungerDate.SetCaption(IntlPick("Le plus r\xE9"
                                               "cent enregistrement|||Rilevamento pi\xF9 recente|")
            + ":");
        if (step == TFormStep::Load) ShowFigures();
        return;
    case TFormStep::Refresh:
    case TFormStep::Flush:
        return;
    case TFormStep::Stop:
    case TFormStep::Free:
        // Ends the subscription while the form is being taken down, so the trace no longer refers
        // to this form's watcher.
        SetTrace(nullptr);
        return;
    }
}

// The old trace is released before the new one is stored, so the watcher follows one trace at a
// time. Setting the same trace again does nothing, which avoids a second subscription. If the new
// trace refuses the subscription it is not kept, since its end would go unnoticed.
void TTraceStatisticForm::SetTrace(TNodGrphTrace* trace)
{
    if (m_trace == trace) return;
    if (m_trace != nullptr) m_trace->Unsubscribe(m_watch);
    m_trace = trace;
    if (m_trace != nullptr && !m_trace->Subscribe(m_watch)) m_trace = nullptr;
}

void TTraceStatisticForm::ShowFor(TNodGrphTrace& trace)
{
    SetTrace(&trace);
    // The labels are filled first because ShowModal does not return until the window is closed.
    ShowFigures();
    (void)ShowModal();
}

void TTraceStatisticForm::ShowFigures()
{
    if (m_trace == nullptr) return;
    (void)m_trace->ReadCacheDates();
    SetCaption(IntlPick("Information sur la trace|||Informazione sulla traccia|") + " \"" + m_trace->Title() + "\"");
    const std::string path = m_trace->GetCachePath();
    // The cache path is a Windows name, so it is split at the last backslash: "a\b\c" gives folder
    // "a\b" and file "c". Without a backslash the whole path is the file name and the folder stays
    // empty.
    const std::size_t slash = path.rfind('\\');
    ShowFolderAdd.SetCaption(slash == std::string::npos ? std::string() : path.substr(0, slash));
    ShowFileName.SetCaption(slash == std::string::npos ? path : path.substr(slash + 1));
    const std::optional<std::string> file = m_trace->GetCacheFile();
    // No file, or a size that cannot be read, counts as 0 bytes here, so a trace without a cache
    // shows a zero size rather than an error.
    const std::optional<std::uint64_t> size = file ? OsFileSize(*file) : std::nullopt;
    ShowFileSize.SetCaption(FileSizeText(size.value_or(0)));
    std::int64_t count = 0;
    if (const TPathMapper* mapper = MapperOf(*m_trace)) count = TraceRecordCountOf(*mapper, path);
    ShowFileStepCount.SetCaption(GroupedDigits(count));
    ShowFileOlderDate.SetCaption(DateText(m_trace->FirstDate()));
    ShowFileYoungerDate.SetCaption(DateText(m_trace->LastDate()));
    BpTraceKill.SetHint(IntlPick("Vider la trace en cache local||||"));
    BpTraceRefresh.SetHint(IntlPick("Rafraichir les informations||||"));
}

// Despite its name, this handles the button that empties the trace's cache. The result of the
// deletion is not checked; the figures are read again instead, so a file that could not be deleted
// still shows its size.
void TTraceStatisticForm::BpPrepaBackImgKillClick()
{
    if (m_trace == nullptr) return;
    if (const std::optional<std::string> file = m_trace->GetCacheFile()) (void)OsDeleteFile(*file);
    ShowFigures();
}

void TTraceStatisticForm::BpTraceRefreshClick() { ShowFigures(); }

} // namespace plotwing
