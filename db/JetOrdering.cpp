#include "db/JetOrdering.h"

#include "db/JetText.h"
#include "db/JetValue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace DatabaseAccess::jet {

namespace {

// Texts kept side by side in large blocks that never move: a million sort keys cost a few
// dozen allocations and frees rather than a million of each, and no block is ever copied to
// grow (copying one large buffer stalls for longer than the progress calls may).
class TextBlocks {
public:
    std::string_view add(std::string_view s)
    {
        if (s.size() > left_) {
            blocks_.emplace_back(std::max(kBlockSize, s.size()));
            next_ = blocks_.back().data();
            left_ = blocks_.back().size();
        }
        char *at = next_;
        if (!s.empty())
            std::memcpy(at, s.data(), s.size());
        next_ += s.size();
        left_ -= s.size();
        return {at, s.size()};
    }

private:
    static constexpr std::size_t kBlockSize = std::size_t(4) << 20;
    std::vector<LargeArray<char>> blocks_;
    char *next_ = nullptr;
    std::size_t left_ = 0;
};

// Runs a part of the work on a thread of its own while the calling thread does the rest, which
// keeps calling the progress handler and is the only one to: windows are the calling thread's.
// A stop (or any error) on the calling thread ends the worker's part too before it unwinds.
class Helper {
public:
    struct Stopped {};

    // fn(token): token.stop_requested() tells fn to give up.
    template <class Fn> explicit Helper(Fn &&fn)
        : thread_([this, fn = std::forward<Fn>(fn)](std::stop_token token) mutable {
              try {
                  fn(token);
                  result_.set_value();
              } catch (...) {
                  result_.set_exception(std::current_exception());
              }
          })
    {
    }

    // Waits for the worker's part, with the progress handler called as often as ever; rethrows
    // what the worker threw.
    void wait(Progress &progress)
    {
        while (done_.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            progress.poll();
        done_.get();
    }

private:
    std::promise<void> result_;
    std::future<void> done_ = result_.get_future();
    std::jthread thread_; // last: asked to stop and joined before the rest goes
};

// Texts of rows whose sort keys are yet to be built, handed from the reading thread to the one
// that builds them.
struct Batch {
    std::vector<std::uint32_t> rows;
    std::vector<std::string> texts;
};

class BatchQueue {
public:
    void push(Batch &&batch)
    {
        {
            std::lock_guard lock(mutex_);
            batches_.push_back(std::move(batch));
        }
        ready_.notify_one();
    }
    // No more batches will come.
    void close()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }
    // The next batch, waiting for one; none once the queue is closed and empty, or a stop is asked.
    std::optional<Batch> pop(std::stop_token token)
    {
        std::unique_lock lock(mutex_);
        if (!ready_.wait(lock, token, [&] { return closed_ || !batches_.empty(); }))
            return std::nullopt;
        return take();
    }
    // The next batch if there is one now.
    std::optional<Batch> tryPop()
    {
        std::lock_guard lock(mutex_);
        return take();
    }

private:
    std::optional<Batch> take()
    {
        if (batches_.empty())
            return std::nullopt;
        Batch batch = std::move(batches_.front());
        batches_.pop_front();
        return batch;
    }

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<Batch> batches_;
    bool closed_ = false;
};

} // namespace

// The sort keys of one column, a row each: nulls, numbers, then texts (collation sort keys, or
// a decimal's digits). A large table's text keys are built on a worker thread while the calling
// thread reads the rows; where no thread can be had, the calling thread builds them all.
struct OrderingKeys::Impl {
    Impl(std::size_t rows, bool decimal, std::size_t helpFrom) : decimal_(decimal), keys_(rows)
    {
        if (rows < std::max<std::size_t>(helpFrom, 1))
            return;
        try {
            builder_.emplace([this](std::stop_token token) {
                while (std::optional<Batch> batch = queue_.pop(token))
                    build(builders_[1], *batch, token);
            });
        } catch (const std::system_error &) {
            builder_.reset();
        }
    }

    void add(Value &&v)
    {
        if (finished_ || count_ == keys_.size())
            throw std::logic_error("more values to order than rows");
        const std::uint32_t row = std::uint32_t(count_++);
        Key &k = keys_[row];
        k = Key {};
        if (v.kind == Value::Integer || v.kind == Value::Money) {
            // A whole number past 2^53 shares its double with its neighbours: they tell it apart.
            k.rank = 1;
            k.number = double(v.i);
            k.whole = v.i;
        } else if (v.kind == Value::Real) {
            k.rank = 1;
            k.number = v.r;
            k.whole = 0;
        } else if (v.kind == Value::Text) {
            k.rank = 2; // its text and length are the builder's to set
            if (!builder_) {
                builders_[0].add(*this, row, v.s);
                return;
            }
            pending_.rows.push_back(row);
            pending_.texts.push_back(std::move(v.s));
            if (pending_.rows.size() == kBatchRows) {
                queue_.push(std::move(pending_));
                pending_ = Batch {};
            }
        }
    }

