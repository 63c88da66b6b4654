/*
 * Gives each control its element id in the page, and lets table controls collect borrowed row
 * pointers in a list made on first use before writing header, rows and footer in that order.
 */
#include "html/HTMLControl.h"

#include "kernel/K2Tool.h"

THTMLControl::THTMLControl(TNod* node)
    : m_node(node)
{
    SetElementId(0, 1);
}

THTMLControl::~THTMLControl() = default;

void THTMLControl::SetElementId(std::int32_t nodeSerial, int count)
{
    // Serial 0x1A with count 3 gives "HC0000001A_3". The fixed part takes 11 characters, so the
    // cut at 15 leaves room for a count of four digits.
    std::string id = "HC" + IntToHexS(static_cast<std::uint32_t>(nodeSerial), 8) + "_" + std::to_string(count);
    m_elementId = id.substr(0, 15);
}

THTMLGridAbstract::~THTMLGridAbstract() = default;

void THTMLGridAbstract::Render()
{
    if (THTMLBuffer* builder = Builder()) builder->SetCompact();
    RenderHeader();
    RenderRows();
    RenderFooter();
}

TPtrList* THTMLGridAbstract::EnsureRows()
{
    if (m_rows == nullptr) m_rows = std::make_unique<TPtrList>();
    return m_rows.get();
}

void THTMLGridAbstract::AddRow(void* row)
{
    if (row == nullptr) return;
    EnsureRows()->Add(row);
}

void THTMLGridAbstract::AddRows(const TPtrList* rows)
{
    if (rows == nullptr) return;
    TPtrList* list = EnsureRows();
    // The list counts from 1, so Count() itself is the last position.
    for (std::size_t i = 1; i <= rows->Count(); ++i) list->Add(rows->GetItem(i));
}

void THTMLGridAbstract::ReserveRows(int n)
{
    if (n < 0) return;
    EnsureRows()->Reserve(static_cast<std::size_t>(n));
}

void* THTMLGridAbstract::RowAt(std::size_t position) const
{
    return m_rows != nullptr && position >= 1 && position <= m_rows->Count() ? m_rows->GetItem(position) : nullptr;
}
