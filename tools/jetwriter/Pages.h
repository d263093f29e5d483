// The output file as numbered pages, and the pages that hold rows.
#pragma once

#include "tools/jetwriter/Format.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jetwriter {

class PageEncoder;

// Pages are allocated in order and written in any order. The file is written under a temporary
// name beside `path`; commit() renames it into place, the destructor removes it otherwise.
class PageFile {
public:
    explicit PageFile(const std::string &path);
    ~PageFile();
    PageFile(const PageFile &) = delete;
    PageFile &operator=(const PageFile &) = delete;

    // Returns the first of `count` new page numbers. Throws past Jet's 2 GB limit.
    std::uint32_t allocate(std::uint32_t count = 1);
    // Every page but the header goes through the encoder when one is set.
    void write(std::uint32_t page, const format::Page &bytes);
    void setEncoder(const PageEncoder *encoder) { encoder_ = encoder; }
    std::uint32_t pageCount() const { return pageCount_; }
    void commit();

private:
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    [[noreturn]] void fail(const std::string &doing) const;

    std::string path_;
    std::string tempPath_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::uint32_t pageCount_ = 0;
    bool committed_ = false;
    const PageEncoder *encoder_ = nullptr;
};

// A data page (owner: its table definition page) or a long-value page being filled.
class RowPage {
public:
    explicit RowPage(std::uint32_t owner);
    bool fits(std::size_t rowSize) const;
    int add(const std::uint8_t *row, std::size_t size); // returns the row number
    int rows() const { return rows_; }
    int freeSpace() const;
    const format::Page &bytes() const { return page_; }

private:
    format::Page page_{};
    int rows_ = 0;
    int rowsStart_ = format::kPageSize; // where the last row added begins
};

// Rows of one owner spread over as many pages as they need. Only the page being filled is kept
// in memory; full pages go to the file at once.
class RowSink {
public:
    RowSink(PageFile &file, std::uint32_t owner) : file_(file), owner_(owner) {}
    // Returns the row pointer (page << 8 | row). The row must fit in an empty page.
    std::uint32_t add(const std::uint8_t *row, std::size_t size);
    void flush(); // writes the page being filled; later rows start a new page
    const std::vector<std::uint32_t> &pages() const { return pages_; }
    // The pages that can take more rows (for the free-space map).
    std::vector<std::uint32_t> pagesWithRoom() const;

private:
    PageFile &file_;
    std::uint32_t owner_;
    std::optional<RowPage> page_;
    std::vector<std::uint32_t> pages_;
    bool lastHasRoom_ = false;
};

// The 69-byte usage map row of a set of pages: type 0 when they fit in one 512-page window,
// else type 1, whose map pages are allocated and written here.
std::vector<std::uint8_t> usageMap(std::vector<std::uint32_t> pages, PageFile &file);

} // namespace jetwriter
