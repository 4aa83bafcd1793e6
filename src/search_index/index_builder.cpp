#include "search_index/index_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "listing/listing_format.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/utf8_text.h"
#include "search_index/line_splitter.h"
#include "search_index/posting_lists.h"

namespace brindle::search_index {

namespace {

// What one thread gathers from its part of the listing: the file lines' offsets (from the
// part's start) and name trigrams (by line numbers from 0 in the part), and the volume and
// directory lines, each with the number of file lines before it in the part. How lines group
// into segments depends on what came before, so that is decided later, part after part.
struct ListingPart {
    std::int64_t begin = 0, end = 0;
    std::vector<std::uint32_t> lineAt;
    struct Marker {
        std::uint32_t before = 0;
        bool volume = false;
        std::uint32_t at = 0, size = 0;  // its value in texts
    };
    std::vector<Marker> markers;
    std::string texts;
    PostingTable names;
    int readError = 0;
    bool tooLarge = false;

    std::string_view value(const Marker& m) const {
        return std::string_view(texts).substr(m.at, m.size);
    }
};

// Where a build may stand still (options.pause) and end (stop).
class BuildPoll {
public:
    BuildPoll(const std::atomic<bool>* stop, const BuildOptions& options)
        : stop_(stop), pause_(options.pause) {}
    void pause() const {
        if (pause_) pause_();
    }
    // Every count-th call pauses.
    void pauseEvery(std::size_t i, std::size_t count) const {
        if (i % count == 0) pause();
    }
    bool stopped() const {
        pause();
        return stop_ && stop_->load(std::memory_order_relaxed);
    }

private:
    const std::atomic<bool>* stop_;
    const std::function<void()>& pause_;
};

// Runs work(k) for k from 0 to threads - 1, each on a thread of its own (0 on this one).
template <typename Work>
void onThreads(unsigned threads, const Work& work) {
    std::vector<std::thread> others;
    for (unsigned k = 1; k < threads; ++k) others.emplace_back(work, k);
    work(0);
    for (std::thread& t : others) t.join();
}

// An index is a cache that checks itself: written without waiting for the disk, so that a
// crash leaves at worst a file that is refused, and the listing is read whole until it is built
// again.
class CacheWriteCalls : public WriteCalls {
public:
    int sync(int) override { return 0; }
};

unsigned threadsOf(const BuildOptions& options) {
    return options.threads != 0 ? options.threads
                                : std::max(1u, std::thread::hardware_concurrency());
}

// The segments, line offsets, texts and folder trigrams of the listing, made from its parts in
// order.
class IndexContent {
public:
    static constexpr std::uint64_t kMaxRelative = std::numeric_limits<std::uint32_t>::max();

    IndexContent(TextKind kind, const CodePage& codePage) : kind_(kind), codePage_(codePage) {}

    // A segment from file line firstLine on, whose line offsets count from base; false when
    // the listing is too large for the index's 32-bit numbers.
    bool segment(std::uint64_t base, std::uint32_t firstLine, std::string_view volume,
                 std::string_view folder) {
        if (segments_.size() >= kMaxRelative) return false;
        Segment s;
        s.base = base;
        s.firstLine = firstLine;
        if (volumes_.empty() || volumeText(std::uint32_t(volumes_.size() - 1)) != volume) {
            TextRef ref;
            if (!addText(volume, ref)) return false;
            volumes_.push_back(ref);
        }
        s.volume = std::uint32_t(volumes_.size() - 1);
        if (!segments_.empty() && folderText(segments_.back()) == folder) {
            s.folderAt = segments_.back().folderAt;
            s.folderSize = segments_.back().folderSize;
        } else {
            TextRef ref;
            if (!addText(folder, ref)) return false;
            s.folderAt = ref.at;
            s.folderSize = ref.size;
        }
        segments_.push_back(s);
        return true;
    }
    void reserve(std::size_t segments, std::size_t textBytes) {
        segments_.reserve(segments);
        texts_.reserve(textBytes);
    }
    const std::vector<Segment>& segments() const { return segments_; }
    // Where each file line starts, from its segment's base: filled in once the segments are.
    std::vector<std::uint32_t>& lineOffsets() { return lineOffsets_; }

