#pragma once

// The forms of the unit's crisis (":System.Crisis"), energy (":Energy") and maintenance (":System.Struc")
// objects: declared row tables with the few hooks they need (the coloured crisis levels and headers, the
// battery gauge and end-of-life date, the initialisation buttons that make the window expect a restart).

#include "windows/WFormUnit.h"

#include <string>
#include <string_view>

// The end-of-life date of the energy form from the unit's text: a four-digit year stays as it is; a
// two-digit year above 58 means no date ("01/01/2000"); else DD/MM/YY becomes DD/MM/YYYY.
[[nodiscard]] std::string EndOfLifeText(std::string_view text);

class TWFormCrisis : public TWFormUnit {
public:
    TWFormCrisis(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
};

class TWFormEnergy : public TWFormUnit {
public:
    TWFormEnergy(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
};

class TWFormMaintenance : public TWFormUnit {
public:
    TWFormMaintenance(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    [[nodiscard]] bool FlushRow(ParamRow& row) override;

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;
};

// ---- appointments ---------------------------------------------------------------------------------------

// One of the unit's appointments ("APT0" to "APT4"): the first line of its text, fields separated by ";":
// the date (YYYYMMDDHHMMSS, UTC), priority, duration, label, number to call and status code. Without a date
// that reads (every digit, a real day) the appointment is free.
struct TAppointment {
    bool booked = false;
    std::int64_t utc = 0; // kernel seconds
    std::string priority;
    std::string duration;
    std::string label;
    std::string number;
    std::string status; // the text of the status code; empty for a code without one
};
[[nodiscard]] TAppointment ReadAppointment(std::string_view text);
[[nodiscard]] std::string AppointmentStatusText(int code);

class TWFormRendezVous : public TWFormUnit {
public:
    TWFormRendezVous(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node,
        std::string className, TKindLayout layout);
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    [[nodiscard]] bool RefreshRow(ParamRow& row) override;
    [[nodiscard]] bool FlushRow(ParamRow& row) override;
    [[nodiscard]] TStringGrid* Grid() const { return m_grid; }

protected:
    [[nodiscard]] std::vector<ParamRow> FormRows() override;

private:
    TStringGrid* m_grid = nullptr;
};
