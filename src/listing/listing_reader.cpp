#include "listing/listing_reader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brindle {

namespace {

constexpr std::size_t kBlockSize = 1 << 17;   // small enough to stay in cache between copy and scan
constexpr std::size_t kWindowSize = 1 << 22;  // mapped at a time
constexpr std::size_t kWindowSlack = 1 << 12;  // mapped past each window for the read-ahead
constexpr std::size_t kMapLength = kWindowSize + kWindowSlack;

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

ListingReader::ListingReader(int fd, std::size_t padding) : fd_(fd), padding_(padding) {
    struct stat st;
    if (padding_ <= kWindowSlack && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
        std::size_t(st.st_size) >= 2 * kWindowSize) {
        fileSize_ = std::size_t(st.st_size);
        mapping_ = true;
    }
}

ListingReader::~ListingReader() { unmap(); }

void ListingReader::unmap() {
    if (window_) ::munmap(window_, kMapLength);
    window_ = nullptr;
}

bool ListingReader::next(std::string_view& region) {
    if (mapping_ && nextMapped(region)) return true;
    return nextRead(region);
}

// Windows are mapped while the whole window and its slack lie inside the file, so that no page
// past its end is touched; the rest of the file is read.
bool ListingReader::nextMapped(std::string_view& region) {
    for (;;) {
        if (!window_ || windowPos_ >= kWindowSize) {
            unmap();
            // A file that shrank since it was opened is read, not mapped, from here on.
            struct stat st;
            if (::fstat(fd_, &st) != 0 || std::size_t(st.st_size) < fileSize_) break;
            if (nextOffset_ + kMapLength > fileSize_) break;
            void* m = ::mmap(nullptr, kMapLength, PROT_READ, MAP_PRIVATE, fd_, off_t(nextOffset_));
            if (m == MAP_FAILED) break;
            window_ = static_cast<char*>(m);
            nextOffset_ += kWindowSize;
            windowPos_ = 0;
        }
        if (skipLf_) {
            if (window_[windowPos_] == '\n') ++windowPos_;
            skipLf_ = false;
            continue;
        }
        if (!carry_.empty()) {
            // Finish the line that the last window left unfinished, as a region of its own.
            std::size_t t = windowPos_;
            while (t < kWindowSize && !isLineEnd(window_[t])) ++t;
            if (t == kWindowSize) {  // a line longer than a window
                carry_.append(window_ + windowPos_, kWindowSize - windowPos_);
                windowPos_ = kWindowSize;
                continue;
            }
            joined_ = carry_;
            carry_.clear();
            joined_.append(window_ + windowPos_, t + 1 - windowPos_);
            windowPos_ = t + 1;
            if (window_[t] == '\r') {
                if (windowPos_ == kWindowSize) {
                    skipLf_ = true;
                } else if (window_[windowPos_] == '\n') {
                    joined_.push_back('\n');
                    ++windowPos_;
                }
            }
            const std::size_t length = joined_.size();
            joined_.resize(length + padding_, '\n');
            region = std::string_view(joined_.data(), length);
            return true;
        }
        std::size_t last = kWindowSize;
        while (last > windowPos_ && !isLineEnd(window_[last - 1])) --last;
        if (last == windowPos_) {
            carry_.assign(window_ + windowPos_, kWindowSize - windowPos_);
            windowPos_ = kWindowSize;
            continue;
        }
        // The region stays mapped until the next call.
        region = std::string_view(window_ + windowPos_, last - windowPos_);
        carry_.assign(window_ + last, kWindowSize - last);
        skipLf_ = last == kWindowSize && window_[last - 1] == '\r';
        windowPos_ = kWindowSize;
        return true;
    }
    // Hand the rest of the file to the block reader, the unfinished line in front.
    mapping_ = false;
    if (::lseek(fd_, off_t(nextOffset_), SEEK_SET) < 0) {
        error_ = errno;
        eof_ = true;
        return false;
    }
    buf_.assign(carry_.begin(), carry_.end());
    pos_ = 0;
    end_ = carry_.size();
    carry_.clear();
    return false;
}

bool ListingReader::nextRead(std::string_view& region) {
    if (error_ != 0) return false;
    for (;;) {
        if (skipLf_ && pos_ < end_) {
            if (buf_[pos_] == '\n') ++pos_;
            skipLf_ = false;
        }
        if (eof_) {
            if (pos_ >= end_) return false;
            buf_[end_] = '\n';  // the last line may lack its end
            region = std::string_view(buf_.data() + pos_, end_ + 1 - pos_);
            pos_ = end_;
            return true;
        }
        std::size_t last = end_;
        while (last > pos_ && !isLineEnd(buf_[last - 1])) --last;
        if (last > pos_) {
            // A CR as the last byte read may be the first half of a CR LF.
            if (buf_[last - 1] == '\r' && last == end_) skipLf_ = true;
            region = std::string_view(buf_.data() + pos_, last - pos_);
            pos_ = last;
            return true;
        }
        if (!fill()) return false;
    }
}

// Moves the unfinished line to the front and reads more after it.
bool ListingReader::fill() {
    const std::size_t keep = end_ - pos_;
    if (keep > 0 && pos_ > 0) std::memmove(buf_.data(), buf_.data() + pos_, keep);
    pos_ = 0;
    end_ = keep;
    const std::size_t wanted =
        std::max(kBlockSize, 2 * end_) + padding_;  // a very long line grows it
    if (buf_.size() < wanted) buf_.resize(wanted);
    const std::size_t room = buf_.size() - padding_ - end_;
    ssize_t n;
    do {
        n = ::read(fd_, buf_.data() + end_, room);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        error_ = errno;
        return false;
    }
    if (n == 0) eof_ = true;
    end_ += std::size_t(n);
    return true;
}

}  // namespace brindle
