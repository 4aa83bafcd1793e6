#pragma once

#include <QString>
#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/file_system.h"

namespace brindle {

// Bytes on their way to a file: writers append to pending() and flush now and then. A flush that
// fails keeps the bytes it could not write, so that it can be tried again; nothing is dropped.
class ByteSink {
public:
    static constexpr std::size_t kFlushSize = 1 << 20;

    virtual ~ByteSink() = default;
    std::string& pending() { return pending_; }
    virtual bool wantsFlush() const { return pending_.size() >= kFlushSize; }
    virtual FsError flush() = 0;

protected:
    // Writes the pending bytes to fd with write (which returns what ::write does), again after
    // an interruption; what could not be written stays pending.
    template <typename Write>
    FsError writePending(int fd, Write&& write) {
        std::size_t done = 0;
        int error = 0;
        while (done < pending_.size()) {
            const auto n = write(fd, pending_.data() + done, pending_.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            done += std::size_t(n);
        }
        pending_.erase(0, done);
        return {error};
    }

    std::string pending_;
};

// A file written through a ByteSink: a new or emptied file, or a descriptor the caller owns
// (standard output).
class OutputFile : public ByteSink {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    // Creates path, or empties it when it exists.
    FsError create(const QString& path);
    // Writes to fd, which stays open when this object closes.
    void adopt(int fd);
    bool isOpen() const { return fd_ >= 0; }

    FsError flush() override;
    // Flushes, makes the content durable (a file that is about to replace another must be on
    // disk before the rename) and closes. Closing a file that is not open does nothing. On an
    // error the file stays open, so that the close can be tried again.
    FsError close();
    // Closes without flushing; for giving up.
    void discard();

private:
    int fd_ = -1;
    bool owned_ = false;
};

// Puts from in place of to in one step: to is never missing, whatever happens meanwhile.
FsError replaceFile(const QString& from, const QString& to);

}  // namespace brindle
