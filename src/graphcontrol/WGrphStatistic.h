#pragma once

#include "tree/Nod.h"
#include "winframe/WActive.h"

#include <cstdint>
#include <memory>
#include <string>

class TLabel;
class TButton;

// The statistics window of the graph control: where a trace's local cache file is, its size, its record count
// and its first and last sample dates, with a button that empties the cache (the next data request of the trace
// then starts one history period back). It watches the trace it shows and forgets it when the trace goes (a
// reload of the preparations frees every element).

namespace plotwing {

class TNodGrphTrace;

// A file size in kilobytes (1 for 1 to 1,023 bytes), digits grouped by three with blanks, a blank and the unit,
// cut to 15 characters: 600 bytes "1 Ko", 1,536,000 bytes "1 500 Ko".
std::string FileSizeText(std::uint64_t bytes);
// Digits grouped by three with blanks: 1234567 "1 234 567".
std::string GroupedDigits(std::int64_t value);

class TTraceStatisticForm : public TWForm {
public:
    explicit TTraceStatisticForm(TComponent* owner);

    // Keeps the trace, fills the window and shows it modally.
    void ShowFor(TNodGrphTrace& trace);
    [[nodiscard]] TNodGrphTrace* Trace() const { return m_trace; }

    TLabel& TxtFolderAdd;
    TLabel& TxtFileName;
    TLabel& TxtFileSize;
    TLabel& TxtFileStepCount;
    TLabel& TxtFileOlderDate;
    TLabel& TxtFileYoungerDate;
    TLabel& ShowFolderAdd;
    TLabel& ShowFileName;
    TLabel& ShowFileSize;
    TLabel& ShowFileStepCount;
    TLabel& ShowFileOlderDate;
    TLabel& ShowFileYoungerDate;
    TButton& BpTraceKill;
    TButton& BpTraceRefresh;

    // Deletes the trace's cache file, then shows the figures again.
    void BpPrepaBackImgKillClick();
    void BpTraceRefreshClick();

protected:
    void Step(TFormStep step) override;

private:
    void SetTrace(TNodGrphTrace* trace);
    void ShowFigures();

    TNodGrphTrace* m_trace = nullptr;
    TNodCallbackSubscriber m_watch;
};

} // namespace plotwing
