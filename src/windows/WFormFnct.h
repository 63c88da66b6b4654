#pragma once

// The forms of the unit's functions on the function base: the logic gate (its inputs shown by their count),
// the pulse generator (its countdown in the state box) and the time range.

#include "windows/WFormUnit.h"

class TWFormFnct_Porte : public TWFormFnct {
public:
    using TWFormFnct::TWFormFnct;
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;
    void RowChanged(ParamRow& row) override;
    void NodeToControls() override;

protected:
    [[nodiscard]] std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken) override;

private:
    void ShowInputs();
};

class TWFormFnct_Pulse : public TWFormFnct {
public:
    using TWFormFnct::TWFormFnct;
    void NodeToControls() override;

protected:
    [[nodiscard]] std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken) override;
    void RowsBuilt() override;
};

class TWFormFnct_Periode : public TWFormFnct {
public:
    using TWFormFnct::TWFormFnct;
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override;

protected:
    [[nodiscard]] std::vector<ParamRow> OwnRows(const std::vector<ParamRow>& taken) override;
    void RowsBuilt() override;
};