    std::uint32_t fileLineCount() const { return std::uint32_t(lineOffsets_.size()); }
    std::size_t segmentCount() const { return segments_.size(); }
    // The trigrams of the folders of segments from..to, numbered from 0 at from.
    void addFolders(std::size_t from, std::size_t to, const BuildPoll& poll,
                    PostingTable& table) const {
        std::string lowered;
        for (std::size_t id = from; id < to; ++id) {
            poll.pauseEvery(id - from, std::size_t(1) << 12);
            lowered.clear();
            lowerMatchText(kind_, codePage_, folderText(segments_[id]), lowered);
            table.addText(lowered, std::uint32_t(id - from));
        }
    }

    // Writes the index to file: the sections are made a chunk at a time on every thread, once
    // for the page sums that the header's checksum covers and once more to write them, so that
    // no more than a few chunks are held at once.
    FsError write(AtomicFile& file, const FileStamp& identity, const MergedPostings& names,
                  const MergedPostings& folders, unsigned threads, std::uint64_t chunkBytes,
                  const BuildPoll& poll) const {
        IndexHeader h;
        std::memcpy(h.magic, kMagic, sizeof kMagic);
        h.version = kFormatVersion;
        h.kind = std::uint32_t(kind_);
        h.byteOrder = kByteOrder;
        h.listing = identity;
        h.fileLines = lineOffsets_.size();
        h.segments = segments_.size();
        h.volumes = volumes_.size();
        const std::uint64_t sizes[kSectionCount] = {
            segments_.size() * sizeof(Segment),
            lineOffsets_.size() * sizeof(std::uint32_t),
            volumes_.size() * sizeof(TextRef),
            texts_.size(),
            names.keyCount() * sizeof(KeyEntry),
            names.postingBytes(),
            folders.keyCount() * sizeof(KeyEntry),
            folders.postingBytes(),
            0,
        };
        std::uint64_t at = kPagesStart;
        for (std::size_t s = 0; s < kPageSums; ++s) {
            at = (at + 7) & ~std::uint64_t(7);
            h.sections[s] = {at, sizes[s]};
            at += sizes[s];
        }
        // The page sums come last and cover every byte from the first section to them.
        at = (at + 7) & ~std::uint64_t(7);
        const std::uint64_t bodyBytes = at - kPagesStart;
        const std::uint64_t pages = (bodyBytes + kPageSize - 1) / kPageSize;
        h.sections[kPageSums] = {at, pages * sizeof(std::uint64_t)};
        h.fileSize = at + pages * sizeof(std::uint64_t);

        // Whole pages, so that each page lies in one chunk.
        const std::uint64_t chunkSize = std::max(kPageSize, chunkBytes / kPageSize * kPageSize);
        const std::uint64_t chunks = (bodyBytes + chunkSize - 1) / chunkSize;
        const auto make = [&](std::uint64_t chunk, std::string& bytes) {
            poll.pause();
            const std::uint64_t from = chunk * chunkSize;
            bytes.resize(std::size_t(std::min(chunkSize, bodyBytes - from)));
            fill(h, names, folders, kPagesStart + from, bytes.data(), bytes.size());
        };

        std::vector<std::uint64_t> sums(pages);
        std::atomic<std::uint64_t> next{0};
        onThreads(threads, [&](unsigned) {
            std::string bytes;
            for (std::uint64_t c; (c = next.fetch_add(1)) < chunks;) {
                make(c, bytes);
                for (std::size_t p = 0; p * kPageSize < bytes.size(); ++p)
                    sums[c * (chunkSize / kPageSize) + p] =
                        checksumOf(bytes.data() + p * kPageSize,
                                   std::min<std::size_t>(kPageSize, bytes.size() - p * kPageSize));
            }
        });
        h.pageSumsChecksum = checksumOf(sums.data(), sums.size() * sizeof(std::uint64_t));
        h.checksum = checksumOf(&h, sizeof h);

        file.pending().append(reinterpret_cast<const char*>(&h), sizeof h);
        if (const FsError e = file.flush()) return e;
        // A round of chunks, one a thread, is made while the round before it is written.
        std::vector<std::string> ready(threads), making(threads);
        const auto makeRound = [&](std::uint64_t first, std::vector<std::string>& round) {
            onThreads(threads, [&](unsigned k) {
                if (first + k < chunks) make(first + k, round[k]);
            });
        };
        makeRound(0, ready);
        for (std::uint64_t first = 0; first < chunks; first += threads) {
            std::thread maker;
            if (first + threads < chunks)
                maker = std::thread(makeRound, first + threads, std::ref(making));
            FsError error;
            for (unsigned k = 0; !error && k < threads && first + k < chunks; ++k) {
                // Handed over whole, not copied.
                file.pending().swap(ready[k]);
                error = file.flush();
                file.pending().swap(ready[k]);
            }
            if (maker.joinable()) maker.join();
            if (error) return error;
            ready.swap(making);
        }
        file.pending().append(reinterpret_cast<const char*>(sums.data()),
                              sums.size() * sizeof(std::uint64_t));
        return file.flush();
    }

private:
    // The bytes of the file from offset from on, into out; the header is no part of them.
    void fill(const IndexHeader& h, const MergedPostings& names, const MergedPostings& folders,
              std::uint64_t from, char* out, std::size_t n) const {
        std::memset(out, 0, n);  // what lies between the sections
        const std::uint64_t to = from + n;
        const auto overlap = [&](Section s, const auto& copy) {
            const SectionRef& r = h.sections[s];
            const std::uint64_t a = std::max(from, r.offset), b = std::min(to, r.offset + r.size);
            if (a < b) copy(a - r.offset, out + (a - from), std::size_t(b - a));
        };
        const auto array = [&](Section s, const void* bytes) {
            overlap(s, [&](std::uint64_t at, char* into, std::size_t size) {
                std::memcpy(into, static_cast<const char*>(bytes) + at, size);
            });
        };
        array(kSegments, segments_.data());
        array(kLineOffsets, lineOffsets_.data());
        array(kVolumes, volumes_.data());
        array(kTexts, texts_.data());
        const auto lists = [&](Section keys, Section postings, const MergedPostings& table) {
            overlap(keys, [&](std::uint64_t at, char* into, std::size_t size) {
                table.fillEntries(at, into, size);
            });
            overlap(postings, [&](std::uint64_t at, char* into, std::size_t size) {
                table.fillPostings(at, into, size);
            });
        };
        lists(kNameKeys, kNamePostings, names);
        lists(kFolderKeys, kFolderPostings, folders);
    }