    // Every key built: the batches left are shared with the worker, then the worker waited for.
    void finish(Progress &progress)
    {
        if (finished_)
            return;
        if (broken_)
            throw std::logic_error("the keys of a stopped ordering");
        if (builder_) {
            try {
                queue_.push(std::move(pending_));
                queue_.close();
                while (std::optional<Batch> batch = queue_.tryPop())
                    for (std::size_t i = 0; i < batch->rows.size(); ++i) {
                        builders_[0].add(*this, batch->rows[i], batch->texts[i]);
                        progress.tick();
                    }
                builder_->wait(progress);
            } catch (...) {
                broken_ = true;
                builder_.reset(); // asked to stop and joined
                throw;
            }
            builder_.reset();
        }
        // The beginning all keys share is the shorter of the two builders' beginnings, cut where
        // the two differ.
        common_ = builders_[0].common;
        const Common &other = builders_[1].common;
        if (!common_.first) {
            common_ = other;
        } else if (other.first) {
            common_.length = std::min(common_.length, other.length);
            shorten(common_, *other.first);
        }
        finished_ = true;
    }

    // The rows' positions in the column's order, equal values in storage order (as a stable sort
    // gives them). Sorted as small entries that carry the first bytes of a text's sort key, so
    // that most comparisons read no key: a stable sort of positions alone looked each key up far
    // away in memory for every comparison. A large table is sorted in two halves at once, one on
    // a worker thread, then merged: every comparison breaks ties by position, so any sort gives
    // the one order a stable sort would. The calling thread's comparisons tick the progress.
    LargeArray<std::uint32_t> order(bool descending, Progress &progress, std::size_t helpFrom)
    {
        finish(progress);
        const std::size_t n = count_;
        LargeArray<Entry> entries(n);
        LargeArray<std::uint32_t> positions(n);
        const Before before {*this, descending};
        auto tickingBefore = [&](const Entry &x, const Entry &y) {
            progress.tick();
            return before(x, y);
        };
        const std::size_t half = n / 2;
        Entry *const mid = entries.begin() + half;
        std::optional<Helper> helper;
        if (n >= std::max<std::size_t>(helpFrom, 2)) {
            try {
                helper.emplace([&](std::stop_token token) {
                    fillEntries(entries, 0, half);
                    std::size_t calls = 0;
                    std::sort(entries.begin(), mid, [&](const Entry &x, const Entry &y) {
                        if ((++calls & 0xfff) == 0 && token.stop_requested())
                            throw Helper::Stopped {};
                        return before(x, y);
                    });
                });
            } catch (const std::system_error &) {
                helper.reset(); // no thread to be had: one thread sorts it all
            }
        }
        if (!helper) {
            fillEntries(entries, 0, n);
            std::sort(entries.begin(), entries.end(), tickingBefore);
            for (std::size_t i = 0; i < n; ++i)
                positions[i] = entries[i].row;
            return positions;
        }
        fillEntries(entries, half, n);
        std::sort(mid, entries.end(), tickingBefore);
        helper->wait(progress);
        // The two halves merged; of two equal entries (there are none: positions differ) the
        // first half's would come first.
        const Entry *a = entries.begin(), *b = mid;
        std::uint32_t *out = positions.begin();
        while (a != mid && b != entries.end())
            *out++ = tickingBefore(*b, *a) ? (b++)->row : (a++)->row;
        for (; a != mid; ++a)
            *out++ = a->row;
        for (; b != entries.end(); ++b)
            *out++ = b->row;
        return positions;
    }

    struct Key {
        double number = 0;
        union {
            const char *text = nullptr; // rank 2: in a builder's texts
            std::int64_t whole;         // rank 1: a whole number (or ten-thousandths) exactly; 0 for a real
        };
        std::uint32_t length = 0;   // ICU's sort keys are measured in int32_t anyway
        std::uint32_t rank = 0;     // 0 null, 1 number, 2 text
        std::string_view view() const { return {text, length}; }
    };

    struct Entry {
        std::uint64_t prefix; // a text's first eight sort-key bytes after those all share, big-endian; else 0
        std::uint32_t rank;
        std::uint32_t row;
    };

    // The bytes every text's key begins with tell none apart ("Name 1", "Name 2"): the entries'
    // prefixes are taken after them.
    struct Common {
        const Key *first = nullptr;
        std::size_t length = 0;
    };

