#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "indexing/parallel_walk.h"
#include "platform/file_system.h"

namespace brindle {

// Passes the calls on and keeps each with its result, for the writer to meet the same ones.
class RecordingFileSystem final : public FileSystem {
public:
    explicit RecordingFileSystem(FileSystem& real) : real_(real) {}

    void clear() {
        used_ = 0;
        lastList_ = nullptr;
    }
    void moveTo(std::vector<FsCall>& calls) {
        keepLastList();
        calls.assign(std::make_move_iterator(calls_.begin()),
                     std::make_move_iterator(calls_.begin() + std::ptrdiff_t(used_)));
        clear();
    }

    FsError listFolder(const std::string& folder, FolderEntries& entries) override {
        keepLastList();
        const FsError error = real_.listFolder(folder, entries);
        add(FsCall::Op::ListFolder, folder, {}, error);
        lastList_ = &entries;
        lastListCall_ = used_ - 1;
        return error;
    }
    FsError lstat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        const FsError error = real_.lstat(folder, name, status);
        add(FsCall::Op::Lstat, folder, name, error).status = status;
        return error;
    }
    FsError stat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        const FsError error = real_.stat(folder, name, status);
        add(FsCall::Op::Stat, folder, name, error).status = status;
        return error;
    }
    void release() override { real_.release(); }

private:
    FsCall& add(FsCall::Op op, const std::string& folder, std::string_view name, FsError error) {
        if (used_ == calls_.size()) calls_.emplace_back();
        FsCall& call = calls_[used_++];
        call.op = op;
        call.folder = folder;
        call.name.assign(name);
        call.error = error;
        return call;
    }

    // The names of the last enumeration, which the caller still holds, are copied only when
    // they are needed: for the writer, or before another enumeration fills them anew. Most
    // folders are never asked about, and a copy of every folder's names would cost as much
    // again as reading them.
    void keepLastList() {
        if (!lastList_) return;
        calls_[lastListCall_].entries = *lastList_;
        lastList_ = nullptr;
    }

    FileSystem& real_;
    std::vector<FsCall> calls_;  // the first used_ are this folder's
    std::size_t used_ = 0;
    const FolderEntries* lastList_ = nullptr;  // what the call lastListCall_ gave
    std::size_t lastListCall_ = 0;
};

// Gives the recorded results of the calls that come in the recorded order, then passes every
// call on: a step tried again after a question reaches the file system anew.
class ReplayFileSystem final : public FileSystem {
public:
    ReplayFileSystem(FileSystem& real, const std::vector<FsCall>& calls)
        : real_(real), calls_(calls) {}

    FsError listFolder(const std::string& folder, FolderEntries& entries) override {
        if (const FsCall* call = next(FsCall::Op::ListFolder, folder, {})) {
            entries = call->entries;
            return call->error;
        }
        return real_.listFolder(folder, entries);
    }
    FsError lstat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        if (const FsCall* call = next(FsCall::Op::Lstat, folder, name)) {
            status = call->status;
            return call->error;
        }
        return real_.lstat(folder, name, status);
    }
    FsError stat(const std::string& folder, std::string_view name, EntryStatus& status) override {
        if (const FsCall* call = next(FsCall::Op::Stat, folder, name)) {
            status = call->status;
            return call->error;
        }
        return real_.stat(folder, name, status);
    }
    void release() override { real_.release(); }

private:
    const FsCall* next(FsCall::Op op, const std::string& folder, std::string_view name) {
        if (at_ < calls_.size() && calls_[at_].op == op && calls_[at_].folder == folder &&
            calls_[at_].name == name)
            return &calls_[at_++];
        at_ = calls_.size();
        return nullptr;
    }

    FileSystem& real_;
    const std::vector<FsCall>& calls_;
    std::size_t at_ = 0;
};

}  // namespace brindle
