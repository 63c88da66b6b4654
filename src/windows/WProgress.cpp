/*
 * Shows a caller's progress on a gauge that fills a small window and stays on top, either as a bar
 * or as a pie.
 */
#include "windows/WProgress.h"

TWFormProgress::TWFormProgress(
    TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, std::string caption, bool pie, int maximum)
    : TWActiveForm(owner, parentControl, ownerForm)
    , Gauge(Make<TGauge>())
{
    SetName("WFormProgress");
    if (parentControl == nullptr) SetBorderStyle(TFormBorderStyle::Dialog);
    SetFormStyle(TFormStyle::StayOnTop);
    SetPosition(TPosition::MainFormCenter);
    SetClientWidth(306);
    SetClientHeight(33);
    SetCaption(caption.empty() ? std::string() : caption + "...");

    Gauge.SetName("Gauge");
    Gauge.SetParent(this);
    Gauge.SetAlign(TAlign::Client);
    Gauge.SetForeColor(kClBlue);
    Gauge.SetRange(0, maximum);
    // Set on the gauge directly, because this form's own SetProgress(0) would already exchange the
    // colours.
    Gauge.SetProgress(0);
    // The pie settings come last because they replace the bar's client size and the border chosen
    // above.
    if (pie) {
        Gauge.SetKind(TGaugeKind::Pie);
        Gauge.SetShowText(false);
        SetBorderStyle(TFormBorderStyle::None);
        SetClientWidth(150);
        SetClientHeight(150);
    }
}

void TWFormProgress::SetProgress(int value)
{
    Gauge.SetProgress(value);
    if (value != 0) return;
    const TColor fore = Gauge.ForeColor();
    Gauge.SetForeColor(Gauge.BackColor());
    Gauge.SetBackColor(fore);
}
