#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>

namespace brindle {

OutputFile::~OutputFile() { discard(); }

FsError OutputFile::create(const QString& path) {
    discard();
    pending_.clear();
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return {errno};
    fd_ = fd;
    owned_ = true;
    return {};
}

void OutputFile::adopt(int fd) {
    discard();
    pending_.clear();
    fd_ = fd;
    owned_ = false;
}

FsError OutputFile::flush() {
    if (fd_ < 0) return {EBADF};
    return writePending(
        fd_, [](int fd, const char* bytes, std::size_t n) { return ::write(fd, bytes, n); });
}

FsError OutputFile::close() {
    if (fd_ < 0) return {};
    if (const FsError e = flush()) return e;
    if (owned_) {
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return {errno};
        // After a failed close(2) the descriptor is gone all the same: do not try it again.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return {errno};
    } else {
        fd_ = -1;
    }
    return {};
}

void OutputFile::discard() {
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
}

FsError replaceFile(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return {errno};
    return {};
}

}  // namespace brindle
