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

// Standard output (or another descriptor the caller owns) written through a ByteSink. Files are
// written through AtomicFile (platform/atomic_file.h), never opened in place.
class OutputFile : public ByteSink {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes to fd, which stays open when this object closes.
    void adopt(int fd);
    bool isOpen() const { return fd_ >= 0; }

    FsError flush() override;
    // Flushes and lets go of the descriptor. On an error it stays adopted, so that the close
    // can be tried again.
    FsError close();

private:
    int fd_ = -1;
};

// The file that a write of path replaces: path itself, or for a symbolic link the file it leads
// to, link by link (it need not exist yet), so that the link stays a link. A path that names, or
// leads to, a folder is refused with EISDIR, any other thing that is not an ordinary file (a
// FIFO, a device, a socket) with FsError::kNotOrdinaryFile, a chain of more than 40 links with
// ELOOP.
FsError writeTarget(const QString& path, QString& target);

// Puts from in place of to in one step: to is never missing, whatever happens meanwhile. to is
// taken as writeTarget() gives it: a link is replaced at the file it leads to, and anything
// that is not an ordinary file is refused and left alone.
FsError replaceFile(const QString& from, const QString& to);

}  // namespace brindle
