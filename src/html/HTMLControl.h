#pragma once

// HTML controls: objects that a page writer creates for the node it shows, configures and asks to
// render, then forgets. A control lives for one request: it registers with the response builder that
// is current when it is made, and the builder frees every control still registered at the page end or
// when it is destroyed. A control freed earlier unlinks itself, so nothing is freed twice.
//
// THTMLGridAbstract adds the list of row objects of table controls; it holds pointers to rows owned
// elsewhere (nodes, records of the page) and never frees them.

#include "html/HTMLBuffer.h"
#include "kernel/K2ListObject.h"
#include "kernel/K2Queue.h"
#include "platform/os/Check.h"
#include "tree/Forward.h"

#include <memory>
#include <string>
#include <utility>

class THTMLControl : public TObjQueue {
public:
    // Registers with the current builder when there is one; the builder then owns the control.
    THTMLControl(TNod* node, void* options);
    ~THTMLControl() override;

    virtual void Render() { }

    THTMLBuffer* Builder() const { return m_builder; }
    TNod* Nod() const { return m_node; }
    void* Options() const { return m_options; }
    // Unique within the page: "HC", the page's serial of the control's node in 8 hex digits (00000000
    // without a node), "_" and the number of registered controls counting this one.
    const std::string& ElementId() const { return m_elementId; }

private:
    friend class THTMLBuffer;
    THTMLBuffer* m_builder = nullptr;
    TNod* m_node = nullptr;
    void* m_options = nullptr;
    std::string m_elementId;
};

class THTMLGridAbstract : public THTMLControl {
public:
    THTMLGridAbstract(TNod* node, void* options)
        : THTMLControl(node, options)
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
    for (TObjQueue* item = m_controls; item != nullptr; item = item->Next())
        if (auto* control = dynamic_cast<T*>(item)) return control;
    return nullptr;
}

// Makes a control owned by the current builder (which frees it at the page end). There must be a
// current builder; outside a request, hold the control in a std::unique_ptr instead.
template <class T, class... TArgs> T& HTMLMakeControl(TArgs&&... args)
{
    Check(HTMLCurrent() != nullptr, "an HTML control made without a current builder");
    auto control = std::make_unique<T>(std::forward<TArgs>(args)...);
    return *control.release(); // registered with the builder by its constructor
}
