#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace brindle {

int WriteCalls::create(const char* path) {
    // O_EXCL: a name that is taken, by another writer or by a planted link, is never written.
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}
ssize_t WriteCalls::write(int fd, const char* bytes, std::size_t n) {
    return ::write(fd, bytes, n);
}
int WriteCalls::sync(int fd) { return ::fsync(fd); }
int WriteCalls::close(int fd) { return ::close(fd); }
int WriteCalls::rename(const char* from, const char* to) { return std::rename(from, to); }
int WriteCalls::remove(const char* path) { return ::unlink(path); }

WriteCalls& WriteCalls::system() {
    static WriteCalls calls;
    return calls;
}

namespace {

constexpr int kRandomChars = 6;

// Six letters and digits of the temporary file's name, as QSaveFile and mkstemp make them.
QByteArray randomPart() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray part(kRandomChars, '\0');
    for (char& c : part) c = kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))];
    return part;
}

// path, a dot, the random part and ".tmp". A name too long for that is cut to fit, so that every
// file that can exist can be replaced.
QByteArray temporaryName(const QByteArray& path, const QByteArray& random) {
    const qsizetype nameStart = path.lastIndexOf('/') + 1;
    const QByteArray tail = '.' + random + ".tmp";
    const qsizetype room = NAME_MAX - tail.size();
    return path.left(nameStart + std::min(path.size() - nameStart, room)) + tail;
}

}  // namespace

FsError AtomicFile::open(const QString& path) {
    discard();
    QString target;
    if (const FsError e = writeTarget(path, target)) return e;
    path_ = QFile::encodeName(target);
    constexpr int kAttempts = 100;
    int fd = -1;
    for (int attempt = 1; fd < 0; ++attempt) {
        temporary_ = temporaryName(path_, randomPart());
        do {
            fd = calls_.create(temporary_.constData());
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && (errno != EEXIST || attempt == kAttempts)) {
            const int code = errno;
            temporary_.clear();
            return {code};
        }
    }
    // The new content keeps the permissions of the old, so that a private file stays private.
    struct stat old;
    if (::stat(path_.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 0777);  // never set-user-ID: the new file is ours
    fd_ = fd;
    return {};
}

QString AtomicFile::temporaryPath() const { return QFile::decodeName(temporary_); }

FsError AtomicFile::fail(int code) {
    discard();
    return {code};
}

FsError AtomicFile::flush() {
    if (fd_ < 0) return {EBADF};
    return writePending(fd_, [this](int fd, const char* bytes, std::size_t n) {
        return calls_.write(fd, bytes, n);
    });
}

FsError AtomicFile::prepare() {
    if (const FsError e = flush()) return fail(e.code);
    // On disk before the rename, so that a crash leaves the old content or the new, whole.
    if (calls_.sync(fd_) != 0 && errno != EINVAL && errno != EROFS) return fail(errno);
    // After a failed close the descriptor is gone all the same.
    const int fd = fd_;
    fd_ = -1;
    if (calls_.close(fd) != 0 && errno != EINTR) {
        const int code = errno;
        calls_.remove(temporary_.constData());
        return {code};
    }
    ready_ = true;
    return {};
}

FsError AtomicFile::commit() {
    if (!ready_)
        if (const FsError e = prepare()) return e;
    ready_ = false;
    if (calls_.rename(temporary_.constData(), path_.constData()) != 0) {
        const int code = errno;
        calls_.remove(temporary_.constData());
        return {code};
    }
    return {};
}

void AtomicFile::discard() {
    pending_.clear();
    if (ready_) {
        ready_ = false;
        calls_.remove(temporary_.constData());
        return;
    }
    if (fd_ < 0) return;
    calls_.close(fd_);
    fd_ = -1;
    calls_.remove(temporary_.constData());
}

FsError writeFileAtomically(const QString& path, std::string_view bytes, WriteCalls& calls) {
    AtomicFile file(calls);
    if (const FsError e = file.open(path)) return e;
    file.pending().assign(bytes);
    return file.commit();
}

}  // namespace brindle
