#include "db/MappingGuard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DatabaseAccess::jet {

namespace {

// The guarded maps. The handler reads this table while the program may be anywhere, so it is a
// fixed array of atomics: no lock, no allocation. A slot is taken by a compare-and-swap on
// `taken` and published by storing `begin` last.
struct Slot {
    std::atomic<bool> taken {false};
    std::atomic<std::uintptr_t> begin {0}, end {0};
    std::atomic<bool> lost {false};
};
constexpr int kSlots = 256;
Slot slots[kSlots];

struct sigaction previousAction;
std::uintptr_t systemPageSize = 4096;
std::once_flag installed;

void onBusError(int signal, siginfo_t *info, void *context)
{
    // si_code > 0: raised by the hardware for this access, not sent by someone.
    if (info && info->si_code > 0) {
        const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (Slot &s : slots) {
            const std::uintptr_t begin = s.begin.load(std::memory_order_acquire);
            if (begin == 0 || at < begin || at >= s.end.load(std::memory_order_acquire))
                continue;
            // Zeros in place of the lost page; the faulting read is then done again and completes.
            void *page = reinterpret_cast<void *>(at & ~(systemPageSize - 1));
            const int savedErrno = errno;
            const bool replaced = ::mmap(page, systemPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                                         -1, 0) != MAP_FAILED;
            errno = savedErrno;
            if (!replaced)
                break;
            s.lost.store(true, std::memory_order_release);
            return;
        }
    }
    // Not a guarded map: whatever would have happened without this handler.
    if (previousAction.sa_flags & SA_SIGINFO) {
        if (previousAction.sa_sigaction) {
            previousAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS); // delivered when this handler returns, with the default action
}

void install()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    if (size > 0)
        systemPageSize = std::uintptr_t(size);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    ::sigaction(SIGBUS, &action, &previousAction);
}

std::int64_t nanoseconds(const timespec &t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::int64_t steadyNow()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return nanoseconds(t);
}

} // namespace

MappingGuard::MappingGuard(int fd, const void *data, std::size_t size) noexcept
    : fd_(fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        size_ = st.st_size;
        mtimeNs_ = nanoseconds(st.st_mtim);
    }
    lastLook_ = steadyNow();
    std::call_once(installed, install);
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (slots[i].taken.compare_exchange_strong(expected, true)) {
            slots[i].lost.store(false);
            slots[i].end.store(reinterpret_cast<std::uintptr_t>(data) + size);
            slots[i].begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
            slot_ = i;
            return;
        }
    }
}

MappingGuard::~MappingGuard()
{
    if (slot_ < 0)
        return;
    Slot &s = slots[slot_];
    s.begin.store(0, std::memory_order_release);
    s.end.store(0);
    s.taken.store(false, std::memory_order_release);
}

bool MappingGuard::lost() const noexcept
{
    return slot_ >= 0 && slots[slot_].lost.load(std::memory_order_acquire);
}

bool MappingGuard::changed(bool lookNow) const noexcept
{
    if (changed_ || lost())
        return true;
    // Unless asked to look now: the clock every 64th time, the file every 50 ms.
    if (!lookNow && ++calls_ % 64 != 0)
        return false;
    const std::int64_t now = steadyNow();
    if (!lookNow && now - lastLook_ < 50'000'000)
        return false;
    lastLook_ = now;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && (st.st_size != size_ || nanoseconds(st.st_mtim) != mtimeNs_))
        changed_ = true;
    return changed_;
}

} // namespace DatabaseAccess::jet
