#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brindle::test {

// A file system that passes every call on to a real one, except the calls it was told to fail:
// the Nth call of an operation, or the calls for a path that ends in a given text. Such a call
// returns the error without reaching the real file system (an enumeration may first deliver
// some of the real entries, as a read error in the middle of a folder would). It can also hide
// the entry types of enumerations, as file systems without them do. Its calls may come from
// several threads at once (a parallel walk): they take turns.
class FailingFileSystem : public FileSystem {
public:
    enum class Op { ListFolder, Lstat, Stat };

    explicit FailingFileSystem(FileSystem& real = FileSystem::posix()) : real_(real) {}

    // The nth call of op (counted from 1 over the whole life of this object) fails with code.
    void failCall(Op op, int nth, int code, int entriesFirst = 0);
    // The next `times` calls of op for a path ending in suffix fail with code (-1: every call).
    void failPath(Op op, std::string suffix, int code, int times = 1, int entriesFirst = 0);

    bool hideTypes = false;  // enumerations report every entry as Unknown

    int calls(Op op) const { return calls_[int(op)]; }
    // Every path asked about (folder and name joined), in order, with its operation.
    struct Call {
        Op op;
        std::string path;
        int error;
    };
    std::vector<Call> log;

    FsError listFolder(const std::string& folder, FolderEntries& entries) override;
    FsError lstat(const std::string& folder, std::string_view name, EntryStatus& status) override;
    FsError stat(const std::string& folder, std::string_view name, EntryStatus& status) override;
    void release() override { real_.release(); }

private:
    struct Rule {
        Op op;
        int nth;             // > 0: by call number
        std::string suffix;  // otherwise by path
        int code;
        int times;
        int entriesFirst;
    };
    const Rule* match(Op op, const std::string& path);

    FileSystem& real_;
    std::mutex mutex_;
    int calls_[3] = {};
    std::vector<Rule> rules_;
};

}  // namespace brindle::test
