// Writes the QK2 container of a folder "Formulas" holding one formula property ("Formula", the text
// 2*#Pi), as the explorer page exports a subtree: the browser test of the formula editor imports it
// through that page, since no block of the program holds a formula yet. The formula is not marked as made
// by its parent (a plain folder makes none), so that the import keeps it.
//
//   dorvan_formula_tree <file.QK2>

#include "SubtreeTool.h"
#include "eval/Eval_Formula.h"
#include "kernel/K2QOD.h"

namespace {

TNod* MakeNodes(TNodRoot& root)
{
    TNod* folder = TNod::Create(TNodFolder::StaticClass(), "Formulas", root);
    TNod* formula = folder != nullptr ? folder->AddPropNamed(1, TNodPropFormula::StaticClass(), kAttrDefault, "Formula")
                                      : nullptr;
    QodValue text;
    QodSetString(text, "2*#Pi");
    return formula != nullptr && formula->SetValue(text) ? folder : nullptr;
}

} // namespace

int main(int argc, char** argv) { return WriteSubtreeTool(argc, argv, "dorvan_formula_tree", MakeNodes); }
