#pragma once

// The forms of the unit's five kinds of diffusion, each the base diffusion form (medium, destination,
// repetitions, call counters) followed by its own rows: remote control of another unit, QOP export, SMS,
// TrsII and QIP v2 by SMS. The SMS form shows the legend of the escapes a message may hold; the QIP form
// previews its message, expanded with the states of its resources, in TFormMsgSMS.

#include "windows/WFormUnit.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The text a preview shows: a CR after every 20 characters that follow the last CR (a LF counts as one),
// the whole cut at 255 characters.
inline constexpr std::size_t kSmsPreviewMax = 255;
[[nodiscard]] std::string SmsPreviewText(std::string_view message);

class TWFormDiff_Brant : public TWFormDiff {
public:
    using TWFormDiff::TWFormDiff;

protected:
    [[nodiscard]] std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken) override;
};

// QOP export and TrsII share the line of the call number with the destination: one of the two shows.
class TWFormDiffShared : public TWFormDiff {
public:
    using TWFormDiff::TWFormDiff;
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
};

class TWFormDiff_WExport : public TWFormDiffShared {
public:
    using TWFormDiffShared::TWFormDiffShared;
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    void RowChanged(ParamRow& row) override;
    void NodeToControls() override;

protected:
    [[nodiscard]] std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken) override;

private:
    void ApplyType();
};

class TWFormDiff_SMS2H : public TWFormDiff {
public:
    using TWFormDiff::TWFormDiff;
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] const std::vector<TLabel*>& Legend() const { return m_legend; }

protected:
    [[nodiscard]] std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken) override;

private:
    std::vector<TLabel*> m_legend;
};

class TWFormDiff_TrsII : public TWFormDiffShared {
public:
    using TWFormDiffShared::TWFormDiffShared;
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;

protected:
    [[nodiscard]] std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken) override;
};

class TFormMsgSMS;

class TWFormDiff_QipSMS : public TWFormDiff {
public:
    static constexpr std::uint32_t kPreview = 26;
    using TWFormDiff::TWFormDiff;
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;
    [[nodiscard]] bool FlushRow(ParamRow& row) override;
    void ChildFormRemoved(TWActiveForm& child) override;
    // The press of the preview button: validates the pending changes, then opens the preview (or shows it).
    void OpenPreview();
    // The message as the preview shows it, from the values of the last load.
    [[nodiscard]] std::string PreviewMessage();
    [[nodiscard]] TFormMsgSMS* Preview() const { return m_preview; }
    [[nodiscard]] TSpeedButton* PreviewButton() const { return m_previewButton; }

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
    [[nodiscard]] std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken) override;

private:
    void CachePreviewValue(const ParamRow& row);
    std::string m_message;
    bool m_header = false;
    std::array<std::string, 5> m_inputs;
    TFormMsgSMS* m_preview = nullptr;
    TSpeedButton* m_previewButton = nullptr;
};

// The preview of an SMS on a mobile telephone's screen.
class TFormMsgSMS : public TWActiveNodForm {
public:
    TFormMsgSMS(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node);
    void ShowText(std::string_view message);
    void BpOkClick() { RequestClose(); }

    TImage& Image1;
    TLabel& Label1;
    TButton& BpOk;

protected:
    void Step(TFormStep kind) override;

private:
    bool m_built = false;
};
