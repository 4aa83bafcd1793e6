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

// The pages lost under a mapping and patched with zeros, until their mapping is gone; 0 is a
// free slot. Written from the signal handler, hence a fixed table of lock-free atomics.
constexpr std::size_t kPatchSlots = 256;
std::atomic<std::uintptr_t> patchedPages[kPatchSlots];

bool patchedWithin(std::uintptr_t begin, std::uintptr_t end) {
    for (const auto& slot : patchedPages) {
        const std::uintptr_t page = slot.load();
        if (page != 0 && page < end && page + handlerPageSize > begin) return true;
    }
    return false;
}

void forgetPatches(std::uintptr_t begin, std::uintptr_t end) {
    for (auto& slot : patchedPages) {
        const std::uintptr_t page = slot.load();
        if (page != 0 && page >= begin && page < end) slot.store(0);
    }
}

// Puts a page of zeros where the lost page was; false when the table is full or the kernel
// refuses, and the guard then abandons its work instead.
bool patchLostPage(std::uintptr_t page) {
    std::atomic<std::uintptr_t>* taken = nullptr;
    for (auto& slot : patchedPages) {
        if (slot.load() == page) {
            taken = &slot;  // another thread met the same page first
            break;
        }
    }
    for (std::size_t i = 0; !taken && i < kPatchSlots; ++i) {
        std::uintptr_t free = 0;
        if (patchedPages[i].compare_exchange_strong(free, page)) taken = &patchedPages[i];
    }
    if (!taken) return false;
    void* const at = reinterpret_cast<void*>(page);
    if (::mmap(at, handlerPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        at)
        return true;
    taken->store(0);
    return false;
}

void onBusError(int sig, siginfo_t* info, void* context) {
    Guard* const g = tlsGuard;
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (g && at >= g->begin && at < g->end) {
        if (patchLostPage(at & ~(handlerPageSize - 1))) {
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
    // reads as zeros instead of faulting.
    void* all = ::mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (all == MAP_FAILED) return m;
    void* file = ::mmap(all, fileBytes, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
    if (file == MAP_FAILED) {
        const int saved = errno;
        ::munmap(all, reserved);
        errno = saved;
        return m;
    }
    m.data_ = static_cast<const char*>(all);
    m.size_ = size;
    m.reserved_ = reserved;
    return m;
}

void MappedFile::release(std::size_t offset, std::size_t length) const {
    const std::size_t page = pageSize();
    const std::size_t from = roundUp(offset, page);
    const std::size_t to = std::min((offset + length) / page * page, reserved_);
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
