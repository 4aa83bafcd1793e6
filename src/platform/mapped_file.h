#pragma once

// A file mapped for reading, and the guard that makes reading it safe when the file is cut short
// while it is mapped.
//
// A page of a mapped file that no longer exists (the file was truncated under the mapping)
// raises SIGBUS when it is touched, which would kill the program. Every read of a mapping goes
// through runGuarded(), which installs one process-wide SIGBUS handler. A fault inside a guarded
// range puts zeros in place of the lost page and of the rest of its huge unit (the pages past
// a cut are all lost) and lets the faulting read go on: nothing is abandoned half-done (no
// destructor skipped, no allocation lost, no lock left taken), and runGuarded() returns false.
// From then on every guard whose range holds a page so patched returns false too, on every
// thread, until the mapping is gone: what such a read gave is not the file's. Any other SIGBUS
// goes to the handler that was there before (by default: the program ends, as without the
// guard).

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace brindle {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the first size bytes of fd, followed by at least padding readable bytes (zeros past
    // the file's end). Not mapped (isMapped() false, errno set) where the file cannot be.
    static MappedFile map(int fd, std::size_t size, std::size_t padding);

    bool isMapped() const { return data_ != nullptr; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // The whole mapping, padding included: the range to guard.
    std::size_t length() const { return reserved_; }

    // Lets go of the huge units (2 MiB, aligned in the file) that lie wholly inside
    // [offset, offset + length): their pages count in the program's resident memory while
    // mapped, and are read in again if touched. Each call costs a moment on every processor
    // that runs the program.
    void release(std::size_t offset, std::size_t length) const;

    // The alignment of data(): the unit of release() and of the kernel's largest mappings.
    static std::size_t hugeUnit();

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t reserved_ = 0;  // the length of the whole mapping, padding included
};

// Runs fn(arg) on this thread; false when a page of [begin, begin + length) was lost (SIGBUS)
// before it returned, whichever thread met the fault: what fn read there were zeros. The range
// lies within one mapping, whose pages past a lost one it may patch. Guards nest: an inner
// guard's range is the one in force while it runs.
bool runGuarded(const void* begin, std::size_t length, void (*fn)(void*), void* arg);

template <typename Fn>
bool runGuarded(const void* begin, std::size_t length, Fn&& fn) {
    using F = std::remove_reference_t<Fn>;
    return runGuarded(
        begin, length, [](void* f) { (*static_cast<F*>(f))(); },
        const_cast<void*>(static_cast<const void*>(&fn)));
}

}  // namespace brindle