    // Text keys built on one thread, into blocks of its own.
    struct Builder {
        TextBlocks texts;
        std::string scratch; // one sort key at a time, its storage reused
        Common common;       // of the keys this builder built

        void add(Impl &keys, std::uint32_t row, std::string_view text)
        {
            Key &k = keys.keys_[row];
            if (!keys.decimal_) {
                scratch.clear();
                appendSortKey(scratch, text);
                text = scratch;
            }
            text = texts.add(text);
            k.text = text.data();
            k.length = std::uint32_t(text.size());
            if (!keys.decimal_)
                shorten(common, k);
        }
    };

    // Unequal prefixes order two texts as their whole keys do (a key that ends inside the prefix
    // is padded with zeros, and is then either a part of the other or smaller); equal ones, and
    // every other kind of value, are left to compare(). Ties go by position.
    struct Before {
        const Impl &keys;
        bool descending;
        bool operator()(const Entry &x, const Entry &y) const
        {
            if (x.rank != y.rank)
                return descending ? x.rank > y.rank : x.rank < y.rank;
            if (x.prefix != y.prefix)
                return descending ? x.prefix > y.prefix : x.prefix < y.prefix;
            const int c = keys.compare(x.row, y.row);
            if (c != 0)
                return descending ? c > 0 : c < 0;
            return x.row < y.row;
        }
    };

    static void shorten(Common &common, const Key &k)
    {
        if (!common.first) {
            common.first = &k;
            common.length = k.length;
            return;
        }
        const std::size_t n = std::min<std::size_t>(common.length, k.length);
        common.length = std::size_t(std::mismatch(k.text, k.text + n, common.first->text).first - k.text);
    }

    void build(Builder &builder, const Batch &batch, std::stop_token token)
    {
        for (std::size_t i = 0; i < batch.rows.size() && !token.stop_requested(); ++i)
            builder.add(*this, batch.rows[i], batch.texts[i]);
    }

    void fillEntries(LargeArray<Entry> &entries, std::size_t from, std::size_t to) const
    {
        const std::size_t common = common_.length;
        for (std::size_t i = from; i < to; ++i) {
            const Key &k = keys_[i];
            std::uint64_t prefix = 0;
            if (k.rank == 2 && !decimal_) {
                if (k.length >= common + 8) {
                    std::memcpy(&prefix, k.text + common, 8);
                    prefix = __builtin_bswap64(prefix);
                } else {
                    for (std::size_t b = common; b < common + 8; ++b)
                        prefix = prefix << 8 | (b < k.length ? std::uint8_t(k.text[b]) : 0u);
                }
            }
            entries[i] = {prefix, k.rank, std::uint32_t(i)};
        }
    }

    // <0, 0, >0 as less() orders a and b.
    int compare(std::uint32_t a, std::uint32_t b) const
    {
        const Key &x = keys_[a], &y = keys_[b];
        if (x.rank == 2 && y.rank == 2) {
            const int c = decimal_ ? compareDecimal(x.view(), y.view()) : x.view().compare(y.view());
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        return less(a, b) ? -1 : less(b, a) ? 1 : 0;
    }

    bool less(std::uint32_t a, std::uint32_t b) const
    {
        const Key &x = keys_[a], &y = keys_[b];
        if (x.rank != y.rank)
            return x.rank < y.rank;
        if (x.rank == 1)
            return x.number < y.number || (x.number == y.number && x.whole < y.whole);
        if (x.rank == 2)
            return decimal_ ? compareDecimal(x.view(), y.view()) < 0 : x.view() < y.view();
        return false;
    }

    static constexpr std::size_t kBatchRows = 4096;

    bool decimal_;
    LargeArray<Key> keys_;
    std::size_t count_ = 0;
    Batch pending_;      // texts not yet handed to the worker
    BatchQueue queue_;
    Builder builders_[2]; // the calling thread's, the worker's
    Common common_;      // of all keys, once finished
    bool finished_ = false;
    bool broken_ = false; // stopped while the keys were built
    std::optional<Helper> builder_; // last: joined before what it builds into goes
};

OrderingKeys::OrderingKeys(std::size_t rows, bool decimal, std::size_t helpFrom)
    : impl_(std::make_unique<Impl>(rows, decimal, helpFrom))
{
}

OrderingKeys::~OrderingKeys() = default;

void OrderingKeys::add(Value &&v)
{
    impl_->add(std::move(v));
}

LargeArray<std::uint32_t> OrderingKeys::order(bool descending, Progress &progress, std::size_t helpFrom)
{
    return impl_->order(descending, progress, helpFrom);
}

} // namespace DatabaseAccess::jet
