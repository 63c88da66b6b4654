#pragma once

// HTML controls: objects that a page writer makes for the node it shows, configures and asks to
// render, then forgets. A control lives for one request: the response builder makes it
// (THTMLBuffer::MakeControl) and keeps it, and frees every control it still keeps at the page end, when
// asked (FreeControl) or when it is destroyed. A control made outside a request belongs to whoever
// holds its std::unique_ptr and has no builder. What a control needs beyond its node comes through the
// constructor of its own class, typed.
//
// THTMLGridAbstract adds the list of row objects of table controls; it holds pointers to rows owned
// elsewhere (nodes, records of the page) and never frees them.

#include "html/HTMLBuffer.h"
#include "kernel/K2ListObject.h"
#include "platform/os/Check.h"
#include "tree/Forward.h"

#include <memory>
#include <string>
#include <utility>

class THTMLControl {
public:
    explicit THTMLControl(TNod* node);
    virtual ~THTMLControl();
    THTMLControl(const THTMLControl&) = delete;
    THTMLControl& operator=(const THTMLControl&) = delete;

    virtual void Render() { }

    THTMLBuffer* Builder() const { return m_builder; }
    TNod* Nod() const { return m_node; }
    // Unique within the page: "HC", the page's serial of the control's node in 8 hex digits (00000000
    // without a node), "_" and the number of the builder's controls counting this one (1 without
    // builder).
    const std::string& ElementId() const { return m_elementId; }

private:
    friend class THTMLBuffer;
    void SetElementId(std::int32_t nodeSerial, int count);

    THTMLBuffer* m_builder = nullptr;
    TNod* m_node = nullptr;
    std::string m_elementId;
};

class THTMLGridAbstract : public THTMLControl {
public:
    explicit THTMLGridAbstract(TNod* node)
        : THTMLControl(node)
    { }
    ~THTMLGridAbstract() override;

    // Compact output, then header, rows and footer in this order.
    void Render() override;
    virtual void RenderHeader() { }
    virtual void RenderRows() { }
    virtual void RenderFooter() { }
    // A derived class loads and orders its rows here.
    virtual void Prepare() { }

    std::size_t RowCount() const { return m_rows != nullptr ? m_rows->Count() : 0; }
    void AddRow(void* row);
    void AddRows(const TPtrList* rows);
    void ReserveRows(int n);
    void* RowAt(std::size_t position) const; // 1-based, nullptr outside
    TPtrList* Rows() const { return m_rows.get(); }

private:
    TPtrList* EnsureRows();
    std::unique_ptr<TPtrList> m_rows;
};

template <class T> T* THTMLBuffer::FindControl() const
{
    for (const std::unique_ptr<THTMLControl>& item : m_controls)
        if (auto* control = dynamic_cast<T*>(item.get())) return control;
    return nullptr;
}

template <class T, class... TArgs> T& THTMLBuffer::MakeControl(TArgs&&... args)
{
    return static_cast<T&>(AdoptControl(std::make_unique<T>(std::forward<TArgs>(args)...)));
}
