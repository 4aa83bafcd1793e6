#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/unique_fd.h"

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

QString FsError::description() const {
    if (code == kNotOrdinaryFile) return QStringLiteral("Not an ordinary file");
    return QString::fromLocal8Bit(std::strerror(code));
}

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

// The folder last asked about, kept open: the walk enumerates a folder twice and then reads
// the status of each of its files, all through this one descriptor, so that the kernel looks
// up one name a call instead of the whole path. One per thread.
class OpenFolder {
public:
    FsError open(const std::string& folder, int& fd) {
        if (!fd_.isOpen() || folder != path_) {
            reset();
            // O_DIRECTORY: a path that names something else fails here with ENOTDIR.
            UniqueFd opened = UniqueFd::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (!opened.isOpen()) return {errno};
            fd_ = std::move(opened);
            path_ = folder;
            atStart_ = true;
        }
        fd = fd_.get();
        return {};
    }
    bool atStart() const { return atStart_; }
    void leftStart() { atStart_ = false; }
    void reset() {
        fd_.reset();
        path_.clear();
    }

private:
    UniqueFd fd_;
    std::string path_;
    bool atStart_ = false;  // nothing read through fd_ yet
};

thread_local OpenFolder openFolder;

// The layout the kernel's getdents64 writes.
struct LinuxDirent64 {
    ino64_t ino;
    off64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

class PosixFileSystem final : public FileSystem {
public:
    FsError listFolder(const std::string& folder, FolderEntries& entries) override {
        entries.clear();
        int fd = -1;
        if (const FsError e = openFolder.open(folder, fd)) return e;
        // Every enumeration starts from the beginning, also the second one of a folder (a
        // folder just opened is there already).
        if (!openFolder.atStart() && ::lseek(fd, 0, SEEK_SET) < 0) return {errno};
        openFolder.leftStart();
        alignas(LinuxDirent64) char buffer[32768];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n < 0) {
                const int error = errno;
                openFolder.reset();  // a folder that failed is opened anew next time
                return {error};
            }
            if (n == 0) return {};
            off64_t next = 0;
            for (long at = 0; at < n;) {
                const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + at);
                at += d->reclen;
                next = d->off;
                const char* name = d->name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                entries.add(name, typeOfDirent(d->type));
            }
            // ext4 and btrfs mark the end of a folder read in full with this position: the call
            // that would return nothing can be saved.
            if (next == std::numeric_limits<off64_t>::max()) return {};
        }
    }

    FsError lstat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        return statAt(folder, name, AT_SYMLINK_NOFOLLOW, status);
    }

    FsError stat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        return statAt(folder, name, 0, status);
    }

    void release() override { openFolder.reset(); }

private:
    FsError statAt(const std::string& folder, std::string_view name, int flags,
                   EntryStatus& status) {
        int fd = -1;
        if (const FsError e = openFolder.open(folder, fd)) return e;
        name_.assign(name);
        // Only what the walk reads: a file system may then skip the rest.
        struct statx st;
        if (::statx(fd, name_.c_str(), flags | AT_STATX_DONT_SYNC,
                    STATX_TYPE | STATX_SIZE | STATX_MTIME, &st) != 0)
            return {errno};
        status.type = typeOfMode(st.stx_mode);
        status.size = std::int64_t(st.stx_size);
        status.modifiedSecs = st.stx_mtime.tv_sec;
        return {};
    }

    static thread_local std::string name_;
};

thread_local std::string PosixFileSystem::name_;

}  // namespace

FileSystem& FileSystem::posix() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace brindle
