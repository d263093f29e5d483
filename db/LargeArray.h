// LargeArray: a fixed-size array of plain values for the large buffers of an ordering (a million
// sort keys, entries and positions), in memory the kernel may back with 2 MB pages.
//
// Fresh memory costs a page fault per 4 KB page the first time it is written; on a million rows
// that was a fifth of an ordering's time (about 5 ms per MB here), and with 2 MB pages it is
// nearly nothing. Small arrays stay on the heap: a 2 MB page for a table of ten rows would be
// waste, kept for as long as the ordering is.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace DatabaseAccess::jet {

template <class T> class LargeArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    LargeArray() = default;
    // n values, uninitialised.
    explicit LargeArray(std::size_t n) : size_(n)
    {
        if (n == 0)
            return;
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLargeFrom) {
            data_ = static_cast<T *>(std::malloc(bytes));
            if (!data_)
                throw std::bad_alloc();
            return;
        }
        // Aligned to a 2 MB page: mapped with a page's worth to spare, the spare cut off again.
        mapped_ = (bytes + kPage - 1) / kPage * kPage;
        void *raw = mmap(nullptr, mapped_ + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + kPage - 1) / kPage * kPage;
        if (aligned > start)
            munmap(raw, aligned - start);
        if (const std::size_t after = start + mapped_ + kPage - (aligned + mapped_))
            munmap(reinterpret_cast<void *>(aligned + mapped_), after);
        data_ = reinterpret_cast<T *>(aligned);
        madvise(data_, mapped_, MADV_HUGEPAGE); // a hint: without it the array works all the same
    }
    ~LargeArray() { release(); }
    LargeArray(LargeArray &&other) noexcept { *this = std::move(other); }
    LargeArray &operator=(LargeArray &&other) noexcept
    {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            mapped_ = std::exchange(other.mapped_, 0);
        }
        return *this;
    }
    LargeArray(const LargeArray &) = delete;
    LargeArray &operator=(const LargeArray &) = delete;

    std::size_t size() const { return size_; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    T *begin() { return data_; }
    T *end() { return data_ + size_; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }
    T &operator[](std::size_t i) { return data_[i]; }
    const T &operator[](std::size_t i) const { return data_[i]; }

private:
    static constexpr std::size_t kPage = std::size_t(2) << 20;
    static constexpr std::size_t kLargeFrom = std::size_t(1) << 20;

    void release()
    {
        if (mapped_)
            munmap(data_, mapped_);
        else
            std::free(data_);
        data_ = nullptr;
        size_ = 0;
        mapped_ = 0;
    }

    T *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // bytes mapped (a whole number of 2 MB pages); 0: on the heap
};

} // namespace DatabaseAccess::jet
