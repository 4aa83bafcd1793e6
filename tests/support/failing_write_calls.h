#pragma once

#include <cerrno>

#include "platform/atomic_file.h"

namespace brindle::test {

// Write calls that go to the system's, except the failAt-th of them (counted from 1 over every
// kind), which fails with code without reaching the system. calls counts them all.
class FailingWriteCalls : public WriteCalls {
public:
    explicit FailingWriteCalls(int failAt = 0, int code = ENOSPC) : failAt_(failAt), code_(code) {}

    int calls = 0;

    int create(const char* path) override { return failing() ? -1 : WriteCalls::create(path); }
    ssize_t write(int fd, const char* bytes, std::size_t n) override {
        return failing() ? -1 : WriteCalls::write(fd, bytes, n);
    }
    int sync(int fd) override { return failing() ? -1 : WriteCalls::sync(fd); }
    int close(int fd) override {
        // A failed close lets go of the descriptor all the same.
        if (failing()) {
            WriteCalls::close(fd);
            errno = code_;
            return -1;
        }
        return WriteCalls::close(fd);
    }
    int rename(const char* from, const char* to) override {
        return failing() ? -1 : WriteCalls::rename(from, to);
    }
    int remove(const char* path) override { return failing() ? -1 : WriteCalls::remove(path); }

private:
    bool failing() {
        if (++calls != failAt_) return false;
        errno = code_;
        return true;
    }

    int failAt_, code_;
};

}  // namespace brindle::test
