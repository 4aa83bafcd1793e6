#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "indexing/index_folder.h"
#include "platform/file_system.h"

namespace brindle {

// A file-system call and what it gave.
struct FsCall {
    enum class Op { ListFolder, Lstat, Stat };
    Op op = Op::ListFolder;
    std::string folder, name;
    FsError error;
    FolderEntries entries;  // of ListFolder
    EntryStatus status;     // of Lstat and Stat
};

// The files of one folder: its enumeration and the places in it of the files to list, in order,
// so that a folder of many files holds their names once.
struct FolderFiles {
    FolderEntries entries;
    std::vector<std::uint32_t> files;

    std::size_t size() const { return files.size(); }
    std::string_view name(std::size_t i) const { return entries.name(files[i]); }
};

// One folder of a walk as a worker read it: its block of the listing and its problem lines,
// ready to be written in its turn.
struct FolderRecord {
    // The folder, set before it is read.
    std::string path;       // file-system bytes, ending in "/"
    std::string directory;  // its directory text in the listing's bytes, ending in "/"
    int depth = 0;          // below the top folder

    // A piece holds the file lines [from, to) of fileList of the folder before it in the order
    // instead of a folder: a folder of many files is listed by several workers at once, and no
    // record holds more than a piece's lines.
    bool piece = false;
    std::shared_ptr<const FolderFiles> fileList;
    std::size_t from = 0, to = 0;

    // What reading it gave.
    std::string block;             // its lines of the listing
    QString problems;              // one line ending in CR LF per entry not listed well
    FolderEntries subfolders;      // the subfolders to walk, file-system names, in order
    FolderEntries subfolderNames;  // the same in the listing's bytes
    std::int64_t files = 0;        // file lines in block
    std::size_t pieces = 0;        // of a folder: the pieces of its files after those in block
    bool descend =
        true;  // false: its subfolders are not walked (a piece: nor the rest of its folder)
    bool deferred = false;         // it met an error to ask about: the writer reads it again
    WalkEnd end = WalkEnd::Whole;  // for the top folder: how its walk ends
    std::exception_ptr failure;    // what reading it threw
    std::vector<FsCall> calls;     // of a deferred one: the calls made until it was left
};

// Reads folders into their records; each worker has its own.
class FolderReader {
public:
    virtual ~FolderReader() = default;
    virtual void read(FolderRecord& record) = 0;
};

// Folders read by several workers at once and handed to one writer in the order one thread
// would have read them: depth first, each folder before its subfolders, these in the order of
// the parent's record, the pieces of a folder's files between it and its subfolders. The workers
// read ahead of the writer, nearest the writer's place first, and stop reading ahead once the
// records waiting hold kAheadBytes or kAheadFolders, so that memory is bounded by those (and by
// the names of the largest folder), not by the tree.
class ParallelWalk {
public:
    static constexpr std::size_t kAheadBytes = 8u << 20;
    static constexpr std::size_t kAheadFolders = 4096;
    // The file lines of one record: a folder of more files gives the rest to pieces.
    static constexpr std::size_t kPieceFiles = 256;

    using MakeReader = std::function<std::unique_ptr<FolderReader>()>;

    // Starts workers threads (each makes its reader with makeReader) on the walk of top, whose
    // path, directory and depth are set. A set stop ends the reading of every folder below top.
    ParallelWalk(int workers, MakeReader makeReader, FolderRecord top,
                 const std::atomic<bool>& stop);
    ~ParallelWalk();  // stops the workers and waits for them
    ParallelWalk(const ParallelWalk&) = delete;
    ParallelWalk& operator=(const ParallelWalk&) = delete;

    // The next folder once read, or null at the end of the walk or when stop is set and the
    // next folder is not the top one (the pieces of a folder begun are read and given all the
    // same). idle is called about every 10 ms while it waits. The
    // record last given may be changed until this is called again: a deferred one read again
    // (its subfolders and descend), another one's descend cleared to leave its subfolders out.
    FolderRecord* next(const std::function<void()>& idle);

private:
    struct Node {
        std::vector<std::uint32_t> key;  // child indices from the top: the one-thread order
        FolderRecord record;
        // Set by its worker, with the lock held, once record and children are complete: the
        // writer then reads them without the lock.
        std::atomic<bool> read{false};
        bool queued = false, counted = false, skipped = false;  // with the lock held
        std::size_t bytes = 0;
        std::vector<std::shared_ptr<Node>> children;
    };
    using NodePtr = std::shared_ptr<Node>;
    struct KeyLess {
        bool operator()(const NodePtr& a, const NodePtr& b) const { return a->key < b->key; }
    };
    struct Frame {
        NodePtr node;
        std::size_t next = 0;
    };

    void work(const MakeReader& makeReader);
    bool roomAhead() const;
    bool canTake() const;
    NodePtr take();
    // The nodes of node's subfolders, made without the lock; then queued with it, which gives
    // the number of workers to wake for them.
    static void makeChildren(const Node& node, std::vector<NodePtr>& children);
    std::size_t queueChildren(Node& node, std::vector<NodePtr>& children);
    void wakeWorkers(std::size_t folders);
    // Takes node's record out of the room ahead; true when the room was full before.
    bool uncount(Node& node);
    void skipBelow(Node& node);
    void skip(const NodePtr& node);

    const std::atomic<bool>& stop_;
    // Guards the queue, the flags of the nodes, wanted_ and idleWorkers_. The writer takes it
    // only to wait, to leave subfolders out, or to wake workers once there is room again, so
    // that the many workers never hold up the one writer.
    std::mutex mutex_;
    std::condition_variable workCv_, readyCv_;
    std::set<NodePtr, KeyLess> queue_;
    // What the records read and not yet written hold: added to by the workers, taken from by
    // the writer.
    std::atomic<std::size_t> aheadBytes_{0}, aheadFolders_{0};
    NodePtr top_, wanted_;
    // The writer's own: the record it was given last, and its place in the tree.
    NodePtr current_;
    std::vector<Frame> frames_;
    bool started_ = false;
    int idleWorkers_ = 0;  // waiting for a folder to read
    bool finished_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace brindle
