#include "platform/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <utility>

namespace brindle {

namespace {

std::size_t pageSize() {
    static const std::size_t size = std::size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The size of a page-table entry one level up (a PMD on x86-64): the kernel maps a whole such
// unit of the page cache's large folios at one fault where the mapping's address is aligned to
// it, and splits it again into pages where a release or a new mapping cuts it.
constexpr std::size_t kHugeUnit = std::size_t(2) << 20;

struct Guard {
    sigjmp_buf env;
    std::uintptr_t begin, end;
    bool faulted;
};

// Initial-exec: read from the signal handler, where a first access that allocates would not
// be safe.
thread_local Guard* tlsGuard __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction previousBus;
std::size_t handlerPageSize = 0;

// The ranges lost under a mapping and patched with zeros, until their mapping is gone; 0 is a
// free slot. Written from the signal handler, hence a fixed table of lock-free atomics, each
// holding a range in one word: its first page, and in the bits below the page size its count
// of pages less one.
constexpr std::size_t kPatchSlots = 256;
std::atomic<std::uintptr_t> patches[kPatchSlots];

struct Patch {
    std::uintptr_t begin, end;
};

Patch patchOf(std::uintptr_t slot) {
    const std::uintptr_t begin = slot & ~(handlerPageSize - 1);
    return {begin, begin + ((slot & (handlerPageSize - 1)) + 1) * handlerPageSize};
}

bool patchedWithin(std::uintptr_t begin, std::uintptr_t end) {
    for (const auto& slot : patches) {
        const std::uintptr_t value = slot.load();
        if (value == 0) continue;
        const Patch p = patchOf(value);
        if (p.begin < end && p.end > begin) return true;
    }
    return false;
}

void forgetPatches(std::uintptr_t begin, std::uintptr_t end) {
    for (auto& slot : patches) {
        const std::uintptr_t value = slot.load();
        if (value != 0 && patchOf(value).begin >= begin && patchOf(value).begin < end)
            slot.store(0);
    }
}

// Puts zeros where the lost page at `page` was, and over the rest of its huge unit within the
// guarded range up to `limit`: a file cut short loses every page past the cut, and the unit's
// pages would otherwise each fault and fill the table. False when the table is full or the
// kernel refuses, and the guard then abandons its work instead.
bool patchLostPage(std::uintptr_t page, std::uintptr_t limit) {
    const std::uintptr_t unitEnd = (page / kHugeUnit + 1) * kHugeUnit;
    const std::uintptr_t end = std::max(
        page + handlerPageSize, std::min(unitEnd, limit / handlerPageSize * handlerPageSize));
    std::atomic<std::uintptr_t>* taken = nullptr;
    bool mine = false;
    for (auto& slot : patches) {
        const std::uintptr_t value = slot.load();
        if (value != 0 && patchOf(value).begin <= page && page < patchOf(value).end) {
            taken = &slot;  // another thread met a page of the same range first
            break;
        }
    }
    for (std::size_t i = 0; !taken && i < kPatchSlots; ++i) {
        std::uintptr_t free = 0;
        if (patches[i].compare_exchange_strong(free, page | ((end - page) / handlerPageSize - 1)))
            taken = &patches[i], mine = true;
    }
    if (!taken) return false;
    void* const at = reinterpret_cast<void*>(page);
    if (::mmap(at, end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == at)
        return true;
    if (mine) taken->store(0);
    return false;
}

void onBusError(int sig, siginfo_t* info, void* context) {
    Guard* const g = tlsGuard;
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (g && at >= g->begin && at < g->end) {
        if (patchLostPage(at & ~(handlerPageSize - 1), g->end)) {
            g->faulted = true;
            return;  // the read runs again, on the zeros
        }
        siglongjmp(g->env, 1);
    }
    // Not a fault of a guarded mapping: what would have happened without the guard.
    if (previousBus.sa_flags & SA_SIGINFO) {
        previousBus.sa_sigaction(sig, info, context);
    } else if (previousBus.sa_handler != SIG_DFL && previousBus.sa_handler != SIG_IGN) {
        previousBus.sa_handler(sig);
    } else {
        // The faulting instruction runs again and the default action ends the program.
        ::signal(SIGBUS, SIG_DFL);
    }
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        handlerPageSize = pageSize();
        struct sigaction sa = {};
        sa.sa_sigaction = onBusError;
        // Not blocked while handled: a jump out of the handler (the last resort) leaves the
        // mask as it is, and a second fault on the same thread must reach the handler again.
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &previousBus);
    });
}

}  // namespace

MappedFile::~MappedFile() {
    if (!data_) return;
    // Before the range can be mapped again by anyone: its patched pages are no longer lost.
    const auto begin = reinterpret_cast<std::uintptr_t>(data_);
    forgetPatches(begin, begin + reserved_);
    ::munmap(const_cast<char*>(data_), reserved_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      reserved_(std::exchange(other.reserved_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        MappedFile gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
}

MappedFile MappedFile::map(int fd, std::size_t size, std::size_t padding) {
    MappedFile m;
    if (size == 0) {
        errno = EINVAL;
        return m;
    }
    const std::size_t page = pageSize();
    const std::size_t fileBytes = roundUp(size, page);
    const std::size_t reserved = fileBytes + roundUp(padding, page);
    // Zero pages first, then the file over their start: the padding past the file's last page
    // reads as zeros instead of faulting. The file's part starts on a huge unit, so that the
    // kernel can map the page cache a unit at a fault: reserved with a unit of slack, which is
    // given back on both sides.
    void* const slack =
        ::mmap(nullptr, reserved + kHugeUnit, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (slack == MAP_FAILED) return m;
    char* const from = static_cast<char*>(slack);
    char* const all = from + (roundUp(reinterpret_cast<std::uintptr_t>(from), kHugeUnit) -
                              reinterpret_cast<std::uintptr_t>(from));
    if (all > from) ::munmap(from, std::size_t(all - from));
    if (all + reserved < from + reserved + kHugeUnit)
        ::munmap(all + reserved, std::size_t(from + kHugeUnit - all));
    void* file = ::mmap(all, fileBytes, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
    if (file == MAP_FAILED) {
        const int saved = errno;
        ::munmap(all, reserved);
        errno = saved;
        return m;
    }
    m.data_ = all;
    m.size_ = size;
    m.reserved_ = reserved;
    return m;
}

std::size_t MappedFile::hugeUnit() { return kHugeUnit; }

void MappedFile::release(std::size_t offset, std::size_t length) const {
    // Whole units only: a part of one would split its mapping into pages.
    const std::size_t from = roundUp(offset, kHugeUnit);
    const std::size_t to = std::min(offset + length, reserved_) / kHugeUnit * kHugeUnit;
    if (from < to) ::madvise(const_cast<char*>(data_) + from, to - from, MADV_DONTNEED);
}

bool runGuarded(const void* begin, std::size_t length, void (*fn)(void*), void* arg) {
    installHandler();
    Guard g;
    g.begin = reinterpret_cast<std::uintptr_t>(begin);
    g.end = g.begin + length;
    g.faulted = false;
    Guard* const outer = tlsGuard;
    if (sigsetjmp(g.env, 0) != 0) {
        tlsGuard = outer;
        return false;
    }
    tlsGuard = &g;
    fn(arg);
    tlsGuard = outer;
    return !g.faulted && !patchedWithin(g.begin, g.end);
}

}  // namespace brindle
