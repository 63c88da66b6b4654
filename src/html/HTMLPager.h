#pragma once

// THTMLPager: the pager of a paged list. The list's rows are counted as the page writes them; the pager
// says which of them the current page shows, and writes the buttons and the page list that move to
// another page. Its page travels in the query parameter "PAGE" (set again by every setup, so that the
// page's links and its form carry it); a posted page button moves it. The page builder owns one
// (THTMLBuffer::Pager()); the pager writes with the builder it is given.

#include "tree/Forward.h"

#include <cstdint>
#include <string_view>

class THTMLPager {
public:
    std::uint16_t CurrentPage() const { return m_currentPage; }
    std::uint16_t LastPage() const { return m_lastPage; }
    std::uint16_t RowCount() const { return m_rowCount; }
    std::uint16_t PageSize() const { return m_pageSize; }
    std::uint16_t FirstVisible() const { return m_firstVisible; }
    std::uint16_t LastVisible() const { return m_lastVisible; }
    // The posted page button to apply at the next setup: 0 none, 1 first, 2 previous, 3 next, 4 last.
    std::uint8_t Action() const { return m_action; }

    // Sets up a list of rows in pages of pageSize (at least one row each): the page the query asks for,
    // moved by a posted button, kept inside the list, and given back to the query.
    void Setup(THTMLBuffer& html, std::uint16_t rows, std::uint16_t pageSize);
    // Whether the next row is on the current page (the rows are counted as they are asked about).
    [[nodiscard]] bool RowVisible();
    // A posted page button (codes 20 to 24) with its posted value: the page list's choice (22) goes to the
    // query at once, and the form's reading goes on (false); the others are applied at the next setup.
    [[nodiscard]] bool TakePostedButton(THTMLBuffer& html, int code, std::string_view value);
    // The bar of buttons and page list (nothing when everything fits one page).
    void WriteBar(THTMLBuffer& html) const;
    // The same in a table row at the end of a list; the buttons that lead nowhere are shown disabled.
    void WriteRow(THTMLBuffer& html) const;

private:
    void WritePageList(THTMLBuffer& html, std::int32_t width) const;

    std::uint8_t m_action = 0;
    std::uint16_t m_currentPage = 0;
    std::uint16_t m_lastPage = 0;
    std::uint16_t m_rowCount = 0;
    std::uint16_t m_pageSize = 0;
    std::uint16_t m_rowCounter = 0;
    std::uint16_t m_firstVisible = 0;
    std::uint16_t m_lastVisible = 0;
};
