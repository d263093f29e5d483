// RowPrefetch: a table's rows decoded on a second thread while the calling thread uses them -
// for the SQLite copy, whose inserts take about as long as the decoding they wait for.
//
// The engine is not made for two threads at once: the decoding thread holds engine() while it
// decodes a batch of rows, and the calling thread holds it while it lets anything else use the
// engine (processing events), so that only one of them ever does. The batches are few and of a
// fixed size: the memory does not grow with the table.
#pragma once

#include "db/JetTypes.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DatabaseAccess::jet {

class RowPrefetch {
public:
    // One field of a row: its value, and a binary value's bytes (blob set).
    struct Cell {
        Value value;
        std::string bytes;
        bool blob = false;
    };
    // Fills the cells (columns of them) of row r; may throw (damage), which next() then throws
    // where row r would have come.
    using Decode = std::function<void(std::size_t r, Cell *cells)>;

    RowPrefetch(std::size_t rows, std::size_t columns, Decode decode);
    // Stops the decoding thread and waits for it.
    ~RowPrefetch();
    RowPrefetch(const RowPrefetch &) = delete;
    RowPrefetch &operator=(const RowPrefetch &) = delete;

    // The next row's cells, in order; null after the last row.
    const Cell *next();
    std::mutex &engine() { return engine_; }

private:
    struct Batch {
        std::vector<Cell> cells;
        std::size_t rows = 0;
        std::exception_ptr error; // after its rows
    };
    static constexpr std::size_t kBatchRows = 256, kBatches = 4;

    void run();
    void release(Batch *batch);

    const std::size_t rows_, columns_;
    Decode decode_;
    std::vector<Batch> batches_;
    std::mutex mutex_, engine_;
    std::condition_variable changed_;
    std::vector<Batch *> free_, ready_; // ready_ in order: the first is the next
    bool stop_ = false;
    Batch *current_ = nullptr;
    std::size_t at_ = 0;       // in current_
    std::size_t consumed_ = 0; // rows handed out
    std::thread thread_;
};

} // namespace DatabaseAccess::jet
