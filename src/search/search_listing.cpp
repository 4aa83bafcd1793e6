#include "search/search_listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "core/app_state.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search/line_scanner.h"
#include "search/listing_format.h"

namespace brindle {

std::vector<std::string> cutQueryWords(std::string_view q) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= q.size(); ++i) {
        if (i == q.size() || q[i] == ' ') {
            std::string_view piece = q.substr(start, i - start);
            while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
            words.emplace_back(piece);
            start = i;
        }
    }
    return words;
}

int matchScore(int found, int words) {
    if (found <= 0 || words <= 0) return 0;
    int x = found * 100;
    int q = x / words, r = x % words;
    if (2 * r > words || (2 * r == words && (q & 1))) ++q;
    return q;
}

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::int64_t kPollInterval = 2000;

// A listing file read in blocks; lines are handed out as views into the current block.
class BlockReader {
public:
    explicit BlockReader(int fd) : fd_(fd), buf_(kBlockSize + LineScanner::kPadding) {}

    // The next line, or false at the end of the file. error() tells a read failure apart.
    bool next(std::string_view& line) {
        for (;;) {
            if (skipLf_ && pos_ < end_) {
                if (buf_[pos_] == '\n') ++pos_;
                skipLf_ = false;
            }
            if (pos_ < end_) {
                std::size_t t = LineScanner::findTerminator(buf_.data() + pos_, buf_.data() + end_);
                std::size_t lineEnd = pos_ + t;
                if (lineEnd < end_ || eof_) {
                    line = std::string_view(buf_.data() + pos_, t);
                    if (lineEnd < end_) {
                        char term = buf_[lineEnd];
                        pos_ = lineEnd + 1;
                        skipLf_ = term == '\r';
                    } else {
                        pos_ = end_;
                    }
                    return true;
                }
            } else if (eof_) {
                return false;
            }
            if (!fill()) return false;
        }
    }

    int error() const { return error_; }

private:
    // Moves the unfinished line to the front and reads more after it.
    bool fill() {
        std::size_t keep = end_ - pos_;
        if (keep > 0 && pos_ > 0) std::memmove(buf_.data(), buf_.data() + pos_, keep);
        pos_ = 0;
        end_ = keep;
        if (buf_.size() - LineScanner::kPadding - end_ < kBlockSize / 2)
            buf_.resize(buf_.size() * 2);  // a line longer than a block
        std::size_t room = buf_.size() - LineScanner::kPadding - end_;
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
        buf_[end_] = '\n';  // sentinel: the scanner always stops inside the buffer
        return true;
    }

    int fd_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    bool skipLf_ = false;  // the last line ended at CR: an LF right after it belongs to it
    int error_ = 0;
};

// The query words with what the per-line test needs, and the set of words that the current
// directory already holds.
class Matcher {
public:
    Matcher(std::string_view query, int desiredMatch, const CodePage& cp) : cp_(cp) {
        for (std::string& w : cutQueryWords(query)) words_.emplace_back(std::move(w), cp);
        const int n = int(words_.size());
        needed_ = n + 1;
        for (int k = 1; k <= n; ++k) {
            if (matchScore(k, n) > desiredMatch) {
                needed_ = k;
                break;
            }
        }
        setDirectory({});
    }

    bool anyHitPossible() const { return needed_ <= int(words_.size()); }

    void setDirectory(std::string_view directory) {
        std::string lower = cp_.lowerCase(directory);
        inDir_.assign(words_.size(), false);
        dirCount_ = 0;
        outside_.clear();
        for (std::size_t i = 0; i < words_.size(); ++i) {
            if (lower.find(words_[i].text) != std::string::npos) {
                inDir_[i] = true;
                ++dirCount_;
            } else {
                outside_.push_back(int(i));
            }
        }
    }

    // The score of a file line whose name part is name, or -1 when it cannot be a hit.
    int score(std::string_view name) const {
        int want = needed_ - dirCount_;
        int found = 0;
        if (want > 0) {
            int left = int(outside_.size());
            for (int i : outside_) {
                if (words_[i].occursIn(name)) {
                    if (++found >= want) break;
                } else if (found + --left < want) {
                    return -1;
                }
            }
            if (found < want) return -1;
        }
        // A hit: count every word for its score.
        found = 0;
        for (int i : outside_) found += words_[i].occursIn(name);
        return matchScore(dirCount_ + found, int(words_.size()));
    }

private:
    const CodePage& cp_;
    std::vector<ScannerWord> words_;
    std::vector<bool> inDir_;
    std::vector<int> outside_;  // words the directory does not hold, in query order
    int dirCount_ = 0;
    int needed_ = 0;  // the fewest words that make a score above the desired match
};

}  // namespace

SearchListingResult SearchListing(SearchContext& ctx, std::string_view query, const QString& path,
                                  int desiredMatch, std::int64_t& filesSearched, QRgb colour) {
    const QByteArray encoded = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return {false, QStringLiteral("Could not open the listing file %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    const char group = listing::groupSeparatorByte(ctx.locale, ctx.codePage);
    Matcher matcher(query, desiredMatch, ctx.codePage);
    const bool hitsPossible = matcher.anyHitPossible();
    BlockReader reader(fd);
    std::string volume, directory;
    bool announced = false;  // the sink knows the current volume and directory

    std::string_view line;
    while (reader.next(line)) {
        if (line.empty()) continue;
        if (LineScanner::mayHoldMarker(line)) {
            switch (listing::classifyLine(line)) {
            case listing::LineKind::Volume:
                volume = listing::markerValue(line, listing::kVolumeMarker);
                announced = false;
                continue;
            case listing::LineKind::Directory:
                directory = listing::markerValue(line, listing::kDirectoryMarker);
                matcher.setDirectory(directory);
                announced = false;
                continue;
            case listing::LineKind::File:
                break;
            default:
                continue;
            }
        }

        if (hitsPossible) {
            const std::size_t nameLength =
                line.size() <= listing::kNamePartEnd ? line.size()
                                                     : listing::namePartLength(line, group);
            const int score = matcher.score(line.substr(0, nameLength));
            if (score >= 0) {
                if (!announced) {
                    ctx.hits.directory(volume, directory, colour);
                    announced = true;
                }
                Hit hit;
                hit.score = score;
                hit.name = line.substr(0, nameLength);
                const listing::FileLineParts parts = listing::splitFileLine(line, group);
                if (parts.hasSizeAndDate) {
                    hit.size = listing::readSize(parts.sizeText, ctx.locale);
                    hit.date = listing::readDate(parts.dateText, ctx.locale);
                }
                ctx.hits.hit(hit);
                ++ctx.state.ItemsFound;
            }
        }

        if (++filesSearched % kPollInterval == 0) {
            ctx.hits.flush();
            ctx.progress.showFound(ctx.state.ItemsFound);
            ctx.progress.showSearched(filesSearched);
            ctx.progress.yieldToUi();
            if (ctx.state.StopFlag) {
                ctx.progress.showSearched(filesSearched);
                ctx.state.StopFlag = false;
                break;
            }
        }
    }
    const int readError = reader.error();
    ::close(fd);
    ctx.hits.flush();
    ctx.progress.showFound(ctx.state.ItemsFound);
    ctx.progress.showSearched(filesSearched);
    if (readError != 0) {
        return {false, QStringLiteral("Could not read the listing file %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(readError)))};
    }
    return {};
}

}  // namespace brindle
