/*
 * Numbers the pages of the output, lets callers write them in any order, and packs rows and page
 * sets into them. PageFile hands out page numbers and owns the temporary file, which gets the
 * target name only in commit(). RowSink fills one RowPage at a time and passes it to
 * PageFile::write() when the next row does not fit; the last page goes out only through flush(),
 * which must therefore run before commit(). usageMap() turns a list of page numbers into a row and
 * may allocate and write pages of its own, so it belongs before commit() too.
 */
#include "tools/jetwriter/Pages.h"

#include "tools/jetwriter/Encrypt.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace jetwriter {

using namespace format;

// ---- PageFile ----

PageFile::PageFile(const std::string &path) : path_(path)
{
    static std::atomic<unsigned> serial{0};
    // The process id keeps two processes apart and the counter two files of one process, so
    // writers of the same path do not collide on the temporary name.
    tempPath_ = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    // O_EXCL: never write into a file someone else owns; 0666 lets the umask decide, as for any
    // file the user creates.
    const int fd = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::runtime_error("cannot create " + tempPath_ + ": " + std::strerror(errno));
    file_.reset(fdopen(fd, "wb"));
    if (!file_) {
        const int err = errno;
        close(fd);
        unlink(tempPath_.c_str());
        throw std::runtime_error("cannot open " + tempPath_ + ": " + std::strerror(err));
    }
}

PageFile::~PageFile()
{
    if (!committed_) {
        file_.reset();
        unlink(tempPath_.c_str());
    }
}

void PageFile::fail(const std::string &doing) const
{
    throw std::runtime_error("cannot " + doing + " " + tempPath_ + ": " + std::strerror(errno));
}

std::uint32_t PageFile::allocate(std::uint32_t count)
{
    // Subtracting from the limit keeps the test right for a huge count, where the 32-bit sum would
    // wrap around.
    if (count > kMaxPages - pageCount_)
        throw std::runtime_error("the database would grow past 2 GB, the largest Jet 4 file");
    const std::uint32_t first = pageCount_;
    pageCount_ += count;
    return first;
}

void PageFile::write(std::uint32_t page, const Page &bytes)
{
    if (page >= pageCount_)
        throw std::logic_error("page " + std::to_string(page) + " written before it was allocated");
    if (fseeko(file_.get(), static_cast<off_t>(page) * kPageSize, SEEK_SET) != 0)
        fail("seek in");
    const Page *out = &bytes;
    // The encoder changes the bytes in place, so it gets a copy and the caller's page stays plain.
    Page encoded;
    if (encoder_ && page != 0) {
        encoded = bytes;
        encoder_->encode(page, encoded);
        out = &encoded;
    }
    if (std::fwrite(out->data(), 1, out->size(), file_.get()) != out->size())
        fail("write to");
}

void PageFile::commit()
{
    // A page allocated but never written reads as zeros; the file must still hold every page.
    if (std::fflush(file_.get()) != 0)
        fail("write to");
    if (ftruncate(fileno(file_.get()), static_cast<off_t>(pageCount_) * kPageSize) != 0)
        fail("size");
    // release() gives up ownership before the close, so the destructor does not close the same
    // stream again when fclose() fails. Closing before the rename lets a late write error show
    // while the target is still untouched.
    if (std::fclose(file_.release()) != 0)
        fail("close");
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0)
        throw std::runtime_error("cannot rename " + tempPath_ + " to " + path_ + ": " +
                                 std::strerror(errno));
    committed_ = true;
}

// ---- RowPage ----

RowPage::RowPage(std::uint32_t owner)
{
    page_[0] = kPageData;
    page_[1] = 0x01;
    put32(&page_[4], owner);
    put16(&page_[2], static_cast<std::uint16_t>(freeSpace()));
}

int RowPage::freeSpace() const
{
    // Rows grow down from the end of the page and their 2-byte offsets grow up from the header;
    // the gap between the two is what is free.
    return rowsStart_ - (kDataHeaderSize + 2 * rows_);
}

bool RowPage::fits(std::size_t rowSize) const
{
    // The 2 extra bytes are for the row's own entry in the offset table.
    return rows_ < kMaxRowsPerPage && static_cast<std::size_t>(freeSpace()) >= rowSize + 2;
}

int RowPage::add(const std::uint8_t *row, std::size_t size)
{
    if (!fits(size))
        throw std::logic_error("row added to a page without room for it");
    rowsStart_ -= static_cast<int>(size);
    std::memcpy(&page_[rowsStart_], row, size);
    put16(&page_[kDataHeaderSize + 2 * rows_], static_cast<std::uint16_t>(rowsStart_));
    ++rows_;
    put16(&page_[kRowCountOffset], static_cast<std::uint16_t>(rows_));
    put16(&page_[2], static_cast<std::uint16_t>(freeSpace()));
    return rows_ - 1;
}

// ---- RowSink ----

std::uint32_t RowSink::add(const std::uint8_t *row, std::size_t size)
{
    if (page_ && !page_->fits(size)) {
        file_.write(pages_.back(), page_->bytes());
        page_.reset();
    }
    if (!page_) {
        page_.emplace(owner_);
        pages_.push_back(file_.allocate());
    }
    return rowPointer(pages_.back(), page_->add(row, size));
}

void RowSink::flush()
{
    if (!page_)
        return;
    file_.write(pages_.back(), page_->bytes());
    // A row of no bytes fits while there is space for one more offset and the row count is below
    // its limit. This is asked here because the page is dropped next.
    lastHasRoom_ = page_->fits(0);
    page_.reset();
}

std::vector<std::uint32_t> RowSink::pagesWithRoom() const
{
    if (lastHasRoom_ && !pages_.empty())
        return {pages_.back()};
    return {};
}

// ---- usage maps ----

namespace {

void setBit(std::uint8_t *bitmap, std::uint32_t bit)
{
    bitmap[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
}

} // namespace

std::vector<std::uint8_t> usageMap(std::vector<std::uint32_t> pages, PageFile &file)
{
    std::vector<std::uint8_t> row(kUsageMapRowSize, 0);
    std::sort(pages.begin(), pages.end());
    // The window starts at a multiple of 8: pages 13 and 20 give start 8 and set bits 5 and 12.
    const std::uint32_t start = pages.empty() ? 0 : pages.front() / 8 * 8;
    if (pages.empty() || pages.back() - start < static_cast<std::uint32_t>(kUsageMapInlinePages)) {
        row[0] = 0x00;
        put32(&row[1], start);
        for (std::uint32_t p : pages)
            setBit(&row[5], p - start);
        return row;
    }
    // Type 1: pointer i names the map page of pages [i * n, (i + 1) * n).
    row[0] = 0x01;
    std::size_t i = 0;
    // The pages are sorted, so those of one window lie together and get one map page. The pointer
    // of a window without pages stays 0.
    while (i < pages.size()) {
        const std::uint32_t window = pages[i] / kUsageMapPagesPerMapPage;
        if (window >= static_cast<std::uint32_t>(kUsageMapPointers))
            throw std::logic_error("usage map past the end of a 2 GB file");
        Page map{};
        map[0] = kPageUsageMap;
        map[1] = 0x01;
        for (; i < pages.size() && pages[i] / kUsageMapPagesPerMapPage == window; ++i)
            setBit(&map[4], pages[i] % kUsageMapPagesPerMapPage);
        const std::uint32_t mapPage = file.allocate();
        file.write(mapPage, map);
        put32(&row[1 + 4 * window], mapPage);
    }
    return row;
}

} // namespace jetwriter
