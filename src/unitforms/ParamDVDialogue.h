#pragma once

#include "unitforms/ParamDVNames.h"
#include "unitforms/Telecom.h"
#include "unitforms/WParamDVMain.h"
#include "windows/WParamStd.h"

#include <utility>

// The link dialogue as the object forms see it: a form is busy while requests for its node are queued, its
// link rows become remote values, its property names are translated for the unit's vocabulary, and it reads
// the unit's traits (options, version) from the window's description of the unit. The dialogue, the
// vocabulary and the description are the window's; this only reads them.
class TParamDVDialogue : public TParamDialogue {
public:
    TParamDVDialogue(TTelecomFiche& fiche, const TUnitVocabulary& vocabulary, const TUnitDescription& unit)
        : m_fiche(fiche)
        , m_vocabulary(vocabulary)
        , m_unit(unit)
    { }

    [[nodiscard]] bool IsNodeQueued(const TNod& node) override;
    void SetLink(std::string_view linkPath, std::int32_t classCode, std::string_view targetPath) override;
    [[nodiscard]] std::string TranslatePath(std::string_view path, const TNod* node) override;
    [[nodiscard]] TUnitTraits UnitTraits() override;
    [[nodiscard]] bool HasPendingValue(std::string_view path) override { return m_fiche.IsPendingValue(path); }
    void QueuePendingValue(std::string_view path, std::string_view value) override
    {
        m_fiche.AddPendingValue(path, value);
    }
    [[nodiscard]] bool IsPathQueued(std::string_view path) override { return m_fiche.IsQueuedAny(path); }
    // The clock offset the system form sets (seconds of PC local time minus unit time).
    void SetClockOffset(std::int32_t offset) override { m_clockOffset = offset; }
    void SetRestartExpected() override { m_restartExpected = true; }
    // Read and cleared by the window when the link closes.
    [[nodiscard]] bool TakeRestartExpected() { return std::exchange(m_restartExpected, false); }

private:
    TTelecomFiche& m_fiche;
    const TUnitVocabulary& m_vocabulary;
    const TUnitDescription& m_unit;
    std::int32_t m_clockOffset = 0;
    bool m_restartExpected = false;
};
