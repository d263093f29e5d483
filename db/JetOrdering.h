// The order of a table's rows by one column, as ORDER BY that column gives it: nulls, numbers,
// then texts (by Jet's collation, through its sort keys) or decimals (by value); equal values
// in storage order in both directions (as a stable sort keeps them), nulls first ascending and
// last descending.
//
// Built once per column and direction and kept (JetDatabase's orderings): the keys as the rows
// are read, then one sort of small entries that carry the first bytes of each key. For a large
// table a worker thread builds the texts' sort keys while the rows are read, then sorts one half
// while the calling thread sorts the other, and the halves are merged; the calling thread alone
// calls the progress handler, and a stop ends the worker's part too.
#pragma once

#include "db/JetDatabase.h"
#include "db/JetTypes.h"
#include "db/LargeArray.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace DatabaseAccess::jet {

class OrderingKeys {
public:
    // Below this many rows a worker thread costs more than it saves.
    static constexpr std::size_t kHelpFrom = 50000;

    // Room for `rows` values; decimal: texts are a decimal's digits, compared by value. From
    // helpFrom rows on, a worker thread builds the texts' keys while the values are added.
    OrderingKeys(std::size_t rows, bool decimal, std::size_t helpFrom = kHelpFrom);
    ~OrderingKeys();
    OrderingKeys(const OrderingKeys &) = delete;
    OrderingKeys &operator=(const OrderingKeys &) = delete;

    // The next row's value (at most `rows` of them); a text is taken, not copied.
    void add(Value &&v);
    // The rows' positions (0 for the first added) in the column's order, the keys finished first.
    // Ticks the progress once per comparison (and per key still to build) on the calling thread;
    // throws EDatabaseError when it asks for a stop, after which the keys serve no order again.
    // helpFrom: the number of rows from which a worker thread takes half of the sort.
    LargeArray<std::uint32_t> order(bool descending, Progress &progress, std::size_t helpFrom = kHelpFrom);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace DatabaseAccess::jet
