#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// Hands out a listing file as regions of whole lines: each region starts at the start of a line
// and ends with a line end (at the end of the file a final LF is supplied), and padding bytes
// after it are readable. A region is valid until the next call.
//
// Large files are mapped a window at a time, which spares the copy that reading costs, and
// unmapped as the search moves on, so memory stays small whatever the file's size. The end of
// the file, and any file that cannot be mapped, is read in blocks.
class ListingReader {
public:
    ListingReader(int fd, std::size_t padding);
    ~ListingReader();
    ListingReader(const ListingReader&) = delete;
    ListingReader& operator=(const ListingReader&) = delete;

    bool next(std::string_view& region);
    int error() const { return error_; }  // errno of a failed read, else 0

private:
    bool nextMapped(std::string_view& region);
    bool nextRead(std::string_view& region);
    bool fill();
    void unmap();

    int fd_;
    std::size_t padding_;
    int error_ = 0;
    bool skipLf_ = false;  // the last region ended with a CR: an LF right after it belongs to it

    // Mapped windows. A file that is cut short while it is mapped would fault; listings are
    // replaced by renaming a new file over them, which leaves the mapped one intact.
    bool mapping_ = false;
    std::size_t fileSize_ = 0;
    std::size_t nextOffset_ = 0;  // of the next window to map
    char* window_ = nullptr;
    std::size_t windowPos_ = 0;  // next unread byte in the window
    std::string carry_;          // the unfinished line at the end of the last window
    std::string joined_;         // that line completed, with padding

    // Blocks read.
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
};

}  // namespace brindle
