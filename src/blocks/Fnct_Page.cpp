// The block page: header, diagram, editors (the page itself comes with the block page's own change).

#include "blocks/Fnct.h"
#include "html/HTMLBuffer.h"

void TNodFnct::WriteHTMLPage(THTMLPage& html)
{
    Evaluate();
    TNodRessBlock::WriteHTMLPage(html);
}

void TNodFnct::WebCommand(THTMLPage& /*html*/, std::string_view /*field*/, int /*code*/) { }

void TNodFnct::PageHeaderExtras(THTMLPage& /*html*/, THeaderButtons& /*buttons*/) { }

void TNodFnct::WriteBlockDiagram(THTMLPage& /*html*/) { }

void TNodFnct::WriteInputRow(THTMLPage& /*html*/, TNod& /*node*/, TFnctSide /*side*/) { }

void TNodFnct::WriteValueEditor(THTMLPage& /*html*/, TNod& /*node*/, bool /*editable*/) { }

void TNodFnct::WriteOutputRow(THTMLPage& /*html*/, TNod& /*node*/, TFnctSide /*side*/) { }

void TNodFnct::WriteHeaderRow(THTMLPage& /*html*/) { }

void TNodFnct::WriteTimeUnitSelect(THTMLPage& /*html*/, TNod& /*node*/, int /*variant*/) { }

void TNodFnct::WritePropertyRows(THTMLPage& /*html*/, TRowKind /*which*/, TFnctSide /*side*/) { }

void TNodFnctDynIO::WebCommand(THTMLPage& html, std::string_view field, int code)
{
    TNodFnct::WebCommand(html, field, code);
    if (code == TFnctButton::AddInput) SetInputCount(Count() + 1);
    if (code == TFnctButton::RemoveInput) SetInputCount(Count() - 1);
}

void TNodFnctDynIO::WriteHeaderRow(THTMLPage& html) { TNodFnct::WriteHeaderRow(html); }
