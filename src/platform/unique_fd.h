#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace brindle {

// A file descriptor that is closed when its owner goes, on every path out, exceptions included.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    // open(2), tried again when a signal cuts it short; check with isOpen(), errno says why not.
    static UniqueFd open(const char* path, int flags) {
        int fd;
        do {
            fd = ::open(path, flags);
        } while (fd < 0 && errno == EINTR);
        return UniqueFd(fd);
    }

    bool isOpen() const { return fd_ >= 0; }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closes what it holds (errno kept, so that a failure before it can still be read) and
    // takes fd.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace brindle
