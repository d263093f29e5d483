// MappingGuard: watches a read-only map of a file that may shrink or change while it is read.
//
// The engine reads the database through a memory map: opening costs nothing however large the
// file. But when another program truncates the file (a copy being rewritten, a sync tool), the
// next touch of a page past the new end raises SIGBUS, which would end the program on the spot.
// A process-wide handler, installed with the first guard, catches a fault inside a guarded map:
// it maps a page of zeros over the lost page, so that the read in progress (the engine's own, or
// libmdb's copy of a page) completes, and notes the loss. The engine asks where it reads pages
// and steps rows, and throws the "changed while it was being read" error instead of using what
// it read. A fault anywhere else goes to the handler that was there before, or ends the program
// as SIGBUS always did.
//
// changed() also compares the file's size and modification time with those it had when the
// guard was made, so that a file rewritten in place, or shrunk past pages not yet read, ends the
// work too; it asks the system at most every 50 ms. A file replaced by a rename is another file:
// the mapped one is unchanged, and reading it goes on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DatabaseAccess::jet {

class MappingGuard {
public:
    // Guards the map [data, data + size) of the open file fd (which must stay open as long as
    // the guard). Never throws: past the handler's capacity a map is left unguarded.
    MappingGuard(int fd, const void *data, std::size_t size) noexcept;
    // To be destroyed before the map is removed.
    ~MappingGuard();
    MappingGuard(const MappingGuard &) = delete;
    MappingGuard &operator=(const MappingGuard &) = delete;

    // A page of the map was lost to a shrinking file (it reads as zeros since).
    bool lost() const noexcept;
    // lost(), or the file's size or modification time are no longer what they were. Cheap
    // enough to ask at every page read: the file itself is looked at every 50 ms at most, or at
    // once when lookNow (where a piece of work begins).
    bool changed(bool lookNow = false) const noexcept;

private:
    int fd_;
    int slot_ = -1; // in the handler's table of maps; -1 when unguarded
    std::int64_t size_ = 0, mtimeNs_ = 0;
    mutable std::int64_t lastLook_ = 0; // steady clock, ns
    mutable unsigned calls_ = 0;
    mutable bool changed_ = false;
};

} // namespace DatabaseAccess::jet
