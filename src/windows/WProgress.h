#pragma once

#include "platform/vcl/VclComCtrls.h"
#include "winframe/WActive.h"

#include <string>

// A small always-on-top window with a gauge, shown while a long operation runs. Make it with
// CreateActiveForm<TWFormProgress>(parentControl, ownerForm, TFormBuild::Now, caption, pie, maximum).
class TWFormProgress : public TWActiveForm {
public:
    // caption: shown followed by "..." (nothing when empty). pie: a 150 x 150 pie without text and
    // without border instead of the bar.
    TWFormProgress(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, std::string caption,
        bool pie, int maximum);

    TGauge& Gauge;

    [[nodiscard]] int GetProgress() const { return Gauge.Progress(); }
    // A progress of 0 also exchanges the gauge's colours, so a progress that starts again shows it.
    void SetProgress(int value);
};