    std::string_view volumeText(std::uint32_t v) const {
        return std::string_view(texts_).substr(volumes_[v].at, volumes_[v].size);
    }
    std::string_view folderText(const Segment& s) const {
        return std::string_view(texts_).substr(s.folderAt, s.folderSize);
    }
    bool addText(std::string_view text, TextRef& ref) {
        if (texts_.size() + text.size() > kMaxRelative) return false;
        ref = {std::uint32_t(texts_.size()), std::uint32_t(text.size())};
        texts_.append(text);
        return true;
    }

    const TextKind kind_;
    const CodePage& codePage_;
    std::vector<Segment> segments_;
    std::vector<std::uint32_t> lineOffsets_;
    std::vector<TextRef> volumes_;
    std::string texts_;
};

// Where the parts of the listing from begin to end start: at line starts, about equal in size,
// each under 2 GiB so that offsets from its start fit 32 bits. Gives 0, an errno, or -1 when
// the file is shorter than its size.
int partBounds(int fd, std::int64_t begin, std::int64_t end, const BuildOptions& options,
               std::vector<std::int64_t>& bounds) {
    constexpr std::int64_t kMaxPart = std::int64_t(1) << 31;
    const std::int64_t bytes = end - begin;
    const unsigned threads = threadsOf(options);
    const std::int64_t minPart = std::max<std::int64_t>(1, options.minPartBytes);
    std::int64_t n = std::min<std::int64_t>(threads, std::max<std::int64_t>(1, bytes / minPart));
    n = std::max(n, (bytes + kMaxPart - 1) / kMaxPart);
    bounds.assign(1, begin);
    std::vector<char> buf(std::size_t(1) << 16);
    for (std::int64_t k = 1; k < n; ++k) {
        // The byte after the first LF at or after the even share: a line start whatever ends
        // the lines (an LF always ends one, a CR before it included).
        std::int64_t at = std::max(bounds.back(), begin + bytes / n * k);
        std::int64_t start = end;
        while (at < end) {
            const std::size_t want = std::size_t(std::min<std::int64_t>(buf.size(), end - at));
            ssize_t got;
            do got = ::pread(fd, buf.data(), want, at);
            while (got < 0 && errno == EINTR);
            if (got < 0) return errno;
            if (got == 0) return -1;
            if (const void* lf = std::memchr(buf.data(), '\n', std::size_t(got))) {
                start = at + (static_cast<const char*>(lf) - buf.data()) + 1;
                break;
            }
            at += got;
        }
        if (start >= end) break;
        bounds.push_back(start);
    }
    bounds.push_back(end);
    return 0;
}

void readPart(int fd, TextKind kind, const CodePage& codePage, const BuildPoll& poll,
              ListingPart& part) {
    const CodePage& textPage = kind == TextKind::Utf8 ? CodePage::utf8() : codePage;
    std::string value, lowered;
    part.readError = LineSplitter().read(
        fd, part.begin, part.end, [&] { return poll.stopped(); },
        [&](std::string_view text, std::uint64_t offset) {
            const listing::LineKind lineKind = listing::classifyLine(text);
            if (lineKind == listing::LineKind::Volume || lineKind == listing::LineKind::Directory) {
                const bool volume = lineKind == listing::LineKind::Volume;
                listing::markerValue(text,
                                     volume ? listing::kVolumeMarker : listing::kDirectoryMarker,
                                     value, textPage);
                part.markers.push_back({std::uint32_t(part.lineAt.size()), volume,
                                        std::uint32_t(part.texts.size()),
                                        std::uint32_t(value.size())});
                part.texts.append(value);
                return;
            }
            if (lineKind != listing::LineKind::File) return;
            // Only a part with gigabytes without a line end gets this far from its start.
            if (offset - std::uint64_t(part.begin) > std::numeric_limits<std::uint32_t>::max()) {
                part.tooLarge = true;
                return;
            }
            const auto line = std::uint32_t(part.lineAt.size());
            part.lineAt.push_back(std::uint32_t(offset - std::uint64_t(part.begin)));
            // The name part lies in the first columns, whatever the locale's size format; in
            // UTF-8 a column is a character.
            const std::size_t namePart = kind == TextKind::Utf8
                                             ? utf8::offsetOf(text, listing::kNamePartEnd)
                                             : std::min(text.size(), listing::kNamePartEnd);
            // Its padding holds no trigram (each would hold a space): left unlowered.
            std::string_view name = text.substr(0, namePart);
            while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            lowered.clear();
            lowerMatchText(kind, codePage, name, lowered);
            part.names.addText(lowered, line);
        });
}

// The volume and folder that file lines are read under.
struct LineTexts {
    std::string_view volume, folder;
    bool operator==(const LineTexts&) const = default;
};

// What the markers of part give texts, from the first marker on up to those before its line
// upTo (all of them, when it is past the last line).
void applyLastMarkers(const ListingPart& part, std::size_t upTo, LineTexts& texts) {
    bool volume = false, folder = false;
    for (std::size_t m = part.markers.size(); m-- > 0 && !(volume && folder);) {
        const ListingPart::Marker& marker = part.markers[m];
        if (marker.before > upTo) continue;
        bool& done = marker.volume ? volume : folder;
        if (done) continue;
        (marker.volume ? texts.volume : texts.folder) = part.value(marker);
        done = true;
    }
}

// Groups the file lines of the parts into segments, numbering the lines of each part on from
// those before it (bases: the first of each part), and fills in the line offsets. A segment
// begins where the volume or folder that lines are read under changes, and where a line would
// lie too far from its segment's base; each part looks for the changes in its lines on a
// thread of its own. False when the listing is too large for the index.
bool placeLines(const std::vector<std::unique_ptr<ListingPart>>& parts, unsigned threads,
                const BuildPoll& poll, IndexContent& content, std::vector<std::uint32_t>& bases) {
    const std::size_t n = parts.size();
    // Where each part starts: the texts in force there, and those of the file line before it.
    std::vector<LineTexts> atStart(n), ofLineBefore(n);
    std::vector<char> lineBefore(n, 0);
    std::uint64_t total = 0;
    LineTexts current, lastLine;
    for (std::size_t p = 0; p < n; ++p) {
        const ListingPart& part = *parts[p];
        bases.push_back(std::uint32_t(total));
        atStart[p] = current;
        ofLineBefore[p] = lastLine;
        lineBefore[p] = total > 0;
        if (!part.lineAt.empty()) {
            lastLine = current;
            applyLastMarkers(part, part.lineAt.size() - 1, lastLine);
        }
        applyLastMarkers(part, std::numeric_limits<std::size_t>::max(), current);
        total += part.lineAt.size();
        if (total > IndexContent::kMaxRelative) return false;
    }

    struct Change {
        std::uint32_t line;  // the first read under texts
        LineTexts texts;
    };
    std::vector<std::vector<Change>> changes(n);
    const unsigned workers = unsigned(std::min<std::size_t>(threads, n));
    const auto eachPart = [&](const auto& work) {
        std::atomic<std::size_t> next{0};
        onThreads(workers, [&](unsigned) {
            for (std::size_t p; (p = next.fetch_add(1)) < n;) work(p, *parts[p]);
        });
    };
    eachPart([&](std::size_t p, const ListingPart& part) {
        LineTexts texts = atStart[p], last = ofLineBefore[p];
        bool any = lineBefore[p] != 0, moved = true;
        std::size_t m = 0;
        for (std::size_t i = 0; i < part.lineAt.size(); ++i) {
            poll.pauseEvery(i, std::size_t(1) << 16);
            for (; m < part.markers.size() && part.markers[m].before <= i; ++m) {
                (part.markers[m].volume ? texts.volume : texts.folder) =
                    part.value(part.markers[m]);
                moved = true;
            }
            if (!any || (moved && !(texts == last))) {
                changes[p].push_back({std::uint32_t(bases[p] + i), texts});
                last = texts;
                any = true;
            }
            moved = false;
        }
    });
    // The segments in order: one a change, and more where its lines reach too far.
    const auto offsetOf = [&](std::uint32_t line) {
        const std::size_t p =
            std::size_t(std::upper_bound(bases.begin(), bases.end(), line) - bases.begin()) - 1;
        return std::uint64_t(parts[p]->begin) + parts[p]->lineAt[line - bases[p]];
    };
    std::size_t changeCount = 0, textBytes = 0;
    for (std::size_t p = 0; p < n; ++p) {
        changeCount += changes[p].size();
        textBytes += parts[p]->texts.size();
    }
    content.reserve(changeCount, textBytes);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t c = 0; c < changes[p].size(); ++c) {
            poll.pauseEvery(c, std::size_t(1) << 12);
            const Change& change = changes[p][c];
            std::uint32_t end = std::uint32_t(total);
            if (c + 1 < changes[p].size()) {
                end = changes[p][c + 1].line;
            } else {
                for (std::size_t q = p + 1; q < n; ++q)
                    if (!changes[q].empty()) {
                        end = changes[q].front().line;
                        break;
                    }
            }
            std::uint32_t first = change.line;
            std::uint64_t base = offsetOf(first);
            if (!content.segment(base, first, change.texts.volume, change.texts.folder))
                return false;
            while (offsetOf(end - 1) - base > IndexContent::kMaxRelative) {
                // The first line too far, found between the first that is not and the last.
                std::uint32_t near = first, far = end - 1;
                while (far - near > 1) {
                    const std::uint32_t mid = near + (far - near) / 2;
                    (offsetOf(mid) - base > IndexContent::kMaxRelative ? far : near) = mid;
                }
                first = far;
                base = offsetOf(first);
                if (!content.segment(base, first, change.texts.volume, change.texts.folder))
                    return false;
            }
        }
    }
    // The texts are the content's now; what is let go here makes room for the offsets.
    std::vector<std::vector<Change>>().swap(changes);
    for (const auto& part : parts) {
        std::vector<ListingPart::Marker>().swap(part->markers);
        std::string().swap(part->texts);
    }
    std::vector<std::uint32_t>& offsets = content.lineOffsets();
    offsets.resize(std::size_t(total));
    const std::vector<Segment>& segments = content.segments();
    eachPart([&](std::size_t p, const ListingPart& part) {
        const std::uint32_t firstLine = bases[p];
        std::size_t s = std::size_t(std::upper_bound(segments.begin(), segments.end(), firstLine,
                                                     [](std::uint32_t line, const Segment& seg) {
                                                         return line < seg.firstLine;
                                                     }) -
                                    segments.begin());
        if (s == 0) return;  // no lines
        --s;
        for (std::size_t i = 0; i < part.lineAt.size(); ++i) {
            poll.pauseEvery(i, std::size_t(1) << 16);
            const std::uint32_t line = firstLine + std::uint32_t(i);
            while (s + 1 < segments.size() && segments[s + 1].firstLine <= line) ++s;
            offsets[line] =
                std::uint32_t(std::uint64_t(part.begin) + part.lineAt[i] - segments[s].base);
        }
        std::vector<std::uint32_t>().swap(parts[p]->lineAt);
    });
    return true;
}

}  // namespace

