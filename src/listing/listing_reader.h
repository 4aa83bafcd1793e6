#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "listing/listing_format.h"
#include "platform/file_stamp.h"

namespace brindle {

// Reads a listing file with pread into blocks of fixed size that the reader owns, and hands it
// out as regions of whole lines. Nothing of the file is mapped: a file cut short or rewritten
// while it is read ends the reading with Status::Changed instead of a fault, and memory stays
// the same whatever the file holds.
//
// A region starts at the start of a line and ends with a line end (a CR LF is never split
// between regions; at the end of the file a final LF is supplied), and `padding` readable
// bytes follow it. It is valid until the next call. A region holds at most kBlockSize +
// listing::kKeptLineLength bytes. A line longer than listing::kKeptLineLength may reach the
// caller whole or cut to that length; the caller reads only that much of any line (as
// listing_format.h says), so where the cut falls changes nothing.
//
// With ReadAhead::Thread the blocks of a file longer than a few blocks are read by a thread of
// the reader's own, a few blocks ahead, so that the copy out of the page cache (a quarter of
// the time of a search without hits) overlaps the scan instead of adding to it.
class ListingReader {
public:
    static constexpr std::size_t kBlockSize = std::size_t(1) << 19;  // read at a time

    enum class Status {
        Reading,
        Done,     // the file was read to its end
        Changed,  // the file is not the one stamped any more: what came before is sound
        Failed,   // a read failed; error() has its errno
    };
    enum class ReadAhead { Thread, None };

    // fd: an ordinary file open for reading; stamp: taken when it was opened, before anything
    // of it was read.
    ListingReader(int fd, const FileStamp& stamp, std::size_t padding,
                  ReadAhead readAhead = ReadAhead::Thread);
    ~ListingReader();
    ListingReader(const ListingReader&) = delete;
    ListingReader& operator=(const ListingReader&) = delete;

    bool next(std::string_view& region);
    Status status() const { return status_; }
    int error() const { return error_; }

private:
    // The unfinished line of one block is moved in front of the next, into these bytes.
    static constexpr std::size_t kFront = listing::kKeptLineLength;

    struct Free {
        void operator()(char* p) const;
    };
    // One block as read: kFront bytes of room, then the bytes read, then room for the LF at
    // the end and for the padding.
    struct Slot {
        std::unique_ptr<char, Free> buf;
        std::size_t bytes = 0;  // 0 at the end of the range
        Status status = Status::Reading;
        int error = 0;
        bool full = false;  // read, and not yet given back by the scan
    };

    void readBlock(Slot& slot);
    void readAhead();
    bool fill();

    int fd_;
    FileStamp stamp_;
    std::size_t blockSize_ = kBlockSize;  // read at a time: kBlockSize, or the file's size
    std::int64_t nextOffset_ = 0;  // of the next read (the read-ahead thread's, while it runs)
    std::vector<Slot> slots_;
    std::size_t current_ = 0;  // the slot being scanned
    bool started_ = false;     // current_ holds a block

    char* buf_ = nullptr;                      // current_'s
    std::size_t pos_ = kFront, end_ = kFront;  // the unread bytes in the buffer
    Status status_ = Status::Reading;
    int error_ = 0;
    bool eof_ = false;
    bool skipping_ = false;   // dropping bytes up to and with the next line end
    bool pendingLf_ = false;  // the last region ended with a CR: an LF right after it is its own

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;  // a slot was filled or given back, or stop_ was set
    bool stop_ = false;
};

}  // namespace brindle
