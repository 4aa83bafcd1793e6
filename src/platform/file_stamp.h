#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace brindle {

// Which file an open descriptor names, and the state it was in: compared to notice that a file
// changed while it was read (a rewrite in place by an editor, cp or an updater that does not
// rename changes its size or its modification time), and to know whether something made from
// a file (its search index) is still that file's. A file renamed over the one being read
// leaves the open one as it was.
//
// Four 64-bit fields in this order: the search index writes a stamp into its file's header.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;

    static FileStamp of(const struct stat& st) {
        return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
};

// False, with errno set, when the file's status cannot be read.
inline bool stampOf(int fd, FileStamp& stamp) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    stamp = FileStamp::of(st);
    return true;
}

}  // namespace brindle
