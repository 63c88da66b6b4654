#pragma once

#include "kernel/K2ToolStr.h"

#include <cstddef>

// The heap sort shared by the pointer list and the record sort: compareAt(a, b) answers 0 equal,
// 1 first greater, 2 first smaller for the items at two 0-based indexes; exchange(a, b) swaps them.
// In descending order the tests use 2 where ascending uses 1.
template <class TCompareAt, class TExchange>
void HeapSiftDown(
    std::size_t root, std::size_t n, TSortOrder order, const TCompareAt& compareAt, const TExchange& exchange)
{
    const int siblingWins = order == TSortOrder::Ascending ? 1 : 2;
    for (std::size_t child = 2 * root + 1; child < n; child = 2 * root + 1) {
        if (child + 1 < n && compareAt(child + 1, child) == siblingWins) ++child;
        const int answer = compareAt(root, child);
        if (answer == 0 || answer == siblingWins) return;
        exchange(root, child);
        root = child;
    }
}

template <class TCompareAt, class TExchange>
void HeapSort(std::size_t count, TSortOrder order, const TCompareAt& compareAt, const TExchange& exchange)
{
    if (count < 2) return;
    for (std::size_t parent = count / 2; parent-- > 0;) HeapSiftDown(parent, count, order, compareAt, exchange);
    for (std::size_t end = count - 1; end >= 1; --end) {
        exchange(0, end);
        HeapSiftDown(0, end, order, compareAt, exchange);
    }
}
