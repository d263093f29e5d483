/*
 * Passes a fixed set of batches round between two threads: run() takes an empty one from free_,
 * fills it and appends it to ready_; next() hands out the rows of the front one and then gives it
 * back. mutex_ guards both lists and stop_, while run() holds engine_ only for decoding, so a
 * finished batch can be fetched during the making of another.
 */
#include "db/RowPrefetch.h"

#include <algorithm>

namespace DatabaseAccess::jet {

RowPrefetch::RowPrefetch(std::size_t rows, std::size_t columns, Decode decode)
    : rows_(rows), columns_(columns), decode_(std::move(decode)), batches_(kBatches)
{
    for (Batch &b : batches_) {
        b.cells.resize(kBatchRows * std::max<std::size_t>(columns_, 1));
        free_.push_back(&b);
    }
    thread_ = std::thread([this] { run(); });
}

RowPrefetch::~RowPrefetch()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // The caller must not hold engine() here: the thread may be waiting for it, and looks at stop_
    // only before it takes another batch.
    thread_.join();
}

void RowPrefetch::run()
{
    for (std::size_t r = 0; r < rows_;) {
        Batch *batch = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
            if (stop_)
                return;
            batch = free_.back();
            free_.pop_back();
        }
        batch->rows = 0;
        batch->error = nullptr;
        try {
            std::lock_guard engine(engine_);
            for (; batch->rows < kBatchRows && r < rows_; ++r, ++batch->rows)
                decode_(r, &batch->cells[batch->rows * columns_]);
        } catch (...) {
            batch->error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(batch);
        }
        changed_.notify_all();
        if (batch->error)
            return;
    }
}

void RowPrefetch::release(Batch *batch)
{
    {
        std::lock_guard lock(mutex_);
        free_.push_back(batch);
    }
    changed_.notify_all();
}

const RowPrefetch::Cell *RowPrefetch::next()
{
    while (true) {
        if (current_ && at_ < current_->rows) {
            ++consumed_;
            return &current_->cells[at_++ * columns_];
        }
        if (current_) {
            // The rows decoded before the failure have been handed out by now. current_ stays set,
            // so a further call throws again.
            if (current_->error)
                std::rethrow_exception(current_->error);
            release(current_);
            current_ = nullptr;
        }
        if (consumed_ >= rows_)
            return nullptr;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty(); });
        current_ = ready_.front();
        ready_.erase(ready_.begin());
        at_ = 0;
    }
}

} // namespace DatabaseAccess::jet
