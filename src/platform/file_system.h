#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// An error of a file-system call as the system reports it (an errno value); 0 is success.
// Callers sort it into the three kinds that the indexer treats differently.
struct FsError {
    enum class Kind { None, NotFound, Access, Other };

    // Not an errno value: the path names something that is not an ordinary file (a FIFO, a
    // device, a socket), which is neither read nor replaced.
    static constexpr int kNotOrdinaryFile = -1;

    int code = 0;

    explicit operator bool() const { return code != 0; }
    // NotFound: the entry no longer exists or its path leads nowhere. Access: no permission,
    // or a name the file system refuses. Other: anything else (an I/O error, a full disk...).
    Kind kind() const;
    QString description() const;  // the system's text for the code
};

// What an entry is. Link only where the entry itself is asked about (lstat, and enumerations
// that report the type); Unknown when an enumeration does not say.
enum class EntryType : std::uint8_t { Unknown, File, Folder, Link, Other };

// The names of one folder in the order the file system returned them, each with the type the
// enumeration reported. Names are the file system's bytes. Kept in one buffer, because a
// folder walk reads hundreds of thousands of them.
class FolderEntries {
public:
    void clear() {
        bytes_.clear();
        entries_.clear();
    }
    void add(std::string_view name, EntryType type) {
        entries_.push_back({std::uint32_t(bytes_.size()), std::uint32_t(name.size()), type});
        bytes_.append(name);
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::string_view name(std::size_t i) const {
        return std::string_view(bytes_).substr(entries_[i].offset, entries_[i].length);
    }
    EntryType type(std::size_t i) const { return entries_[i].type; }

private:
    struct Entry {
        std::uint32_t offset, length;
        EntryType type;
    };
    std::string bytes_;
    std::vector<Entry> entries_;
};

// What stat or lstat says about an entry.
struct EntryStatus {
    EntryType type = EntryType::Unknown;
    std::int64_t size = 0;
    std::int64_t modifiedSecs = 0;  // last modification, seconds since 1970-01-01 UTC
};

// The file-system calls of the folder walk. Paths are the file system's bytes (on Linux what
// QFile::encodeName gives); a folder ends with "/". An entry is named by its folder and its name,
// so that an implementation can reach it from the folder it has open instead of walking the
// whole path again for every file. The POSIX implementation is the real one; tests wrap it in
// one that fails on request, since permission errors cannot be made with chmod when running as
// root.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The entries of folder in the file system's own order, never sorted, "." and ".." left
    // out. On an error, entries holds what was read before it.
    virtual FsError listFolder(const std::string& folder, FolderEntries& entries) = 0;
    // The entry itself: a symbolic link is reported as a Link.
    virtual FsError lstat(const std::string& folder, std::string_view name,
                          EntryStatus& status) = 0;
    // What the entry leads to, following symbolic links.
    virtual FsError stat(const std::string& folder, std::string_view name, EntryStatus& status) = 0;

    // Lets go of what the calls keep open (the folder last asked about), so that a walk's
    // folders can be unmounted or removed once it has ended.
    virtual void release() {}

    // The process's real file system.
    static FileSystem& posix();
};

}  // namespace brindle
