#include "platform/file_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/unique_fd.h"

namespace brindle {

bool isOrdinaryFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    // isFile() follows a symbolic link and is false for folders, devices, FIFOs and sockets.
    if (!info.exists() || !info.isFile()) return false;
    return isOrdinaryFileName(info.fileName());
}

bool isOrdinaryFileName(QStringView name) {
    return !name.startsWith(u'.') && name.compare(u"pagefile.sys", Qt::CaseInsensitive) != 0;
}

FsError readOrdinaryFile(const QString& path, QByteArray& bytes) {
    bytes.clear();
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK: an open of a FIFO without a writer would wait for one.
    const UniqueFd file =
        UniqueFd::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (!file.isOpen()) return {errno};
    const int fd = file.get();
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : FsError::kNotOrdinaryFile;
    } else {
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            bytes.append(chunk, n);
        }
    }
    if (error) bytes.clear();
    return {error};
}

bool isUsableDataFolder(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QFileInfo info(folder);
    // Creating files in a folder takes both write and search permission.
    return info.exists() && info.isDir() && info.isWritable() && info.isExecutable();
}

}  // namespace brindle
