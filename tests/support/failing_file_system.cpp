/*
 * Passes folder listings and status calls to a real file system, except where a rule makes a call
 * fail with a chosen code. Each call holds the mutex while it is counted, matched and logged, so
 * the log shows the order in which calls ran. A rule affects only calls made after it was added.
 */
#include "support/failing_file_system.h"

namespace brindle::test {

// Fires once: with nth 3, calls 1 and 2 of that op pass, call 3 fails, call 4 passes again.
void FailingFileSystem::failCall(Op op, int nth, int code, int entriesFirst) {
    rules_.push_back({op, nth, {}, code, 1, entriesFirst});
}

void FailingFileSystem::failPath(Op op, std::string suffix, int code, int times, int entriesFirst) {
    rules_.push_back({op, 0, std::move(suffix), code, times, entriesFirst});
}

const FailingFileSystem::Rule* FailingFileSystem::match(Op op, const std::string& path) {
    // Counted even when no rule hits, so nth starts at 1 and is separate for each op.
    const int n = ++calls_[int(op)];
    for (Rule& rule : rules_) {
        if (rule.op != op || rule.times == 0) continue;
        const bool hit = rule.nth > 0 ? rule.nth == n
                                      : path.size() >= rule.suffix.size() &&
                                            path.compare(path.size() - rule.suffix.size(),
                                                         rule.suffix.size(), rule.suffix) == 0;
        if (!hit) continue;
        // A negative times is never lowered, so that rule keeps firing.
        if (rule.times > 0) --rule.times;
        return &rule;
    }
    return nullptr;
}

FsError FailingFileSystem::listFolder(const std::string& folder, FolderEntries& entries) {
    const std::lock_guard lock(mutex_);
    const Rule* rule = match(Op::ListFolder, folder);
    FsError error;
    if (rule) {
        // Imitates a listing that breaks off: the first entriesFirst real entries arrive together
        // with the error.
        FolderEntries all;
        real_.listFolder(folder, all);
        entries.clear();
        for (std::size_t i = 0; i < all.size() && int(i) < rule->entriesFirst; ++i)
            entries.add(all.name(i), all.type(i));
        error = {rule->code};
    } else {
        error = real_.listFolder(folder, entries);
    }
    if (hideTypes) {
        FolderEntries hidden;
        for (std::size_t i = 0; i < entries.size(); ++i)
            hidden.add(entries.name(i), EntryType::Unknown);
        entries = std::move(hidden);
    }
    log.push_back({Op::ListFolder, folder, error.code});
    return error;
}

FsError FailingFileSystem::lstat(const std::string& folder, std::string_view name,
                                 EntryStatus& status) {
    const std::lock_guard lock(mutex_);
    // Joined without a separator: "a/" and "b" match the suffix "/b".
    const std::string path = folder + std::string(name);
    const Rule* rule = match(Op::Lstat, path);
    const FsError error = rule ? FsError{rule->code} : real_.lstat(folder, name, status);
    log.push_back({Op::Lstat, path, error.code});
    return error;
}

FsError FailingFileSystem::stat(const std::string& folder, std::string_view name,
                                EntryStatus& status) {
    const std::lock_guard lock(mutex_);
    const std::string path = folder + std::string(name);
    const Rule* rule = match(Op::Stat, path);
    // An injected failure leaves status untouched.
    const FsError error = rule ? FsError{rule->code} : real_.stat(folder, name, status);
    log.push_back({Op::Stat, path, error.code});
    return error;
}

}  // namespace brindle::test
