#include "html/HTMLControl.h"

#include "kernel/K2Tool.h"

THTMLControl::THTMLControl(TNod* node, void* options)
    : m_node(node)
    , m_options(options)
{
    THTMLBuffer* builder = HTMLCurrent();
    std::int32_t nodeSerial = 0;
    int count = 1;
    if (builder != nullptr) {
        builder->LinkControl(*this);
        m_builder = builder;
        count = Count();
        if (node != nullptr) nodeSerial = ++builder->m_controlSerial;
    }
    std::string id = "HC" + IntToHexS(static_cast<std::uint32_t>(nodeSerial), 8) + "_" + std::to_string(count);
    m_elementId = id.substr(0, 15);
}

THTMLControl::~THTMLControl()
{
    if (m_builder != nullptr) m_builder->UnlinkControl(*this);
    m_builder = nullptr;
}

void THTMLBuffer::LinkControl(THTMLControl& control)
{
    m_controls = static_cast<THTMLControl*>(control.LinkTo(m_controls, TLinkAt::End));
}

void THTMLBuffer::UnlinkControl(THTMLControl& control)
{
    m_controls = static_cast<THTMLControl*>(control.Unlink(m_controls));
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
    (void)EnsureRows()->Add(row);
}

void THTMLGridAbstract::AddRows(const TPtrList* rows)
{
    if (rows == nullptr) return;
    TPtrList* list = EnsureRows();
    for (std::size_t i = 1; i <= rows->Count(); ++i) (void)list->Add(rows->GetItem(i));
}

void THTMLGridAbstract::ReserveRows(int n)
{
    if (n < 0) return;
    (void)EnsureRows()->Reserve(static_cast<std::size_t>(n));
}

void* THTMLGridAbstract::RowAt(std::size_t position) const
{
    return m_rows != nullptr && position >= 1 && position <= m_rows->Count() ? m_rows->GetItem(position) : nullptr;
}
