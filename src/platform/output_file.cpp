/*
 * Writes buffered bytes to a borrowed descriptor and, separately, renames one file over another
 * once symbolic links are followed to their end.
 */
#include "platform/output_file.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

namespace brindle {

void OutputFile::adopt(int fd) {
    // Bytes still pending from a failed flush belong to the earlier descriptor; kept, they would
    // go out on the new one.
    pending_.clear();
    fd_ = fd;
}

FsError OutputFile::flush() {
    if (fd_ < 0) return {EBADF};
    return writePending(
        fd_, [](int fd, const char* bytes, std::size_t n) { return ::write(fd, bytes, n); });
}

FsError OutputFile::close() {
    if (fd_ < 0) return {};
    if (const FsError e = flush()) return e;
    fd_ = -1;
    return {};
}

FsError writeTarget(const QString& path, QString& target) {
    constexpr int kMaxLinks = 40;  // as the kernel's own limit for a path
    QFileInfo info(path);
    for (int links = 0; info.isSymLink(); ++links) {
        // links counts the links already followed: a chain of 40 passes, the 41st link gives
        // ELOOP.
        if (links == kMaxLinks) return {ELOOP};
        // Absolute, resolved against the link's own folder; it may lead nowhere yet.
        info.setFile(info.symLinkTarget());
    }
    target = info.filePath();
    if (!info.exists()) return {};
    if (info.isDir()) return {EISDIR};
    if (!info.isFile()) return {FsError::kNotOrdinaryFile};
    return {};
}

FsError replaceFile(const QString& from, const QString& to) {
    QString target;
    if (const FsError e = writeTarget(to, target)) return e;
    // rename() cannot cross file systems (EXDEV), so from must share the resolved target's, not
    // the link's.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()) !=
        0)
        return {errno};
    return {};
}

}  // namespace brindle
