#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brindle {

FsError::Kind FsError::kind() const {
    switch (code) {
        case 0:
            return Kind::None;
        case ENOENT:
        case ENOTDIR:
            return Kind::NotFound;
        case EACCES:
        case EPERM:
        case ENAMETOOLONG:
        case ELOOP:
        case EILSEQ:
        case EINVAL:
            return Kind::Access;
        default:
            return Kind::Other;
    }
}

QString FsError::description() const { return QString::fromLocal8Bit(std::strerror(code)); }

namespace {

EntryType typeOfMode(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::File;
    if (S_ISDIR(mode)) return EntryType::Folder;
    if (S_ISLNK(mode)) return EntryType::Link;
    return EntryType::Other;
}

EntryType typeOfDirent(unsigned char type) {
    switch (type) {
        case DT_REG:
            return EntryType::File;
        case DT_DIR:
            return EntryType::Folder;
        case DT_LNK:
            return EntryType::Link;
        case DT_UNKNOWN:
            return EntryType::Unknown;
        default:
            return EntryType::Other;
    }
}

void fill(const struct stat& st, EntryStatus& status) {
    status.type = typeOfMode(st.st_mode);
    status.size = st.st_size;
    status.modifiedSecs = st.st_mtim.tv_sec;
}

class PosixFileSystem final : public FileSystem {
public:
    FsError listFolder(const std::string& folder, FolderEntries& entries) override {
        entries.clear();
        // O_DIRECTORY: a path that names something else fails here with ENOTDIR, not later.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return {errno};
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int error = errno;
            ::close(fd);
            return {error};
        }
        int error = 0;
        for (;;) {
            errno = 0;
            const dirent* d = ::readdir(dir);
            if (!d) {
                error = errno;
                break;
            }
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            entries.add(n, typeOfDirent(d->d_type));
        }
        ::closedir(dir);
        return {error};
    }

    FsError lstat(const std::string& path, EntryStatus& status) override {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return {errno};
        fill(st, status);
        return {};
    }

    FsError stat(const std::string& path, EntryStatus& status) override {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return {errno};
        fill(st, status);
        return {};
    }
};

}  // namespace

FileSystem& FileSystem::posix() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace brindle