BuildResult buildIndexFile(const QString& listingPath, const QString& indexPath,
                           const CodePage& codePage, const std::atomic<bool>* stop,
                           const BuildOptions& options) {
    BuildResult result;
    const auto fail = [&](const QString& why) {
        result.outcome = BuildResult::Outcome::Failed;
        result.error = QStringLiteral("Could not index %1: %2").arg(listingPath, why);
        return result;
    };
    const auto reason = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    int fd;
    do fd = ::open(QFile::encodeName(listingPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(reason(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    FileStamp identity;
    if (!stampOf(fd, identity)) return fail(reason(errno));
    result.listingBytes = identity.size;
    const std::optional<TextKind> readKind = textKindOfFile(fd);
    if (!readKind) return fail(reason(errno));
    const TextKind kind = *readKind;
    if (!indexable(kind)) {
        result.outcome = BuildResult::Outcome::NotIndexable;
        return result;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // The mark is no part of the first line.
    const std::int64_t textStart =
        kind == TextKind::Utf8 ? std::int64_t(utf8::kMark.size()) : std::int64_t(0);
    std::vector<std::int64_t> bounds;
    if (const int e = partBounds(fd, textStart, identity.size, options, bounds))
        return fail(e < 0 ? QStringLiteral("the file changed while it was read") : reason(e));
    const BuildPoll poll(stop, options);
    std::vector<std::unique_ptr<ListingPart>> parts;
    for (std::size_t p = 0; p + 1 < bounds.size(); ++p) {
        parts.push_back(std::make_unique<ListingPart>());
        parts.back()->begin = bounds[p];
        parts.back()->end = bounds[p + 1];
    }
    {
        std::vector<std::thread> threads;
        for (std::size_t p = 1; p < parts.size(); ++p)
            threads.emplace_back([&, p] { readPart(fd, kind, codePage, poll, *parts[p]); });
        readPart(fd, kind, codePage, poll, *parts[0]);
        for (std::thread& t : threads) t.join();
    }
    for (const auto& part : parts) {
        if (part->readError == -2) {
            result.outcome = BuildResult::Outcome::Stopped;
            return result;
        }
    }
    int readError = 0;
    for (const auto& part : parts)
        if (part->readError != 0 && (readError == 0 || readError == -1))
            readError = part->readError;
    FileStamp after;
    if (readError == -1 || (readError == 0 && (!stampOf(fd, after) || !(after == identity))))
        return fail(QStringLiteral("the file changed while it was read"));
    if (readError != 0) return fail(reason(readError));

    auto content = std::make_unique<IndexContent>(kind, codePage);
    std::vector<std::uint32_t> bases;
    for (const auto& part : parts)
        if (part->tooLarge) return fail(QStringLiteral("too large for an index"));
    if (!placeLines(parts, threadsOf(options), poll, *content, bases))
        return fail(QStringLiteral("too large for an index"));
    if (poll.stopped()) {
        result.outcome = BuildResult::Outcome::Stopped;
        return result;
    }
    poll.pause();
    std::vector<const PostingTable*> tables;
    for (const auto& part : parts) tables.push_back(&part->names);
    const MergedPostings names(std::move(tables), std::move(bases));
    // The folders' trigrams, a share of the segments on each thread.
    std::vector<std::unique_ptr<PostingTable>> folderTables;
    std::vector<std::uint32_t> folderBases;
    {
        const std::size_t n = parts.size(), segments = content->segmentCount();
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < n; ++k) {
            folderTables.push_back(std::make_unique<PostingTable>());
            folderBases.push_back(std::uint32_t(segments * k / n));
        }
        const auto share = [&](std::size_t k) {
            content->addFolders(segments * k / n, segments * (k + 1) / n, poll, *folderTables[k]);
        };
        for (std::size_t k = 1; k < n; ++k) threads.emplace_back(share, k);
        share(0);
        for (std::thread& t : threads) t.join();
    }
    std::vector<const PostingTable*> folderList;
    for (const auto& t : folderTables) folderList.push_back(t.get());
    const MergedPostings folders(std::move(folderList), std::move(folderBases));
    CacheWriteCalls calls;
    AtomicFile file(calls);
    if (const FsError e = file.open(indexPath)) return fail(e.description());
    FsError writeError =
        content->write(file, identity, names, folders, threadsOf(options),
                       std::uint64_t(std::max<std::int64_t>(0, options.writeChunkBytes)), poll);
    if (writeError) return fail(writeError.description());
    // A stop that came while the index was made leaves none either: the file is discarded.
    if (poll.stopped()) {
        result.outcome = BuildResult::Outcome::Stopped;
        return result;
    }
    if (const FsError e = file.commit()) return fail(e.description());
    result.outcome = BuildResult::Outcome::Built;
    result.fileLines = content->fileLineCount();
    result.indexBytes = 0;
    struct stat st;
    if (::stat(QFile::encodeName(indexPath).constData(), &st) == 0) result.indexBytes = st.st_size;
    return result;
}

}  // namespace brindle::search_index
