#include "listing/listing_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace brindle {

namespace {

constexpr std::size_t kAlignment = 4096;  // reads land on whole pages

// The first CR or LF in [p, end), or end. memchr runs through a line of any length fast.
char* findLineEnd(char* p, char* end) {
    void* lf = std::memchr(p, '\n', std::size_t(end - p));
    char* stop = lf ? static_cast<char*>(lf) : end;
    void* cr = std::memchr(p, '\r', std::size_t(stop - p));
    return cr ? static_cast<char*>(cr) : stop;
}

// The byte after the last CR or LF in [p, end), or p when there is none.
char* afterLastLineEnd(char* p, char* end) {
    void* lf = ::memrchr(p, '\n', std::size_t(end - p));
    char* from = lf ? static_cast<char*>(lf) + 1 : p;
    void* cr = ::memrchr(from, '\r', std::size_t(end - from));
    return cr ? static_cast<char*>(cr) + 1 : from;
}

}  // namespace

void ListingReader::Free::operator()(char* p) const {
    ::operator delete(p, std::align_val_t(kAlignment));
}

ListingReader::ListingReader(int fd, const FileStamp& stamp, std::size_t padding,
                             ReadAhead readAhead)
    : fd_(fd), stamp_(stamp) {
    // A thread pays off past a few blocks; it reads up to four ahead of the scan.
    const bool thread = readAhead == ReadAhead::Thread && stamp.size > std::int64_t(8 * kBlockSize);
    slots_.resize(thread ? 4 : 2);
    // A small file needs no more than its size: searching many small listings then costs
    // no large allocations.
    blockSize_ = std::size_t(std::clamp<std::int64_t>(stamp.size, 1, std::int64_t(kBlockSize)));
    const std::size_t size =
        (kFront + blockSize_ + 1 + padding + kAlignment - 1) & ~(kAlignment - 1);
    for (Slot& s : slots_)
        s.buf.reset(static_cast<char*>(::operator new(size, std::align_val_t(kAlignment))));
    if (thread) thread_ = std::thread([this] { this->readAhead(); });
}

ListingReader::~ListingReader() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool ListingReader::next(std::string_view& region) {
    for (;;) {
        if (status_ != Status::Reading) return false;
        char* const b = buf_;
        if (skipping_ && pos_ < end_) {
            const char* e = findLineEnd(b + pos_, b + end_);
            pos_ = std::size_t(e - b);
            if (pos_ < end_) {
                skipping_ = false;
                ++pos_;
                pendingLf_ = *e == '\r';
            }
        }
        if (pendingLf_ && pos_ < end_) {
            if (b[pos_] == '\n') ++pos_;
            pendingLf_ = false;
        }
        if (!skipping_ && pos_ < end_) {
            // Every whole line read so far.
            const std::size_t stop = std::size_t(afterLastLineEnd(b + pos_, b + end_) - b);
            if (stop > pos_) {
                // A CR as the last byte read may be the first half of a CR LF.
                pendingLf_ = stop == end_ && b[stop - 1] == '\r';
                region = std::string_view(b + pos_, stop - pos_);
                pos_ = stop;
                return true;
            }
            if (end_ - pos_ >= kFront) {
                // A line too long to keep: its first part, then the rest skipped.
                b[pos_ + kFront] = '\n';
                region = std::string_view(b + pos_, kFront + 1);
                pos_ = end_;
                skipping_ = true;
                return true;
            }
            if (eof_) {
                b[end_] = '\n';  // the last line may lack its end
                region = std::string_view(b + pos_, end_ + 1 - pos_);
                pos_ = end_;
                return true;
            }
        }
        if (eof_) {
            status_ = Status::Done;
            return false;
        }
        if (!fill()) return false;
    }
}

void ListingReader::readBlock(Slot& slot) {
    slot.bytes = 0;
    const std::size_t wanted = std::size_t(
        std::clamp<std::int64_t>(stamp_.size - nextOffset_, 0, std::int64_t(blockSize_)));
    if (wanted == 0) return;
    ssize_t n;
    do {
        n = ::pread(fd_, slot.buf.get() + kFront, wanted, off_t(nextOffset_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        slot.status = Status::Failed;
        slot.error = errno;
        return;
    }
    // Fewer bytes than stamped, or another stamp after the read: what this read gave may be
    // the new file's, or a mix, and is dropped.
    FileStamp now;
    if (n == 0 || !stampOf(fd_, now) || !(now == stamp_)) {
        slot.status = Status::Changed;
        return;
    }
    slot.bytes = std::size_t(n);
    nextOffset_ += n;
}

void ListingReader::readAhead() {
    for (std::size_t i = 0;; i = (i + 1) % slots_.size()) {
        Slot& slot = slots_[i];
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !slot.full; });
            if (stop_) return;
        }
        readBlock(slot);
        const bool last = slot.bytes == 0 || slot.status != Status::Reading;
        {
            const std::lock_guard lock(mutex_);
            slot.full = true;
        }
        changed_.notify_all();
        if (last) return;
    }
}

// Takes the next block, with the unfinished line of the current one moved in front of it, and
// gives the current one back.
bool ListingReader::fill() {
    const bool threaded = thread_.joinable();
    const std::size_t next = started_ ? (current_ + 1) % slots_.size() : 0;
    Slot& slot = slots_[next];
    if (threaded) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slot.full; });
    } else {
        readBlock(slot);
    }
    char* const b = slot.buf.get();
    const std::size_t keep = started_ && !skipping_ ? end_ - pos_ : 0;  // shorter than kFront
    if (keep > 0) std::memcpy(b + kFront - keep, buf_ + pos_, keep);
    if (started_ && threaded) {
        // The thread, faster than the scan, waits on a full ring: woken once half of it is
        // free, it refills that half in one go instead of waking for every block.
        bool wake;
        {
            const std::lock_guard lock(mutex_);
            slots_[current_].full = false;
            const auto free =
                std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.full; });
            wake = std::size_t(free) == slots_.size() / 2;
        }
        if (wake) changed_.notify_all();
    }
    current_ = next;
    started_ = true;
    buf_ = b;
    pos_ = kFront - keep;
    end_ = kFront;
    if (slot.status != Status::Reading) {
        status_ = slot.status;
        error_ = slot.error;
        return false;
    }
    if (slot.bytes == 0) eof_ = true;
    end_ = kFront + slot.bytes;
    return true;
}

}  // namespace brindle
